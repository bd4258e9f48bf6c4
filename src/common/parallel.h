#ifndef BPT_COMMON_PARALLEL_H
#define BPT_COMMON_PARALLEL_H

// parallelFor and the segmenters' default thread count, for the threaded passes of the engine, the
// mask cache, the refined mode and the facade.
#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

// Threads for passes whose parts write disjoint data, so that no order among them can change a
// bit. Every thread is started and joined inside one call: none outlives it, and nothing is
// shared between calls or between the objects that make them.

namespace bpt {

// The thread count a segmenter starts with: the machine's cores, at most 4, at least 1.
int defaultThreadCount();

// The number of parts parallelFor cuts [0, count) into: at most `threads`, none smaller than
// minimumPart (but at least one).
inline int parallelParts(int threads, int count, int minimumPart) {
    return std::max(1, std::min(threads, count / std::max(1, minimumPart)));
}

// Calls body(first, end, part) on consecutive parts 0, 1, ... of [0, count) that together cover
// it once, on up to `threads` threads, the first part on the calling thread, and returns when all
// are done. With one part it is the single call body(0, count, 0) on the calling thread.
// A thread the system refuses to start leaves its part to the calling thread. The first
// exception of a part is rethrown once every part has finished.
template <class Body>
void parallelFor(int threads, int count, int minimumPart, const Body& body) {
    const int l_iParts = parallelParts(threads, count, minimumPart);
    if (l_iParts <= 1) {
        if (count > 0) body(0, count, 0);
        return;
    }
    std::vector<std::exception_ptr> l_errors(static_cast<std::size_t>(l_iParts));
    const auto l_run = [&](int part) {
        const int l_iFirst = static_cast<int>(static_cast<long long>(count) * part / l_iParts);
        const int l_iEnd = static_cast<int>(static_cast<long long>(count) * (part + 1) / l_iParts);
        try {
            body(l_iFirst, l_iEnd, part);
        } catch (...) {
            l_errors[static_cast<std::size_t>(part)] = std::current_exception();
        }
    };
    std::vector<std::thread> l_threads;
    std::vector<int> l_leftOver;
    for (int part = 1; part < l_iParts; ++part) {
        try {
            l_threads.emplace_back(l_run, part);
        } catch (const std::system_error&) {
            l_leftOver.push_back(part);
        }
    }
    l_run(0);
    for (const int part : l_leftOver) l_run(part);
    for (std::thread& l_thread : l_threads) l_thread.join();
    for (const std::exception_ptr& l_error : l_errors) {
        if (l_error) std::rethrow_exception(l_error);
    }
}

}  // namespace bpt

#endif
