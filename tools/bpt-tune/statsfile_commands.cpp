#include <string>
#include <vector>

#include "commandline.h"

namespace bpt_tune {

int runStats(const std::vector<std::string>& arguments) {
    CommandLine l_cl(arguments, "stats", "...", "Not available in this build yet.");
    if (!l_cl.parse(0, 100)) return 0;
    throw UsageError("not available in this build yet");
}

int runMinMax(const std::vector<std::string>& arguments) {
    CommandLine l_cl(arguments, "minmax", "...", "Not available in this build yet.");
    if (!l_cl.parse(0, 100)) return 0;
    throw UsageError("not available in this build yet");
}

int runMedian(const std::vector<std::string>& arguments) {
    CommandLine l_cl(arguments, "median", "...", "Not available in this build yet.");
    if (!l_cl.parse(0, 100)) return 0;
    throw UsageError("not available in this build yet");
}

int runSeparator(const std::vector<std::string>& arguments) {
    CommandLine l_cl(arguments, "separator", "...", "Not available in this build yet.");
    if (!l_cl.parse(0, 100)) return 0;
    throw UsageError("not available in this build yet");
}

}  // namespace bpt_tune
