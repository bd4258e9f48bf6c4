/*
 * Replaces a file in one step: the new contents go into a temporary file in the target's own
 * folder, which is then renamed over the target. Both platform versions of writeAtomically refuse
 * a target that is not a regular file, create the temporary file exclusively and pass its
 * descriptor to writeTemporary, which runs the caller's callback, syncs and closes. The rename
 * follows only when that succeeded, so an earlier failure leaves the old target untouched.
 * Problems travel as short texts, an empty one meaning success.
 */
#include "common/atomicfile.h"

#include <cerrno>
#include <cstring>

// POSIX: mkstemp, fsync and rename. Windows: an exclusive create, _commit and MoveFileEx, which
// replaces the target in one step (std::rename does not replace there).
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <filesystem>
#include <random>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace bpt::files {

namespace {

#if !defined(_WIN32)
// "out/a.bin" gives "out" and "a.bin" gives "."; "/a.bin" needs its own case, since cutting before
// the slash would leave an empty name.
std::string folderOf(const std::string& path) {
    const std::string::size_type l_slash = path.find_last_of('/');
    if (l_slash == std::string::npos) return ".";
    return l_slash == 0 ? "/" : path.substr(0, l_slash);
}
#endif

// Reads errno, so it has to be called before another system call can overwrite the failure's code.
std::string reason(const char* doing) { return std::string(doing) + ": " + std::strerror(errno); }

#if defined(_WIN32)
std::FILE* streamOf(int descriptor) { return _fdopen(descriptor, "wb"); }
void closeDescriptor(int descriptor) { _close(descriptor); }
int forceToDisk(std::FILE* file) { return _commit(_fileno(file)); }
#else
std::FILE* streamOf(int descriptor) { return fdopen(descriptor, "wb"); }
void closeDescriptor(int descriptor) { close(descriptor); }
int forceToDisk(std::FILE* file) { return fsync(fileno(file)); }
#endif

// Writes the contents into the temporary file open as descriptor, forces them to disk and closes
// it: "" when all of that worked, else what failed (the caller then removes the file). A write
// that throws removes the file before the exception goes on.
std::string writeTemporary(int descriptor, const std::string& temporary, const std::function<bool(std::FILE*)>& write) {
    std::FILE* const l_pFile = streamOf(descriptor);
    if (l_pFile == nullptr) {
        // The text is built first because closing may change errno.
        const std::string l_reason = reason("cannot write");
        closeDescriptor(descriptor);
        return l_reason;
    }
    std::string l_problem;
    try {
        if (!write(l_pFile)) l_problem = "the contents could not be written";
    } catch (...) {
        std::fclose(l_pFile);
        std::remove(temporary.c_str());
        throw;
    }
    // The flush comes before the sync: bytes still in the stdio buffer are unknown to the system
    // and would not be forced out.
    if (l_problem.empty() && (std::fflush(l_pFile) != 0 || forceToDisk(l_pFile) != 0))
        l_problem = reason("cannot write");
    // Runs after a failure too, so that the descriptor is released; the first problem found is the
    // one reported.
    if (std::fclose(l_pFile) != 0 && l_problem.empty()) l_problem = reason("cannot write");
    return l_problem;
}

}  // namespace

#if defined(_WIN32)

std::string writeAtomically(const std::string& target, const std::function<bool(std::FILE*)>& write) {
    std::error_code l_error;
    const std::filesystem::file_status l_status = std::filesystem::symlink_status(target, l_error);
    const bool l_bExists = !l_error && std::filesystem::exists(l_status);
    if (l_bExists && std::filesystem::is_symlink(l_status)) return "is a symbolic link, which is not followed";
    if (l_bExists && std::filesystem::is_directory(l_status)) return "is a directory";
    if (l_bExists && !std::filesystem::is_regular_file(l_status)) return "is not a regular file";
    const std::string::size_type l_slash = target.find_last_of("/\\");
    const std::string l_folder = l_slash == std::string::npos ? "." : target.substr(0, l_slash);
    const std::string l_name = l_slash == std::string::npos ? target : target.substr(l_slash + 1);
    std::random_device l_random;
    std::string l_temporary;
    int l_iFd = -1;
    for (int l_iTry = 0; l_iFd < 0 && l_iTry < 100; ++l_iTry) {
        l_temporary = l_folder + "/." + l_name + "." + std::to_string(l_random());
        l_iFd = _open(l_temporary.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
        // Only a name already taken is worth another random number; other errors would repeat.
        if (l_iFd < 0 && errno != EEXIST) break;
    }
    if (l_iFd < 0) return reason("cannot create a temporary file");
    std::string l_problem = writeTemporary(l_iFd, l_temporary, write);
    if (l_problem.empty() &&
        !MoveFileExA(l_temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        l_problem = "cannot rename the temporary file";
    if (!l_problem.empty()) std::remove(l_temporary.c_str());
    return l_problem;
}

#else

std::string writeAtomically(const std::string& target, const std::function<bool(std::FILE*)>& write) {
    struct stat l_target {};
    const bool l_bExists = lstat(target.c_str(), &l_target) == 0;
    if (l_bExists && S_ISLNK(l_target.st_mode)) return "is a symbolic link, which is not followed";
    if (l_bExists && S_ISDIR(l_target.st_mode)) return "is a directory";
    if (l_bExists && !S_ISREG(l_target.st_mode)) return "is not a regular file";
    const std::string l_folder = folderOf(target);
    // Without a slash, npos + 1 wraps to 0 and the whole target is the name.
    const std::string l_name = target.substr(target.find_last_of('/') + 1);
    std::string l_temporary = l_folder + "/." + l_name + ".XXXXXX";
    // Replaces the six X in place, so l_temporary holds the real name from here on.
    const int l_iFd = mkstemp(l_temporary.data());
    if (l_iFd < 0) return reason("cannot create a temporary file");
    // mkstemp makes the file 0600: give it what a new file would get, or the old file's mode.
    const mode_t l_umask = umask(0);
    umask(l_umask);
    // With a umask of 022 a new file gets 0644; the mask 07777 drops the file type bits from the
    // old mode.
    fchmod(l_iFd, l_bExists ? (l_target.st_mode & 07777) : (0666 & ~l_umask));
    std::string l_problem = writeTemporary(l_iFd, l_temporary, write);
    if (l_problem.empty() && std::rename(l_temporary.c_str(), target.c_str()) != 0)
        l_problem = reason("cannot rename the temporary file");
    if (!l_problem.empty()) {
        unlink(l_temporary.c_str());
        return l_problem;
    }
    // The rename itself is made durable where the folder can be forced.
    const int l_iFolder = open(l_folder.c_str(), O_RDONLY | O_DIRECTORY);
    // The new contents are already in place, so a folder that cannot be opened or synced is not
    // reported as a failure.
    if (l_iFolder >= 0) {
        fsync(l_iFolder);
        close(l_iFolder);
    }
    return std::string();
}

#endif

}  // namespace bpt::files
