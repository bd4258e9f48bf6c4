#ifndef BPT_COMMON_ROUTE_H
#define BPT_COMMON_ROUTE_H

#include "common/export.h"

// Which of two routes runs where an operation has a fast route beside its plain one. The plain
// route is the literal behaviour under the operation's fixed name; the fast route gives the same
// bits by other means (compact memory, incremental tables, caches). The engine and the
// segmentation object each hold one choice; docs/ROUTES.md maps every fast route, where it is
// chosen and the test that proves it equal to the plain one.
enum class BPT_API_ENUM Route { FAST, PLAIN };

#endif
