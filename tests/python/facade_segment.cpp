// The C++ facade's masks, for the Python tests to compare with: pre-segments one photo of raw RGB
// bytes (R, G, B a pixel, row after row) through the shared library's BptSegmenter, then segments
// it once per triple of mode, raw marker bytes and result file, in the order given.
// Usage: bpt_python_facade WIDTH HEIGHT photo.rgb {exact|refined} markers.raw result.raw ...
#include <bptsegment/segmenter/bptsegmenter.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> readBytes(const std::string& path, std::size_t size) {
    std::ifstream l_in(path, std::ios::binary);
    std::vector<unsigned char> l_bytes((std::istreambuf_iterator<char>(l_in)), std::istreambuf_iterator<char>());
    if (!l_in.eof() && !l_in) throw std::runtime_error("cannot read " + path);
    if (l_bytes.size() != size) throw std::runtime_error(path + " does not hold " + std::to_string(size) + " bytes");
    return l_bytes;
}

void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream l_out(path, std::ios::binary);
    l_out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!l_out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7 || (argc - 4) % 3 != 0) {
        std::fprintf(stderr, "usage: %s WIDTH HEIGHT photo.rgb {exact|refined} markers.raw result.raw ...\n", argv[0]);
        return 2;
    }
    try {
        const int l_iWidth = std::atoi(argv[1]), l_iHeight = std::atoi(argv[2]);
        const std::size_t l_uPixels = static_cast<std::size_t>(l_iWidth) * l_iHeight;
        const std::vector<unsigned char> l_rgb = readBytes(argv[3], 3 * l_uPixels);
        BptSegmenter l_segmenter;
        l_segmenter.init(l_iWidth, l_iHeight, l_rgb.data());
        std::vector<unsigned char> l_result(l_uPixels);
        for (int i = 4; i < argc; i += 3) {
            const std::string l_mode = argv[i];
            if (l_mode != "exact" && l_mode != "refined") throw std::runtime_error("unknown mode " + l_mode);
            const std::vector<unsigned char> l_markers = readBytes(argv[i + 1], l_uPixels);
            l_segmenter.update(l_markers.data(), l_result.data(),
                               l_mode == "refined" ? BptSegmenter::Mode::Refined : BptSegmenter::Mode::Exact);
            writeBytes(argv[i + 2], l_result);
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
