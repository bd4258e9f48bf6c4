#ifndef BPT_TUNE_WORKDIR_H
#define BPT_TUNE_WORKDIR_H

// bpt-tune's helpers around the library's offline routines: running them inside the --out folder,
// checking the files they read and write, and noting long steps on standard error.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace bpt_tune {

// The library's offline routines write fixed file names into the working directory. This runs
// them inside the --out folder (created if missing) and goes back on the way out. Input paths
// must be made absolute before (absolutePath) since they are relative to the caller's folder.
class InDirectory {
public:
    explicit InDirectory(const std::string& directory);
    ~InDirectory();
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

private:
    std::filesystem::path m_previous;
};

std::string absolutePath(const std::string& path);

// Throws FileError unless the file can be opened for reading. The library's routines report such
// files only on standard error.
void checkReadable(const std::string& path);

// Remembers whether a file existed and when it was last written, to tell afterwards whether a
// routine that reports failures only on standard error wrote it.
class FileStamp {
public:
    explicit FileStamp(std::string path);
    bool rewritten() const;

private:
    std::string m_path;
    bool m_bExisted;
    std::filesystem::file_time_type m_time;
};

// Notes on standard error what a long step is doing: nothing when the step ends within a
// second, otherwise "<what>..." once the second has passed and the time taken at the end.
class Progress {
public:
    explicit Progress(std::string what);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

private:
    std::string m_what;
    std::chrono::steady_clock::time_point m_start;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_bDone = false;
    bool m_bShown = false;
    std::thread m_watcher;
};

}  // namespace bpt_tune

#endif
