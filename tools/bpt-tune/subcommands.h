#ifndef BPT_TUNE_SUBCOMMANDS_H
#define BPT_TUNE_SUBCOMMANDS_H

// The table of bpt-tune's subcommands, which main.cpp dispatches on and lists in --help.
#include <string>
#include <vector>

namespace bpt_tune {

// A subcommand receives the arguments after its name and returns the exit code. It reports
// failures by throwing UsageError or FileError (commandline.h), which main turns into one line
// on standard error and exit code 2 or 1.
using Handler = int (*)(const std::vector<std::string>& arguments);

struct Subcommand {
    const char* m_pName;
    Handler m_handler;
    const char* m_pSummary;  // the help line of the tool's --help
};

// Every subcommand of the tool, in the order of the tool's --help.
const std::vector<Subcommand>& subcommands();

}  // namespace bpt_tune

#endif
