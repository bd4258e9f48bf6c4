#include "inputfiles.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commandline.h"

namespace bpt_tune {

namespace {

// Opened without blocking (a FIFO without a writer would hold an open for ever), then refused
// unless it is a regular file: the descriptor, which the caller closes.
// Failures read "<failure> PATH: <why>".
int openRegular(const std::string& path, const std::string& failure) {
    const int l_iFd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (l_iFd < 0) throw FileError(failure + " " + path + ": " + std::strerror(errno));
    struct stat l_stat {};
    if (::fstat(l_iFd, &l_stat) != 0 || !S_ISREG(l_stat.st_mode)) {
        const bool l_bDirectory = S_ISDIR(l_stat.st_mode);
        ::close(l_iFd);
        throw FileError(failure + " " + path + (l_bDirectory ? ": a folder, not a file" : ": not a regular file"));
    }
    return l_iFd;
}

bool isBlank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// A number is never this long; longer text is cut in the message.
constexpr std::size_t LONGEST_NUMBER = 64;

std::string shown(const char* text, std::size_t length) {
    std::string l_shown;
    for (std::size_t i = 0; i < length && i < 24; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7f) {
            l_shown += static_cast<char>(c);
        } else {
            static const char HEX[] = "0123456789abcdef";
            l_shown += std::string("\\x") + HEX[c >> 4] + HEX[c & 15];
        }
    }
    return length > 24 ? l_shown + "..." : l_shown;
}

}  // namespace

std::vector<float> parseValues(const char* text, std::size_t length, const std::string& name) {
    std::vector<float> l_values;
    std::size_t l_uiLine = 1;
    std::size_t i = 0;
    while (i < length) {
        if (isBlank(text[i])) {
            if (text[i++] == '\n') ++l_uiLine;
            continue;
        }
        std::size_t l_uiEnd = i;
        while (l_uiEnd < length && !isBlank(text[l_uiEnd])) ++l_uiEnd;
        const std::size_t l_uiLength = l_uiEnd - i;
        bool l_bNumber = l_uiLength <= LONGEST_NUMBER;
        float v = 0;
        if (l_bNumber) {
            // strtof needs the end of the text: a copy, which also stops at no byte of the file.
            char l_acToken[LONGEST_NUMBER + 1];
            std::memcpy(l_acToken, text + i, l_uiLength);
            l_acToken[l_uiLength] = '\0';
            char* l_pEnd = nullptr;
            v = std::strtof(l_acToken, &l_pEnd);
            // The whole text, and a finite value: "nan", "inf" and 1e39 are not values of a file.
            l_bNumber = l_pEnd == l_acToken + l_uiLength && std::isfinite(v);
        }
        if (!l_bNumber)
            throw FileError(name + ", line " + std::to_string(l_uiLine) + ": not a number: '" +
                            shown(text + i, l_uiLength) + "'");
        l_values.push_back(v);
        i = l_uiEnd;
    }
    return l_values;
}

std::string readRegularFile(const std::string& path, const std::string& failure) {
    const int l_iFd = openRegular(path, failure);
    std::string l_text;
    char l_acBuffer[1 << 16];
    for (;;) {
        const ssize_t l_iRead = ::read(l_iFd, l_acBuffer, sizeof l_acBuffer);
        if (l_iRead < 0 && errno == EINTR) continue;
        if (l_iRead < 0) {
            const int l_iError = errno;
            ::close(l_iFd);
            throw FileError(failure + " " + path + ": " + std::strerror(l_iError));
        }
        if (l_iRead == 0) break;
        l_text.append(l_acBuffer, static_cast<std::size_t>(l_iRead));
    }
    ::close(l_iFd);
    return l_text;
}

std::vector<float> readValueFile(const std::string& path) {
    const std::string l_text = readRegularFile(path, "cannot read");
    return parseValues(l_text.data(), l_text.size(), path);
}

}  // namespace bpt_tune
