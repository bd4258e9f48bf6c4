#ifndef BPT_COMMON_WARNINGMSG_H
#define BPT_COMMON_WARNINGMSG_H

namespace bpt {

// Work that goes on anyway reports itself once on standard error in the "\nWARNING: %s" format.
// Only the library's own code warns, so this header stays out of the install.
void WarningMsg(const char* message);

}  // namespace bpt

#endif
