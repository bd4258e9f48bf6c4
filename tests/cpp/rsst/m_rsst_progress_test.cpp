// The progress of processFrame: what a listener hears, that listening changes no bit of the
// tree, and that a cancel from any step leaves nothing behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/progress_clock.h"
#include "rsst/m_rsst.h"
#include "rsst/rsst_test_util.h"

namespace {

using rsst_test::fillPatchyNoise;

// Records what it hears; says stop at the first fraction of at least stopAt.
class Recorder : public ProgressListener {
public:
    explicit Recorder(double stopAt = 2.0) : m_dStopAt(stopAt) {}
    bool progress(double fraction) override {
        heard.push_back(fraction);
        return fraction < m_dStopAt;
    }
    std::vector<double> heard;

private:
    double m_dStopAt;
};

std::uint64_t bitsOf(double value) {
    std::uint64_t l_bits;
    std::memcpy(&l_bits, &value, sizeof l_bits);
    return l_bits;
}

std::vector<std::uint64_t> treeOf(const CBinaryTree& tree) {
    std::vector<std::uint64_t> v{static_cast<std::uint64_t>(tree.m_iNumberOfNodes)};
    for (int i = 0; i < tree.m_iNumberOfNodes; ++i) {
        const STreeNode& n = tree.m_pNodes[i];
        for (const int f : {n.parent, n.firstChild, n.secondChild, n.x, n.y})
            v.push_back(static_cast<std::uint32_t>(f));
    }
    return v;
}

// Everything processFrame leaves that a caller reads: every tree node and the statistics.
std::vector<std::uint64_t> resultOf(const M_RSST& engine, const CBinaryTree& tree) {
    std::vector<std::uint64_t> v = treeOf(tree);
    for (unsigned i = 2; i <= INITREGNUM; ++i)
        v.insert(v.end(), {bitsOf(engine.m_adCost[i]), bitsOf(engine.m_adColorVar[i]), bitsOf(engine.m_adContrast[i])});
    return v;
}

bool heardWithin(const std::vector<double>& heard, double low, double high) {
    for (const double f : heard)
        if (f > low && f < high) return true;
    return false;
}

}  // namespace

// Large enough that stage one renumbers its graph (from 2^17 pixels on) while a listener hears it,
// and that the threaded passes of the listened run cut the frame into two parts, whose first,
// on the calling thread, reports.
TEST(EngineProgress, ListeningChangesNoBitAndHearsEveryStepInOrder) {
    S_CImageStorage l_image;
    fillPatchyNoise(l_image, 371, 360, 4);  // a 370 x 360 frame
    CBinaryTree l_plainTree, l_heardTree;
    M_RSST l_plain, l_heard;
    l_plain.m_iThreads = 1;
    l_heard.m_iThreads = 4;
    l_plain.processFrame(l_image, l_plainTree);
    Recorder l_listener;
    l_heard.m_progress.attach(&l_listener);
    // A clock that stands still: no report is heard for the time alone (a heartbeat repeats the
    // last fraction), so every fraction heard is a new one.
    bpt::progress::setClock([] { return 0.0; });
    l_heard.processFrame(l_image, l_heardTree);
    bpt::progress::setClock(nullptr);

    EXPECT_TRUE(resultOf(l_heard, l_heardTree) == resultOf(l_plain, l_plainTree));
    const std::vector<double>& h = l_listener.heard;
    ASSERT_GE(h.size(), 100u);
    EXPECT_EQ(h.front(), 0.0);
    EXPECT_EQ(h.back(), 1.0);
    for (std::size_t i = 1; i < h.size(); ++i) ASSERT_LT(h[i - 1], h[i]) << i;
    // Every long loop reports: conversion, graph, stage-one merging, stage two.
    EXPECT_TRUE(heardWithin(h, 0.0, bpt::progress::CONVERSION_END));
    EXPECT_TRUE(heardWithin(h, bpt::progress::CONVERSION_END, bpt::progress::GRAPH_END));
    EXPECT_TRUE(heardWithin(h, bpt::progress::GRAPH_END + 0.1, bpt::progress::STAGE_ONE_END - 0.1));
    EXPECT_TRUE(heardWithin(h, bpt::progress::MODELS_END, 1.0));
}

// Frames beyond the compact graph's numbering merge through the engine's own graph; a listener
// there hears the batches of merges and changes nothing either.
TEST(EngineProgress, EnginesOwnStageOneReportsInBatchesAndMergesTheSame) {
    S_CImageStorage l_image;
    fillPatchyNoise(l_image, 130, 90, 7);
    CBinaryTree l_plainTree, l_heardTree;
    M_RSST l_plain, l_heard;
    rsst_test::buildGraph(l_plain, l_image, l_plainTree);
    rsst_test::buildGraph(l_heard, l_image, l_heardTree);
    l_plain.merge_AvgColorAndSize(false, INITREGNUM);
    Recorder l_listener;
    l_heard.m_progress.attach(&l_listener);
    l_heard.m_progress.beginStep(1);
    l_heard.merge_AvgColorAndSize(false, INITREGNUM);

    EXPECT_TRUE(treeOf(l_heardTree) == treeOf(l_plainTree));
    const unsigned l_uiMerges = 130 * 90 - INITREGNUM;
    EXPECT_EQ(l_listener.heard.size(), (l_uiMerges + bpt::progress::MERGES - 1) / bpt::progress::MERGES);
    EXPECT_EQ(l_listener.heard.back(), 1.0);
}

// A cancel in any step ends processFrame with CancelledError; the engine and the tree are then
// destroyed with everything they hold (the sanitizer build checks that nothing leaks). With four
// threads the conversion and the graph's construction run in two parts, and a cancel heard in
// the first waits for the second.
TEST(EngineProgress, CancelsFromEveryStep) {
    S_CImageStorage l_image;
    fillPatchyNoise(l_image, 371, 360, 3);
    for (const double l_dStopAt : {0.0, 0.005, 0.05, 0.5, 0.95})
        for (const int l_iThreads : {1, 4}) {
            SCOPED_TRACE(std::to_string(l_dStopAt) + ", " + std::to_string(l_iThreads) + " threads");
            CBinaryTree l_tree;
            M_RSST l_engine;
            l_engine.m_iThreads = l_iThreads;
            Recorder l_listener(l_dStopAt);
            l_engine.m_progress.attach(&l_listener);
            EXPECT_THROW(l_engine.processFrame(l_image, l_tree), CancelledError);
            ASSERT_FALSE(l_listener.heard.empty());
            EXPECT_GE(l_listener.heard.back(), l_dStopAt);
            EXPECT_LT(l_listener.heard.back(), 1.0);
        }
}
