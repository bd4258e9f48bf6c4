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
