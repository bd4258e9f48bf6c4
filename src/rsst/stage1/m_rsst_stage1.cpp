// Stage one: regions described by mean colour and size, merged by the growth of the squared
// colour error.
#include "common/memory.h"
#include "common/progress_cadence.h"
#include "rsst/colour/luvconversion_fast_cache.h"
#include "rsst/m_rsst.h"
#include "rsst/stage1/compactgraph/m_rsst_fast_compactgraph.h"
#include "rsst/stage1/m_rsst_stage1_shared.h"

double M_RSST::linkCost_ColorAndSize(RSSTRegion* first, RSSTRegion* second) {
    return bpt::stage1::colourAndSizeCost(first->m_dL - second->m_dL, first->m_dU - second->m_dU,
                                          first->m_dV - second->m_dV, first->m_uiSize, second->m_uiSize);
}

void M_RSST::jointProperties_ColorMean(RSSTRegion* absorbed, RSSTRegion* survivor) {
    const double sa = absorbed->m_uiSize, ss = survivor->m_uiSize;
    survivor->m_dL = bpt::stage1::jointMean(ss, survivor->m_dL, sa, absorbed->m_dL);
    survivor->m_dU = bpt::stage1::jointMean(ss, survivor->m_dU, sa, absorbed->m_dU);
    survivor->m_dV = bpt::stage1::jointMean(ss, survivor->m_dV, sa, absorbed->m_dV);
}

void M_RSST::merge_AvgColorAndSize(bool recalculate, unsigned target) {
    if (recalculate) {
        m_pLinkCost = &M_RSST::linkCost_ColorAndSize;
        m_pJointProperties = &M_RSST::jointProperties_ColorMean;
        rsst_recalculateCosts();
    }
    if (target >= nreg) return;
    if (!m_progress.active()) {
        while (nreg > target) rsst_mergeCheapestLink();
        return;
    }
    // Batches of MERGES merges, or fewer when the listener is due to hear again (see the compact
    // graph's mergeDownTo); the clock is read every 16 merges, or after every merge while they
    // are slow.
    const unsigned l_uiStart = nreg;
    bpt::progress::Cadence<16> l_cadence;
    while (nreg > target) {
        const unsigned l_uiStop = nreg - target > bpt::progress::MERGES ? nreg - bpt::progress::MERGES : target;
        while (nreg > l_uiStop) {
            rsst_mergeCheapestLink();
            if (l_cadence.due(m_progress)) break;
        }
        m_progress.report(static_cast<double>(l_uiStart - nreg) / (l_uiStart - target));
    }
}

void M_RSST::rsst_initAndMergeStageOne(CBinaryTree* tree, unsigned target) {
    m_pLinkCost = &M_RSST::linkCost_ColorAndSize;
    m_pJointProperties = &M_RSST::jointProperties_ColorMean;
    m_pTree = tree;
    // The compact graph numbers slots, links and list entries in 32 bits: frames beyond several
    // hundred megapixels take the plain route too.
    if (m_eRoute == Route::PLAIN || !bpt::compact::Graph::fits(m_sWidth, m_sHeight)) {
        if (tree != nullptr)
            rsst_initRSST(tree);
        else
            rsst_initRSST();
        m_progress.beginStep(bpt::progress::STAGE_ONE_END);
        merge_AvgColorAndSize(false, target);
        return;
    }
    // The graph keeps every region's colour: the planes are not read again until stage two,
    // which gets them converted anew from the input image, with the cache of the fast route
    // that gave them. Blurred planes stay.
    const bool l_bConvertAgain = m_pInput != nullptr && !m_bBlurInput;
    {
        bpt::compact::Graph l_graph(*this, tree);
        if (l_bConvertAgain) {
            m_aL.deallocateArray();
            m_aU.deallocateArray();
            m_aV.deallocateArray();
            // Their columns are small blocks of the allocator's own: handed back to the system
            // here, not kept for reuse while the graph works.
            bpt::memory::returnFreeMemory();
        }
        m_progress.beginStep(bpt::progress::STAGE_ONE_END);
        l_graph.mergeTo(target);
        // The end of stage one has been heard: what follows reports that fraction again, which
        // reaches the listener only when it is due to hear (and can cancel).
        m_progress.report(1);
        l_graph.exportTo(*this);
        m_progress.report(1);
        l_graph.release();
    }
    m_progress.report(1);
    if (l_bConvertAgain) {
        // Each plane is many small blocks, which at many megapixels take long enough to get for
        // the listener to be due.
        m_aL.allocateArray(m_sWidth, m_sHeight);
        m_progress.heartbeat();
        m_aU.allocateArray(m_sWidth, m_sHeight);
        m_progress.heartbeat();
        m_aV.allocateArray(m_sWidth, m_sHeight);
        m_progress.heartbeat();
        m_progress.beginStep(bpt::progress::STAGE_ONE_END);  // no share of its own
        bpt::colour::convertThroughCache(*m_pInput, m_sWidth, m_sHeight, m_aL.getPtr2Array(), m_aU.getPtr2Array(),
                                         m_aV.getPtr2Array(), m_progress, threadsOnRoute());
    }
    m_aRegionMap.allocateArray(m_sWidth, m_sHeight);
    m_aContourMap.allocateArray(m_sWidth, m_sHeight);
}
