#ifndef BPT_JNI_JNIUTILS_H
#define BPT_JNI_JNIUTILS_H

#include <jni.h>

#include <cstdint>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/progress.h"

// Raises a new Java exception of the named class. When the class cannot be found, the error of
// that lookup is what Java sees.
void JniThrow(JNIEnv* env, const char* className, const char* message);

// A native failure on its way to Java: the class of the Java exception and its message.
struct JavaFailure {
    const char* className;
    std::string message;
};

// Builds a failure without ever throwing: when even the message cannot be copied, the failure
// becomes an OutOfMemoryError without a message.
JavaFailure makeJavaFailure(const char* className, const char* message) noexcept;

void JniThrow(JNIEnv* env, const JavaFailure& failure);

// Message of the CancellationException of a pre-segmentation that its listener stopped.
constexpr const char* CANCELLED_MESSAGE = "init cancelled by its progress listener";

// Runs native work at the JNI boundary, where nothing may unwind into the VM. A
// std::runtime_error (every fatal fault of the library) becomes a RuntimeException with its
// what() text, an allocation failure an OutOfMemoryError, a cancel by a progress listener a
// CancellationException, anything else a RuntimeException.
template <typename Work>
std::optional<JavaFailure> runCatching(Work&& work) noexcept {
    try {
        work();
        return std::nullopt;
    } catch (const CancelledError&) {
        return makeJavaFailure("java/util/concurrent/CancellationException", CANCELLED_MESSAGE);
    } catch (const std::runtime_error& e) {
        return makeJavaFailure("java/lang/RuntimeException", e.what());
    } catch (const std::bad_alloc&) {
        return makeJavaFailure("java/lang/OutOfMemoryError", "out of native memory");
    } catch (const std::exception& e) {
        return makeJavaFailure("java/lang/RuntimeException", e.what());
    } catch (...) {
        return makeJavaFailure("java/lang/RuntimeException", "unknown native exception");
    }
}

// Holds a Java byte array pinned for one native call. Inputs use JNI_ABORT so the VM never copies
// them back. release() may run early (where order matters); the destructor covers early exits.
class CriticalBytes {
public:
    CriticalBytes(JNIEnv* env, jbyteArray array, jint mode)
        : m_pEnv(env), m_jArray(array), m_iMode(mode),
          m_pBytes(static_cast<unsigned char*>(env->GetPrimitiveArrayCritical(array, nullptr))) {}
    ~CriticalBytes() { release(); }
    CriticalBytes(const CriticalBytes&) = delete;
    CriticalBytes& operator=(const CriticalBytes&) = delete;
    unsigned char* get() const { return m_pBytes; }
    void release() {
        if (m_pBytes != nullptr) m_pEnv->ReleasePrimitiveArrayCritical(m_jArray, m_pBytes, m_iMode);
        m_pBytes = nullptr;
    }

private:
    JNIEnv* m_pEnv;
    jbyteArray m_jArray;
    jint m_iMode;
    unsigned char* m_pBytes;
};

// Largest image extent the storage layer holds (16-bit signed extents).
constexpr jint MAX_EXTENT = 32767;

// Argument checks made before anything is pinned or changed. Each returns false with a
// NullPointerException or IllegalArgumentException pending; the message names the argument.
// They build their messages without allocating, so nothing can throw before the work starts.
bool checkExtent(JNIEnv* env, const char* name, jint value);
// neededAs spells how the needed length is computed, for the message ("width x height").
bool checkByteArray(JNIEnv* env, jbyteArray array, const char* name, const char* neededAs, std::int64_t needed);

// A copy of the first count bytes of a Java array, so that no critical region spans long work.
std::vector<unsigned char> copyBytes(JNIEnv* env, jbyteArray array, std::int64_t count);

// The native object of type T that a Java object owns through a long field holding its address;
// 0 means none. Only these functions read or write that field.
template <typename T>
class JniPeer {
public:
    // The field's ID, or null with the lookup's Java error pending.
    static jfieldID field(JNIEnv* env, jobject obj, const char* fieldName) {
        jclass l_class = env->GetObjectClass(obj);
        const jfieldID l_field = env->GetFieldID(l_class, fieldName, "J");
        env->DeleteLocalRef(l_class);
        return l_field;
    }

    // The object held, or null when there is none or the field is missing (error pending).
    static T* get(JNIEnv* env, jobject obj, const char* fieldName) {
        const jfieldID l_field = field(env, obj, fieldName);
        if (l_field == nullptr) return nullptr;
        return fromHandle(env->GetLongField(obj, l_field));
    }

    // Hands the object to Java. The field must hold 0: an object held before would leak.
    static void set(JNIEnv* env, jobject obj, jfieldID field, T* object) {
        env->SetLongField(obj, field, static_cast<jlong>(reinterpret_cast<std::intptr_t>(object)));
    }

    // Destroys the object held, if any, and zeroes the field. False only when the field is missing.
    static bool del(JNIEnv* env, jobject obj, const char* fieldName) {
        const jfieldID l_field = field(env, obj, fieldName);
        if (l_field == nullptr) return false;
        T* l_pObject = fromHandle(env->GetLongField(obj, l_field));
        if (l_pObject == nullptr) return true;
        delete l_pObject;
        env->SetLongField(obj, l_field, 0);
        return true;
    }

private:
    static T* fromHandle(jlong handle) {
        return reinterpret_cast<T*>(static_cast<std::intptr_t>(handle));
    }
};

#endif
