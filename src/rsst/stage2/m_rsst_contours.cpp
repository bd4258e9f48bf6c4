// Stage-two contours: the region map, the boundary pixels of every region with their length
// weights and curvatures, and the one-step boundary walks that the curvature traces use.
// Directions number the eight neighbours clockwise from (x, y - 1), x drawn to the right and
// y downwards; even directions are the 4-neighbours.
#include <cmath>
#include <new>

#include "common/errormsg.h"
#include "rsst/m_rsst.h"
#include "rsst/stage2/m_rsst_stage2_util.h"

namespace {

// One row of a walk table: the neighbour probed in this direction, and the direction that the
// walk continues with in each outcome. -1 marks outcomes that the offset rules out.
struct WalkRule {
    int dx, dy;
    int xOutside;     // the neighbour's x leaves the frame, its y does not
    int yOutside;     // its y leaves the frame, its x does not
    int bothOutside;  // both leave (a diagonal at a corner)
    int moved;        // the neighbour is inside the region: the walk moves there
    int missed;       // the neighbour is in another region
};

// A failed probe turns anticlockwise by one and skips directions outside the frame; a move in an
// even direction restarts one step back, in an odd direction two steps back.
// clang-format off
constexpr WalkRule ANTICLOCKWISE[8] = {
    // {dx, dy, x outside, y outside, both outside, moved, missed}  direction
    { 0, -1, -1,  6, -1,  1,  7},  // 0
    { 1, -1,  0,  6,  0,  3,  0},  // 1
    { 1,  0,  0, -1, -1,  3,  1},  // 2
    { 1,  1,  0,  2,  2,  5,  2},  // 3
    { 0,  1, -1,  2, -1,  5,  3},  // 4
    {-1,  1,  4,  2,  4,  7,  4},  // 5
    {-1,  0,  4, -1, -1,  7,  5},  // 6
    {-1, -1,  4,  6,  6,  1,  6},  // 7
};
// clang-format on

// The mirror image: failed probes turn clockwise.
// clang-format off
constexpr WalkRule CLOCKWISE[8] = {
    // {dx, dy, x outside, y outside, both outside, moved, missed}  direction
    { 0, -1, -1,  2, -1,  7,  1},  // 0
    { 1, -1,  4,  2,  4,  7,  2},  // 1
    { 1,  0,  4, -1, -1,  1,  3},  // 2
    { 1,  1,  4,  6,  6,  1,  4},  // 3
    { 0,  1, -1,  6, -1,  3,  5},  // 4
    {-1,  1,  0,  6,  0,  3,  6},  // 5
    {-1,  0,  0, -1, -1,  5,  7},  // 6
    {-1, -1,  0,  2,  2,  5,  0},  // 7
};
// clang-format on

// One probe of a walk along the region for which `inside(x, y)` holds. Returns 1 and moves when
// the probed neighbour is inside, returns 0 and only turns otherwise.
template <typename Inside>
int walkStep(const WalkRule (&rules)[8], int width, int height, int& x, int& y, int& direction, Inside inside) {
    if (direction < 0 || direction > 7) return 0;
    const WalkRule& l_rule = rules[direction];
    const bool l_bXOutside = (l_rule.dx > 0 && x == width - 1) || (l_rule.dx < 0 && x == 0);
    const bool l_bYOutside = (l_rule.dy > 0 && y == height - 1) || (l_rule.dy < 0 && y == 0);
    if (l_bXOutside || l_bYOutside) {
        direction = l_bXOutside ? (l_bYOutside ? l_rule.bothOutside : l_rule.xOutside) : l_rule.yOutside;
        return 0;
    }
    const int l_iX = x + l_rule.dx, l_iY = y + l_rule.dy;
    if (!inside(l_iX, l_iY)) {
        direction = l_rule.missed;
        return 0;
    }
    x = l_iX;
    y = l_iY;
    direction = l_rule.moved;
    return 1;
}

// The running sums of a curvature trace: path length in the order the points come, and the
// coordinate sums of the centroid. The trace starts at the contour point itself.
class CurvatureTrace {
public:
    CurvatureTrace(int x, int y) : m_iLastX(x), m_iLastY(y), m_lSumX(x), m_lSumY(y) {}

    void add(int x, int y) {
        const int dx = x - m_iLastX, dy = y - m_iLastY;
        m_dPath += std::sqrt(static_cast<double>(dx * dx + dy * dy));
        m_iLastX = x;
        m_iLastY = y;
        m_lSumX += x;
        m_lSumY += y;
    }

    // Continues the trace after the last point added, from (x, y) with `direction`, until
    // `points` more points are in; false when nine probes in a row fail.
    template <typename Inside>
    bool walkArm(const WalkRule (&rules)[8], int width, int height, int x, int y, int direction, unsigned points,
                 Inside inside) {
        unsigned l_uiFailed = 0;
        for (unsigned l_uiAdded = 0; l_uiAdded < points;) {
            if (walkStep(rules, width, height, x, y, direction, inside)) {
                add(x, y);
                ++l_uiAdded;
                l_uiFailed = 0;
            } else if (++l_uiFailed == 9) {
                return false;
            }
        }
        return true;
    }

    float curvature(int x, int y, unsigned points) const {
        const double l_dCx = static_cast<double>(m_lSumX) / points;
        const double l_dCy = static_cast<double>(m_lSumY) / points;
        const double dx = x - l_dCx, dy = y - l_dCy;
        const double l_dChord = std::sqrt(dx * dx + dy * dy);
        return static_cast<float>(l_dChord / m_dPath);
    }

private:
    double m_dPath = 0.0;
    int m_iLastX, m_iLastY;
    long long m_lSumX, m_lSumY;
};

}  // namespace

int M_RSST::allocateContours(int n) {
    if (m_pContours != nullptr) ErrorMsg("M_RSST::allocateContours(...), Countours already allocated!");
    m_pContours = n < 0 ? nullptr : new (std::nothrow) RSSTContour[n];
    if (m_pContours == nullptr) ErrorMsg("M_RSST::allocateContours(...), Memory allocation error!");
    for (int k = 0; k < n; ++k) {
        m_pContours[k].m_uiNumberOfPixels = 0;
        m_pContours[k].m_fLength = 0;
        m_pContours[k].m_fInnerLength = 0;
    }
    m_uiNumberOfContours = static_cast<unsigned>(n);
    return 1;
}

int M_RSST::deallocateContours() {
    if (m_pContours == nullptr) ErrorMsg("M_RSST::deallocateContours(...), Contour NOT allocated!");
    delete[] m_pContours;
    m_pContours = nullptr;
    m_uiNumberOfContours = 0;
    return 1;
}

int M_RSST::checkPixelACLW(int& x, int& y, int& direction, unsigned label) {
    int* const* const l_ppMap = m_aRegionMap.getPtr2Array();
    return walkStep(ANTICLOCKWISE, m_sWidth, m_sHeight, x, y, direction,
                    [&](int u, int v) { return static_cast<unsigned>(l_ppMap[u][v]) == label; });
}

int M_RSST::checkPixelCLW(int& x, int& y, int& direction, unsigned label) {
    int* const* const l_ppMap = m_aRegionMap.getPtr2Array();
    return walkStep(CLOCKWISE, m_sWidth, m_sHeight, x, y, direction,
                    [&](int u, int v) { return static_cast<unsigned>(l_ppMap[u][v]) == label; });
}

int M_RSST::checkPixelACLW(int& x, int& y, int& direction, unsigned label, unsigned label2) {
    int* const* const l_ppMap = m_aRegionMap.getPtr2Array();
    return walkStep(ANTICLOCKWISE, m_sWidth, m_sHeight, x, y, direction, [&](int u, int v) {
        const unsigned l_uiRegion = static_cast<unsigned>(l_ppMap[u][v]);
        return l_uiRegion == label || l_uiRegion == label2;
    });
}

int M_RSST::checkPixelCLW(int& x, int& y, int& direction, unsigned label, unsigned label2) {
    int* const* const l_ppMap = m_aRegionMap.getPtr2Array();
    return walkStep(CLOCKWISE, m_sWidth, m_sHeight, x, y, direction, [&](int u, int v) {
        const unsigned l_uiRegion = static_cast<unsigned>(l_ppMap[u][v]);
        return l_uiRegion == label || l_uiRegion == label2;
    });
}

float M_RSST::contourWeight(const bool flags[8]) {
    unsigned l_uiMask = 0;
    for (int k = 0; k < 8; ++k)
        if (flags[k]) l_uiMask |= 1u << k;
    return bpt::stage2::weightOfMask(l_uiMask);
}

float M_RSST::contourCurvature(int x, int y, unsigned numberOfPoints) {
    if (numberOfPoints < m_uiContourWindow) return CURVATURE_UNTRACED;
    const int W = m_sWidth, H = m_sHeight;
    int* const* const l_ppMap = m_aRegionMap.getPtr2Array();
    const int r = l_ppMap[x][y];

    // A differing 4-neighbour wins over a diagonal: the 4-neighbours come last.
    constexpr int START_ORDER[8] = {7, 3, 1, 5, 0, 4, 2, 6};
    int l_iStart = -1;
    for (const int d : START_ORDER) {
        const int u = x + bpt::stage2::DX[d], v = y + bpt::stage2::DY[d];
        if (u >= 0 && u < W && v >= 0 && v < H && l_ppMap[u][v] != r) l_iStart = d;
    }
    if (l_iStart < 0) return 0.0f;

    const unsigned j = m_uiContourWindow / 2 < 1 ? 1 : m_uiContourWindow / 2;
    const auto l_inside = [&](int u, int v) { return l_ppMap[u][v] == r; };
    CurvatureTrace l_trace(x, y);
    if (!l_trace.walkArm(ANTICLOCKWISE, W, H, x, y, l_iStart, j, l_inside)) return 0.0f;
    if (!l_trace.walkArm(CLOCKWISE, W, H, x, y, l_iStart, j, l_inside)) return 0.0f;
    return l_trace.curvature(x, y, 2 * j + 1);
}

void M_RSST::extractContours() {
    const int W = m_sWidth, H = m_sHeight;
    // The walk over the pel lists and the pass over the frame report their share of the step's
    // range from 0.4 to 0.8 (rsst_prepareStageTwo), the walk every 2^16 pels.
    constexpr unsigned HEARD_EVERY = (1u << 16) - 1;
    const double l_dPels = static_cast<double>(W) * H;
    unsigned l_uiPels = 0;
    // Records, in the order in which the heap meets the regions: the same walk as the colour
    // models', so a region's contour index equals its LUV model index.
    int* const* const l_ppMap = m_aRegionMap.getPtr2Array();
    const bpt::stage2::PixelSplitter l_split(W);
    unsigned c = 0;
    bpt::stage2::forEachLinkedRegion(
        *this, "M_RSST::packStorage(...) -> Memory allocation error!", [&](int r, RSSTRegion& R) {
            if (c >= m_uiNumberOfContours) ErrorMsg("M_RSST::extractContours(...) -> Number of conours Excided!");
            R.m_iContour = static_cast<int>(c);
            RSSTContour& K = m_pContours[c];
            K.m_iMaxY = H - 1;
            K.m_fLength = 0;
            K.m_fInnerLength = 0;
            K.m_iMaxX = W - 1;
            K.m_uiNumberOfPixels = 0;
            K.m_iLabel = r;
            for (const RSSTPel* l_pPel = R.m_pFirstPel; l_pPel != nullptr; l_pPel = l_pPel->m_pNext) {
                int x, y;
                l_split(l_pPel->m_iPixel, x, y);
                l_ppMap[x][y] = r;
                if ((++l_uiPels & HEARD_EVERY) == 0) m_progress.report(0.4 + 0.2 * l_uiPels / l_dPels);
            }
            ++c;
        });

    // Points, x-major: this order is the order of the points in every record.
    for (int x = 0; x < W; ++x) {
        for (int y = 0; y < H; ++y) {
            const int r = l_ppMap[x][y];
            const bool l_bBorder = bpt::stage2::onFrameBorder(x, y, W, H);
            if (!l_bBorder && bpt::stage2::isInterior(l_ppMap, x, y, r)) continue;
            const float g = l_bBorder ? bpt::stage2::FRAME_BORDER_WEIGHT
                                      : bpt::stage2::weightOfMask(bpt::stage2::sameMask(l_ppMap, x, y, r));
            bpt::stage2::appendPoint(m_pContours[m_pRegions[r].m_iContour], x, y, g, CURVATURE_UNTRACED);
        }
        m_progress.report(0.6 + 0.2 * (x + 1) / W);
    }

    if (!m_bTraceCurvatures) return;
    for (unsigned k = 0; k < c; ++k) {
        RSSTContour& K = m_pContours[k];
        for (unsigned i = 0; i < K.m_uiNumberOfPixels; ++i)
            K.m_afCurvature[i] = contourCurvature(K.m_aiX[i], K.m_aiY[i], K.m_uiNumberOfPixels);
    }
}
