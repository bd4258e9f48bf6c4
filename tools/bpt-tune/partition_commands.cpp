#include <string>
#include <vector>

#include "commandline.h"

namespace bpt_tune {

int runRegions(const std::vector<std::string>& arguments) {
    CommandLine l_cl(arguments, "regions", "...", "Not available in this build yet.");
    if (!l_cl.parse(0, 100)) return 0;
    throw UsageError("not available in this build yet");
}

int runMeasures(const std::vector<std::string>& arguments) {
    CommandLine l_cl(arguments, "measures", "...", "Not available in this build yet.");
    if (!l_cl.parse(0, 100)) return 0;
    throw UsageError("not available in this build yet");
}

}  // namespace bpt_tune
