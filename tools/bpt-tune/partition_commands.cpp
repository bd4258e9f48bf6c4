// Subcommands on a photo's partition: the region-count searches and the partition measures.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commandline.h"
#include "photo.h"
#include "presegment.h"
#include "svgplot.h"
#include "workdir.h"

namespace bpt_tune {

namespace {

// Reads the curves back from files that must already be written, looking for them in the folder
// that is current at the call. The first series is the main one and the overlays follow in the
// given order, which also fixes their colours. The chosen region count becomes a vertical mark,
// and the picture takes the curve file's name with its extension replaced by .svg.
void plotCurves(const std::string& file, const std::string& title, const std::string& yLabel,
                const std::vector<std::string>& overlays, int chosen, const std::string& mark) {
    Plot l_plot;
    l_plot.m_title = title;
    l_plot.m_xLabel = "number of regions";
    l_plot.m_yLabel = yLabel;
    l_plot.m_series.push_back(Series{file, readCurveFile(file), true});
    for (const std::string& o : overlays) l_plot.m_series.push_back(Series{o, readCurveFile(o), false});
    l_plot.m_bMark = true;
    l_plot.m_dMarkX = chosen;
    l_plot.m_markLabel = mark;
    writeSvg(svgPathFor(file), l_plot);
}

}  // namespace

int runRegions(const std::vector<std::string>& arguments) {
    CommandLine l_cl(arguments, "regions", "PHOTO [--out DIR] [--plot]",
                     "Pre-segments PHOTO (PNG, JPEG or binary PPM) and picks two region counts from the statistics\n"
                     "stage two records while it merges from 100 regions down to one: the knee of the accumulated\n"
                     "merge cost (costs.txt, line.txt, linep.txt) and the balance of colour variation against\n"
                     "contrast (log_ColorVar.txt, log_ColorContrast.txt, log_CombinedCost.txt). The second search\n"
                     "rewrites the colour-variation and contrast statistics in place, so it runs last.");
    l_cl.addOption("--out", 1, "DIR", "folder for the curve files (created if missing; default: the current folder)");
    l_cl.addFlag("--plot", "also write an SVG picture beside each curve file");
    l_cl.addFlag("--blur", BLUR_HELP);
    if (!l_cl.parse(1, 1)) return 0;
    // The photo is read, segmented and checked for size before l_out is built, so a refused photo
    // ends the command before any output folder is set up.
    const Photo l_photo = readPhoto(l_cl.positional()[0]);
    const auto l_pFrame = std::make_unique<Frame>();
    presegment(l_photo, presegmentOptions(l_cl), *l_pFrame);
    M_RSST& R = l_pFrame->m_rsst;
    // The size comes from the engine, so this test can only follow presegment(). A frame of 9 x 11
    // = 99 pixels is refused and one of 10 x 10 passes, because the searches start from a
    // partition of 100 regions.
    if (static_cast<unsigned>(R.m_sWidth) * static_cast<unsigned>(R.m_sHeight) < INITREGNUM)
        throw FileError("photo " + l_photo.m_path +
                        " has fewer than 100 pixels: stage two does not start from 100 regions");

    OutputFolder l_out(l_cl.value("--out", "."));
    // The knee search has to come first: after a swap it would read the statistics that the
    // balance search has rewritten.
    const int l_iKnee = R.findOptimalNumberOfReg4();
    const int l_iBalance = R.findOptimalNumberOfReg3();  // rewrites the statistics: nothing reads them after
    std::fprintf(stderr, "\n");
    // Two groups of pictures: the three cost files carry the knee as their mark, the three log
    // files the balance. The first plot of each group overlays the other two files of its group,
    // which then get a picture of their own.
    if (l_cl.has("--plot")) {
        const std::string l_knee = "knee: " + std::to_string(l_iKnee) + " regions";
        const std::string l_balance = "balance: " + std::to_string(l_iBalance) + " regions";
        plotCurves("costs.txt", "Accumulated merge cost of stage two, its chord and the perpendicular at the knee",
                   "cost spent from 99 regions down", {"line.txt", "linep.txt"}, l_iKnee, l_knee);
        plotCurves("line.txt", "Chord of the accumulated merge cost", "cost", {}, l_iKnee, l_knee);
        plotCurves("linep.txt", "Perpendicular to the chord through the knee", "cost", {}, l_iKnee, l_knee);
        plotCurves("log_CombinedCost.txt", "Colour variation minus 0.6 x contrast (normalised)", "combined cost",
                   {"log_ColorVar.txt", "log_ColorContrast.txt"}, l_iBalance, l_balance);
        plotCurves("log_ColorVar.txt", "Average colour variation inside the regions (normalised)", "colour variation",
                   {}, l_iBalance, l_balance);
        plotCurves("log_ColorContrast.txt", "Average contrast between adjacent regions (normalised)", "contrast", {},
                   l_iBalance, l_balance);
    }
    // Called once the last curve and picture are written, so an exception thrown while plotting
    // leaves it uncalled and the two results unprinted.
    l_out.commit();
    std::printf("knee of the accumulated merge cost: %d regions\n", l_iKnee);
    std::printf("balance of colour variation and contrast: %d regions\n", l_iBalance);
    return 0;
}

namespace {

// One row of the printed table. The figures are copied out at once, because the next merge changes
// the partition they describe.
struct Measures {
    unsigned m_uiRegions;
    unsigned m_uiLinks;
    double m_dMedianContrast;
    double m_dPsnr;
};

// extractLinkNumbers() runs before nlink is read. The braced list is evaluated from left to right,
// so the median contrast is calculated before the PSNR.
Measures measure(M_RSST& R) {
    R.extractLinkNumbers();
    return Measures{R.nreg, R.nlink, R.calcMedianContrast(0.05), R.calcPSNR(0.05)};
}

}  // namespace

// Makes a single pass over one partition that only ever shrinks: the counts are sorted from large
// to small, and each is measured when the merging reaches it. Counts above 100 use the stage-one
// cost, and the change to stage two happens once, on the way down.
int runMeasures(const std::vector<std::string>& arguments) {
    CommandLine l_cl(arguments, "measures", "PHOTO --regions K[,K2...]",
                     "Merges PHOTO (PNG, JPEG or binary PPM) down to each region count K, with the stage-one cost\n"
                     "above 100 regions and the stage-two cost below, and prints there the number of live links,\n"
                     "the median contrast between adjacent regions (capped at 2000) and the PSNR of the regions'\n"
                     "mean colours. Above 100 regions it merges on the engine's own region graph, one merge step\n"
                     "at a time, which is slower than a pre-segmentation.");
    l_cl.addOption("--regions", 1, "K[,K2...]", "region counts, each at least 1 (any order)");
    l_cl.addFlag("--blur", BLUR_HELP);
    if (!l_cl.parse(1, 1)) return 0;
    if (!l_cl.has("--regions")) throw UsageError("--regions is missing");
    std::vector<int> l_counts = parseIntList(l_cl.value("--regions", ""), "--regions");
    // Runs before the casts to unsigned below, where -1 would turn into a huge count. A count of 0
    // would make the merge loop go on after the last region.
    for (const int k : l_counts)
        if (k < 1) throw UsageError("--regions: a region count must be at least 1, not " + std::to_string(k));
    // Merges cannot be undone, so the largest count comes first. unique() only drops equal
    // neighbours and therefore needs the sorted list: 50,200,50 becomes 200,50,50 and then 200,50.
    // The table follows this order, not the one typed.
    std::sort(l_counts.begin(), l_counts.end(), std::greater<int>());
    l_counts.erase(std::unique(l_counts.begin(), l_counts.end()), l_counts.end());

    const Photo l_photo = readPhoto(l_cl.positional()[0]);
    const auto l_pFrame = std::make_unique<Frame>();
    prepareFrame(l_photo, presegmentOptions(l_cl), *l_pFrame);
    M_RSST& R = l_pFrame->m_rsst;
    const unsigned l_uiPixels = static_cast<unsigned>(R.m_sWidth) * static_cast<unsigned>(R.m_sHeight);
    // After the sort front() is the largest count, so this one comparison covers the whole list.
    if (static_cast<unsigned>(l_counts.front()) > l_uiPixels)
        throw UsageError("--regions: " + std::to_string(l_counts.front()) + " is more than the " +
                         std::to_string(l_uiPixels) + " pixels of the photo's frame");

    std::vector<Measures> l_rows;
    // The largest count decides how the graph is built. One above 100 needs the partitions on the
    // way, so the graph starts unmerged; otherwise stage one goes straight to 100 regions.
    if (static_cast<unsigned>(l_counts.front()) > INITREGNUM) {
        // The engine's own graph and heap, merged one step at a time.
        const Progress l_progress("building the region graph of " + l_photo.m_path);
        R.rsst_initRSST(&l_pFrame->m_tree);
    } else {
        const Progress l_progress("merging " + l_photo.m_path + " down to 100 regions");
        R.rsst_initAndMergeStageOne(&l_pFrame->m_tree, INITREGNUM);
    }
    bool l_bStageTwo = false;
    for (const int k : l_counts) {
        const unsigned K = static_cast<unsigned>(k);
        // The second condition covers the step across 100. For 300,50 the first round merges to
        // 300; in the second, K is 50 but 300 regions are left, so max(50, 100) stops stage one at
        // 100 and stage two does the rest.
        if (K > INITREGNUM || R.nreg > INITREGNUM) {
            const Progress l_progress("merging " + l_photo.m_path + " down to " +
                                      std::to_string(std::max(K, INITREGNUM)) + " regions");
            R.merge_AvgColorAndSize(false, std::max(K, INITREGNUM));
        }
        // Done once, before the first count of 100 or less is measured. The counts descend, so no
        // later one needs the stage-one functions that this replaces. For K = 100 itself, stage
        // two is started but a partition of 100 regions is not merged further.
        if (K <= INITREGNUM && !l_bStageTwo) {
            startStageTwo(R);
            l_bStageTwo = true;
        }
        while (R.nreg > K) R.rsst_mergeCheapestLink();
        l_rows.push_back(measure(R));
    }
    // Printed after all merging is done, so an exception on the way leaves no half table.
    std::printf("%10s %12s %16s %12s\n", "regions", "live links", "median contrast", "PSNR");
    for (const Measures& m : l_rows)
        std::printf("%10u %12u %16f %12f\n", m.m_uiRegions, m.m_uiLinks, m.m_dMedianContrast, m.m_dPsnr);
    return 0;
}

}  // namespace bpt_tune
