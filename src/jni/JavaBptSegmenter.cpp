// The natives of tarvo.segment.algorithm.BptSegmenter. Each Java object owns at most one native
// BptSegmenter through its long field "peer", copied into its cleanup companion, which frees the
// native object once the Java object is unreachable. Bad arguments are refused before anything
// changes; a failure of the work itself destroys the native object and reaches Java as an
// exception, after which segment is a silent no-op until the next successful init.

#include <jni.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "common/memory.h"
#include "jni/JniUtils.h"
#include "segmenter/bptsegmenter.h"

using bpt::jni::checkByteArray;
using bpt::jni::checkExtent;
using bpt::jni::copyBytes;
using bpt::jni::CriticalBytes;
using bpt::jni::JavaFailure;
using bpt::jni::PeerFields;
using bpt::jni::resolvePeerFields;
using bpt::jni::runCatching;

namespace {

// Name of the Java field that holds the native object's address, in the class and its companion.
constexpr const char* peer = "peer";
constexpr const char* JAVA_CLASS = "tarvo/segment/algorithm/BptSegmenter";
constexpr const char* CLEANUP_FIELD = "cleanup";
constexpr const char* CLEANUP_CLASS = "tarvo/segment/algorithm/BptSegmenter$Cleanup";
constexpr const char* THREADS_FIELD = "threads";
constexpr const char* INIT_RUNNING_FIELD = "initRunning";
// The message of a call from the progress listener of the object's own running init.
constexpr const char* REENTRY_MESSAGE =
    "called from the progress listener of this segmenter's own init; a listener may only return "
    "true to go on or false to cancel";

using Peer = JniPeer<BptSegmenter>;

// The fields, looked up once from the declaring class (never from an instance's runtime class,
// where a subclass may hide them). Field IDs stay valid while the class is loaded, and the class
// stays loaded while this library is. A failed lookup is tried again by the next call.
const PeerFields* peerFields(JNIEnv* env) {
    static std::atomic<bool> s_resolved{false};
    static PeerFields s_fields;
    static std::mutex s_mutex;
    if (s_resolved.load(std::memory_order_acquire)) return &s_fields;
    const std::lock_guard<std::mutex> l_lock(s_mutex);
    if (!s_resolved.load(std::memory_order_relaxed)) {
        if (!resolvePeerFields(env, JAVA_CLASS, peer, CLEANUP_FIELD, CLEANUP_CLASS, s_fields)) return nullptr;
        s_resolved.store(true, std::memory_order_release);
    }
    return &s_fields;
}

// A field of the declaring class, looked up like the peer fields and kept in cache. A failed
// lookup leaves its Java error pending and is tried again by the next call.
jfieldID declaredField(JNIEnv* env, std::atomic<jfieldID>& cache, const char* name, const char* signature) {
    jfieldID l_field = cache.load(std::memory_order_acquire);
    if (l_field != nullptr) return l_field;
    const jclass l_class = env->FindClass(JAVA_CLASS);
    if (l_class == nullptr) return nullptr;
    l_field = env->GetFieldID(l_class, name, signature);
    env->DeleteLocalRef(l_class);
    if (l_field != nullptr) cache.store(l_field, std::memory_order_release);
    return l_field;
}

// The int field "threads".
jfieldID threadsField(JNIEnv* env) {
    static std::atomic<jfieldID> s_field{nullptr};
    return declaredField(env, s_field, THREADS_FIELD, "I");
}

// False with an exception pending when a call must not run: a field lookup failed, or the call
// comes from the progress listener of the object's own init, which the Java side marks in the
// boolean field "initRunning" while it runs (every method is synchronized, so no other thread
// can see it set). Such a call would start or end a native object under the running init.
bool mayEnter(JNIEnv* env, jobject obj) {
    static std::atomic<jfieldID> s_field{nullptr};
    const jfieldID l_field = declaredField(env, s_field, INIT_RUNNING_FIELD, "Z");
    if (l_field == nullptr) return false;  // lookup error pending
    if (env->GetBooleanField(obj, l_field) == JNI_FALSE) return true;
    JniThrow(env, "java/lang/IllegalStateException", REENTRY_MESSAGE);
    return false;
}

bool checkImageArguments(JNIEnv* env, jbyteArray rgb, jint width, jint height) {
    if (!checkExtent(env, "width", width) || !checkExtent(env, "height", height)) return false;
    const std::int64_t l_needed = std::int64_t{3} * width * height;
    return checkByteArray(env, rgb, "rgb", "3 x width x height", l_needed);
}

bool checkPixelArrays(JNIEnv* env, const BptSegmenter& segmenter, jbyteArray scribbles, jbyteArray result) {
    const std::int64_t l_needed = std::int64_t{segmenter.width()} * segmenter.height();
    return checkByteArray(env, scribbles, "scribbles", "width x height", l_needed) &&
           checkByteArray(env, result, "result", "width x height", l_needed);
}

// Hands the engine's progress to a Java tarvo.segment.algorithm.ProgressListener. No array is
// pinned while init runs, so calling Java here is allowed. When the listener throws, the work
// stops as if cancelled, and the listener's exception is what Java sees.
class JavaProgressListener : public ProgressListener {
public:
    JavaProgressListener(JNIEnv* env, jobject listener, jmethodID method)
        : m_pEnv(env), m_jListener(listener), m_jMethod(method) {}

    bool progress(double fraction) override {
        const jboolean l_bGoOn = m_pEnv->CallBooleanMethod(m_jListener, m_jMethod, static_cast<jdouble>(fraction));
        if (m_pEnv->ExceptionCheck()) {
            m_bThrew = true;
            return false;
        }
        return l_bGoOn == JNI_TRUE;
    }
    bool threw() const { return m_bThrew; }

private:
    JNIEnv* m_pEnv;
    jobject m_jListener;
    jmethodID m_jMethod;
    bool m_bThrew = false;
};

void initSegmenter(JNIEnv* env, jobject obj, jbyteArray rgb, jint width, jint height, JavaProgressListener* listener) {
    if (listener == nullptr && !mayEnter(env, obj)) return;     // (with a listener, Java checked)
    if (!checkImageArguments(env, rgb, width, height)) return;  // Java exception pending
    const PeerFields* l_pFields = peerFields(env);
    if (l_pFields == nullptr) return;  // lookup error pending
    // The pixels are copied out first so that no critical region spans the pre-segmentation.
    std::vector<unsigned char> l_rgb;
    const std::optional<JavaFailure> l_copyError =
        runCatching([&] { l_rgb = copyBytes(env, rgb, std::int64_t{3} * width * height); });
    if (l_copyError) {  // nothing changed yet: an existing segmenter stays usable
        JniThrow(env, *l_copyError);
        return;
    }
    // The old segmenter goes before the new one is built, so both are never held at once; a
    // failing init therefore leaves the object with none.
    const jfieldID l_threads = threadsField(env);
    if (l_threads == nullptr) return;  // lookup error pending
    const jint l_iThreads = env->GetIntField(obj, l_threads);
    Peer::del(env, obj, *l_pFields);
    std::unique_ptr<BptSegmenter> l_pSeg;
    const std::optional<JavaFailure> l_error = runCatching([&] {
        l_pSeg = std::make_unique<BptSegmenter>();
        l_pSeg->setThreads(l_iThreads);
        l_pSeg->init(width, height, l_rgb.data(), listener);
    });
    if (l_error) {
        l_pSeg.reset();
        if (listener == nullptr || !listener->threw()) JniThrow(env, *l_error);
        return;
    }
    Peer::set(env, obj, *l_pFields, l_pSeg.release());
}

// The body of both segment natives: arguments checked before anything is pinned, the arrays
// released before any other JNI call, a failure ends the native object.
void segmentInMode(JNIEnv* env, jobject obj, jbyteArray scribbles, jbyteArray result, BptSegmenter::Mode mode) {
    if (!mayEnter(env, obj)) return;
    const PeerFields* l_pFields = peerFields(env);
    if (l_pFields == nullptr) return;  // lookup error pending
    BptSegmenter* l_pSeg = Peer::get(env, obj, *l_pFields);
    if (l_pSeg == nullptr) return;  // no native object: a silent no-op, whatever the arguments
    if (!checkPixelArrays(env, *l_pSeg, scribbles, result)) return;  // Java exception pending
    const jfieldID l_threads = threadsField(env);
    if (l_threads == nullptr) return;  // lookup error pending
    l_pSeg->setThreads(env->GetIntField(obj, l_threads));
    // A null element pointer means the VM is out of memory, with its error pending.
    CriticalBytes l_in(env, scribbles, JNI_ABORT);
    if (l_in.get() == nullptr) return;
    CriticalBytes l_out(env, result, 0);
    if (l_out.get() == nullptr) return;
    const std::optional<JavaFailure> l_error = runCatching([&] { l_pSeg->update(l_in.get(), l_out.get(), mode); });
    l_in.release();  // scribbles first, then result, before any other JNI call
    l_out.release();
    if (!l_error) return;
    Peer::del(env, obj, *l_pFields);
    JniThrow(env, *l_error);
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_tarvo_segment_algorithm_BptSegmenter_init(JNIEnv* env, jobject obj, jbyteArray rgb,
                                                                      jint width, jint height) {
    initSegmenter(env, obj, rgb, width, height, nullptr);
}

// init with a listener (not null: the Java side checks) that hears the progress and may cancel.
JNIEXPORT void JNICALL Java_tarvo_segment_algorithm_BptSegmenter_initWithProgress(JNIEnv* env, jobject obj,
                                                                                  jbyteArray rgb, jint width,
                                                                                  jint height, jobject listener) {
    jclass l_class = env->GetObjectClass(listener);
    const jmethodID l_method = env->GetMethodID(l_class, "progress", "(D)Z");
    env->DeleteLocalRef(l_class);
    if (l_method == nullptr) return;  // NoSuchMethodError pending
    JavaProgressListener l_listener(env, listener, l_method);
    initSegmenter(env, obj, rgb, width, height, &l_listener);
}

JNIEXPORT void JNICALL Java_tarvo_segment_algorithm_BptSegmenter_segment(JNIEnv* env, jobject obj, jbyteArray scribbles,
                                                                         jbyteArray result) {
    segmentInMode(env, obj, scribbles, result, BptSegmenter::Mode::Exact);
}

JNIEXPORT void JNICALL Java_tarvo_segment_algorithm_BptSegmenter_segmentRefined(JNIEnv* env, jobject obj,
                                                                                jbyteArray scribbles,
                                                                                jbyteArray result) {
    segmentInMode(env, obj, scribbles, result, BptSegmenter::Mode::Refined);
}

JNIEXPORT void JNICALL Java_tarvo_segment_algorithm_BptSegmenter_finish(JNIEnv* env, jobject obj) {
    if (!mayEnter(env, obj)) return;
    const PeerFields* l_pFields = peerFields(env);
    if (l_pFields == nullptr) return;  // lookup error pending
    Peer::del(env, obj, *l_pFields);
}

// The native memory a session on the image takes at its peak: the facade's estimate and the copy
// of the pixels that init makes.
JNIEXPORT jlong JNICALL Java_tarvo_segment_algorithm_BptSegmenter_nativeMemoryEstimate(JNIEnv*, jclass, jint width,
                                                                                       jint height) {
    const std::uint64_t l_uiPixels =
        static_cast<std::uint64_t>(width < 1 ? 1 : width) * static_cast<std::uint64_t>(height < 1 ? 1 : height);
    return static_cast<jlong>(BptSegmenter::memoryEstimate(width, height) + 3 * l_uiPixels);
}

// The cleanup action of an unreachable object: it holds the last address the object held, which
// no call can use any more, since no call runs on an object that the VM found unreachable.
// It runs on the cleanup thread, where nobody waits, so the freed pages go back to the system
// too: the allocator would otherwise keep them for an init that may never come.
JNIEXPORT void JNICALL Java_tarvo_segment_algorithm_BptSegmenter_releasePeer(JNIEnv*, jclass, jlong handle) {
    Peer::destroy(handle);
    bpt::memory::returnFreeMemory();
}

}  // extern "C"

// ---- Pre-segmentation files ----
namespace {

constexpr const char* PRESEGMENTATION_EXCEPTION = "tarvo/segment/algorithm/PresegmentationException";

// Raises a PresegmentationException with the reason's number (the order of the Java enum is
// that of the C++ one) and the message as bytes, which Java decodes as it encodes file names.
void throwPresegmentationException(JNIEnv* env, int reason, const std::string& message) {
    jclass l_class = env->FindClass(PRESEGMENTATION_EXCEPTION);
    if (l_class == nullptr) return;  // NoClassDefFoundError pending
    const jmethodID l_constructor = env->GetMethodID(l_class, "<init>", "([BI)V");
    jbyteArray l_message = l_constructor != nullptr ? env->NewByteArray(static_cast<jsize>(message.size())) : nullptr;
    if (l_message != nullptr) {
        env->SetByteArrayRegion(l_message, 0, static_cast<jsize>(message.size()),
                                reinterpret_cast<const jbyte*>(message.data()));
        const jobject l_exception = env->NewObject(l_class, l_constructor, l_message, static_cast<jint>(reason));
        if (l_exception != nullptr) env->Throw(static_cast<jthrowable>(l_exception));
        env->DeleteLocalRef(l_message);
    }
    env->DeleteLocalRef(l_class);  // a failed lookup or allocation leaves its error pending
}

// Runs work; a PresegmentationError becomes a PresegmentationException and any other failure
// what runCatching makes of it. True when the work succeeded, false with a Java exception pending.
template <typename Work>
bool runWithFiles(JNIEnv* env, Work&& work) {
    std::optional<std::pair<int, std::string>> l_refused;
    const std::optional<JavaFailure> l_error = runCatching([&] {
        try {
            work();
        } catch (const PresegmentationError& e) {
            l_refused.emplace(static_cast<int>(e.reason()), e.what());
        }
    });
    if (l_refused) {
        throwPresegmentationException(env, l_refused->first, l_refused->second);
        return false;
    }
    if (l_error) JniThrow(env, *l_error);
    return !l_error;
}

// The bytes of a file name that Java encoded; false with a Java exception pending.
bool pathOf(JNIEnv* env, jbyteArray path, std::string& out) {
    if (!checkByteArray(env, path, "path", "1", 1)) return false;
    const std::optional<JavaFailure> l_error = runCatching([&] {
        const std::vector<unsigned char> l_bytes = copyBytes(env, path, env->GetArrayLength(path));
        out.assign(l_bytes.begin(), l_bytes.end());
    });
    if (l_error) JniThrow(env, *l_error);
    return !l_error;
}

}  // namespace

extern "C" {

// init from a file: the new native segmenter is made beside the old one, which stays in place
// when the file does not fit.
JNIEXPORT void JNICALL Java_tarvo_segment_algorithm_BptSegmenter_initFromFile(JNIEnv* env, jobject obj, jbyteArray rgb,
                                                                              jint width, jint height,
                                                                              jbyteArray path) {
    if (!mayEnter(env, obj)) return;
    if (!checkImageArguments(env, rgb, width, height)) return;  // Java exception pending
    const PeerFields* l_pFields = peerFields(env);
    if (l_pFields == nullptr) return;  // lookup error pending
    const jfieldID l_threads = threadsField(env);
    if (l_threads == nullptr) return;  // lookup error pending
    std::string l_path;
    if (!pathOf(env, path, l_path)) return;
    std::vector<unsigned char> l_rgb;
    std::unique_ptr<BptSegmenter> l_pSeg;
    const jint l_iThreads = env->GetIntField(obj, l_threads);
    const bool l_bDone = runWithFiles(env, [&] {
        l_rgb = copyBytes(env, rgb, std::int64_t{3} * width * height);
        l_pSeg = std::make_unique<BptSegmenter>();
        l_pSeg->setThreads(l_iThreads);
        l_pSeg->initFromPresegmentation(width, height, l_rgb.data(), l_path);
    });
    if (!l_bDone) return;
    Peer::del(env, obj, *l_pFields);
    Peer::set(env, obj, *l_pFields, l_pSeg.release());
}

JNIEXPORT void JNICALL Java_tarvo_segment_algorithm_BptSegmenter_savePresegmentationTo(JNIEnv* env, jobject obj,
                                                                                       jbyteArray path) {
    if (!mayEnter(env, obj)) return;
    const PeerFields* l_pFields = peerFields(env);
    if (l_pFields == nullptr) return;  // lookup error pending
    std::string l_path;
    if (!pathOf(env, path, l_path)) return;
    const BptSegmenter* l_pSeg = Peer::get(env, obj, *l_pFields);
    runWithFiles(env, [&] {
        // Without a native segmenter, an empty one raises the error of a segmenter without image.
        if (l_pSeg != nullptr)
            l_pSeg->savePresegmentation(l_path);
        else
            BptSegmenter().savePresegmentation(l_path);
    });
}

JNIEXPORT void JNICALL Java_tarvo_segment_algorithm_BptSegmenter_checkPresegmentationOf(JNIEnv* env, jclass,
                                                                                        jbyteArray rgb, jint width,
                                                                                        jint height, jbyteArray path) {
    if (!checkImageArguments(env, rgb, width, height)) return;  // Java exception pending
    std::string l_path;
    if (!pathOf(env, path, l_path)) return;
    runWithFiles(env, [&] {
        const std::vector<unsigned char> l_rgb = copyBytes(env, rgb, std::int64_t{3} * width * height);
        BptSegmenter::checkPresegmentation(width, height, l_rgb.data(), l_path);
    });
}

}  // extern "C"
