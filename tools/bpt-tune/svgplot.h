#ifndef BPT_TUNE_SVGPLOT_H
#define BPT_TUNE_SVGPLOT_H

// bpt-tune's SVG line charts of curve and table files, written for --plot.
#include <string>
#include <utility>
#include <vector>

namespace bpt_tune {

using Points = std::vector<std::pair<double, double>>;

// The (x, y) pairs of a curve or table file: numbers read two by two, whatever the white space
// between them ("%d %f\n" lines, or "\n%f %f" ones). Throws FileError when it cannot be read.
Points readCurveFile(const std::string& path);

struct Series {
    std::string m_label;
    Points m_points;
    bool m_bMain = true;  // drawn bold; others thinner and dashed
};

// A line chart with axes, ticks, labels, a legend and optionally one marked x position.
struct Plot {
    std::string m_title;
    std::string m_xLabel;
    std::string m_yLabel;
    std::vector<Series> m_series;
    bool m_bMark = false;
    double m_dMarkX = 0;
    std::string m_markLabel;
};

// Writes the chart as a self-contained SVG file; throws FileError when it cannot be written.
// Points with a coordinate that is not finite are left out.
void writeSvg(const std::string& path, const Plot& plot);

// "dir/costs.txt" -> "dir/costs.svg".
std::string svgPathFor(const std::string& curvePath);

}  // namespace bpt_tune

#endif
