// bpt-tune dump: the engine's diagnostic pictures of a photo's partition during stage two.
#include <stb_image_write.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commandline.h"
#include "photo.h"
#include "presegment.h"
#include "workdir.h"

namespace bpt_tune {

namespace {

// Turns one photo into the engine's two diagnostic pictures and a PNG copy of each. runDump
// pre-segments the photo down to the requested number of regions, then lets the engine write its
// pictures as plain text files. copyAsPng reads each of these back through readPlainImage, which
// checks it strictly, and encodes the samples again. From the construction of the OutputFolder to
// its commit() the files go by bare names, so the engine's writing and the copying both belong
// between those two calls.
constexpr int DEFAULT_REGIONS = static_cast<int>(INITREGNUM);

bool isBlank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// A plain PGM or PPM file as 8-bit samples, channels per pixel.
struct PlainImage {
    int m_iWidth = 0, m_iHeight = 0, m_iChannels = 0;
    std::vector<unsigned char> m_samples;
};

// Reads a plain ("P2" or "P3") file with maximum 255; throws FileError when it is not one, or
// when it holds other than the number of samples its header declares.
PlainImage readPlainImage(const std::string& path) {
    std::ifstream l_in(path, std::ios::binary);
    const std::string l_text((std::istreambuf_iterator<char>(l_in)), std::istreambuf_iterator<char>());
    // A failed open sets the fail bit but not the end-of-file bit, which is the case caught here.
    if (!l_in.good() && !l_in.eof()) throw FileError("cannot read " + path);
    // The terminating '\0' is neither blank nor digit, so the scanning loops below stop at the end
    // of the text without comparing lengths.
    const char* p = l_text.c_str();
    const auto l_bad = [&](const std::string& why) {
        return FileError(path + " is not a plain PGM or PPM file: " + why);
    };
    PlainImage l_image;
    // compare clamps the length, so an empty or one-byte file simply differs from both marks and
    // is refused.
    if (l_text.compare(0, 2, "P2") == 0)
        l_image.m_iChannels = 1;
    else if (l_text.compare(0, 2, "P3") == 0)
        l_image.m_iChannels = 3;
    else
        throw l_bad("no P2 or P3 at its start");
    p += 2;
    // The next unsigned number, or -1 where none follows; numbers stop growing past any valid one.
    const auto l_next = [&]() -> long {
        while (isBlank(*p)) ++p;
        if (*p < '0' || *p > '9') return -1;
        long v = 0;
        // Digits past the limit are still consumed, so p ends behind the whole number, but v no
        // longer grows: "99999999" stops at 999999. That cannot overflow a long and is still too
        // large for a size or a sample, so the callers refuse it.
        for (; *p >= '0' && *p <= '9'; ++p)
            if (v < 655350) v = 10 * v + (*p - '0');
        return v;
    };
    // Each initialiser is complete before the next one starts, so the three calls read width,
    // height and maximum in file order.
    const long l_lWidth = l_next(), l_lHeight = l_next(), l_lMax = l_next();
    // A missing number arrives as -1 and fails these tests too.
    if (l_lWidth <= 0 || l_lHeight <= 0 || l_lWidth > 65535 || l_lHeight > 65535 || l_lMax != 255)
        throw l_bad("its header is not width, height and 255");
    l_image.m_iWidth = static_cast<int>(l_lWidth);
    l_image.m_iHeight = static_cast<int>(l_lHeight);
    // Widened before multiplying: 65535 x 65535 x 3 samples is far beyond an int.
    const std::size_t l_uiSamples = static_cast<std::size_t>(l_lWidth) * static_cast<std::size_t>(l_lHeight) *
                                    static_cast<std::size_t>(l_image.m_iChannels);
    l_image.m_samples.reserve(l_uiSamples);
    // -1 stands both for the end of the text and for something that is not a number; the check for
    // '\0' after the loop tells them apart.
    for (long v = l_next(); v >= 0; v = l_next()) {
        if (v > 255) throw l_bad("a sample above 255");
        l_image.m_samples.push_back(static_cast<unsigned char>(v));
    }
    while (isBlank(*p)) ++p;
    // In "12 7 x" the loop stops with p at the x, which is refused here. A '#' comment among the
    // samples ends the same way.
    if (*p != '\0') throw l_bad("text that is not a number");
    // The PNG encoder takes width, height and channels on trust and reads that many bytes, so the
    // count has to match exactly.
    if (l_image.m_samples.size() != l_uiSamples)
        throw l_bad(std::to_string(l_image.m_samples.size()) + " samples where its header declares " +
                    std::to_string(l_uiSamples));
    return l_image;
}

// A PNG copy of a plain PGM or PPM file: the same pixels.
PlainImage copyAsPng(const std::string& from, const std::string& to) {
    const PlainImage l_image = readPlainImage(from);
    // Into memory first: the file writer of stb_image_write does not check its writes.
    std::string l_png;
    // Without captures the lambda converts to the plain function pointer stb_image_write expects;
    // the string travels through the untyped context argument. Appending keeps the result right
    // however many pieces the data comes in.
    const auto l_append = [](void* png, void* data, int size) {
        static_cast<std::string*>(png)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
    };
    // The last argument is the distance between rows in bytes. Rows are packed, so 640 pixels of 3
    // channels give 1920.
    if (stbi_write_png_to_func(l_append, &l_png, l_image.m_iWidth, l_image.m_iHeight, l_image.m_iChannels,
                               l_image.m_samples.data(), l_image.m_iWidth * l_image.m_iChannels) == 0)
        throw FileError("cannot write " + to);
    writeFileChecked(to, l_png);
    return l_image;
}

}  // namespace

int runDump(const std::vector<std::string>& arguments) {
    CommandLine l_cl(arguments, "dump", "PHOTO [--regions K] [--out DIR] [--blur]",
                     "Pre-segments PHOTO, runs stage two down to K regions and writes the engine's diagnostic\n"
                     "pictures of that partition into DIR: contours.ppm, the curvature of every contour point\n"
                     "(a plain PGM file despite its name; curvatures from 0 to 0.0625 spread over the grey\n"
                     "scale, higher ones white), and shades.ppm, a band per region with its stage-one colours\n"
                     "above its dominant colours (a plain PPM file), as the library writes them, and a PNG\n"
                     "copy of each. The pictures show the engine's frame, whose x is the photo's row: the\n"
                     "contours appear transposed, and an odd last row or column of the photo is left out.");
    l_cl.addOption("--regions", 1, "K", "stop stage two at K regions, 2 to 100 (default 100, where it starts)");
    l_cl.addOption("--out", 1, "DIR", "the folder to write into, created if missing (default: the current one)");
    l_cl.addFlag("--blur", BLUR_HELP);
    // parse returns false when there is nothing left to run, which counts as success.
    if (!l_cl.parse(1, 1)) return 0;
    // The default passes through text as well, so a given and a defaulted K take the same path.
    const int l_iRegions = parseInt(l_cl.value("--regions", std::to_string(DEFAULT_REGIONS)), "--regions");
    if (l_iRegions < 2 || l_iRegions > DEFAULT_REGIONS) throw UsageError("--regions: K must lie between 2 and 100");
    const std::string l_out = l_cl.value("--out", ".");

    // The photo is read and segmented before the output folder is opened, so a bad photo fails
    // before the folder is touched.
    const Photo l_photo = readPhoto(l_cl.positional()[0]);
    Frame l_frame;
    {
        const Progress l_progress("pre-segmenting " + l_photo.m_path + " down to " + std::to_string(l_iRegions) +
                                  " regions");
        presegmentDownTo(l_photo, presegmentOptions(l_cl), static_cast<unsigned>(l_iRegions), l_frame);
    }
    OutputFolder l_inOut(l_out);
    // The engine chooses the names contours.ppm and shades.ppm itself; the copies below have to
    // use the same ones.
    l_frame.m_rsst.writeContours();
    l_frame.m_rsst.writeColorShades();
    std::fprintf(stderr, "\n");  // the library's progress lines open with a line break
    const PlainImage l_contours = copyAsPng("contours.ppm", "contours.png");
    const PlainImage l_shades = copyAsPng("shades.ppm", "shades.png");
    // Reached only when both pictures were read back whole and copied; an exception above skips
    // it.
    l_inOut.commit();
    std::printf("%u regions of a %d x %d frame (x the photo's row)\n", l_frame.m_rsst.nreg, l_frame.m_rsst.m_sWidth,
                l_frame.m_rsst.m_sHeight);
    std::printf("%s/contours.ppm and contours.png: %d x %d, curvatures of the contour points\n", l_out.c_str(),
                l_contours.m_iWidth, l_contours.m_iHeight);
    std::printf("%s/shades.ppm and shades.png: %d x %d, colours of the regions\n", l_out.c_str(), l_shades.m_iWidth,
                l_shades.m_iHeight);
    return 0;
}

}  // namespace bpt_tune
