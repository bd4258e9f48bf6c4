#include <string>
#include <vector>

#include "commandline.h"

namespace bpt_tune {

int runMapping(const std::vector<std::string>& arguments) {
    CommandLine l_cl(arguments, "mapping", "...", "Not available in this build yet.");
    if (!l_cl.parse(0, 100)) return 0;
    throw UsageError("not available in this build yet");
}

int runSearch(const std::vector<std::string>& arguments) {
    CommandLine l_cl(arguments, "search", "...", "Not available in this build yet.");
    if (!l_cl.parse(0, 100)) return 0;
    throw UsageError("not available in this build yet");
}

}  // namespace bpt_tune
