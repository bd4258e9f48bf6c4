#ifndef BPT_TUNE_COMMANDLINE_H
#define BPT_TUNE_COMMANDLINE_H

// The command line of a bpt-tune subcommand, and the two errors that become its exit codes. Used by
// main.cpp, every subcommand and the tool's tests.
#include <stdexcept>
#include <string>
#include <vector>

namespace bpt_tune {

// A bad command line: one line on standard error, exit code 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file that is missing, unreadable or not what it should be: one line, exit code 1.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr int EXIT_BAD_FILE = 1;
constexpr int EXIT_BAD_COMMAND_LINE = 2;

// The command line of one subcommand: declare its options, then parse(). Options may come
// before, between or after the positional arguments; "--help" prints the subcommand's help.
class CommandLine {
public:
    // name: the subcommand; synopsis: what follows the name in the usage line; about: a short
    // paragraph for --help.
    CommandLine(std::vector<std::string> arguments, std::string name, std::string synopsis, std::string about);

    // An option followed by valueCount values ("--range MIN MAX": valueCount 2, values "MIN MAX").
    void addOption(const std::string& option, int valueCount, const std::string& values, const std::string& help);
    void addFlag(const std::string& option, const std::string& help);

    // Reads the arguments; false when --help was asked for (the help is then printed on standard
    // output). Throws UsageError on an unknown option, a missing value or a wrong positional count.
    bool parse(std::size_t minPositional, std::size_t maxPositional);

    const std::vector<std::string>& positional() const { return m_positional; }
    bool has(const std::string& option) const;
    // The values of an option given once (the last one counts when given twice); empty if absent.
    std::vector<std::string> values(const std::string& option) const;
    // The single value of an option, or fallback when the option is absent.
    std::string value(const std::string& option, const std::string& fallback) const;

    const std::string& name() const { return m_name; }
    std::string help() const;

private:
    struct Option {
        std::string m_name;
        int m_iValueCount;
        std::string m_values;
        std::string m_help;
        bool m_bSeen = false;
        std::vector<std::string> m_given;
    };
    const Option* find(const std::string& option) const;

    std::vector<std::string> m_arguments;
    std::string m_name, m_synopsis, m_about;
    std::vector<Option> m_options;
    std::vector<std::string> m_positional;
};

// Strict number readers for command-line values: the whole text must be the number.
// what names the value in the error ("--steps").
int parseInt(const std::string& text, const std::string& what);
double parseDouble(const std::string& text, const std::string& what);
// A comma-separated list of integers ("50,20,5").
std::vector<int> parseIntList(const std::string& text, const std::string& what);

}  // namespace bpt_tune

#endif
