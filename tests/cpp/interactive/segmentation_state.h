#ifndef BPT_TESTS_INTERACTIVE_SEGMENTATION_STATE_H
#define BPT_TESTS_INTERACTIVE_SEGMENTATION_STATE_H

// expectSameState, which compares everything a getMask call leaves in two segmentation objects.
// Used by the mask cache's tests and the photo route suite.
#include <gtest/gtest.h>

#include "interactive/csemiautimgseg.h"

namespace segmentation_test {

// Everything a getMask call leaves behind, except the zones of mixed nodes, which no call
// writes (right after pre-segmentation they are not even set).
inline void expectSameState(const CSemiAutImgSeg& a, const CSemiAutImgSeg& b) {
    // A failed ASSERT returns from this function alone: the calling test goes on unless it checks
    // for a fatal failure itself.
    const CBinaryTree& ta = a.m_tree;
    const CBinaryTree& tb = b.m_tree;
    ASSERT_EQ(ta.m_iNumberOfNodes, tb.m_iNumberOfNodes);
    for (int i = 0; i < ta.m_iNumberOfNodes; ++i) {
        ASSERT_EQ(ta.m_pNodes[i].label, tb.m_pNodes[i].label) << "node " << i;
        // The labels are equal by now, so testing one side decides for both.
        if (ta.m_pNodes[i].label != LABEL_MIXED) {
            ASSERT_EQ(ta.m_pNodes[i].zone, tb.m_pNodes[i].zone) << "node " << i;
        }
    }
    ASSERT_EQ(ta.m_iNumberOfFGLeaves, tb.m_iNumberOfFGLeaves);
    ASSERT_EQ(ta.m_iNumberOfBGLeaves, tb.m_iNumberOfBGLeaves);
    for (int k = 0; k < ta.m_iNumberOfFGLeaves; ++k) ASSERT_EQ(ta.m_piFGLeaves[k], tb.m_piFGLeaves[k]);
    for (int k = 0; k < ta.m_iNumberOfBGLeaves; ++k) ASSERT_EQ(ta.m_piBGLeaves[k], tb.m_piBGLeaves[k]);
    ASSERT_EQ(ta.m_iNumberOfZones, tb.m_iNumberOfZones);
    for (int z = 0; z < ta.m_iNumberOfZones; ++z) {
        const SNeighbourhood& ra = a.m_neighbourhoods[z];
        const SNeighbourhood& rb = b.m_neighbourhoods[z];
        ASSERT_EQ(ra.label, rb.label) << "zone " << z;
        ASSERT_EQ(ra.numberOfPixels, rb.numberOfPixels) << "zone " << z;
        for (int k = 0; k < 3; ++k) ASSERT_EQ(ra.colour[k], rb.colour[k]) << "zone " << z;
        ASSERT_EQ(ra.minDistanceFG, rb.minDistanceFG) << "zone " << z;
        ASSERT_EQ(ra.minDistanceBG, rb.minDistanceBG) << "zone " << z;
        // Order matters: equal neighbours in another order fail. The loop stops at the shorter
        // list, and the null checks after it catch the longer one.
        const SNeighbour* pa = ra.pFirstNeighbour;
        const SNeighbour* pb = rb.pFirstNeighbour;
        for (; pa != nullptr && pb != nullptr; pa = pa->pNext, pb = pb->pNext) {
            ASSERT_EQ(pa->zone, pb->zone) << "zone " << z;
            ASSERT_EQ(pa->count, pb->count) << "zone " << z;
        }
        ASSERT_EQ(pa, nullptr) << "zone " << z;
        ASSERT_EQ(pb, nullptr) << "zone " << z;
    }
}

}  // namespace segmentation_test

#endif
