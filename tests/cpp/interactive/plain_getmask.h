#ifndef BPT_TESTS_INTERACTIVE_PLAIN_GETMASK_H
#define BPT_TESTS_INTERACTIVE_PLAIN_GETMASK_H

#include "interactive/csemiautimgseg.h"

// getMask written out from its definition, step by step, through the public operations: the
// oracle of the route through the flat copies of the tree (tests and the facade fuzzer).
inline void plainGetMask(CSemiAutImgSeg& seg, int** scribbles, int** mask) {
    if (seg.initializeTreeFromScribbles(scribbles)) {
        seg.constructMaskWithFilling(scribbles);
        for (int i = 0; i < seg.m_tree.m_iNumberOfLeaves; ++i)
            mask[seg.m_tree.m_pNodes[i].x][seg.m_tree.m_pNodes[i].y] = seg.m_tree.m_pNodes[i].label;
        return;
    }
    for (int x = 0; x < seg.m_image.m_sWidth; ++x) {
        for (int y = 0; y < seg.m_image.m_sHeight; ++y) mask[x][y] = LABEL_NONE;
    }
}

#endif
