// Fingerprints of what the library computes for real photos, to show that a change of the engine
// or of the interactive step left every bit as it was. Usage: bpt_fingerprint photo.ppm...
// For each photo it prints one line: the FNV-1a hashes of the partition tree (children, parent
// and leaf pixel of every node), of the stage-two statistics (cost, colour variation and contrast
// per region count, as raw doubles, the entries stage two writes) and of the result bytes of four
// scribble sets (the segment benchmark's strokes and scattered dots, first and second set each),
// applied one after another.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>

#include "ppm_fixture.h"
#include "strokes.h"

namespace {

class Fnv1a {
public:
    void add(const void* data, std::size_t size) {
        const unsigned char* l_pByte = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) m_uiHash = (m_uiHash ^ l_pByte[i]) * 0x100000001b3ULL;
    }
    std::uint64_t value() const { return m_uiHash; }

private:
    std::uint64_t m_uiHash = 0xcbf29ce484222325ULL;
};

std::uint64_t treeHash(const CBinaryTree& tree) {
    Fnv1a l_hash;
    for (int i = 0; i < tree.m_iNumberOfNodes; ++i) {
        const STreeNode& n = tree.m_pNodes[i];
        const int l_aiFields[5] = {n.firstChild, n.secondChild, n.parent, n.x, n.y};
        l_hash.add(l_aiFields, sizeof l_aiFields);
    }
    return l_hash.value();
}

// Only the entries that stage two writes, from 2 up to the regions it starts with: the others
// hold whatever the memory held before.
std::uint64_t statisticsHash(const M_RSST& engine) {
    const std::size_t l_uiStart = std::min<std::size_t>(INITREGNUM, engine.m_uiPixelCount);
    Fnv1a l_hash;
    if (l_uiStart < 2) return l_hash.value();
    const std::size_t l_uiBytes = (l_uiStart - 1) * sizeof(double);
    l_hash.add(&engine.m_adCost[2], l_uiBytes);
    l_hash.add(&engine.m_adColorVar[2], l_uiBytes);
    l_hash.add(&engine.m_adContrast[2], l_uiBytes);
    return l_hash.value();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s photo.ppm...\n", argv[0]);
        return 2;
    }
    try {
        for (int i = 1; i < argc; ++i) {
            const bpt_bench::PpmImage l_photo = bpt_bench::readPpm(argv[i]);
            BptSegmenter::Impl l_segmenter;
            l_segmenter.init(l_photo.m_iColumns, l_photo.m_iRows, l_photo.m_rgb.data());
            const CSemiAutImgSeg& l_seg = *l_segmenter.segmentation;
            std::printf("%s tree %016llx stats %016llx masks", l_photo.m_name.c_str(),
                        static_cast<unsigned long long>(treeHash(l_seg.m_tree)),
                        static_cast<unsigned long long>(statisticsHash(l_seg.m_rsst)));
            const int R = l_photo.m_iRows, C = l_photo.m_iColumns;
            const bpt_bench::Canvas l_sets[4] = {bpt_bench::strokes(R, C, false), bpt_bench::strokes(R, C, true),
                                                 bpt_bench::scattered(R, C, false), bpt_bench::scattered(R, C, true)};
            bpt_bench::Bytes l_result(static_cast<std::size_t>(R) * C);
            for (const bpt_bench::Canvas& l_set : l_sets) {
                l_segmenter.update(l_set.bytes.data(), l_result.data());
                Fnv1a l_hash;
                l_hash.add(l_result.data(), l_result.size());
                std::printf(" %016llx", static_cast<unsigned long long>(l_hash.value()));
            }
            std::printf("\n");
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
