// Segments a two-coloured image with a progress listener and checks the mask: what a C++ user of
// the installed library writes first.
#include <bptsegment/common/version.h>
#include <bptsegment/segmenter/bptsegmenter.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

class Counter : public ProgressListener {
public:
    bool progress(double fraction) override {
        ++calls;
        last = fraction;
        return true;
    }
    int calls = 0;
    double last = 0;
};

}  // namespace

int main() {
    constexpr int width = 64, height = 48;
    std::vector<unsigned char> rgb(3 * width * height);
    for (int i = 0; i < width * height; ++i) rgb[3 * i] = i % width < 32 ? 0 : 200;  // a red right half
    std::vector<unsigned char> scribbles(width * height, 0), result(width * height, 99);
    scribbles[24 * width + 50] = 1;  // foreground
    scribbles[24 * width + 10] = 2;  // background

    BptSegmenter segmenter;
    try {
        segmenter.update(scribbles.data(), result.data());
        std::puts("update before init did not raise");
        return 1;
    } catch (const std::runtime_error& e) {
        std::printf("before init: %s\n", e.what());
    }
    Counter counter;
    segmenter.init(width, height, rgb.data(), &counter);
    segmenter.update(scribbles.data(), result.data());
    const bool ok = result[10 * width + 40] == 1 && result[10 * width + 5] == 2 && counter.last == 1.0;
    std::printf("bptsegment %s: %s after %d progress calls\n", LibraryVersion(), ok ? "ok" : "wrong mask",
                counter.calls);
    return ok ? 0 : 1;
}
