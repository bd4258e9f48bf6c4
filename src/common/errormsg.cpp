/*
 * Fatal faults become exceptions; warnings go to standard error and execution continues.
 */
#include "common/errormsg.h"
#include "common/warningmsg.h"

#include <cstdio>
#include <stdexcept>

void ErrorMsg(const char* message) { throw std::runtime_error(message); }

void bpt::WarningMsg(const char* message) { std::fprintf(stderr, "\nWARNING: %s", message); }
