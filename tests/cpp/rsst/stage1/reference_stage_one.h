/*
 * Copies the colour planes into one region per pixel, links horizontal and then vertical
 * neighbours, and merges the cheapest pair until a target count is reached, returning the pairs in
 * order. Links are named by index: the heap holds link indices, each link stores its heap
 * position, and each region lists its links. Equal costs are settled by creation order and heap
 * movement, so the order of insertions, list walks and comparisons affects the result.
 */
#ifndef BPT_TESTS_RSST_REFERENCE_STAGE_ONE_H
#define BPT_TESTS_RSST_REFERENCE_STAGE_ONE_H

// ReferenceStageOne, a slow literal model of stage one, against which m_rsst_stage1_test.cpp checks
// the engine merge for merge.
#include <list>
#include <vector>

#include "rsst/m_rsst.h"

namespace rsst_test {

// A slow, literal model of stage one: the heap of link indices, lists searched link by link.
// It shares no code with the engine but the colour planes, so that the engine's faster data
// layout can be checked merge for merge against the plain reading of the rules.
class ReferenceStageOne {
public:
    struct Merge {
        int absorbed, survivor;
    };

    ReferenceStageOne(const M_RSST& engine) : m_iW(engine.m_sWidth), m_iH(engine.m_sHeight) {
        const int n = m_iW * m_iH;
        m_regions.resize(n);
        for (int y = 0; y < m_iH; ++y)
            for (int x = 0; x < m_iW; ++x) {
                Region& R = m_regions[y * m_iW + x];
                // The planes are indexed [x][y], while regions are numbered row by row.
                R.L = engine.m_aL.m_ppArray[x][y];
                R.u = engine.m_aU.m_ppArray[x][y];
                R.v = engine.m_aV.m_ppArray[x][y];
                R.size = 1;
            }
        // The entry in slot 0 costs less than any real link, which stops up() at the root without
        // a bounds check. It must be in place before the first addLink().
        m_links.push_back(Link{0, -1.0, -1, -1});
        m_heap.push_back(0);
        for (int y = 0; y < m_iH; ++y)
            for (int x = 0; x + 1 < m_iW; ++x) addLink(y * m_iW + x, y * m_iW + x + 1);
        for (int y = 0; y + 1 < m_iH; ++y)
            for (int x = 0; x < m_iW; ++x) addLink(y * m_iW + x, (y + 1) * m_iW + x);
        m_nreg = n;
    }

    // The target must be at least 1, because a single remaining region has no link in slot 1.
    std::vector<Merge> mergeDownTo(int target) {
        std::vector<Merge> l_merges;
        while (m_nreg > target) {
            const Link& L = m_links[m_heap[1]];
            const int a = L.first, b = L.second;
            Region &A = m_regions[a], &B = m_regions[b];
            const double sa = B.size, ss = A.size;
            // The mean uses the sizes from before the merge: L of 30 at size 1 and 60 at size 2
            // give 50. Colour and size must both be final before updateLinks() computes new costs.
            A.L = (ss * A.L + sa * B.L) / (ss + sa);
            A.u = (ss * A.u + sa * B.u) / (ss + sa);
            A.v = (ss * A.v + sa * B.v) / (ss + sa);
            A.size += B.size;
            updateLinks(b, a);
            --m_nreg;
            l_merges.push_back(Merge{b, a});
        }
        return l_merges;
    }

private:
    struct Region {
        double L, u, v;
        unsigned size;
        std::list<int> links;
    };
    struct Link {
        unsigned pos;
        double cost;
        int first, second;
    };

    double cost(int a, int b) const {
        const Region &A = m_regions[a], &B = m_regions[b];
        const double dL = A.L - B.L, du = A.u - B.u, dv = A.v - B.v;
        const double sa = A.size, sb = B.size;
        // Two single pixels cost half their squared distance. Regrouping the terms could change
        // the rounding, and with it which links tie.
        return ((dL * dL + du * du) + dv * dv) * sa * sb / (sa + sb);
    }
    double costAt(unsigned p) const { return m_links[m_heap[p]].cost; }
    void place(unsigned p, int link) {
        m_heap[p] = link;
        m_links[link].pos = p;
    }

    unsigned up(unsigned k) {
        const int l = m_heap[k];
        // The strict comparison leaves a link below a parent of equal cost.
        while (costAt(k / 2) > m_links[l].cost) {
            place(k, m_heap[k / 2]);
            k /= 2;
        }
        place(k, l);
        return k;
    }
    unsigned reheap(unsigned k) {
        const int l = m_heap[k];
        const double c = m_links[l].cost;
        if (costAt(k / 2) > c) return up(k);
        const unsigned n = static_cast<unsigned>(m_heap.size()) - 1;
        while (k <= n / 2) {
            unsigned j = 2 * k;
            // The test j < n guards a parent with a single child. On a tie the left child is
            // taken.
            if (j < n && costAt(j) > costAt(j + 1)) ++j;
            if (costAt(j) >= c) break;
            place(k, m_heap[j]);
            k = j;
        }
        place(k, l);
        return k;
    }
    void addLink(int a, int b) {
        const int l = static_cast<int>(m_links.size());
        m_links.push_back(Link{0, cost(a, b), a, b});
        m_heap.push_back(l);
        up(static_cast<unsigned>(m_heap.size()) - 1);
        m_regions[a].links.push_front(l);
        m_regions[b].links.push_front(l);
    }
    // The link must still be in the heap. The last entry fills the gap and may have to move either
    // way; reheap() also stores its new position.
    void remove(int link) {
        const unsigned p = m_links[link].pos;
        const unsigned n = static_cast<unsigned>(m_heap.size()) - 1;
        if (p < n) {
            m_heap[p] = m_heap[n];
            m_heap.pop_back();
            reheap(p);
        } else {
            m_heap.pop_back();
        }
        m_links[link].pos = 0;
    }
    void updateLinks(int absorbed, int survivor) {
        Region &A = m_regions[absorbed], &S = m_regions[survivor];
        const std::vector<int> l_searched(S.links.begin(), S.links.end());
        for (int l : std::vector<int>(A.links.begin(), A.links.end())) {
            Link& L = m_links[l];
            if (L.pos == 0) continue;
            const int N = L.first != absorbed ? L.first : L.second;
            bool l_bFound = false;
            // The merged link is caught here too: its other end is the survivor, which all of the
            // survivor's links name. For a common neighbour, the survivor's own link stays and the
            // absorbed region's goes.
            for (int s : l_searched) l_bFound = l_bFound || m_links[s].first == N || m_links[s].second == N;
            if (l_bFound) {
                remove(l);
            } else {
                (L.second == absorbed ? L.second : L.first) = survivor;
                S.links.push_front(l);
            }
        }
        // Every remaining link of the survivor changes cost, including those just taken over.
        // Dropped links are swept from this list only; a neighbour's list keeps them, at position
        // 0, until that neighbour survives a merge.
        for (auto it = S.links.begin(); it != S.links.end();) {
            Link& L = m_links[*it];
            if (L.pos == 0) {
                it = S.links.erase(it);
                continue;
            }
            L.cost = cost(L.first, L.second);
            reheap(L.pos);
            ++it;
        }
    }

    int m_iW, m_iH, m_nreg = 0;
    std::vector<Region> m_regions;
    std::vector<Link> m_links;
    std::vector<int> m_heap;
};

}  // namespace rsst_test

#endif
