// The colour-variation kernel on x86: two pels at a time in 128-bit registers, or four in 256-bit
// ones where the processor has AVX2; the loader picks the version once, when the library loads.
#include "rsst/stage2/pellayout/m_rsst_fast_colourkernel.h"

namespace bpt::fast {

__attribute__((target("default"))) double binadeIncrement(const unsigned* colours, std::size_t count,
                                                          const double* table, double L, double u, double v,
                                                          int binade) {
    return binadeIncrementIn<bpt::stage2::Lanes>(colours, count, table, L, u, v, binade);
}

__attribute__((target("avx2"))) double binadeIncrement(const unsigned* colours, std::size_t count, const double* table,
                                                       double L, double u, double v, int binade) {
    return binadeIncrementIn<bpt::stage2::Lanes4>(colours, count, table, L, u, v, binade);
}

}  // namespace bpt::fast
