// bpt-tune: the library's offline tuning routines from the command line.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "commandline.h"
#include "subcommands.h"
#include "workdir.h"

namespace {

// Dispatches the command line to one subcommand. The first argument is matched by exact name
// against the table of subcommands(), which also feeds the help, and the remaining ones go to that
// entry's handler. Its result becomes the exit code, while an exception ends as one message on
// standard error and a code that tells bad usage from other failures.
void printToolHelp(std::FILE* out) {
    std::fprintf(out,
                 "usage: bpt-tune SUBCOMMAND [ARGUMENTS] (bpt-tune SUBCOMMAND --help for its own)\n\nsubcommands:\n");
    for (const bpt_tune::Subcommand& s : bpt_tune::subcommands())
        std::fprintf(out, "  %-11s %s\n", s.m_pName, s.m_pSummary);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        printToolHelp(stderr);
        return bpt_tune::EXIT_BAD_COMMAND_LINE;
    }
    const std::string l_name = argv[1];
    if (l_name == "--help" || l_name == "-h" || l_name == "help") {
        printToolHelp(stdout);
        return 0;
    }
    for (const bpt_tune::Subcommand& s : bpt_tune::subcommands()) {
        if (l_name != s.m_pName) continue;
        try {
            // With no further arguments both iterators are equal and the handler gets an empty
            // vector.
            const int l_iCode = s.m_handler(std::vector<std::string>(argv + 2, argv + argc));
            // Inside the try block, so an exception from this check is reported like one from the
            // handler.
            bpt_tune::checkStandardOutput();
            return l_iCode;
        } catch (const bpt_tune::UsageError& e) {
            std::fflush(stdout);
            std::fprintf(stderr, "bpt-tune %s: %s\n", s.m_pName, e.what());
            return bpt_tune::EXIT_BAD_COMMAND_LINE;
        } catch (const std::exception& e) {  // FileError, and the library's own failures
            std::fflush(stdout);
            std::fprintf(stderr, "bpt-tune %s: %s\n", s.m_pName, e.what());
            return bpt_tune::EXIT_BAD_FILE;
        }
    }
    std::fprintf(stderr, "bpt-tune: unknown subcommand '%s' (bpt-tune --help lists them)\n", l_name.c_str());
    return bpt_tune::EXIT_BAD_COMMAND_LINE;
}
