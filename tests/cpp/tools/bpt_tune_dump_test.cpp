/*
 * Tests the stopped pre-segmentation in-process and the dump subcommand as a separate program.
 * Both work on synthetic noisy patch photos: the first hands a Photo straight to the library
 * calls, the second writes it as a PPM, runs the tool through the shell and reads back the
 * pictures, output and exit code. The tool's output goes to files in the current folder, so the
 * tests that run it enter a scratch folder first. Plain picture files serve as the reference for
 * their PNG copies.
 */
#include <gtest/gtest.h>
#include <stb_image.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "file_support.h"
#include "presegment.h"

namespace {

using bpt_tune::Frame;
using bpt_tune::Photo;
using bpt_tune::PresegmentOptions;

// Flat patches of a few colours with noise on top, rows x columns.
Photo patchyPhoto(int rows, int columns, unsigned seed) {
    // The generator is seeded by the caller, so repeated runs of one build get the same photo.
    std::mt19937 l_rng(seed);
    std::uniform_int_distribution<int> l_byte(0, 255), l_noise(-10, 10);
    std::vector<int> l_palette(8 * 3);
    for (int& c : l_palette) c = l_byte(l_rng);
    Photo p;
    p.m_path = "patchy";
    p.m_iRows = rows;
    p.m_iColumns = columns;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            // Patches are 6 rows by 7 columns. Pixel (0, 7) gives 5 % 8 = 5, and pixel (6, 7)
            // gives (3 + 5) % 8 = 0, so neighbouring patches take different palette entries.
            const int k = ((r / 6) * 3 + (c / 7) * 5) % 8;
            for (int ch = 0; ch < 3; ++ch) {
                const int v = l_palette[k * 3 + ch] + l_noise(l_rng);
                // Noise can push a sample outside a byte: 250 + 10 = 260 is stored as 255. Without
                // the clamp the cast would wrap it to 4.
                p.m_rgb.push_back(static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v));
            }
        }
    }
    return p;
}

// Flattens the first nodes of a tree into two entries per node, so that the merge history of two
// trees can be compared as vectors. The tree must hold at least that many nodes.
std::vector<int> childrenOf(const CBinaryTree& tree, int nodes) {
    std::vector<int> l_children;
    for (int i = 0; i < nodes; ++i) {
        l_children.push_back(tree.m_pNodes[i].firstChild);
        l_children.push_back(tree.m_pNodes[i].secondChild);
    }
    return l_children;
}

TEST(PresegmentDownTo, StopsStageTwoWhereTheFullPreSegmentationPasses) {
    const Photo l_photo = patchyPhoto(31, 24, 3);  // a 30 x 24 frame
    for (const bool l_bBlur : {false, true}) {
        PresegmentOptions l_options;
        l_options.m_bBlur = l_bBlur;
        // Standard output is held back for the full run and the three stopped runs, because the
        // blur note is looked for in it afterwards.
        testing::internal::CaptureStdout();
        Frame l_full;
        bpt_tune::presegment(l_photo, l_options, l_full);
        for (const unsigned K : {100u, 37u, 2u}) {
            SCOPED_TRACE(testing::Message() << K << " regions" << (l_bBlur ? ", blurred" : ""));
            Frame l_part;
            bpt_tune::presegmentDownTo(l_photo, l_options, K, l_part);
            EXPECT_EQ(l_part.m_rsst.nreg, K);
            ASSERT_NE(l_part.m_rsst.m_pLUVModels, nullptr);
            ASSERT_NE(l_part.m_rsst.m_pContours, nullptr);
            const int n = 30 * 24;
            // One leaf per pixel, then one node per merge: 720 leaves, 620 merges down to 100
            // regions and, for K = 37, another 63, which makes 1403 nodes.
            ASSERT_EQ(l_part.m_tree.m_iNumberOfNodes, n + (n - 100) + (100 - static_cast<int>(K)));
            // The stopped tree has to be a prefix of the full one, so the full tree is read up to
            // the same node count.
            EXPECT_EQ(childrenOf(l_part.m_tree, l_part.m_tree.m_iNumberOfNodes),
                      childrenOf(l_full.m_tree, l_part.m_tree.m_iNumberOfNodes));
        }
        const std::string l_out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(l_out.find("not the default pre-segmentation") != std::string::npos, l_bBlur);
    }
}

// Runs the tool with the arguments; returns its exit code, its standard output in `out`.
int runTool(const std::string& arguments, std::string& out) {
    const std::string l_command = std::string(BPT_TUNE) + " " + arguments + " >tool.out 2>tool.err";
    const int l_iStatus = std::system(l_command.c_str());
    out = fileText("tool.out");
    // A tool that ended by a signal has no exit code and yields -1, which matches none of the
    // expected codes.
    return WIFEXITED(l_iStatus) ? WEXITSTATUS(l_iStatus) : -1;
}

void writeBinaryPpm(const Photo& photo, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fprintf(f, "P6\n%d %d\n255\n", photo.m_iColumns, photo.m_iRows);
    std::fwrite(photo.m_rgb.data(), 1, photo.m_rgb.size(), f);
    std::fclose(f);
}

// A PNG copy must hold the samples of its plain file.
void expectPngCopy(const std::string& png, const Pnm& plain, int channels) {
    int w = 0, h = 0, c = 0;
    // The final 0 keeps the file's own channel count, which is then checked: 1 for the contours
    // and 3 for the shades.
    unsigned char* l_pPixels = stbi_load(png.c_str(), &w, &h, &c, 0);
    ASSERT_NE(l_pPixels, nullptr) << png;
    EXPECT_EQ(w, plain.m_iWidth);
    EXPECT_EQ(h, plain.m_iHeight);
    EXPECT_EQ(c, channels);
    const std::vector<int> l_samples(l_pPixels, l_pPixels + static_cast<std::size_t>(w) * h * c);
    stbi_image_free(l_pPixels);
    EXPECT_TRUE(l_samples == plain.m_samples) << png;
}

TEST(DumpCommand, WritesBothPicturesAndTheirPngCopies) {
    InScratchFolder l_folder;
    writeBinaryPpm(patchyPhoto(21, 33, 5), "photo.ppm");  // a 20 x 32 frame
    std::string l_out;
    ASSERT_EQ(runTool("dump photo.ppm --regions 6 --out pictures", l_out), 0) << fileText("tool.err");
    EXPECT_EQ(l_out.find("--blur"), std::string::npos);

    const Pnm l_contours = readPnm("pictures/contours.ppm");
    EXPECT_EQ(l_contours.m_magic, "P2");
    EXPECT_EQ(l_contours.m_iWidth, 20);  // x, the photo's row, across
    EXPECT_EQ(l_contours.m_iHeight, 32);
    // Fatal, because max_element below is dereferenced and needs at least one sample.
    ASSERT_EQ(l_contours.m_samples.size(), 20u * 32);
    EXPECT_GT(*std::max_element(l_contours.m_samples.begin(), l_contours.m_samples.end()), 0);
    expectPngCopy("pictures/contours.png", l_contours, 1);

    // Six bands of 6 + 1200 / 12 rows and a black row each.
    const Pnm l_shades = readPnm("pictures/shades.ppm");
    EXPECT_EQ(l_shades.m_magic, "P3");
    EXPECT_EQ(l_shades.m_iWidth, 1200);
    ASSERT_EQ(l_shades.m_iHeight, 6 * 107);
    ASSERT_EQ(l_shades.m_samples.size(), 3u * 1200 * 6 * 107);
    expectPngCopy("pictures/shades.png", l_shades, 3);

    ASSERT_EQ(runTool("dump photo.ppm --regions 6 --out blurred --blur", l_out), 0) << fileText("tool.err");
    EXPECT_NE(l_out.find("not the default pre-segmentation"), std::string::npos);
    // Same photo and region count, so the difference comes from the blur.
    EXPECT_NE(fileText("blurred/shades.ppm"), fileText("pictures/shades.ppm"));
}

TEST(DumpCommand, RefusesRegionCountsOutsideStageTwo) {
    InScratchFolder l_folder;
    writeBinaryPpm(patchyPhoto(8, 8, 1), "photo.ppm");
    std::string l_out;
    // Stage two covers 2 to 100 regions. The first two values lie just outside that range and the
    // third is no number; all count as usage errors, exit code 2.
    for (const char* l_pRegions : {"1", "101", "many"}) {
        SCOPED_TRACE(l_pRegions);
        EXPECT_EQ(runTool(std::string("dump photo.ppm --out pictures --regions ") + l_pRegions, l_out), 2);
    }
    // An unreadable photo is a run-time failure, code 1, and must leave no picture behind.
    EXPECT_EQ(runTool("dump missing.ppm --out pictures", l_out), 1);
    EXPECT_FALSE(std::filesystem::exists("pictures/shades.ppm"));
}

}  // namespace
