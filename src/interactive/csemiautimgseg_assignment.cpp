#include <queue>
#include <vector>

#include "interactive/csemiautimgseg.h"

namespace {

// Above any squared distance between two L*u*v* colours: "no decided neighbour of this kind".
constexpr double INITIAL_MIN_DISTANCE = 1000000.0;

// Squared colour distance of two zones; colour[] holds v*, u*, L*, summed in the L, u, v order.
double zoneDistance(const SNeighbourhood& a, const SNeighbourhood& b) {
    const double dL = a.colour[2] - b.colour[2];
    const double du = a.colour[1] - b.colour[1];
    const double dv = a.colour[0] - b.colour[0];
    return (dL * dL + du * du) + dv * dv;
}

// A decided neighbour at distance d: foreground lowers the distance to foreground, any other
// label the distance to background.
void lowerDistance(SNeighbourhood& zone, int neighbourLabel, double d) {
    if (neighbourLabel == LABEL_FOREGROUND) {
        if (d < zone.minDistanceFG) zone.minDistanceFG = d;
    } else if (d < zone.minDistanceBG) {
        zone.minDistanceBG = d;
    }
}

// 1 - F / S and 1 - B / S with S = F + B; both NaN when the two distances are 0.
double foregroundConfidence(const SNeighbourhood& zone) {
    const double S = zone.minDistanceFG + zone.minDistanceBG;
    return 1.0 - zone.minDistanceFG / S;
}

double backgroundConfidence(const SNeighbourhood& zone) {
    const double S = zone.minDistanceFG + zone.minDistanceBG;
    return 1.0 - zone.minDistanceBG / S;
}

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

void CSemiAutImgSeg::calcMinFGBGDistances() {
    const int Z = m_tree.m_iNumberOfZones;
    for (int z = 0; z < Z; ++z) {
        SNeighbourhood& l_zone = m_neighbourhoods[z];
        if (l_zone.label != LABEL_NONE) continue;
        l_zone.minDistanceFG = INITIAL_MIN_DISTANCE;
        l_zone.minDistanceBG = INITIAL_MIN_DISTANCE;
        for (const SNeighbour* l_pNode = l_zone.pFirstNeighbour; l_pNode != nullptr; l_pNode = l_pNode->pNext) {
            const SNeighbourhood& l_other = m_neighbourhoods[l_pNode->zone];
            if (l_other.label == LABEL_NONE) continue;
            lowerDistance(l_zone, l_other.label, zoneDistance(l_zone, l_other));
        }
    }
}

int CSemiAutImgSeg::assignUnlabelledZoneWithMaxConfid() {
    const int Z = m_tree.m_iNumberOfZones;
    if (Z <= 0) return -1;
    int l_iBestFG = -1;
    int l_iBestBG = -1;
    double l_bestFGConfidence = 0.0;
    double l_bestBGConfidence = 0.0;
    for (int z = 0; z < Z; ++z) {
        if (m_neighbourhoods[z].label != LABEL_NONE) continue;
        // Strict comparisons: the lowest zone wins among equals, and NaN never wins.
        const double l_fg = foregroundConfidence(m_neighbourhoods[z]);
        const double l_bg = backgroundConfidence(m_neighbourhoods[z]);
        if (l_fg > l_bestFGConfidence) {
            l_bestFGConfidence = l_fg;
            l_iBestFG = z;
        }
        if (l_bg > l_bestBGConfidence) {
            l_bestBGConfidence = l_bg;
            l_iBestBG = z;
        }
    }
    if (l_iBestFG < 0 && l_iBestBG < 0) return -1;
    if (l_bestFGConfidence > l_bestBGConfidence) {
        m_neighbourhoods[l_iBestFG].label = LABEL_FOREGROUND;
        return l_iBestFG;
    }
    m_neighbourhoods[l_iBestBG].label = LABEL_BACKGROUND;  // background wins a tie
    return l_iBestBG;
}

void CSemiAutImgSeg::recalcFGBGMinDistances(int zone) {
    if (zone < 0 || zone >= m_tree.m_iNumberOfZones) return;
    const SNeighbourhood& l_decided = m_neighbourhoods[zone];
    for (const SNeighbour* l_pNode = l_decided.pFirstNeighbour; l_pNode != nullptr; l_pNode = l_pNode->pNext) {
        SNeighbourhood& l_other = m_neighbourhoods[l_pNode->zone];
        if (l_other.label != LABEL_NONE) continue;
        lowerDistance(l_other, l_decided.label, zoneDistance(l_decided, l_other));
    }
}

// Decides the same zones in the same order as repeating assignUnlabelledZoneWithMaxConfid and
// recalcFGBGMinDistances until no zone can be decided, but finds each best zone through two
// confidence queues instead of a scan of all zones: confidences change only for the undecided
// neighbours of the zone just decided, so only those are re-ranked.
void CSemiAutImgSeg::assignRegions() {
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
