// Diagnostic images of the engine's state during stage two: generic grey-level tables, the
// curvature of the contours and the colour models of the regions, written as plain-text PGM
// ("P2") and PPM ("P3") files. Nothing in them changes the partition: the region sizes that the
// region walks clear are restored before they return.
#include <cmath>
#include <cstdio>
#include <string>

#include "common/errormsg.h"
#include "common/portablemath.h"
#include "rsst/m_rsst.h"
#include "rsst/offline/offline_files.h"
#include "rsst/stage2/m_rsst_stage2_util.h"
#include "storage/s_imagestorage.h"

namespace {

// Curvatures from 0 to CURVATURE_SPAN fill the grey scale of the contour dump.
constexpr double CURVATURE_SPAN = 0.0625;
constexpr float CURVATURE_TO_GREY = 4080.0f;  // 255 / CURVATURE_SPAN

constexpr int SHADES_WIDTH = 1200;
constexpr int SHADES_MAX_COLOURS = 498;
constexpr double SHADES_NO_DISTANCE = 100000.0;

// The pixels of a plain PGM file, row after row, one value a line; value(x, y) gives 0 to 255.
template <typename Value>
void writePgm(std::FILE* file, int width, int height, Value value) {
    std::fprintf(file, "P2");
    std::fprintf(file, "\n%d %d", width, height);
    std::fprintf(file, "\n%d", 255);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) std::fprintf(file, "\n%d", value(x, y));
    std::fprintf(file, "\n");
}

// One channel of linear RGB as a byte: a plain power 0.45 (not the piecewise sRGB curve), then
// rounding into 0 to 255. A value that is not a number gives 0.
unsigned char channelByte(double c) {
    const double l_dSign = c > 0 ? 1.0 : c < 0 ? -1.0 : 0.0;
    const double l_dValue = 255 * l_dSign * bpt::math::pow(std::fabs(c), 0.45);
    if (!(l_dValue >= 0)) return 0;
    if (l_dValue > 255) return 255;
    return static_cast<unsigned char>(l_dValue + 0.5);
}

// An L*u*v* colour as RGB bytes, through XYZ with the D65 white point; L = 0 is black.
RgbPixel luvToRgb(double L, double u, double v) {
    double X = 0, Y = 0, Z = 0;
    if (L != 0) {
        const double l_dU = u / (13 * L) + 0.197839;
        const double l_dV = v / (13 * L) + 0.468342;
        if (L >= 8) {
            const double t = (L + 16) / 116;
            Y = t * t * t;
        } else {
            Y = L / 903.3;
        }
        X = 9 * Y * l_dU / (4 * l_dV);
        Z = ((9 / l_dV - 15) * Y - X) / 3;
    }
    const double R = 3.2404813432 * X - 1.5371515163 * Y - 0.4985363262 * Z;
    const double G = -0.96925495 * X + 1.8759900015 * Y + 0.0415559266 * Z;
    const double B = 0.0556466391 * X - 0.2040413384 * Y + 1.0573110696 * Z;
    return RgbPixel{channelByte(R), channelByte(G), channelByte(B)};
}

struct ShadeColour {
    unsigned count;
    double L, u, v;
};

// The colours of one list of a model, at most SHADES_MAX_COLOURS of them.
class ShadeTable {
public:
    explicit ShadeTable(const LUVComponent* list) {
        for (const LUVComponent* c = list; c != nullptr && m_iSize < SHADES_MAX_COLOURS; c = c->next)
            m_aColours[m_iSize++] = ShadeColour{c->count, c->L, c->u, c->v};
    }

    // The next colour to draw: among those not drawn yet, the nearest to (L, u, v); the earliest
    // of equally near ones. Null when none is left (or none is nearer than the start distance).
    ShadeColour* nearest(double L, double u, double v) {
        ShadeColour* l_pBest = nullptr;
        double l_dBest = SHADES_NO_DISTANCE;
        for (int i = 0; i < m_iSize; ++i) {
            ShadeColour& c = m_aColours[i];
            if (c.count == 0) continue;
            const double dL = c.L - L, du = c.u - u, dv = c.v - v;
            const double d = std::sqrt((dL * dL + du * du) + dv * dv);
            if (d < l_dBest) {
                l_dBest = d;
                l_pBest = &c;
            }
        }
        return l_pBest;
    }

private:
    ShadeColour m_aColours[SHADES_MAX_COLOURS];
    int m_iSize = 0;
};

// A row of SHADES_WIDTH pixels, formatted once and written as often as the band needs it.
class ShadeRow {
public:
    ShadeRow() {
        for (RgbPixel& p : m_aPixels) p = RgbPixel{};
    }

    // Runs of the table's colours, nearest to the mean first, each as long as its share of the
    // frame's pixelCount pixels (plus one), black after the last.
    void fill(ShadeTable& table, double L, double u, double v, unsigned pixelCount) {
        int l_iPos = 0;
        for (ShadeColour* c = table.nearest(L, u, v); c != nullptr; c = table.nearest(L, u, v)) {
            const RgbPixel l_rgb = luvToRgb(c->L, c->u, c->v);
            double r = c->count / static_cast<double>(pixelCount) * SHADES_WIDTH;
            if (r > 0) r = r + 1;
            const int l_iEnd = r < SHADES_WIDTH - l_iPos ? l_iPos + static_cast<int>(r) : SHADES_WIDTH;
            for (; l_iPos < l_iEnd; ++l_iPos) m_aPixels[l_iPos] = l_rgb;
            c->count = 0;
        }
        for (; l_iPos < SHADES_WIDTH; ++l_iPos) m_aPixels[l_iPos] = RgbPixel{};
    }

    void write(std::FILE* file, int times) const {
        if (times <= 0) return;
        std::string l_text;
        char l_acPixel[48];
        for (const RgbPixel& p : m_aPixels) {
            const int n = std::snprintf(l_acPixel, sizeof l_acPixel, "%d %d %d  ", p.r, p.g, p.b);
            l_text.append(l_acPixel, static_cast<std::size_t>(n));
        }
        for (int k = 0; k < times; ++k) std::fwrite(l_text.data(), 1, l_text.size(), file);
    }

private:
    RgbPixel m_aPixels[SHADES_WIDTH];
};

}  // namespace

void M_RSST::saveUCHARTableAsImage(unsigned int** table, int width, int height, const char* path) {
    if (table == nullptr) ErrorMsg("\nsaveUCHARTableAsImage, table pointer is NULL!!!");
    if (path == nullptr) ErrorMsg("\nsaveUCHARTableAsImage, Open file failed!!!");
    const bpt::offline::TextFile l_file(path, "w");
    if (!l_file.isOpen()) ErrorMsg("\nsaveUCHARTableAsImage, Open file failed!!!");
    writePgm(l_file.get(), width, height, [&](int x, int y) { return static_cast<int>(table[x][y] & 0xffu); });
}

void M_RSST::saveTableAsImage(unsigned int** table, int width, int height, const char* path) {
    if (table == nullptr) ErrorMsg("\nsaveTableAsImage(), table pointer is NULL!!!");
    if (path == nullptr) ErrorMsg("\nsaveTableAsImage, Open file failed!!!");
    const bpt::offline::TextFile l_file(path, "w");
    if (!l_file.isOpen()) ErrorMsg("\nsaveTableAsImage, Open file failed!!!");
    const int l_iPixels = m_sHeight * m_sWidth;
    writePgm(l_file.get(), width, height, [&](int x, int y) {
        // Truncated to 16 bits first, as the plane conversion does (wrapping beyond them).
        const short l_sValue = bpt::convertPlaneElement<short>((table[x][y] * 255.0) / l_iPixels);
        return static_cast<int>(static_cast<unsigned short>(l_sValue) & 0xffu);
    });
}

void M_RSST::writeContours() {
    int* const* const l_ppMap = m_aContourMap.getPtr2Array();
    for (int x = 0; x < m_sWidth; ++x)
        for (int y = 0; y < m_sHeight; ++y) l_ppMap[x][y] = 0;
    std::fprintf(stderr, "\nnlink=%d", static_cast<int>(nlink));
    bpt::stage2::forEachLinkedRegion(
        *this, "M_RSST::packStorage(...) -> Memory allocation error!", [&](int, RSSTRegion& R) {
            const RSSTContour& K = m_pContours[R.m_iContour];
            std::fprintf(stderr, "\nm_uiNumberOfPixels=%d", static_cast<int>(K.m_uiNumberOfPixels));
            for (unsigned i = 0; i < K.m_uiNumberOfPixels; ++i) {
                const float l_fCurvature = K.m_afCurvature[i];
                l_ppMap[K.m_aiX[i]][K.m_aiY[i]] = l_fCurvature > CURVATURE_SPAN
                                                      ? 255
                                                      : bpt::convertPlaneElement<int>(l_fCurvature * CURVATURE_TO_GREY);
            }
        });
    // The contour map holds 0 to 255; its ints are read as the table's unsigned ints.
    saveUCHARTableAsImage(reinterpret_cast<unsigned int**>(m_aContourMap.m_ppArray), m_sWidth, m_sHeight,
                          "contours.ppm");
}

void M_RSST::writeColorShades() {
    // Each region drawn adds its band and a black row: the header counts them all.
    int l_iRegions = 0;
    bpt::stage2::forEachLinkedRegion(*this, "M_RSST::packStorage(...) -> Memory allocation error!",
                                     [&](int, RSSTRegion&) { ++l_iRegions; });
    const bpt::offline::TextFile l_file("shades.ppm", "w");
    if (!l_file.isOpen()) ErrorMsg("\nM_RSST::writeColorShades(), Open file failed!!!");
    // Without regions there is no band to draw.
    const unsigned l_uiBand = nreg == 0 ? 0 : nreg + SHADES_WIDTH / (2 * nreg);
    std::fprintf(l_file.get(), "P3");
    std::fprintf(l_file.get(), "\n%d %d", SHADES_WIDTH, l_iRegions * (static_cast<int>(l_uiBand) + 1));
    std::fprintf(l_file.get(), "\n%d", 255);
    bpt::stage2::forEachLinkedRegion(
        *this, "M_RSST::packStorage(...) -> Memory allocation error!", [&](int, RSSTRegion& R) {
            writeRegionShades(l_file.get(), &m_pLUVModels[R.m_iLUVModel], static_cast<int>(l_uiBand));
        });
    std::fprintf(l_file.get(), "\n");
}

void M_RSST::writeRegionShades(std::FILE* file, CLUVColorModel* model, int band) {
    std::fprintf(file, "\n");
    double l_dSumL = 0, l_dSumU = 0, l_dSumV = 0, l_dCount = 0;
    for (const LUVComponent* c = model->m_pFirstColor; c != nullptr; c = c->next) {
        l_dSumL += c->count * c->L;
        l_dSumU += c->count * c->u;
        l_dSumV += c->count * c->v;
        l_dCount += c->count;
    }
    // Not a number for an empty list: then no colour is near and the rows stay black.
    const double L = l_dSumL / l_dCount, u = l_dSumU / l_dCount, v = l_dSumV / l_dCount;
    const unsigned l_uiPixels = static_cast<unsigned>(m_sWidth * m_sHeight);

    ShadeRow l_row;
    {
        ShadeTable l_colours(model->m_pFirstColor);
        std::fprintf(file, "\n");
        l_row.fill(l_colours, L, u, v, l_uiPixels);
        l_row.write(file, band / 2);
    }
    {
        ShadeTable l_dominant(model->m_pFirstDominant);
        std::fprintf(file, "\n");
        l_row.fill(l_dominant, L, u, v, l_uiPixels);
        l_row.write(file, band - band / 2);
    }
    ShadeRow().write(file, 1);
}
