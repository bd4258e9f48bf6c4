#ifndef BPT_RSST_M_RSST_FAST_COLOURKERNEL_H
#define BPT_RSST_M_RSST_FAST_COLOURKERNEL_H

// The inner loop of the colour-variation shortcut (m_rsst_fast_pellayout.h): the binade increment
// of a stretch of pels. One template for every lane width; which width runs is chosen per
// architecture by the source that defines binadeIncrement (m_rsst_fast_colourkernel_x86.cpp picks
// four lanes where the processor has AVX2, m_rsst_fast_colourkernel_portable.cpp two lanes
// everywhere else). Each lane rounds as a scalar, so the result is the same on every processor.
#include <cstddef>

#include "rsst/stage2/pellayout/m_rsst_fast_binadesum.h"

namespace bpt::fast {

// How many pels ahead the increment pass asks for the colours it will read: the colour table is
// read in pel order, not in memory order.
constexpr std::size_t PREFETCH_AHEAD = 32;

// The binade increment (m_rsst_fast_binadesum.h) of the colour-variation terms of `count` pels whose
// colour numbers start at `colours`, against the mean (L, u, v); `table` holds the colours as
// consecutive (L, u, v) triples. V's lanes hold that many pels at a time.
template <typename V>
__attribute__((always_inline)) inline double binadeIncrementIn(const unsigned* colours, std::size_t count,
                                                               const double* table, double L, double u, double v,
                                                               int binade) {
    constexpr std::size_t N = bpt::stage2::LaneTraits<V>::COUNT;
    bpt::stage2::BinadeIncrement<3, V> l_increment(binade);
    const V l_vL = V{} + L, l_vU = V{} + u, l_vV = V{} + v;
    std::size_t i = 0;
    for (; i + N <= count; i += N) {
        if (i + PREFETCH_AHEAD + N - 1 < count)
            for (std::size_t k = 0; k < N; ++k)
                __builtin_prefetch(&table[3 * std::size_t{colours[i + PREFETCH_AHEAD + k]}]);
        V dL, du, dv;
        for (std::size_t k = 0; k < N; ++k) {
            const double* const c = &table[3 * std::size_t{colours[i + k]}];
            dL[k] = c[0];
            du[k] = c[1];
            dv[k] = c[2];
        }
        dL -= l_vL;
        du -= l_vU;
        dv -= l_vV;
        l_increment.add(0, dL * dL);
        l_increment.add(1, du * du);
        l_increment.add(2, dv * dv);
    }
    // The last pels, with lanes of no term.
    V l_aTerms[3] = {};
    for (std::size_t k = 0; i + k < count; ++k) {
        const double* const c = &table[3 * std::size_t{colours[i + k]}];
        const double dL = c[0] - L, du = c[1] - u, dv = c[2] - v;
        l_aTerms[0][k] = dL * dL;
        l_aTerms[1][k] = du * du;
        l_aTerms[2][k] = dv * dv;
    }
    if (i < count)
        for (int k = 0; k < 3; ++k) l_increment.add(k, l_aTerms[k]);
    return l_increment.increment();
}

// The binade increment of the pels colours[0 .. count - 1], with the lane width of the processor.
double binadeIncrement(const unsigned* colours, std::size_t count, const double* table, double L, double u, double v,
                       int binade);

}  // namespace bpt::fast

#endif
