// getMask through the flat copies of the tree, against the plain route of a twin object, on
// engine trees of random images and random scribbles.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "interactive/csemiautimgseg.h"
#include "interactive/segmentation_state.h"
#include "test_support.h"

namespace {

using segmentation_test::expectSameState;

struct Photo {
    int rows, columns;
    std::vector<unsigned char> red, green, blue;  // row after row
};

// A few flat rectangles of random colours with a little noise: enough structure for the engine
// to build zones of several pixels.
Photo randomPhoto(std::mt19937& rng, int rows, int columns) {
    Photo p{rows, columns, {}, {}, {}};
    const std::size_t l_uiSize = static_cast<std::size_t>(rows) * columns;
    p.red.assign(l_uiSize, 0);
    p.green.assign(l_uiSize, 0);
    p.blue.assign(l_uiSize, 0);
    const int l_iRectangles = 2 + static_cast<int>(rng() % 5);
    for (int k = 0; k < l_iRectangles; ++k) {
        const int r0 = static_cast<int>(rng() % rows), c0 = static_cast<int>(rng() % columns);
        const int r1 = r0 + static_cast<int>(rng() % rows), c1 = c0 + static_cast<int>(rng() % columns);
        const int R = static_cast<int>(rng() % 256), G = static_cast<int>(rng() % 256),
                  B = static_cast<int>(rng() % 256);
        for (int r = r0; r < std::min(r1, rows); ++r) {
            for (int c = c0; c < std::min(c1, columns); ++c) {
                const std::size_t i = static_cast<std::size_t>(r) * columns + c;
                p.red[i] = static_cast<unsigned char>(R);
                p.green[i] = static_cast<unsigned char>(G);
                p.blue[i] = static_cast<unsigned char>(B);
            }
        }
    }
    for (std::size_t i = 0; i < l_uiSize; ++i) {
        p.red[i] = static_cast<unsigned char>(std::min<unsigned>(255, p.red[i] + rng() % 12));
        p.blue[i] = static_cast<unsigned char>(std::min<unsigned>(255, p.blue[i] + rng() % 12));
    }
    return p;
}

std::unique_ptr<CSemiAutImgSeg> preSegmented(const Photo& p, Route route = Route::FAST, int threads = 0) {
    auto seg = std::make_unique<CSemiAutImgSeg>();
    seg->setRoute(route);
    if (threads > 0) seg->setThreads(threads);
    std::vector<unsigned char*> l_r, l_g, l_b;
    Photo l_copy = p;
    for (int r = 0; r < p.rows; ++r) {
        l_r.push_back(&l_copy.red[static_cast<std::size_t>(r) * p.columns]);
        l_g.push_back(&l_copy.green[static_cast<std::size_t>(r) * p.columns]);
        l_b.push_back(&l_copy.blue[static_cast<std::size_t>(r) * p.columns]);
    }
    seg->pre_segment(p.rows, p.columns, l_r.data(), l_g.data(), l_b.data());
    return seg;
}

using Plane = IntPlane;

enum class ScribbleKind { Sparse, Strokes, ForegroundOnly, Dense };

Plane randomScribbles(std::mt19937& rng, int rows, int columns, ScribbleKind kind) {
    Plane s(rows, columns, LABEL_NONE);
    if (kind == ScribbleKind::Strokes) {
        for (int k = 0; k < 4; ++k) {
            const int l_iLabel = k % 2 == 0 ? LABEL_FOREGROUND : LABEL_BACKGROUND;
            int r = static_cast<int>(rng() % rows), c = static_cast<int>(rng() % columns);
            for (int step = 0; step < rows + columns; ++step) {
                s.rows[r][c] = l_iLabel;
                r = std::clamp(r + static_cast<int>(rng() % 3) - 1, 0, rows - 1);
                c = std::clamp(c + static_cast<int>(rng() % 3) - 1, 0, columns - 1);
            }
        }
        return s;
    }
    const unsigned l_uiPercent = kind == ScribbleKind::Dense ? 60 : 6;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            if (rng() % 100 >= l_uiPercent) continue;
            s.rows[r][c] = kind == ScribbleKind::ForegroundOnly || rng() % 2 == 0 ? LABEL_FOREGROUND : LABEL_BACKGROUND;
        }
    }
    return s;
}

constexpr int UNTOUCHED = 7;

TEST(MaskCache, IsBuiltForCompleteEngineTreesOnly) {
    std::mt19937 rng(11);
    EXPECT_TRUE(preSegmented(randomPhoto(rng, 9, 12))->hasMaskCache());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(preSegmented(randomPhoto(rng, 4, 100))->hasMaskCache());  // no tree
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(std::make_unique<CSemiAutImgSeg>()->hasMaskCache());  // never pre-segmented
}

// Every call of a sequence on one object against the plain route on a twin with the same tree:
// scribbles of both kinds, of one kind, and with odd extents whose last row or column has no leaf.
TEST(MaskCache, GetMaskLeavesTheStateOfThePlainRoute) {
    std::mt19937 rng(2024);
    const ScribbleKind l_kinds[] = {ScribbleKind::Sparse, ScribbleKind::Strokes, ScribbleKind::ForegroundOnly,
                                    ScribbleKind::Dense, ScribbleKind::Sparse};
    for (int l_iPhoto = 0; l_iPhoto < 40; ++l_iPhoto) {
        const int rows = 5 + static_cast<int>(rng() % 28), columns = 5 + static_cast<int>(rng() % 28);
        SCOPED_TRACE("photo " + std::to_string(l_iPhoto) + ": " + std::to_string(rows) + " x " +
                     std::to_string(columns));
        const Photo l_photo = randomPhoto(rng, rows, columns);
        auto cached = preSegmented(l_photo);
        auto plain = preSegmented(l_photo, Route::PLAIN);
        ASSERT_TRUE(cached->hasMaskCache());
        ASSERT_FALSE(plain->hasMaskCache());
        Plane l_cachedMask(rows, columns, UNTOUCHED);
        Plane l_plainMask(rows, columns, UNTOUCHED);
        for (const ScribbleKind k : l_kinds) {
            Plane l_scribbles = randomScribbles(rng, rows, columns, k);
            Plane l_copy(l_scribbles);
            cached->getMask(l_scribbles.rowArray(), l_cachedMask.rowArray());
            plain->getMask(l_copy.rowArray(), l_plainMask.rowArray());
            ASSERT_EQ(l_cachedMask.pixels, l_plainMask.pixels);
            expectSameState(*cached, *plain);
            if (HasFatalFailure()) return;
        }
    }
}

// The result bytes of a mask, as the facade codes them: 1 foreground, 2 background, 0 otherwise.
constexpr CSemiAutImgSeg::SByteCodes kCodes{1, 2, 1, 2, 0};

std::vector<unsigned char> bytesOf(const Plane& scribbles) {
    std::vector<unsigned char> l_bytes(scribbles.pixels.size());
    for (std::size_t i = 0; i < l_bytes.size(); ++i)
        l_bytes[i] = scribbles.pixels[i] == LABEL_FOREGROUND ? 1 : scribbles.pixels[i] == LABEL_BACKGROUND ? 2 : 0;
    return l_bytes;
}

std::vector<unsigned char> resultOf(const Plane& mask) {
    std::vector<unsigned char> l_bytes(mask.pixels.size());
    for (std::size_t i = 0; i < l_bytes.size(); ++i)
        l_bytes[i] = mask.pixels[i] == LABEL_FOREGROUND ? 1 : mask.pixels[i] == LABEL_BACKGROUND ? 2 : 0;
    return l_bytes;
}

// The cached route writes only the nodes and zone map entries that change from one call to the
// next, so it is checked on calls that change the cut a little: a dot more or less, a scribble
// of the other kind, a stroke more, with calls between them that the cached route declines (one
// kind of scribble), calls on the plain route of the same object, and calls from scribble bytes.
// Every call against the plain route of a twin object given the same scribbles.
TEST(MaskCache, CallsThatChangeLittleLeaveTheStateOfThePlainRoute) {
    std::mt19937 rng(404);
    for (int l_iPhoto = 0; l_iPhoto < 6; ++l_iPhoto) {
        const int rows = 60 + static_cast<int>(rng() % 70), columns = 60 + static_cast<int>(rng() % 70);
        SCOPED_TRACE("photo " + std::to_string(l_iPhoto) + ": " + std::to_string(rows) + " x " +
                     std::to_string(columns));
        const Photo l_photo = randomPhoto(rng, rows, columns);
        auto cached = preSegmented(l_photo);
        auto plain = preSegmented(l_photo, Route::PLAIN);
        Plane l_cachedMask(rows, columns, UNTOUCHED), l_plainMask(rows, columns, UNTOUCHED);
        Plane l_scribbles = randomScribbles(rng, rows, columns, ScribbleKind::Strokes);
        for (int l_iCall = 0; l_iCall < 40; ++l_iCall) {
            SCOPED_TRACE("call " + std::to_string(l_iCall));
            const int r = static_cast<int>(rng() % rows), c = static_cast<int>(rng() % columns);
            switch (rng() % 5) {
                case 0: l_scribbles.rows[r][c] = rng() % 2 == 0 ? LABEL_FOREGROUND : LABEL_BACKGROUND; break;
                case 1: l_scribbles.rows[r][c] = LABEL_NONE; break;
                case 2: l_scribbles.rows[r][c] = 1 - std::max(0, l_scribbles.rows[r][c]); break;
                case 3:
                    for (int k = 0; k < columns / 3; ++k)
                        l_scribbles.rows[r][(c + k) % columns] = l_iCall % 2 == 0 ? LABEL_FOREGROUND : LABEL_BACKGROUND;
                    break;
                default: break;  // the same scribbles again
            }
            const bool l_bOneKind = l_iCall % 13 == 12;
            Plane l_given =
                l_bOneKind ? randomScribbles(rng, rows, columns, ScribbleKind::ForegroundOnly) : Plane(l_scribbles);
            Plane l_copy(l_given);
            plain->getMask(l_copy.rowArray(), l_plainMask.rowArray());
            cached->setRoute(l_iCall % 11 == 10 ? Route::PLAIN : Route::FAST);
            if (l_iCall % 3 == 1) {
                const std::vector<unsigned char> l_bytes = bytesOf(l_given);
                std::vector<unsigned char> l_result(l_bytes.size(), 99);
                if (!cached->getMaskFromBytes(l_bytes.data(), l_cachedMask.rowArray(), l_result.data(), kCodes)) {
                    ASSERT_TRUE(l_bOneKind || cached->route() == Route::PLAIN);
                    cached->getMask(l_given.rowArray(), l_cachedMask.rowArray());
                    l_result = resultOf(l_cachedMask);
                }
                ASSERT_TRUE(l_result == resultOf(l_plainMask));
            } else {
                cached->getMask(l_given.rowArray(), l_cachedMask.rowArray());
            }
            ASSERT_EQ(l_cachedMask.pixels, l_plainMask.pixels);
            expectSameState(*cached, *plain);
            if (HasFatalFailure()) return;
        }
    }
}

// The mask property a user sees, on the cached route: scribbled pixels that have a leaf keep
// their label, the mask holds only -1, 0 and 1, and pixels without a leaf (the odd last row or
// column) are not written when both kinds of scribble are present.
TEST(MaskCache, ScribbledLeavesKeepTheirLabelAndLeaflessPixelsAreUntouched) {
    std::mt19937 rng(77);
    for (int l_iPhoto = 0; l_iPhoto < 40; ++l_iPhoto) {
        const int rows = 5 + static_cast<int>(rng() % 24), columns = 5 + static_cast<int>(rng() % 24);
        SCOPED_TRACE("photo " + std::to_string(l_iPhoto) + ": " + std::to_string(rows) + " x " +
                     std::to_string(columns));
        auto seg = preSegmented(randomPhoto(rng, rows, columns));
        Plane l_scribbles =
            randomScribbles(rng, rows, columns, l_iPhoto % 2 == 0 ? ScribbleKind::Sparse : ScribbleKind::Strokes);
        l_scribbles.rows[0][0] = LABEL_FOREGROUND;  // both kinds on leaves
        l_scribbles.rows[1][1] = LABEL_BACKGROUND;
        Plane l_mask(rows, columns, UNTOUCHED);
        seg->getMask(l_scribbles.rowArray(), l_mask.rowArray());
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                const bool l_bLeaf = r < (rows & ~1) && c < (columns & ~1);
                const int m = l_mask.rows[r][c];
                if (!l_bLeaf) {
                    EXPECT_EQ(m, UNTOUCHED) << r << ", " << c;
                    continue;
                }
                EXPECT_TRUE(m == LABEL_NONE || m == LABEL_BACKGROUND || m == LABEL_FOREGROUND) << r << ", " << c;
                if (l_scribbles.rows[r][c] != LABEL_NONE) {
                    EXPECT_EQ(m, l_scribbles.rows[r][c]) << r << ", " << c;
                }
            }
        }
    }
}

// A flat frame merges in long chains: leaves tens of thousands of levels deep on a 4 MP frame,
// thousands here. Both routes walk such a tree without recursion and give the same mask: a flat
// grey square marked foreground inside a black frame marked background.
TEST(MaskCache, DeepTreesOfFlatFramesGiveThePlainMask) {
    const int rows = 240, columns = 320;
    Photo l_photo{rows, columns, {}, {}, {}};
    l_photo.red.assign(static_cast<std::size_t>(rows) * columns, 0);
    for (int r = rows / 3; r < 2 * rows / 3; ++r)
        for (int c = columns / 3; c < 2 * columns / 3; ++c)
            l_photo.red[static_cast<std::size_t>(r) * columns + c] = 128;
    l_photo.green = l_photo.red;
    l_photo.blue = l_photo.red;
    auto seg = preSegmented(l_photo);
    ASSERT_TRUE(seg->hasMaskCache());
    const CBinaryTree& T = seg->m_tree;
    std::vector<int> l_depth(T.m_iNumberOfNodes, 0);
    int l_iDeepest = 0;
    for (int i = T.m_iNumberOfNodes - 1; i >= 0; --i) {
        const int p = T.m_pNodes[i].parent;
        l_depth[i] = p < 0 ? 0 : l_depth[p] + 1;
        l_iDeepest = std::max(l_iDeepest, l_depth[i]);
    }
    EXPECT_GT(l_iDeepest, 1000);

    Plane l_scribbles(rows, columns, LABEL_NONE);
    for (int r = rows / 3 + 5; r < 2 * rows / 3 - 5; ++r) l_scribbles.rows[r][columns / 2] = LABEL_FOREGROUND;
    for (int r = 2; r < rows - 2; ++r) l_scribbles.rows[r][3] = LABEL_BACKGROUND;
    Plane l_copy(l_scribbles);
    Plane l_cachedMask(rows, columns, UNTOUCHED), l_plainMask(rows, columns, UNTOUCHED);
    seg->getMask(l_scribbles.rowArray(), l_cachedMask.rowArray());
    seg->setRoute(Route::PLAIN);
    seg->getMask(l_copy.rowArray(), l_plainMask.rowArray());
    EXPECT_EQ(l_cachedMask.pixels, l_plainMask.pixels);
    EXPECT_EQ(l_cachedMask.rows[rows / 2][columns / 2 + 10], LABEL_FOREGROUND);
    EXPECT_EQ(l_cachedMask.rows[10][columns / 2], LABEL_BACKGROUND);
}

// A checkerboard of scribbles makes every inner node mixed (each joins 4-adjacent pixels), so
// every one of the 130 x 130 leaves is a zone of its own: too many.
TEST(MaskCache, TooManyZonesRaiseFromTheStateOfThePlainRoute) {
    std::mt19937 rng(5);
    const Photo l_photo = randomPhoto(rng, 130, 130);
    auto cached = preSegmented(l_photo);
    auto plain = preSegmented(l_photo, Route::PLAIN);
    Plane l_scribbles(130, 130, LABEL_NONE);
    for (int r = 0; r < 130; ++r) {
        for (int c = 0; c < 130; ++c) l_scribbles.rows[r][c] = (r + c) % 2 == 0 ? LABEL_FOREGROUND : LABEL_BACKGROUND;
    }
    Plane l_mask(130, 130, UNTOUCHED);
    cached->m_neighbourhoods[0].numberOfPixels = 12345;
    plain->m_neighbourhoods[0].numberOfPixels = 12345;
    for (CSemiAutImgSeg* seg : {cached.get(), plain.get()}) {
        try {
            seg->getMask(l_scribbles.rowArray(), l_mask.rowArray());
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "neighbourhoods_ExtractReg -> TOO MANY REGIONS!");
        }
    }
    EXPECT_EQ(cached->m_tree.m_iNumberOfZones, 130 * 130);
    EXPECT_EQ(cached->m_neighbourhoods[0].numberOfPixels, 12345);
    for (const int m : l_mask.pixels) ASSERT_EQ(m, UNTOUCHED);
    // Zone records are not compared: none was touched, and the twins' records hold the same reset state.
    const CBinaryTree& ta = cached->m_tree;
    const CBinaryTree& tb = plain->m_tree;
    for (int i = 0; i < ta.m_iNumberOfNodes; ++i) {
        ASSERT_EQ(ta.m_pNodes[i].label, tb.m_pNodes[i].label) << i;
        if (ta.m_pNodes[i].label != LABEL_MIXED) {
            ASSERT_EQ(ta.m_pNodes[i].zone, tb.m_pNodes[i].zone) << i;
        }
    }
}

}  // namespace

// A photo large enough that every threaded pass of a call cuts its work into several parts
// (pixel rows into two or more, nodes into four): every thread count leaves the state and the
// mask of the plain route, call after call, from scribble planes and from scribble bytes, and
// changing the count between calls changes nothing. The pre-segmentation runs with four threads
// too, so that ThreadSanitizer, which runs this test in ./run test, sees the threaded passes of both.
TEST(MaskCache, EveryThreadCountLeavesTheStateOfThePlainRoute) {
    std::mt19937 rng(31);
    const int rows = 330, columns = 414;
    const Photo l_photo = randomPhoto(rng, rows, columns);
    auto cached = preSegmented(l_photo, Route::FAST, 4);
    auto plain = preSegmented(l_photo, Route::PLAIN);
    ASSERT_TRUE(cached->hasMaskCache());
    Plane l_cachedMask(rows, columns, UNTOUCHED);
    Plane l_plainMask(rows, columns, UNTOUCHED);
    for (const ScribbleKind k : {ScribbleKind::Strokes, ScribbleKind::ForegroundOnly, ScribbleKind::Strokes}) {
        Plane l_scribbles = randomScribbles(rng, rows, columns, k);
        // A few dots of both kinds as well: more zones, some of them single leaves.
        for (int d = 0; d < 60; ++d)
            l_scribbles.rows[rng() % rows][rng() % columns] = d % 2 == 0 ? LABEL_FOREGROUND : LABEL_BACKGROUND;
        Plane l_copy(l_scribbles);
        plain->getMask(l_copy.rowArray(), l_plainMask.rowArray());
        for (const int l_iThreads : {4, 1, 3, 2}) {
            SCOPED_TRACE(std::to_string(l_iThreads) + " threads");
            cached->setThreads(l_iThreads);
            ASSERT_EQ(cached->threads(), l_iThreads);
            Plane l_scribblesAgain(l_scribbles);
            cached->getMask(l_scribblesAgain.rowArray(), l_cachedMask.rowArray());
            ASSERT_EQ(l_cachedMask.pixels, l_plainMask.pixels);
            expectSameState(*cached, *plain);
            if (HasFatalFailure()) return;
            // From scribble bytes, the result bytes written in the threaded mask pass.
            if (k == ScribbleKind::ForegroundOnly) continue;  // declined: the plain steps would run
            const std::vector<unsigned char> l_bytes = bytesOf(l_scribbles);
            std::vector<unsigned char> l_result(l_bytes.size(), 99);
            ASSERT_TRUE(cached->getMaskFromBytes(l_bytes.data(), l_cachedMask.rowArray(), l_result.data(), kCodes));
            ASSERT_TRUE(l_result == resultOf(l_plainMask));
            ASSERT_EQ(l_cachedMask.pixels, l_plainMask.pixels);
            expectSameState(*cached, *plain);
            if (HasFatalFailure()) return;
        }
    }
}

// Calls that change only labels, not the cut, write only the nodes of the zones whose labels
// change, cut into parts on several threads: a dot put on and taken off again in a zone that no
// scribble reached, call after call, with four threads and with one.
TEST(MaskCache, EveryThreadCountWritesTheChangedNodesOfThePlainRoute) {
    std::mt19937 rng(32);
    const int rows = 200, columns = 200;
    const Photo l_photo = randomPhoto(rng, rows, columns);
    auto cached = preSegmented(l_photo);
    // The twin's tree comes from the fast route too (the same tree, as the photo suite shows);
    // only its getMask calls take the plain route.
    auto plain = preSegmented(l_photo);
    plain->setRoute(Route::PLAIN);
    // A foreground stroke across the middle and background along the top and left borders.
    Plane l_base(rows, columns, LABEL_NONE);
    for (int c = columns / 3; c < 2 * columns / 3; ++c) l_base.rows[rows / 2][c] = LABEL_FOREGROUND;
    for (int k = 0; k < std::min(rows, columns); ++k) l_base.rows[1][k] = l_base.rows[k][1] = LABEL_BACKGROUND;
    Plane l_mask(rows, columns, UNTOUCHED), l_plainMask(rows, columns, UNTOUCHED);
    Plane l_first(l_base);
    cached->getMask(l_first.rowArray(), l_mask.rowArray());
    // The inner nodes of every zone whose top carries no scribble, and one of its leaves. A dot
    // of the label that the assignment gave such a zone changes the labels of its inner nodes
    // and little else: a range of a few thousand positions (far below an eighth of the nodes),
    // which the threads cut into parts.
    const CBinaryTree& T = cached->m_tree;
    std::vector<int> l_nodes(static_cast<std::size_t>(T.m_iNumberOfZones), 0), l_leafOf(l_nodes.size(), -1);
    for (int i = T.m_iNumberOfLeaves; i < T.m_iNumberOfNodes; ++i) {
        if (T.m_pNodes[i].label == LABEL_NONE) ++l_nodes[T.m_pNodes[i].zone];
    }
    for (int i = 0; i < T.m_iNumberOfLeaves; ++i) l_leafOf[T.m_pNodes[i].zone] = i;
    int l_iZone = -1;
    for (std::size_t z = 0; z < l_nodes.size(); ++z) {
        if (cached->m_neighbourhoods[z].label != LABEL_NONE && l_nodes[z] >= 1100 &&
            l_nodes[z] <= T.m_iNumberOfNodes / 20 && (l_iZone < 0 || l_nodes[z] < l_nodes[l_iZone]))
            l_iZone = static_cast<int>(z);
    }
    ASSERT_GE(l_iZone, 0);
    Plane l_dotted(l_base);
    l_dotted.rows[T.m_pNodes[l_leafOf[l_iZone]].x][T.m_pNodes[l_leafOf[l_iZone]].y] =
        cached->m_neighbourhoods[l_iZone].label;
    for (const int l_iThreads : {4, 1}) {
        SCOPED_TRACE(std::to_string(l_iThreads) + " threads");
        cached->setThreads(l_iThreads);
        for (const Plane* l_pScribbles : {&l_dotted, &l_base}) {
            Plane l_cachedCopy(*l_pScribbles), l_plainCopy(*l_pScribbles);
            cached->getMask(l_cachedCopy.rowArray(), l_mask.rowArray());
            plain->getMask(l_plainCopy.rowArray(), l_plainMask.rowArray());
            ASSERT_EQ(l_mask.pixels, l_plainMask.pixels);
            expectSameState(*cached, *plain);
            if (HasFatalFailure()) return;
        }
    }
}

// The pre-segmentation of a photo large enough that its threaded passes cut their work into
// several parts (pixels into two, nodes into four): four threads give the tree, the statistics,
// the mask cache and the refined mode's partition of one thread, which then answer getMask and
// getRefinedMask alike.
TEST(MaskCache, ThreadedPreSegmentationGivesTheTreeAndCacheOfOneThread) {
    std::mt19937 rng(31);
    const int rows = 330, columns = 414;
    const Photo l_photo = randomPhoto(rng, rows, columns);
    auto one = preSegmented(l_photo, Route::FAST, 1);
    auto many = preSegmented(l_photo, Route::FAST, 4);
    ASSERT_EQ(one->m_rsst.m_iThreads, 1);
    ASSERT_EQ(many->m_rsst.m_iThreads, 4);
    ASSERT_TRUE(one->hasMaskCache());
    ASSERT_TRUE(many->hasMaskCache());
    const CBinaryTree& a = one->m_tree;
    const CBinaryTree& b = many->m_tree;
    ASSERT_EQ(a.m_iNumberOfNodes, b.m_iNumberOfNodes);
    ASSERT_EQ(a.m_iNumberOfLeaves, b.m_iNumberOfLeaves);
    for (int i = 0; i < a.m_iNumberOfNodes; ++i) {
        const STreeNode &na = a.m_pNodes[i], &nb = b.m_pNodes[i];
        ASSERT_TRUE(na.firstChild == nb.firstChild && na.secondChild == nb.secondChild && na.parent == nb.parent &&
                    na.x == nb.x && na.y == nb.y)
            << "node " << i;
    }
    for (unsigned n = 2; n <= INITREGNUM; ++n) {
        ASSERT_TRUE(sameBits(one->m_rsst.m_adCost[n], many->m_rsst.m_adCost[n])) << n;
        ASSERT_TRUE(sameBits(one->m_rsst.m_adColorVar[n], many->m_rsst.m_adColorVar[n])) << n;
        ASSERT_TRUE(sameBits(one->m_rsst.m_adContrast[n], many->m_rsst.m_adContrast[n])) << n;
    }
    const Plane l_scribbles = randomScribbles(rng, rows, columns, ScribbleKind::Strokes);
    Plane l_oneMask(rows, columns, UNTOUCHED), l_manyMask(rows, columns, UNTOUCHED);
    Plane l_oneRefined(rows, columns, UNTOUCHED), l_manyRefined(rows, columns, UNTOUCHED);
    Plane l_oneScribbles(l_scribbles), l_manyScribbles(l_scribbles);
    one->getMask(l_oneScribbles.rowArray(), l_oneMask.rowArray());
    many->getMask(l_manyScribbles.rowArray(), l_manyMask.rowArray());
    ASSERT_EQ(l_manyMask.pixels, l_oneMask.pixels);
    expectSameState(*many, *one);
    one->getRefinedMask(l_oneScribbles.rowArray(), l_oneRefined.rowArray());
    many->getRefinedMask(l_manyScribbles.rowArray(), l_manyRefined.rowArray());
    ASSERT_EQ(l_manyRefined.pixels, l_oneRefined.pixels);
}
