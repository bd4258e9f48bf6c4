/*
 * Turns the argument strings of one subcommand into positional values and option values, and reads
 * numbers out of such strings. Options must be declared before parsing, because parsing looks each
 * one up in the declared list and stores what it finds there. The query methods then read that
 * stored state. Bad input is reported by throwing UsageError, while a request for help prints the
 * text and makes parsing return false.
 */
#include "commandline.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <utility>

namespace bpt_tune {

CommandLine::CommandLine(std::vector<std::string> arguments, std::string name, std::string synopsis, std::string about)
    : m_arguments(std::move(arguments)),
      m_name(std::move(name)),
      m_synopsis(std::move(synopsis)),
      m_about(std::move(about)) {}

void CommandLine::addOption(const std::string& option, int valueCount, const std::string& values,
                            const std::string& help) {
    m_options.push_back(Option{option, valueCount, values, help, false, {}});
}

void CommandLine::addFlag(const std::string& option, const std::string& help) {
    m_options.push_back(Option{option, 0, "", help, false, {}});
}

const CommandLine::Option* CommandLine::find(const std::string& option) const {
    for (const Option& o : m_options)
        if (o.m_name == option) return &o;
    return nullptr;
}

bool CommandLine::parse(std::size_t minPositional, std::size_t maxPositional) {
    for (std::size_t i = 0; i < m_arguments.size(); ++i) {
        const std::string& a = m_arguments[i];
        if (a == "--help" || a == "-h") {
            std::cout << help();
            return false;
        }
        // A lone "-" and negative numbers are positional values, not options.
        const bool l_bOption = a.size() > 2 && a[0] == '-' && a[1] == '-';
        // A bare "--" and short forms such as "-x" also count as positional.
        if (!l_bOption) {
            m_positional.push_back(a);
            continue;
        }
        // The cast is allowed because the options belong to this object, which is not const here;
        // find() is const so that has() and values() can share it.
        Option* l_pOption = const_cast<Option*>(find(a));
        if (l_pOption == nullptr) throw UsageError("unknown option " + a);
        // With "--range 1" and two values needed, 2 - 0 - 1 = 1 is below 2, so this throws. The
        // values themselves are not inspected, so "-5" or even "--help" can be one.
        if (m_arguments.size() - i - 1 < static_cast<std::size_t>(l_pOption->m_iValueCount))
            throw UsageError(a + " needs " + l_pOption->m_values);
        l_pOption->m_bSeen = true;
        l_pOption->m_given.assign(m_arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                  m_arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1 + l_pOption->m_iValueCount);
        // Skips the values only; the loop's own step moves past the option.
        i += static_cast<std::size_t>(l_pOption->m_iValueCount);
    }
    if (m_positional.size() < minPositional || m_positional.size() > maxPositional)
        throw UsageError("usage: bpt-tune " + m_name + " " + m_synopsis);
    return true;
}

bool CommandLine::has(const std::string& option) const {
    const Option* o = find(option);
    return o != nullptr && o->m_bSeen;
}

std::vector<std::string> CommandLine::values(const std::string& option) const {
    const Option* o = find(option);
    return o != nullptr && o->m_bSeen ? o->m_given : std::vector<std::string>{};
}

// A flag stores no values, so this gives the fallback even when the flag was seen; ask has()
// instead.
std::string CommandLine::value(const std::string& option, const std::string& fallback) const {
    const std::vector<std::string> v = values(option);
    return v.empty() ? fallback : v.front();
}

std::string CommandLine::help() const {
    std::string h = "usage: bpt-tune " + m_name + " " + m_synopsis + "\n\n" + m_about + "\n";
    if (!m_options.empty()) {
        h += "\noptions:\n";
        for (const Option& o : m_options) {
            std::string l_left = "  " + o.m_name + (o.m_values.empty() ? "" : " " + o.m_values);
            // "  --range MIN MAX" has 17 characters and is padded to 22; a longer left part gets
            // two spaces so that it never touches its help text.
            if (l_left.size() < 22)
                l_left.resize(22, ' ');
            else
                l_left += "  ";
            h += l_left + o.m_help + "\n";
        }
    }
    return h;
}

int parseInt(const std::string& text, const std::string& what) {
    errno = 0;
    char* l_pEnd = nullptr;
    const long l = std::strtol(text.c_str(), &l_pEnd, 10);
    // Empty text needs its own test, since strtol then stops at the terminating zero as if all had
    // been read.
    if (text.empty() || *l_pEnd != '\0' || errno == ERANGE || l < INT_MIN || l > INT_MAX)
        throw UsageError(what + ": not a whole number: '" + text + "'");
    return static_cast<int>(l);
}

double parseDouble(const std::string& text, const std::string& what) {
    errno = 0;
    char* l_pEnd = nullptr;
    const double d = std::strtod(text.c_str(), &l_pEnd);
    // strtod accepts "inf" and "nan", so the finite test turns them away.
    if (text.empty() || *l_pEnd != '\0' || errno == ERANGE || !std::isfinite(d))
        throw UsageError(what + ": not a number: '" + text + "'");
    return d;
}

std::vector<int> parseIntList(const std::string& text, const std::string& what) {
    std::vector<int> l_values;
    std::size_t l_uiStart = 0;
    for (;;) {
        const std::size_t l_uiComma = text.find(',', l_uiStart);
        // For the last item the count is huge and substr stops at the end of the text. "50,20,5"
        // starts items at 0, 3 and 6; "50," leaves an empty last item, which parseInt refuses.
        l_values.push_back(parseInt(text.substr(l_uiStart, l_uiComma - l_uiStart), what));
        if (l_uiComma == std::string::npos) return l_values;
        l_uiStart = l_uiComma + 1;
    }
}

}  // namespace bpt_tune
