#include "tree/cbinarytree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

const std::string kWrongDimensions = "CBinaryTree::allocateTree, Allocation error! (wrong dimensions)";
const std::string kMemoryError = "CBinaryTree::allocateTree, Memory allocation error!";

constexpr int FG = LABEL_FOREGROUND;
constexpr int BG = LABEL_BACKGROUND;
constexpr int NONE = LABEL_NONE;
constexpr int MIXED = LABEL_MIXED;

// Allocates the tree for n leaves and creates them the way the region graph does.
void makeLeaves(CBinaryTree& tree, int n) {
    tree.allocateTree(n);
    for (int i = 0; i < n; ++i) {
        STreeNode& l_leaf = tree.m_pNodes[tree.m_iNumberOfNodes++];
        l_leaf = STreeNode{-1, -1, -1, i / 7, i % 7, NONE, -1};
    }
    tree.m_iNumberOfLeaves = tree.m_iNumberOfNodes;
}

// Records one merge the way the merging stages do; returns the new node.
int mergeNodes(CBinaryTree& tree, int absorbed, int surviving) {
    const int k = tree.m_iNumberOfNodes++;
    tree.m_pNodes[k] = STreeNode{absorbed, surviving, -1, -1, -1, NONE, -1};
    tree.m_pNodes[absorbed].parent = k;
    tree.m_pNodes[surviving].parent = k;
    return k;
}

// Labels the leaves as scribble labelling does: inner nodes -1, the leaf lists in the given order.
void scribble(CBinaryTree& tree, const std::vector<int>& leafLabels, const std::vector<int>& listOrder) {
    for (int i = tree.m_iNumberOfLeaves; i < tree.m_iNumberOfNodes; ++i) tree.m_pNodes[i].label = NONE;
    tree.m_iNumberOfFGLeaves = 0;
    tree.m_iNumberOfBGLeaves = 0;
    for (const int l_iLeaf : listOrder) {
        tree.m_pNodes[l_iLeaf].label = leafLabels[l_iLeaf];
        if (leafLabels[l_iLeaf] == FG) tree.m_piFGLeaves[tree.m_iNumberOfFGLeaves++] = l_iLeaf;
        if (leafLabels[l_iLeaf] == BG) tree.m_piBGLeaves[tree.m_iNumberOfBGLeaves++] = l_iLeaf;
    }
}

void scribble(CBinaryTree& tree, const std::vector<int>& leafLabels) {
    std::vector<int> l_order(leafLabels.size());
    for (size_t i = 0; i < l_order.size(); ++i) l_order[i] = static_cast<int>(i);
    scribble(tree, leafLabels, l_order);
}

void propagateBothWays(CBinaryTree& tree) {
    tree.propagateLabelsFromLeafes2Root();
    tree.propagateLabelsFromRoot2Leafes();
}

int rootOf(const CBinaryTree& tree) { return tree.m_iNumberOfNodes - 1; }

// ---------------------------------------------------------------------------------------------
// Oracle: labels from the leaves by recursion; zones as maximal non-mixed subtrees under a mixed
// parent, numbered by the index of their top node.

int combine(int a, int b) {
    if (a == NONE) return b;
    if (b == NONE) return a;
    return a == b ? a : MIXED;
}

int oracleLabel(const CBinaryTree& tree, const std::vector<int>& leafLabels, int node) {
    const STreeNode& l_node = tree.m_pNodes[node];
    if (l_node.firstChild < 0) return leafLabels[node];
    return combine(oracleLabel(tree, leafLabels, l_node.firstChild), oracleLabel(tree, leafLabels, l_node.secondChild));
}

std::vector<int> oracleLabels(const CBinaryTree& tree, const std::vector<int>& leafLabels) {
    std::vector<int> l_labels(tree.m_iNumberOfNodes);
    for (int i = 0; i < tree.m_iNumberOfNodes; ++i) l_labels[i] = oracleLabel(tree, leafLabels, i);
    return l_labels;
}

void paintZone(const CBinaryTree& tree, int node, int label, int zone, std::vector<int>& labels,
               std::vector<int>& zones) {
    labels[node] = label;
    zones[node] = zone;
    const STreeNode& l_node = tree.m_pNodes[node];
    if (l_node.firstChild >= 0) paintZone(tree, l_node.firstChild, label, zone, labels, zones);
    if (l_node.secondChild >= 0) paintZone(tree, l_node.secondChild, label, zone, labels, zones);
}

struct ZoneOracle {
    std::vector<int> labels;  // after both propagations
    std::vector<int> zones;   // -1 for mixed nodes (their zone field is not defined)
    int numberOfZones = 0;
};

ZoneOracle oracleZones(const CBinaryTree& tree, const std::vector<int>& leafLabels) {
    const std::vector<int> l_up = oracleLabels(tree, leafLabels);
    ZoneOracle l_oracle{l_up, std::vector<int>(tree.m_iNumberOfNodes, -1), 0};
    for (int i = 0; i < tree.m_iNumberOfNodes; ++i) {
        const int l_iParent = tree.m_pNodes[i].parent;
        if (l_up[i] != MIXED && l_iParent >= 0 && l_up[l_iParent] == MIXED)
            paintZone(tree, i, l_up[i], l_oracle.numberOfZones++, l_oracle.labels, l_oracle.zones);
    }
    return l_oracle;
}

void expectLabels(const CBinaryTree& tree, const std::vector<int>& expected) {
    for (int i = 0; i < tree.m_iNumberOfNodes; ++i) EXPECT_EQ(tree.m_pNodes[i].label, expected[i]) << "node " << i;
}

void expectZones(const CBinaryTree& tree, const ZoneOracle& oracle) {
    EXPECT_EQ(tree.m_iNumberOfZones, oracle.numberOfZones);
    for (int i = 0; i < tree.m_iNumberOfNodes; ++i) {
        EXPECT_EQ(tree.m_pNodes[i].label, oracle.labels[i]) << "node " << i;
        if (oracle.labels[i] != MIXED) {
            EXPECT_EQ(tree.m_pNodes[i].zone, oracle.zones[i]) << "node " << i;
        }
    }
}

// A tree over n leaves built by random merges of the live regions, as the engine would.
void makeRandomTree(CBinaryTree& tree, int n, std::mt19937& rng) {
    makeLeaves(tree, n);
    std::vector<int> l_live(n);
    for (int i = 0; i < n; ++i) l_live[i] = i;
    while (l_live.size() > 1) {
        const size_t l_absorbed = rng() % l_live.size();
        size_t l_surviving = rng() % (l_live.size() - 1);
        if (l_surviving >= l_absorbed) ++l_surviving;
        l_live[l_surviving] = mergeNodes(tree, l_live[l_absorbed], l_live[l_surviving]);
        l_live.erase(l_live.begin() + static_cast<long>(l_absorbed));
    }
}

// ---------------------------------------------------------------------------------------------
// Allocation

TEST(BinaryTree, NewTreeIsEmptyAndReleasingItIsHarmless) {
    {
        CBinaryTree l_never;  // destroyed without ever being allocated
    }
    CBinaryTree l_tree;
    EXPECT_EQ(l_tree.m_pNodes, nullptr);
    EXPECT_EQ(l_tree.m_piFGLeaves, nullptr);
    EXPECT_EQ(l_tree.m_piBGLeaves, nullptr);
    l_tree.deallocateTree();
    l_tree.deallocateTree();
    EXPECT_EQ(l_tree.m_pNodes, nullptr);
    EXPECT_EQ(l_tree.m_iMaxNumberOfNodes, 0);
}

TEST(BinaryTree, AllocationMakesRoomForTwiceTheLeaves) {
    CBinaryTree l_tree;
    l_tree.allocateTree(5);
    EXPECT_EQ(l_tree.m_iMaxNumberOfNodes, 10);
    EXPECT_EQ(l_tree.m_iNumberOfLeaves, 5);
    EXPECT_EQ(l_tree.m_iNumberOfNodes, 0);
    EXPECT_EQ(l_tree.m_iNumberOfZones, 0);
    // The last slot of every array is usable (the sanitizer build catches a short array).
    l_tree.m_pNodes[9] = STreeNode{-1, -1, -1, 0, 0, NONE, 0};
    l_tree.m_piFGLeaves[9] = 1;
    l_tree.m_piBGLeaves[9] = 2;

    // A second allocation frees the first and restarts every count.
    l_tree.m_iNumberOfNodes = 9;
    l_tree.m_iNumberOfZones = 3;
    l_tree.m_iNumberOfFGLeaves = 4;
    l_tree.m_iNumberOfBGLeaves = 2;
    l_tree.allocateTree(2);
    EXPECT_EQ(l_tree.m_iMaxNumberOfNodes, 4);
    EXPECT_EQ(l_tree.m_iNumberOfLeaves, 2);
    EXPECT_EQ(l_tree.m_iNumberOfNodes, 0);
    EXPECT_EQ(l_tree.m_iNumberOfZones, 0);
    EXPECT_EQ(l_tree.m_iNumberOfFGLeaves, 0);
    EXPECT_EQ(l_tree.m_iNumberOfBGLeaves, 0);

    l_tree.deallocateTree();
    EXPECT_EQ(l_tree.m_pNodes, nullptr);
    EXPECT_EQ(l_tree.m_piFGLeaves, nullptr);
    EXPECT_EQ(l_tree.m_piBGLeaves, nullptr);
    EXPECT_EQ(l_tree.m_iMaxNumberOfNodes, 0);
    EXPECT_EQ(l_tree.m_iNumberOfLeaves, 0);
}

TEST(BinaryTree, ZeroLeavesIsAnEmptyTree) {
    CBinaryTree l_tree;
    EXPECT_EQ(errorMessageOf([&] { l_tree.allocateTree(0); }), "<no error>");
    EXPECT_EQ(l_tree.m_iMaxNumberOfNodes, 0);
    EXPECT_EQ(l_tree.m_iNumberOfLeaves, 0);
    propagateBothWays(l_tree);
    EXPECT_EQ(l_tree.m_iNumberOfZones, 0);
    EXPECT_EQ(glob_NumberOfNodeUpdated, 0);
}

TEST(BinaryTree, NegativeLeafCountIsRefusedAndTheTreeKept) {
    CBinaryTree l_tree;
    EXPECT_EQ(errorMessageOf([&] { l_tree.allocateTree(-1); }), kWrongDimensions);
    EXPECT_EQ(l_tree.m_pNodes, nullptr);

    l_tree.allocateTree(3);
    STreeNode* const l_pNodes = l_tree.m_pNodes;
    EXPECT_EQ(errorMessageOf([&] { l_tree.allocateTree(INT_MIN); }), kWrongDimensions);
    EXPECT_EQ(l_tree.m_pNodes, l_pNodes);
    EXPECT_EQ(l_tree.m_iMaxNumberOfNodes, 6);
}

TEST(BinaryTree, LeafCountWhoseNodeCountOverflowsIsAnAllocationFailure) {
    for (const int n : {INT_MAX / 2 + 1, INT_MAX}) {
        SCOPED_TRACE(n);
        CBinaryTree l_tree;
        l_tree.allocateTree(4);
        EXPECT_EQ(errorMessageOf([&] { l_tree.allocateTree(n); }), kMemoryError);
        EXPECT_EQ(l_tree.m_pNodes, nullptr);
        EXPECT_EQ(l_tree.m_piFGLeaves, nullptr);
        EXPECT_EQ(l_tree.m_piBGLeaves, nullptr);
        EXPECT_EQ(l_tree.m_iMaxNumberOfNodes, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Leaves to root

TEST(BinaryTree, SecondWalkStopsAtTheParentItShares) {
    CBinaryTree l_tree;
    makeLeaves(l_tree, 3);
    const int l_iParent = mergeNodes(l_tree, 0, 1);
    const int l_iRoot = mergeNodes(l_tree, 2, l_iParent);
    scribble(l_tree, {FG, FG, NONE});
    l_tree.propagateLabelsFromLeafes2Root();
    EXPECT_EQ(l_tree.m_pNodes[l_iParent].label, FG);
    EXPECT_EQ(l_tree.m_pNodes[l_iRoot].label, FG);
    EXPECT_EQ(l_tree.m_pNodes[2].label, NONE);
    EXPECT_EQ(glob_NumberOfNodeUpdated, 2);  // the first walk only

    // Every walk now meets its own value at once; the counter restarts from zero.
    l_tree.propagateLabelsFromLeafes2Root();
    EXPECT_EQ(glob_NumberOfNodeUpdated, 0);
}

TEST(BinaryTree, OneBackgroundLeafAmongAThousandForegroundMakesItsPathMixed) {
    constexpr int kLeaves = 1001;
    constexpr int kBackgroundLeaf = 617;
    std::mt19937 l_rng(1001);
    CBinaryTree l_tree;
    makeRandomTree(l_tree, kLeaves, l_rng);
    std::vector<int> l_labels(kLeaves, FG);
    l_labels[kBackgroundLeaf] = BG;
    scribble(l_tree, l_labels);
    l_tree.propagateLabelsFromLeafes2Root();

    std::vector<bool> l_onPath(l_tree.m_iNumberOfNodes, false);
    int l_iPathLength = 0;
    for (int p = l_tree.m_pNodes[kBackgroundLeaf].parent; p != -1; p = l_tree.m_pNodes[p].parent) {
        l_onPath[p] = true;
        ++l_iPathLength;
    }
    ASSERT_GT(l_iPathLength, 1);
    EXPECT_EQ(l_tree.m_pNodes[kBackgroundLeaf].label, BG);
    for (int i = kLeaves; i < l_tree.m_iNumberOfNodes; ++i)
        EXPECT_EQ(l_tree.m_pNodes[i].label, l_onPath[i] ? MIXED : FG) << "node " << i;
    // The foreground walks write each inner node once, the background walk each node of its path.
    EXPECT_EQ(glob_NumberOfNodeUpdated, (kLeaves - 1) + l_iPathLength);
}

// Trees on different threads share only the counter: every thread's walks must all be counted.
// Each walk climbs a chain of 1999 inner nodes, so unsynchronised increments would lose some.
TEST(BinaryTree, WalksOnManyThreadsAreAllCounted) {
    constexpr int kThreads = 8, kLeaves = 2000, kWalks = 100;
    std::vector<CBinaryTree> l_trees(kThreads);
    for (CBinaryTree& l_tree : l_trees) {
        makeLeaves(l_tree, kLeaves);
        int l_iTop = 0;
        for (int i = 1; i < kLeaves; ++i) l_iTop = mergeNodes(l_tree, i, l_iTop);
    }
    bpt::nodeUpdateCounterSet(0);
    std::vector<std::thread> l_threads;
    for (CBinaryTree& l_tree : l_trees) {
        l_threads.emplace_back([&l_tree] {
            for (int w = 0; w < kWalks; ++w) {
                for (int i = kLeaves; i < l_tree.m_iNumberOfNodes; ++i) l_tree.m_pNodes[i].label = NONE;
                l_tree.m_pNodes[0].label = FG;
                l_tree.updateParentsLabel(0);
            }
        });
    }
    for (std::thread& l_thread : l_threads) l_thread.join();
    EXPECT_EQ(bpt::nodeUpdateCounter(), kThreads * kWalks * (kLeaves - 1));
}

// ---------------------------------------------------------------------------------------------
// Root to leaves

TEST(BinaryTree, ZonesAreNumberedByTheIndexOfTheirTopNode) {
    // Leaves 0, 1 background under node 4; leaves 2, 3 foreground (3 unscribbled) under node 5;
    // the root takes the foreground side as its first child, yet node 4 is zone 0.
    CBinaryTree l_tree;
    makeLeaves(l_tree, 4);
    const int l_iBackground = mergeNodes(l_tree, 0, 1);
    const int l_iForeground = mergeNodes(l_tree, 2, 3);
    const int l_iRoot = mergeNodes(l_tree, l_iForeground, l_iBackground);
    scribble(l_tree, {BG, BG, FG, NONE});
    propagateBothWays(l_tree);
    EXPECT_EQ(l_tree.m_pNodes[l_iRoot].label, MIXED);
    EXPECT_EQ(l_tree.m_iNumberOfZones, 2);
    struct Expected {
        int node, label, zone;
    };
    const Expected l_expected[] = {{0, BG, 0}, {1, BG, 0}, {l_iBackground, BG, 0},
                                   {2, FG, 1}, {3, FG, 1}, {l_iForeground, FG, 1}};
    for (const Expected& e : l_expected) {
        SCOPED_TRACE(testing::Message() << "node " << e.node);
        EXPECT_EQ(l_tree.m_pNodes[e.node].label, e.label);
        EXPECT_EQ(l_tree.m_pNodes[e.node].zone, e.zone);
    }
}

TEST(BinaryTree, LeafZonesComeBeforeInnerZones) {
    // A foreground leaf with index 2 tops a zone directly under the mixed root; the background
    // subtree's top node 3 has the higher index.
    CBinaryTree l_tree;
    makeLeaves(l_tree, 3);
    const int l_iBackground = mergeNodes(l_tree, 0, 1);
    mergeNodes(l_tree, l_iBackground, 2);
    scribble(l_tree, {BG, NONE, FG});
    propagateBothWays(l_tree);
    EXPECT_EQ(l_tree.m_iNumberOfZones, 2);
    EXPECT_EQ(l_tree.m_pNodes[2].zone, 0);
    EXPECT_EQ(l_tree.m_pNodes[l_iBackground].zone, 1);
    EXPECT_EQ(l_tree.m_pNodes[1].zone, 1);
    EXPECT_EQ(l_tree.m_pNodes[1].label, BG);
}

TEST(BinaryTree, UnscribbledSubtreeUnderAMixedParentIsOneUndecidedZone) {
    CBinaryTree l_tree;
    makeLeaves(l_tree, 5);
    const int l_iMixed = mergeNodes(l_tree, 0, 1);  // foreground and background
    const int l_iPlain = mergeNodes(l_tree, 2, 3);  // no scribble
    const int l_iPlain2 = mergeNodes(l_tree, l_iPlain, 4);
    mergeNodes(l_tree, l_iMixed, l_iPlain2);
    scribble(l_tree, {FG, BG, NONE, NONE, NONE});
    propagateBothWays(l_tree);
    EXPECT_EQ(l_tree.m_iNumberOfZones, 3);
    struct Expected {
        int node, label, zone;
    };
    const Expected l_expected[] = {{0, FG, 0},   {1, BG, 1},          {2, NONE, 2},        {3, NONE, 2},
                                   {4, NONE, 2}, {l_iPlain, NONE, 2}, {l_iPlain2, NONE, 2}};
    for (const Expected& e : l_expected) {
        SCOPED_TRACE(testing::Message() << "node " << e.node);
        EXPECT_EQ(l_tree.m_pNodes[e.node].label, e.label);
        EXPECT_EQ(l_tree.m_pNodes[e.node].zone, e.zone);
    }
    EXPECT_EQ(l_tree.m_pNodes[l_iMixed].label, MIXED);
}

TEST(BinaryTree, SubtreePropagationGivesEveryNodeTheTopLabelAndZone) {
    CBinaryTree l_tree;
    makeLeaves(l_tree, 4);
    const int l_iLeft = mergeNodes(l_tree, 0, 1);
    const int l_iTop = mergeNodes(l_tree, l_iLeft, 2);
    mergeNodes(l_tree, l_iTop, 3);
    l_tree.m_pNodes[0].label = BG;
    l_tree.m_pNodes[1].label = MIXED;
    l_tree.m_pNodes[2].label = NONE;
    l_tree.m_pNodes[l_iLeft].label = NONE;
    l_tree.m_pNodes[l_iTop].label = FG;
    l_tree.m_pNodes[3].label = BG;
    l_tree.m_pNodes[3].zone = 11;
    l_tree.propagateLabel2Children(&l_tree.m_pNodes[l_iTop], 9);
    for (const int l_iNode : {0, 1, 2, l_iLeft, l_iTop}) {
        SCOPED_TRACE(testing::Message() << "node " << l_iNode);
        EXPECT_EQ(l_tree.m_pNodes[l_iNode].label, FG);
        EXPECT_EQ(l_tree.m_pNodes[l_iNode].zone, 9);
    }
    EXPECT_EQ(l_tree.m_pNodes[3].label, BG);  // outside the subtree
    EXPECT_EQ(l_tree.m_pNodes[3].zone, 11);
}

// A caterpillar: every merge joins the chain so far with the next leaf, so the chain is as deep
// as it has leaves (a stage-one region growing pixel by pixel). A million levels exceed the stack
// of a recursive walk even when the compiler keeps its frames small. The last leaf is background,
// the others foreground or unscribbled.
class DeepChain : public ::testing::TestWithParam<bool> {};

TEST_P(DeepChain, PropagatesThroughAMillionLevels) {
    constexpr int kLeaves = 1000000;
    const bool l_bChainAbsorbed = GetParam();
    CBinaryTree l_tree;
    makeLeaves(l_tree, kLeaves);
    int l_iChain = 0;
    for (int i = 1; i < kLeaves - 1; ++i)
        l_iChain = l_bChainAbsorbed ? mergeNodes(l_tree, l_iChain, i) : mergeNodes(l_tree, i, l_iChain);
    const int l_iRoot = mergeNodes(l_tree, l_iChain, kLeaves - 1);
    ASSERT_EQ(l_tree.m_iNumberOfNodes, 2 * kLeaves - 1);

    std::vector<int> l_labels(kLeaves);
    for (int i = 0; i < kLeaves; ++i) l_labels[i] = i % 3 == 2 ? NONE : FG;
    l_labels[kLeaves - 1] = BG;
    scribble(l_tree, l_labels);
    propagateBothWays(l_tree);

    // Leaf 0's walk labels every inner node; the background walk then turns the root mixed.
    EXPECT_EQ(glob_NumberOfNodeUpdated, kLeaves);
    EXPECT_EQ(l_tree.m_pNodes[l_iRoot].label, MIXED);
    EXPECT_EQ(l_tree.m_iNumberOfZones, 2);
    EXPECT_EQ(l_tree.m_pNodes[kLeaves - 1].label, BG);
    EXPECT_EQ(l_tree.m_pNodes[kLeaves - 1].zone, 0);
    int l_iWrong = 0;
    for (int i = 0; i < l_iRoot; ++i) {
        if (i == kLeaves - 1) continue;
        if (l_tree.m_pNodes[i].label != FG || l_tree.m_pNodes[i].zone != 1) ++l_iWrong;
    }
    EXPECT_EQ(l_iWrong, 0);
}

INSTANTIATE_TEST_SUITE_P(BothOrientations, DeepChain, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& l_info) {
                             return l_info.param ? "ChainAbsorbed" : "ChainSurvives";
                         });

// ---------------------------------------------------------------------------------------------
// Random trees against the oracle

TEST(BinaryTree, RandomTreesMatchTheOracle) {
    const double l_adScribbleRates[] = {0.0, 0.05, 0.3, 0.6};
    std::mt19937 l_rng(20240611);
    int l_iMixedRounds = 0;
    for (int l_iTree = 0; l_iTree < 400; ++l_iTree) {
        const int n = 1 + static_cast<int>(l_rng() % 48);
        CBinaryTree l_tree;
        makeRandomTree(l_tree, n, l_rng);
        ASSERT_EQ(l_tree.m_iNumberOfNodes, 2 * n - 1);
        // Each tree is labelled twice: a second segment call reuses the structure.
        for (int l_iRound = 0; l_iRound < 2; ++l_iRound) {
            const double l_dFg = l_adScribbleRates[l_rng() % 4];
            const double l_dBg = l_adScribbleRates[l_rng() % 4];
            std::uniform_real_distribution<double> l_unit(0.0, 1.0);
            std::vector<int> l_labels(n, NONE);
            for (int& l_iLabel : l_labels) {
                const double u = l_unit(l_rng);
                l_iLabel = u < l_dFg ? FG : (u < l_dFg + l_dBg ? BG : NONE);
            }
            std::vector<int> l_order(n);
            for (int i = 0; i < n; ++i) l_order[i] = i;
            std::shuffle(l_order.begin(), l_order.end(), l_rng);
            SCOPED_TRACE(testing::Message() << "tree " << l_iTree << " round " << l_iRound << " n=" << n);

            scribble(l_tree, l_labels, l_order);
            l_tree.propagateLabelsFromLeafes2Root();
            const std::vector<int> l_up = oracleLabels(l_tree, l_labels);
            expectLabels(l_tree, l_up);
            const bool l_bMixed = std::count(l_up.begin(), l_up.end(), MIXED) > 0;
            if (!l_bMixed) {
                // With one kind of scribble every labelled inner node is written exactly once.
                int l_iLabelled = 0;
                for (int i = n; i < 2 * n - 1; ++i) l_iLabelled += l_up[i] != NONE;
                EXPECT_EQ(glob_NumberOfNodeUpdated, l_iLabelled);
            }
            if (l_up[rootOf(l_tree)] != MIXED) continue;
            ++l_iMixedRounds;
            // Both routes from the same labels: the walk per zone and the two passes.
            std::vector<STreeNode> l_before(l_tree.m_pNodes, l_tree.m_pNodes + l_tree.m_iNumberOfNodes);
            for (STreeNode& l_node : l_before) l_node.zone = -9;  // nothing left from an earlier round
            for (const bool l_bTwoPasses : {false, true}) {
                SCOPED_TRACE(l_bTwoPasses ? "two passes" : "walk per zone");
                std::copy(l_before.begin(), l_before.end(), l_tree.m_pNodes);
                l_tree.m_iNumberOfZones = -7;
                if (l_bTwoPasses)
                    l_tree.propagateLabelsFromRoot2LeafesInTwoPasses();
                else
                    l_tree.propagateLabelsFromRoot2Leafes();
                expectZones(l_tree, oracleZones(l_tree, l_labels));
                for (int i = 0; i < n; ++i) EXPECT_NE(l_tree.m_pNodes[i].label, MIXED);
            }
        }
    }
    EXPECT_GT(l_iMixedRounds, 200);  // the oracle comparison of zones ran often enough to matter
}

}  // namespace
