// Pre-segmentation of flat frames next to the photo they are cut from: one M_RSST::processFrame per
// frame kind, timed once, with the depth of the deepest leaf and a hash of the tree.
// Usage: flat_presegment KIND photo.ppm [route] [--listen] [--cancel-after SECONDS] [--facade]
//                        [--waits SECONDS] [--cancel-at FRACTION]
//   KIND: black, white, grey (the photo's extents, one colour), half-black, half-white (the photo
//   with its upper half painted over) or photo; route: fast (default) or plain. --listen attaches
//   a progress listener and prints how often it heard and its longest wait between two reports;
//   --cancel-after cancels at the first report after SECONDS and prints how long the cancel took;
//   --facade runs the whole init of BptSegmenter (mask cache and refined partition included, on
//   its default threads) instead of the engine's processFrame; --waits lists every wait between
//   two reports longer than SECONDS with the fractions on either side (it implies --listen);
//   --cancel-at cancels at the first report of at least FRACTION instead of after a time.
// Not a bench_* program: ./run bench leaves it out, since the plain route and a few frame kinds
// take minutes at 4 MP. Compare kinds in one run (old, new, old, new...) on a quiet machine.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/progress.h"
#include "ppm_fixture.h"
#include "rsst/m_rsst.h"
#include "segmenter/bptsegmenter.h"
#include "tree/cbinarytree.h"

namespace {

using Clock = std::chrono::steady_clock;

// Hears every report: their count, the longest wait between two of them (or since the start),
// and the time of the cancel once it is asked for.
class GapListener : public ProgressListener {
public:
    explicit GapListener(double cancelAfter) : m_dCancelAfter(cancelAfter) {}
    bool progress(double fraction) override {
        const Clock::time_point l_now = Clock::now();
        const double l_dGap = std::chrono::duration<double>(l_now - m_last).count();
        if (m_dListAbove >= 0 && l_dGap > m_dListAbove) m_waits.push_back({l_dGap, m_dLastFraction, fraction});
        m_dLastFraction = fraction;
        if (l_dGap > m_dLongest) {
            m_dLongest = l_dGap;
            m_dLongestAt = fraction;
        }
        m_last = l_now;
        ++m_iReports;
        if ((m_dCancelAfter >= 0 && std::chrono::duration<double>(l_now - m_start).count() >= m_dCancelAfter) ||
            (m_dCancelAt >= 0 && fraction >= m_dCancelAt)) {
            m_cancelled = l_now;
            return false;
        }
        return true;
    }
    struct Wait {
        double seconds, from, to;
    };
    void printWaits() const {
        for (const Wait& w : m_waits) std::printf("  wait %.3f s from %.4f to %.4f\n", w.seconds, w.from, w.to);
    }
    double m_dCancelAfter;
    double m_dListAbove = -1, m_dLastFraction = 0, m_dCancelAt = -1;
    std::vector<Wait> m_waits;
    Clock::time_point m_start = Clock::now(), m_last = m_start, m_cancelled{};
    double m_dLongest = 0, m_dLongestAt = 0;
    long m_iReports = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s black|white|grey|half-black|half-white|photo photo.ppm [fast|plain]\n",
                     argv[0]);
        return 2;
    }
    const std::string l_kind = argv[1];
    bpt_bench::PpmImage l_image = bpt_bench::readPpm(argv[2]);
    bool l_bPlain = false, l_bListen = false, l_bFacade = false;
    double l_dCancelAfter = -1, l_dListAbove = -1, l_dCancelAt = -1;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "plain") l_bPlain = true;
        if (a == "--listen") l_bListen = true;
        if (a == "--facade") l_bFacade = true;
        if (a == "--cancel-after" && i + 1 < argc) {
            l_bListen = true;
            l_dCancelAfter = std::atof(argv[++i]);
        }
        if (a == "--cancel-at" && i + 1 < argc) {
            l_bListen = true;
            l_dCancelAt = std::atof(argv[++i]);
        }
        if (a == "--waits" && i + 1 < argc) {
            l_bListen = true;
            l_dListAbove = std::atof(argv[++i]);
        }
    }
    const int H = l_image.m_iRows, W = l_image.m_iColumns;
    for (int r = 0; r < H; ++r) {
        for (int c = 0; c < W; ++c) {
            unsigned char* p = &l_image.m_rgb[(static_cast<std::size_t>(r) * W + c) * 3];
            int l_iLevel = -1;
            if (l_kind == "black" || (l_kind == "half-black" && r < H / 2)) l_iLevel = 0;
            if (l_kind == "white" || (l_kind == "half-white" && r < H / 2)) l_iLevel = 255;
            if (l_kind == "grey") l_iLevel = 128;
            if (l_iLevel >= 0) p[0] = p[1] = p[2] = static_cast<unsigned char>(l_iLevel);
        }
    }
    S_CImageStorage l_storage;
    bpt_bench::fillStorage(l_image, l_storage);
    CBinaryTree l_tree;
    M_RSST l_engine;
    if (l_bPlain) l_engine.m_eRoute = Route::PLAIN;
    GapListener l_listener(l_dCancelAfter);
    l_listener.m_dListAbove = l_dListAbove;
    l_listener.m_dCancelAt = l_dCancelAt;
    if (l_bListen) l_engine.m_progress.attach(&l_listener);
    const auto l_start = std::chrono::steady_clock::now();
    try {
        if (l_bFacade) {
            BptSegmenter l_segmenter;
            l_segmenter.init(W, H, l_image.m_rgb.data(), l_bListen ? &l_listener : nullptr);
            const double l_dTook = std::chrono::duration<double>(Clock::now() - l_start).count();
            const double l_dTail = std::chrono::duration<double>(Clock::now() - l_listener.m_last).count();
            std::printf(
                "%s %dx%d facade init: %.3f s, %ld reports, longest wait %.3f s (before %.4f), after the "
                "last %.3f s\n",
                l_kind.c_str(), W, H, l_dTook, l_listener.m_iReports, l_listener.m_dLongest, l_listener.m_dLongestAt,
                l_dTail);
            l_listener.printWaits();
            return 0;
        }
        l_engine.processFrame(l_storage, l_tree);
    } catch (const CancelledError&) {
        const double l_dTook = std::chrono::duration<double>(Clock::now() - l_listener.m_cancelled).count();
        std::printf("%s %dx%d: cancelled after %.3f s at report %ld; the cancel took %.3f s; longest wait %.3f s\n",
                    l_kind.c_str(), W, H, std::chrono::duration<double>(l_listener.m_cancelled - l_start).count(),
                    l_listener.m_iReports, l_dTook, l_listener.m_dLongest);
        l_listener.printWaits();
        return 0;
    }
    const double l_dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - l_start).count();
    if (l_bListen) {
        const double l_dTail = std::chrono::duration<double>(Clock::now() - l_listener.m_last).count();
        std::printf("%s %dx%d: %ld reports, longest wait %.3f s (before %.4f), after the last %.3f s\n", l_kind.c_str(),
                    W, H, l_listener.m_iReports, l_listener.m_dLongest, l_listener.m_dLongestAt, l_dTail);
        l_listener.printWaits();
    }

    const int n = l_tree.m_iNumberOfNodes;
    std::vector<int> l_depth(n > 0 ? n : 1, 0);
    int l_iDeepest = 0;
    std::uint64_t l_uiHash = 1469598103934665603ull;  // FNV-1a over the children and parents
    for (int i = n - 1; i >= 0; --i) {
        const int p = l_tree.m_pNodes[i].parent;
        l_depth[i] = p < 0 ? 0 : l_depth[p] + 1;
        if (l_depth[i] > l_iDeepest) l_iDeepest = l_depth[i];
    }
    for (int i = 0; i < n; ++i) {
        const STreeNode& l_node = l_tree.m_pNodes[i];
        for (const int f : {l_node.firstChild, l_node.secondChild, l_node.parent}) {
            l_uiHash ^= static_cast<std::uint32_t>(f);
            l_uiHash *= 1099511628211ull;
        }
    }
    std::printf("%s %dx%d %s: %.3f s, deepest leaf %d, tree %016llx\n", l_kind.c_str(), W, H,
                l_bPlain ? "plain" : "fast", l_dSeconds, l_iDeepest, static_cast<unsigned long long>(l_uiHash));
    return 0;
}
