/*
 * Maps progress within a step through the current window onto the whole range and reports it, with
 * attach resetting both ranges before a new run.
 */
#include "common/progress.h"

const char* CancelledError::what() const noexcept { return "cancelled"; }

void ProgressMeter::attach(ProgressListener* listener) {
    m_pListener = listener;
    m_dWindowBegin = 0;
    m_dWindowEnd = 1;
    m_dBegin = m_dEnd = 0;
    m_dHeard = -1;
}

void ProgressMeter::beginWindow(double end) {
    // Computed from the old window before it is overwritten: in a fresh window, a step ending at
    // 0.4 makes beginWindow(0.8) cover 0.4 to 0.8.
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

void ProgressMeter::reportWhole(double fraction) {
    if (fraction > 1.0) fraction = 1.0;
    if (fraction < m_dHeard) fraction = m_dHeard;  // never backwards
    if (m_dHeard >= 1.0) return;
    if (fraction < 1.0 && m_dHeard >= 0 && fraction - m_dHeard < MIN_GROWTH) return;
    m_dHeard = fraction;
    if (!m_pListener->progress(fraction)) throw CancelledError();
}
