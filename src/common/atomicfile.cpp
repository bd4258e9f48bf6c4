#include "common/atomicfile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bpt::files {

namespace {

std::string folderOf(const std::string& path) {
    const std::string::size_type l_slash = path.find_last_of('/');
    if (l_slash == std::string::npos) return ".";
    return l_slash == 0 ? "/" : path.substr(0, l_slash);
}

std::string reason(const char* doing) { return std::string(doing) + ": " + std::strerror(errno); }

}  // namespace

std::string writeAtomically(const std::string& target, const std::function<bool(std::FILE*)>& write) {
    struct stat l_target {};
    const bool l_bExists = lstat(target.c_str(), &l_target) == 0;
    if (l_bExists && S_ISLNK(l_target.st_mode)) return "is a symbolic link, which is not followed";
    if (l_bExists && S_ISDIR(l_target.st_mode)) return "is a directory";
    if (l_bExists && !S_ISREG(l_target.st_mode)) return "is not a regular file";
    const std::string l_folder = folderOf(target);
    const std::string l_name = target.substr(target.find_last_of('/') + 1);
    std::string l_temporary = l_folder + "/." + l_name + ".XXXXXX";
    const int l_iFd = mkstemp(l_temporary.data());
    if (l_iFd < 0) return reason("cannot create a temporary file");
    // mkstemp makes the file 0600: give it what a new file would get, or the old file's mode.
    const mode_t l_umask = umask(0);
    umask(l_umask);
    fchmod(l_iFd, l_bExists ? (l_target.st_mode & 07777) : (0666 & ~l_umask));
    std::FILE* const l_pFile = fdopen(l_iFd, "wb");
    if (l_pFile == nullptr) {
        const std::string l_reason = reason("cannot write");
        close(l_iFd);
        unlink(l_temporary.c_str());
        return l_reason;
    }
    std::string l_problem;
    try {
        if (!write(l_pFile)) l_problem = "the contents could not be written";
    } catch (...) {
        std::fclose(l_pFile);
        unlink(l_temporary.c_str());
        throw;
    }
    if (l_problem.empty() && (std::fflush(l_pFile) != 0 || fsync(fileno(l_pFile)) != 0))
        l_problem = reason("cannot write");
    if (std::fclose(l_pFile) != 0 && l_problem.empty()) l_problem = reason("cannot write");
    if (l_problem.empty() && std::rename(l_temporary.c_str(), target.c_str()) != 0)
        l_problem = reason("cannot rename the temporary file");
    if (!l_problem.empty()) {
        unlink(l_temporary.c_str());
        return l_problem;
    }
    // The rename itself is made durable where the folder can be forced.
    const int l_iFolder = open(l_folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (l_iFolder >= 0) {
        fsync(l_iFolder);
        close(l_iFolder);
    }
    return std::string();
}

}  // namespace bpt::files
