#ifndef BPT_TESTS_OFFLINE_TEST_UTIL_H
#define BPT_TESTS_OFFLINE_TEST_UTIL_H

// Helpers for the offline routines, which read and write fixed file names in the working
// directory and report on standard error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace offline_test {

// A fresh temporary folder as the working directory for the life of the object.
class ScratchDirectory {
public:
    ScratchDirectory() : m_previous(std::filesystem::current_path()) {
        std::random_device l_random;
        for (int l_iTry = 0; m_path.empty(); ++l_iTry) {
            if (l_iTry == 100) throw std::runtime_error("no fresh temporary folder");
            const std::filesystem::path l_candidate =
                std::filesystem::temp_directory_path() / ("bpt-offline-" + std::to_string(l_random()));
            if (std::filesystem::create_directory(l_candidate)) m_path = l_candidate;
        }
        std::filesystem::current_path(m_path);
    }
    ~ScratchDirectory() {
        std::error_code l_error;
        std::filesystem::current_path(m_previous, l_error);
        std::filesystem::remove_all(m_path, l_error);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_previous;
    std::filesystem::path m_path;
};

inline std::string readFile(const std::string& path) {
    std::ifstream l_in(path, std::ios::binary);
    std::ostringstream l_text;
    l_text << l_in.rdbuf();
    return l_text.str();
}

inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream l_out(path, std::ios::binary);
    l_out << text;
}

inline bool exists(const std::string& path) { return std::filesystem::exists(path); }

// What a callable writes to standard error.
template <typename Callable>
std::string stderrOf(Callable&& callable) {
    testing::internal::CaptureStderr();
    callable();
    return testing::internal::GetCapturedStderr();
}

// A plain PNM file ("P2", "P3") read the way an ordinary reader does: the magic word, the
// header numbers, then every whitespace-separated sample.
struct Pnm {
    std::string m_magic;
    int m_iWidth = -1, m_iHeight = -1, m_iMax = -1;
    std::vector<int> m_samples;
};

inline Pnm readPnm(const std::string& path) {
    std::ifstream l_in(path);
    Pnm p;
    l_in >> p.m_magic >> p.m_iWidth >> p.m_iHeight >> p.m_iMax;
    for (int v; l_in >> v;) p.m_samples.push_back(v);
    return p;
}

// A path in a folder that does not exist: opening it fails for reading and writing alike.
inline const char* const UNOPENABLE = "/nonexistent-bpt-folder/file.txt";

}  // namespace offline_test

#endif
