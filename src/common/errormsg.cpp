/*
 * Fatal messages leave by exception; warnings are printed and control returns.
 */
#include "common/errormsg.h"

#include <cstdio>
#include <stdexcept>

void ErrorMsg(const char* message) { throw std::runtime_error(message); }

void WarningMsg(const char* message) { std::fprintf(stderr, "\nWARNING: %s", message); }
