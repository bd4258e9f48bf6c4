#include <cstdint>
#include <cstdlib>

#include "common/errormsg.h"
#include "common/memory.h"
#include "common/parallel.h"
#include "common/warningmsg.h"
#include "rsst/m_rsst.h"
#include "rsst/m_rsst_blocks.h"

namespace {

// Sets the curvature switch for one scope and puts the caller's value back, also on a throw.
class CurvatureTracing {
public:
    CurvatureTracing(bool& flag, bool value) : m_rbFlag(flag), m_bSaved(flag) { m_rbFlag = value; }
    ~CurvatureTracing() { m_rbFlag = m_bSaved; }
    CurvatureTracing(const CurvatureTracing&) = delete;
    CurvatureTracing& operator=(const CurvatureTracing&) = delete;

private:
    bool& m_rbFlag;
    const bool m_bSaved;
};

}  // namespace

M_RSST::~M_RSST() {
    // A processFrame that threw may have left blocks, models or contours behind.
    if (m_pLUVModels != nullptr) deallocateLUVModels();
    if (m_pContours != nullptr) deallocateContours();
    rsst_freeMemory();
}

int M_RSST::defaultThreads() { return bpt::defaultThreadCount(); }

void M_RSST::processFrame(S_CImageStorage& image, CBinaryTree& tree) {
    if (image.m_sWidth <= 4 || image.m_sHeight <= 4) {
        bpt::WarningMsg("\nInput image too small!");
        return;
    }
    // The image stays at hand for stage one, which may convert it again (m_rsst_stage1.cpp).
    struct Input {
        const S_CImageStorage*& input;
        ~Input() { input = nullptr; }
    } l_input{m_pInput};
    m_pInput = &image;
    m_progress.beginStep(bpt::progress::CONVERSION_END);
    m_progress.report(0);
    convertInput2LUV(&image);
    if (m_bBlurInput) gaussianBlur();
    setSizeDependentParameters();
    m_pLinkCost = &M_RSST::linkCost_ColorAndSize;
    m_pJointProperties = &M_RSST::jointProperties_ColorMean;
    m_pTree = &tree;
    m_progress.beginStep(bpt::progress::TREE_END);
    m_pTree->allocateTree(m_sHeight * m_sWidth);
    // The leaves are written while the graph is built, all at once; the merge nodes one with
    // every merge, so their pages are left to come in as merging goes on, while the graph that
    // merging thins out gives its memory back.
    bpt::memory::populateForWriting(m_pTree->m_pNodes,
                                    static_cast<std::size_t>(m_pTree->m_iNumberOfLeaves) * sizeof(STreeNode),
                                    threadsOnRoute(), [this] { m_progress.heartbeat(); });
    m_progress.report(1);
    m_progress.beginStep(bpt::progress::GRAPH_END);  // stage one begins the merging step itself
    rsst_initAndMergeStageOne(m_pTree, INITREGNUM);
    m_progress.beginStep(bpt::progress::MODELS_END);
    m_progress.report(0);  // the graph handed back from stage one
    rsst_mergeStageTwo();
    rsst_freeMemory();
}

void M_RSST::rsst_mergeStageTwo() {
    // The contours are released below before anyone can read a curvature, and no cost reads one:
    // the traces are skipped here and only here.
    const CurvatureTracing l_noTraces(m_bTraceCurvatures, false);
    rsst_prepareStageTwo();
    m_progress.beginStep(bpt::progress::STAGE_TWO_END);
    merge_ColorAndContour();
    deallocateLUVModels();
    deallocateContours();
}

void M_RSST::rsst_prepareStageTwo() {
    allocateLUVModels(static_cast<int>(nreg));
    extractLUVModels();
    m_progress.report(0.4);
    allocateContours(static_cast<int>(nreg));
    extractContours();
    m_progress.report(0.8);
}

void* M_RSST::rsst_emalloc(int n) {
    if (n <= 0) ErrorMsg("M_RSST::rsst_emalloc(n) -> Wrong size: <= 0!");
    return rsst_emalloc(static_cast<std::size_t>(n), 1);
}

void* M_RSST::rsst_emalloc(std::size_t count, std::size_t elementSize) {
    bpt::blocks::checkBlockSize(count, elementSize);
    return bpt::blocks::checkedBlock(std::malloc(count * elementSize));
}

void* M_RSST::rsst_ecalloc(std::size_t count, std::size_t elementSize) {
    bpt::blocks::checkBlockSize(count, elementSize);
    return bpt::blocks::checkedBlock(std::calloc(count, elementSize));
}

void M_RSST::rsst_freeMemory() {
    std::free(m_pPL);
    m_pPL = nullptr;
    std::free(m_pLinkNodes);
    m_pLinkNodes = nullptr;
    std::free(m_pRegions);
    m_pRegions = nullptr;
    std::free(m_puiNeighbourMark);
    m_puiNeighbourMark = nullptr;
    std::free(m_pdHeapCost);
    m_pdHeapCost = nullptr;
    if (m_pLPA != nullptr) {
        std::free(m_pLPA[0]);  // the link record block
        std::free(m_pLPA);
        m_pLPA = nullptr;
    }
    m_aRegionMap.deallocateArray();
    m_aContourMap.deallocateArray();
    m_aL.deallocateArray();
    m_aU.deallocateArray();
    m_aV.deallocateArray();
}
