/*
 * Turns native failures and bad arguments into pending Java exceptions, and looks up the field IDs
 * through which a Java object holds its native object. The checks and lookups return false once an
 * exception is pending, and the caller must then return to Java without further ordinary JNI
 * calls. Copying relies on a length check made beforehand.
 */
#include "jni/JniUtils.h"

#include <cstdio>

void JniThrow(JNIEnv* env, const char* className, const char* message) {
    jclass l_class = env->FindClass(className);
    if (l_class == nullptr) return;  // NoClassDefFoundError pending
    env->ThrowNew(l_class, message);
    env->DeleteLocalRef(l_class);
}

void JniThrow(JNIEnv* env, const bpt::jni::JavaFailure& failure) {
    // An empty message is passed as null, so getMessage() gives null in Java.
    JniThrow(env, failure.className, failure.message.empty() ? nullptr : failure.message.c_str());
}

namespace bpt::jni {

JavaFailure makeJavaFailure(const char* className, const char* message) noexcept {
    try {
        return JavaFailure{className, message};
    } catch (...) {
        // An empty std::string allocates nothing, so this cannot throw out of the noexcept
        // function.
        return JavaFailure{"java/lang/OutOfMemoryError", std::string()};
    }
}

bool checkExtent(JNIEnv* env, const char* name, jint value) {
    if (value >= 1 && value <= MAX_EXTENT) return true;
    char l_message[128];
    std::snprintf(l_message, sizeof l_message, "%s must lie between 1 and %d, got %d", name,
                  static_cast<int>(MAX_EXTENT), static_cast<int>(value));
    JniThrow(env, "java/lang/IllegalArgumentException", l_message);
    return false;
}

bool checkByteArray(JNIEnv* env, jbyteArray array, const char* name, const char* neededAs, std::int64_t needed) {
    char l_message[128];
    if (array == nullptr) {
        std::snprintf(l_message, sizeof l_message, "%s is null", name);
        JniThrow(env, "java/lang/NullPointerException", l_message);
        return false;
    }
    const std::int64_t l_length = env->GetArrayLength(array);
    // A 100 x 50 rgb image needs 15000 bytes: 14999 are refused, a longer array passes. Needed is
    // 64-bit because 3 x 32767 x 32767 = 3221028867 exceeds a jint.
    if (l_length >= needed) return true;
    std::snprintf(l_message, sizeof l_message, "%s holds %lld bytes, fewer than %s = %lld", name,
                  static_cast<long long>(l_length), neededAs, static_cast<long long>(needed));
    JniThrow(env, "java/lang/IllegalArgumentException", l_message);
    return false;
}

std::vector<unsigned char> copyBytes(JNIEnv* env, jbyteArray array, std::int64_t count) {
    // May throw std::bad_alloc, so callers run this inside runCatching.
    std::vector<unsigned char> l_bytes(static_cast<std::size_t>(count));
    env->GetByteArrayRegion(array, 0, static_cast<jsize>(count), reinterpret_cast<jbyte*>(l_bytes.data()));
    return l_bytes;
}

bool resolvePeerFields(JNIEnv* env, const char* className, const char* handleName, const char* companionName,
                       const char* companionClassName, PeerFields& fields) {
    jclass l_class = env->FindClass(className);
    if (l_class == nullptr) return false;  // NoClassDefFoundError pending
    PeerFields l_fields;
    l_fields.handle = env->GetFieldID(l_class, handleName, "J");
    // GetFieldID must not be called with an exception pending, hence the test of the first lookup.
    if (l_fields.handle != nullptr && companionName != nullptr) {
        char l_signature[256];
        std::snprintf(l_signature, sizeof l_signature, "L%s;", companionClassName);
        l_fields.companion = env->GetFieldID(l_class, companionName, l_signature);
    }
    // DeleteLocalRef is allowed while a lookup error is pending.
    env->DeleteLocalRef(l_class);
    if (l_fields.handle == nullptr) return false;  // NoSuchFieldError pending
    if (companionName != nullptr) {
        if (l_fields.companion == nullptr) return false;
        jclass l_companionClass = env->FindClass(companionClassName);
        if (l_companionClass == nullptr) return false;
        l_fields.companionHandle = env->GetFieldID(l_companionClass, handleName, "J");
        env->DeleteLocalRef(l_companionClass);
        if (l_fields.companionHandle == nullptr) return false;
    }
    // Written only after every lookup succeeded, so a failure leaves the caller's fields
    // untouched.
    fields = l_fields;
    return true;
}

}  // namespace bpt::jni
