/*
 * Checks a registry that divides the pels of a map among regions. Each map record holds its owner
 * and the coordinates of the previous and next pel of that region, while the regions themselves
 * form a second doubly linked list with the newest at its head. Walkers follow both lists and
 * check the back links on the way, so a test that compares an order also checks the linking. The
 * fixed cases cover errors, warnings and allocation, and a random walk then compares the registry
 * with a plain model after each step.
 */
#include "storage/s_regionstorage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace {

// Covers coordinates outside the map. removePelFromRegion also gives it when there is no map at
// all, where newRegion has a text of its own.
const std::string kWrongPel = "S_RegionStorage -> Wrong pel coordinates!";
const std::string kNotAllocated = "S_RegionStorage::addNewRegion(..) -> The storage has NOT been allocated yet!";
// newRegion and addPel2Region refuse a taken pel with different texts, so each needs its own
// constant.
const std::string kAssigned = "S_RegionStorage::addNewRegion(..) -> Pel already assigned to another region!";
const std::string kAssignedOnAdd = "S_RegionStorage::addPel2Region(..) -> Pel already assigned to another region!";
const std::string kNullRegion = "S_RegionStorage::addPel2Region(..) -> NULL region pointer!";
const std::string kNoRegion = "S_RegionStorage -> region does not exist!";
const std::string kAllocation = "S_RegionStorage -> Memory allocation error!";
// Warnings are written to standard error and not thrown. They begin with a line break and end
// without one, and the captured output is compared whole.
const std::string kWarnAdded =
    "\nWARNING: S_RegionStorage::addPel2Region(..) -> Pel has been already added to the region!";
const std::string kWarnFreePel =
    "\nWARNING: S_RegionStorage::removePelFromRegion() -> Pel has NOT been assigned to any region!";
const std::string kWarnNoRegion = "\nWARNING: S_RegionStorage::removeRegion(...) -> region does not exist!";

using Pel = std::pair<short, short>;

// What a call writes on standard error.
template <typename Callable>
std::string stderrOf(Callable&& callable) {
    // GoogleTest allows one capture of standard error at a time, so calls must not be nested. An
    // exception leaving the callable would skip the line that ends the capture; wrap a call that
    // may throw in errorMessageOf inside the callable.
    testing::internal::CaptureStderr();
    callable();
    return testing::internal::GetCapturedStderr();
}

// The pels of a region in list order, from its first pel along the next links, checking the
// back links and the owner of every record on the way.
std::vector<Pel> pelList(const S_RegionStorage& storage, const E_RegionInfo* region) {
    std::vector<Pel> l_pels;
    // The first pel must have no predecessor, so the walk starts with the value that marks a
    // missing link.
    Pel l_prev{NO_PEL, NO_PEL};
    for (Pel p{region->m_sFirstPelX, region->m_sFirstPelY}; p.first != NO_PEL && p.second != NO_PEL;) {
        const E_PelInfo& l_rec = storage.m_ppPelMap[p.first][p.second];
        EXPECT_EQ(l_rec.m_pRegion, region);
        EXPECT_EQ(Pel(l_rec.m_sPrevX, l_rec.m_sPrevY), l_prev);
        l_pels.push_back(p);
        // A wrong link could close the list into a ring. The largest map in these tests has 20
        // pels, so this limit is reached only by a broken list.
        if (l_pels.size() > 10000) {
            ADD_FAILURE() << "pel list does not end";
            break;
        }
        l_prev = p;
        p = Pel(l_rec.m_sNextX, l_rec.m_sNextY);
    }
    return l_pels;
}

// The regions from the head along the older links, checking the newer links on the way.
std::vector<const E_RegionInfo*> regionList(const S_RegionStorage& storage) {
    std::vector<const E_RegionInfo*> l_regions;
    // The head is the newest region, so its link to a newer one must be null.
    const E_RegionInfo* l_pNewer = nullptr;
    for (const E_RegionInfo* r = storage.m_pRegionList; r != nullptr; r = r->m_pNextRegion) {
        EXPECT_EQ(r->m_pPrevRegion, l_pNewer);
        l_regions.push_back(r);
        if (l_regions.size() > 10000) {
            ADD_FAILURE() << "region list does not end";
            break;
        }
        l_pNewer = r;
    }
    return l_regions;
}

void expectEmptyMap(const S_RegionStorage& storage) {
    // Fatal, since the loops below would go through a null map.
    ASSERT_NE(storage.m_ppPelMap, nullptr);
    for (short x = 0; x < storage.m_sWidth; ++x) {
        for (short y = 0; y < storage.m_sHeight; ++y) {
            const E_PelInfo& p = storage.m_ppPelMap[x][y];
            // A free pel has neither an owner nor links. Old links left in a free record would be
            // a trace of an incomplete removal.
            EXPECT_EQ(p.m_pRegion, nullptr) << x << ", " << y;
            EXPECT_EQ(std::vector<short>({p.m_sPrevX, p.m_sPrevY, p.m_sNextX, p.m_sNextY}),
                      std::vector<short>(4, NO_PEL));
        }
    }
}

TEST(RegionStorage, NeverAllocatedRefusesEveryPel) {
    S_RegionStorage l_storage;
    EXPECT_EQ(l_storage.m_sWidth, -1);
    EXPECT_EQ(l_storage.m_sHeight, -1);
    EXPECT_EQ(l_storage.m_ppPelMap, nullptr);
    EXPECT_EQ(errorMessageOf([&] { l_storage.newRegion(0, 0); }), kNotAllocated);
    EXPECT_EQ(errorMessageOf([&] { l_storage.removePelFromRegion(0, 0); }), kWrongPel);
    EXPECT_EQ(l_storage.m_iNumberOfRegions, 0);
    // Both calls must accept a storage that was never allocated and leave its extents at -1.
    l_storage.removeAllRegions();
    l_storage.deallocateStorage();
    EXPECT_EQ(l_storage.m_sWidth, -1);
}

TEST(RegionStorage, NewRegionChecksThePelInOrder) {
    S_RegionStorage l_storage(4, 3);
    // (3, 2) is the far corner of a 4 x 3 map; indexed the other way round it would lie outside.
    E_RegionInfo* const l_pRegion = l_storage.newRegion(3, 2);
    EXPECT_EQ(l_pRegion->m_iNumberOfPels, 1);
    EXPECT_EQ(Pel(l_pRegion->m_sFirstPelX, l_pRegion->m_sFirstPelY), Pel(3, 2));
    EXPECT_EQ(l_storage.m_ppPelMap[3][2].m_pRegion, l_pRegion);
    EXPECT_TRUE(l_storage.checkIfRegHasPel(l_pRegion, 3, 2));
    EXPECT_FALSE(l_storage.checkIfRegHasPel(l_pRegion, 2, 2));
    // The payload nobody reads keeps its initial values.
    EXPECT_EQ(l_pRegion->m_iPayloadWord, 0);
    EXPECT_EQ(l_pRegion->m_sPayloadShort, -1);
    EXPECT_EQ(l_pRegion->m_iPayloadInts[0], 1);
    EXPECT_EQ(l_pRegion->m_iPayloadInts[1], 1);

    // One entry for each limit. y = 3 is valid as an x, so a check that mixed up the two extents
    // would let it through.
    const Pel l_bad[] = {{4, 0}, {0, -1}, {-1, 0}, {0, 3}};
    for (const Pel& p : l_bad) {
        SCOPED_TRACE(testing::Message() << p.first << ", " << p.second);
        EXPECT_EQ(errorMessageOf([&] { l_storage.newRegion(p.first, p.second); }), kWrongPel);
        EXPECT_EQ(errorMessageOf([&] { l_storage.addPel2Region(l_pRegion, p.first, p.second); }), kWrongPel);
        EXPECT_EQ(errorMessageOf([&] { l_storage.checkIfRegHasPel(l_pRegion, p.first, p.second); }), kWrongPel);
        EXPECT_EQ(errorMessageOf([&] { l_storage.removePelFromRegion(p.first, p.second); }), kWrongPel);
    }
    EXPECT_EQ(errorMessageOf([&] { l_storage.newRegion(3, 2); }), kAssigned);
    // (9, 9) is outside the map as well, so this shows that the region pointer is checked before
    // the coordinates.
    EXPECT_EQ(errorMessageOf([&] { l_storage.addPel2Region(nullptr, 9, 9); }), kNullRegion);
    EXPECT_EQ(errorMessageOf([&] { l_storage.checkIfRegHasPel(nullptr, 9, 9); }), kNoRegion);
    // None of the refused calls above may have counted a region or a pel.
    EXPECT_EQ(l_storage.m_iNumberOfRegions, 1);
    EXPECT_EQ(l_pRegion->m_iNumberOfPels, 1);
}

TEST(RegionStorage, PelListGrowsAtItsHeadAndUnlinksAnyPel) {
    S_RegionStorage l_storage(4, 3);
    E_RegionInfo* l_pRegion = l_storage.newRegion(0, 0);
    EXPECT_TRUE(l_storage.addPel2Region(l_pRegion, 0, 1));
    EXPECT_TRUE(l_storage.addPel2Region(l_pRegion, 1, 1));
    EXPECT_EQ(l_pRegion->m_iNumberOfPels, 3);
    // New pels go in front, so the list is the reverse of the order in which they were added.
    EXPECT_EQ(pelList(l_storage, l_pRegion), (std::vector<Pel>{{1, 1}, {0, 1}, {0, 0}}));

    // Starts as true, so the false checked below must come from the call.
    bool l_bAdded = true;
    EXPECT_EQ(stderrOf([&] { l_bAdded = l_storage.addPel2Region(l_pRegion, 0, 1); }), kWarnAdded);
    EXPECT_FALSE(l_bAdded);
    EXPECT_EQ(l_pRegion->m_iNumberOfPels, 3);
    EXPECT_EQ(pelList(l_storage, l_pRegion), (std::vector<Pel>{{1, 1}, {0, 1}, {0, 0}}));

    // Its neighbours (1, 1) and (0, 0) have to be joined in both directions; pelList checks the
    // back link too.
    l_storage.removePelFromRegion(0, 1);  // the middle one
    EXPECT_EQ(l_pRegion->m_iNumberOfPels, 2);
    EXPECT_EQ(pelList(l_storage, l_pRegion), (std::vector<Pel>{{1, 1}, {0, 0}}));
    // There is no previous pel to relink here, so the region's own first pel has to move on to (0,
    // 0).
    l_storage.removePelFromRegion(1, 1);  // the head
    EXPECT_EQ(pelList(l_storage, l_pRegion), (std::vector<Pel>{{0, 0}}));
    EXPECT_EQ(l_storage.m_iNumberOfRegions, 1);
    // l_pRegion must not be used after this call, which is why the checks below look only at the
    // storage.
    l_storage.removePelFromRegion(0, 0);  // the last one takes the region with it
    EXPECT_EQ(l_storage.m_iNumberOfRegions, 0);
    EXPECT_EQ(l_storage.m_pRegionList, nullptr);
    expectEmptyMap(l_storage);
}

TEST(RegionStorage, RegionListKeepsTheNewestFirst) {
    S_RegionStorage l_storage(4, 3);
    E_RegionInfo* R1 = l_storage.newRegion(0, 0);
    E_RegionInfo* R2 = l_storage.newRegion(1, 0);
    E_RegionInfo* R3 = l_storage.newRegion(2, 0);
    l_storage.addPel2Region(R2, 1, 1);
    l_storage.addPel2Region(R2, 1, 2);
    EXPECT_EQ(regionList(l_storage), (std::vector<const E_RegionInfo*>{R3, R2, R1}));

    // removeRegion clears the variable it is given. R2 itself keeps the old address and must not
    // be used any more.
    E_RegionInfo* l_pR2 = R2;
    l_storage.removeRegion(l_pR2);  // the middle one, with all of its pels
    EXPECT_EQ(l_pR2, nullptr);
    EXPECT_EQ(regionList(l_storage), (std::vector<const E_RegionInfo*>{R3, R1}));
    EXPECT_EQ(l_storage.m_iNumberOfRegions, 2);
    // Column 1 held exactly the three pels of R2, so the whole column must be free.
    for (short y = 0; y < 3; ++y) EXPECT_EQ(l_storage.m_ppPelMap[1][y].m_pRegion, nullptr);
    l_storage.newRegion(1, 2);  // the freed pels are free again

    E_RegionInfo* l_pR3 = R3;
    l_storage.removeRegion(l_pR3);  // the head
    // The region made at (1, 2) is the newest by now, so taking out R3 has to join it to R1 in
    // both directions.
    EXPECT_EQ(l_storage.m_pRegionList->m_pNextRegion, R1);
    EXPECT_EQ(l_storage.m_pRegionList->m_pNextRegion->m_pPrevRegion, l_storage.m_pRegionList);
    EXPECT_EQ(l_storage.m_iNumberOfRegions, 2);
}

TEST(RegionStorage, WarningsChangeNothing) {
    S_RegionStorage l_storage(3, 3);
    E_RegionInfo* l_pRegion = l_storage.newRegion(1, 1);
    l_storage.addPel2Region(l_pRegion, 1, 2);
    // Removing a free pel is no error: the call warns and returns, and the counts and lists below
    // stay as they were.
    EXPECT_EQ(stderrOf([&] { l_storage.removePelFromRegion(0, 0); }), kWarnFreePel);
    E_RegionInfo* l_pNone = nullptr;
    EXPECT_EQ(stderrOf([&] { l_storage.removeRegion(l_pNone); }), kWarnNoRegion);
    EXPECT_EQ(l_storage.m_iNumberOfRegions, 1);
    EXPECT_EQ(pelList(l_storage, l_pRegion), (std::vector<Pel>{{1, 2}, {1, 1}}));
}

TEST(RegionStorage, PelOfAnotherRegionIsRefusedWithBothRegionsIntact) {
    S_RegionStorage l_storage(3, 3);
    E_RegionInfo* A = l_storage.newRegion(0, 0);
    l_storage.addPel2Region(A, 0, 1);
    l_storage.addPel2Region(A, 0, 2);
    E_RegionInfo* B = l_storage.newRegion(2, 2);
    // The contested pel is the middle one of A. If it had been linked into B before the refusal,
    // both of its neighbours in A would be cut off.
    EXPECT_EQ(errorMessageOf([&] { l_storage.addPel2Region(B, 0, 1); }), kAssignedOnAdd);
    EXPECT_EQ(A->m_iNumberOfPels, 3);
    EXPECT_EQ(B->m_iNumberOfPels, 1);
    EXPECT_EQ(pelList(l_storage, A), (std::vector<Pel>{{0, 2}, {0, 1}, {0, 0}}));
    EXPECT_EQ(pelList(l_storage, B), (std::vector<Pel>{{2, 2}}));
}

TEST(RegionStorage, ClearingKeepsTheMapAndReallocatingReshapesIt) {
    S_RegionStorage l_storage(4, 3);
    E_RegionInfo* l_pRegion = l_storage.newRegion(0, 0);
    l_storage.addPel2Region(l_pRegion, 3, 2);
    l_storage.newRegion(2, 1);
    l_storage.clearStorage();
    EXPECT_EQ(l_storage.m_iNumberOfRegions, 0);
    EXPECT_EQ(l_storage.m_pRegionList, nullptr);
    expectEmptyMap(l_storage);
    // This pel belonged to a region before the clearing, so accepting it shows that its record was
    // released.
    EXPECT_EQ(l_storage.newRegion(3, 2)->m_iNumberOfPels, 1);

    l_storage.allocateStorage(2, 5);  // regions go, the map takes the new extents
    EXPECT_EQ(l_storage.m_iNumberOfRegions, 0);
    EXPECT_EQ(l_storage.m_sWidth, 2);
    EXPECT_EQ(l_storage.m_sHeight, 5);
    expectEmptyMap(l_storage);
    // x = 3 was valid in the 4 x 3 map and is outside the new one, while y = 4 below exists only
    // in the new one.
    EXPECT_EQ(errorMessageOf([&] { l_storage.newRegion(3, 0); }), kWrongPel);
    l_storage.newRegion(1, 4);
}

TEST(RegionStorage, WithoutAMapEveryPelIsRefused) {
    S_RegionStorage l_storage(4, 3);
    l_storage.newRegion(1, 1);
    l_storage.deallocateStorage();
    EXPECT_EQ(l_storage.m_sWidth, 4);  // the extents stay
    EXPECT_EQ(l_storage.m_sHeight, 3);
    EXPECT_EQ(l_storage.m_ppPelMap, nullptr);
    EXPECT_EQ(l_storage.m_iNumberOfRegions, 0);
    // The extents would still allow (1, 1), so it is the missing map that makes both calls fail,
    // each with its own text.
    EXPECT_EQ(errorMessageOf([&] { l_storage.newRegion(1, 1); }), kNotAllocated);
    EXPECT_EQ(errorMessageOf([&] { l_storage.removePelFromRegion(1, 1); }), kWrongPel);
    l_storage.deallocateStorage();

    // A negative extent is refused before anything is allocated; the extents are recorded.
    const short l_extents[][2] = {{-1, 3}, {3, -1}, {-32768, -32768}};
    for (const auto& e : l_extents) {
        SCOPED_TRACE(testing::Message() << e[0] << " x " << e[1]);
        S_RegionStorage l_other(2, 2);
        // Gives the storage a region first, so the checks show that a refused allocation has
        // already dropped the old contents.
        l_other.newRegion(0, 0);
        EXPECT_EQ(errorMessageOf([&] { l_other.allocateStorage(e[0], e[1]); }), kAllocation);
        EXPECT_EQ(l_other.m_sWidth, e[0]);
        EXPECT_EQ(l_other.m_sHeight, e[1]);
        EXPECT_EQ(l_other.m_ppPelMap, nullptr);
        EXPECT_EQ(l_other.m_iNumberOfRegions, 0);
        EXPECT_EQ(errorMessageOf([&] { l_other.newRegion(0, 0); }), kNotAllocated);
        EXPECT_EQ(errorMessageOf([&] { l_other.removePelFromRegion(0, 0); }), kWrongPel);
    }
    EXPECT_EQ(errorMessageOf([] { S_RegionStorage l_bad(-2, 2); }), kAllocation);

    // Empty extents are a map without pels.
    S_RegionStorage l_empty(0, 4);
    // A width of 0 still gives a non-null map, so a new region fails on its coordinates and not as
    // unallocated.
    EXPECT_NE(l_empty.m_ppPelMap, nullptr);
    EXPECT_EQ(errorMessageOf([&] { l_empty.newRegion(0, 0); }), kWrongPel);
}

// A registry and a model of it (the pel list of every region, head first, and the regions from
// the newest), driven through random operations; after every step the registry's lists, counts
// and map must equal the model's. Faults and warnings must leave both unchanged.
class RegistryModel {
public:
    RegistryModel(short width, short height) : m_storage(width, height), m_sW(width), m_sH(height) {}

    void step(std::mt19937& rng) {
        // Both ranges go one step past the map on each side. At 5 x 4 that makes 7 * 6 = 42 pairs,
        // of which 20 are valid, so refusals are common.
        std::uniform_int_distribution<int> l_op(0, 99), l_x(-1, m_sW), l_y(-1, m_sH);
        const short x = static_cast<short>(l_x(rng)), y = static_cast<short>(l_y(rng));
        const bool l_bValid = x >= 0 && x < m_sW && y >= 0 && y < m_sH;
        const int l_iOp = l_op(rng);
        // Taken from the model and before the operation, so the expected outcome does not depend
        // on the registry under test.
        E_RegionInfo* const l_pOwner = l_bValid ? ownerOf(x, y) : nullptr;
        // The number from 0 to 99 picks the operation: 25 values make a region, 40 add a pel, 25
        // remove one, 8 remove a region and 2 clear. While there are no regions, the adding values
        // fall through to removing a pel and the region-removing values to clearing.
        if (l_iOp < 25) {
            const std::string l_expected = !l_bValid ? kWrongPel : l_pOwner != nullptr ? kAssigned : "<no error>";
            E_RegionInfo* l_pNew = nullptr;
            ASSERT_EQ(errorMessageOf([&] { l_pNew = m_storage.newRegion(x, y); }), l_expected);
            // Pushed to the front because the registry also puts its newest region first.
            if (l_pNew != nullptr) m_regions.push_front({l_pNew, {Pel(x, y)}});
        } else if (l_iOp < 65 && !m_regions.empty()) {
            auto& l_entry = m_regions[std::uniform_int_distribution<std::size_t>(0, m_regions.size() - 1)(rng)];
            bool l_bAdded = false;
            std::string l_error;
            // The error is caught inside the capture, so the capture ends properly even when the
            // call is refused.
            const std::string l_err = stderrOf(
                [&] { l_error = errorMessageOf([&] { l_bAdded = m_storage.addPel2Region(l_entry.first, x, y); }); });
            if (!l_bValid) {
                ASSERT_EQ(l_error, kWrongPel);
            } else if (l_pOwner == l_entry.first) {
                ASSERT_EQ(l_error, "<no error>");
                ASSERT_FALSE(l_bAdded);
                ASSERT_EQ(l_err, kWarnAdded);
            } else if (l_pOwner != nullptr) {
                ASSERT_EQ(l_error, kAssignedOnAdd);
            } else {
                ASSERT_EQ(l_error, "<no error>");
                ASSERT_TRUE(l_bAdded);
                l_entry.second.push_front(Pel(x, y));
            }
        } else if (l_iOp < 90) {
            // A failed assertion in this lambda leaves only the lambda and step goes on; the
            // caller still sees the fatal failure.
            const std::string l_err = stderrOf([&] {
                ASSERT_EQ(errorMessageOf([&] { m_storage.removePelFromRegion(x, y); }),
                          l_bValid ? "<no error>" : kWrongPel);
            });
            if (l_bValid && l_pOwner == nullptr) {
                ASSERT_EQ(l_err, kWarnFreePel);
            }
            if (l_pOwner != nullptr) {
                auto l_it = entryOf(l_pOwner);
                l_it->second.erase(std::find(l_it->second.begin(), l_it->second.end(), Pel(x, y)));
                // A region that loses its last pel disappears from the registry, so the model
                // drops its entry as well.
                if (l_it->second.empty()) m_regions.erase(l_it);
            }
        } else if (l_iOp < 98 && !m_regions.empty()) {
            const std::size_t i = std::uniform_int_distribution<std::size_t>(0, m_regions.size() - 1)(rng);
            // A copy of the pointer, since the call sets its argument to null.
            E_RegionInfo* l_pRegion = m_regions[i].first;
            m_storage.removeRegion(l_pRegion);
            ASSERT_EQ(l_pRegion, nullptr);
            m_regions.erase(m_regions.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            m_storage.clearStorage();
            m_regions.clear();
        }
    }

    void expectMatches() const {
        ASSERT_EQ(m_storage.m_iNumberOfRegions, static_cast<int>(m_regions.size()));
        const std::vector<const E_RegionInfo*> l_list = regionList(m_storage);
        // Fatal because the loop below indexes the walked list by the positions of the model.
        ASSERT_EQ(l_list.size(), m_regions.size());
        std::map<Pel, const E_RegionInfo*> l_owners;
        for (std::size_t i = 0; i < m_regions.size(); ++i) {
            ASSERT_EQ(l_list[i], m_regions[i].first) << "region list position " << i;
            const std::vector<Pel> l_pels = pelList(m_storage, m_regions[i].first);
            ASSERT_EQ(l_pels, std::vector<Pel>(m_regions[i].second.begin(), m_regions[i].second.end()));
            ASSERT_EQ(m_regions[i].first->m_iNumberOfPels, static_cast<int>(l_pels.size()));
            for (const Pel& p : l_pels) l_owners[p] = m_regions[i].first;
        }
        // Goes over the whole map and not only the lists, so a record that names an owner but
        // hangs in no list is found too.
        for (short x = 0; x < m_sW; ++x) {
            for (short y = 0; y < m_sH; ++y) {
                const E_PelInfo& p = m_storage.m_ppPelMap[x][y];
                const auto l_it = l_owners.find(Pel(x, y));
                ASSERT_EQ(p.m_pRegion, l_it == l_owners.end() ? nullptr : l_it->second) << x << ", " << y;
                if (p.m_pRegion == nullptr) {
                    ASSERT_EQ(std::vector<short>({p.m_sPrevX, p.m_sPrevY, p.m_sNextX, p.m_sNextY}),
                              std::vector<short>(4, NO_PEL));
                }
            }
        }
    }

    std::size_t regions() const { return m_regions.size(); }

private:
    using Entry = std::pair<E_RegionInfo*, std::deque<Pel>>;

    // A plain search through all pel lists: slow, but independent of the map it is used to check.
    E_RegionInfo* ownerOf(short x, short y) const {
        for (const Entry& e : m_regions)
            if (std::find(e.second.begin(), e.second.end(), Pel(x, y)) != e.second.end()) return e.first;
        return nullptr;
    }

    // The caller passes an owner that ownerOf has just found, so the iterator it then uses is not
    // the end.
    std::deque<Entry>::iterator entryOf(const E_RegionInfo* region) {
        return std::find_if(m_regions.begin(), m_regions.end(), [&](const Entry& e) { return e.first == region; });
    }

    S_RegionStorage m_storage;
    short m_sW, m_sH;
    std::deque<Entry> m_regions;  // newest first, as the registry's list
};

TEST(RegionStorage, RandomOperationsAgreeWithAModel) {
    for (const unsigned l_uiSeed : {1u, 2u, 3u}) {
        SCOPED_TRACE(testing::Message() << "seed " << l_uiSeed);
        // Fixed seeds let a failing step be reached again with the same sequence of operations.
        std::mt19937 l_rng(l_uiSeed);
        RegistryModel l_model(5, 4);
        std::size_t l_uiMostRegions = 0;
        for (int l_iStep = 0; l_iStep < 3000; ++l_iStep) {
            SCOPED_TRACE(testing::Message() << "step " << l_iStep);
            // Stops at the first disagreement, because later steps would start from a model that
            // no longer describes the registry.
            ASSERT_NO_FATAL_FAILURE(l_model.step(l_rng));
            ASSERT_NO_FATAL_FAILURE(l_model.expectMatches());
            l_uiMostRegions = std::max(l_uiMostRegions, l_model.regions());
        }
        // Guards the test itself: a walk that stayed near empty would pass without having
        // exercised the linking of the region list.
        EXPECT_GE(l_uiMostRegions, 4u);  // the walk reached lists of several regions
    }
}

}  // namespace
