#include "workdir.h"

#include <cstdio>
#include <system_error>

#include "commandline.h"

namespace bpt_tune {

InDirectory::InDirectory(const std::string& directory) {
    std::error_code l_error;
    std::filesystem::create_directories(directory, l_error);
    if (l_error || !std::filesystem::is_directory(directory)) throw FileError("cannot create folder " + directory);
    m_previous = std::filesystem::current_path();
    std::filesystem::current_path(directory, l_error);
    if (l_error) throw FileError("cannot enter folder " + directory);
}

InDirectory::~InDirectory() {
    std::error_code l_error;
    std::filesystem::current_path(m_previous, l_error);
}

std::string absolutePath(const std::string& path) {
    std::error_code l_error;
    const std::filesystem::path l_absolute = std::filesystem::absolute(path, l_error);
    return l_error ? path : l_absolute.string();
}

void checkReadable(const std::string& path) {
    std::FILE* l_pFile = std::fopen(path.c_str(), "r");
    if (l_pFile == nullptr) throw FileError("cannot open " + path);
    std::fclose(l_pFile);
}

FileStamp::FileStamp(std::string path) : m_path(std::move(path)) {
    std::error_code l_error;
    m_time = std::filesystem::last_write_time(m_path, l_error);
    m_bExisted = !l_error;
}

bool FileStamp::rewritten() const {
    std::error_code l_error;
    const std::filesystem::file_time_type l_time = std::filesystem::last_write_time(m_path, l_error);
    return !l_error && (!m_bExisted || l_time != m_time);
}

Progress::Progress(std::string what) : m_what(std::move(what)), m_start(std::chrono::steady_clock::now()) {
    m_watcher = std::thread([this] {
        std::unique_lock<std::mutex> l_lock(m_mutex);
        if (m_done.wait_for(l_lock, std::chrono::seconds(1), [this] { return m_bDone; })) return;
        std::fprintf(stderr, "%s...\n", m_what.c_str());
        m_bShown = true;
    });
}

Progress::~Progress() {
    {
        std::lock_guard<std::mutex> l_lock(m_mutex);
        m_bDone = true;
    }
    m_done.notify_one();
    m_watcher.join();
    if (m_bShown) {
        const std::chrono::duration<double> l_took = std::chrono::steady_clock::now() - m_start;
        std::fprintf(stderr, "%s: done in %.1f s\n", m_what.c_str(), l_took.count());
    }
}

}  // namespace bpt_tune
