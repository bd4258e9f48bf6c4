/*
 * Keeps one mutex-guarded list of paths for the whole process, filled by TextFile's destructor and
 * emptied by its reader.
 */
#include "rsst/offline/offline_files.h"

#include <mutex>
#include <utility>

namespace bpt::offline {

namespace {

std::mutex g_failedMutex;
std::vector<std::string> g_failedWrites;

}  // namespace

void noteFailedWrite(const std::string& path) {
    const std::lock_guard<std::mutex> l_lock(g_failedMutex);
    g_failedWrites.push_back(path);
}

std::vector<std::string> takeFailedWrites() {
    const std::lock_guard<std::mutex> l_lock(g_failedMutex);
    // Read and emptied under one lock, so no path noted meanwhile is lost.
    return std::exchange(g_failedWrites, {});
}

}  // namespace bpt::offline
