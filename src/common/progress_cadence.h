#ifndef BPT_COMMON_PROGRESS_CADENCE_H
#define BPT_COMMON_PROGRESS_CADENCE_H

// How often a loop of steps that are mostly quick, but can each be slow, asks its meter whether
// the listener is due. Reading the clock after every quick step would cost the loop more than
// its reports do; reading it after every EVERY steps lets the listener wait for EVERY slow
// steps. So the clock is read every EVERY steps while they are quick, and after every step
// while they are slow: once the steps since the last reading took more than an eighth of a
// heartbeat in all, the next reading comes after one step.
#include "common/progress.h"
#include "common/progress_clock.h"

namespace bpt::progress {

template <unsigned EVERY>
class Cadence {
public:
    static_assert(EVERY > 0, "a cadence reads the clock after some steps");
    static constexpr double SLOW = ProgressMeter::HEARTBEAT / 8;

    Cadence() : m_dReadAt(clockSeconds()) {}

    // After a step: whether the meter's listener is due to hear (so the batch should end).
    bool due(const ProgressMeter& meter) {
        if (--m_uiUntilRead != 0) return false;
        const double l_dNow = clockSeconds();
        m_uiUntilRead = l_dNow - m_dReadAt > SLOW ? 1 : EVERY;
        m_dReadAt = l_dNow;
        return meter.dueAt(l_dNow);
    }

private:
    unsigned m_uiUntilRead = EVERY;
    double m_dReadAt;
};

}  // namespace bpt::progress

#endif
