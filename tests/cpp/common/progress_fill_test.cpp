#include "common/progress_fill.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ticking_clock.h"

namespace {

// Says stop once it has heard stopAfter fractions (0: never).
class Counter : public ProgressListener {
public:
    explicit Counter(int stopAfter = 0) : m_iStopAfter(stopAfter) {}
    bool progress(double) override {
        ++heard;
        return m_iStopAfter == 0 || heard < m_iStopAfter;
    }
    int heard = 0;

private:
    int m_iStopAfter;
};

}  // namespace

// A vector filled in pieces holds what assign gives, in a vector that held other values before
// too, with room for its elements alone; the listener hears the pieces, and its stop ends the
// fill before the last piece.
TEST(ProgressFill, FillsAsAssignWhileTheListenerHearsAndStopsIt) {
    const TickingClock l_clock;  // the heartbeat is due at every third reading
    const std::size_t l_uiCount = 5 * bpt::progress::FILL_PIECE + 7;
    Counter l_listener;
    ProgressMeter l_meter(&l_listener);
    l_meter.beginStep(1);
    std::vector<std::int32_t> l_aiFilled(3, 9);
    bpt::progress::assignHeard(l_aiFilled, l_uiCount, std::int32_t{-1}, l_meter);
    EXPECT_TRUE(l_aiFilled == std::vector<std::int32_t>(l_uiCount, -1));
    EXPECT_EQ(l_aiFilled.capacity(), l_uiCount);
    EXPECT_GE(l_listener.heard, 1);

    Counter l_stopper(2);
    ProgressMeter l_stopped(&l_stopper);
    l_stopped.beginStep(1);
    std::vector<std::int32_t> l_aiCut;
    EXPECT_THROW(bpt::progress::assignHeard(l_aiCut, l_uiCount, std::int32_t{0}, l_stopped), CancelledError);
    EXPECT_LT(l_aiCut.size(), l_uiCount);
    EXPECT_EQ(l_aiCut.size() % bpt::progress::FILL_PIECE, 0u);
}
