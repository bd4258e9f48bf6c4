#ifndef BPT_COMMON_ATOMICFILE_H
#define BPT_COMMON_ATOMICFILE_H

// Files written so that no reader sees them half written: into a temporary file beside the
// target, forced to the disk and renamed over it. For any writer of the library or its tools
// that replaces a file a user may care about; the Java tools do the same (AtomicFile.java).
#include <cstdio>
#include <functional>
#include <string>

namespace bpt::files {

// Writes target through `write`, which gets the temporary file open for writing and returns
// false (or throws) to give up. A symbolic link, a directory or anything else that is not a
// regular file at target is refused, never followed. A new file gets the permissions of the
// umask, a replaced one keeps its own. Returns an empty string when the file is in place, else
// the reason in a few words; the target then stays as it was and the temporary file is gone.
std::string writeAtomically(const std::string& target, const std::function<bool(std::FILE*)>& write);

}  // namespace bpt::files

#endif
