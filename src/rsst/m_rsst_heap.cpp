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
    const double c = l_pLink->m_dCost;
    if (m_pdHeapCost[k / 2] > c) return rsst_upHeapLPA(k);
    if (k <= nlink / 2) {
        for (;;) {
            unsigned j = 2 * k;
            // The grandchildren are the next level's candidates: start fetching them now.
            __builtin_prefetch(&m_pdHeapCost[4 * static_cast<std::size_t>(k)]);
            __builtin_prefetch(&m_pLPA[4 * static_cast<std::size_t>(k)]);
            if (j < nlink && m_pdHeapCost[j] > m_pdHeapCost[j + 1]) j = j + 1;
            if (m_pdHeapCost[j] >= c) break;
            m_pLPA[k] = m_pLPA[j];
            m_pdHeapCost[k] = m_pdHeapCost[j];
            m_pLPA[k]->m_uiHeapPos = k;
            k = j;
            if (k > nlink / 2) break;
        }
    }
    m_pLPA[k] = l_pLink;
    m_pdHeapCost[k] = c;
    l_pLink->m_uiHeapPos = k;
    return k;
}

void M_RSST::rsst_updateLinks(int absorbed, int survivor) {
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
                    m_pLPA[p] = m_pLPA[nlink];
                    m_pdHeapCost[p] = m_pdHeapCost[nlink];
                    --nlink;
                    rsst_reheapLPA(p);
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
            l_pLink->m_dCost = (this->*m_pLinkCost)(&m_pRegions[l_pLink->m_iFirst], &m_pRegions[l_pLink->m_iSecond]);
            rsst_reheapLPA(l_pLink->m_uiHeapPos);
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
        rsst_upHeapLPA(i);
    }
}
