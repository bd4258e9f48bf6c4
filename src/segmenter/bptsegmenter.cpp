#include "segmenter/bptsegmenter.h"
