// The mask cache's driver: builds the cache after pre-segmentation and answers getMask through
// it, from the scribbled leaves to the zone records, the changed tree nodes and the mask. The
// cache itself (maskcache/) knows nothing of the zone records and their assignment.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <new>
#include <system_error>
#include <thread>

#include "common/parallel.h"
#include "interactive/csemiautimgseg.h"
#include "interactive/csemiautimgseg_fast_lanes.h"
#include "interactive/maskcache/csemiautimgseg_fast_maskcache.h"

using bpt::parallelFor;

void CSemiAutImgSeg::buildMaskCache() {
    m_pMaskCache.reset();
    // The copies only speed getMask up: without the memory for them the plain route serves.
    // Progress, when pre_segment has a listener, which gives the mask cache the first six tenths
    // of what follows the engine (the refined mode's partition takes the rest).
    try {
        m_pMaskCache = SMaskCache::build(m_tree, m_image, threadsOnRoute(), m_rsst.m_progress);
    } catch (const std::bad_alloc&) {
        m_pMaskCache.reset();
    }
}

void CSemiAutImgSeg::buildMaskCacheBesideRefined() {
    // Each build keeps the thread count for its own threaded passes (measured: sharing the count
    // out between the two took longer, their passes on one thread being most of their time). The
    // partition, on the calling thread, reports the progress of both and may be cancelled; the
    // mask cache's listener only stops it once the partition has failed or been cancelled, so
    // that the way out does not wait for a build that is thrown away. The calling thread keeps
    // the listener hearing while it waits for the mask cache.
    const int l_iThreads = threadsOnRoute();
    std::unique_ptr<SMaskCache> l_pCache;
    std::exception_ptr l_error;
    struct StopWhenAsked : ProgressListener {
        std::atomic<bool> stop{false};
        bool progress(double) override { return !stop.load(std::memory_order_relaxed); }
    } l_stopper;
    // A flag rather than a future, whose shared state would bring calls of a later glibc into
    // the jar's natives (tools/dev/check_natives.sh).
    std::atomic<bool> l_bDone{false};
    const auto l_build = [&] {
        try {
            ProgressMeter l_stoppable(&l_stopper);
            l_pCache = SMaskCache::build(m_tree, m_image, l_iThreads, l_stoppable);
        } catch (const std::bad_alloc&) {
            l_pCache.reset();  // the plain route serves, as in buildMaskCache
        } catch (...) {
            l_error = std::current_exception();
        }
        l_bDone.store(true, std::memory_order_release);
    };
    std::thread l_thread;
    try {
        l_thread = std::thread(l_build);
    } catch (const std::system_error&) {
        l_build();  // no thread to be had: one after the other
    }
    // Joined on every way out, a cancel of the partition included, which stops it first.
    struct Joined {
        std::thread& thread;
        std::atomic<bool>& stop;
        ~Joined() {
            stop.store(true, std::memory_order_relaxed);
            if (thread.joinable()) thread.join();
        }
    } l_joined{l_thread, l_stopper.stop};
    ProgressMeter& l_progress = m_rsst.m_progress;
    m_refined.build(m_tree, m_image, l_iThreads, &l_progress);
    while (!l_bDone.load(std::memory_order_acquire)) {
        l_progress.keepAlive();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (l_thread.joinable()) l_thread.join();
    if (l_error) std::rethrow_exception(l_error);
    m_pMaskCache = std::move(l_pCache);
}

void CSemiAutImgSeg::forgetWrittenTree() {
    if (m_pMaskCache) m_pMaskCache->m_written.known = false;
}

CSemiAutImgSeg::SMaskCache* CSemiAutImgSeg::usableMaskCache() {
    SMaskCache* const l_pCache = m_pMaskCache.get();
    return l_pCache != nullptr && l_pCache->describes(m_tree) ? l_pCache : nullptr;
}

bool CSemiAutImgSeg::getMaskFromCache(int** scribbles, int** mask) {
    SMaskCache* const l_pCache = usableMaskCache();
    if (l_pCache == nullptr) return false;
    if (!l_pCache->collectScribbledLeaves(scribbles, m_image.m_sWidth, m_image.m_sHeight)) return false;
    if (!zonesFromCache()) return false;
    writeMaskFromCache(mask, nullptr, SByteCodes{});
    return true;
}

bool CSemiAutImgSeg::getMaskFromBytes(const unsigned char* scribbles, int** mask, unsigned char* result,
                                      const SByteCodes& codes) {
    SMaskCache* const l_pCache = m_eRoute == Route::FAST ? usableMaskCache() : nullptr;
    if (l_pCache == nullptr) return false;
    l_pCache->collectScribbledBytes(scribbles, m_image.m_sWidth, m_image.m_sHeight, codes.scribbleForeground,
                                    codes.scribbleBackground);
    if (!zonesFromCache()) return false;
    writeMaskFromCache(mask, result, codes);
    return true;
}

// From the scribbled leaves to labelled zones, records and nodes, as constructMaskWithFilling
// leaves them. False, before anything outside the cache changed, without both kinds of scribble
// (the plain route has a whole pass to do anyway) and with too many zones, whose error the plain
// route raises from the state it defines.
bool CSemiAutImgSeg::zonesFromCache() {
    SMaskCache* const l_pCache = m_pMaskCache.get();
    if (l_pCache->m_aiFGLeaves.empty() || l_pCache->m_aiBGLeaves.empty()) return false;
    const int l_iUpdated = l_pCache->propagateToRoot();
    const int Z = l_pCache->findZoneTops();
    if (Z > static_cast<int>(MAX_ZONES) - 1) return false;

    m_tree.m_iNumberOfFGLeaves = static_cast<int>(l_pCache->m_aiFGLeaves.size());
    m_tree.m_iNumberOfBGLeaves = static_cast<int>(l_pCache->m_aiBGLeaves.size());
    std::copy(l_pCache->m_aiFGLeaves.begin(), l_pCache->m_aiFGLeaves.end(), m_tree.m_piFGLeaves);
    std::copy(l_pCache->m_aiBGLeaves.begin(), l_pCache->m_aiBGLeaves.end(), m_tree.m_piBGLeaves);
    bpt::nodeUpdateCounterSet(l_iUpdated);
    m_tree.m_iNumberOfZones = Z;
    l_pCache->cutIntoRuns();
    const bool l_bCompared = l_pCache->compareWithWritten();

    const int l_iThreads = threadsOnRoute();
    neighbourhoods_ExtractFromCache(Z, l_iThreads, l_bCompared);
    calcMinFGBGDistances();
    assignRegionsOnRoute();
    l_pCache->writeChangedNodes(m_neighbourhoods, m_tree.m_pNodes, l_iThreads, l_bCompared);
    return true;
}

// Every leaf ends with its zone's label: decided zones keep their top's label, and the
// assignment gives undecided zones theirs. Pixels without a leaf are left as they are in the
// mask. With result bytes (row after row), every pixel also gets the code of its mask value in
// the same pass, where the facade would read the mask plane once more.
void CSemiAutImgSeg::writeMaskFromCache(int** mask, unsigned char* result, const SByteCodes& codes) {
    SMaskCache& l_cache = *m_pMaskCache;
    const int Z = m_tree.m_iNumberOfZones;
    l_cache.m_aiZoneLabels.resize(static_cast<std::size_t>(Z));
    for (int z = 0; z < Z; ++z) l_cache.m_aiZoneLabels[z] = m_neighbourhoods[z].label;
    const int* const l_piLabel = l_cache.m_aiZoneLabels.data();
    const int H = m_image.m_sWidth, W = m_image.m_sHeight;
    const auto l_code = [&codes](int label) {
        return label == LABEL_FOREGROUND   ? codes.resultForeground
               : label == LABEL_BACKGROUND ? codes.resultBackground
                                           : codes.resultUndecided;
    };
    // Zones come in long runs along a row: each run is one fill of the mask (and the result).
    parallelFor(threadsOnRoute(), H, std::max(1, SMaskCache::MINIMUM_PART / std::max(1, W)),
                [&](int first, int end, int /*part*/) {
                    for (int r = first; r < end; ++r) {
                        const std::uint16_t* const l_puZone = &l_cache.m_auZoneMap[static_cast<std::size_t>(r) * W];
                        int* const l_piMask = mask[r];
                        unsigned char* const l_pucResult =
                            result != nullptr ? result + static_cast<std::size_t>(r) * W : nullptr;
                        for (int c = 0; c < W;) {
                            const int l_iEnd = bpt::lanes::runEnd(l_puZone, c, W);
                            if (l_puZone[c] != SMaskCache::NO_ZONE_16) {
                                const int l_iLabel = l_piLabel[l_puZone[c]];
                                std::fill(l_piMask + c, l_piMask + l_iEnd, l_iLabel);
                                if (l_pucResult != nullptr)
                                    std::fill(l_pucResult + c, l_pucResult + l_iEnd, l_code(l_iLabel));
                            } else if (l_pucResult != nullptr) {
                                for (int k = c; k < l_iEnd; ++k) l_pucResult[k] = l_code(l_piMask[k]);
                            }
                            c = l_iEnd;
                        }
                    }
                });
}

// neighbourhoods_ExtractReg without the tree: records reset and labelled (every leaf of a zone
// carries its top's label), the pixel counts and colour sums of every zone from the sums in
// preorder (integer sums: exact, whatever adds them), the zone map brought up to date (rows on
// several threads where it is rebuilt), then the neighbour lists, whose order is the order of
// first meeting, on the calling thread.
void CSemiAutImgSeg::neighbourhoods_ExtractFromCache(int zones, int threads, bool compared) {
    SMaskCache& l_cache = *m_pMaskCache;
    const std::vector<SMaskCache::SRun>& l_runs = l_cache.m_runs;
    l_cache.m_zoneSums.assign(static_cast<std::size_t>(zones), SZoneSums{});
    for (std::size_t k = 0; k < l_runs.size(); ++k) {
        if (l_runs[k].code == SMaskCache::CODE_MIXED) continue;
        const int l_iEnd = k + 1 < l_runs.size() ? l_runs[k + 1].start : l_cache.m_iNumberOfNodes;
        l_cache.sumsOfRun(l_runs[k].start, l_iEnd, l_cache.m_zoneSums[l_runs[k].code - SMaskCache::CODE_FIRST_ZONE]);
    }
    for (int z = 0; z < zones; ++z) {
        neighbourhoods_Clean(static_cast<unsigned>(z));
        m_neighbourhoods[z].label = l_cache.m_aiTopLabels[z];
    }
    neighbourhoods_AddSums(zones, l_cache.m_zoneSums.data());
    neighbourhoods_MeanColours(zones);

    const int H = m_image.m_sWidth, W = m_image.m_sHeight;
    l_cache.updateZoneMap(H, W, threads, compared);
    const std::uint16_t* const l_puMap = l_cache.m_auZoneMap.data();
    const auto l_row = [l_puMap, W](int r) { return l_puMap + static_cast<std::size_t>(r) * W; };
    for (int i = 0; i <= H - 4; ++i) neighbourhoods_LinkUndecidedZones(l_row(i), l_row(i + 1), l_row(i + 2));
}
