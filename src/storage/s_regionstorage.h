#ifndef BPT_STORAGE_S_REGIONSTORAGE_H
#define BPT_STORAGE_S_REGIONSTORAGE_H

// S_RegionStorage, the region registry: which pel of an image belongs to which region. An offline
// routine: segmenting never uses it.
#include "common/export.h"

// The coordinate of an absent pel link, and of a map that was never allocated.
constexpr short NO_PEL = -1;

class S_RegionStorage;

// One region of a registry: its pel count, its neighbours in the registry's region list (newest
// first) and the head of its pel list, which is the pel added last. Created and released by the
// registry only.
class E_RegionInfo {
public:
    // Opaque payload that no operation reads, kept with the values it is created with.
    int m_iPayloadWord = 0;
    int m_iNumberOfPels = 1;
    short m_sPayloadShort = -1;
    int m_iPayloadInts[2] = {1, 1};
    unsigned char m_aucPayloadBytes[3] = {0, 0, 0};
    short m_asPayloadShorts[2] = {0, 0};
    E_RegionInfo* m_pPrevRegion = nullptr;  // the next newer region, null for the newest
    E_RegionInfo* m_pNextRegion = nullptr;  // the next older region, null for the oldest
    short m_sFirstPelX = NO_PEL;
    short m_sFirstPelY = NO_PEL;

private:
    friend class S_RegionStorage;
    E_RegionInfo() = default;
    E_RegionInfo(const E_RegionInfo&) = delete;
    E_RegionInfo& operator=(const E_RegionInfo&) = delete;
};

// One pel of the map: the region that owns it and its neighbours in that region's pel list. A
// link is absent when either of its coordinates is NO_PEL.
struct E_PelInfo {
    E_RegionInfo* m_pRegion = nullptr;
    short m_sPrevX = NO_PEL, m_sPrevY = NO_PEL;
    short m_sNextX = NO_PEL, m_sNextY = NO_PEL;
};

// Which pel of an image belongs to which region, and which pels each region holds. Owns the pel
// map (one row of m_sHeight records per x) and every region; region pointers stay valid until
// the region is removed. Faults are raised; conditions that change nothing are warned about.
// Before the first allocation and after deallocateStorage() no pel is valid.
class BPT_API S_RegionStorage {
public:
    short m_sWidth = NO_PEL;
    short m_sHeight = NO_PEL;
    int m_iNumberOfRegions = 0;
    E_RegionInfo* m_pRegionList = nullptr;  // the newest region
    E_PelInfo** m_ppPelMap = nullptr;

    S_RegionStorage() = default;
    S_RegionStorage(short width, short height);
    ~S_RegionStorage();
    S_RegionStorage(const S_RegionStorage&) = delete;
    S_RegionStorage& operator=(const S_RegionStorage&) = delete;

    // Removes every region and rebuilds an empty map of width x height pels. A negative extent
    // is refused, as a failed allocation, before anything is allocated; the extents are kept.
    void allocateStorage(short width, short height);
    // Removes every region and releases the map; the extents are kept.
    void deallocateStorage();

    // A new region holding the one free pel (x, y), at the head of the region list.
    E_RegionInfo* newRegion(short x, short y);
    // Puts the free pel (x, y) at the head of the region's pel list; false, with a warning and
    // nothing changed, when the region already holds it. A pel of another region is refused.
    bool addPel2Region(E_RegionInfo* region, short x, short y);
    bool checkIfRegHasPel(E_RegionInfo* region, short x, short y) const;
    // Frees the pel; its region goes when it was the last pel.
    void removePelFromRegion(short x, short y);
    // Frees every pel of the region and releases it; `region` is null afterwards.
    void removeRegion(E_RegionInfo*& region);
    void removeAllRegions();
    void clearStorage();

private:
    // Raises the coordinate fault unless (x, y) is a pel of the allocated map.
    void checkPel(short x, short y) const;
    E_PelInfo& pel(short x, short y) const { return m_ppPelMap[x][y]; }
    void releaseMap();
};

#endif
