#ifndef BPT_TESTS_FILE_SUPPORT_H
#define BPT_TESTS_FILE_SUPPORT_H

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Runs a test inside a fresh folder of its own and removes it afterwards. The offline routines
// write fixed names into the working directory, and CTest runs the tests side by side.
class InScratchFolder {
public:
    InScratchFolder() {
        char l_acTemplate[] = "/tmp/bpt-test-XXXXXX";
        m_folder = mkdtemp(l_acTemplate);
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_folder);
    }
    ~InScratchFolder() {
        std::filesystem::current_path(m_previous);
        std::filesystem::remove_all(m_folder);
    }
    InScratchFolder(const InScratchFolder&) = delete;
    InScratchFolder& operator=(const InScratchFolder&) = delete;

private:
    std::filesystem::path m_folder, m_previous;
};

inline std::string fileText(const std::string& path) {
    std::ifstream l_in(path, std::ios::binary);
    std::stringstream l_text;
    l_text << l_in.rdbuf();
    return l_text.str();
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

#endif
