#include "rsst/m_rsst.h"
