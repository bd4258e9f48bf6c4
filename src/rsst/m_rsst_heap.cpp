// The link heap: a min-heap of live links by cost in m_pLPA[1..nlink], with the heap position kept
// in every link, and the adjacency lists that two merged regions reconcile. Ties never move a
// link: a link whose cost equals its parent's stays below it, and sifting down prefers the left
// child on equal costs. The sentinel at position 0 (cost -1.0) ends every sift-up.
#include "rsst/m_rsst.h"

void M_RSST::rsst_setLink(int first, int second) {
    const unsigned k = nlink + 1;
    RSSTLink* const l_pLink = m_pLPA[k];  // still record k: the heap is being filled in block order
    l_pLink->m_uiHeapPos = k;
    l_pLink->m_iFirst = first;
    l_pLink->m_iSecond = second;
    l_pLink->m_dCost = (this->*m_pLinkCost)(&m_pRegions[first], &m_pRegions[second]);
    if (l_pLink->m_dCost != l_pLink->m_dCost) m_bCostsOrdered = false;
    rsst_upHeapLPA(k);

    RSSTLinkNode* const l_pNodes = &m_pLinkNodes[2 * static_cast<std::size_t>(k - 1)];
    l_pNodes[0].m_pLink = l_pLink;
    l_pNodes[0].m_pNext = m_pRegions[first].m_pLinkList;
    m_pRegions[first].m_pLinkList = &l_pNodes[0];
    l_pNodes[1].m_pLink = l_pLink;
    l_pNodes[1].m_pNext = m_pRegions[second].m_pLinkList;
    m_pRegions[second].m_pLinkList = &l_pNodes[1];
    nlink = k;
}

unsigned M_RSST::rsst_upHeapLPA(unsigned k) {
    RSSTLink* const l_pLink = m_pLPA[k];
    const double c = l_pLink->m_dCost;
    while (m_pdHeapCost[k / 2] > c) {
        m_pLPA[k] = m_pLPA[k / 2];
        m_pdHeapCost[k] = m_pdHeapCost[k / 2];
        m_pLPA[k]->m_uiHeapPos = k;
        k /= 2;
    }
    m_pLPA[k] = l_pLink;
    m_pdHeapCost[k] = c;
    l_pLink->m_uiHeapPos = k;
    return k;
}

// Only position k may hold a cost that differs from the mirror; it is read from the link itself.
unsigned M_RSST::rsst_reheapLPA(unsigned k) {
    RSSTLink* const l_pLink = m_pLPA[k];
    return rsst_siftLink(k, l_pLink, l_pLink->m_dCost);
}

unsigned M_RSST::rsst_siftLink(unsigned k, RSSTLink* link, double c) {
    m_pLPA[k] = link;
    link->m_uiHeapPos = k;
    if (m_pdHeapCost[k / 2] > c) {
        m_pdHeapCost[k] = c;
        return rsst_upHeapLPA(k);
    }
    return rsst_siftDownLink(k, link, c);
}

unsigned M_RSST::rsst_siftDownLink(unsigned k, RSSTLink* link, double c) {
    const unsigned l_uiStart = k;
    const unsigned l_uiHalf = nlink / 2;
    while (k <= l_uiHalf) {
        unsigned j = 2 * k;
        // The grandchildren are the next level's candidates: start fetching them now.
        __builtin_prefetch(&m_pdHeapCost[4 * static_cast<std::size_t>(k)]);
        __builtin_prefetch(&m_pLPA[4 * static_cast<std::size_t>(k)]);
        double l_dChild = m_pdHeapCost[j];
        if (j < nlink && l_dChild > m_pdHeapCost[j + 1]) l_dChild = m_pdHeapCost[++j];
        if (l_dChild >= c) break;
        RSSTLink* const l_pChild = m_pLPA[j];
        m_pLPA[k] = l_pChild;
        m_pdHeapCost[k] = l_dChild;
        l_pChild->m_uiHeapPos = k;
        k = j;
    }
    m_pdHeapCost[k] = c;
    if (k != l_uiStart) {
        m_pLPA[k] = link;
        link->m_uiHeapPos = k;
    }
    return k;
}

// With every cost ordered, the heap is valid around the link before its cost changed: its parent
// costs at most the old cost and its children at least that much. A dearer link can then only
// sink and a cheaper one only rise, and an unchanged cost moves nothing, exactly as
// rsst_reheapLPA decides after its own comparisons. A NaN cost leaves the comparisons to it.
void M_RSST::rsst_recostLink(RSSTLink* link) {
    const double l_dOld = link->m_dCost;
    const double c = (this->*m_pLinkCost)(&m_pRegions[link->m_iFirst], &m_pRegions[link->m_iSecond]);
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

void M_RSST::rsst_updateLinks(int absorbed, int survivor) {
    RSSTRegion& l_absorbed = m_pRegions[absorbed];
    RSSTRegion& l_survivor = m_pRegions[survivor];
    // Stamp every region named by a link of the survivor's list as it stands on entry, dead
    // links included: a link of the absorbed region to one of them is a duplicate.
    // The absorbed region's list is walked alongside, only to fetch its nodes and links, so that
    // the two pointer chains wait for memory at the same time.
    const unsigned l_uiStamp = ++m_uiMergeStamp;
    const RSSTLinkNode* l_pAhead = l_absorbed.m_pLinkList;
    for (const RSSTLinkNode* l_pNode = l_survivor.m_pLinkList; l_pNode != nullptr; l_pNode = l_pNode->m_pNext) {
        m_puiNeighbourMark[l_pNode->m_pLink->m_iFirst] = l_uiStamp;
        m_puiNeighbourMark[l_pNode->m_pLink->m_iSecond] = l_uiStamp;
        if (l_pAhead != nullptr) {
            __builtin_prefetch(l_pAhead->m_pLink);
            l_pAhead = l_pAhead->m_pNext;
        }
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
            rsst_recostLink(l_pLink);
            l_pPrevious = l_pNode;
        }
        l_pNode = l_pNext;
    }
}

void M_RSST::rsst_recalculateCosts() {
    if (nlink == 0) return;
    // Sifting up from i only moves links above i, which are re-costed already.
    for (unsigned i = 1; i <= nlink; ++i) {
        RSSTLink* const l_pLink = m_pLPA[i];
        l_pLink->m_dCost = (this->*m_pLinkCost)(&m_pRegions[l_pLink->m_iFirst], &m_pRegions[l_pLink->m_iSecond]);
        if (l_pLink->m_dCost != l_pLink->m_dCost) m_bCostsOrdered = false;
        rsst_upHeapLPA(i);
    }
}
