/*
 * Keeps a run's results out of the output folder until their writes are known to have worked, and
 * turns failures into FileError. The OutputFolder constructor enters a staging folder, the
 * routines write there, commit() moves the results up, and the destructor goes back and deletes
 * the rest. The library's record of failed writes is shared, so it is drained before the work and
 * read after it. The working directory belongs to the whole process, so relative paths change
 * meaning while an OutputFolder lives.
 */
#include "workdir.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "commandline.h"
#include "rsst/m_rsst.h"
#include "rsst/offline/offline_files.h"

namespace bpt_tune {

// A constructor that throws gets no destructor call, so the failure branches after mkdtemp remove
// the staging folder themselves.
OutputFolder::OutputFolder(const std::string& directory, const std::vector<std::string>& inputs) : m_inputs(inputs) {
    std::error_code l_error;
    std::filesystem::create_directories(directory, l_error);
    if (l_error || !std::filesystem::is_directory(directory)) throw FileError("cannot create folder " + directory);
    m_previous = std::filesystem::current_path();
    m_target = std::filesystem::absolute(directory);
    // mkdtemp fills in the X's in place, so l_template then holds the real name. Staging inside
    // the target lets commit() use rename, which cannot cross file systems.
    std::string l_template = (m_target / ".bpt-tune-XXXXXX").string();
    if (::mkdtemp(l_template.data()) == nullptr)
        throw FileError("cannot create a file in folder " + directory + ": " + std::strerror(errno));
    m_staging = l_template;
    // "in/good.txt" is linked as "good.txt"; an absolute input replaces m_previous in the join.
    // Two inputs with the same file name fail at the second link.
    for (const std::string& l_input : m_inputs) {
        std::filesystem::create_symlink(std::filesystem::absolute(m_previous / l_input),
                                        m_staging / std::filesystem::path(l_input).filename(), l_error);
        if (l_error) {
            std::filesystem::remove_all(m_staging, l_error);
            throw FileError("cannot create a file in folder " + directory);
        }
    }
    std::filesystem::current_path(m_staging, l_error);
    if (l_error) {
        std::filesystem::remove_all(m_staging, l_error);
        throw FileError("cannot enter folder " + directory);
    }
    bpt::offline::takeFailedWrites();  // from earlier routines: not ours
}

OutputFolder::~OutputFolder() {
    std::error_code l_error;
    // Leaves the folder before deleting it; the error codes keep these calls from throwing out of
    // a destructor.
    std::filesystem::current_path(m_previous, l_error);
    std::filesystem::remove_all(m_staging, l_error);  // removes the links, not what they name
}

void OutputFolder::commit() {
    const std::vector<std::string> l_failed = bpt::offline::takeFailedWrites();
    if (!l_failed.empty())
        throw FileError("cannot write " + (m_target / l_failed.front()).string() +
                        " (is the disk full?): nothing written");
    std::vector<std::string> l_inputNames;
    for (const std::string& l_input : m_inputs) l_inputNames.push_back(std::filesystem::path(l_input).filename());
    std::error_code l_error;
    for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(m_staging, l_error)) {
        const std::string l_name = e.path().filename();
        // rename moves a link itself, so with out/good.txt as input that file would be replaced by
        // a link to its own path.
        if (std::find(l_inputNames.begin(), l_inputNames.end(), l_name) != l_inputNames.end()) continue;
        const std::filesystem::path l_to = m_target / l_name;
        if (std::rename(e.path().c_str(), l_to.c_str()) != 0)
            throw FileError("cannot replace " + l_to.string() + ": " + std::strerror(errno));
    }
    // An iterator that failed to open equals the end, so the loop is skipped and the error
    // surfaces here.
    if (l_error) throw FileError("cannot list the files written into " + m_target.string());
}

std::string absolutePath(const std::string& path) {
    std::error_code l_error;
    const std::filesystem::path l_absolute = std::filesystem::absolute(path, l_error);
    return l_error ? path : l_absolute.string();
}

void writeFileChecked(const std::string& path, const std::string& data) {
    std::FILE* l_pFile = std::fopen(path.c_str(), "wb");
    if (l_pFile == nullptr) throw FileError("cannot write " + path + ": " + std::strerror(errno));
    const bool l_bWritten = std::fwrite(data.data(), 1, data.size(), l_pFile) == data.size();
    const int l_iError = errno;
    // fclose comes first so that it runs after a short write too. It can overwrite errno, hence
    // the copy taken before it.
    if (std::fclose(l_pFile) != 0 || !l_bWritten)
        throw FileError("cannot write " + path + ": " + std::strerror(l_bWritten ? errno : l_iError));
}

void appendSeparator(const std::string& path) {
    struct stat l_stat {};
    // Stays 0 for a missing file, so a failed append leaves it empty rather than deleted.
    off_t l_lBefore = 0;
    if (::stat(path.c_str(), &l_stat) == 0) {
        if (!S_ISREG(l_stat.st_mode))
            throw FileError(path + (S_ISDIR(l_stat.st_mode) ? " is a folder, not a file" : " is not a regular file"));
        l_lBefore = l_stat.st_size;
    } else if (errno != ENOENT) {
        throw FileError("cannot open " + path + ": " + std::strerror(errno));
    }
    // Discards older failures, which would otherwise be blamed on this append and trigger the
    // truncate.
    bpt::offline::takeFailedWrites();
    {
        // The library reports a file that does not open on standard error only.
        std::FILE* l_pFile = std::fopen(path.c_str(), "a");
        if (l_pFile == nullptr) throw FileError("cannot open " + path + " for appending: " + std::strerror(errno));
        std::fclose(l_pFile);
    }
    M_RSST l_engine;
    l_engine.addSeparator(path.c_str());
    if (!bpt::offline::takeFailedWrites().empty()) {
        const bool l_bCut = ::truncate(path.c_str(), l_lBefore) == 0;
        throw FileError("cannot append to " + path + " (is the disk full?): " +
                        (l_bCut ? "the file is as it was" : "the file may end in part of a line"));
    }
}

void checkStandardOutput() {
    // The flush brings out errors of data still buffered; ferror remembers those of earlier
    // writes.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)
        throw FileError(std::string("cannot write standard output: ") + std::strerror(errno));
}

FileStamp::FileStamp(std::string path) : m_path(std::move(path)) {
    std::error_code l_error;
    m_time = std::filesystem::last_write_time(m_path, l_error);
    m_bExisted = !l_error;
}

// A file that is missing now counts as not rewritten. A relative path needs the same working
// directory as at construction.
bool FileStamp::rewritten() const {
    std::error_code l_error;
    const std::filesystem::file_time_type l_time = std::filesystem::last_write_time(m_path, l_error);
    return !l_error && (!m_bExisted || l_time != m_time);
}

Progress::Progress(std::string what) : m_what(std::move(what)), m_start(std::chrono::steady_clock::now()) {
    m_watcher = std::thread([this] {
        std::unique_lock<std::mutex> l_lock(m_mutex);
        // The predicate covers spurious wake-ups and a step that ended before the wait began.
        if (m_done.wait_for(l_lock, std::chrono::seconds(1), [this] { return m_bDone; })) return;
        std::fprintf(stderr, "%s...\n", m_what.c_str());
        m_bShown = true;
    });
}

Progress::~Progress() {
    {
        // The lock must be released before join, since the watcher needs the mutex to return from
        // its wait.
        std::lock_guard<std::mutex> l_lock(m_mutex);
        m_bDone = true;
    }
    m_done.notify_one();
    m_watcher.join();
    // Read without the lock because join has ended the watcher. A 0.4 s step prints nothing; a 2.5
    // s one prints both lines.
    if (m_bShown) {
        const std::chrono::duration<double> l_took = std::chrono::steady_clock::now() - m_start;
        std::fprintf(stderr, "%s: done in %.1f s\n", m_what.c_str(), l_took.count());
    }
}

}  // namespace bpt_tune
