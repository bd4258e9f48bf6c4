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
#include <vector>

namespace bpt_tune {

// The library's offline routines write fixed file names into the working directory. This runs
// them inside a fresh staging folder in the --out folder (created if missing) and goes back on
// the way out. Input paths must be made absolute before (absolutePath) since they are relative to
// the caller's folder; inputs that the routines read under fixed names (search's good.txt and
// bad.txt) are linked into the staging folder. commit() checks that every write of the routines
// and of the tool succeeded and then renames each file written over its name in the --out folder
// (a symlink there is replaced, never followed). Without commit(), or when a write failed, no file
// reaches the --out folder and the staging folder is removed.
class OutputFolder {
public:
    explicit OutputFolder(const std::string& directory, const std::vector<std::string>& inputs = {});
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    void commit();

private:
    std::filesystem::path m_previous, m_target, m_staging;
    std::vector<std::string> m_inputs;
};

// Writes data to path and checks every write and the close; throws FileError naming the file.
void writeFileChecked(const std::string& path, const std::string& data);

// Appends the library's separator line to a statistics file in place, through the routine that
// writes it; when its write fails the file is cut back to its length before. A file that does
// not exist is created; anything but a regular file is refused before it is opened.
void appendSeparator(const std::string& path);

// Throws FileError when standard output could not be written (a full disk, a closed pipe).
void checkStandardOutput();

std::string absolutePath(const std::string& path);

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
