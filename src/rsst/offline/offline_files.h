#ifndef BPT_RSST_OFFLINE_FILES_H
#define BPT_RSST_OFFLINE_FILES_H

// Text files of the offline tuning routines: value files read number by number, and the
// separator that closes one example of a value file.
#include <cstdio>
#include <string>

namespace bpt::offline {

// A value at or below -999999999 closes one example and opens the next. The bound compares as
// a 32-bit float, as the values are read: -999999999 rounds to -1e9 there.
inline bool isSeparator(float v) { return v <= -1e9f; }

// One text file opened for the life of the object; closed on every way out. Opened as binary
// ("b" is added to the mode), so that every system writes the same bytes: lines end in "\n" on
// Windows too.
class TextFile {
public:
    TextFile(const char* path, const char* mode) : m_pFile(std::fopen(path, (std::string(mode) + "b").c_str())) {}
    // The same for the routine named `operation`, which reports a file that does not open as
    // an "ERROR!" line on standard error; the caller then returns.
    TextFile(const char* path, const char* mode, const char* operation) : TextFile(path, mode) {
        if (m_pFile == nullptr) std::fprintf(stderr, "\nERROR! %s(), file %s could not be opened! ", operation, path);
    }
    ~TextFile() {
        if (m_pFile != nullptr) std::fclose(m_pFile);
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
};

}  // namespace bpt::offline

#endif
