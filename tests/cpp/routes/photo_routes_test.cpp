// The fast routes against the plain ones on the bundled photos: the same L*u*v* planes, the same
// live graph after stage one (renumbered several times on the fast route at this scale), the same
// tree and statistics after pre-segmentation, and the same masks and zone state for several
// scribble sets applied one after another; on the fast route with four threads and with one. The small randomised tests
// next to each fast route find faults faster; these show that nothing is left to chance at the size users work at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <stb/stb_image.h>
#include <unistd.h>

#include "interactive/segmentation_state.h"
#include "rsst/m_rsst.h"
#include "rsst/offline/offline_test_util.h"
#include "segmenter/detail/bptsegmenter_impl.h"
#include "segmenter/presegfile/presegmentationfile.h"
#include "strokes.h"
#include "test_support.h"

using bpt::detail::SCRIBBLE_BACKGROUND;
using bpt::detail::SCRIBBLE_FOREGROUND;

namespace {

struct Photo {
    std::string name;
    int rows = 0, columns = 0;
    std::vector<unsigned char> rgb;  // three bytes a pixel, row after row
};

// A bundled photo, reduced by `shrink` in both directions by averaging shrink x shrink blocks.
Photo loadPhoto(const std::string& file, int shrink) {
    const char* l_pDir = std::getenv("BPT_EXAMPLES_DIR");
    const std::string l_path = std::string(l_pDir != nullptr ? l_pDir : "examples") + "/photos/" + file;
    int w = 0, h = 0, l_iChannels = 0;
    unsigned char* l_pPixels = stbi_load(l_path.c_str(), &w, &h, &l_iChannels, 3);
    if (l_pPixels == nullptr) throw std::runtime_error("cannot read " + l_path);
    Photo p;
    p.name = file;
    p.rows = h / shrink;
    p.columns = w / shrink;
    p.rgb.resize(static_cast<std::size_t>(p.rows) * p.columns * 3);
    for (int r = 0; r < p.rows; ++r) {
        for (int c = 0; c < p.columns; ++c) {
            for (int k = 0; k < 3; ++k) {
                unsigned l_uiSum = 0;
                for (int dr = 0; dr < shrink; ++dr) {
                    for (int dc = 0; dc < shrink; ++dc)
                        l_uiSum +=
                            l_pPixels[(static_cast<std::size_t>(r * shrink + dr) * w + (c * shrink + dc)) * 3 + k];
                }
                const unsigned l_uiCount = static_cast<unsigned>(shrink * shrink);
                p.rgb[(static_cast<std::size_t>(r) * p.columns + c) * 3 + k] =
                    static_cast<unsigned char>((l_uiSum + l_uiCount / 2) / l_uiCount);
            }
        }
    }
    stbi_image_free(l_pPixels);
    return p;
}

struct PhotoCase {
    const char* file;
    int shrink;
};

class PhotoRoutes : public ::testing::TestWithParam<PhotoCase> {
protected:
    const Photo& photo() const {
        static std::unique_ptr<Photo> s_photo;
        static std::string s_key;
        const std::string l_key = std::string(GetParam().file) + "/" + std::to_string(GetParam().shrink);
        if (s_key != l_key) {
            s_photo = std::make_unique<Photo>(loadPhoto(GetParam().file, GetParam().shrink));
            s_key = l_key;
        }
        return *s_photo;
    }
};

void fillStorage(const Photo& p, S_CImageStorage& storage) {
    storage.assignRgbBytes(static_cast<short>(p.rows), static_cast<short>(p.columns), p.rgb.data());
}

// The live graph after stage one as plain values, in the order the engine holds it: the heap
// (each position's link ends and cost bits, and the cost mirror), then every live region in heap
// order of its first link end: index, colour bits, size, tree node, pel list, and its adjacency
// list as the live links it holds, in list order. Removed links are left out: the fast route
// drops them from the lists when it renumbers, and nothing reads them.
std::vector<std::uint64_t> liveGraph(const M_RSST& e) {
    std::vector<std::uint64_t> v{e.nreg, e.nlink, e.m_bCostsOrdered};
    std::vector<bool> l_abSeen(static_cast<std::size_t>(e.m_sWidth) * e.m_sHeight, false);
    for (unsigned p = 1; p <= e.nlink; ++p) {
        const M_RSST::RSSTLink& L = *e.m_pLPA[p];
        v.insert(v.end(), {static_cast<std::uint64_t>(L.m_iFirst), static_cast<std::uint64_t>(L.m_iSecond),
                           L.m_uiHeapPos, bitsOf(L.m_dCost), bitsOf(e.m_pdHeapCost[p])});
    }
    for (unsigned p = 1; p <= e.nlink; ++p) {
        for (const int r : {e.m_pLPA[p]->m_iFirst, e.m_pLPA[p]->m_iSecond}) {
            if (l_abSeen[static_cast<std::size_t>(r)]) continue;
            l_abSeen[static_cast<std::size_t>(r)] = true;
            const M_RSST::RSSTRegion& R = e.m_pRegions[r];
            v.insert(v.end(), {static_cast<std::uint64_t>(r), bitsOf(R.m_dL), bitsOf(R.m_dU), bitsOf(R.m_dV),
                               R.m_uiSize, static_cast<std::uint64_t>(R.m_iTreeNode)});
            for (const M_RSST::RSSTPel* l_pPel = R.m_pFirstPel; l_pPel != nullptr; l_pPel = l_pPel->m_pNext)
                v.push_back(static_cast<std::uint64_t>(l_pPel->m_iPixel));
            v.push_back(~std::uint64_t{0});
            for (const M_RSST::RSSTLinkNode* n = R.m_pLinkList; n != nullptr; n = n->m_pNext) {
                if (n->m_pLink->m_uiHeapPos != 0) v.push_back(n->m_pLink->m_uiHeapPos);
            }
            v.push_back(~std::uint64_t{0});
        }
    }
    return v;
}

// The photo pre-segmented through the facade on either route, the fast one with four threads.
struct Twins {
    BptSegmenter::Impl fast, plain;
    explicit Twins(const Photo& p) {
        fast.threads = 4;
        plain.route = Route::PLAIN;
        fast.init(p.columns, p.rows, p.rgb.data());
        plain.init(p.columns, p.rows, p.rgb.data());
    }
};

std::vector<int> treeFields(const CBinaryTree& tree) {
    std::vector<int> v;
    for (int i = 0; i < tree.m_iNumberOfNodes; ++i) {
        const STreeNode& n = tree.m_pNodes[i];
        v.insert(v.end(), {n.firstChild, n.secondChild, n.parent, n.x, n.y});
    }
    return v;
}

TEST_P(PhotoRoutes, StageOneGivesThePlanesAndTheLiveGraphOfThePlainRoute) {
    const Photo& p = photo();
    S_CImageStorage l_image;
    fillStorage(p, l_image);
    // The fast route with four threads and with one, then the plain route.
    struct Run {
        Route route;
        int threads;
    };
    const Run l_runs[] = {{Route::FAST, 4}, {Route::FAST, 1}, {Route::PLAIN, 1}};
    std::vector<std::uint64_t> l_graphs[3];
    std::vector<int> l_trees[3];
    std::vector<std::uint64_t> l_planes[3], l_planesAfter[3];
    const auto l_planeBits = [](const M_RSST& engine, std::vector<std::uint64_t>& bits) {
        for (const T_Array<double>* l_pPlane : {&engine.m_aL, &engine.m_aU, &engine.m_aV}) {
            for (int x = 0; x < engine.m_sWidth; ++x)
                for (int y = 0; y < engine.m_sHeight; ++y) bits.push_back(bitsOf(l_pPlane->m_ppArray[x][y]));
        }
    };
    for (const Run& l_run : l_runs) {
        const std::size_t k = static_cast<std::size_t>(&l_run - l_runs);
        M_RSST l_engine;
        CBinaryTree l_tree;
        l_engine.m_eRoute = l_run.route;
        l_engine.m_iThreads = l_run.threads;
        l_engine.convertInput2LUV(&l_image);
        l_engine.setSizeDependentParameters();
        l_planeBits(l_engine, l_planes[k]);
        l_tree.allocateTree(l_engine.m_sHeight * l_engine.m_sWidth);
        // As in processFrame, with the image at hand: the fast route lets the planes go while
        // the compact graph merges and converts the image again for stage two.
        l_engine.m_pInput = &l_image;
        l_engine.rsst_initAndMergeStageOne(&l_tree, INITREGNUM);
        ASSERT_EQ(l_engine.nreg, INITREGNUM);
        l_planeBits(l_engine, l_planesAfter[k]);
        l_graphs[k] = liveGraph(l_engine);
        l_trees[k] = treeFields(l_tree);
    }
    for (const std::size_t k : {0, 1}) {
        SCOPED_TRACE(std::to_string(l_runs[k].threads) + " threads");
        EXPECT_TRUE(l_planes[k] == l_planes[2]);
        EXPECT_TRUE(l_planesAfter[k] == l_planes[2]);
        EXPECT_TRUE(l_trees[k] == l_trees[2]);
        EXPECT_TRUE(l_graphs[k] == l_graphs[2]);
    }
    EXPECT_TRUE(l_planesAfter[2] == l_planes[2]);
}

// Pre-segmentation and seven segment calls through the facade on either route, the fast one
// pre-segmented with four threads and with one, and segmenting with four threads and with one
// (the call with one thread repeats the one before: nothing changes).
TEST_P(PhotoRoutes, SegmenterGivesTheTreeStatisticsAndMasksOfThePlainRoute) {
    const Photo& p = photo();
    Twins l_twins(p);
    BptSegmenter::Impl l_single;
    l_single.threads = 1;
    l_single.init(p.columns, p.rows, p.rgb.data());
    const CSemiAutImgSeg& F = *l_twins.fast.segmentation;
    const CSemiAutImgSeg& S = *l_single.segmentation;
    const CSemiAutImgSeg& P = *l_twins.plain.segmentation;
    ASSERT_EQ(F.route(), Route::FAST);
    ASSERT_EQ(P.route(), Route::PLAIN);
    ASSERT_EQ(F.m_rsst.m_iThreads, 4);
    ASSERT_EQ(S.m_rsst.m_iThreads, 1);
    ASSERT_TRUE(F.hasMaskCache());
    ASSERT_TRUE(S.hasMaskCache());
    ASSERT_FALSE(P.hasMaskCache());
    for (const CSemiAutImgSeg* l_pFast : {&F, &S}) {
        SCOPED_TRACE(std::to_string(l_pFast->m_rsst.m_iThreads) + " threads");
        EXPECT_TRUE(treeFields(l_pFast->m_tree) == treeFields(P.m_tree));
        for (unsigned n = 2; n <= INITREGNUM; ++n) {
            SCOPED_TRACE(n);
            EXPECT_TRUE(sameBits(l_pFast->m_rsst.m_adCost[n], P.m_rsst.m_adCost[n]));
            EXPECT_TRUE(sameBits(l_pFast->m_rsst.m_adColorVar[n], P.m_rsst.m_adColorVar[n]));
            EXPECT_TRUE(sameBits(l_pFast->m_rsst.m_adContrast[n], P.m_rsst.m_adContrast[n]));
        }
    }
    const int R = p.rows, C = p.columns;
    // One call after another on the same objects, as a user draws: a stroke more (the cut of the
    // tree may stay, and only labels change), a few dots more (zones renumbered), other dots,
    // one kind only (all undecided, through the plain steps), and the first strokes again.
    bpt_bench::Canvas l_dotted = bpt_bench::strokes(R, C, true);
    for (int k = 1; k <= 3; ++k) {
        l_dotted.dot(R * k / 4, C / 3, SCRIBBLE_BACKGROUND);
        l_dotted.dot(R / 2, C * k / 4 + 1, SCRIBBLE_FOREGROUND);
    }
    bpt_bench::Canvas l_sets[] = {
        bpt_bench::strokes(R, C, false),  bpt_bench::strokes(R, C, true),    l_dotted,
        bpt_bench::scattered(R, C, true), bpt_bench::scattered(R, C, false), bpt_bench::Canvas(R, C),
        bpt_bench::strokes(R, C, false)};
    l_sets[5].stroke(0.3, 0.3, 0.7, 0.7, SCRIBBLE_FOREGROUND);  // one kind only: all undecided
    for (const bpt_bench::Canvas& l_set : l_sets) {
        SCOPED_TRACE(&l_set - l_sets);
        std::vector<unsigned char> l_plainResult(static_cast<std::size_t>(R) * C, 99);
        l_twins.plain.update(l_set.bytes.data(), l_plainResult.data());
        // The fast route with four threads and with one: the count changes no bit.
        for (const int l_iThreads : {4, 1}) {
            SCOPED_TRACE(std::to_string(l_iThreads) + " threads");
            l_twins.fast.threads = l_iThreads;
            l_twins.fast.segmentation->setThreads(l_iThreads);
            std::vector<unsigned char> l_fastResult(static_cast<std::size_t>(R) * C, 99);
            l_twins.fast.update(l_set.bytes.data(), l_fastResult.data());
            ASSERT_TRUE(l_fastResult == l_plainResult);
            segmentation_test::expectSameState(F, P);
        }
        std::vector<unsigned char> l_singleResult(static_cast<std::size_t>(R) * C, 99);
        l_single.update(l_set.bytes.data(), l_singleResult.data());
        ASSERT_TRUE(l_singleResult == l_plainResult);
        segmentation_test::expectSameState(S, P);
    }
}

// Below getMask's mask cache, the plain steps with the fast forms of the root-to-leaves
// propagation and of the assignment against their literal forms, on the photo's own tree.
TEST_P(PhotoRoutes, PropagationAndAssignmentGiveTheZonesOfThePlainRoute) {
    const Photo& p = photo();
    Twins l_twins(p);
    CSemiAutImgSeg& F = *l_twins.fast.segmentation;
    CSemiAutImgSeg& P = *l_twins.plain.segmentation;
    const int R = p.rows, C = p.columns;
    for (const bpt_bench::Canvas& l_set : {bpt_bench::strokes(R, C, true), bpt_bench::scattered(R, C, false)}) {
        IntPlane l_labels(R, C, LABEL_NONE);
        for (std::size_t i = 0; i < l_labels.pixels.size(); ++i) {
            const unsigned char b = l_set.bytes[i];
            l_labels.pixels[i] = b == SCRIBBLE_FOREGROUND   ? LABEL_FOREGROUND
                                 : b == SCRIBBLE_BACKGROUND ? LABEL_BACKGROUND
                                                            : LABEL_NONE;
        }
        for (CSemiAutImgSeg* seg : {&F, &P}) {
            ASSERT_TRUE(seg->initializeTreeFromScribbles(l_labels.rowArray()));
            seg->constructMaskWithFilling(l_labels.rowArray());
        }
        ASSERT_GT(F.m_tree.m_iNumberOfZones, 1);
        segmentation_test::expectSameState(F, P);
    }
}

// A pre-segmentation file written after init and read back: the same tree, node for node, and
// the same masks in both modes, for strokes and for strokes with scattered dots; loaded with four
// threads (the mask cache built beside the refined partition) and with one (one after the other).
TEST_P(PhotoRoutes, PresegmentationFileGivesTheTreeAndMasksOfInit) {
    const Photo& p = photo();
    char l_acFolder[] = "/tmp/bpt-photo-presegmentation-XXXXXX";
    ASSERT_NE(::mkdtemp(l_acFolder), nullptr);
    const std::string l_path = std::string(l_acFolder) + "/photo.bptseg";
    BptSegmenter::Impl l_initialised, l_loaded, l_loadedAlone;
    l_initialised.init(p.columns, p.rows, p.rgb.data());
    l_initialised.savePresegmentation(l_path);
    l_loaded.threads = 4;
    l_loaded.initFromPresegmentation(p.columns, p.rows, p.rgb.data(), l_path, nullptr);
    l_loadedAlone.threads = 1;
    l_loadedAlone.initFromPresegmentation(p.columns, p.rows, p.rgb.data(), l_path, nullptr);
    std::remove(l_path.c_str());
    ::rmdir(l_acFolder);
    EXPECT_TRUE(treeFields(l_loaded.segmentation->m_tree) == treeFields(l_initialised.segmentation->m_tree));
    EXPECT_TRUE(treeFields(l_loadedAlone.segmentation->m_tree) == treeFields(l_initialised.segmentation->m_tree));
    ASSERT_TRUE(l_loaded.segmentation->hasMaskCache());
    ASSERT_TRUE(l_loadedAlone.segmentation->hasMaskCache());
    EXPECT_EQ(l_loaded.segmentation->m_refined.regions(), l_initialised.segmentation->m_refined.regions());
    EXPECT_EQ(l_loadedAlone.segmentation->m_refined.regions(), l_initialised.segmentation->m_refined.regions());
    const std::size_t l_uiPixels = static_cast<std::size_t>(p.rows) * p.columns;
    const bpt_bench::Canvas l_sets[] = {bpt_bench::strokes(p.rows, p.columns, false),
                                        bpt_bench::strokes(p.rows, p.columns, true),
                                        bpt_bench::scattered(p.rows, p.columns, false)};
    for (const bpt_bench::Canvas& l_set : l_sets) {
        SCOPED_TRACE(&l_set - l_sets);
        std::vector<unsigned char> l_expected(l_uiPixels), l_actual(l_uiPixels);
        l_initialised.update(l_set.bytes.data(), l_expected.data());
        for (BptSegmenter::Impl* l_pLoaded : {&l_loaded, &l_loadedAlone}) {
            l_pLoaded->update(l_set.bytes.data(), l_actual.data());
            EXPECT_TRUE(l_actual == l_expected) << "exact, threads " << l_pLoaded->threads;
        }
        segmentation_test::expectSameState(*l_loaded.segmentation, *l_initialised.segmentation);
        segmentation_test::expectSameState(*l_loadedAlone.segmentation, *l_initialised.segmentation);
        l_initialised.updateRefined(l_set.bytes.data(), l_expected.data());
        for (BptSegmenter::Impl* l_pLoaded : {&l_loaded, &l_loadedAlone}) {
            l_pLoaded->updateRefined(l_set.bytes.data(), l_actual.data());
            EXPECT_TRUE(l_actual == l_expected) << "refined, threads " << l_pLoaded->threads;
        }
    }
}

// The pixel hash of the pre-segmentation files through the processor's SHA instructions, where
// it has them, against the plain compression, on the photo's bytes.
TEST_P(PhotoRoutes, PixelHashOfThePlainRoute) {
    const Photo& p = photo();
    EXPECT_EQ(bpt::presegfile::hashPixels(p.rgb.data(), p.rows, p.columns, Route::FAST),
              bpt::presegfile::hashPixels(p.rgb.data(), p.rows, p.columns, Route::PLAIN));
}

INSTANTIATE_TEST_SUITE_P(Photos, PhotoRoutes,
                         ::testing::Values(PhotoCase{"astronaut.png", 1}, PhotoCase{"kite-2560x1600.jpg", 2}),
                         [](const ::testing::TestParamInfo<PhotoCase>& l_info) {
                             return l_info.param.shrink == 1 ? std::string("astronaut_512x512")
                                                             : std::string("kite_1280x800");
                         });

// The offline routines' fast routes on a photo's own statistics: the median contrast of its full
// region graph and of a partly merged one, and the mapping search on samples drawn from the
// graph's links. The photo is reduced to 128 x 128 (about 32000 links) so that the quadratic
// plain routes, the selection sort of the median and the double loop over the sample pairs,
// finish in a few seconds.
class OfflinePhotoRoutes : public PhotoRoutes {};

// The engine on the photo's full region graph, one region per pixel.
struct PhotoGraph {
    S_CImageStorage image;
    CBinaryTree tree;
    M_RSST engine;
    explicit PhotoGraph(const Photo& p) {
        fillStorage(p, image);
        engine.convertInput2LUV(&image);
        engine.setSizeDependentParameters();
        tree.allocateTree(engine.m_sHeight * engine.m_sWidth);
        engine.rsst_initRSST(&tree);
    }
};

double medianContrastOn(M_RSST& engine, Route route) {
    engine.m_eRoute = route;
    return engine.calcMedianContrast(0.05);
}

TEST_P(OfflinePhotoRoutes, MedianContrastOfThePlainRoute) {
    PhotoGraph G(photo());
    M_RSST& R = G.engine;
    ASSERT_GT(R.nlink, 30000u);
    const double l_dFull = medianContrastOn(R, Route::PLAIN);
    EXPECT_TRUE(sameBits(medianContrastOn(R, Route::FAST), l_dFull));
    // Stage one down to 2000 regions: region means that are no longer pixel colours.
    R.merge_AvgColorAndSize(false, 2000);
    ASSERT_EQ(R.nreg, 2000u);
    const double l_dMerged = medianContrastOn(R, Route::PLAIN);
    EXPECT_TRUE(sameBits(medianContrastOn(R, Route::FAST), l_dMerged));
    // Below the cap of 2000, so the comparisons are of medians, not of the cap.
    EXPECT_LT(l_dFull, 2000.0);
    EXPECT_LT(l_dMerged, 2000.0);
    EXPECT_LT(l_dFull, l_dMerged);
}

TEST_P(OfflinePhotoRoutes, MappingSearchWritesTheLinesOfThePlainRoute) {
    PhotoGraph G(photo());
    M_RSST& R = G.engine;
    const int W = R.m_sWidth, H = R.m_sHeight;
    // The labels of a stage-one partition of 100 regions: links inside a region are the good
    // samples, links across a boundary the bad ones.
    std::vector<int> l_label(static_cast<std::size_t>(W) * H, -1);
    {
        PhotoGraph l_merged(photo());
        l_merged.engine.merge_AvgColorAndSize(false, INITREGNUM);
        const M_RSST& M = l_merged.engine;
        for (unsigned p = 1; p <= M.nlink; ++p) {
            for (const int r : {M.m_pLPA[p]->m_iFirst, M.m_pLPA[p]->m_iSecond})
                for (const M_RSST::RSSTPel* l_pPel = M.m_pRegions[r].m_pFirstPel; l_pPel != nullptr;
                     l_pPel = l_pPel->m_pNext)
                    l_label[static_cast<std::size_t>(l_pPel->m_iPixel)] = r;
        }
    }
    ASSERT_EQ(std::count(l_label.begin(), l_label.end(), -1), 0);
    // Every link of the full graph gives a sample: weight 1 + |du| / 64, value the squared
    // distance of the two pixels, argument dL / 2000 (about -0.05 to 0.05, where the correction
    // acts). The frame's rows are cut in three bands, three images.
    const double* const* const L = R.m_aL.getPtr2Array();
    const double* const* const U = R.m_aU.getPtr2Array();
    const double* const* const V = R.m_aV.getPtr2Array();
    const offline_test::ScratchDirectory l_dir;
    std::string l_good, l_bad;
    char l_line[96];
    for (int l_iBand = 0; l_iBand < 3; ++l_iBand) {
        for (unsigned p = 1; p <= R.nlink; ++p) {
            const int a = R.m_pLPA[p]->m_iFirst, b = R.m_pLPA[p]->m_iSecond;
            const int xa = a % W, ya = a / W, xb = b % W, yb = b / W;
            if (xa * 3 / W != l_iBand) continue;
            const double dL = L[xa][ya] - L[xb][yb], du = U[xa][ya] - U[xb][yb], dv = V[xa][ya] - V[xb][yb];
            std::snprintf(l_line, sizeof l_line, "%f %f %f\n", 1 + std::abs(du) / 64, (dL * dL + du * du) + dv * dv,
                          dL / 2000);
            (l_label[static_cast<std::size_t>(a)] == l_label[static_cast<std::size_t>(b)] ? l_good : l_bad) += l_line;
        }
        l_good += "0 0 0\n";
        l_bad += "0 0 0\n";
    }
    offline_test::writeFile("good.txt", l_good);
    offline_test::writeFile("bad.txt", l_bad);
    ASSERT_GT(std::count(l_bad.begin(), l_bad.end(), '\n'), 1000);
    std::string l_reports[2], l_prob2[2];
    for (const Route l_route : {Route::FAST, Route::PLAIN}) {
        const int k = l_route == Route::FAST ? 0 : 1;
        std::remove("prob2.txt");
        M_RSST l_search;
        l_search.m_eRoute = l_route;
        l_reports[k] = offline_test::stderrOf([&] { l_search.findOptimumMapping(); });
        l_prob2[k] = offline_test::readFile("prob2.txt");
    }
    EXPECT_GE(std::count(l_reports[1].begin(), l_reports[1].end(), '\t'), 3)
        << "the search should improve several times";
    EXPECT_EQ(l_reports[0], l_reports[1]);
    EXPECT_EQ(l_prob2[0], l_prob2[1]);
}

INSTANTIATE_TEST_SUITE_P(Photos, OfflinePhotoRoutes, ::testing::Values(PhotoCase{"astronaut.png", 4}),
                         [](const ::testing::TestParamInfo<PhotoCase>&) { return std::string("astronaut_128x128"); });

}  // namespace
