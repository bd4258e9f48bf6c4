// Stage one's merging alone, for a cache simulator: builds the compact graph of a photo fixture
// and merges it down to the stage-two start (INITREGNUM regions), or only builds it. The
// difference of two runs under valgrind --tool=cachegrind, divided by the merges printed, gives
// the misses per merge. small-pages leaves the graph's blocks without huge pages (cachegrind
// counts cache lines, not pages: the same figures either way). Usage:
// stageone_merges photo.ppm [build-only] [small-pages]
// Not a bench_* program: ./run bench leaves it out.
#include <cstdio>
#include <string>

#include "ppm_fixture.h"
#include "rsst/m_rsst.h"
#include "rsst/m_rsst_fast_compactgraph.h"
#include "tree/cbinarytree.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s photo.ppm [build-only] [small-pages]\n", argv[0]);
        return 2;
    }
    bool l_bBuildOnly = false, l_bSmallPages = false;
    for (int i = 2; i < argc; ++i) {
        l_bBuildOnly = l_bBuildOnly || std::string(argv[i]) == "build-only";
        l_bSmallPages = l_bSmallPages || std::string(argv[i]) == "small-pages";
    }
    S_CImageStorage l_storage;
    bpt_bench::fillStorage(bpt_bench::readPpm(argv[1]), l_storage);
    M_RSST l_engine;
    l_engine.convertInput2LUV(&l_storage);
    l_engine.setSizeDependentParameters();
    l_engine.m_pLinkCost = &M_RSST::linkCost_ColorAndSize;
    l_engine.m_pJointProperties = &M_RSST::jointProperties_ColorMean;
    CBinaryTree l_tree;
    l_tree.allocateTree(l_engine.m_sHeight * l_engine.m_sWidth);
    l_engine.m_pTree = &l_tree;
    const unsigned l_uiRegions = static_cast<unsigned>(l_engine.m_sHeight) * static_cast<unsigned>(l_engine.m_sWidth);
    rsst_compact::Graph l_graph(l_engine, &l_tree, rsst_compact::Graph::DEFAULT_SLACK, rsst_compact::Graph::DEFAULT_COMPACTION, true,
                                !l_bSmallPages);
    if (!l_bBuildOnly) l_graph.mergeTo(INITREGNUM);
    std::printf("%u merges%s\n", l_bBuildOnly ? 0u : l_uiRegions - INITREGNUM, l_bBuildOnly ? " (graph built only)" : "");
    return 0;
}
