// Not a benchmark: the memory a session takes. For each binary PPM photo it runs one init and the
// four scribble sets of the segment benchmark (tests/support/strokes.h) in both modes, in a process
// of its own, and prints the peak resident set of that process divided by the photo's pixels,
// then what the session itself added (the peak less what the process held before init: the photo,
// the scribbles and the program) against BptSegmenter::memoryEstimate, and the address space the
// session added at its peak. With --trace it
// also prints the resident set at every progress step of init, to show where the peak lies;
// --threads N sets the segmenter's thread count (default: its own).
// Usage: bpt_peak_memory [--trace] [--threads N] photo.ppm...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "ppm_fixture.h"
#include "strokes.h"

namespace {

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"), 0 where the system has none.
long statusKilobytes(const char* field) {
    std::FILE* l_pFile = std::fopen("/proc/self/status", "r");
    if (l_pFile == nullptr) return 0;
    char l_acLine[256];
    long l_lValue = 0;
    const std::size_t l_uiLength = std::strlen(field);
    while (std::fgets(l_acLine, sizeof l_acLine, l_pFile) != nullptr) {
        if (std::strncmp(l_acLine, field, l_uiLength) == 0 && l_acLine[l_uiLength] == ':') {
            l_lValue = std::strtol(l_acLine + l_uiLength + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(l_pFile);
    return l_lValue;
}

double bytesPerPixel(long kilobytes, double pixels) { return static_cast<double>(kilobytes) * 1024.0 / pixels; }

// Prints the resident set whenever init has come another twentieth of the way.
class Trace : public ProgressListener {
public:
    explicit Trace(double pixels) : m_dPixels(pixels) {}
    bool progress(double fraction) override {
        if (fraction >= m_dNext || fraction >= 1.0) {
            std::printf("  init %5.1f %%: resident %6.1f B/px, peak so far %6.1f B/px\n", 100 * fraction,
                        bytesPerPixel(statusKilobytes("VmRSS"), m_dPixels),
                        bytesPerPixel(statusKilobytes("VmHWM"), m_dPixels));
            m_dNext = fraction + 0.05;
        }
        return true;
    }

private:
    double m_dPixels;
    double m_dNext = 0;
};

int session(const std::string& path, bool trace, int threads) {
    const bpt_bench::PpmImage l_photo = bpt_bench::readPpm(path);
    const int R = l_photo.m_iRows, C = l_photo.m_iColumns;
    const double l_dPixels = static_cast<double>(R) * C;
    const bpt_bench::Canvas l_sets[4] = {bpt_bench::strokes(R, C, false), bpt_bench::strokes(R, C, true),
                                         bpt_bench::scattered(R, C, false), bpt_bench::scattered(R, C, true)};
    bpt_bench::Bytes l_result(static_cast<std::size_t>(R) * C);
    const long l_lBefore = statusKilobytes("VmRSS");
    const long l_lSizeBefore = statusKilobytes("VmSize");
    BptSegmenter::Impl l_segmenter;
    if (threads > 0) l_segmenter.threads = threads;
    Trace l_trace(l_dPixels);
    l_segmenter.init(C, R, l_photo.m_rgb.data(), trace ? &l_trace : nullptr);
    const double l_dInit = bytesPerPixel(statusKilobytes("VmHWM"), l_dPixels);
    const double l_dAfterInit = bytesPerPixel(statusKilobytes("VmRSS"), l_dPixels);
    int l_iFailed = 0;
    for (const bpt_bench::Canvas& l_set : l_sets) {
        // A set that cuts a flat frame into too many zones fails; the memory still counts.
        try {
            l_segmenter.update(l_set.bytes.data(), l_result.data());
        } catch (const std::exception&) {
            ++l_iFailed;
        }
        if (trace)
            std::printf("  exact segment: peak so far %6.1f B/px\n",
                        bytesPerPixel(statusKilobytes("VmHWM"), l_dPixels));
        l_segmenter.updateRefined(l_set.bytes.data(), l_result.data());
        if (trace)
            std::printf("  refined segment: peak so far %6.1f B/px\n",
                        bytesPerPixel(statusKilobytes("VmHWM"), l_dPixels));
    }
    const long l_lPeak = statusKilobytes("VmHWM");
    std::printf(
        "%s: peak %.1f B/px (init %.1f), resident after init %.1f, after the segments %.1f; "
        "before init %.1f (the photo, the scribbles and the program)\n",
        l_photo.m_name.c_str(), bytesPerPixel(l_lPeak, l_dPixels), l_dInit, l_dAfterInit,
        bytesPerPixel(statusKilobytes("VmRSS"), l_dPixels), bytesPerPixel(l_lBefore, l_dPixels));
    const double l_dEstimate = static_cast<double>(BptSegmenter::memoryEstimate(C, R)) / (1 << 20);
    const double l_dSession = static_cast<double>(l_lPeak - l_lBefore) / 1024;
    std::printf("  session %.1f MB (%.1f B/px), estimate %.1f MB (%.2f x); address space %.1f MB at its peak%s\n",
                l_dSession, bytesPerPixel(l_lPeak - l_lBefore, l_dPixels), l_dEstimate, l_dEstimate / l_dSession,
                static_cast<double>(statusKilobytes("VmPeak") - l_lSizeBefore) / 1024,
                l_iFailed > 0 ? "; exact segments refused: too many zones" : "");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool l_bTrace = false;
    int l_iThreads = 0;
    std::vector<std::string> l_photos;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--trace") == 0)
            l_bTrace = true;
        else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            l_iThreads = std::atoi(argv[++i]);
        else
            l_photos.push_back(argv[i]);
    }
    if (l_photos.empty()) {
        std::fprintf(stderr, "usage: %s [--trace] [--threads N] photo.ppm...\n", argv[0]);
        return 2;
    }
    int l_iStatus = 0;
    for (const std::string& l_path : l_photos) {
        std::fflush(stdout);
        // A process per photo: a peak is the whole process's, and nothing carries over.
        const pid_t l_pid = fork();
        if (l_pid == 0) {
            try {
                const int l_iExit = session(l_path, l_bTrace, l_iThreads);
                std::fflush(stdout);
                std::_Exit(l_iExit);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s: %s\n", l_path.c_str(), e.what());
                std::fflush(stdout);
                std::_Exit(1);
            }
        }
        int l_iChild = 1;
        if (l_pid < 0 || waitpid(l_pid, &l_iChild, 0) != l_pid || !WIFEXITED(l_iChild) || WEXITSTATUS(l_iChild) != 0)
            l_iStatus = 1;
    }
    return l_iStatus;
}
