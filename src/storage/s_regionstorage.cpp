/*
 * Keeps a partition of image pels into regions, with each pel in at most one region. A map holds
 * one record per pel, naming its region and the coordinates of its neighbours in that region's
 * doubly linked pel list; the regions form a doubly linked list of their own. Adding and removing
 * must keep the map, both lists and the counts in step. The storage owns the map and the region
 * objects, and a region disappears with its last pel.
 */
#include "storage/s_regionstorage.h"

#include <new>

#include "common/errormsg.h"
#include "common/warningmsg.h"

namespace {

bool hasLink(short x, short y) { return x != NO_PEL && y != NO_PEL; }

}  // namespace

S_RegionStorage::S_RegionStorage(short width, short height) { allocateStorage(width, height); }

S_RegionStorage::~S_RegionStorage() { deallocateStorage(); }

void S_RegionStorage::allocateStorage(short width, short height) {
    deallocateStorage();
    m_sWidth = width;
    m_sHeight = height;
    // Checked before the array sizes are used; the map pointer is still null here, so checkPel()
    // refuses every coordinate after a failure.
    if (width < 0 || height < 0) ErrorMsg("S_RegionStorage -> Memory allocation error!");
    E_PelInfo** const l_ppMap = new (std::nothrow) E_PelInfo*[width];
    if (l_ppMap == nullptr) ErrorMsg("S_RegionStorage -> Memory allocation error!");
    for (short x = 0; x < width; ++x) {
        l_ppMap[x] = new (std::nothrow) E_PelInfo[height];  // every record empty
        if (l_ppMap[x] == nullptr) {
            // Frees the rows made before the failing one, since nothing else refers to them yet.
            for (short k = 0; k < x; ++k) delete[] l_ppMap[k];
            delete[] l_ppMap;
            ErrorMsg("S_RegionStorage -> Memory allocation error!");
        }
    }
    // Published only when every row exists, so a non-null map is always a complete one.
    m_ppPelMap = l_ppMap;
}

// Regions go first, because removing one walks its pels through the map.
void S_RegionStorage::deallocateStorage() {
    removeAllRegions();
    releaseMap();
}

void S_RegionStorage::releaseMap() {
    if (m_ppPelMap == nullptr) return;
    // Uses the width the map was made with, which is why allocateStorage() releases the old map
    // before storing new extents.
    for (short x = 0; x < m_sWidth; ++x) delete[] m_ppPelMap[x];
    delete[] m_ppPelMap;
    m_ppPelMap = nullptr;
}

void S_RegionStorage::checkPel(short x, short y) const {
    // Without a map no coordinate is valid, whatever extents were kept.
    if (m_ppPelMap == nullptr || x < 0 || x >= m_sWidth || y < 0 || y >= m_sHeight)
        ErrorMsg("S_RegionStorage -> Wrong pel coordinates!");
}

// Starts a region with one pel and puts it at the head of the region list. The pel count is not
// set here, so the default of E_RegionInfo has to account for this first pel.
E_RegionInfo* S_RegionStorage::newRegion(short x, short y) {
    if (m_ppPelMap == nullptr) ErrorMsg("S_RegionStorage::addNewRegion(..) -> The storage has NOT been allocated yet!");
    checkPel(x, y);
    E_PelInfo& l_pel = pel(x, y);
    if (l_pel.m_pRegion != nullptr)
        ErrorMsg("S_RegionStorage::addNewRegion(..) -> Pel already assigned to another region!");
    E_RegionInfo* const l_pRegion = new (std::nothrow) E_RegionInfo;
    if (l_pRegion == nullptr) ErrorMsg("S_RegionStorage -> Memory allocation error!");
    l_pRegion->m_pNextRegion = m_pRegionList;
    l_pRegion->m_sFirstPelX = x;
    l_pRegion->m_sFirstPelY = y;
    if (m_pRegionList != nullptr) m_pRegionList->m_pPrevRegion = l_pRegion;
    m_pRegionList = l_pRegion;
    l_pel = E_PelInfo{};
    l_pel.m_pRegion = l_pRegion;
    ++m_iNumberOfRegions;
    return l_pRegion;
}

bool S_RegionStorage::addPel2Region(E_RegionInfo* region, short x, short y) {
    if (region == nullptr) ErrorMsg("S_RegionStorage::addPel2Region(..) -> NULL region pointer!");
    checkPel(x, y);
    // A pel already in this region is only a warning and changes nothing; the check below
    // therefore meets only pels of other regions.
    if (checkIfRegHasPel(region, x, y)) {
        bpt::WarningMsg("S_RegionStorage::addPel2Region(..) -> Pel has been already added to the region!");
        return false;
    }
    E_PelInfo& l_pel = pel(x, y);
    // Moving the pel would break the other region's list and count: it is refused.
    if (l_pel.m_pRegion != nullptr)
        ErrorMsg("S_RegionStorage::addPel2Region(..) -> Pel already assigned to another region!");
    // The new pel goes to the front, so no list walk is needed. If the region starts at (2, 3),
    // adding (2, 4) makes (2, 4) first, with (2, 3) as its next.
    l_pel.m_pRegion = region;
    l_pel.m_sPrevX = NO_PEL;
    l_pel.m_sPrevY = NO_PEL;
    l_pel.m_sNextX = region->m_sFirstPelX;
    l_pel.m_sNextY = region->m_sFirstPelY;
    if (hasLink(region->m_sFirstPelX, region->m_sFirstPelY)) {
        E_PelInfo& l_first = pel(region->m_sFirstPelX, region->m_sFirstPelY);
        l_first.m_sPrevX = x;
        l_first.m_sPrevY = y;
    }
    region->m_sFirstPelX = x;
    region->m_sFirstPelY = y;
    ++region->m_iNumberOfPels;
    return true;
}

bool S_RegionStorage::checkIfRegHasPel(E_RegionInfo* region, short x, short y) const {
    if (region == nullptr) ErrorMsg("S_RegionStorage -> region does not exist!");
    checkPel(x, y);
    return pel(x, y).m_pRegion == region;
}

void S_RegionStorage::removePelFromRegion(short x, short y) {
    checkPel(x, y);
    E_PelInfo& l_pel = pel(x, y);
    E_RegionInfo* l_pRegion = l_pel.m_pRegion;
    if (l_pRegion == nullptr) {
        bpt::WarningMsg("S_RegionStorage::removePelFromRegion() -> Pel has NOT been assigned to any region!");
        return;
    }
    // A pel without a predecessor is the first of its region, so the region's start moves on to
    // the next pel.
    if (!hasLink(l_pel.m_sPrevX, l_pel.m_sPrevY)) {
        l_pRegion->m_sFirstPelX = l_pel.m_sNextX;
        l_pRegion->m_sFirstPelY = l_pel.m_sNextY;
    } else {
        E_PelInfo& l_prev = pel(l_pel.m_sPrevX, l_pel.m_sPrevY);
        l_prev.m_sNextX = l_pel.m_sNextX;
        l_prev.m_sNextY = l_pel.m_sNextY;
    }
    if (hasLink(l_pel.m_sNextX, l_pel.m_sNextY)) {
        E_PelInfo& l_next = pel(l_pel.m_sNextX, l_pel.m_sNextY);
        l_next.m_sPrevX = l_pel.m_sPrevX;
        l_next.m_sPrevY = l_pel.m_sPrevY;
    }
    // Cleared only after both neighbours have been joined, as the links are read from this record.
    l_pel = E_PelInfo{};
    // For the last pel the region's start is already NO_PEL, so removeRegion() finds no pels to
    // clear and just unlinks and deletes the region. Pointers to it held elsewhere are then
    // invalid.
    if (l_pRegion->m_iNumberOfPels <= 1)
        removeRegion(l_pRegion);
    else
        --l_pRegion->m_iNumberOfPels;
}

// Returns all the region's pels to the unassigned state, deletes the region and sets the caller's
// pointer to null; other copies of that pointer are left dangling.
void S_RegionStorage::removeRegion(E_RegionInfo*& region) {
    if (region == nullptr) {
        bpt::WarningMsg("S_RegionStorage::removeRegion(...) -> region does not exist!");
        return;
    }
    for (short x = region->m_sFirstPelX, y = region->m_sFirstPelY; hasLink(x, y);) {
        E_PelInfo& l_pel = pel(x, y);
        // The next coordinates are taken before the record is reset, or the walk would stop at the
        // first pel.
        x = l_pel.m_sNextX;
        y = l_pel.m_sNextY;
        l_pel = E_PelInfo{};
    }
    if (region == m_pRegionList) {
        m_pRegionList = region->m_pNextRegion;
        if (m_pRegionList != nullptr) m_pRegionList->m_pPrevRegion = nullptr;
    } else {
        // A region that is not the head has a predecessor, so only the successor needs a null
        // check.
        region->m_pPrevRegion->m_pNextRegion = region->m_pNextRegion;
        if (region->m_pNextRegion != nullptr) region->m_pNextRegion->m_pPrevRegion = region->m_pPrevRegion;
    }
    delete region;
    region = nullptr;
    --m_iNumberOfRegions;
}

void S_RegionStorage::removeAllRegions() {
    while (m_pRegionList != nullptr) {
        // A local copy is passed because removeRegion() takes a reference and moves m_pRegionList
        // itself; passing the member would make it delete the wrong region.
        E_RegionInfo* l_pHead = m_pRegionList;
        removeRegion(l_pHead);
    }
    m_pRegionList = nullptr;
    m_iNumberOfRegions = 0;
}

// The map and extents stay, so new regions can be added at once without allocating again.
void S_RegionStorage::clearStorage() { removeAllRegions(); }
