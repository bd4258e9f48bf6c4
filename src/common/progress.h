#ifndef BPT_COMMON_PROGRESS_H
#define BPT_COMMON_PROGRESS_H

// Progress and cancel of the pre-segmentation: the listener a caller implements, the error a cancel
// throws and the meter the engine reports through. In the API; used from the JNI natives down.
#include <exception>

#include "common/export.h"

// Hears how far a long computation (the pre-segmentation) has come and may stop it. It is called
// from the computing thread, between steps of the work, never in the middle of one.
class BPT_API ProgressListener {
public:
    virtual ~ProgressListener() = default;
    // fraction: the share of the work done, from 0 to 1, never decreasing; while the work goes
    // on it is heard at least about every ProgressMeter::HEARTBEAT seconds, the same fraction
    // again when it has not grown. Returning false stops the computation, which then throws
    // CancelledError.
    virtual bool progress(double fraction) = 0;
};

// What a computation throws when its listener asked it to stop. Not a std::runtime_error: nothing
// failed, and the layers that turn faults into messages let it pass.
class BPT_API CancelledError : public std::exception {
public:
    const char* what() const noexcept override;
};

// The computing side of a listener. The steps of the work share the range from 0 to 1: each
// begins where the last one ended and reports the share of itself that is done. A caller that
// hands a part of its work to a callee with steps of its own opens a window for it: the callee's
// range from 0 to 1 is then that part. Without a listener every call returns at once; with one,
// the listener hears a fraction only when it has grown by MIN_GROWTH since the last one it heard
// (or reached 1), so that fine-grained reports cost it little, or when HEARTBEAT seconds have
// passed since it last heard, so that it can cancel in time while the fraction stalls (an eighth of a second).
class BPT_API ProgressMeter {
public:
    static constexpr double MIN_GROWTH = 1.0 / 2000;
    static constexpr double HEARTBEAT = 0.125;

    ProgressMeter() = default;
    explicit ProgressMeter(ProgressListener* listener) : m_pListener(listener) {}

    bool active() const { return m_pListener != nullptr; }
    void attach(ProgressListener* listener);

    // The next step covers the range from the end of the last one up to end (at most 1), in the
    // current window.
    void beginStep(double end);
    // The steps that follow share the range from the end of the last step up to end of the whole
    // (at most 1) as their range from 0 to 1.
    void beginWindow(double end);
    // done: the share of the current step that is done, 0 to 1. Throws CancelledError when the
    // listener asks to stop.
    void report(double done) {
        if (m_pListener != nullptr) reportTo(m_dBegin + (m_dEnd - m_dBegin) * done);
    }
    // Whether a report now would reach the listener for the time alone: a loop whose steps can
    // each be slow asks this every few steps and reports when it holds.
    bool due() const;
    // due() with the clock read at now, by a caller that reads it for a reason of its own.
    bool dueAt(double now) const { return m_pListener != nullptr && (m_bCancelKept || now - m_dHeardAt >= HEARTBEAT); }
    // For a pass that must not be left half done: when the listener is due it hears the last
    // fraction again, and a cancel it asks for is kept, not thrown. due() then holds, and the next
    // report or complete() throws it.
    void keepAlive();
    // For a pass that may stop anywhere but has no fraction of its own to tell: when the
    // listener is due it hears the last fraction again. Throws CancelledError when it asks to
    // stop.
    void heartbeat() {
        if (m_pListener != nullptr) reportWhole(m_dHeard > 0 ? m_dHeard : 0.0);
    }

    // The whole work is done: the listener hears 1 (once), and may still stop it.
    void complete() {
        if (m_pListener != nullptr) reportWhole(1.0);
    }

private:
    // fraction: of the current window.
    void reportTo(double fraction) { reportWhole(m_dWindowBegin + (m_dWindowEnd - m_dWindowBegin) * fraction); }
    void reportWhole(double fraction);

    ProgressListener* m_pListener = nullptr;
    double m_dWindowBegin = 0, m_dWindowEnd = 1;  // of the whole
    double m_dBegin = 0, m_dEnd = 0;              // of the window
    double m_dHeard = -1;                         // the last fraction the listener heard
    double m_dHeardAt = 0;                        // when, on bpt::progress::clockSeconds()
    bool m_bCancelKept = false;                   // asked for during keepAlive()
};

#endif
