// Interactive segmentation of real photos: one update per iteration (scribble bytes in, result
// bytes out, what a segment call from Java does below JNI), after one pre-segmentation that
// stays outside the timing. Usage: bench_segment [benchmark flags] photo.ppm...
// Each photo registers BM_SegmentStrokes/<name> (a few brush strokes on the object in the middle
// and around the border) and BM_SegmentScattered/<name> (the same strokes and 3000 scattered
// dots, which cut the tree into many more zones). Iterations alternate between two scribble
// sets, as a user adding a stroke does; the counter "zones" is the mean zone count of a call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ppm_fixture.h"
#include "segmenter/bptsegmenter_impl.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Canvas {
    int rows, columns;
    Bytes bytes;  // one scribble byte a pixel, row after row

    Canvas(int r, int c) : rows(r), columns(c), bytes(static_cast<std::size_t>(r) * c, 0) {}

    void dot(int r, int c, unsigned char code) {
        if (r >= 0 && r < rows && c >= 0 && c < columns) bytes[static_cast<std::size_t>(r) * columns + c] = code;
    }

    // A brush stroke 5 pixels wide between two points given as fractions of the image.
    void stroke(double r0, double c0, double r1, double c1, unsigned char code) {
        const int a = static_cast<int>(r0 * rows), b = static_cast<int>(c0 * columns);
        const int e = static_cast<int>(r1 * rows), f = static_cast<int>(c1 * columns);
        const int l_iSteps = std::max({std::abs(e - a), std::abs(f - b), 1});
        for (int k = 0; k <= l_iSteps; ++k) {
            const int r = a + (e - a) * k / l_iSteps, c = b + (f - b) * k / l_iSteps;
            for (int dr = -2; dr <= 2; ++dr) {
                for (int dc = -2; dc <= 2; ++dc) dot(r + dr, c + dc, code);
            }
        }
    }
};

// Foreground strokes across the middle, background strokes along the border; the second set
// adds one stroke of each kind.
Canvas strokes(int rows, int columns, bool second) {
    Canvas l_canvas(rows, columns);
    l_canvas.stroke(0.40, 0.42, 0.60, 0.58, SCRIBBLE_FOREGROUND);
    l_canvas.stroke(0.60, 0.42, 0.40, 0.58, SCRIBBLE_FOREGROUND);
    l_canvas.stroke(0.50, 0.45, 0.50, 0.55, SCRIBBLE_FOREGROUND);
    l_canvas.stroke(0.05, 0.05, 0.05, 0.95, SCRIBBLE_BACKGROUND);
    l_canvas.stroke(0.95, 0.05, 0.95, 0.95, SCRIBBLE_BACKGROUND);
    l_canvas.stroke(0.05, 0.05, 0.95, 0.05, SCRIBBLE_BACKGROUND);
    l_canvas.stroke(0.05, 0.95, 0.95, 0.95, SCRIBBLE_BACKGROUND);
    if (second) {
        l_canvas.stroke(0.45, 0.50, 0.55, 0.50, SCRIBBLE_FOREGROUND);
        l_canvas.stroke(0.10, 0.10, 0.25, 0.30, SCRIBBLE_BACKGROUND);
    }
    return l_canvas;
}

// The strokes and 3000 single-pixel dots: foreground inside the middle third, background outside.
Canvas scattered(int rows, int columns, bool second) {
    Canvas l_canvas = strokes(rows, columns, second);
    std::mt19937 l_rng(second ? 2 : 1);
    for (int k = 0; k < 3000; ++k) {
        const int r = static_cast<int>(l_rng() % rows), c = static_cast<int>(l_rng() % columns);
        const bool l_bMiddle = 3 * r > rows && 3 * r < 2 * rows && 3 * c > columns && 3 * c < 2 * columns;
        l_canvas.dot(r, c, l_bMiddle ? SCRIBBLE_FOREGROUND : SCRIBBLE_BACKGROUND);
    }
    return l_canvas;
}

struct Case {
    BptSegmenter::Impl* segmenter;
    Canvas first, second;
};

void BM_Segment(benchmark::State& state, Case* c) {
    Bytes l_result(c->first.bytes.size());
    double l_dZones = 0;
    bool l_bSecond = false;
    for (auto _ : state) {
        const Canvas& l_scribbles = l_bSecond ? c->second : c->first;
        c->segmenter->update(l_scribbles.bytes.data(), l_result.data());
        benchmark::DoNotOptimize(l_result.data());
        l_dZones += c->segmenter->segmentation->m_tree.m_iNumberOfZones;
        l_bSecond = !l_bSecond;
    }
    state.counters["zones"] = benchmark::Counter(l_dZones, benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(c->first.bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s [benchmark flags] photo.ppm...\n", argv[0]);
        return 2;
    }
    // Pre-segmentation takes seconds a photo: once each, before any timing.
    std::vector<std::unique_ptr<BptSegmenter::Impl>> l_segmenters;
    std::vector<std::unique_ptr<Case>> l_cases;
    for (int i = 1; i < argc; ++i) {
        const bpt_bench::PpmImage l_photo = bpt_bench::readPpm(argv[i]);
        l_segmenters.push_back(std::make_unique<BptSegmenter::Impl>());
        BptSegmenter::Impl* const l_pSegmenter = l_segmenters.back().get();
        l_pSegmenter->init(l_photo.m_iColumns, l_photo.m_iRows, l_photo.m_rgb.data());
        const int R = l_photo.m_iRows, C = l_photo.m_iColumns;
        l_cases.push_back(std::make_unique<Case>(Case{l_pSegmenter, strokes(R, C, false), strokes(R, C, true)}));
        benchmark::RegisterBenchmark(("BM_SegmentStrokes/" + l_photo.m_name).c_str(), BM_Segment, l_cases.back().get())
            ->Unit(benchmark::kMillisecond);
        l_cases.push_back(std::make_unique<Case>(Case{l_pSegmenter, scattered(R, C, false), scattered(R, C, true)}));
        benchmark::RegisterBenchmark(("BM_SegmentScattered/" + l_photo.m_name).c_str(), BM_Segment, l_cases.back().get())
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
