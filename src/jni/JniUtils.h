#ifndef BPT_JNI_JNIUTILS_H
#define BPT_JNI_JNIUTILS_H

// Helpers of the JNI natives (JavaBptSegmenter.cpp): Java exceptions, the boundary that catches
// every native failure, pinned arrays, argument checks and the field that holds the native object.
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

namespace bpt::jni {

// A native failure on its way to Java: the class of the Java exception and its message.
struct JavaFailure {
    const char* className;
    std::string message;
};

// Builds a failure without ever throwing: when even the message cannot be copied, the failure
// becomes an OutOfMemoryError without a message.
JavaFailure makeJavaFailure(const char* className, const char* message) noexcept;

}  // namespace bpt::jni

void JniThrow(JNIEnv* env, const bpt::jni::JavaFailure& failure);

namespace bpt::jni {

// Message of the CancellationException of a pre-segmentation that its listener stopped.
constexpr const char* CANCELLED_MESSAGE = "init cancelled by its progress listener";

// Message of the RuntimeException of an allocation that failed outside the library's own checks.
constexpr const char* OUT_OF_NATIVE_MEMORY = "out of native memory (std::bad_alloc)";

// Runs native work at the JNI boundary, where nothing may unwind into the VM. A
// std::runtime_error (every fatal fault of the library, its allocation failures included)
// becomes a RuntimeException with its what() text, an allocation failure elsewhere one with
// OUT_OF_NATIVE_MEMORY, a cancel by a progress listener a CancellationException, anything else a
// RuntimeException. So every failure of native memory reaches Java as a RuntimeException.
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
        return makeJavaFailure("java/lang/RuntimeException", OUT_OF_NATIVE_MEMORY);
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
        : m_pEnv(env),
          m_jArray(array),
          m_iMode(mode),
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

// Where a Java object keeps the address of its native object: a long field of the class that
// declares the natives, resolved from that class itself so that a subclass field of the same
// name can neither hide it nor receive the address. When the class also holds a companion (the
// action that frees the native object of an unreachable instance), the address is copied into
// the companion's long field as well; companion and companionHandle are null otherwise.
struct PeerFields {
    jfieldID handle = nullptr;
    jfieldID companion = nullptr;
    jfieldID companionHandle = nullptr;
};

// Looks the fields up by class name: the handle is a long field named handleName; the companion
// is the field named companionName of signature companionSignature (a class name in L...; form),
// whose class holds a long field named handleName too. Returns false with the lookup's Java
// error pending when a class or field is missing. companionName may be null: no companion.
bool resolvePeerFields(JNIEnv* env, const char* className, const char* handleName, const char* companionName,
                       const char* companionClassName, PeerFields& fields);

}  // namespace bpt::jni

// The native object of type T that a Java object owns through a long field holding its address;
// 0 means none. Only these functions read or write that field and its companion copy.
template <typename T>
class JniPeer {
public:
    // The object held, or null when there is none.
    static T* get(JNIEnv* env, jobject obj, const bpt::jni::PeerFields& fields) {
        return fromHandle(env->GetLongField(obj, fields.handle));
    }

    // Hands the object to Java. The field must hold 0: an object held before would leak.
    static void set(JNIEnv* env, jobject obj, const bpt::jni::PeerFields& fields, T* object) {
        write(env, obj, fields, static_cast<jlong>(reinterpret_cast<std::intptr_t>(object)));
    }

    // Destroys the object held, if any, and zeroes the field (and its companion copy).
    static void del(JNIEnv* env, jobject obj, const bpt::jni::PeerFields& fields) {
        T* l_pObject = fromHandle(env->GetLongField(obj, fields.handle));
        if (l_pObject == nullptr) return;
        delete l_pObject;
        write(env, obj, fields, 0);
    }

    // Destroys the object at a handle that no Java object holds any more (0: nothing).
    static void destroy(jlong handle) { delete fromHandle(handle); }

private:
    static T* fromHandle(jlong handle) { return reinterpret_cast<T*>(static_cast<std::intptr_t>(handle)); }

    static void write(JNIEnv* env, jobject obj, const bpt::jni::PeerFields& fields, jlong handle) {
        env->SetLongField(obj, fields.handle, handle);
        if (fields.companion == nullptr) return;
        jobject l_companion = env->GetObjectField(obj, fields.companion);
        if (l_companion == nullptr) return;  // an instance made without its constructor
        env->SetLongField(l_companion, fields.companionHandle, handle);
        env->DeleteLocalRef(l_companion);
    }
};

#endif
