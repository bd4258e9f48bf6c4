// The offline tuning routines where their literal forms would be quadratic. Usage:
// bench_tuning [benchmark flags] [--routes=fast|plain|both] photo.ppm...
// BM_FindOptimumMapping/<n>: the grid search on good.txt and bad.txt of n random samples each
// (one image, so every score compares n^2 pairs). BM_CalcMedianContrast/<photo>: the median
// contrast of the full region graph of each photo (one region per pixel, about two links per
// pixel). BM_MedianAwkward: the median of two million values of which some lie at or above 1e9,
// which the sort leaves in place, so the median follows the selection sort itself.
// BM_Median/<n>: the median of n random contrasts. The plain routes (selection sort, double loop
// over the pairs) run only at the sizes where they finish: n = 5000 for the search, 32768 for the
// median; their names carry "/plain".
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_arguments.h"
#include "ppm_fixture.h"
#include "rsst/m_rsst.h"
#include "rsst/offline/crsstmapping.h"
#include "tree/cbinarytree.h"

namespace {

// Standard error goes to /dev/null while the object lives: the search reports every better setting.
class QuietStderr {
public:
    QuietStderr() : m_iSaved(dup(2)) {
        std::fflush(stderr);
        const int l_iNull = open("/dev/null", O_WRONLY);
        dup2(l_iNull, 2);
        close(l_iNull);
    }
    ~QuietStderr() {
        std::fflush(stderr);
        dup2(m_iSaved, 2);
        close(m_iSaved);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int m_iSaved;
};

void writeSamples(const std::string& path, int count, unsigned seed, float shift) {
    std::mt19937 l_rng(seed);
    std::uniform_real_distribution<float> l_unit(0.0f, 1.0f), l_s(-0.004f, 0.03f);
    std::FILE* l_pFile = std::fopen(path.c_str(), "w");
    for (int i = 0; i < count; ++i)
        std::fprintf(l_pFile, "%f %f %f\n", 0.5f + l_unit(l_rng), l_unit(l_rng) + shift, l_s(l_rng));
    std::fprintf(l_pFile, "0 0 0\n");
    std::fclose(l_pFile);
}

void BM_FindOptimumMapping(benchmark::State& state, Route route) {
    const std::filesystem::path l_previous = std::filesystem::current_path();
    std::string l_dir = (std::filesystem::temp_directory_path() / "bpt-bench-XXXXXX").string();
    if (mkdtemp(l_dir.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::filesystem::current_path(l_dir);
    writeSamples("good.txt", static_cast<int>(state.range(0)), 1, 0.0f);
    writeSamples("bad.txt", static_cast<int>(state.range(0)), 2, 0.3f);
    M_RSST l_engine;
    l_engine.m_eRoute = route;
    for (auto _ : state) {
        const QuietStderr l_quiet;
        l_engine.findOptimumMapping();
    }
    std::filesystem::current_path(l_previous);
    std::filesystem::remove_all(l_dir);
}

void BM_CalcMedianContrast(benchmark::State& state, S_CImageStorage* image) {
    M_RSST l_engine;
    CBinaryTree l_tree;
    l_engine.convertInput2LUV(image);
    l_engine.setSizeDependentParameters();
    l_tree.allocateTree(l_engine.m_sHeight * l_engine.m_sWidth);
    l_engine.rsst_initRSST(&l_tree);
    for (auto _ : state) benchmark::DoNotOptimize(l_engine.calcMedianContrast(0.05));
    state.counters["links"] = l_engine.nlink;
    state.SetItemsProcessed(state.iterations() * l_engine.nlink);
}

void BM_MedianAwkward(benchmark::State& state) {
    std::mt19937 l_rng(7);
    std::uniform_real_distribution<float> l_value(0.0f, 3000.0f);
    std::bernoulli_distribution l_large(static_cast<double>(state.range(0)) / 100);
    std::vector<float> l_values(2000000);
    for (float& v : l_values) v = l_large(l_rng) ? 2e9f : l_value(l_rng);
    for (auto _ : state) benchmark::DoNotOptimize(median(l_values.data(), static_cast<int>(l_values.size())));
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(l_values.size()));
}

void BM_Median(benchmark::State& state, Route route) {
    std::mt19937 l_rng(8);
    std::uniform_real_distribution<float> l_value(0.0f, 3000.0f);
    std::vector<float> l_values(static_cast<std::size_t>(state.range(0)));
    for (float& v : l_values) v = l_value(l_rng);
    for (auto _ : state) benchmark::DoNotOptimize(median(l_values.data(), static_cast<int>(l_values.size()), route));
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(l_values.size()));
}

}  // namespace

int main(int argc, char** argv) {
    bpt_bench::BenchmarkArguments l_arguments;
    bpt_bench::readBenchmarkArguments(argc, argv, false, l_arguments);
    for (const bpt_bench::RouteRun& r : l_arguments.m_routes) {
        auto* l_pSearch = benchmark::RegisterBenchmark((std::string("BM_FindOptimumMapping") + r.suffix).c_str(),
                                                       BM_FindOptimumMapping, r.route);
        l_pSearch->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3);
        if (r.route == Route::FAST) l_pSearch->Arg(100000);
        benchmark::RegisterBenchmark((std::string("BM_Median") + r.suffix).c_str(), BM_Median, r.route)
            ->Arg(32768)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("BM_MedianAwkward", BM_MedianAwkward)
        ->Arg(0)
        ->Arg(1)
        ->Arg(60)
        ->Unit(benchmark::kMillisecond);
    std::vector<std::unique_ptr<S_CImageStorage>> l_images;
    for (const std::string& l_path : l_arguments.m_photos) {
        const bpt_bench::PpmImage l_photo = bpt_bench::readPpm(l_path);
        l_images.push_back(std::make_unique<S_CImageStorage>());
        bpt_bench::fillStorage(l_photo, *l_images.back());
        benchmark::RegisterBenchmark(("BM_CalcMedianContrast/" + l_photo.m_name).c_str(), BM_CalcMedianContrast,
                                     l_images.back().get())
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
