#ifndef BPT_RSST_OFFLINE_FILES_H
#define BPT_RSST_OFFLINE_FILES_H

// Text files of the offline tuning routines: value files read number by number, the separator
// that closes one example of a value file, and the files whose writing failed.
#include <cstdio>
#include <string>
#include <vector>

namespace bpt::offline {

// A value at or below -999999999 closes one example and opens the next. The bound compares as
// a 32-bit float, as the values are read: -999999999 rounds to -1e9 there.
inline bool isSeparator(float v) { return v <= -1e9f; }

// The routines report nothing when a write or the close of a file they write fails (a full disk,
// say): TextFile notes the path instead, and takeFailedWrites() hands over (and forgets) the paths
// noted so far, oldest first, for a caller that must not leave a cut file behind (bpt-tune).
void noteFailedWrite(const std::string& path);
std::vector<std::string> takeFailedWrites();

// One text file opened for the life of the object; closed on every way out.
class TextFile {
public:
    TextFile(const char* path, const char* mode)
        : m_pFile(std::fopen(path, mode)), m_bWriting(mode[0] != 'r'), m_path(m_bWriting ? path : "") {}
    // The same for the routine named `operation`, which reports a file that does not open as
    // an "ERROR!" line on standard error; the caller then returns.
    TextFile(const char* path, const char* mode, const char* operation) : TextFile(path, mode) {
        if (m_pFile == nullptr) std::fprintf(stderr, "\nERROR! %s(), file %s could not be opened! ", operation, path);
    }
    ~TextFile() {
        if (m_pFile == nullptr) return;
        const bool l_bFailed = std::ferror(m_pFile) != 0;
        if ((std::fclose(m_pFile) != 0 || l_bFailed) && m_bWriting) noteFailedWrite(m_path);
    }
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    bool isOpen() const { return m_pFile != nullptr; }
    std::FILE* get() const { return m_pFile; }

    // The next value with "%f". False at the end of the file, and at the first text that is not
    // a number (the rest of the file is not read: it could not be, "%f" would stall there).
    bool next(float& value) { return std::fscanf(m_pFile, "%f", &value) == 1; }
    void rewind() { std::rewind(m_pFile); }

private:
    std::FILE* m_pFile;
    bool m_bWriting;
    std::string m_path;
};

}  // namespace bpt::offline

#endif
