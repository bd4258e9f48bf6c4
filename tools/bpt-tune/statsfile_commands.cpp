// Subcommands on statistics files: one value a line, -1e9 between the examples.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commandline.h"
#include "inputfiles.h"
#include "rsst/m_rsst.h"
#include "rsst/offline/crsstmapping.h"
#include "svgplot.h"
#include "workdir.h"

namespace bpt_tune {

namespace {

// Cuts the folder and the last extension: data.d/values.txt gives values, and a.tar.gz gives
// a.tar. The dot is searched after the folder is removed, so a dot in a folder name does not
// count. A leading dot is kept, so .hidden stays whole.
std::string stemOf(const std::string& path) {
    const std::size_t l_uiSlash = path.find_last_of('/');
    std::string l_name = path.substr(l_uiSlash == std::string::npos ? 0 : l_uiSlash + 1);
    const std::size_t l_uiDot = l_name.find_last_of('.');
    return l_uiDot == std::string::npos || l_uiDot == 0 ? l_name : l_name.substr(0, l_uiDot);
}

// The library's reports on standard error end without a line break.
void endReport() { std::fprintf(stderr, "\n"); }

// Everything at or below -1e9 separates, not just the exact value. A NaN compares false and so
// counts as a value.
bool isSeparator(float v) { return v <= -1e9f; }

// The library's median takes no fewer values (and gives 0 for fewer).
constexpr long MEDIAN_VALUES = 3;

// The values of a statistics file, of which at least one is not a separator.
std::vector<float> readValues(const std::string& path) {
    // Returns at the first real value, so an empty file and one of separators alone both reach the
    // throw, each with its own message.
    std::vector<float> l_values = readValueFile(path);
    for (const float v : l_values)
        if (!isSeparator(v)) return l_values;
    throw FileError(path + " holds no values" + (l_values.empty() ? "" : ", only separators"));
}

}  // namespace

int runStats(const std::vector<std::string>& arguments) {
    CommandLine l_cl(arguments, "stats", "FILE [--out DIR] [--plot]",
                     "Mean and standard deviation of every value of FILE (separators included), reported on\n"
                     "standard error, and its distribution in bins of 1/6.25 standard deviation written to\n"
                     "DIR/STEM-histogram.txt (bins holding more than one value).");
    l_cl.addOption("--out", 1, "DIR", "folder for the histogram file (default: the current folder)");
    l_cl.addFlag("--plot", "also write an SVG picture beside the histogram file");
    if (!l_cl.parse(1, 1)) return 0;
    // Made absolute before l_out is built: calcStat() opens the file by name later, when the bare
    // histogram name has to land in the --out folder.
    const std::string l_path = absolutePath(l_cl.positional()[0]);
    const std::vector<float> l_values = readValueFile(l_path);
    if (l_values.empty()) throw FileError(l_path + " holds no values");
    // The sums of the library, in its order and precision: beyond them its report is not a number.
    float l_fSum = 0, l_fSquares = 0;
    for (const float v : l_values) l_fSum += v;
    const float l_fMean = l_fSum / static_cast<float>(l_values.size());
    for (const float v : l_values) l_fSquares += (l_fMean - v) * (l_fMean - v);
    // Either sum can overflow a float, whose largest value is about 3.4e38. Two values of 3e38
    // already break the mean. The values 0 and 1e20 have a mean of 5e19, but its square, 2.5e39,
    // breaks the second sum. A NaN in the file ends here too.
    if (!std::isfinite(l_fMean) || !std::isfinite(l_fSquares))
        throw FileError("the values of " + l_path + " are too large for the 32-bit sums of their statistics");
    const std::string l_histogram = stemOf(l_path) + "-histogram.txt";
    OutputFolder l_out(l_cl.value("--out", "."));
    // Taken before calcStat() runs, so that a histogram left by an earlier run is not mistaken for
    // a new one. The stamp is how this command learns whether the library wrote anything.
    const FileStamp l_before(l_histogram);
    M_RSST l_engine;
    l_engine.calcStat(l_path.c_str(), l_histogram.c_str());
    endReport();
    if (!l_before.rewritten())
        throw FileError("no histogram written: the values of " + l_path +
                        " do not spread over 1000 bins of 1/6.25 deviation");
    if (l_cl.has("--plot")) {
        Plot l_plot;
        l_plot.m_title = "Distribution of the values of " + stemOf(l_path);
        l_plot.m_xLabel = "value (bin centre)";
        l_plot.m_yLabel = "values in the bin";
        l_plot.m_series.push_back(Series{l_histogram, readCurveFile(l_histogram), true});
        writeSvg(svgPathFor(l_histogram), l_plot);
    }
    // Reached only when the histogram, and the picture if asked for, have been written.
    l_out.commit();
    std::printf("histogram: %s\n", l_histogram.c_str());
    return 0;
}

// Goes through the values once to check that the file has a closed example and to count the
// examples, then has the library read the same file again for the figures. The count decides
// whether its medians are printed.
int runMinMax(const std::vector<std::string>& arguments) {
    CommandLine l_cl(arguments, "minmax", "FILE",
                     "Minimum and maximum of every example of FILE (the values between two separators), and\n"
                     "their averages and medians. Values after the last separator belong to no example.");
    if (!l_cl.parse(1, 1)) return 0;
    const std::string& l_path = l_cl.positional()[0];
    const std::vector<float> l_values = readValues(l_path);
    // An example counts in the averages when a separator closes it after at least one value; the
    // medians take every closed example, and the library's median needs three of them.
    bool l_bValue = false, l_bExample = false;
    int l_iExamples = 0;
    // For 3, 5, separator, separator, 7 the first separator closes an example with values and sets
    // l_bExample. The second closes an empty one, which still raises l_iExamples to 2. The 7 is
    // never closed and changes neither, so the medians are reported as none.
    for (const float v : l_values) {
        if (isSeparator(v)) {
            l_bExample = l_bExample || l_bValue;
            ++l_iExamples;
        }
        l_bValue = !isSeparator(v);
    }
    // Without a closed example that holds a value, the averages would have nothing to be taken
    // over.
    if (!l_bExample) throw FileError(l_path + " holds no example: no separator line follows its values");
    const auto l_pMapping = std::make_unique<CRSSTMapping>();
    float l_fAvgMin = 0, l_fMedMin = 0, l_fAvgMax = 0, l_fMedMax = 0;
    l_pMapping->avgMinMax(l_path.c_str(), l_fAvgMin, l_fMedMin, l_fAvgMax, l_fMedMax);
    endReport();
    // With fewer than three examples the library's medians would be 0, which reads like a result,
    // so the text says none instead.
    if (l_iExamples >= MEDIAN_VALUES) {
        std::printf("average minimum: %f\nmedian minimum: %f\naverage maximum: %f\nmedian maximum: %f\n", l_fAvgMin,
                    l_fMedMin, l_fAvgMax, l_fMedMax);
    } else {
        std::printf(
            "average minimum: %f\nmedian minimum: none (fewer than 3 examples)\naverage maximum: %f\n"
            "median maximum: none (fewer than 3 examples)\n",
            l_fAvgMin, l_fAvgMax);
    }
    return 0;
}

int runMedian(const std::vector<std::string>& arguments) {
    CommandLine l_cl(arguments, "median", "FILE", "Median of the values of FILE that are not separators.");
    if (!l_cl.parse(1, 1)) return 0;
    const std::string& l_path = l_cl.positional()[0];
    const std::vector<float> l_values = readValues(l_path);
    // Separators are left out of the count: 4, separator, 6 holds two values and is refused
    // although the file has three lines.
    const auto l_count = std::count_if(l_values.begin(), l_values.end(), [](float v) { return !isSeparator(v); });
    if (l_count < MEDIAN_VALUES)
        throw FileError(l_path + " holds " + std::to_string(l_count) + " value" + (l_count == 1 ? "" : "s") +
                        ": a median needs at least 3");
    const auto l_pMapping = std::make_unique<CRSSTMapping>();
    // The library reads the file again by its path; l_values served only for the checks above.
    const float l_fMedian = l_pMapping->median(l_path.c_str());
    endReport();
    std::printf("median: %f\n", l_fMedian);
    return 0;
}

// Values appended after the last separator count in no example of minmax until this closes them.
int runSeparator(const std::vector<std::string>& arguments) {
    CommandLine l_cl(arguments, "separator", "FILE",
                     "Appends a separator line (-1000000000.000000) to FILE, which closes its last example.\n"
                     "FILE is created when it does not exist.");
    if (!l_cl.parse(1, 1)) return 0;
    appendSeparator(l_cl.positional()[0]);
    return 0;
}

}  // namespace bpt_tune
