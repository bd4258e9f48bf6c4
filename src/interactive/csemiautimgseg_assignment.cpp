#include "interactive/csemiautimgseg.h"
