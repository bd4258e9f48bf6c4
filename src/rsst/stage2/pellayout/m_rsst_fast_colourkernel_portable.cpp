// The colour-variation kernel on processors other than x86: two pels at a time, in 128-bit
// registers where the processor has them (NEON on aarch64), split lane for lane otherwise.
#include "rsst/stage2/pellayout/m_rsst_fast_colourkernel.h"

namespace bpt::fast {

double binadeIncrement(const unsigned* colours, std::size_t count, const double* table, double L, double u, double v,
                       int binade) {
    return binadeIncrementIn<bpt::stage2::Lanes>(colours, count, table, L, u, v, binade);
}

}  // namespace bpt::fast
