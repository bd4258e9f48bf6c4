/*
 * Maps the shares reported by nested windows and steps onto one fraction of the whole work, and
 * decides when the listener hears it. Windows and steps only set ranges; reports, heartbeats and
 * completion all pass through reportWhole, which alone throws a cancel.
 */
#include "common/progress.h"

#include <atomic>
#include <chrono>

#include "common/progress_clock.h"

namespace bpt::progress {

namespace {

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::atomic<ClockFunction> g_clock{steadySeconds};

}  // namespace

double clockSeconds() { return g_clock.load(std::memory_order_relaxed)(); }

void setClock(ClockFunction clock) { g_clock.store(clock != nullptr ? clock : steadySeconds); }

}  // namespace bpt::progress

const char* CancelledError::what() const noexcept { return "cancelled"; }

// A last-heard fraction of -1 lets the first report through, however small.
void ProgressMeter::attach(ProgressListener* listener) {
    m_pListener = listener;
    m_dWindowBegin = 0;
    m_dWindowEnd = 1;
    m_dBegin = m_dEnd = 0;
    m_dHeard = -1;
    m_dHeardAt = bpt::progress::clockSeconds();
    m_bCancelKept = false;
}

bool ProgressMeter::due() const { return m_pListener != nullptr && dueAt(bpt::progress::clockSeconds()); }

// Once a cancel is kept, the listener isn't asked again.
void ProgressMeter::keepAlive() {
    if (m_bCancelKept || !due()) return;
    m_dHeardAt = bpt::progress::clockSeconds();
    if (!m_pListener->progress(m_dHeard > 0 ? m_dHeard : 0.0)) m_bCancelKept = true;
}

// Here end is a fraction of the whole, not of the current window: with window 0 to 0.925 and its
// last step ended at 1, beginWindow(1.0) gives 0.925 to 1.
void ProgressMeter::beginWindow(double end) {
    const double l_dStart = m_dWindowBegin + (m_dWindowEnd - m_dWindowBegin) * m_dEnd;
    m_dWindowBegin = l_dStart;
    m_dWindowEnd = end > 1.0 ? 1.0 : end < l_dStart ? l_dStart : end;
    m_dBegin = m_dEnd = 0;
}

void ProgressMeter::beginStep(double end) {
    m_dBegin = m_dEnd;
    m_dEnd = end > 1.0 ? 1.0 : end;
    if (m_dEnd < m_dBegin) m_dEnd = m_dBegin;
}

// Needs a listener. After 0.5, a report of 0.5003 is dropped unless due.
void ProgressMeter::reportWhole(double fraction) {
    if (m_bCancelKept) throw CancelledError();
    if (fraction > 1.0) fraction = 1.0;
    if (fraction < m_dHeard) fraction = m_dHeard;  // never backwards
    if (m_dHeard >= 1.0) return;
    if (fraction < 1.0 && m_dHeard >= 0 && fraction - m_dHeard < MIN_GROWTH && !due()) return;
    m_dHeard = fraction;
    m_dHeardAt = bpt::progress::clockSeconds();
    if (!m_pListener->progress(fraction)) throw CancelledError();
}
