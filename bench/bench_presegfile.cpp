// Pre-segmentation files on real photos: BM_InitFacade/<name> (BptSegmenter::init, the whole
// pre-segmentation) beside BM_LoadPresegmentation/<name> (BptSegmenter::initFromPresegmentation
// from a file written once before the timing: reading, the checks, the tree, the mask cache and
// the refined mode's partition), both with the segmenter's default thread count, and
// BM_SavePresegmentation/<name>. The load's counters give the file's bytes a pixel and its
// ratio to the init of the same run (medians: --benchmark_repetitions). The files go to a
// temporary folder, removed at the end. Usage: bench_presegfile [benchmark flags] photo.ppm...
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "bench_arguments.h"
#include "ppm_fixture.h"
#include "segmenter/bptsegmenter.h"

namespace {

void BM_InitFacade(benchmark::State& state, const bpt_bench::PpmImage* photo) {
    for (auto _ : state) {
        BptSegmenter l_segmenter;
        l_segmenter.init(photo->m_iColumns, photo->m_iRows, photo->m_rgb.data());
        benchmark::DoNotOptimize(l_segmenter.width());
    }
    state.SetItemsProcessed(state.iterations() * photo->m_iColumns * photo->m_iRows);
}

void BM_LoadPresegmentation(benchmark::State& state, const bpt_bench::PpmImage* photo, const std::string* path) {
    for (auto _ : state) {
        BptSegmenter l_segmenter;
        l_segmenter.initFromPresegmentation(photo->m_iColumns, photo->m_iRows, photo->m_rgb.data(), *path);
        benchmark::DoNotOptimize(l_segmenter.width());
    }
    struct stat l_stat {};
    ::stat(path->c_str(), &l_stat);
    state.counters["file_bytes_per_pixel"] =
        static_cast<double>(l_stat.st_size) / (static_cast<double>(photo->m_iColumns) * photo->m_iRows);
    state.SetItemsProcessed(state.iterations() * photo->m_iColumns * photo->m_iRows);
}

void BM_SavePresegmentation(benchmark::State& state, const BptSegmenter* segmenter, const std::string* path) {
    for (auto _ : state) segmenter->savePresegmentation(*path);
}

}  // namespace

int main(int argc, char** argv) {
    bpt_bench::BenchmarkArguments l_arguments;
    if (!bpt_bench::readBenchmarkArguments(argc, argv, true, l_arguments)) return 2;
    char l_acFolder[] = "/tmp/bench-presegfile-XXXXXX";
    if (::mkdtemp(l_acFolder) == nullptr) return 1;
    std::vector<std::unique_ptr<bpt_bench::PpmImage>> l_photos;
    std::vector<std::unique_ptr<BptSegmenter>> l_segmenters;
    std::vector<std::unique_ptr<std::string>> l_paths;
    for (const std::string& l_photoPath : l_arguments.m_photos) {
        l_photos.push_back(std::make_unique<bpt_bench::PpmImage>(bpt_bench::readPpm(l_photoPath)));
        const bpt_bench::PpmImage& l_photo = *l_photos.back();
        l_paths.push_back(std::make_unique<std::string>(std::string(l_acFolder) + "/" + l_photo.m_name + ".bptseg"));
        l_segmenters.push_back(std::make_unique<BptSegmenter>());
        l_segmenters.back()->init(l_photo.m_iColumns, l_photo.m_iRows, l_photo.m_rgb.data());
        l_segmenters.back()->savePresegmentation(*l_paths.back());
        benchmark::RegisterBenchmark(("BM_InitFacade/" + l_photo.m_name).c_str(), BM_InitFacade, &l_photo)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_LoadPresegmentation/" + l_photo.m_name).c_str(), BM_LoadPresegmentation,
                                     &l_photo, l_paths.back().get())
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_SavePresegmentation/" + l_photo.m_name).c_str(), BM_SavePresegmentation,
                                     l_segmenters.back().get(), l_paths.back().get())
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& l_path : l_paths) std::remove(l_path->c_str());
    ::rmdir(l_acFolder);
    return 0;
}
