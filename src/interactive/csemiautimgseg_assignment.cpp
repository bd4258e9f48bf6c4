#include "interactive/csemiautimgseg.h"
#include "interactive/csemiautimgseg_zones.h"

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
        const double l_fg = bpt::zones::foregroundConfidence(m_neighbourhoods[z]);
        const double l_bg = bpt::zones::backgroundConfidence(m_neighbourhoods[z]);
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

void CSemiAutImgSeg::assignRegions() {
    int l_iZone;
    do {
        l_iZone = assignUnlabelledZoneWithMaxConfid();
        recalcFGBGMinDistances(l_iZone);
    } while (l_iZone >= 0);
}
