// The compact stage one against the engine's own graph: the same merges, and afterwards the same
// live regions, adjacency lists, links, heap and pel lists, to the last bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/progress.h"
#include "rsst/m_rsst.h"
#include "rsst/rsst_test_util.h"
#include "rsst/stage1/compactgraph/m_rsst_fast_compactgraph.h"
#include "ticking_clock.h"

namespace {

using rsst_test::buildGraph;
using rsst_test::fillPatchyNoise;

// Everything of a merged graph that later steps can read, as plain values: the heap as link
// record numbers with their costs, and every live region (the ends of the live links) with its fields, pels and
// adjacency list, nodes and links as numbers. A removed link's cost is not part of it.
struct GraphState {
    unsigned nreg = 0, nlink = 0;
    bool costsOrdered = true;
    std::vector<std::uint64_t> values;

    bool operator==(const GraphState& other) const {
        return nreg == other.nreg && nlink == other.nlink && costsOrdered == other.costsOrdered &&
               values == other.values;
    }
};

// With liveLinksOnly, removed links still listed by a region are left out of its list.
GraphState stateOf(const M_RSST& engine, const std::set<int>& liveRegions, bool liveLinksOnly = false) {
    GraphState l_state;
    l_state.nreg = engine.nreg;
    l_state.nlink = engine.nlink;
    l_state.costsOrdered = engine.m_bCostsOrdered;
    const M_RSST::RSSTLink* const l_pRecords = engine.m_pLPA[0];
    std::vector<std::uint64_t>& v = l_state.values;
    for (unsigned p = 1; p <= engine.nlink; ++p) {
        v.push_back(static_cast<std::uint64_t>(engine.m_pLPA[p] - l_pRecords));
        v.push_back(bitsOf(engine.m_pLPA[p]->m_dCost));
        v.push_back(bitsOf(engine.m_pdHeapCost[p]));
    }
    for (const int r : liveRegions) {
        const M_RSST::RSSTRegion& R = engine.m_pRegions[r];
        v.insert(v.end(), {static_cast<std::uint64_t>(r), bitsOf(R.m_dL), bitsOf(R.m_dU), bitsOf(R.m_dV), R.m_uiSize,
                           static_cast<std::uint64_t>(R.m_iTreeNode), static_cast<std::uint64_t>(R.m_iLUVModel),
                           static_cast<std::uint64_t>(R.m_iContour), R.m_uiLinkCount,
                           static_cast<std::uint64_t>(R.m_pLastPel - engine.m_pPL)});
        for (const M_RSST::RSSTPel* l_pPel = R.m_pFirstPel; l_pPel != nullptr; l_pPel = l_pPel->m_pNext)
            v.push_back(static_cast<std::uint64_t>(l_pPel->m_iPixel));
        v.push_back(~std::uint64_t{0});
        for (const M_RSST::RSSTLinkNode* l_pNode = R.m_pLinkList; l_pNode != nullptr; l_pNode = l_pNode->m_pNext) {
            const M_RSST::RSSTLink& L = *l_pNode->m_pLink;
            if (liveLinksOnly && L.m_uiHeapPos == 0) continue;
            v.insert(v.end(), {static_cast<std::uint64_t>(l_pNode - engine.m_pLinkNodes),
                               static_cast<std::uint64_t>(&L - l_pRecords), L.m_uiHeapPos,
                               static_cast<std::uint64_t>(L.m_iFirst), static_cast<std::uint64_t>(L.m_iSecond),
                               L.m_uiHeapPos != 0 ? bitsOf(L.m_dCost) : 0});
        }
        v.push_back(~std::uint64_t{0});
    }
    return l_state;
}

std::set<int> liveRegionsOf(const M_RSST& engine) {
    std::set<int> l_regions;
    for (unsigned p = 1; p <= engine.nlink; ++p) {
        l_regions.insert(engine.m_pLPA[p]->m_iFirst);
        l_regions.insert(engine.m_pLPA[p]->m_iSecond);
    }
    return l_regions;
}

std::vector<int> nodesOf(const CBinaryTree& tree) {
    std::vector<int> l_fields;
    for (int i = 0; i < tree.m_iNumberOfNodes; ++i) {
        const STreeNode& n = tree.m_pNodes[i];
        l_fields.insert(l_fields.end(), {n.firstChild, n.secondChild, n.parent, n.x, n.y, n.label, n.zone});
    }
    return l_fields;
}

// Runs both routes on one image, the planes optionally altered first, and compares them (with
// liveLinksOnly, the removed links that lists still hold aside).
void expectSameStageOne(S_CImageStorage& image, unsigned target, const std::function<void(M_RSST&)>& alter = {},
                        std::size_t listSlack = bpt::compact::Graph::DEFAULT_SLACK, bool liveLinksOnly = false,
                        bool flatShortcuts = true) {
    CBinaryTree l_plainTree;
    M_RSST l_plain;
    l_plain.convertInput2LUV(&image);
    l_plain.setSizeDependentParameters();
    if (alter) alter(l_plain);
    l_plain.m_pLinkCost = &M_RSST::linkCost_ColorAndSize;
    l_plain.m_pJointProperties = &M_RSST::jointProperties_ColorMean;
    l_plainTree.allocateTree(l_plain.m_sHeight * l_plain.m_sWidth);
    l_plain.rsst_initRSST(&l_plainTree);
    l_plain.merge_AvgColorAndSize(false, target);

    CBinaryTree l_compactTree;
    M_RSST l_compact;
    l_compact.convertInput2LUV(&image);
    l_compact.setSizeDependentParameters();
    if (alter) alter(l_compact);
    l_compactTree.allocateTree(l_compact.m_sHeight * l_compact.m_sWidth);
    if (listSlack == bpt::compact::Graph::DEFAULT_SLACK && flatShortcuts) {
        l_compact.rsst_initAndMergeStageOne(&l_compactTree, target);
    } else {
        l_compact.m_pTree = &l_compactTree;
        bpt::compact::Graph l_graph(l_compact, &l_compactTree, listSlack, bpt::compact::Graph::DEFAULT_COMPACTION,
                                    flatShortcuts);
        l_graph.mergeTo(target);
        l_graph.exportTo(l_compact);
        l_compact.m_aRegionMap.allocateArray(l_compact.m_sWidth, l_compact.m_sHeight);
        l_compact.m_aContourMap.allocateArray(l_compact.m_sWidth, l_compact.m_sHeight);
    }

    ASSERT_TRUE(nodesOf(l_compactTree) == nodesOf(l_plainTree));
    EXPECT_EQ(l_compactTree.m_iNumberOfLeaves, l_plainTree.m_iNumberOfLeaves);
    const std::set<int> l_live = liveRegionsOf(l_plain);
    EXPECT_EQ(liveRegionsOf(l_compact), liveRegionsOf(l_plain));
    EXPECT_TRUE(stateOf(l_compact, l_live, liveLinksOnly) == stateOf(l_plain, l_live, liveLinksOnly));
    EXPECT_EQ(l_compact.m_pLinkCost, &M_RSST::linkCost_ColorAndSize);
    EXPECT_EQ(l_compact.m_pJointProperties, &M_RSST::jointProperties_ColorMean);
    EXPECT_TRUE(l_compact.m_aRegionMap.getPtr2Array() != nullptr);
    EXPECT_TRUE(l_compact.m_aContourMap.getPtr2Array() != nullptr);
}

TEST(CompactStageOne, MergesAndLeavesTheGraphExactlyAsTheEngineOnRandomImages) {
    std::mt19937 l_rng(2024);
    std::uniform_int_distribution<int> l_w(5, 48), l_h(5, 36);
    for (unsigned l_uiSeed = 1; l_uiSeed <= 60; ++l_uiSeed) {
        const short W = static_cast<short>(l_w(l_rng)), H = static_cast<short>(l_h(l_rng));
        S_CImageStorage l_image;
        fillPatchyNoise(l_image, W, H, l_uiSeed);
        const unsigned n = static_cast<unsigned>((W & ~1) * (H & ~1));
        for (const unsigned l_uiTarget : {INITREGNUM, 2u, n / 2, n, n + 5}) {
            SCOPED_TRACE(testing::Message()
                         << "seed " << l_uiSeed << ", " << W << " x " << H << ", target " << l_uiTarget);
            expectSameStageOne(l_image, l_uiTarget);
        }
    }
}

// Stage two after a stage one on both routes, compared by the whole tree and the statistics.
void expectSameStageTwo(M_RSST& plain, CBinaryTree& plainTree, M_RSST& compact, CBinaryTree& compactTree) {
    for (M_RSST* l_pEngine : {&plain, &compact}) l_pEngine->rsst_mergeStageTwo();
    EXPECT_TRUE(nodesOf(compactTree) == nodesOf(plainTree));
    for (int i = 2; i <= static_cast<int>(INITREGNUM); ++i) {  // entries 0 and 1 are never written
        EXPECT_EQ(bitsOf(compact.m_adCost[i]), bitsOf(plain.m_adCost[i])) << i;
        EXPECT_EQ(bitsOf(compact.m_adColorVar[i]), bitsOf(plain.m_adColorVar[i])) << i;
        EXPECT_EQ(bitsOf(compact.m_adContrast[i]), bitsOf(plain.m_adContrast[i])) << i;
    }
}

// Renumbering the live graph densely, forced here on small frames, changes no merge: the tree,
// the live state (the removed links it drops from the lists aside) and stage two afterwards are
// those of the engine's own route.
TEST(CompactStageOne, RenumbersTheLiveGraphWithoutChangingAMerge) {
    for (unsigned l_uiSeed = 1; l_uiSeed <= 12; ++l_uiSeed) {
        const short W = static_cast<short>(40 + 2 * l_uiSeed), H = static_cast<short>(30 + l_uiSeed);
        SCOPED_TRACE(testing::Message() << "seed " << l_uiSeed << ", " << W << " x " << H);
        S_CImageStorage l_image;
        fillPatchyNoise(l_image, W, H, l_uiSeed);
        M_RSST l_plain, l_compact;
        CBinaryTree l_plainTree, l_compactTree;
        for (M_RSST* l_pEngine : {&l_plain, &l_compact}) {
            l_pEngine->convertInput2LUV(&l_image);
            l_pEngine->setSizeDependentParameters();
            l_pEngine->m_pLinkCost = &M_RSST::linkCost_ColorAndSize;
            l_pEngine->m_pJointProperties = &M_RSST::jointProperties_ColorMean;
        }
        l_plainTree.allocateTree(l_plain.m_sHeight * l_plain.m_sWidth);
        l_plain.rsst_initRSST(&l_plainTree);
        l_plain.merge_AvgColorAndSize(false, INITREGNUM);

        l_compactTree.allocateTree(l_compact.m_sHeight * l_compact.m_sWidth);
        l_compact.m_pTree = &l_compactTree;
        {
            // Renumbered at half the regions, a quarter, an eighth and a sixteenth.
            bpt::compact::Graph l_graph(l_compact, &l_compactTree, bpt::compact::Graph::DEFAULT_SLACK, 8);
            l_graph.mergeTo(INITREGNUM);
            l_graph.exportTo(l_compact);
        }
        l_compact.m_aRegionMap.allocateArray(l_compact.m_sWidth, l_compact.m_sHeight);
        l_compact.m_aContourMap.allocateArray(l_compact.m_sWidth, l_compact.m_sHeight);

        ASSERT_TRUE(nodesOf(l_compactTree) == nodesOf(l_plainTree));
        const std::set<int> l_live = liveRegionsOf(l_plain);
        EXPECT_EQ(liveRegionsOf(l_compact), l_live);
        EXPECT_TRUE(stateOf(l_compact, l_live, true) == stateOf(l_plain, l_live, true));
        expectSameStageTwo(l_plain, l_plainTree, l_compact, l_compactTree);
    }
}

// Frames with flat areas: neighbours of exactly the same colour, whose links cost 0 whatever
// their sizes, and regions that list hundreds of links. Black stays exactly flat; white, grey and
// a faint ramp get means that drift by rounding as regions grow; the others mix flat areas with
// structure. Each frame must merge as the engine's own graph does, with the shortcuts for flat
// areas and without them.
struct FlatFrame {
    const char* name;
    std::function<void(S_CImageStorage&, short, short)> fill;
};

const std::vector<FlatFrame>& flatFrames() {
    using rsst_test::fillImage;
    using rsst_test::grey;
    static const std::vector<FlatFrame> l_frames = {
        {"black", [](S_CImageStorage& i, short w, short h) { fillImage(i, w, h, [](int, int) { return grey(0); }); }},
        {"white", [](S_CImageStorage& i, short w, short h) { fillImage(i, w, h, [](int, int) { return grey(255); }); }},
        {"grey", [](S_CImageStorage& i, short w, short h) { fillImage(i, w, h, [](int, int) { return grey(128); }); }},
        {"black and white halves",
         [](S_CImageStorage& i, short w, short h) {
             fillImage(i, w, h, [w](int x, int) { return grey(x < w / 2 ? 0 : 255); });
         }},
        {"white with a few pixels one level darker",
         [](S_CImageStorage& i, short w, short h) {
             fillImage(i, w, h, [](int x, int y) { return grey((x * 7 + y * 13) % 61 == 0 ? 254 : 255); });
         }},
        {"faint ramp",
         [](S_CImageStorage& i, short w, short h) {
             fillImage(i, w, h, [w](int x, int) { return grey(static_cast<unsigned char>(100 + 3 * x / w)); });
         }},
        {"patches under a black band",
         [](S_CImageStorage& i, short w, short h) {
             fillPatchyNoise(i, w, h, 6);
             for (short x = 0; x < w; ++x)
                 for (short y = 0; y < h / 2; ++y) i.writePixelRgb(x, y, grey(0));
         }},
        {"noise with a white frame",
         [](S_CImageStorage& i, short w, short h) {
             fillPatchyNoise(i, w, h, 4);
             for (short x = 0; x < w; ++x)
                 for (short y = 0; y < h; ++y)
                     if (x < w / 4 || x >= w - w / 4 || y < h / 4 || y >= h - h / 4) i.writePixelRgb(x, y, grey(255));
         }},
    };
    return l_frames;
}

TEST(CompactStageOne, MergesFlatFramesExactlyAsTheEngine) {
    for (const FlatFrame& l_frame : flatFrames()) {
        for (const auto& l_extents : {std::pair<short, short>{40, 30}, std::pair<short, short>{120, 90}}) {
            S_CImageStorage l_image;
            l_frame.fill(l_image, l_extents.first, l_extents.second);
            for (const unsigned l_uiTarget : {INITREGNUM, 2u}) {
                for (const bool l_bShortcuts : {true, false}) {
                    SCOPED_TRACE(testing::Message()
                                 << l_frame.name << ", " << l_extents.first << " x " << l_extents.second << ", target "
                                 << l_uiTarget << (l_bShortcuts ? "" : ", no shortcuts"));
                    expectSameStageOne(l_image, l_uiTarget, {}, bpt::compact::Graph::DEFAULT_SLACK, false,
                                       l_bShortcuts);
                }
            }
        }
    }
}

// At photo scale, where the live graph is also renumbered, and through stage two: the tree, the
// live graph and the statistics are the engine's own. One test per frame, so that they run side by
// side.
class FlatPhotoSizedFrame : public ::testing::TestWithParam<const char*> {};

TEST_P(FlatPhotoSizedFrame, MergesExactlyAsTheEngine) {
    const char* const l_name = GetParam();
    const FlatFrame& l_frame = *std::find_if(flatFrames().begin(), flatFrames().end(),
                                             [&](const FlatFrame& f) { return std::strcmp(f.name, l_name) == 0; });
    S_CImageStorage l_image;
    l_frame.fill(l_image, 512, 384);
    M_RSST l_plain, l_compact;
    CBinaryTree l_plainTree, l_compactTree;
    for (M_RSST* l_pEngine : {&l_plain, &l_compact}) {
        l_pEngine->convertInput2LUV(&l_image);
        l_pEngine->setSizeDependentParameters();
    }
    l_plain.m_eRoute = Route::PLAIN;
    for (M_RSST* l_pEngine : {&l_plain, &l_compact}) {
        CBinaryTree& l_tree = l_pEngine == &l_plain ? l_plainTree : l_compactTree;
        l_tree.allocateTree(l_pEngine->m_sHeight * l_pEngine->m_sWidth);
        l_pEngine->rsst_initAndMergeStageOne(&l_tree, INITREGNUM);
    }
    ASSERT_TRUE(nodesOf(l_compactTree) == nodesOf(l_plainTree));
    const std::set<int> l_live = liveRegionsOf(l_plain);
    EXPECT_EQ(liveRegionsOf(l_compact), l_live);
    EXPECT_TRUE(stateOf(l_compact, l_live, true) == stateOf(l_plain, l_live, true));
    expectSameStageTwo(l_plain, l_plainTree, l_compact, l_compactTree);
}

INSTANTIATE_TEST_SUITE_P(CompactStageOne, FlatPhotoSizedFrame, ::testing::Values("patches under a black band", "white"),
                         [](const ::testing::TestParamInfo<const char*>& l_info) {
                             return std::strcmp(l_info.param, "white") == 0 ? std::string("White")
                                                                            : std::string("PatchesUnderABlackBand");
                         });

TEST(CompactStageOne, GrowsItsListRoomWhenItRunsOut) {
    for (unsigned l_uiSeed = 1; l_uiSeed <= 6; ++l_uiSeed) {
        SCOPED_TRACE(testing::Message() << "seed " << l_uiSeed);
        S_CImageStorage l_image;
        fillPatchyNoise(l_image, 40, 30, l_uiSeed);
        expectSameStageOne(l_image, INITREGNUM, {}, 0);
    }
}

// A NaN colour makes every cost around it NaN; the heap is then ordered only where its
// comparisons happen to hold, and both routes must still agree step by step.
TEST(CompactStageOne, AgreesWithTheEngineWhenCostsAreNaN) {
    for (unsigned l_uiSeed = 1; l_uiSeed <= 8; ++l_uiSeed) {
        SCOPED_TRACE(testing::Message() << "seed " << l_uiSeed);
        S_CImageStorage l_image;
        fillPatchyNoise(l_image, 24, 18, l_uiSeed);
        expectSameStageOne(l_image, 20, [l_uiSeed](M_RSST& engine) {
            engine.m_aL.getPtr2Array()[l_uiSeed % 24][l_uiSeed % 18] = std::numeric_limits<double>::quiet_NaN();
        });
    }
}

TEST(CompactStageOne, BuildsNoTreeWithoutOne) {
    S_CImageStorage l_image;
    fillPatchyNoise(l_image, 20, 16, 3);
    M_RSST l_engine;
    l_engine.convertInput2LUV(&l_image);
    l_engine.setSizeDependentParameters();
    l_engine.rsst_initAndMergeStageOne(nullptr, INITREGNUM);
    EXPECT_EQ(l_engine.nreg, INITREGNUM);
    EXPECT_EQ(l_engine.m_pTree, nullptr);
    unsigned l_uiPixels = 0;
    for (const int r : liveRegionsOf(l_engine)) l_uiPixels += l_engine.m_pRegions[r].m_uiSize;
    EXPECT_EQ(l_uiPixels, 20u * 16u);
}

// Frames beyond its 32-bit numbering are left to the engine's own graph.
TEST(CompactStageOne, TakesFramesUpToSeveralHundredMegapixels) {
    EXPECT_TRUE(bpt::compact::Graph::fits(2560, 1600));
    EXPECT_TRUE(bpt::compact::Graph::fits(16000, 16000));
    EXPECT_FALSE(bpt::compact::Graph::fits(30000, 30000));
    EXPECT_FALSE(bpt::compact::Graph::fits(32766, 32766));
}

TEST(CompactStageOne, RequiresThePlanes) {
    M_RSST l_engine;
    l_engine.m_sWidth = 6;
    l_engine.m_sHeight = 6;
    CBinaryTree l_tree;
    l_tree.allocateTree(36);
    EXPECT_EQ(errorMessageOf([&] { l_engine.rsst_initAndMergeStageOne(&l_tree, INITREGNUM); }),
              "T_Array::getPtr2Array( void ), Array has NOT been allocated!");
}

}  // namespace

namespace {

// Notes the tree's node count, one more per merge, at every report; says stop at the stopAt-th.
class NodeWatcher : public ProgressListener {
public:
    NodeWatcher(const CBinaryTree& tree, std::size_t stopAt) : m_rTree(tree), m_uiStopAt(stopAt) {}
    bool progress(double) override {
        nodes.push_back(m_rTree.m_iNumberOfNodes);
        return m_uiStopAt == 0 || nodes.size() < m_uiStopAt;
    }
    std::vector<int> nodes;

private:
    const CBinaryTree& m_rTree;
    std::size_t m_uiStopAt;
};

}  // namespace

// However long each merge takes, the listener hears stage one again once it is due: here, with a
// clock that reads 0.05 s later each time and is read every 16 merges while they look quick (and
// after every merge once they look slow), after at most 3 readings (the heartbeat, 0.125 s) and
// so 48 merges, where batches of 4096 merges would let it wait for
// all the 3996 merges of the frame. A cancel then stops the merging at once, and listening changes no merge.
TEST(CompactStageOne, TheListenerHearsSlowMergesInTimeAndItsCancelStopsThemAtOnce) {
    static_assert(ProgressMeter::HEARTBEAT <= 3 * 0.05, "the bound below counts 3 readings of the clock");
    S_CImageStorage l_image;
    rsst_test::fillImage(l_image, 64, 64, [](int, int) { return rsst_test::grey(128); });
    M_RSST l_quiet;
    CBinaryTree l_quietTree;
    l_quiet.processFrame(l_image, l_quietTree);

    const TickingClock l_clock;
    M_RSST l_engine;
    CBinaryTree l_tree;
    NodeWatcher l_watcher(l_tree, 0);
    l_engine.m_progress.attach(&l_watcher);
    l_engine.processFrame(l_image, l_tree);
    const int l_iLeaves = 64 * 64;
    int l_iLongest = 0, l_iHeardInStageOne = 0;
    for (std::size_t i = 1; i < l_watcher.nodes.size(); ++i) {
        if (l_watcher.nodes[i - 1] < l_iLeaves || l_watcher.nodes[i] > 2 * l_iLeaves - static_cast<int>(INITREGNUM))
            continue;  // before the tree's leaves are there, or in stage two
        l_iLongest = std::max(l_iLongest, l_watcher.nodes[i] - l_watcher.nodes[i - 1]);
        ++l_iHeardInStageOne;
    }
    EXPECT_GT(l_iHeardInStageOne, 3996 / 48);
    EXPECT_LE(l_iLongest, 3 * 16);
    ASSERT_EQ(l_tree.m_iNumberOfNodes, l_quietTree.m_iNumberOfNodes);
    for (int i = 0; i < l_tree.m_iNumberOfNodes; ++i) {
        ASSERT_EQ(l_tree.m_pNodes[i].firstChild, l_quietTree.m_pNodes[i].firstChild) << i;
        ASSERT_EQ(l_tree.m_pNodes[i].secondChild, l_quietTree.m_pNodes[i].secondChild) << i;
    }

    // Cancels before merging, and at the report that hears half of the merges done.
    std::size_t l_uiHalfway = 0;
    while (l_uiHalfway < l_watcher.nodes.size() && l_watcher.nodes[l_uiHalfway] < l_iLeaves + 3996 / 2) ++l_uiHalfway;
    bool l_bCancelledWhileMerging = false;
    for (const std::size_t l_uiStopAt : {std::size_t{5}, l_uiHalfway + 1}) {
        SCOPED_TRACE(l_uiStopAt);
        M_RSST l_cancelled;
        CBinaryTree l_cancelledTree;
        NodeWatcher l_stopper(l_cancelledTree, l_uiStopAt);
        l_cancelled.m_progress.attach(&l_stopper);
        EXPECT_THROW(l_cancelled.processFrame(l_image, l_cancelledTree), CancelledError);
        ASSERT_EQ(l_stopper.nodes.size(), l_uiStopAt);
        EXPECT_EQ(l_cancelledTree.m_iNumberOfNodes, l_stopper.nodes.back());
        // The tree of a cancel is thrown away: the unwinding completes none of its merge nodes,
        // so that no leaf has its parent yet.
        if (l_cancelledTree.m_iNumberOfNodes <= l_iLeaves) continue;
        for (int i = 0; i < l_iLeaves; ++i) ASSERT_EQ(l_cancelledTree.m_pNodes[i].parent, -1) << i;
        l_bCancelledWhileMerging = true;
    }
    EXPECT_TRUE(l_bCancelledWhileMerging);
}

namespace {

// Notes the tree's node count at every report; says stop at the first report heard inside a
// merge (the count the same as at the report before, in stage one's merging) when asked to.
class InsideMergeWatcher : public ProgressListener {
public:
    InsideMergeWatcher(const CBinaryTree& tree, bool stopInside) : m_rTree(tree), m_bStopInside(stopInside) {}
    bool progress(double) override {
        const int l_iNodes = m_rTree.m_iNumberOfNodes;
        const bool l_bInside = !nodes.empty() && nodes.back() == l_iNodes && l_iNodes > LEAVES &&
                               l_iNodes < 2 * LEAVES - static_cast<int>(INITREGNUM);
        inside += l_bInside;
        nodes.push_back(l_iNodes);
        return !(m_bStopInside && l_bInside);
    }
    static constexpr int LEAVES = 64 * 64;
    std::vector<int> nodes;
    int inside = 0;

private:
    const CBinaryTree& m_rTree;
    bool m_bStopInside;
};

// The heard piece of the re-costing for the life of the object.
class HeardPiece {
public:
    explicit HeardPiece(std::uint32_t piece) { bpt::compact::Graph::s_uiHeardPiece = piece; }
    ~HeardPiece() { bpt::compact::Graph::s_uiHeardPiece = bpt::compact::Graph::HEARD_PIECE; }
    HeardPiece(const HeardPiece&) = delete;
    HeardPiece& operator=(const HeardPiece&) = delete;
};

}  // namespace

// A merge whose survivor lists more links than a piece of the re-costing lets the listener hear
// between the pieces (a region of a drifting flat area can list millions), without changing a
// merge; a cancel heard there stops the merging in the middle of that merge, and the tree is
// thrown away as after any cancel. Pieces of 2 entries stand for the 65536 of photos here.
TEST(CompactStageOne, TheListenerHearsInsideAMergeOfALongListAndItsCancelStopsIt) {
    S_CImageStorage l_image;
    fillPatchyNoise(l_image, 64, 64, 7);
    M_RSST l_quiet;
    CBinaryTree l_quietTree;
    l_quiet.processFrame(l_image, l_quietTree);

    const TickingClock l_clock;
    for (const std::uint32_t l_uiPiece : {bpt::compact::Graph::HEARD_PIECE, std::uint32_t{2}}) {
        SCOPED_TRACE(l_uiPiece);
        const HeardPiece l_piece(l_uiPiece);
        M_RSST l_engine;
        CBinaryTree l_tree;
        InsideMergeWatcher l_watcher(l_tree, false);
        l_engine.m_progress.attach(&l_watcher);
        l_engine.processFrame(l_image, l_tree);
        // No list of this frame has 65536 links; with pieces of 2, many merges are heard inside.
        if (l_uiPiece == 2) {
            EXPECT_GT(l_watcher.inside, 100);
        } else {
            EXPECT_EQ(l_watcher.inside, 0);
        }
        ASSERT_EQ(l_tree.m_iNumberOfNodes, l_quietTree.m_iNumberOfNodes);
        for (int i = 0; i < l_tree.m_iNumberOfNodes; ++i) {
            ASSERT_EQ(l_tree.m_pNodes[i].firstChild, l_quietTree.m_pNodes[i].firstChild) << i;
            ASSERT_EQ(l_tree.m_pNodes[i].secondChild, l_quietTree.m_pNodes[i].secondChild) << i;
        }
    }

    const HeardPiece l_piece(2);
    M_RSST l_cancelled;
    CBinaryTree l_cancelledTree;
    InsideMergeWatcher l_stopper(l_cancelledTree, true);
    l_cancelled.m_progress.attach(&l_stopper);
    EXPECT_THROW(l_cancelled.processFrame(l_image, l_cancelledTree), CancelledError);
    ASSERT_EQ(l_stopper.inside, 1);
    EXPECT_EQ(l_cancelledTree.m_iNumberOfNodes, l_stopper.nodes.back());
    for (int i = 0; i < InsideMergeWatcher::LEAVES; ++i) ASSERT_EQ(l_cancelledTree.m_pNodes[i].parent, -1) << i;
}
