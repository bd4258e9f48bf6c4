// The refined partition's build under a progress listener: heard within every pass, stopped within
// the pass by a cancel, and the same partition with a listener as without.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "common/progress.h"
#include "refined/crefinedsegmentation.h"
#include "rsst/m_rsst.h"
#include "rsst/rsst_test_util.h"
#include "ticking_clock.h"

namespace {

constexpr short ROWS = 512, COLUMNS = 512;
// The build's passes and the ends of their shares of the meter's range.
constexpr double PASS_END[] = {0.3, 0.45, 0.6, 0.75, 0.9, 1.0};

// Notes every fraction; says stop at the first one above stopAbove (never when negative).
class FractionWatcher : public ProgressListener {
public:
    explicit FractionWatcher(double stopAbove) : m_dStopAbove(stopAbove) {}
    bool progress(double fraction) override {
        fractions.push_back(fraction);
        return m_dStopAbove < 0 || fraction <= m_dStopAbove;
    }
    std::vector<double> fractions;

private:
    double m_dStopAbove;
};

// A pre-segmented image of patches and noise, small regions so that every pass has many items.
struct Segmented {
    S_CImageStorage image;
    CBinaryTree tree;
    Segmented() {
        rsst_test::fillPatchyNoise(image, ROWS, COLUMNS, 4);
        M_RSST l_engine;
        l_engine.processFrame(image, tree);
    }
};

const Segmented& segmented() {
    static const Segmented s_segmented;
    return s_segmented;
}

// The refined mask of a build for strokes across the top (foreground) and the bottom rows.
std::vector<int> maskOf(CRefinedSegmentation& refined) {
    std::vector<int> l_aiScribbles(static_cast<std::size_t>(ROWS) * COLUMNS, LABEL_NONE);
    std::vector<int> l_aiMask(l_aiScribbles.size(), 7);
    std::vector<int*> l_apScribbles(ROWS), l_apMask(ROWS);
    for (int r = 0; r < ROWS; ++r) {
        l_apScribbles[r] = &l_aiScribbles[static_cast<std::size_t>(r) * COLUMNS];
        l_apMask[r] = &l_aiMask[static_cast<std::size_t>(r) * COLUMNS];
    }
    for (int c = 8; c < COLUMNS - 8; ++c) {
        l_apScribbles[10][c] = LABEL_FOREGROUND;
        l_apScribbles[ROWS - 10][c] = LABEL_BACKGROUND;
    }
    refined.getMask(l_apScribbles.data(), l_apMask.data());
    return l_aiMask;
}

void buildSmall(CRefinedSegmentation& refined, ProgressMeter* meter) {
    refined.m_parameters.pixelsPerRegion = 4;
    refined.build(segmented().tree, segmented().image, 2, meter);
}

}  // namespace

// Each pass reports as it goes: a pass heard only at its end would make the listener's fraction
// jump by the pass's whole share (0.15 or more); here no jump is above 0.02, every pass is heard
// before its end, and the partition and its mask are those of a build without a listener.
TEST(RefinedProgress, TheListenerHearsEveryPassAsItGoesAndChangesNothing) {
    CRefinedSegmentation l_quiet;
    buildSmall(l_quiet, nullptr);
    ASSERT_TRUE(l_quiet.isBuilt());

    const TickingClock l_clock;
    FractionWatcher l_watcher(-1);
    ProgressMeter l_meter;
    l_meter.attach(&l_watcher);
    CRefinedSegmentation l_heard;
    buildSmall(l_heard, &l_meter);
    ASSERT_TRUE(l_heard.isBuilt());
    const std::vector<double>& f = l_watcher.fractions;
    ASSERT_FALSE(f.empty());
    double l_dLongestJump = f.front();
    for (std::size_t i = 1; i < f.size(); ++i) {
        EXPECT_GE(f[i], f[i - 1]) << i;
        l_dLongestJump = std::max(l_dLongestJump, f[i] - f[i - 1]);
    }
    EXPECT_LE(l_dLongestJump, 0.02);
    EXPECT_EQ(f.back(), 1.0);
    double l_dBegin = 0;
    for (const double l_dEnd : PASS_END) {
        SCOPED_TRACE(l_dEnd);
        EXPECT_TRUE(std::any_of(f.begin(), f.end(), [&](double x) { return x > l_dBegin && x < l_dEnd; }));
        l_dBegin = l_dEnd;
    }
    EXPECT_EQ(l_heard.regions(), l_quiet.regions());
    EXPECT_EQ(l_heard.bytes(), l_quiet.bytes());
    const std::vector<int> l_aiMask = maskOf(l_quiet);
    EXPECT_NE(std::count(l_aiMask.begin(), l_aiMask.end(), LABEL_FOREGROUND), 0);
    EXPECT_NE(std::count(l_aiMask.begin(), l_aiMask.end(), LABEL_BACKGROUND), 0);
    EXPECT_EQ(maskOf(l_heard), l_aiMask);
}

// A cancel in the middle of any pass stops the build there: nothing after it is heard, nothing
// stays built or held, and the object builds the same partition again afterwards.
TEST(RefinedProgress, ACancelStopsThePassItFallsInAndLeavesNothing) {
    CRefinedSegmentation l_quiet;
    buildSmall(l_quiet, nullptr);
    const std::vector<int> l_aiQuietMask = maskOf(l_quiet);
    const TickingClock l_clock;
    double l_dBegin = 0;
    for (const double l_dEnd : PASS_END) {
        const double l_dStopAbove = (l_dBegin + l_dEnd) / 2;
        SCOPED_TRACE(l_dStopAbove);
        FractionWatcher l_stopper(l_dStopAbove);
        ProgressMeter l_meter;
        l_meter.attach(&l_stopper);
        CRefinedSegmentation l_refined;
        buildSmall(l_refined, nullptr);  // an earlier build's arrays, which the cancel frees too
        EXPECT_THROW(buildSmall(l_refined, &l_meter), CancelledError);
        ASSERT_FALSE(l_stopper.fractions.empty());
        EXPECT_GT(l_stopper.fractions.back(), l_dStopAbove);
        EXPECT_LT(l_stopper.fractions.back(), l_dEnd);  // within the pass, not at its end
        EXPECT_FALSE(l_refined.isBuilt());
        EXPECT_EQ(l_refined.bytes(), 0u);
        buildSmall(l_refined, nullptr);
        EXPECT_EQ(l_refined.regions(), l_quiet.regions());
        EXPECT_EQ(maskOf(l_refined), l_aiQuietMask);
        l_dBegin = l_dEnd;
    }
}
