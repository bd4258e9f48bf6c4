// The fast route of the assignment of undecided zones: two confidence queues instead of a scan
// of all zones per decision.
#include <queue>
#include <vector>

#include "interactive/csemiautimgseg.h"
#include "interactive/csemiautimgseg_zones.h"

namespace {

using bpt::zones::backgroundConfidence;
using bpt::zones::foregroundConfidence;

// The undecided zones ranked by one of the two confidences, as assignUnlabelledZoneWithMaxConfid
// ranks them by its scan: the highest confidence first, the lowest zone number among equals, and
// only confidences strictly above 0 (so never NaN). Entries go stale when their zone is decided
// or re-ranked; a stale entry is dropped when it reaches the top.
class ConfidenceQueue {
public:
    struct Entry {
        double confidence;
        int zone;
        unsigned version;
    };

    void push(double confidence, int zone, unsigned version) {
        if (confidence > 0.0) m_heap.push(Entry{confidence, zone, version});
    }

    // The best live entry, or null; versions[z] is the current version of zone z.
    const Entry* top(const SNeighbourhood* records, const std::vector<unsigned>& versions) {
        while (!m_heap.empty()) {
            const Entry& l_entry = m_heap.top();
            if (records[l_entry.zone].label == LABEL_NONE && versions[l_entry.zone] == l_entry.version) return &l_entry;
            m_heap.pop();
        }
        return nullptr;
    }

private:
    struct Lower {
        bool operator()(const Entry& a, const Entry& b) const {
            if (a.confidence != b.confidence) return a.confidence < b.confidence;
            return a.zone > b.zone;
        }
    };
    std::priority_queue<Entry, std::vector<Entry>, Lower> m_heap;
};

}  // namespace

// Decides the same zones in the same order as assignRegions, which repeats
// assignUnlabelledZoneWithMaxConfid and recalcFGBGMinDistances until no zone can be decided, but
// finds each best zone through two confidence queues instead of a scan of all zones: confidences
// change only for the undecided neighbours of the zone just decided, so only those are re-ranked.
void CSemiAutImgSeg::assignRegionsByConfidenceQueues() {
    const int Z = m_tree.m_iNumberOfZones;
    if (Z <= 0) return;
    std::vector<unsigned> l_versions(static_cast<std::size_t>(Z), 0u);
    ConfidenceQueue l_fgQueue;
    ConfidenceQueue l_bgQueue;
    const auto l_rank = [&](int z) {
        ++l_versions[z];
        l_fgQueue.push(foregroundConfidence(m_neighbourhoods[z]), z, l_versions[z]);
        l_bgQueue.push(backgroundConfidence(m_neighbourhoods[z]), z, l_versions[z]);
    };
    for (int z = 0; z < Z; ++z) {
        if (m_neighbourhoods[z].label == LABEL_NONE) l_rank(z);
    }

    for (;;) {
        const ConfidenceQueue::Entry* const l_pFG = l_fgQueue.top(m_neighbourhoods, l_versions);
        const ConfidenceQueue::Entry* const l_pBG = l_bgQueue.top(m_neighbourhoods, l_versions);
        if (l_pFG == nullptr && l_pBG == nullptr) return;
        const double l_fg = l_pFG != nullptr ? l_pFG->confidence : 0.0;
        const double l_bg = l_pBG != nullptr ? l_pBG->confidence : 0.0;
        int l_iZone;
        if (l_fg > l_bg) {
            l_iZone = l_pFG->zone;
            m_neighbourhoods[l_iZone].label = LABEL_FOREGROUND;
        } else {
            l_iZone = l_pBG->zone;
            m_neighbourhoods[l_iZone].label = LABEL_BACKGROUND;
        }
        recalcFGBGMinDistances(l_iZone);
        for (const SNeighbour* l_pNode = m_neighbourhoods[l_iZone].pFirstNeighbour; l_pNode != nullptr;
             l_pNode = l_pNode->pNext) {
            if (m_neighbourhoods[l_pNode->zone].label == LABEL_NONE) l_rank(l_pNode->zone);
        }
    }
}
