// Subcommands of the threshold mapping: tables of a shape or of counted examples, and the search
// of a correction of link values.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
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

// The file names of computeTBM, used for the tables of a shape too.
const char* const TABLE_FILES[3] = {"log_doubt.txt", "log_merge.txt", "log_dontmerge.txt"};
// Index k means the same table here, in TABLE_FILES and in l_tables of runShapeMapping; a change
// of order has to be made in all three.
const char* const TABLE_NAMES[3] = {"doubt", "merge", "don't merge"};

// As "%f" reads it: straight to the nearest 32-bit float.
float parseFloat(const std::string& text, const std::string& what) {
    // strtof sets errno on a range error but does not clear it on success, so an old ERANGE would
    // make a good number look bad.
    errno = 0;
    char* l_pEnd = nullptr;
    const float f = std::strtof(text.c_str(), &l_pEnd);
    // Empty text needs its own test, because the end pointer then already stands on '\0'. "1.5x"
    // fails on the x left over, 1e39 on ERANGE, and "inf" or "nan", which strtof accepts, on
    // isfinite.
    if (text.empty() || *l_pEnd != '\0' || errno == ERANGE || !std::isfinite(f))
        throw UsageError(what + ": not a number: '" + text + "'");
    return f;
}

std::string shortFloat(float v) {
    char l_acText[32];
    std::snprintf(l_acText, sizeof l_acText, "%g", static_cast<double>(v));
    return l_acText;
}

// The range of a mapping's bins: MIN below MAX, and a width whose 20000 bins a 32-bit float
// spans (the scale is 19999 / (MAX - MIN)); otherwise the tables would hold inf and nan.
void checkRange(float min, float max, const std::string& what) {
    // Written as a negation so that a NaN would be refused as well; equal bounds are refused too,
    // which keeps the division below from dividing by zero.
    if (!(min < max)) throw UsageError(what + "MIN must be below MAX");
    // A range of 0 to 1 gives a scale of 19999. From -3e38 to 3e38 the difference overflows to
    // infinity and the scale becomes 0; a width of 1e-36 is finite, but its scale overflows. Both
    // are refused.
    const float l_fScale = (MAPPING_BINS - 1) / (max - min);
    if (!std::isfinite(max - min) || !std::isfinite(l_fScale) || !(l_fScale > 0))
        throw UsageError(what + "MAX - MIN is not a finite 32-bit float (" + shortFloat(min) + " to " +
                         shortFloat(max) + ")");
}

// A statistics file of examples: numbers only, at least one of them not a separator.
void checkExamples(const std::string& path) {
    // Values of -1e9 and below count as separators. The first real value ends the check, but by
    // then readValueFile has already parsed the whole file, so text that is not a number is
    // reported in any case.
    for (const float v : readValueFile(path))
        if (v > -1e9f) return;
    throw FileError(path + " holds no values");
}

// A file of samples for the search: numbers in threes (weight, value, argument), at least one
// of them a sample and not the "0 0 0" that starts an image.
void checkSamples(const std::string& path) {
    const std::vector<float> l_values = readValueFile(path);
    // Seven numbers would leave one over after two samples. The test also keeps i + 1 and i + 2
    // inside the vector in the loop below.
    if (l_values.size() % 3 != 0)
        throw FileError(path + " holds " + std::to_string(l_values.size()) +
                        " numbers, not lines of three (weight value argument)");
    for (std::size_t i = 0; i < l_values.size(); i += 3)
        if (l_values[i] != 0 || l_values[i + 1] != 0 || l_values[i + 2] != 0) return;
    // An empty file gets here too, since zero numbers divide evenly by three.
    throw FileError(path + " holds no samples");
}

// The spelling must match exactly: "True" or "on" is an error, not false.
bool parseFlag(const std::string& text, const std::string& what) {
    if (text == "true" || text == "1" || text == "yes") return true;
    if (text == "false" || text == "0" || text == "no") return false;
    throw UsageError(what + ": not true or false: '" + text + "'");
}

// A shape of the mapping: its parameters after the range, the call, and where its threshold lies.
struct Shape {
    const char* m_pName;
    // The names serve the help, the usage line and the error messages, and their number decides
    // how many arguments runShapeMapping demands. A name added or removed here therefore has to go
    // with a change of the indices in m_apply.
    std::vector<const char*> m_params;  // after MIN MAX; with m_bFlag the last one is the flag
    bool m_bFlag;
    // The numbers come with MIN and MAX as p[0] and p[1], and the flag separately. For a shape
    // without a flag the last argument is false and its lambda ignores it.
    std::function<void(CRSSTMapping&, const std::vector<float>&, bool)> m_apply;
    // Used only to place the mark in the plots. With the range in front, p[2] is the first name of
    // m_params and p[3] the second, which is T in the shapes that have one. init_avg has A and B
    // at p[3] and p[4] instead, so 0.2 and 0.6 put the mark at 0.4.
    std::function<float(const std::vector<float>&)> m_threshold;  // from all parameters, range first
    const char* m_pAbout;
};

// Built at the first call and kept until the program ends, so a pointer to one of its entries, as
// runShapeMapping holds, stays valid.
const std::vector<Shape>& shapes() {
    using V = std::vector<float>;
    static const std::vector<Shape> l_shapes = {
        {"init_avg",
         {"FLOOR", "A", "B", "C", "MERGE_BELOW"},
         true,
         [](CRSSTMapping& m, const V& p, bool f) { m.init_avg(p[0], p[1], p[2], p[3], p[4], p[5], f); },
         [](const V& p) { return (p[3] + p[4]) / 2; },
         "doubt peak at the midpoint of class values A and B, feet moved in by C"},
        {"init2",
         {"FLOOR", "T", "H", "MERGE_BELOW"},
         true,
         [](CRSSTMapping& m, const V& p, bool f) { m.init2(p[0], p[1], p[2], p[3], p[4], f); },
         [](const V& p) { return p[3]; },
         "doubt peak at T, lower foot at 0, upper foot at H"},
        {"init3",
         {"FLOOR", "T", "SLOPE", "MERGE_BELOW"},
         true,
         [](CRSSTMapping& m, const V& p, bool f) { m.init3(p[0], p[1], p[2], p[3], p[4], f); },
         [](const V& p) { return p[3]; },
         "doubt peak at T with the same slope on both sides"},
        {"init1",
         {"FLOOR", "T", "WIDTH", "MERGE_BELOW"},
         true,
         [](CRSSTMapping& m, const V& p, bool f) { m.init1(p[0], p[1], p[2], p[3], p[4], f); },
         [](const V& p) { return p[3]; },
         "doubt peak at T, feet at T - WIDTH/2 and T + WIDTH/2"},
        {"initColor",
         {"FLOOR", "T", "WIDTH", "MERGE_BELOW"},
         true,
         [](CRSSTMapping& m, const V& p, bool f) { m.initColor(p[0], p[1], p[2], p[3], p[4], f); },
         [](const V& p) { return p[3]; },
         "doubt peak at T, the upper flank eight times wider"},
        {"init_final",
         {"A", "T", "B", "RELIABILITY"},
         false,
         [](CRSSTMapping& m, const V& p, bool) { m.init_final(p[0], p[1], p[2], p[3], p[4], p[5]); },
         [](const V& p) { return p[3]; },
         "doubt peak at T, feet at A and B, masses discounted by RELIABILITY"},
        {"initColor1",
         {"DOUBT", "T", "H", "MERGE_RISING"},
         true,
         [](CRSSTMapping& m, const V& p, bool f) { m.initColor1(p[0], p[1], p[2], p[3], p[4], f); },
         [](const V& p) { return p[3]; },
         "constant doubt, merge and don't-merge split by a ramp through 0.5 at T"},
        {"init",
         {"DOUBT", "T", "WIDTH", "MERGE_FALLING"},
         true,
         [](CRSSTMapping& m, const V& p, bool f) { m.init(p[0], p[1], p[2], p[3], p[4], f); },
         [](const V& p) { return p[3]; },
         "constant doubt, a linear ramp of WIDTH centred on T"},
    };
    return l_shapes;
}

std::string shapeList() {
    std::string l_list;
    for (const Shape& s : shapes()) {
        std::string l_line = std::string("  ") + s.m_pName + " MIN MAX";
        for (const char* p : s.m_params) l_line += std::string(" ") + p;
        l_list += l_line + "\n      " + s.m_pAbout + "\n";
    }
    // pop_back needs a string that is not empty, which the fixed table of shapes guarantees.
    l_list.pop_back();  // the help adds the last line break
    return l_list;
}

// Draws one picture per table, each with all three curves for comparison. The curves are read back
// from the files rather than taken from the mapping, so a picture shows what was written,
// resampling by --steps included. The tables must therefore be on disk under their bare names
// before this is called.
void plotTables(const std::string& title, bool mark, float threshold, const std::string& markLabel) {
    for (int k = 0; k < 3; ++k) {
        Plot l_plot;
        l_plot.m_title = title + ": " + TABLE_NAMES[k] + " mass";
        l_plot.m_xLabel = "link value";
        l_plot.m_yLabel = "mass";
        // The last field of a Series is true for the one curve the picture is named after.
        for (int j = 0; j < 3; ++j)
            l_plot.m_series.push_back(Series{std::string(TABLE_NAMES[j]) + " (" + TABLE_FILES[j] + ")",
                                             readCurveFile(TABLE_FILES[j]), j == k});
        l_plot.m_bMark = mark;
        l_plot.m_dMarkX = threshold;
        l_plot.m_markLabel = markLabel;
        writeSvg(svgPathFor(TABLE_FILES[k]), l_plot);
    }
}

// The first bin, after one where the good examples prevail, at which the bad ones prevail.
bool crossover(const CRSSTMapping& m, float& value) {
    // Needed because bad examples may prevail at the low end already. With merge masses 0.2, 0.6,
    // 0.3 against 0.5, 0.1, 0.4 the first bin is passed over, the second sets this flag and the
    // third is the crossover. Equal masses, as in bins where both are zero, change nothing.
    bool l_bGood = false;
    for (int i = 0; i < MAPPING_BINS; ++i) {
        if (m.m_afMerge[i] > m.m_afDontMerge[i]) l_bGood = true;
        if (l_bGood && m.m_afDontMerge[i] > m.m_afMerge[i]) {
            value = m.binValue(i);
            return true;
        }
    }
    // value is left as the caller set it, so it means something only when the result is true.
    return false;
}

// Builds the tables from two example files. The arguments and both files are checked before the
// output folder is opened, so bad input is refused before any table is written. After that the
// order is fixed: counts, tables, plots from the written files, commit.
int runCountedMapping(const CommandLine& cl) {
    // Options of the other form are refused rather than ignored, so that a mixed command line does
    // not quietly drop one of them.
    if (cl.has("--steps")) throw UsageError("--steps applies to the tables of a shape only");
    if (!cl.has("--good") || !cl.has("--bad") || !cl.has("--range"))
        throw UsageError("counted examples need --good FILE, --bad FILE and --range MIN MAX");
    const std::vector<std::string> l_range = cl.values("--range");
    float l_fMin = parseFloat(l_range[0], "--range MIN"), l_fMax = parseFloat(l_range[1], "--range MAX");
    checkRange(l_fMin, l_fMax, "--range: ");
    // Made absolute before the OutputFolder exists, since the library opens these files by name
    // after that point, when bare names refer to the output folder.
    const std::string l_good = absolutePath(cl.value("--good", "")), l_bad = absolutePath(cl.value("--bad", ""));
    checkExamples(l_good);
    checkExamples(l_bad);
    OutputFolder l_out(cl.value("--out", "."));
    const auto l_pMapping = std::make_unique<CRSSTMapping>();
    CRSSTMapping& M = *l_pMapping;
    M.m_fMin = l_fMin;
    M.m_fMax = l_fMax;
    // The range comes first, then the count of each file into its own histogram. computeTBM takes
    // no arguments and works on what the mapping holds, so both histograms must be filled before
    // it runs.
    M.calcRange4File(l_good.c_str(), l_bad.c_str(), l_fMin, l_fMax, M.m_fScale);
    M.calcStat4File(l_good.c_str(), M.m_auiGoodCount);
    M.calcStat4File(l_bad.c_str(), M.m_auiBadCount);
    M.saveArrayUI("log_goodcount.txt", M.m_auiGoodCount);
    M.saveArrayUI("log_badcount.txt", M.m_auiBadCount);
    // Writes the three table files itself, which is why no saveArrayF follows here as it does for
    // a shape.
    M.computeTBM();
    std::fprintf(stderr, "\n");
    float l_fCrossover = 0;
    // The crossover is looked for in the mapping's own tables, so it is found without --plot as
    // well and reported at the end.
    const bool l_bCrossover = crossover(M, l_fCrossover);
    if (cl.has("--plot")) {
        plotTables("Masses from counted examples", l_bCrossover, l_fCrossover, "bad examples prevail");
        // Both histograms appear in both pictures; only the emphasised one and the file name
        // differ.
        for (const char* l_pFile : {"log_goodcount.txt", "log_badcount.txt"}) {
            Plot l_plot;
            l_plot.m_title = std::string("Examples per bin: ") + l_pFile;
            l_plot.m_xLabel = "link value";
            l_plot.m_yLabel = "examples";
            // Character 4 is the first one after "log_": 'g' in log_goodcount.txt and 'b' in
            // log_badcount.txt. Renaming these files would break the choice.
            l_plot.m_series.push_back(
                Series{"good (must merge)", readCurveFile("log_goodcount.txt"), l_pFile[4] == 'g'});
            l_plot.m_series.push_back(
                Series{"bad (must not merge)", readCurveFile("log_badcount.txt"), l_pFile[4] == 'b'});
            l_plot.m_bMark = l_bCrossover;
            l_plot.m_dMarkX = l_fCrossover;
            l_plot.m_markLabel = "bad examples prevail";
            writeSvg(svgPathFor(l_pFile), l_plot);
        }
    }
    // Comes after the plots, so a failure while drawing leaves the run uncommitted.
    l_out.commit();
    std::printf("histograms: log_goodcount.txt log_badcount.txt\ntables: %s %s %s\n", TABLE_FILES[0], TABLE_FILES[1],
                TABLE_FILES[2]);
    if (l_bCrossover) std::printf("bad examples prevail from %f on\n", l_fCrossover);
    return 0;
}

// Builds the tables from a named shape. runMapping calls this only with at least one positional
// argument, so P[0] exists.
int runShapeMapping(const CommandLine& cl) {
    if (cl.has("--good") || cl.has("--bad") || cl.has("--range"))
        throw UsageError("--good, --bad and --range build tables from counted examples, not from a shape");
    const std::vector<std::string>& P = cl.positional();
    const Shape* l_pShape = nullptr;
    for (const Shape& s : shapes())
        if (P[0] == s.m_pName) l_pShape = &s;
    if (l_pShape == nullptr) throw UsageError("unknown shape " + P[0] + " (bpt-tune mapping --help lists them)");
    // The parameters plus MIN and MAX, less the flag, which is no number. init1 has four names
    // including its flag: 2 + 4 - 1 = 5 numbers, and with the shape name and the flag seven
    // arguments in all. init_final has four names and no flag: six numbers, also seven arguments.
    const std::size_t l_uiFloats = 2 + l_pShape->m_params.size() - (l_pShape->m_bFlag ? 1 : 0);
    if (P.size() != 1 + l_uiFloats + (l_pShape->m_bFlag ? 1 : 0)) {
        std::string l_usage = std::string("usage: bpt-tune mapping ") + l_pShape->m_pName + " MIN MAX";
        for (const char* p : l_pShape->m_params) l_usage += std::string(" ") + p;
        throw UsageError(l_usage);
    }
    std::vector<float> l_params;
    // P is one ahead because of the shape name, and the names are two behind because of the range.
    // For init1, i = 3 reads P[4] and calls it m_params[1], which is T.
    for (std::size_t i = 0; i < l_uiFloats; ++i)
        l_params.push_back(parseFloat(P[1 + i], i == 0 ? "MIN" : i == 1 ? "MAX" : l_pShape->m_params[i - 2]));
    checkRange(l_params[0], l_params[1], "");
    // The flag is parsed only for shapes that have one; the last argument of init_final is a
    // number and would be refused as a flag.
    const bool l_bFlag = l_pShape->m_bFlag && parseFlag(P.back(), l_pShape->m_params.back());
    // 0 means one line per bin here. An explicit --steps 0 is told apart by has() and refused on
    // the next line.
    const int l_iSteps = cl.has("--steps") ? parseInt(cl.value("--steps", ""), "--steps") : 0;
    if (cl.has("--steps") && l_iSteps <= 0) throw UsageError("--steps must be at least 1");

    // Opened only after every argument has been accepted, so a typing error does not touch the
    // folder.
    OutputFolder l_out(cl.value("--out", "."));
    const auto l_pMapping = std::make_unique<CRSSTMapping>();
    CRSSTMapping& M = *l_pMapping;
    l_pShape->m_apply(M, l_params, l_bFlag);
    // In the order of TABLE_FILES, since the loop below pairs them by index.
    const float* const l_tables[3] = {M.m_afDoubt, M.m_afMerge, M.m_afDontMerge};
    for (int k = 0; k < 3; ++k) {
        if (l_iSteps > 0)
            M.saveArrayF(TABLE_FILES[k], l_tables[k], l_iSteps);
        else
            M.saveArrayF(TABLE_FILES[k], l_tables[k]);
    }
    std::fprintf(stderr, "\n");
    if (cl.has("--plot")) {
        const float l_fThreshold = l_pShape->m_threshold(l_params);
        plotTables(std::string(l_pShape->m_pName) + " shape", true, l_fThreshold,
                   "threshold " + std::to_string(l_fThreshold));
    }
    l_out.commit();
    std::printf("tables: %s %s %s\n", TABLE_FILES[0], TABLE_FILES[1], TABLE_FILES[2]);
    return 0;
}

}  // namespace

// Serves two forms of the command, told apart by the positional arguments alone: with none it
// counts examples, otherwise the first one names a shape. Each form then refuses the options of
// the other.
int runMapping(const std::vector<std::string>& arguments) {
    CommandLine l_cl(arguments, "mapping",
                     "SHAPE MIN MAX PARAMS... [--steps N] [--out DIR] [--plot]\n"
                     "       bpt-tune mapping --good FILE --bad FILE --range MIN MAX [--out DIR] [--plot]",
                     "Writes the doubt, merge and don't-merge tables of a mapping over the range MIN to MAX\n"
                     "(20000 bins) to log_doubt.txt, log_merge.txt and log_dontmerge.txt: either of a shape, or\n"
                     "from the histograms of the values of two statistics files, examples that must merge (good)\n"
                     "and examples that must not (bad), also written as log_goodcount.txt and log_badcount.txt.\n"
                     "Flags take true or false. Shapes:\n" +
                         shapeList());
    l_cl.addOption("--steps", 1, "N", "write each shape table resampled at N steps instead of one line per bin");
    l_cl.addOption("--good", 1, "FILE", "statistics file of examples that must merge");
    l_cl.addOption("--bad", 1, "FILE", "statistics file of examples that must not merge");
    l_cl.addOption("--range", 2, "MIN MAX", "value range of the histograms");
    l_cl.addOption("--out", 1, "DIR", "folder for the tables (created if missing; default: the current folder)");
    l_cl.addFlag("--plot", "also write an SVG picture beside each table");
    // 0 lets the form with counted examples through. 16 is only a loose upper limit: init_avg, the
    // longest shape, takes 8, and runShapeMapping checks the exact number.
    if (!l_cl.parse(0, 16)) return 0;
    return l_cl.positional().empty() ? runCountedMapping(l_cl) : runShapeMapping(l_cl);
}

// Runs the engine's parameter search inside DIR, which is both input and output folder. The search
// takes no arguments and gives no result back, so its input is checked beforehand and its success
// is read from whether prob2.txt was written.
int runSearch(const std::vector<std::string>& arguments) {
    CommandLine l_cl(arguments, "search", "DIR [--plot]",
                     "Grid-searches the three parameters of the correction of link values on the labelled\n"
                     "samples of DIR/good.txt and DIR/bad.txt (lines \"weight value argument\", \"0 0 0\" between\n"
                     "images), reporting every better setting on standard error; the correction of the last one\n"
                     "is written to DIR/prob2.txt.");
    l_cl.addFlag("--plot", "also write DIR/prob2.svg");
    if (!l_cl.parse(1, 1)) return 0;
    const std::string& l_dir = l_cl.positional()[0];
    // Tested first so that a mistyped DIR is named as the problem, not the good.txt inside it.
    if (!std::filesystem::is_directory(l_dir)) throw FileError("no folder " + l_dir);
    checkSamples(l_dir + "/good.txt");
    checkSamples(l_dir + "/bad.txt");
    // The two sample files are named to the OutputFolder because here, unlike in the other
    // subcommands, the inputs lie in the folder that is written to.
    OutputFolder l_in(l_dir, {l_dir + "/good.txt", l_dir + "/bad.txt"});
    // An earlier run may have left a prob2.txt behind, so its mere existence proves nothing. The
    // stamp has to be taken after the folder is opened, for the bare name to mean the one in DIR,
    // and before the search starts.
    const FileStamp l_before("prob2.txt");
    M_RSST l_engine;
    l_engine.findOptimumMapping();
    std::fprintf(stderr, "\n");
    if (!l_before.rewritten()) {
        // The search also stops early, with its own report, on files that do not pair up.
        l_in.commit();
        std::printf("no setting scored below 1 (or the search stopped, see its report): prob2.txt not written\n");
        // Finding no better setting is a valid outcome of a search, so the exit code is still 0.
        return 0;
    }
    if (l_cl.has("--plot")) {
        Plot l_plot;
        l_plot.m_title = "Correction 1 / g(s) of the best setting";
        l_plot.m_xLabel = "s";
        l_plot.m_yLabel = "1 / g(s)";
        l_plot.m_series.push_back(Series{"prob2.txt", readCurveFile("prob2.txt"), true});
        // Marks the first point in file order at or below 1 and stops there: with values 3, 1.5, 1
        // and 0.8 it is the third. When the curve stays above 1, no mark is set.
        for (const auto& p : l_plot.m_series.front().m_points) {
            if (p.second <= 1) {  // g reaches 1 at p0
                l_plot.m_bMark = true;
                l_plot.m_dMarkX = p.first;
                l_plot.m_markLabel = "1 / g(s) reaches 1";
                break;
            }
        }
        writeSvg("prob2.svg", l_plot);
    }
    // As in the other subcommands, the commit follows the optional picture, so prob2.txt and
    // prob2.svg are completed together.
    l_in.commit();
    std::printf("correction of the best setting: prob2.txt\n");
    return 0;
}

}  // namespace bpt_tune
