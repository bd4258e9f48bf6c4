// Loads the jar's native library as the JVM does, without a JVM, on the processor it was built for
// (./run test runs the aarch64 one under qemu): every symbol is bound at once, so a glibc function
// of a version the machine lacks fails here. The natives must all be there, and the version
// native, called with a stand-in for the JVM's interface, must report the version given.

#include <dlfcn.h>
#include <jni.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* NATIVES[] = {
    "Java_tarvo_segment_algorithm_BptSegmenter_init",
    "Java_tarvo_segment_algorithm_BptSegmenter_initWithProgress",
    "Java_tarvo_segment_algorithm_BptSegmenter_segment",
    "Java_tarvo_segment_algorithm_BptSegmenter_segmentRefined",
    "Java_tarvo_segment_algorithm_BptSegmenter_finish",
    "Java_tarvo_segment_algorithm_BptSegmenter_nativeMemoryEstimate",
    "Java_tarvo_segment_algorithm_BptSegmenter_releasePeer",
    "Java_tarvo_segment_algorithm_NativeLibrary_nativeVersion",
};

// The one JNI function the version native calls: the "Java string" is the C string itself.
jstring JNICALL newStringUtf(JNIEnv*, const char* text) { return reinterpret_cast<jstring>(const_cast<char*>(text)); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s LIBRARY VERSION\n", argv[0]);
        return 2;
    }
    void* l_pLibrary = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (l_pLibrary == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    for (const char* l_pName : NATIVES) {
        if (dlsym(l_pLibrary, l_pName) == nullptr) {
            std::fprintf(stderr, "%s: no %s\n", argv[1], l_pName);
            return 1;
        }
    }
    using VersionNative = jstring(JNICALL*)(JNIEnv*, jclass);
    const auto l_version =
        reinterpret_cast<VersionNative>(dlsym(l_pLibrary, "Java_tarvo_segment_algorithm_NativeLibrary_nativeVersion"));
    JNINativeInterface_ l_functions{};
    l_functions.NewStringUTF = newStringUtf;
    JNIEnv l_env{};
    l_env.functions = &l_functions;
    const char* l_pReported = reinterpret_cast<const char*>(l_version(&l_env, nullptr));
    if (std::strcmp(l_pReported, argv[2]) != 0) {
        std::fprintf(stderr, "%s reports version %s, not %s\n", argv[1], l_pReported, argv[2]);
        return 1;
    }
    std::printf("%s loads, has its natives and reports %s\n", argv[1], l_pReported);
    return 0;
}
