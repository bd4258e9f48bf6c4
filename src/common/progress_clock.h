#ifndef BPT_COMMON_PROGRESS_CLOCK_H
#define BPT_COMMON_PROGRESS_CLOCK_H

// The clock by which the progress meter tells when its listener is due to hear again: the steady
// clock, or one a test sets. Used by common/progress.cpp and the tests of the heartbeat.
namespace bpt::progress {

using ClockFunction = double (*)();

// Seconds on the clock in use (from an arbitrary origin).
double clockSeconds();
// Replaces the clock; null sets the steady clock again.
void setClock(ClockFunction clock);

}  // namespace bpt::progress

#endif
