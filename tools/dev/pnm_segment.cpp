// Not a benchmark: segments one binary PPM photo with scribble images in binary PGM (one byte a
// pixel: 1 = foreground, 2 = background, anything else none) and writes each mask as a PGM of
// result codes (1 = foreground, 2 = background, 0 = undecided). The photo is pre-segmented once.
// Usage: bpt_pnm_segment [--refined] [--set name=value]... photo.ppm scribbles.pgm mask.pgm...
// --set changes a parameter of the refined mode (pixelsPerRegion, components, smoothness, band,
// connected, reestimate).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "ppm_fixture.h"
#include "segmenter/detail/bptsegmenter_impl.h"

namespace {

// Returns rows * columns bytes in file order, so a scribble at row r, column c sits at r * columns
// + c, the same layout as the photo's pixels. A header or size mismatch and a short file all end
// in an exception, with the file closed first.
std::vector<unsigned char> readPgm(const std::string& path, int rows, int columns) {
    std::FILE* l_pFile = std::fopen(path.c_str(), "rb");
    if (l_pFile == nullptr) throw std::runtime_error("cannot open " + path);
    int w = 0, h = 0, l_iMax = 0;
    const int l_iFields = std::fscanf(l_pFile, "P5 %d %d %d", &w, &h, &l_iMax);
    // The fgetc runs only once three fields have been read, and takes the single whitespace byte
    // that ends the header. Left in place, it would be read as the first pixel and shift the whole
    // image by one. A maximum above 255 means two bytes a sample, which the one-byte read below
    // can't take.
    if (l_iFields != 3 || l_iMax > 255 || std::fgetc(l_pFile) == EOF || w != columns || h != rows) {
        std::fclose(l_pFile);
        throw std::runtime_error(path + " is not a binary PGM of the photo's size");
    }
    std::vector<unsigned char> l_bytes(static_cast<std::size_t>(rows) * columns);
    const std::size_t l_uRead = std::fread(l_bytes.data(), 1, l_bytes.size(), l_pFile);
    std::fclose(l_pFile);
    if (l_uRead != l_bytes.size()) throw std::runtime_error(path + " is truncated");
    return l_bytes;
}

void writePgm(const std::string& path, int rows, int columns, const std::vector<unsigned char>& bytes) {
    std::FILE* l_pFile = std::fopen(path.c_str(), "wb");
    if (l_pFile == nullptr) throw std::runtime_error("cannot write " + path);
    std::fprintf(l_pFile, "P5\n%d %d\n255\n", columns, rows);
    const bool l_bOk = std::fwrite(bytes.data(), 1, bytes.size(), l_pFile) == bytes.size();
    // fclose stands first so that the file is closed even after a short write. Its own result
    // counts too, because buffered bytes may reach the disk only here.
    if (std::fclose(l_pFile) != 0 || !l_bOk) throw std::runtime_error("cannot write " + path);
}

// Changes the parameter alone; data already derived from the old value stays until build runs
// again.
void setParameter(SRefinedParameters& parameters, const std::string& assignment) {
    const std::size_t l_uEq = assignment.find('=');
    if (l_uEq == std::string::npos) throw std::runtime_error("--set needs name=value");
    const std::string l_name = assignment.substr(0, l_uEq);
    // Every value is parsed as a double and the integer parameters drop the fraction, so band=2.9
    // sets 2. Text that doesn't start with a number makes stod throw, which main reports.
    const double v = std::stod(assignment.substr(l_uEq + 1));
    if (l_name == "pixelsPerRegion")
        parameters.pixelsPerRegion = static_cast<int>(v);
    else if (l_name == "components")
        parameters.components = static_cast<int>(v);
    else if (l_name == "smoothness")
        parameters.smoothness = v;
    else if (l_name == "band")
        parameters.band = static_cast<int>(v);
    else if (l_name == "connected")
        parameters.connected = v != 0.0;
    else if (l_name == "reestimate")
        parameters.reestimate = static_cast<int>(v);
    else
        throw std::runtime_error("unknown parameter " + l_name);
}

double millisSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        bool l_bRefined = false;
        std::vector<std::string> l_files;
        std::vector<std::string> l_settings;
        for (int i = 1; i < argc; ++i) {
            const std::string l_arg = argv[i];
            if (l_arg == "--refined")
                l_bRefined = true;
            else if (l_arg == "--set" && i + 1 < argc)
                l_settings.push_back(argv[++i]);
            else
                l_files.push_back(l_arg);
        }
        // One photo plus pairs of scribbles and mask gives an odd count of at least three: 3 files
        // are one pair, 5 are two, and 4 would leave scribbles without a mask to write.
        if (l_files.size() < 3 || l_files.size() % 2 == 0) {
            std::fprintf(stderr, "usage: %s [--refined] [--set name=value]... photo.ppm scribbles.pgm mask.pgm...\n",
                         argv[0]);
            return 2;
        }
        const bpt_bench::PpmImage l_photo = bpt_bench::readPpm(l_files[0]);
        BptSegmenter::Impl l_segmenter;
        const auto l_start = std::chrono::steady_clock::now();
        l_segmenter.init(l_photo.m_iColumns, l_photo.m_iRows, l_photo.m_rgb.data());
        std::fprintf(stderr, "init %.1f ms\n", millisSince(l_start));
        if (!l_settings.empty()) {  // the refined mode's data again, with the parameters given
            CSemiAutImgSeg& l_seg = *l_segmenter.segmentation;
            // Settings apply in command-line order, so the last one wins for a repeated name. All
            // are in place before the single build below.
            for (const std::string& l_setting : l_settings) setParameter(l_seg.m_refined.m_parameters, l_setting);
            l_seg.m_refined.build(l_seg.m_tree, l_seg.m_image);
        }
        std::vector<unsigned char> l_result(static_cast<std::size_t>(l_photo.m_iRows) * l_photo.m_iColumns);
        // Scribbles sit at the odd indexes with their mask right after; with 5 files i takes 1 and
        // 3. The odd count checked above keeps i + 1 in range.
        for (std::size_t i = 1; i < l_files.size(); i += 2) {
            const std::vector<unsigned char> l_scribbles = readPgm(l_files[i], l_photo.m_iRows, l_photo.m_iColumns);
            // Started after the scribbles are read and printed before the mask is written, so the
            // time leaves out file access.
            const auto l_call = std::chrono::steady_clock::now();
            if (l_bRefined)
                l_segmenter.updateRefined(l_scribbles.data(), l_result.data());
            else
                l_segmenter.update(l_scribbles.data(), l_result.data());
            std::fprintf(stderr, "segment %s %.1f ms\n", l_files[i].c_str(), millisSince(l_call));
            writePgm(l_files[i + 1], l_photo.m_iRows, l_photo.m_iColumns, l_result);
        }
        return 0;
    } catch (const std::exception& e) {
        // Stops at the first failure; masks of earlier pairs are already on disk.
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
