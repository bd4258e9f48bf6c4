#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "common/errormsg.h"
#include "interactive/csemiautimgseg.h"
#include "interactive/csemiautimgseg_fast_lanes.h"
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

// Zone map entry of every leaf, and the label of every zone: the label of its last leaf, which
// all of the zone's leaves share. A leaf outside the image raises the storage's coordinate error
// (through the checked read) before its unchecked zone map write.
void mapLeaves(const CBinaryTree& tree, const S_CImageStorage& image, int** zoneMap, SNeighbourhood* records) {
    int l_iRunZone = NO_ZONE;
    int l_iRunLabel = 0;
    for (int i = 0; i < tree.m_iNumberOfLeaves; ++i) {
        const STreeNode& l_leaf = tree.m_pNodes[i];
        const int x = l_leaf.x, y = l_leaf.y;
        if (x < 0 || x >= image.m_sWidth || y < 0 || y >= image.m_sHeight) {
            RgbPixel l_pixel;
            image.readPixelRgb(static_cast<short>(x), static_cast<short>(y), l_pixel);
        }
        zoneMap[x][y] = l_leaf.zone;
        // Leaves come in 2 x 2 pixel blocks, so runs of one zone are long.
        if (l_leaf.zone != l_iRunZone) {
            if (l_iRunZone != NO_ZONE) records[l_iRunZone].label = l_iRunLabel;
            l_iRunZone = l_leaf.zone;
        }
        l_iRunLabel = l_leaf.label;
    }
    if (l_iRunZone != NO_ZONE) records[l_iRunZone].label = l_iRunLabel;
}

// Adds a run of pixels of one zone to its record. The run's sums stay in integers: sums of
// bytes below 2^53 are exact in double, so adding a run's sum to a record gives the same value
// as adding its pixels one by one, in any order.
void addRun(SNeighbourhood& record, int numberOfPixels, long long red, long long green, long long blue) {
    record.numberOfPixels += numberOfPixels;
    record.colour[0] += static_cast<double>(blue);
    record.colour[1] += static_cast<double>(green);
    record.colour[2] += static_cast<double>(red);
}

// Calls add(zone, pixels, red, green, blue) for every run of one zone along one image row, with
// the run's integer sums. Summed row by row, both planes are read sequentially, where the leaf
// order would jump from row to row. Each pixel has at most one leaf, so this counts every leaf
// once.
template <class Add>
void sumZoneRuns(const S_CImageStorage& image, int row, const int* zones, const Add& add) {
    const int W = image.m_sHeight;
    // An RGB image's stored bytes are what readPixelRgb returns; other models convert.
    const RgbPixel* const l_pRgb = image.m_ColorModel == CM_RGB ? image.getRgbArray()[row] : nullptr;
    int c = 0;
    while (c < W) {
        const int z = zones[c];
        int l_iEnd = c + 1;
        while (l_iEnd < W && zones[l_iEnd] == z) ++l_iEnd;
        if (z != NO_ZONE) {
            long long l_red = 0, l_green = 0, l_blue = 0;
            if (l_pRgb != nullptr) {
                for (int k = c; k < l_iEnd; ++k) {
                    l_red += l_pRgb[k].r;
                    l_green += l_pRgb[k].g;
                    l_blue += l_pRgb[k].b;
                }
            } else {
                for (int k = c; k < l_iEnd; ++k) {
                    RgbPixel l_pixel;
                    image.readPixelRgb(static_cast<short>(row), static_cast<short>(k), l_pixel);
                    l_red += l_pixel.r;
                    l_green += l_pixel.g;
                    l_blue += l_pixel.b;
                }
            }
            add(z, l_iEnd - c, l_red, l_green, l_blue);
        }
        c = l_iEnd;
    }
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
    if (Z > static_cast<int>(MAX_ZONES) - 1) ErrorMsg("neighbourhoods_ExtractReg -> TOO MANY REGIONS!");

    for (int z = 0; z < Z; ++z) neighbourhoods_Clean(static_cast<unsigned>(z));

    S_ImageStorage l_zoneMap;
    l_zoneMap.allocateStorage(static_cast<short>(H), static_cast<short>(W), PT_INT);
    int** const l_ppZone = l_zoneMap.getIntArray();
    fillZoneMap(l_ppZone, H, W);
    mapLeaves(*tree, m_image, l_ppZone, m_neighbourhoods);

    for (int r = 0; r < H; ++r) neighbourhoods_SumColours(r, l_ppZone[r]);
    neighbourhoods_MeanColours(Z);
    // Centres lie in rows 1 to H - 3: the scan rows i are 0 to H - 4.
    for (int i = 0; i <= H - 4; ++i) neighbourhoods_LinkUndecidedZones(l_ppZone[i], l_ppZone[i + 1], l_ppZone[i + 2]);
    l_zoneMap.deallocateStorage();
}

// Pixel counts and colour sums of the zones of one image row. Summed row by row, both planes
// are read sequentially, where the leaf order would jump from row to row. Each pixel has at
// most one leaf, so this counts every leaf once.
void CSemiAutImgSeg::neighbourhoods_SumColours(int row, const int* zones) {
    sumZoneRuns(m_image, row, zones, [this](int z, int pixels, long long red, long long green, long long blue) {
        addRun(m_neighbourhoods[z], pixels, red, green, blue);
    });
}

void CSemiAutImgSeg::neighbourhoods_AddSums(int zones, const SZoneSums* sums) {
    for (int z = 0; z < zones; ++z) {
        if (sums[z].pixels != 0)
            addRun(m_neighbourhoods[z], static_cast<int>(sums[z].pixels), sums[z].red, sums[z].green, sums[z].blue);
    }
}

// One conversion per zone, applied to the truncated mean bytes rather than to the pixels.
void CSemiAutImgSeg::neighbourhoods_MeanColours(int zones) {
    for (int z = 0; z < zones; ++z) {
        SNeighbourhood& l_record = m_neighbourhoods[z];
        double L, u, v;
        M_RSST::convertRgb2Luv(meanByte(l_record.colour[2], l_record.numberOfPixels),
                               meanByte(l_record.colour[1], l_record.numberOfPixels),
                               meanByte(l_record.colour[0], l_record.numberOfPixels), L, u, v);
        l_record.colour[0] = v;
        l_record.colour[1] = u;
        l_record.colour[2] = L;
    }
}

namespace {

// True when none of the 8 centres from j on has a neighbour of another zone.
bool sameZoneAround8(const std::uint16_t* above, const std::uint16_t* centre, const std::uint16_t* below, int j) {
    using bpt::lanes::load;
    using bpt::lanes::ZoneLanes;
    const ZoneLanes c = load<ZoneLanes>(centre + j);
    return !bpt::lanes::any((load<ZoneLanes>(above + j) ^ c) | (load<ZoneLanes>(below + j) ^ c) |
                            (load<ZoneLanes>(centre + j - 1) ^ c) | (load<ZoneLanes>(centre + j + 1) ^ c));
}

}  // namespace

// One scan row of the neighbour lists: centres in the middle row, columns 1 to W - 3. Centres
// lie in rows 1 to H - 3 and columns 1 to W - 3, so their neighbours never reach the last row or
// column, which an odd image leaves without leaves. Only undecided zones get lists. A centre
// whose four neighbours all lie in its own zone adds nothing: on the mask cache's 16-bit maps
// such centres are passed over eight at a time; the plain route's int maps visit every centre.
template <class Zone>
void CSemiAutImgSeg::neighbourhoods_LinkUndecidedZones(const Zone* above, const Zone* centre, const Zone* below) {
    const int W = m_image.m_sHeight;
    int l_iLastZone = NO_ZONE;
    bool l_bUndecided = false;
    for (int j = 1; j <= W - 3; ++j) {
        if constexpr (std::is_same_v<Zone, std::uint16_t>) {
            if (j + 8 <= W - 2 && sameZoneAround8(above, centre, below, j)) {
                j += 7;
                continue;
            }
        }
        const int c = centre[j];
        if (c != l_iLastZone) {  // zones come in runs along a row
            l_iLastZone = c;
            l_bUndecided = m_neighbourhoods[c].label == LABEL_NONE;
        }
        if (!l_bUndecided) continue;
        for (const int o : {static_cast<int>(above[j]), static_cast<int>(below[j]), static_cast<int>(centre[j - 1]),
                            static_cast<int>(centre[j + 1])}) {
            if (o != c) neighbourhoods_UpdateListOfNeighbours(c, o);
        }
    }
}

template void CSemiAutImgSeg::neighbourhoods_LinkUndecidedZones<int>(const int*, const int*, const int*);
template void CSemiAutImgSeg::neighbourhoods_LinkUndecidedZones<std::uint16_t>(const std::uint16_t*,
                                                                               const std::uint16_t*,
                                                                               const std::uint16_t*);
