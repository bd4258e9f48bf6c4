#ifndef BPT_BENCH_BENCH_ARGUMENTS_H
#define BPT_BENCH_BENCH_ARGUMENTS_H

// The command line of a benchmark program: [benchmark flags] [--routes=fast|plain|both]
// photo.ppm... The photos are read by the program, one at a time where it keeps none of them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "routes.h"

namespace bpt_bench {

struct BenchmarkArguments {
    std::vector<RouteRun> m_routes;
    std::vector<std::string> m_photos;  // the paths of the photo fixtures, in command-line order
};

// Takes the route flags (routes.h) and then Google Benchmark's own flags out of the command line;
// what is left are the photos. False, after the usage line on standard error, when the program
// needs photos and none is given.
inline bool readBenchmarkArguments(int argc, char** argv, bool photosNeeded, BenchmarkArguments& arguments) {
    arguments.m_routes = routesFromArguments(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (photosNeeded && argc < 2) {
        std::fprintf(stderr, "usage: %s [benchmark flags] photo.ppm...\n", argv[0]);
        return false;
    }
    for (int i = 1; i < argc; ++i) arguments.m_photos.emplace_back(argv[i]);
    return true;
}

}  // namespace bpt_bench

#endif
