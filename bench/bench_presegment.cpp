// Pre-segmentation of real photos: M_RSST::processFrame from the colour storage to the finished
// partition tree, one call per iteration. Usage: bench_presegment [benchmark flags] photo.ppm...
// Each photo registers BM_PreSegment/<name>, BM_PreSegmentListened/<name> (the same with a progress
// listener) and BM_PreSegmentStages/<name>; the last runs the
// steps of processFrame one by one and reports the time of stage one (input conversion, graph
// and mean-colour merging) and of stage two (models, contours, colour-and-contour merging).
// --routes=plain or --routes=both (tests/support/routes.h) time the plain route as well. Each of the three
// runs with one thread ("/threads:1") and with the engine's default count (the machine's cores up
// to 4), which the plain route ignores; BM_PreSegmentStages also reports the input conversion's
// share of stage one (convert_s).
// BM_Init/<name>/threads:N times the whole init of the facade (BptSegmenter::init: the engine's
// pre-segmentation, the mask cache and the refined mode's partition), fast route only.
// BM_RefinedPrepare/<name> times what init adds for the refined mode (CRefinedSegmentation::build
// from the finished tree), with the bytes a pixel that it keeps.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench_arguments.h"
#include "common/parallel.h"
#include "ppm_fixture.h"
#include "refined/crefinedsegmentation.h"
#include "rsst/m_rsst.h"
#include "segmenter/bptsegmenter.h"
#include "tree/cbinarytree.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void BM_PreSegment(benchmark::State& state, S_CImageStorage* image, Route route, int threads) {
    for (auto _ : state) {
        CBinaryTree l_tree;
        M_RSST l_engine;
        l_engine.m_eRoute = route;
        l_engine.m_iThreads = threads;
        l_engine.processFrame(*image, l_tree);
        benchmark::DoNotOptimize(l_tree.m_pNodes);
    }
    state.SetItemsProcessed(state.iterations() * image->m_sWidth * image->m_sHeight);
}

// processFrame with a progress listener attached that only counts what it hears: the cost of
// listening, beside BM_PreSegment without one.
class CountingListener : public ProgressListener {
public:
    bool progress(double) override {
        ++m_uiCalls;
        return true;
    }
    unsigned m_uiCalls = 0;
};

void BM_PreSegmentListened(benchmark::State& state, S_CImageStorage* image, Route route, int threads) {
    CountingListener l_listener;
    for (auto _ : state) {
        CBinaryTree l_tree;
        M_RSST l_engine;
        l_engine.m_eRoute = route;
        l_engine.m_iThreads = threads;
        l_engine.m_progress.attach(&l_listener);
        l_engine.processFrame(*image, l_tree);
        benchmark::DoNotOptimize(l_tree.m_pNodes);
    }
    state.counters["reports"] = benchmark::Counter(l_listener.m_uiCalls, benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * image->m_sWidth * image->m_sHeight);
}

// The steps of processFrame, in its order, with a clock around each stage.
void BM_PreSegmentStages(benchmark::State& state, S_CImageStorage* image, Route route, int threads) {
    double l_dConversion = 0, l_dStageOne = 0, l_dStageTwo = 0;
    for (auto _ : state) {
        CBinaryTree l_tree;
        M_RSST l_engine;
        l_engine.m_eRoute = route;
        l_engine.m_iThreads = threads;
        const Clock::time_point l_start = Clock::now();
        l_engine.convertInput2LUV(image);
        l_dConversion += secondsSince(l_start);
        l_engine.setSizeDependentParameters();
        l_tree.allocateTree(l_engine.m_sHeight * l_engine.m_sWidth);
        l_engine.rsst_initAndMergeStageOne(&l_tree, INITREGNUM);
        l_dStageOne += secondsSince(l_start);

        const Clock::time_point l_middle = Clock::now();
        l_engine.rsst_mergeStageTwo();
        l_engine.rsst_freeMemory();
        l_dStageTwo += secondsSince(l_middle);
    }
    state.counters["convert_s"] = benchmark::Counter(l_dConversion, benchmark::Counter::kAvgIterations);
    state.counters["stage1_s"] = benchmark::Counter(l_dStageOne, benchmark::Counter::kAvgIterations);
    state.counters["stage2_s"] = benchmark::Counter(l_dStageTwo, benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * image->m_sWidth * image->m_sHeight);
}

void BM_Init(benchmark::State& state, const bpt_bench::PpmImage* photo, int threads) {
    for (auto _ : state) {
        BptSegmenter l_segmenter;
        l_segmenter.setThreads(threads);
        l_segmenter.init(photo->m_iColumns, photo->m_iRows, photo->m_rgb.data());
        benchmark::DoNotOptimize(l_segmenter.width());
    }
    state.SetItemsProcessed(state.iterations() * photo->m_iColumns * photo->m_iRows);
}

void BM_RefinedPrepare(benchmark::State& state, S_CImageStorage* image) {
    CBinaryTree l_tree;
    {
        M_RSST l_engine;
        l_engine.processFrame(*image, l_tree);
    }
    double l_dBytes = 0;
    for (auto _ : state) {
        CRefinedSegmentation l_refined;
        l_refined.build(l_tree, *image);
        l_dBytes = static_cast<double>(l_refined.bytes());
        benchmark::DoNotOptimize(l_dBytes);
    }
    state.counters["bytes_per_pixel"] = l_dBytes / (static_cast<double>(image->m_sWidth) * image->m_sHeight);
    state.SetItemsProcessed(state.iterations() * image->m_sWidth * image->m_sHeight);
}

}  // namespace

int main(int argc, char** argv) {
    bpt_bench::BenchmarkArguments l_arguments;
    if (!bpt_bench::readBenchmarkArguments(argc, argv, true, l_arguments)) return 2;
    const std::vector<bpt_bench::RouteRun>& l_routes = l_arguments.m_routes;
    std::vector<std::unique_ptr<S_CImageStorage>> l_images;
    std::vector<std::unique_ptr<bpt_bench::PpmImage>> l_photos;
    for (const std::string& l_path : l_arguments.m_photos) {
        l_photos.push_back(std::make_unique<bpt_bench::PpmImage>(bpt_bench::readPpm(l_path)));
        const bpt_bench::PpmImage& l_photo = *l_photos.back();
        l_images.push_back(std::make_unique<S_CImageStorage>());
        bpt_bench::fillStorage(l_photo, *l_images.back());
        S_CImageStorage* l_pImage = l_images.back().get();
        for (const bpt_bench::RouteRun& r : l_routes) {
            for (const int l_iThreads : {1, bpt::defaultThreadCount()}) {
                const std::string l_suffix = std::string(r.suffix) + "/threads:" + std::to_string(l_iThreads);
                benchmark::RegisterBenchmark(("BM_PreSegment/" + l_photo.m_name + l_suffix).c_str(), BM_PreSegment,
                                             l_pImage, r.route, l_iThreads)
                    ->Unit(benchmark::kMillisecond);
                benchmark::RegisterBenchmark(("BM_PreSegmentStages/" + l_photo.m_name + l_suffix).c_str(),
                                             BM_PreSegmentStages, l_pImage, r.route, l_iThreads)
                    ->Unit(benchmark::kMillisecond);
                benchmark::RegisterBenchmark(("BM_PreSegmentListened/" + l_photo.m_name + l_suffix).c_str(),
                                             BM_PreSegmentListened, l_pImage, r.route, l_iThreads)
                    ->Unit(benchmark::kMillisecond);
                if (l_iThreads == bpt::defaultThreadCount()) break;  // a machine of one core
            }
        }
        for (const int l_iThreads : {1, bpt::defaultThreadCount()}) {
            benchmark::RegisterBenchmark(
                ("BM_Init/" + l_photo.m_name + "/threads:" + std::to_string(l_iThreads)).c_str(), BM_Init, &l_photo,
                l_iThreads)
                ->Unit(benchmark::kMillisecond);
            if (l_iThreads == bpt::defaultThreadCount()) break;  // a machine of one core
        }
        benchmark::RegisterBenchmark(("BM_RefinedPrepare/" + l_photo.m_name).c_str(), BM_RefinedPrepare, l_pImage)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
