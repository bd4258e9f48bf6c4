// Pre-segmentation of flat frames next to the photo they are cut from: one M_RSST::processFrame per
// frame kind, timed once, with the depth of the deepest leaf and a hash of the tree.
// Usage: flat_presegment KIND photo.ppm [route]
//   KIND: black, white, grey (the photo's extents, one colour), half-black, half-white (the photo
//   with its upper half painted over) or photo; route: fast (default) or plain.
// Not a bench_* program: ./run bench leaves it out, since the plain route and a few frame kinds
// take minutes at 4 MP. Compare kinds in one run (old, new, old, new...) on a quiet machine.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ppm_fixture.h"
#include "rsst/m_rsst.h"
#include "tree/cbinarytree.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s black|white|grey|half-black|half-white|photo photo.ppm [fast|plain]\n",
                     argv[0]);
        return 2;
    }
    const std::string l_kind = argv[1];
    bpt_bench::PpmImage l_image = bpt_bench::readPpm(argv[2]);
    const bool l_bPlain = argc > 3 && std::string(argv[3]) == "plain";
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
    const auto l_start = std::chrono::steady_clock::now();
    l_engine.processFrame(l_storage, l_tree);
    const double l_dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - l_start).count();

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
