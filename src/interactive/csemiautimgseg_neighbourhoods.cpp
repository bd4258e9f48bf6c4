#include <algorithm>

#include "common/errormsg.h"
#include "interactive/csemiautimgseg.h"
#include "storage/s_imagestorage.h"

namespace {

constexpr double RESET_MIN_DISTANCE = 5000000.0;
constexpr int NO_ZONE = -1;  // zone map value of a pixel that is no leaf of the tree

// Number of the zone of every leaf pixel, [row][column]; NO_ZONE elsewhere.
void fillZoneMap(int** zoneMap, int rows, int columns) {
    for (int r = 0; r < rows; ++r) std::fill(zoneMap[r], zoneMap[r] + columns, NO_ZONE);
}

// Integer part of the mean of one channel sum: a byte, since every summand is one.
unsigned char meanByte(double sum, int numberOfPixels) {
    return static_cast<unsigned char>(static_cast<int>(sum / numberOfPixels));
}

}  // namespace

void CSemiAutImgSeg::neighbourhoods_Clean(unsigned int zone) {
    SNeighbourhood& l_record = m_neighbourhoods[zone];
    SNeighbour* l_pNode = l_record.pFirstNeighbour;
    while (l_pNode != nullptr) {
        SNeighbour* const l_pNext = l_pNode->pNext;
        delete l_pNode;
        l_pNode = l_pNext;
    }
    l_record.pFirstNeighbour = nullptr;
    l_record.pLastNeighbour = nullptr;
    l_record.label = LABEL_NONE;
    l_record.numberOfPixels = 0;
    l_record.colour[0] = 0.0;
    l_record.colour[1] = 0.0;
    l_record.colour[2] = 0.0;
    l_record.minDistanceFG = RESET_MIN_DISTANCE;
    l_record.minDistanceBG = RESET_MIN_DISTANCE;
}

void CSemiAutImgSeg::neighbourhoods_UpdateListOfNeighbours(int zone, int neighbour) {
    SNeighbourhood& l_record = m_neighbourhoods[zone];
    for (SNeighbour* l_pNode = l_record.pFirstNeighbour; l_pNode != nullptr; l_pNode = l_pNode->pNext) {
        if (l_pNode->zone == neighbour) {
            ++l_pNode->count;
            return;
        }
    }
    // Appending keeps the list in the order in which the neighbouring zones are first met.
    SNeighbour* const l_pNew = new SNeighbour{neighbour, 1, l_record.pLastNeighbour, nullptr};
    if (l_record.pLastNeighbour == nullptr)
        l_record.pFirstNeighbour = l_pNew;
    else
        l_record.pLastNeighbour->pNext = l_pNew;
    l_record.pLastNeighbour = l_pNew;
}

void CSemiAutImgSeg::neighbourhoods_ExtractReg(CBinaryTree* tree) {
    if (tree == nullptr) return;
    // The colour storage's x extent is the number of image rows, its y extent the columns.
    const int H = m_image.m_sWidth;
    const int W = m_image.m_sHeight;
    const int Z = tree->m_iNumberOfZones;
    const int n = tree->m_iNumberOfLeaves;
    if (Z > static_cast<int>(MAX_ZONES) - 1) ErrorMsg("neighbourhoods_ExtractReg -> TOO MANY REGIONS!");

    for (int z = 0; z < Z; ++z) neighbourhoods_Clean(static_cast<unsigned>(z));

    S_ImageStorage l_zoneMap;
    l_zoneMap.allocateStorage(static_cast<short>(H), static_cast<short>(W), PT_INT);
    int** const l_ppZone = l_zoneMap.getIntArray();
    fillZoneMap(l_ppZone, H, W);

    for (int i = 0; i < n; ++i) {
        const STreeNode& l_leaf = tree->m_pNodes[i];
        // The checked read comes first, so that a leaf outside the image raises the storage's
        // coordinate error before the unchecked zone map write.
        RgbPixel l_pixel;
        m_image.readPixelRgb(static_cast<short>(l_leaf.x), static_cast<short>(l_leaf.y), l_pixel);
        l_ppZone[l_leaf.x][l_leaf.y] = l_leaf.zone;
        SNeighbourhood& l_record = m_neighbourhoods[l_leaf.zone];
        ++l_record.numberOfPixels;
        l_record.label = l_leaf.label;
        l_record.colour[0] += l_pixel.b;
        l_record.colour[1] += l_pixel.g;
        l_record.colour[2] += l_pixel.r;
    }

    // One conversion per zone, applied to the truncated mean bytes rather than to the pixels.
    for (int z = 0; z < Z; ++z) {
        SNeighbourhood& l_record = m_neighbourhoods[z];
        double L, u, v;
        M_RSST::convertRgb2Luv(meanByte(l_record.colour[2], l_record.numberOfPixels),
                               meanByte(l_record.colour[1], l_record.numberOfPixels),
                               meanByte(l_record.colour[0], l_record.numberOfPixels), L, u, v);
        l_record.colour[0] = v;
        l_record.colour[1] = u;
        l_record.colour[2] = L;
    }

    // Centres lie in rows 1 to H - 3 and columns 1 to W - 3, so their neighbours never reach the
    // last row or column, which an odd image leaves without leaves. Only undecided zones need lists.
    for (int i = 0; i <= H - 4; ++i) {
        const int* const l_piAbove = l_ppZone[i];
        const int* const l_piCentre = l_ppZone[i + 1];
        const int* const l_piBelow = l_ppZone[i + 2];
        for (int j = 1; j <= W - 3; ++j) {
            const int c = l_piCentre[j];
            if (m_neighbourhoods[c].label != LABEL_NONE) continue;
            for (const int o : {l_piAbove[j], l_piBelow[j], l_piCentre[j - 1], l_piCentre[j + 1]}) {
                if (o != c) neighbourhoods_UpdateListOfNeighbours(c, o);
            }
        }
    }
    l_zoneMap.deallocateStorage();
}
