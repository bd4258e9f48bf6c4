/*
 * Ties each subcommand name to its handler and help line in one table. The handlers are declared
 * here rather than in a header, so their signatures must match both the Handler type and the
 * definitions in the command files. A new subcommand needs a declaration and a row.
 */
#include "subcommands.h"

namespace bpt_tune {

// Handlers, one file per group: partition_commands.cpp, statsfile_commands.cpp,
// mapping_commands.cpp.
int runRegions(const std::vector<std::string>& arguments);
int runMeasures(const std::vector<std::string>& arguments);
int runDump(const std::vector<std::string>& arguments);  // dump_command.cpp
int runStats(const std::vector<std::string>& arguments);
int runMinMax(const std::vector<std::string>& arguments);
int runMedian(const std::vector<std::string>& arguments);
int runSeparator(const std::vector<std::string>& arguments);
int runMapping(const std::vector<std::string>& arguments);
int runSearch(const std::vector<std::string>& arguments);

const std::vector<Subcommand>& subcommands() {
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid for callers. The rows stand in the order in which the help lists them.
    static const std::vector<Subcommand> l_table = {
        {"regions", runRegions, "pre-segment a photo and pick two region counts from its stage-two statistics"},
        {"measures", runMeasures,
         "link count, median contrast and PSNR of a photo's partitions at given region counts"},
        {"dump", runDump, "the contour and colour-model pictures of a photo's partition at K regions"},
        {"stats", runStats, "mean, standard deviation and distribution of the values of a statistics file"},
        {"minmax", runMinMax, "average and median of the per-image minima and maxima of a statistics file"},
        {"median", runMedian, "median of the values of a statistics file"},
        {"separator", runSeparator, "append an image separator to a statistics file"},
        {"mapping", runMapping, "write the merge, don't-merge and doubt tables of a shape or of counted examples"},
        {"search", runSearch, "grid-search the correction of link values on a folder's good.txt and bad.txt"},
    };
    return l_table;
}

}  // namespace bpt_tune
