// Stage one's merging alone, for a cache simulator: builds the compact graph of a photo fixture
// and merges it down to the stage-two start (INITREGNUM regions), or only builds it. The
// difference of two runs under valgrind --tool=cachegrind, divided by the merges printed, gives
// the misses per merge (cachegrind leaves prefetch instructions out: these are the misses of the
// loads and stores themselves). Usage: stageone_merges photo.ppm [build-only]
// Not a bench_* program: ./run bench leaves it out.
#include <cstdio>
#include <string>

#include "ppm_fixture.h"
#include "rsst/m_rsst.h"
#include "rsst/stage1/compactgraph/m_rsst_fast_compactgraph.h"
#include "tree/cbinarytree.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s photo.ppm [build-only]\n", argv[0]);
        return 2;
    }
    const bool l_bBuildOnly = argc > 2 && std::string(argv[2]) == "build-only";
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
    bpt::compact::Graph l_graph(l_engine, &l_tree);
    if (!l_bBuildOnly) l_graph.mergeTo(INITREGNUM);
    std::printf("%u merges%s\n", l_bBuildOnly ? 0u : l_uiRegions - INITREGNUM,
                l_bBuildOnly ? " (graph built only)" : "");
    return 0;
}
