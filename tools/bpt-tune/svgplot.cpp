/*
 * Reads curve files of x and y pairs and draws them as one SVG picture. writeSvg() first finds a
 * range common to all series, widens it so that it is never empty, and derives from it the two
 * mappings from data to picture that everything later uses. It then appends grid, frame, curves,
 * legend and mark in that order, since later elements cover earlier ones. The whole text is built
 * in memory and written in one go at the end.
 */
#include "svgplot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "commandline.h"
#include "workdir.h"

namespace bpt_tune {

namespace {

// In SVG units. The margins below leave a plot area of 720 - 80 - 24 = 616 by 440 - 44 - 56 = 340.
constexpr double WIDTH = 720, HEIGHT = 440;
constexpr double LEFT = 80, RIGHT = 24, TOP = 44, BOTTOM = 56;
// Taken in turn by the series; a sixth would start again at the first colour.
const char* const COLOURS[] = {"#1f5fa8", "#c0392b", "#27ae60", "#8e44ad", "#d68910"};

// Titles, labels and file names go into the markup as text, where a bare & or < would break the
// document. Each character is replaced once, so an & that was just inserted is not escaped again.
std::string escape(const std::string& text) {
    std::string l_out;
    for (const char c : text) {
        switch (c) {
            case '&': l_out += "&amp;"; break;
            case '<': l_out += "&lt;"; break;
            case '>': l_out += "&gt;"; break;
            case '"': l_out += "&quot;"; break;
            default: l_out += c;
        }
    }
    return l_out;
}

// Six significant digits: 0.25 stays 0.25 and 1234567 becomes 1.23457e+06, which fits the buffer
// easily.
std::string number(double v) {
    char l_buffer[32];
    std::snprintf(l_buffer, sizeof l_buffer, "%.6g", v);
    return l_buffer;
}

// Tick positions at 1, 2 or 5 times a power of ten, about `wanted` of them over [lo, hi].
std::vector<double> ticks(double lo, double hi, int wanted) {
    // Needs hi > lo, since the logarithm of zero has no use as a step; writeSvg() widens flat
    // ranges first. For 0 to 100 with 8 wanted, the raw step is 12.5 and the power 10. As 10 is
    // too small, the step becomes 20 and stays there, giving 0, 20, 40, 60, 80 and 100.
    const double l_dRaw = (hi - lo) / wanted;
    const double l_dPower = std::pow(10.0, std::floor(std::log10(l_dRaw)));
    double l_dStep = l_dPower;
    for (const double f : {2.0, 5.0, 10.0})
        if (l_dStep < l_dRaw) l_dStep = f * l_dPower;
    std::vector<double> l_ticks;
    // Repeated addition gathers rounding errors. The small tolerance keeps a last tick that lands
    // just above hi, and turns a tick that should be zero into exactly 0 instead of something like
    // -3e-17.
    for (double t = std::ceil(lo / l_dStep) * l_dStep; t <= hi + l_dStep * 1e-9; t += l_dStep)
        l_ticks.push_back(std::fabs(t) < l_dStep * 1e-9 ? 0.0 : t);
    return l_ticks;
}

// Starts inside out, so the first value added sets both ends, and a range that got no value can be
// recognised.
struct Range {
    double lo = INFINITY, hi = -INFINITY;
    void add(double v) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // Keeps the divisions by hi - lo in writeSvg() away from zero. A single value of 5 becomes 4.5
    // to 5.5; a single 0, or no value at all, becomes -1 to 1.
    void widenIfFlat() {
        if (!(lo < hi)) {
            if (!std::isfinite(lo)) lo = hi = 0;
            const double l_dPad = lo == 0 ? 1 : std::fabs(lo) * 0.1;
            lo -= l_dPad;
            hi += l_dPad;
        }
    }
};

}  // namespace

Points readCurveFile(const std::string& path) {
    std::ifstream l_in(path);
    if (!l_in) throw FileError("cannot read " + path);
    Points l_points;
    // Read as words and converted by strtod(), which accepts nan and inf; extracting doubles from
    // the stream would stop at them and lose the rest of the curve. A last word without a partner
    // is dropped.
    std::string l_x, l_y;
    while (l_in >> l_x >> l_y)
        l_points.emplace_back(std::strtod(l_x.c_str(), nullptr), std::strtod(l_y.c_str(), nullptr));
    return l_points;
}

std::string svgPathFor(const std::string& curvePath) {
    const std::size_t l_uiDot = curvePath.find_last_of('.');
    const std::size_t l_uiSlash = curvePath.find_last_of('/');
    // A dot counts only after the last slash: out.d/curve gives out.d/curve.svg, not out.svg.
    const bool l_bExtension = l_uiDot != std::string::npos && (l_uiSlash == std::string::npos || l_uiDot > l_uiSlash);
    return (l_bExtension ? curvePath.substr(0, l_uiDot) : curvePath) + ".svg";
}

void writeSvg(const std::string& path, const Plot& plot) {
    Range xr, yr;
    for (const Series& s : plot.m_series) {
        for (const auto& p : s.m_points) {
            if (!std::isfinite(p.first) || !std::isfinite(p.second)) continue;
            xr.add(p.first);
            yr.add(p.second);
        }
    }
    // The mark widens the x range if it lies beyond the curves, so its line stays inside the
    // frame.
    if (plot.m_bMark && std::isfinite(plot.m_dMarkX)) xr.add(plot.m_dMarkX);
    xr.widenIfFlat();
    yr.widenIfFlat();
    // Room above and below the curves, so that none runs along the frame.
    const double l_dPad = (yr.hi - yr.lo) * 0.05;
    // A range of 0 to 10 becomes -0.5 to 10.5.
    yr.lo -= l_dPad;
    yr.hi += l_dPad;
    const double l_dPlotW = WIDTH - LEFT - RIGHT, l_dPlotH = HEIGHT - TOP - BOTTOM;
    auto X = [&](double x) { return LEFT + (x - xr.lo) / (xr.hi - xr.lo) * l_dPlotW; };
    // SVG counts y downwards, so the axis is turned over: yr.hi lands at 44, the top of the frame,
    // and yr.lo at 384, its bottom.
    auto Y = [&](double y) { return TOP + (yr.hi - y) / (yr.hi - yr.lo) * l_dPlotH; };

    std::ostringstream o;
    o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << WIDTH << "\" height=\"" << HEIGHT
      << "\" viewBox=\"0 0 " << WIDTH << ' ' << HEIGHT << "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    o << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    o << "<text x=\"" << WIDTH / 2 << "\" y=\"24\" text-anchor=\"middle\" font-size=\"15\">" << escape(plot.m_title)
      << "</text>\n";
    // Grid, ticks and their values.
    for (const double t : ticks(xr.lo, xr.hi, 8)) {
        o << "<line x1=\"" << X(t) << "\" y1=\"" << TOP << "\" x2=\"" << X(t) << "\" y2=\"" << TOP + l_dPlotH
          << "\" stroke=\"#e4e4e4\"/>\n";
        o << "<text x=\"" << X(t) << "\" y=\"" << TOP + l_dPlotH + 16 << "\" text-anchor=\"middle\">" << number(t)
          << "</text>\n";
    }
    for (const double t : ticks(yr.lo, yr.hi, 6)) {
        o << "<line x1=\"" << LEFT << "\" y1=\"" << Y(t) << "\" x2=\"" << LEFT + l_dPlotW << "\" y2=\"" << Y(t)
          << "\" stroke=\"#e4e4e4\"/>\n";
        o << "<text x=\"" << LEFT - 6 << "\" y=\"" << Y(t) + 4 << "\" text-anchor=\"end\">" << number(t) << "</text>\n";
    }
    o << "<rect x=\"" << LEFT << "\" y=\"" << TOP << "\" width=\"" << l_dPlotW << "\" height=\"" << l_dPlotH
      << "\" fill=\"none\" stroke=\"#444\"/>\n";
    o << "<text x=\"" << LEFT + l_dPlotW / 2 << "\" y=\"" << HEIGHT - 14 << "\" text-anchor=\"middle\">"
      << escape(plot.m_xLabel) << "</text>\n";
    o << "<text transform=\"translate(18 " << TOP + l_dPlotH / 2 << ") rotate(-90)\" text-anchor=\"middle\">"
      << escape(plot.m_yLabel) << "</text>\n";
    // The curves, broken where a point is not finite.
    std::size_t l_uiColour = 0;
    for (const Series& s : plot.m_series) {
        const char* l_pColour = COLOURS[l_uiColour++ % (sizeof COLOURS / sizeof COLOURS[0])];
        std::string l_path;
        // False means that the next point starts a new piece with M instead of drawing a line to
        // it with L. Points 1, 2, nan, 4, 5 give M L M L, which leaves a gap where the nan was.
        bool l_bPen = false;
        for (const auto& p : s.m_points) {
            if (!std::isfinite(p.first) || !std::isfinite(p.second)) {
                l_bPen = false;
                continue;
            }
            l_path += (l_bPen ? " L" : " M") + number(X(p.first)) + ' ' + number(Y(p.second));
            l_bPen = true;
        }
        // Too few points for a line to show: dots.
        if (s.m_points.size() < 3)
            for (const auto& p : s.m_points)
                if (std::isfinite(p.first) && std::isfinite(p.second))
                    o << "<circle cx=\"" << X(p.first) << "\" cy=\"" << Y(p.second) << "\" r=\"3.5\" fill=\""
                      << l_pColour << "\"/>\n";
        // A series without a finite point adds no path, but it has used up its colour and still
        // appears in the legend.
        if (!l_path.empty())
            o << "<path d=\"" << l_path << "\" fill=\"none\" stroke=\"" << l_pColour << "\" stroke-width=\""
              << (s.m_bMain ? 2 : 1.2) << '"' << (s.m_bMain ? "" : " stroke-dasharray=\"6 4\"") << "/>\n";
    }
    // Legend, top right inside the frame, on a white ground.
    l_uiColour = 0;
    // The colour index has just been reset, so each entry gets the colour of its curve. The ground
    // grows by 16 for each series: three series give 54.
    double l_dLegendY = TOP + 16;
    o << "<rect x=\"" << LEFT + l_dPlotW - 226 << "\" y=\"" << TOP + 4 << "\" width=\"222\" height=\""
      << 16 * plot.m_series.size() + 6 << "\" fill=\"white\" fill-opacity=\"0.85\"/>\n";
    for (const Series& s : plot.m_series) {
        const char* l_pColour = COLOURS[l_uiColour++ % (sizeof COLOURS / sizeof COLOURS[0])];
        const double x = LEFT + l_dPlotW - 220;
        o << "<line x1=\"" << x << "\" y1=\"" << l_dLegendY - 4 << "\" x2=\"" << x + 24 << "\" y2=\"" << l_dLegendY - 4
          << "\" stroke=\"" << l_pColour << "\" stroke-width=\"2\"" << (s.m_bMain ? "" : " stroke-dasharray=\"6 4\"")
          << "/>\n";
        o << "<text x=\"" << x + 30 << "\" y=\"" << l_dLegendY << "\">" << escape(s.m_label) << "</text>\n";
        l_dLegendY += 16;
    }
    // Drawn last, so that the mark lies over the curves and the legend.
    if (plot.m_bMark && std::isfinite(plot.m_dMarkX)) {
        const double x = X(plot.m_dMarkX);
        o << "<line x1=\"" << x << "\" y1=\"" << TOP << "\" x2=\"" << x << "\" y2=\"" << TOP + l_dPlotH
          << "\" stroke=\"#d35400\" stroke-width=\"1.5\" stroke-dasharray=\"3 3\"/>\n";
        o << "<text x=\"" << x + 5 << "\" y=\"" << TOP + 14 << "\" fill=\"#d35400\">" << escape(plot.m_markLabel)
          << "</text>\n";
    }
    o << "</svg>\n";
    writeFileChecked(path, o.str());
}

}  // namespace bpt_tune
