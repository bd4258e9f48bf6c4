#ifndef BPT_TESTS_TICKING_CLOCK_H
#define BPT_TESTS_TICKING_CLOCK_H

// The progress meter's clock for the tests of the heartbeat.
#include "common/progress_clock.h"

// For the life of the object, a clock that moves 0.05 s each time it is read, so that the
// listener is due every few checks of the clock, as if the work between them were slow; the
// steady clock again afterwards.
class TickingClock {
public:
    TickingClock() { bpt::progress::setClock(tick); }
    ~TickingClock() { bpt::progress::setClock(nullptr); }
    TickingClock(const TickingClock&) = delete;
    TickingClock& operator=(const TickingClock&) = delete;

private:
    static double tick() {
        static double s_dSeconds = 0;
        return s_dSeconds += 0.05;
    }
};

#endif
