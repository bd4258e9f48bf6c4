#include "interactive/csemiautimgseg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using Colour = std::function<RgbPixel(int row, int column)>;

RgbPixel rgb(int r, int g, int b) {
    RgbPixel l_pixel;
    l_pixel.r = static_cast<unsigned char>(r);
    l_pixel.g = static_cast<unsigned char>(g);
    l_pixel.b = static_cast<unsigned char>(b);
    return l_pixel;
}

// The object is far too large for the stack.
std::unique_ptr<CSemiAutImgSeg> newSegmentation() { return std::make_unique<CSemiAutImgSeg>(); }

// Loads an image the way pre_segment does (x = row, y = column) without running the engine.
void setImage(CSemiAutImgSeg& seg, int rows, int columns, const Colour& colour) {
    seg.m_image.allocateStorage(static_cast<short>(rows), static_cast<short>(columns), CM_RGB);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c)
            seg.m_image.writePixelRgb(static_cast<short>(r), static_cast<short>(c), colour(r, c));
    }
}

// Hand-made partition trees: leaves first (one per pixel given), inner nodes after them.
struct TreeBuilder {
    CBinaryTree& tree;

    int leaf(int x, int y) {
        const int l_iIndex = tree.m_iNumberOfNodes++;
        tree.m_pNodes[l_iIndex] = STreeNode{-1, -1, -1, x, y, LABEL_NONE, -1};
        return l_iIndex;
    }

    int join(int absorbed, int survivor) {
        const int l_iIndex = tree.m_iNumberOfNodes++;
        tree.m_pNodes[l_iIndex] = STreeNode{absorbed, survivor, -1, -1, -1, LABEL_NONE, -1};
        tree.m_pNodes[absorbed].parent = l_iIndex;
        tree.m_pNodes[survivor].parent = l_iIndex;
        return l_iIndex;
    }

    // Merges the nodes one after the other into a caterpillar; returns its top.
    int chain(const std::vector<int>& nodes) {
        int l_iTop = nodes.front();
        for (std::size_t k = 1; k < nodes.size(); ++k) l_iTop = join(l_iTop, nodes[k]);
        return l_iTop;
    }
};

// Leaves for every pixel of the leafRows x leafColumns block, already cut into zones: the
// state that the root-to-leaves propagation leaves for neighbourhoods_ExtractReg.
void layZones(CSemiAutImgSeg& seg, int leafRows, int leafColumns, const std::function<int(int, int)>& zoneOf,
              const std::vector<int>& zoneLabels) {
    seg.m_tree.allocateTree(leafRows * leafColumns);
    TreeBuilder l_builder{seg.m_tree};
    for (int r = 0; r < leafRows; ++r) {
        for (int c = 0; c < leafColumns; ++c) {
            STreeNode& l_leaf = seg.m_tree.m_pNodes[l_builder.leaf(r, c)];
            l_leaf.zone = zoneOf(r, c);
            l_leaf.label = zoneLabels[l_leaf.zone];
        }
    }
    seg.m_tree.m_iNumberOfZones = static_cast<int>(zoneLabels.size());
}

struct ListEntry {
    int zone;
    int count;
    bool operator==(const ListEntry& o) const { return zone == o.zone && count == o.count; }
};

std::ostream& operator<<(std::ostream& os, const ListEntry& e) { return os << "{" << e.zone << ", " << e.count << "}"; }

// The neighbour list of one record, checked for consistent links in both directions.
std::vector<ListEntry> listOf(const CSemiAutImgSeg& seg, int zone) {
    std::vector<ListEntry> l_entries;
    const SNeighbour* l_pPrev = nullptr;
    for (const SNeighbour* p = seg.m_neighbourhoods[zone].pFirstNeighbour; p != nullptr; p = p->pNext) {
        EXPECT_EQ(p->pPrev, l_pPrev);
        l_entries.push_back({p->zone, p->count});
        l_pPrev = p;
    }
    EXPECT_EQ(seg.m_neighbourhoods[zone].pLastNeighbour, l_pPrev);
    return l_entries;
}

using Plane = IntPlane;

constexpr int UNTOUCHED = 9;  // mask prefill that getMask never writes

// ---------------------------------------------------------------------------------------------
// Zone records and neighbour lists

TEST(NeighbourhoodsClean, ResetsTheRecordAndFreesItsList) {
    auto seg = newSegmentation();
    seg->neighbourhoods_Clean(3);
    for (const int o : {7, 2, 7, 7, 5}) seg->neighbourhoods_UpdateListOfNeighbours(3, o);
    EXPECT_EQ(listOf(*seg, 3), (std::vector<ListEntry>{{7, 3}, {2, 1}, {5, 1}}));  // first-met order

    SNeighbourhood& r = seg->m_neighbourhoods[3];
    r.label = 1;
    r.numberOfPixels = 12;
    r.colour[1] = 4.0;
    seg->neighbourhoods_Clean(3);
    EXPECT_EQ(r.pFirstNeighbour, nullptr);
    EXPECT_EQ(r.pLastNeighbour, nullptr);
    EXPECT_EQ(r.label, -1);
    EXPECT_EQ(r.numberOfPixels, 0);
    EXPECT_EQ(r.colour[0], 0.0);
    EXPECT_EQ(r.colour[1], 0.0);
    EXPECT_EQ(r.colour[2], 0.0);
    EXPECT_EQ(r.minDistanceFG, 5000000.0);
    EXPECT_EQ(r.minDistanceBG, 5000000.0);
}

TEST(ExtractReg, NullTreeChangesNothing) {
    auto seg = newSegmentation();
    seg->m_neighbourhoods[0].label = 7;
    seg->neighbourhoods_ExtractReg(nullptr);
    EXPECT_EQ(seg->m_neighbourhoods[0].label, 7);
}

TEST(ExtractReg, ZoneColourIsTheLuvOfTheTruncatedMeanBytes) {
    auto seg = newSegmentation();
    // Zone 0: two pixels whose channels average 99.5, 20.5 and 201.5; zone 1: pure black.
    setImage(*seg, 6, 6, [](int r, int c) {
        if (r == 0 && c == 0) return rgb(99, 20, 201);
        if (r == 0 && c == 1) return rgb(100, 21, 202);
        return rgb(0, 0, 0);
    });
    layZones(*seg, 6, 6, [](int r, int c) { return r == 0 && c < 2 ? 0 : 1; }, {LABEL_FOREGROUND, LABEL_NONE});
    seg->neighbourhoods_ExtractReg(&seg->m_tree);

    double L, u, v;
    M_RSST::convertRgb2Luv(99, 20, 201, L, u, v);
    double L1, u1, v1;
    M_RSST::convertRgb2Luv(100, 21, 202, L1, u1, v1);
    ASSERT_NE(L, L1);  // rounding the means up would show

    const SNeighbourhood& z0 = seg->m_neighbourhoods[0];
    EXPECT_EQ(z0.numberOfPixels, 2);
    EXPECT_EQ(z0.label, LABEL_FOREGROUND);
    EXPECT_EQ(z0.colour[0], v);
    EXPECT_EQ(z0.colour[1], u);
    EXPECT_EQ(z0.colour[2], L);

    const SNeighbourhood& z1 = seg->m_neighbourhoods[1];
    EXPECT_EQ(z1.numberOfPixels, 34);
    EXPECT_EQ(z1.label, LABEL_NONE);
    EXPECT_EQ(z1.colour[0], 0.0);
    EXPECT_EQ(z1.colour[1], 0.0);
    EXPECT_EQ(z1.colour[2], 0.0);
}

// Every pixel is its own undecided zone, so each list shows exactly which pixels were centres.
struct ScanCase {
    int rows, columns;          // image
    int leafRows, leafColumns;  // the part of it that has leaves
};

TEST(ExtractReg, CentresAreRowsOneToHMinus3AndColumnsOneToWMinus3) {
    const ScanCase l_cases[] = {
        {6, 9, 6, 8},  // 6 rows: centre rows 1 to 3; odd width: the leafless last column
        {7, 6, 6, 6},  // odd height: centre rows 1 to 4, the leafless last row never looked at
        {5, 5, 4, 4},  // the smallest image that gets a tree: a single centre row and column
        {4, 6, 4, 6},  // H - 4 = 0: one centre row, as the bounds say
    };
    for (const ScanCase& k : l_cases) {
        SCOPED_TRACE(std::to_string(k.rows) + " x " + std::to_string(k.columns));
        auto seg = newSegmentation();
        setImage(*seg, k.rows, k.columns, [](int r, int c) { return rgb(10 * r, 10 * c, 0); });
        const auto zoneOf = [&](int r, int c) { return r * k.leafColumns + c; };
        layZones(*seg, k.leafRows, k.leafColumns, zoneOf, std::vector<int>(k.leafRows * k.leafColumns, LABEL_NONE));
        seg->neighbourhoods_ExtractReg(&seg->m_tree);
        for (int r = 0; r < k.leafRows; ++r) {
            for (int c = 0; c < k.leafColumns; ++c) {
                const bool l_bCentre = r >= 1 && r <= k.rows - 3 && c >= 1 && c <= k.columns - 3;
                const std::vector<ListEntry> l_expected = l_bCentre ? std::vector<ListEntry>{{zoneOf(r - 1, c), 1},
                                                                                             {zoneOf(r + 1, c), 1},
                                                                                             {zoneOf(r, c - 1), 1},
                                                                                             {zoneOf(r, c + 1), 1}}
                                                                    : std::vector<ListEntry>{};
                EXPECT_EQ(listOf(*seg, zoneOf(r, c)), l_expected) << "pixel " << r << ", " << c;
                EXPECT_EQ(seg->m_neighbourhoods[zoneOf(r, c)].numberOfPixels, 1);
            }
        }
    }
}

TEST(ExtractReg, UndecidedZonesCountBorderPairsFromTheirOwnSideAndDecidedZonesGetNoList) {
    // 10 rows x 10 columns: zone 0 in columns 0-3, zone 1 in 4-5 (both undecided), zone 2 in
    // 6-9 (foreground). Centre rows are 1 to 7: every vertical border has k = 7 scanned pairs.
    auto seg = newSegmentation();
    setImage(*seg, 10, 10, [](int, int c) { return rgb(c, 0, 0); });
    layZones(*seg, 10, 10, [](int, int c) { return c < 4 ? 0 : (c < 6 ? 1 : 2); },
             {LABEL_NONE, LABEL_NONE, LABEL_FOREGROUND});
    seg->neighbourhoods_ExtractReg(&seg->m_tree);
    EXPECT_EQ(listOf(*seg, 0), (std::vector<ListEntry>{{1, 7}}));
    EXPECT_EQ(listOf(*seg, 1), (std::vector<ListEntry>{{0, 7}, {2, 7}}));
    EXPECT_EQ(listOf(*seg, 2), std::vector<ListEntry>{});
    EXPECT_EQ(seg->m_neighbourhoods[0].numberOfPixels, 40);
    EXPECT_EQ(seg->m_neighbourhoods[1].numberOfPixels, 20);
    EXPECT_EQ(seg->m_neighbourhoods[2].label, LABEL_FOREGROUND);
}

TEST(ExtractReg, RebuildsTheListsOfEveryCall) {
    auto seg = newSegmentation();
    setImage(*seg, 10, 10, [](int, int c) { return rgb(c, 0, 0); });
    layZones(*seg, 10, 10, [](int, int c) { return c < 4 ? 0 : 1; }, {LABEL_NONE, LABEL_NONE});
    seg->neighbourhoods_ExtractReg(&seg->m_tree);
    seg->neighbourhoods_ExtractReg(&seg->m_tree);
    EXPECT_EQ(listOf(*seg, 0), (std::vector<ListEntry>{{1, 7}}));
    EXPECT_EQ(seg->m_neighbourhoods[0].numberOfPixels, 40);
}

// ---------------------------------------------------------------------------------------------
// Zone count limit, through getMask: a caterpillar tree over n leaves whose first leaf is
// foreground and second background makes every inner node mixed, so each leaf is a zone.

struct CaterpillarImage {
    std::unique_ptr<CSemiAutImgSeg> seg = newSegmentation();
    // Leaves in row-major order: rows 0 to 98 are full, the rest lies in the last row, which the
    // neighbour scan never looks at.
    static constexpr int ROWS = 100, COLUMNS = 151;

    explicit CaterpillarImage(int leaves) {
        setImage(*seg, ROWS, COLUMNS, [](int r, int c) { return rgb(r, c, (r * c) % 256); });
        seg->m_tree.allocateTree(leaves);
        TreeBuilder l_builder{seg->m_tree};
        std::vector<int> l_leaves;
        for (int k = 0; k < leaves; ++k) l_leaves.push_back(l_builder.leaf(k / COLUMNS, k % COLUMNS));
        l_builder.chain(l_leaves);
    }
};

TEST(ZoneLimit, FourteenThousandNineHundredNinetyNineZonesAreAccepted) {
    CaterpillarImage img(14999);
    Plane scribbles(img.ROWS, img.COLUMNS, -1);
    scribbles.rows[0][0] = LABEL_FOREGROUND;
    scribbles.rows[0][1] = LABEL_BACKGROUND;
    Plane mask(img.ROWS, img.COLUMNS, UNTOUCHED);
    img.seg->getMask(scribbles.rowArray(), mask.rowArray());
    EXPECT_EQ(img.seg->m_tree.m_iNumberOfZones, 14999);
    EXPECT_EQ(mask.rows[0][0], LABEL_FOREGROUND);
    EXPECT_EQ(mask.rows[0][1], LABEL_BACKGROUND);
    int l_iLeafPixels = 0;
    for (int r = 0; r < img.ROWS; ++r) {
        for (int c = 0; c < img.COLUMNS; ++c) {
            const int m = mask.rows[r][c];
            if (r * img.COLUMNS + c < 14999) {
                ++l_iLeafPixels;
                EXPECT_TRUE(m == -1 || m == 0 || m == 1) << r << ", " << c;
            } else {
                EXPECT_EQ(m, UNTOUCHED) << r << ", " << c;  // no leaf: never written
            }
        }
    }
    EXPECT_EQ(l_iLeafPixels, 14999);
}

TEST(ZoneLimit, FifteenThousandZonesAreRejectedBeforeAnyRecordIsTouched) {
    CaterpillarImage img(15000);
    Plane scribbles(img.ROWS, img.COLUMNS, -1);
    scribbles.rows[0][0] = LABEL_FOREGROUND;
    scribbles.rows[0][1] = LABEL_BACKGROUND;
    Plane mask(img.ROWS, img.COLUMNS, UNTOUCHED);
    img.seg->m_neighbourhoods[0].label = 7;
    img.seg->m_neighbourhoods[0].numberOfPixels = 12345;
    try {
        img.seg->getMask(scribbles.rowArray(), mask.rowArray());
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "neighbourhoods_ExtractReg -> TOO MANY REGIONS!");
    }
    EXPECT_EQ(img.seg->m_tree.m_iNumberOfZones, 15000);
    EXPECT_EQ(img.seg->m_neighbourhoods[0].label, 7);
    EXPECT_EQ(img.seg->m_neighbourhoods[0].numberOfPixels, 12345);
    for (const int m : mask.pixels) ASSERT_EQ(m, UNTOUCHED);
}

// ---------------------------------------------------------------------------------------------
// Assignment of undecided zones, on hand-set records

// Zone 0 is undecided at the L*u*v* origin; zones 1... are its decided neighbours. Colours are
// small whole numbers, so every squared distance is exact.
struct Neighbour {
    int label;
    double L, u, v;
};

struct ConfidenceCase {
    const char* name;
    std::vector<Neighbour> neighbours;
    double F, B;  // after calcMinFGBGDistances
    int label;    // zone 0 after the assignment
};

void setRecords(CSemiAutImgSeg& seg, int zones) {
    seg.m_tree.m_iNumberOfZones = zones;
    for (int z = 0; z < zones; ++z) seg.neighbourhoods_Clean(static_cast<unsigned>(z));
}

void setColour(SNeighbourhood& zone, double L, double u, double v) {
    zone.colour[0] = v;
    zone.colour[1] = u;
    zone.colour[2] = L;
}

void setUpConfidenceCase(CSemiAutImgSeg& seg, const ConfidenceCase& k) {
    setRecords(seg, static_cast<int>(k.neighbours.size()) + 1);
    for (std::size_t i = 0; i < k.neighbours.size(); ++i) {
        const int z = static_cast<int>(i) + 1;
        const Neighbour& o = k.neighbours[i];
        seg.m_neighbourhoods[z].label = o.label;
        setColour(seg.m_neighbourhoods[z], o.L, o.u, o.v);
        seg.neighbourhoods_UpdateListOfNeighbours(0, z);
    }
}

TEST(Assignment, ConfidenceDecidesByTheNearestNeighbourOfEachKind) {
    const ConfidenceCase l_cases[] = {
        {"fg 4 vs bg 12: fg confidence 0.75", {{1, 2, 0, 0}, {0, 2, 2, -2}}, 4.0, 12.0, LABEL_FOREGROUND},
        {"fg 12 vs bg 4", {{1, 2, -2, 2}, {0, 0, 2, 0}}, 12.0, 4.0, LABEL_BACKGROUND},
        {"nearest of several of a kind", {{1, 4, 0, 0}, {0, 0, 0, 3}, {1, 0, 2, 0}}, 4.0, 9.0, LABEL_FOREGROUND},
        {"undecided neighbours do not count", {{-1, 0, 0, 1}, {0, 0, 3, 0}}, 1000000.0, 9.0, LABEL_BACKGROUND},
        {"bg at 0, no fg: background confidence 1", {{0, 0, 0, 0}}, 1000000.0, 0.0, LABEL_BACKGROUND},
        {"fg at 0, no bg", {{1, 0, 0, 0}}, 0.0, 1000000.0, LABEL_FOREGROUND},
        {"equal distances: background wins the tie", {{1, 5, 0, 0}, {0, 3, 4, 0}}, 25.0, 25.0, LABEL_BACKGROUND},
        {"no decided neighbour: 0.5 each, background", {}, 1000000.0, 1000000.0, LABEL_BACKGROUND},
        {"both at 0: NaN never wins", {{1, 0, 0, 0}, {0, 0, 0, 0}}, 0.0, 0.0, LABEL_NONE},
    };
    for (const ConfidenceCase& k : l_cases) {
        SCOPED_TRACE(k.name);
        auto seg = newSegmentation();
        setUpConfidenceCase(*seg, k);
        seg->calcMinFGBGDistances();
        EXPECT_EQ(seg->m_neighbourhoods[0].minDistanceFG, k.F);
        EXPECT_EQ(seg->m_neighbourhoods[0].minDistanceBG, k.B);
        EXPECT_EQ(seg->assignUnlabelledZoneWithMaxConfid(), k.label == LABEL_NONE ? -1 : 0);
        EXPECT_EQ(seg->m_neighbourhoods[0].label, k.label);

        for (const Route l_route : {Route::PLAIN, Route::FAST}) {
            auto loop = newSegmentation();
            setUpConfidenceCase(*loop, k);
            loop->calcMinFGBGDistances();
            if (l_route == Route::PLAIN)
                loop->assignRegions();
            else
                loop->assignRegionsByConfidenceQueues();
            EXPECT_EQ(loop->m_neighbourhoods[0].label, k.label);
        }
    }
}

TEST(Assignment, NoZonesOrNoUndecidedZoneDecidesNothing) {
    auto seg = newSegmentation();
    setRecords(*seg, 0);
    EXPECT_EQ(seg->assignUnlabelledZoneWithMaxConfid(), -1);
    setRecords(*seg, 2);
    seg->m_neighbourhoods[0].label = LABEL_FOREGROUND;
    seg->m_neighbourhoods[1].label = LABEL_BACKGROUND;
    EXPECT_EQ(seg->assignUnlabelledZoneWithMaxConfid(), -1);
    seg->assignRegions();
    EXPECT_EQ(seg->m_neighbourhoods[0].label, LABEL_FOREGROUND);
    EXPECT_EQ(seg->m_neighbourhoods[1].label, LABEL_BACKGROUND);
}

TEST(Assignment, EqualConfidencesGoToTheLowestZoneFirst) {
    // Zones 0 to 2 are undecided with the same neighbours: zone 3 (fg, distance 4) and zone 4
    // (bg, distance 12); they are listed in the order 2, 0, 1, which must not matter.
    auto seg = newSegmentation();
    setRecords(*seg, 5);
    seg->m_neighbourhoods[3].label = LABEL_FOREGROUND;
    setColour(seg->m_neighbourhoods[3], 2, 0, 0);
    seg->m_neighbourhoods[4].label = LABEL_BACKGROUND;
    setColour(seg->m_neighbourhoods[4], 2, 2, 2);
    for (const int z : {2, 0, 1}) {
        seg->neighbourhoods_UpdateListOfNeighbours(z, 3);
        seg->neighbourhoods_UpdateListOfNeighbours(z, 4);
    }
    seg->calcMinFGBGDistances();
    for (const int z : {0, 1, 2, -1}) EXPECT_EQ(seg->assignUnlabelledZoneWithMaxConfid(), z);
    for (const int z : {0, 1, 2}) EXPECT_EQ(seg->m_neighbourhoods[z].label, LABEL_FOREGROUND);
}

TEST(Assignment, ZonesFarFromAnyDecisionEndAsBackgroundLowestNumberedFirst) {
    // Zone 3 lists the foreground zone 4 and goes first. Zones 0 to 2 neither list a decided
    // zone nor are listed by one: they keep both distances and follow as background, in order.
    auto seg = newSegmentation();
    setRecords(*seg, 5);
    seg->m_neighbourhoods[4].label = LABEL_FOREGROUND;
    seg->neighbourhoods_UpdateListOfNeighbours(3, 4);
    seg->neighbourhoods_UpdateListOfNeighbours(2, 1);
    seg->neighbourhoods_UpdateListOfNeighbours(1, 2);
    seg->calcMinFGBGDistances();
    for (const int z : {3, 0, 1, 2, -1}) {
        const int l_iDecided = seg->assignUnlabelledZoneWithMaxConfid();
        EXPECT_EQ(l_iDecided, z);
        seg->recalcFGBGMinDistances(l_iDecided);
    }
    EXPECT_EQ(seg->m_neighbourhoods[3].label, LABEL_FOREGROUND);
    EXPECT_EQ(seg->m_neighbourhoods[0].label, LABEL_BACKGROUND);
    EXPECT_EQ(seg->m_neighbourhoods[0].minDistanceFG, 1000000.0);
    EXPECT_EQ(seg->m_neighbourhoods[0].minDistanceBG, 1000000.0);
    // Zone 2 was lowered by zone 1's decision (both black: distance 0), then decided.
    EXPECT_EQ(seg->m_neighbourhoods[2].label, LABEL_BACKGROUND);
    EXPECT_EQ(seg->m_neighbourhoods[2].minDistanceBG, 0.0);
}

// fg(3) - 0 - 1 - 2 - bg(4) in a row, colours on the L* axis at 1, 2, 6 for zones 0 to 2 and
// 0, 7 for zones 3 and 4. Zones 0 and 2 start with equal confidences 1 - 1/1000001, so
// background goes first (2), then 0 as foreground; zone 1 then sees fg at 1 and bg at 16.
void setUpChain(CSemiAutImgSeg& seg) {
    setRecords(seg, 5);
    const double l_adL[] = {1.0, 2.0, 6.0, 0.0, 7.0};
    for (int z = 0; z < 5; ++z) setColour(seg.m_neighbourhoods[z], l_adL[z], 0, 0);
    seg.m_neighbourhoods[3].label = LABEL_FOREGROUND;
    seg.m_neighbourhoods[4].label = LABEL_BACKGROUND;
    const std::pair<int, int> l_links[] = {{0, 3}, {0, 1}, {1, 0}, {1, 2}, {2, 1}, {2, 4}};
    for (const auto& [z, o] : l_links) seg.neighbourhoods_UpdateListOfNeighbours(z, o);
    seg.calcMinFGBGDistances();
}

TEST(Assignment, DecisionsSpreadThroughTheListsOfNewlyDecidedZones) {
    auto seg = newSegmentation();
    setUpChain(*seg);
    for (const int z : {2, 0, 1, -1}) {
        const int l_iDecided = seg->assignUnlabelledZoneWithMaxConfid();
        EXPECT_EQ(l_iDecided, z);
        seg->recalcFGBGMinDistances(l_iDecided);
    }
    EXPECT_EQ(seg->m_neighbourhoods[1].minDistanceFG, 1.0);
    EXPECT_EQ(seg->m_neighbourhoods[1].minDistanceBG, 16.0);
    const int l_aiExpected[] = {LABEL_FOREGROUND, LABEL_FOREGROUND, LABEL_BACKGROUND};
    for (int z = 0; z < 3; ++z) EXPECT_EQ(seg->m_neighbourhoods[z].label, l_aiExpected[z]) << z;

    for (const Route l_route : {Route::PLAIN, Route::FAST}) {
        auto loop = newSegmentation();
        setUpChain(*loop);
        if (l_route == Route::PLAIN)
            loop->assignRegions();
        else
            loop->assignRegionsByConfidenceQueues();
        for (int z = 0; z < 3; ++z) EXPECT_EQ(loop->m_neighbourhoods[z].label, l_aiExpected[z]) << z;
    }
}

// Random zone graphs: the confidence queues against the plain assignRegions, the loop over the
// scanning operations. Colours come from a few grid points, so equal distances, ties and zero distances
// (NaN confidences) all occur.
void setUpRandomZones(CSemiAutImgSeg& seg, unsigned seed) {
    std::mt19937 l_rng(seed);
    const int Z = 1 + static_cast<int>(l_rng() % 80);
    setRecords(seg, Z);
    for (int z = 0; z < Z; ++z) {
        const unsigned l_uiKind = l_rng() % 10;
        seg.m_neighbourhoods[z].label =
            l_uiKind < 6 ? LABEL_NONE : (l_uiKind < 8 ? LABEL_FOREGROUND : LABEL_BACKGROUND);
        setColour(seg.m_neighbourhoods[z], l_rng() % 3, l_rng() % 3, 0.5 * (l_rng() % 2));
    }
    for (int z = 0; z < Z; ++z) {
        if (seg.m_neighbourhoods[z].label != LABEL_NONE) continue;
        const unsigned l_uiDegree = l_rng() % 6;
        for (unsigned k = 0; k < l_uiDegree; ++k) {
            const int o = static_cast<int>(l_rng() % Z);
            if (o != z) seg.neighbourhoods_UpdateListOfNeighbours(z, o);
        }
    }
    seg.calcMinFGBGDistances();
}

TEST(Assignment, ConfidenceQueuesDecideLikeTheScanLoop) {
    for (unsigned l_uiSeed = 1; l_uiSeed <= 400; ++l_uiSeed) {
        SCOPED_TRACE("seed " + std::to_string(l_uiSeed));
        auto fast = newSegmentation();
        auto scan = newSegmentation();
        setUpRandomZones(*fast, l_uiSeed);
        setUpRandomZones(*scan, l_uiSeed);
        fast->assignRegionsByConfidenceQueues();
        scan->assignRegions();
        for (int k = 0; k < scan->m_tree.m_iNumberOfZones; ++k) {
            ASSERT_EQ(fast->m_neighbourhoods[k].label, scan->m_neighbourhoods[k].label) << "zone " << k;
            ASSERT_EQ(fast->m_neighbourhoods[k].minDistanceFG, scan->m_neighbourhoods[k].minDistanceFG) << "zone " << k;
            ASSERT_EQ(fast->m_neighbourhoods[k].minDistanceBG, scan->m_neighbourhoods[k].minDistanceBG) << "zone " << k;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// getMask on hand-made trees

// 6 rows x 8 columns: block L (columns 0-1, red), M (columns 2-5, the given colour), R (columns
// 6-7, blue), each a caterpillar of its pixels. The root joins (L + R) with M, so foreground in
// L and background in R leave M an undecided zone between them, listing L first, then R.
struct ThreeBlocks {
    static constexpr int ROWS = 6, COLUMNS = 8;
    std::unique_ptr<CSemiAutImgSeg> seg = newSegmentation();

    explicit ThreeBlocks(RgbPixel middle, int imageRows = ROWS, int imageColumns = COLUMNS) {
        setImage(*seg, imageRows, imageColumns,
                 [&](int, int c) { return c < 2 ? rgb(200, 30, 30) : (c < 6 ? middle : rgb(30, 30, 200)); });
        seg->m_tree.allocateTree(ROWS * COLUMNS);
        TreeBuilder b{seg->m_tree};
        std::vector<int> l_blocks[3];
        for (int r = 0; r < ROWS; ++r) {
            for (int c = 0; c < COLUMNS; ++c) l_blocks[c < 2 ? 0 : (c < 6 ? 1 : 2)].push_back(b.leaf(r, c));
        }
        const int l_iL = b.chain(l_blocks[0]);
        const int l_iM = b.chain(l_blocks[1]);
        const int l_iR = b.chain(l_blocks[2]);
        b.join(b.join(l_iL, l_iR), l_iM);
    }

    static int block(int c) { return c < 2 ? 0 : (c < 6 ? 1 : 2); }
};

TEST(GetMask, UndecidedZoneTakesTheLabelOfItsNearestNeighbourInColour) {
    struct Case {
        const char* name;
        RgbPixel middle;
        int label;
    };
    const Case l_cases[] = {
        {"pinkish middle", rgb(190, 60, 60), LABEL_FOREGROUND},
        {"bluish middle", rgb(60, 60, 190), LABEL_BACKGROUND},
    };
    for (const Case& k : l_cases) {
        SCOPED_TRACE(k.name);
        ThreeBlocks img(k.middle);
        Plane scribbles(img.ROWS, img.COLUMNS, -1);
        scribbles.rows[3][0] = LABEL_FOREGROUND;
        scribbles.rows[1][7] = LABEL_BACKGROUND;
        Plane mask(img.ROWS, img.COLUMNS, UNTOUCHED);
        img.seg->getMask(scribbles.rowArray(), mask.rowArray());
        EXPECT_EQ(img.seg->m_tree.m_iNumberOfZones, 3);
        const int l_aiBlockLabel[] = {LABEL_FOREGROUND, k.label, LABEL_BACKGROUND};
        for (int r = 0; r < img.ROWS; ++r) {
            for (int c = 0; c < img.COLUMNS; ++c)
                EXPECT_EQ(mask.rows[r][c], l_aiBlockLabel[img.block(c)]) << r << ", " << c;
        }
    }
}

TEST(GetMask, TheMiddleStaysUndecidedWhenItMatchesBothNeighbourColours) {
    ThreeBlocks img(rgb(30, 30, 30));
    // Paint L and R the same colour as M: both distances are 0, so M can never be decided.
    for (int r = 0; r < img.ROWS; ++r) {
        for (int c = 0; c < img.COLUMNS; ++c)
            img.seg->m_image.writePixelRgb(static_cast<short>(r), static_cast<short>(c), rgb(30, 30, 30));
    }
    Plane scribbles(img.ROWS, img.COLUMNS, -1);
    scribbles.rows[0][0] = LABEL_FOREGROUND;
    scribbles.rows[0][7] = LABEL_BACKGROUND;
    Plane mask(img.ROWS, img.COLUMNS, UNTOUCHED);
    img.seg->getMask(scribbles.rowArray(), mask.rowArray());
    for (int r = 0; r < img.ROWS; ++r) {
        for (int c = 0; c < img.COLUMNS; ++c) {
            const int l_aiBlockLabel[] = {LABEL_FOREGROUND, LABEL_NONE, LABEL_BACKGROUND};
            EXPECT_EQ(mask.rows[r][c], l_aiBlockLabel[img.block(c)]) << r << ", " << c;
        }
    }
}

TEST(GetMask, WithoutBothKindsOnLeavesTheWholeImageIsUndecided) {
    // The image has a ninth, leafless column; a scribble there counts as absent.
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> fg, bg;
        bool decided;
    };
    const Case l_cases[] = {
        {"none", {}, {}, false},
        {"foreground only", {{0, 0}, {5, 5}}, {}, false},
        {"background only", {}, {{2, 3}}, false},
        {"background in the leafless last column", {{0, 0}}, {{2, 8}}, false},
        {"background on the last leaf column", {{0, 0}}, {{2, 7}}, true},
    };
    for (const Case& k : l_cases) {
        SCOPED_TRACE(k.name);
        ThreeBlocks img(rgb(190, 60, 60), ThreeBlocks::ROWS, ThreeBlocks::COLUMNS + 1);
        const int l_iColumns = ThreeBlocks::COLUMNS + 1;
        Plane scribbles(img.ROWS, l_iColumns, -1);
        for (const auto& [r, c] : k.fg) scribbles.rows[r][c] = LABEL_FOREGROUND;
        for (const auto& [r, c] : k.bg) scribbles.rows[r][c] = LABEL_BACKGROUND;
        Plane mask(img.ROWS, l_iColumns, UNTOUCHED);
        img.seg->getMask(scribbles.rowArray(), mask.rowArray());
        for (int r = 0; r < img.ROWS; ++r) {
            for (int c = 0; c < l_iColumns; ++c) {
                const int m = mask.rows[r][c];
                if (!k.decided)
                    EXPECT_EQ(m, LABEL_NONE) << r << ", " << c;
                else if (c == l_iColumns - 1)
                    EXPECT_EQ(m, UNTOUCHED) << r << ", " << c;  // no leaf: left as it was
                else
                    EXPECT_TRUE(m == LABEL_FOREGROUND || m == LABEL_BACKGROUND) << r << ", " << c;
            }
        }
    }
}

TEST(GetMask, CallsDoNotLeakIntoEachOther) {
    ThreeBlocks img(rgb(190, 60, 60));
    Plane first(img.ROWS, img.COLUMNS, -1);
    first.rows[3][0] = LABEL_FOREGROUND;
    first.rows[1][7] = LABEL_BACKGROUND;
    Plane second(img.ROWS, img.COLUMNS, -1);  // swapped kinds, and a scribble in M
    second.rows[3][0] = LABEL_BACKGROUND;
    second.rows[1][7] = LABEL_FOREGROUND;
    second.rows[2][3] = LABEL_FOREGROUND;

    Plane once(img.ROWS, img.COLUMNS, UNTOUCHED);
    img.seg->getMask(first.rowArray(), once.rowArray());
    Plane between(img.ROWS, img.COLUMNS, UNTOUCHED);
    img.seg->getMask(second.rowArray(), between.rowArray());
    Plane again(img.ROWS, img.COLUMNS, UNTOUCHED);
    img.seg->getMask(first.rowArray(), again.rowArray());
    EXPECT_EQ(again.pixels, once.pixels);
    EXPECT_NE(between.pixels, once.pixels);
    EXPECT_EQ(between.rows[0][0], LABEL_BACKGROUND);
    EXPECT_EQ(between.rows[0][4], LABEL_FOREGROUND);
}

// ---------------------------------------------------------------------------------------------
// pre_segment

TEST(PreSegment, StoresRowsAsXAndColumnsAsY) {
    // 4 rows: too small for a tree, so only the image is kept (and the engine warns).
    std::vector<std::vector<unsigned char>> l_red(4, std::vector<unsigned char>(100)), l_green = l_red, l_blue = l_red;
    std::vector<unsigned char*> l_r, l_g, l_b;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 100; ++c) {
            l_red[r][c] = static_cast<unsigned char>(r);
            l_green[r][c] = static_cast<unsigned char>(c);
            l_blue[r][c] = static_cast<unsigned char>(r + 2 * c);
        }
        l_r.push_back(l_red[r].data());
        l_g.push_back(l_green[r].data());
        l_b.push_back(l_blue[r].data());
    }
    auto seg = newSegmentation();
    testing::internal::CaptureStderr();
    seg->pre_segment(4, 100, l_r.data(), l_g.data(), l_b.data());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nWARNING: \nInput image too small!");
    ASSERT_EQ(seg->m_image.m_sWidth, 4);
    ASSERT_EQ(seg->m_image.m_sHeight, 100);
    EXPECT_EQ(seg->m_image.m_ColorModel, CM_RGB);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 100; ++c) {
            RgbPixel p;
            seg->m_image.readPixelRgb(static_cast<short>(r), static_cast<short>(c), p);
            ASSERT_EQ(p.r, r);
            ASSERT_EQ(p.g, c);
            ASSERT_EQ(p.b, static_cast<unsigned char>(r + 2 * c));
        }
    }
    EXPECT_EQ(seg->m_tree.m_iNumberOfNodes, 0);
    EXPECT_EQ(seg->m_tree.m_pNodes, nullptr);
}

TEST(PreSegment, ImagesTooSmallForATreeGiveAnUndecidedMaskEverywhere) {
    const std::pair<int, int> l_sizes[] = {{4, 100}, {100, 4}, {1, 1}};
    for (const auto& [rows, columns] : l_sizes) {
        SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(columns));
        std::vector<unsigned char> l_bytes(static_cast<std::size_t>(rows) * columns, 128);
        std::vector<unsigned char*> l_rows;
        for (int r = 0; r < rows; ++r) l_rows.push_back(l_bytes.data() + r * columns);
        auto seg = newSegmentation();
        testing::internal::CaptureStderr();
        seg->pre_segment(rows, columns, l_rows.data(), l_rows.data(), l_rows.data());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nWARNING: \nInput image too small!");
        EXPECT_EQ(seg->m_tree.m_iNumberOfLeaves, 0);

        Plane scribbles(rows, columns, -1);
        scribbles.rows[0][0] = LABEL_FOREGROUND;
        scribbles.rows[rows - 1][columns - 1] = LABEL_BACKGROUND;
        Plane mask(rows, columns, UNTOUCHED);
        seg->getMask(scribbles.rowArray(), mask.rowArray());
        for (const int m : mask.pixels) ASSERT_EQ(m, LABEL_NONE);
    }
}

}  // namespace
