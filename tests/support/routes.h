#ifndef BPT_BENCH_ROUTES_H
#define BPT_BENCH_ROUTES_H

// The route choice of a benchmark program: --routes=fast (the default), --routes=plain or
// --routes=both, taken out of the arguments before the photo paths are read. A benchmark of the
// plain route carries "/plain" after its name; the fast route's names stay as they are.
#include <cstring>
#include <string>
#include <vector>

#include "common/route.h"

namespace bpt_bench {

struct RouteRun {
    Route route;
    const char* suffix;
};

inline std::vector<RouteRun> routesFromArguments(int& argc, char** argv) {
    std::vector<RouteRun> l_routes{{Route::FAST, ""}};
    int k = 1;
    for (int i = 1; i < argc; ++i) {
        const char* const a = argv[i];
        if (std::strcmp(a, "--routes=plain") == 0) {
            l_routes = {{Route::PLAIN, "/plain"}};
        } else if (std::strcmp(a, "--routes=both") == 0) {
            l_routes = {{Route::FAST, ""}, {Route::PLAIN, "/plain"}};
        } else if (std::strcmp(a, "--routes=fast") == 0) {
            l_routes = {{Route::FAST, ""}};
        } else {
            argv[k++] = argv[i];
        }
    }
    argc = k;
    return l_routes;
}

}  // namespace bpt_bench

#endif
