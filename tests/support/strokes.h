#ifndef BPT_BENCH_STROKES_H
#define BPT_BENCH_STROKES_H

// Scribble sets drawn on a photo of any size, shared by the segment benchmark and the fingerprint
// tool: a few brush strokes on the object in the middle and around the border, and the same
// strokes with 3000 scattered dots.
#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "segmenter/detail/bptsegmenter_impl.h"

namespace bpt_bench {

using bpt::detail::SCRIBBLE_BACKGROUND;
using bpt::detail::SCRIBBLE_FOREGROUND;
using Bytes = std::vector<unsigned char>;

struct Canvas {
    int rows, columns;
    Bytes bytes;  // one scribble byte a pixel, row after row

    Canvas(int r, int c) : rows(r), columns(c), bytes(static_cast<std::size_t>(r) * c, 0) {}

    void dot(int r, int c, unsigned char code) {
        if (r >= 0 && r < rows && c >= 0 && c < columns) bytes[static_cast<std::size_t>(r) * columns + c] = code;
    }

    // A brush stroke 5 pixels wide between two points given as fractions of the image.
    void stroke(double r0, double c0, double r1, double c1, unsigned char code) {
        const int a = static_cast<int>(r0 * rows), b = static_cast<int>(c0 * columns);
        const int e = static_cast<int>(r1 * rows), f = static_cast<int>(c1 * columns);
        const int l_iSteps = std::max({std::abs(e - a), std::abs(f - b), 1});
        for (int k = 0; k <= l_iSteps; ++k) {
            const int r = a + (e - a) * k / l_iSteps, c = b + (f - b) * k / l_iSteps;
            for (int dr = -2; dr <= 2; ++dr) {
                for (int dc = -2; dc <= 2; ++dc) dot(r + dr, c + dc, code);
            }
        }
    }
};

// Foreground strokes across the middle, background strokes along the border; the second set
// adds one stroke of each kind.
Canvas strokes(int rows, int columns, bool second) {
    Canvas l_canvas(rows, columns);
    l_canvas.stroke(0.40, 0.42, 0.60, 0.58, SCRIBBLE_FOREGROUND);
    l_canvas.stroke(0.60, 0.42, 0.40, 0.58, SCRIBBLE_FOREGROUND);
    l_canvas.stroke(0.50, 0.45, 0.50, 0.55, SCRIBBLE_FOREGROUND);
    l_canvas.stroke(0.05, 0.05, 0.05, 0.95, SCRIBBLE_BACKGROUND);
    l_canvas.stroke(0.95, 0.05, 0.95, 0.95, SCRIBBLE_BACKGROUND);
    l_canvas.stroke(0.05, 0.05, 0.95, 0.05, SCRIBBLE_BACKGROUND);
    l_canvas.stroke(0.05, 0.95, 0.95, 0.95, SCRIBBLE_BACKGROUND);
    if (second) {
        l_canvas.stroke(0.45, 0.50, 0.55, 0.50, SCRIBBLE_FOREGROUND);
        l_canvas.stroke(0.10, 0.10, 0.25, 0.30, SCRIBBLE_BACKGROUND);
    }
    return l_canvas;
}

// A session: 15 strokes of either kind over the object and the background, added one at a time;
// entry k holds the first k + 1 strokes.
inline std::vector<Canvas> strokeSession(int rows, int columns) {
    static const double STROKES[][5] = {
        {0.40, 0.42, 0.60, 0.58, 1}, {0.05, 0.05, 0.05, 0.95, 0}, {0.95, 0.05, 0.95, 0.95, 0},
        {0.60, 0.42, 0.40, 0.58, 1}, {0.05, 0.05, 0.95, 0.05, 0}, {0.05, 0.95, 0.95, 0.95, 0},
        {0.45, 0.50, 0.55, 0.50, 1}, {0.10, 0.10, 0.25, 0.30, 0}, {0.70, 0.20, 0.80, 0.30, 0},
        {0.30, 0.70, 0.35, 0.80, 0}, {0.48, 0.40, 0.52, 0.45, 1}, {0.20, 0.60, 0.25, 0.65, 0},
        {0.55, 0.55, 0.58, 0.60, 1}, {0.85, 0.70, 0.90, 0.80, 0}, {0.42, 0.52, 0.44, 0.56, 1}};
    std::vector<Canvas> l_session;
    Canvas l_canvas(rows, columns);
    for (const auto& s : STROKES) {
        l_canvas.stroke(s[0], s[1], s[2], s[3], s[4] == 1 ? SCRIBBLE_FOREGROUND : SCRIBBLE_BACKGROUND);
        l_session.push_back(l_canvas);
    }
    return l_session;
}

// The strokes and 3000 single-pixel dots: foreground inside the middle third, background outside.
Canvas scattered(int rows, int columns, bool second) {
    Canvas l_canvas = strokes(rows, columns, second);
    std::mt19937 l_rng(second ? 2 : 1);
    for (int k = 0; k < 3000; ++k) {
        const int r = static_cast<int>(l_rng() % rows), c = static_cast<int>(l_rng() % columns);
        const bool l_bMiddle = 3 * r > rows && 3 * r < 2 * rows && 3 * c > columns && 3 * c < 2 * columns;
        l_canvas.dot(r, c, l_bMiddle ? SCRIBBLE_FOREGROUND : SCRIBBLE_BACKGROUND);
    }
    return l_canvas;
}

}  // namespace bpt_bench

#endif
