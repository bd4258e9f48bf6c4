#ifndef BPT_RSST_M_RSST_MERGESTEP_H
#define BPT_RSST_M_RSST_MERGESTEP_H

// The merge step and the heap's re-costing, written once for any cost and joint-properties
// callables. The engine's own operations (rsst_mergeCheapestLink, rsst_updateLinks,
// rsst_recostLink, rsst_recalculateCosts) pass the functions installed in m_pLinkCost and
// m_pJointProperties; the fast stage-two route passes the same functions with its tables handed
// over explicitly. Ties never move a link: a link whose cost equals its parent's stays below it.
#include "rsst/m_rsst.h"
#include "rsst/stage1/m_rsst_stage1_shared.h"

template <typename Joint, typename Cost>
void M_RSST::rsst_mergeCheapestLinkWith(Joint& joint, Cost& cost) {
    const RSSTLink* const l_pLink = m_pLPA[1];
    const int a = l_pLink->m_iFirst;   // survives
    const int b = l_pLink->m_iSecond;  // is absorbed
    RSSTRegion& A = m_pRegions[a];
    RSSTRegion& B = m_pRegions[b];

    joint(&B, &A);  // from the sizes before the merge
    A.m_uiSize += B.m_uiSize;
    A.m_pLastPel->m_pNext = B.m_pFirstPel;
    A.m_pLastPel = B.m_pLastPel;

    if (m_pTree != nullptr) A.m_iTreeNode = bpt::stage1::appendMergeNode(*m_pTree, B.m_iTreeNode, A.m_iTreeNode);

    rsst_updateLinksWith(b, a, cost);
    --nreg;
}

// With every cost ordered, the heap is valid around the link before its cost changed: its parent
// costs at most the old cost and its children at least that much. A dearer link can then only
// sink and a cheaper one only rise, and an unchanged cost moves nothing, exactly as
// rsst_reheapLPA decides after its own comparisons. A NaN cost leaves the comparisons to it.
template <typename Cost>
void M_RSST::rsst_recostLinkWith(RSSTLink* link, Cost& cost) {
    const double l_dOld = link->m_dCost;
    const double c = cost(&m_pRegions[link->m_iFirst], &m_pRegions[link->m_iSecond]);
    link->m_dCost = c;
    const unsigned k = link->m_uiHeapPos;
    if (c != c) m_bCostsOrdered = false;
    if (!m_bCostsOrdered) {
        rsst_siftLink(k, link, c);
    } else if (c > l_dOld) {
        rsst_siftDownLink(k, link, c);
    } else if (c < l_dOld) {
        if (m_pdHeapCost[k / 2] > c)
            rsst_upHeapLPA(k);
        else
            m_pdHeapCost[k] = c;
    }
}

template <typename Cost>
void M_RSST::rsst_updateLinksWith(int absorbed, int survivor, Cost& cost) {
    RSSTRegion& l_absorbed = m_pRegions[absorbed];
    RSSTRegion& l_survivor = m_pRegions[survivor];
    // Stamp every region named by a link of the survivor's list as it stands on entry, dead
    // links included: a link of the absorbed region to one of them is a duplicate.
    const unsigned l_uiStamp = ++m_uiMergeStamp;
    for (const RSSTLinkNode* l_pNode = l_survivor.m_pLinkList; l_pNode != nullptr; l_pNode = l_pNode->m_pNext) {
        m_puiNeighbourMark[l_pNode->m_pLink->m_iFirst] = l_uiStamp;
        m_puiNeighbourMark[l_pNode->m_pLink->m_iSecond] = l_uiStamp;
    }

    // Hand the absorbed region's links to the survivor, or drop those the survivor already has
    // (the merged link itself names the survivor, so it is dropped here too).
    for (RSSTLinkNode* l_pNode = l_absorbed.m_pLinkList; l_pNode != nullptr;) {
        RSSTLinkNode* const l_pNext = l_pNode->m_pNext;
        RSSTLink* const l_pLink = l_pNode->m_pLink;
        if (l_pLink->m_uiHeapPos != 0) {
            const int l_iNeighbour = l_pLink->m_iFirst != absorbed ? l_pLink->m_iFirst : l_pLink->m_iSecond;
            if (m_puiNeighbourMark[l_iNeighbour] == l_uiStamp) {
                const unsigned p = l_pLink->m_uiHeapPos;
                if (p < nlink) {
                    RSSTLink* const l_pLast = m_pLPA[nlink];
                    const double l_dLast = m_pdHeapCost[nlink];
                    --nlink;
                    rsst_siftLink(p, l_pLast, l_dLast);
                } else {
                    --nlink;
                }
                l_pLink->m_uiHeapPos = 0;
            } else {
                if (l_pLink->m_iSecond == absorbed)
                    l_pLink->m_iSecond = survivor;
                else
                    l_pLink->m_iFirst = survivor;
                l_pNode->m_pNext = l_survivor.m_pLinkList;
                l_survivor.m_pLinkList = l_pNode;
            }
        }
        l_pNode = l_pNext;
    }

    // Purge removed links from the survivor's list and re-cost the others.
    RSSTLinkNode* l_pPrevious = nullptr;
    for (RSSTLinkNode* l_pNode = l_survivor.m_pLinkList; l_pNode != nullptr;) {
        RSSTLinkNode* const l_pNext = l_pNode->m_pNext;
        RSSTLink* const l_pLink = l_pNode->m_pLink;
        if (l_pLink->m_uiHeapPos == 0) {
            if (l_pPrevious != nullptr)
                l_pPrevious->m_pNext = l_pNext;
            else
                l_survivor.m_pLinkList = l_pNext;
        } else {
            rsst_recostLinkWith(l_pLink, cost);
            l_pPrevious = l_pNode;
        }
        l_pNode = l_pNext;
    }
}

template <typename Cost>
void M_RSST::rsst_recalculateCostsWith(Cost& cost) {
    if (nlink == 0) return;
    // Sifting up from i only moves links above i, which are re-costed already. Stage two's first
    // costs walk every boundary of the frame: the listener hears the heartbeat every 16 links.
    for (unsigned i = 1; i <= nlink; ++i) {
        if ((i & 15) == 0) m_progress.heartbeat();
        RSSTLink* const l_pLink = m_pLPA[i];
        l_pLink->m_dCost = cost(&m_pRegions[l_pLink->m_iFirst], &m_pRegions[l_pLink->m_iSecond]);
        if (l_pLink->m_dCost != l_pLink->m_dCost) m_bCostsOrdered = false;
        rsst_upHeapLPA(i);
    }
}

#endif
