#include "common/progress.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/progress_cadence.h"
#include "common/progress_clock.h"

namespace {

// Records every fraction it hears; says stop once it has heard stopAfter of them.
class Recorder : public ProgressListener {
public:
    explicit Recorder(std::size_t stopAfter = 0) : m_uiStopAfter(stopAfter) {}
    bool progress(double fraction) override {
        heard.push_back(fraction);
        // The fraction is stored before the answer is given, so the one that triggers the stop is
        // recorded too. With stopAfter 2 the first call returns true and the second false; 0 means
        // never stop.
        return m_uiStopAfter == 0 || heard.size() < m_uiStopAfter;
    }
    std::vector<double> heard;

private:
    std::size_t m_uiStopAfter;
};

}  // namespace

// A step runs from the end of the previous one to its own end. Half of the first step is 0.1, a
// quarter of the step from 0.2 to 0.6 is 0.2 + 0.25 * 0.4 = 0.3, and half of the last is 0.8.
TEST(ProgressMeter, MapsEachStepOntoItsShareOfTheWhole) {
    Recorder l_listener;
    ProgressMeter l_meter(&l_listener);
    l_meter.beginStep(0.2);
    l_meter.report(0);
    l_meter.report(0.5);
    l_meter.beginStep(0.6);  // from 0.2 to 0.6
    l_meter.report(0.25);
    l_meter.report(1);
    l_meter.beginStep(1.5);  // clipped to 1
    l_meter.report(0.5);
    EXPECT_EQ(l_listener.heard, (std::vector<double>{0.0, 0.1, 0.3, 0.6, 0.8}));
}

TEST(ProgressMeter, NeverGoesBackAndSkipsGrowthTooSmallToShow) {
    Recorder l_listener;
    ProgressMeter l_meter(&l_listener);
    l_meter.beginStep(1);
    l_meter.report(0.5);
    l_meter.report(0.4);                                  // backwards: not heard
    l_meter.report(0.5 + ProgressMeter::MIN_GROWTH / 2);  // too little: not heard
    l_meter.report(0.5 + 2 * ProgressMeter::MIN_GROWTH);
    l_meter.complete();
    l_meter.complete();  // 1 is heard once
    l_meter.report(0.7);
    ASSERT_EQ(l_listener.heard.size(), 3u);
    EXPECT_EQ(l_listener.heard[0], 0.5);
    EXPECT_DOUBLE_EQ(l_listener.heard[1], 0.5 + 2 * ProgressMeter::MIN_GROWTH);
    EXPECT_EQ(l_listener.heard[2], 1.0);
}

TEST(ProgressMeter, ThrowsCancelledWhenTheListenerSaysStop) {
    Recorder l_listener(2);
    ProgressMeter l_meter(&l_listener);
    l_meter.beginStep(1);
    EXPECT_NO_THROW(l_meter.report(0.1));
    EXPECT_THROW(l_meter.report(0.2), CancelledError);
    EXPECT_STREQ(CancelledError().what(), "cancelled");
}

TEST(ProgressMeter, WithoutListenerIsInactiveAndSilent) {
    ProgressMeter l_meter;
    EXPECT_FALSE(l_meter.active());
    l_meter.beginStep(1);
    EXPECT_NO_THROW(l_meter.report(0.5));
    EXPECT_NO_THROW(l_meter.complete());
    Recorder l_listener;
    // The meter had already completed without a listener; if that state survived, the 0.5 reported
    // below would count as a step backwards and go unheard.
    l_meter.attach(&l_listener);  // starts afresh
    EXPECT_TRUE(l_meter.active());
    l_meter.beginStep(0.5);
    l_meter.report(1);
    l_meter.attach(nullptr);
    // Nobody is attached any more, so this report must leave the recorder's single entry as it is.
    l_meter.report(1);
    EXPECT_EQ(l_listener.heard, std::vector<double>{0.5});
}

// A caller hands a part of its range to inner steps, which count from 0 to 1 within it.
TEST(ProgressMeter, AWindowHandsAPartOfTheRangeToInnerSteps) {
    Recorder l_listener;
    ProgressMeter l_meter(&l_listener);
    l_meter.beginStep(0.2);
    l_meter.report(1);         // 0.2
    l_meter.beginWindow(0.6);  // inner 0 to 1 is 0.2 to 0.6
    l_meter.beginStep(0.5);
    l_meter.report(1);  // 0.4
    l_meter.beginStep(1);
    l_meter.report(0.5);     // 0.5
    l_meter.report(1);       // 0.6
    l_meter.beginWindow(1);  // the rest: 0.6 to 1
    l_meter.beginStep(1);
    l_meter.report(0.5);  // 0.8
    l_meter.complete();
    const std::vector<double> l_expected{0.2, 0.4, 0.5, 0.6, 0.8, 1.0};
    ASSERT_EQ(l_listener.heard.size(), l_expected.size());
    for (std::size_t i = 0; i < l_expected.size(); ++i) EXPECT_NEAR(l_listener.heard[i], l_expected[i], 1e-12) << i;
}

namespace {

double g_dSeconds = 0;
double manualClock() { return g_dSeconds; }

// For the life of the object, the meter's clock is g_dSeconds, set to start; the steady clock
// again afterwards, also when an assertion ends the test early.
class ManualClock {
public:
    explicit ManualClock(double start) {
        g_dSeconds = start;
        bpt::progress::setClock(manualClock);
    }
    ~ManualClock() { bpt::progress::setClock(nullptr); }
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;
};

}  // namespace

// A listener also hears the fraction when HEARTBEAT seconds have passed since it last heard,
// grown or not, so that it can cancel while the fraction stalls; due() tells a loop when that is.
TEST(ProgressMeter, HearsAStalledFractionAgainOnceTheHeartbeatIsDue) {
    const ManualClock l_clock(100);
    Recorder l_listener;
    ProgressMeter l_meter(&l_listener);
    l_meter.beginStep(1);
    l_meter.report(0.5);
    EXPECT_FALSE(l_meter.due());
    g_dSeconds += ProgressMeter::HEARTBEAT / 2;
    l_meter.report(0.5);  // too soon, no growth: not heard
    EXPECT_FALSE(l_meter.due());
    g_dSeconds += ProgressMeter::HEARTBEAT / 2;
    EXPECT_TRUE(l_meter.due());
    l_meter.report(0.5);  // the heartbeat: heard again
    EXPECT_FALSE(l_meter.due());
    l_meter.report(0.4);  // backwards, and not due: not heard
    g_dSeconds += 2 * ProgressMeter::HEARTBEAT;
    l_meter.report(0.4);  // due: heard, as the fraction already heard
    EXPECT_EQ(l_listener.heard, (std::vector<double>{0.5, 0.5, 0.5}));
    ProgressMeter l_silent;
    EXPECT_FALSE(l_silent.due());
}

// The cancel of a heartbeat stops the work like any other report.
TEST(ProgressMeter, ACancelAtAHeartbeatThrows) {
    const ManualClock l_clock(0);
    Recorder l_listener(2);
    ProgressMeter l_meter(&l_listener);
    l_meter.beginStep(1);
    l_meter.report(0.25);
    g_dSeconds += ProgressMeter::HEARTBEAT;
    EXPECT_THROW(l_meter.report(0.25), CancelledError);
}

// A pass that must not stop half way keeps the listener hearing, and keeps a cancel for the next
// report, which throws it.
TEST(ProgressMeter, KeepAliveHearsWhenDueAndKeepsACancelForTheNextReport) {
    const ManualClock l_clock(0);
    Recorder l_listener(3);
    ProgressMeter l_meter(&l_listener);
    l_meter.beginStep(1);
    l_meter.report(0.3);
    l_meter.keepAlive();  // not due: not heard
    g_dSeconds += ProgressMeter::HEARTBEAT;
    l_meter.keepAlive();  // heard: 0.3 again
    g_dSeconds += ProgressMeter::HEARTBEAT;
    EXPECT_NO_THROW(l_meter.keepAlive());  // the third hearing says stop: kept
    EXPECT_TRUE(l_meter.due());
    l_meter.keepAlive();  // nothing more is heard
    EXPECT_EQ(l_listener.heard, (std::vector<double>{0.3, 0.3, 0.3}));
    EXPECT_THROW(l_meter.report(0.9), CancelledError);
}

// The heartbeat of a pass without a fraction of its own: the last fraction again when due, 0
// before any, nothing when not due or without a listener, and the listener's stop thrown.
TEST(ProgressMeter, HeartbeatRepeatsTheLastFractionWhenDueAndThrowsACancel) {
    const ManualClock l_clock(0);
    Recorder l_listener(4);
    ProgressMeter l_meter(&l_listener);
    l_meter.beginStep(0.5);
    l_meter.heartbeat();  // nothing heard yet: 0
    l_meter.report(0.5);  // 0.25 of the whole
    l_meter.heartbeat();  // not due: not heard
    g_dSeconds += ProgressMeter::HEARTBEAT;
    l_meter.heartbeat();
    EXPECT_EQ(l_listener.heard, (std::vector<double>{0.0, 0.25, 0.25}));
    g_dSeconds += ProgressMeter::HEARTBEAT;
    EXPECT_THROW(l_meter.heartbeat(), CancelledError);  // the fourth hearing says stop
    ProgressMeter l_silent;
    EXPECT_NO_THROW(l_silent.heartbeat());
}

// A loop's cadence asks the meter every 16 quick steps, and after every step while they are
// slow, so that slow steps (merges of regions with long lists) cannot keep the listener waiting
// for 16 of them; quick steps bring the reading back to every 16.
TEST(ProgressCadence, ReadsTheClockAfterEachStepWhileTheStepsAreSlow) {
    const ManualClock l_clock(0);
    Recorder l_listener;
    ProgressMeter l_meter(&l_listener);
    l_meter.beginStep(1);
    l_meter.report(0.5);
    bpt::progress::Cadence<16> l_cadence;
    // The steps until the cadence says the listener is due, each step taking seconds.
    const auto l_stepsUntilDue = [&](double seconds) {
        for (int i = 1; i <= 1000; ++i) {
            g_dSeconds += seconds;
            if (l_cadence.due(l_meter)) {
                l_meter.report(0.5);  // the listener hears, as the loop's report would
                return i;
            }
        }
        return 0;
    };
    constexpr double HB = ProgressMeter::HEARTBEAT;
    // Quick steps (16 of them well within an eighth of a heartbeat): read every 16, so the
    // heartbeat, due after 200 steps, is told at the 208th.
    EXPECT_EQ(l_stepsUntilDue(HB / 200), 208);
    // Slow steps: the reading after 16 of them finds them slow, and from then on the first slow
    // step past the heartbeat is told at once.
    EXPECT_EQ(l_stepsUntilDue(HB), 16);
    EXPECT_EQ(l_stepsUntilDue(HB), 1);
    EXPECT_EQ(l_stepsUntilDue(HB / 2), 2);
    // Quick steps again: the first reading finds one quick step, and the next come every 16.
    EXPECT_EQ(l_stepsUntilDue(HB / 200), 209);
}
