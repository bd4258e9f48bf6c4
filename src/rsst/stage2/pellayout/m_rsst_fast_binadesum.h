#ifndef BPT_RSST_M_RSST_FAST_BINADESUM_H
#define BPT_RSST_M_RSST_FAST_BINADESUM_H

// Exact shortcut for a long floating-point sum s = (...((s + t0) + t1) + ...) + t(n-1) of terms
// t >= 0, added one at a time in double. While s stays in one binade [2^e, 2^(e+1)), the doubles
// there are exactly the multiples of u = 2^(e-52), so each addition gives s + r(t), r(t) being the
// multiple of u nearest to t, unless t lies exactly halfway between two multiples: that tie goes
// to the even significand and so depends on s. Without ties the additions of a stretch of terms
// amount to adding the sum of their r(t), and that sum is exact (multiples of u below 2^e), can be
// taken in any order and serves every running sum of the same binade. The result is bit for bit
// that of the additions one by one; where the shortcut cannot be proven (a tie, a term that is not
// finite, a sum that leaves the binade) it is refused and the caller adds one by one.
#include <cmath>
#include <cstdint>
#include <cstring>

namespace bpt::stage2 {

// Two and four doubles in one vector register. Each lane rounds exactly as a scalar double does
// (the build never contracts to fused multiply-adds); where the processor has no registers that
// wide, the compiler splits the operations, lane for lane.
typedef double Lanes __attribute__((vector_size(16)));
typedef std::int64_t LaneBits __attribute__((vector_size(16)));
typedef double Lanes4 __attribute__((vector_size(32)));
typedef std::int64_t LaneBits4 __attribute__((vector_size(32)));

template <typename V>
struct LaneTraits;
template <>
struct LaneTraits<Lanes> {
    static constexpr int COUNT = 2;
    typedef LaneBits Bits;
};
template <>
struct LaneTraits<Lanes4> {
    static constexpr int COUNT = 4;
    typedef LaneBits4 Bits;
};

// Binades outside these exponents are left to the additions one by one: far below, half a grid
// step would be subnormal; far above, 2^(e+1) would overflow.
constexpr int LOWEST_BINADE = -960;
constexpr int HIGHEST_BINADE = 1000;

// The binade exponent e of s with 2^e <= s < 2^(e+1); false for s that is not a positive normal
// double in the range of binades the shortcut serves.
inline bool binadeOf(double s, int& e) {
    if (!(s > 0) || !(s < HUGE_VAL)) return false;
    std::uint64_t l_uiBits;
    std::memcpy(&l_uiBits, &s, sizeof l_uiBits);
    const int l_iBiased = static_cast<int>(l_uiBits >> 52);  // the sign bit is 0
    if (l_iBiased == 0) return false;                        // subnormal
    e = l_iBiased - 1023;
    return e >= LOWEST_BINADE && e <= HIGHEST_BINADE;
}

// Accumulates r(t) for the terms of one stretch in the binade of exponent e, in TERMS separate
// sums of V's lanes each, so that no addition waits for the previous one. r(t) is
// (2^e + t) - 2^e: 2^e + t rounds on the grid of u as long as it stays below 2^(e+1), and any term
// for which it does not makes the sum reach 2^e, which refuses the shortcut. The members are
// always inlined, so that they take the instruction set of the function that uses them.
template <int TERMS, typename V = Lanes>
class BinadeIncrement {
public:
    static constexpr int LANES = LaneTraits<V>::COUNT;

    explicit BinadeIncrement(int e)
        : m_vBase(V{} + std::ldexp(1.0, e)), m_dHalf(std::ldexp(1.0, e - 53)), m_dLimit(std::ldexp(1.0, e)) {}

    // Adds term k of LANES pels, one in each lane; a lane may hold 0 for no term.
    __attribute__((always_inline)) void add(int k, const V& t) {
        const V l_vRounded = (m_vBase + t) - m_vBase;
        m_avSum[k] += l_vRounded;
        // r(t) - t is exact and at most half a grid step away from 0; exactly half is a tie.
        const V l_vOff = reinterpret_cast<V>(reinterpret_cast<Bits>(l_vRounded - t) & m_vMagnitude);
        m_avFarthest[k] = l_vOff > m_avFarthest[k] ? l_vOff : m_avFarthest[k];
    }

    // The exact sum of r(t) over the terms added, or NaN when the shortcut is refused: a tie, a
    // term that is not finite, or a sum of 2^e or more (no running sum of the binade stays in it).
    __attribute__((always_inline)) double increment() const {
        double l_dSum = 0;
        bool l_bTie = false;
        for (int k = 0; k < TERMS; ++k) {
            for (int l = 0; l < LANES; ++l) {
                l_dSum += m_avSum[k][l];
                l_bTie = l_bTie || !(m_avFarthest[k][l] < m_dHalf);
            }
        }
        return (!l_bTie && l_dSum < m_dLimit) ? l_dSum : std::nan("");
    }

private:
    typedef typename LaneTraits<V>::Bits Bits;

    V m_vBase;
    Bits m_vMagnitude = Bits{} + 0x7fffffffffffffffll;  // all bits but the sign
    double m_dHalf;
    double m_dLimit;
    V m_avSum[TERMS] = {};
    V m_avFarthest[TERMS] = {};  // the largest |r(t) - t| so far
};

// Applies an increment of the binade of exponent e to the running sum s of that binade. True, with
// s updated, when the shortcut holds: the increment is a number and s stays below 2^(e+1). Both
// are multiples of u, so the sum is exact whenever it stays in the binade.
inline bool applyIncrement(double& s, int e, double increment) {
    if (increment != increment) return false;
    const double l_dSum = s + increment;
    if (!(l_dSum < std::ldexp(1.0, e + 1))) return false;
    s = l_dSum;
    return true;
}

}  // namespace bpt::stage2

#endif
