// Interactive segmentation of real photos: one update per iteration (scribble bytes in, result
// bytes out, what a segment call from Java does below JNI), after one pre-segmentation that
// stays outside the timing. Usage: bench_segment [benchmark flags] photo.ppm...
// Each photo registers BM_SegmentStrokes/<name> (a few brush strokes on the object in the middle
// and around the border), BM_SegmentScattered/<name> (the same strokes and 3000 scattered
// dots, which cut the tree into many more zones) and BM_SegmentSession/<name> (15 strokes added
// one a call, then from the first again). The first two alternate between two scribble sets, as
// a user adding a stroke does; a session's calls include strokes that renumber the zones, so its
// time is what a call costs on average over a session. The counter "zones" is the mean zone count
// of a call.
// --routes=plain or --routes=both (tests/support/routes.h) time the plain route as well. Every benchmark
// runs with one thread ("/threads:1") and with the segmenter's default count (the machine's
// cores up to 4), which the plain route ignores.
// BM_SegmentRefinedStrokes/<name> and BM_SegmentRefinedScattered/<name> time the same calls in
// the refined mode, on the segmenter of the first route (the refined mode has no routes), with
// the default thread count.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_arguments.h"
#include "ppm_fixture.h"
#include "segmenter/detail/bptsegmenter_impl.h"
#include "strokes.h"

namespace {

using bpt_bench::Bytes;
using bpt_bench::Canvas;
using bpt_bench::scattered;
using bpt_bench::strokes;

struct Case {
    BptSegmenter::Impl* segmenter;
    std::vector<Canvas> sets;  // the scribble sets of successive calls, taken in turn
    BptSegmenter::Mode mode = BptSegmenter::Mode::Exact;
};

void BM_Segment(benchmark::State& state, Case* c, int threads) {
    c->segmenter->threads = threads;
    c->segmenter->segmentation->setThreads(threads);
    Bytes l_result(c->sets.front().bytes.size());
    double l_dZones = 0;
    std::size_t l_uiNext = 0;
    for (auto _ : state) {
        const Canvas& l_scribbles = c->sets[l_uiNext];
        if (c->mode == BptSegmenter::Mode::Refined)
            c->segmenter->updateRefined(l_scribbles.bytes.data(), l_result.data());
        else
            c->segmenter->update(l_scribbles.bytes.data(), l_result.data());
        benchmark::DoNotOptimize(l_result.data());
        if (c->mode == BptSegmenter::Mode::Exact) l_dZones += c->segmenter->segmentation->m_tree.m_iNumberOfZones;
        l_uiNext = (l_uiNext + 1) % c->sets.size();
    }
    state.counters["zones"] = benchmark::Counter(l_dZones, benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(l_result.size()));
}

}  // namespace

int main(int argc, char** argv) {
    bpt_bench::BenchmarkArguments l_arguments;
    if (!bpt_bench::readBenchmarkArguments(argc, argv, true, l_arguments)) return 2;
    const std::vector<bpt_bench::RouteRun>& l_routes = l_arguments.m_routes;
    // Pre-segmentation takes seconds a photo: once each, before any timing.
    std::vector<std::unique_ptr<BptSegmenter::Impl>> l_segmenters;
    std::vector<std::unique_ptr<Case>> l_cases;
    for (const std::string& l_path : l_arguments.m_photos) {
        const bpt_bench::PpmImage l_photo = bpt_bench::readPpm(l_path);
        for (const bpt_bench::RouteRun& r : l_routes) {
            l_segmenters.push_back(std::make_unique<BptSegmenter::Impl>());
            BptSegmenter::Impl* const l_pSegmenter = l_segmenters.back().get();
            l_pSegmenter->route = r.route;
            l_pSegmenter->init(l_photo.m_iColumns, l_photo.m_iRows, l_photo.m_rgb.data());
            const int R = l_photo.m_iRows, C = l_photo.m_iColumns;
            l_cases.push_back(std::make_unique<Case>(Case{l_pSegmenter, {strokes(R, C, false), strokes(R, C, true)}}));
            Case* const l_pStrokes = l_cases.back().get();
            l_cases.push_back(
                std::make_unique<Case>(Case{l_pSegmenter, {scattered(R, C, false), scattered(R, C, true)}}));
            Case* const l_pScattered = l_cases.back().get();
            l_cases.push_back(std::make_unique<Case>(Case{l_pSegmenter, bpt_bench::strokeSession(R, C)}));
            Case* const l_pSession = l_cases.back().get();
            for (const int l_iThreads : {1, bpt::defaultThreadCount()}) {
                const std::string l_suffix = r.suffix + std::string("/threads:") + std::to_string(l_iThreads);
                benchmark::RegisterBenchmark(("BM_SegmentStrokes/" + l_photo.m_name + l_suffix).c_str(), BM_Segment,
                                             l_pStrokes, l_iThreads)
                    ->Unit(benchmark::kMillisecond);
                benchmark::RegisterBenchmark(("BM_SegmentScattered/" + l_photo.m_name + l_suffix).c_str(), BM_Segment,
                                             l_pScattered, l_iThreads)
                    ->Unit(benchmark::kMillisecond);
                benchmark::RegisterBenchmark(("BM_SegmentSession/" + l_photo.m_name + l_suffix).c_str(), BM_Segment,
                                             l_pSession, l_iThreads)
                    ->Unit(benchmark::kMillisecond);
                if (l_iThreads == bpt::defaultThreadCount()) break;  // a machine of one core
            }
        }
        BptSegmenter::Impl* const l_pFirst = l_segmenters[l_segmenters.size() - l_routes.size()].get();
        const int R = l_photo.m_iRows, C = l_photo.m_iColumns;
        const BptSegmenter::Mode l_refined = BptSegmenter::Mode::Refined;
        l_cases.push_back(
            std::make_unique<Case>(Case{l_pFirst, {strokes(R, C, false), strokes(R, C, true)}, l_refined}));
        benchmark::RegisterBenchmark(("BM_SegmentRefinedStrokes/" + l_photo.m_name).c_str(), BM_Segment,
                                     l_cases.back().get(), bpt::defaultThreadCount())
            ->Unit(benchmark::kMillisecond);
        l_cases.push_back(
            std::make_unique<Case>(Case{l_pFirst, {scattered(R, C, false), scattered(R, C, true)}, l_refined}));
        benchmark::RegisterBenchmark(("BM_SegmentRefinedScattered/" + l_photo.m_name).c_str(), BM_Segment,
                                     l_cases.back().get(), bpt::defaultThreadCount())
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
