/*
 * Checks how the engine takes in an image and derives its working sizes. Single colours go through
 * convertRgb2Luv and are compared with known values; that function then serves as the reference
 * for whole images, whose planes or floats must equal it exactly, pixel by pixel. The size tests
 * read the frame and contour window after setSizeDependentParameters, and the last tests check the
 * messages with which conversion and allocation refuse bad input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "rsst/colour/luvconversion_fast_cache.h"
#include "rsst/m_rsst.h"
#include "rsst/rsst_test_util.h"

namespace {

// One colour with its expected L, u and v; a single tolerance covers all three because the
// expected values are rounded.
struct LuvCase {
    unsigned char r, g, b;
    double L, u, v, tolerance;
};

TEST(EngineInput, LuvOfPrimariesAndExtremes) {
    const LuvCase l_cases[] = {
        {255, 0, 0, 53.2, 175.0, 37.8, 0.5},
        {0, 255, 0, 87.7, -83.1, 107.0, 0.5},
        {0, 0, 255, 32.3, -9.40, -130.0, 0.5},
    };
    for (const LuvCase& c : l_cases) {
        SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b));
        double L, u, v;
        M_RSST::convertRgb2Luv(c.r, c.g, c.b, L, u, v);
        EXPECT_NEAR(L, c.L, c.tolerance);
        EXPECT_NEAR(u, c.u, c.tolerance);
        EXPECT_NEAR(v, c.v, c.tolerance);
    }
}

TEST(EngineInput, BlackIsExactlyZeroAndWhiteIsExactlyHundred) {
    double L, u, v;
    // Black makes X, Y and Z zero, so the u and v quotients would be zero over zero; exact zeros
    // show that this case does not reach the division.
    M_RSST::convertRgb2Luv(0, 0, 0, L, u, v);
    EXPECT_EQ(L, 0.0);
    EXPECT_EQ(u, 0.0);
    EXPECT_EQ(v, 0.0);

    M_RSST::convertRgb2Luv(255, 255, 255, L, u, v);
    // The three luminance weights add up to 1, so white has Y = 1 and L = 116 * 1 - 16.
    EXPECT_EQ(L, 100.0);
    // The white point constants carry six decimals only: small positive residues, u about 2 v.
    EXPECT_GT(u, 0.0);
    // At L = 100 the factor 13 L is 1300, which turns quotient residues of about 4.0e-7 and 2.0e-7
    // into u of about 0.0005 and v of about 0.00026.
    EXPECT_LT(u, 0.001);
    EXPECT_GT(v, 0.0);
    EXPECT_LT(v, 0.001);
    EXPECT_NEAR(u / v, 2.0, 0.3);
}

TEST(EngineInput, DarkGreysUseTheLinearBranchUpToThirty) {
    // Grey 30 has a luminance of about 0.0086, just under the 0.008856 limit of the linear branch,
    // and 903.3 times that is about 7.77.
    const double Y30 = std::pow(30 / 255.0, 2.22222222) * ((0.212671 + 0.71516) + 0.072169);
    double L, u, v;
    M_RSST::convertRgb2Luv(30, 30, 30, L, u, v);
    EXPECT_NEAR(L, 7.77, 0.01);
    EXPECT_NEAR(L, 903.3 * Y30, 1e-9);

    // Grey 31 comes to about 0.00925, already on the cube root side. The weights are left out here
    // since their sum is 1.
    const double Y31 = std::pow(31 / 255.0, 2.22222222);
    M_RSST::convertRgb2Luv(31, 31, 31, L, u, v);
    EXPECT_GE(Y31, 0.008856 * (1 - 1e-6));
    EXPECT_NEAR(L, 116 * std::pow(Y31, 0.33333333) - 16, 1e-6);
}

TEST(EngineInput, ConversionWritesEveryFramePixelOfTheStorage) {
    S_CImageStorage l_image;
    // Red depends on x alone and green on y alone, so all 24 pixels differ and a skipped pixel or
    // swapped axes would show.
    rsst_test::fillImage(l_image, 6, 4, [](int x, int y) {
        return RgbPixel{static_cast<unsigned char>(40 * x), static_cast<unsigned char>(50 * y), 90};
    });
    M_RSST l_engine;
    l_engine.convertInput2LUV(&l_image);
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 4; ++y) {
            double L, u, v;
            M_RSST::convertRgb2Luv(static_cast<unsigned char>(40 * x), static_cast<unsigned char>(50 * y), 90, L, u, v);
            // The planes are indexed column first, then row.
            EXPECT_EQ(l_engine.m_aL.m_ppArray[x][y], L);
            EXPECT_EQ(l_engine.m_aU.m_ppArray[x][y], u);
            EXPECT_EQ(l_engine.m_aV.m_ppArray[x][y], v);
        }
}

// Colours that come back after others have taken their place in the conversion's memory must
// still convert to exactly the values of a fresh conversion.
TEST(EngineInput, RepeatedAndCollidingColoursConvertLikeFreshOnes) {
    const int W = 96, H = 64;
    auto colourAt = [](int x, int y) {
        std::uint32_t h = static_cast<std::uint32_t>(x * 7919 + y * 104729);
        h = (h ^ (h >> 13)) * 2654435761u % 9000u;  // 9000 colours, more than the memory holds
        // Red and green together hold h: 8999 gives red 39 and green 35. Pixels with equal h in
        // the same half therefore share one colour, which makes colours return.
        return RgbPixel{static_cast<unsigned char>(h & 255), static_cast<unsigned char>(h >> 8),
                        static_cast<unsigned char>(x < W / 2 ? 90 : h % 251)};  // one channel shared on the left
    };
    S_CImageStorage l_image;
    rsst_test::fillImage(l_image, W, H, colourAt);
    M_RSST l_engine;
    l_engine.convertInput2LUV(&l_image);
    // Mismatches are counted so that a broken cache gives one failure, not thousands.
    int l_iMismatches = 0;
    for (int x = 0; x < W; ++x)
        for (int y = 0; y < H; ++y) {
            const RgbPixel c = colourAt(x, y);
            double L, u, v;
            M_RSST::convertRgb2Luv(c.r, c.g, c.b, L, u, v);
            l_iMismatches += l_engine.m_aL.m_ppArray[x][y] != L || l_engine.m_aU.m_ppArray[x][y] != u ||
                             l_engine.m_aV.m_ppArray[x][y] != v;
        }
    EXPECT_EQ(l_iMismatches, 0);
}

// The refined mode's floats straight from the conversion cache: every pixel the float of its
// conversion, with many colours colliding in the caches, on one thread and on two parts.
TEST(EngineInput, FloatConversionRoundsTheConversionOfEveryPixel) {
    const int W = 372, H = 360;  // 133920 pixels: two parts of at least 65536
    auto colourAt = [](int x, int y) {
        std::uint32_t h = static_cast<std::uint32_t>(x * 7919 + y * 104729);
        h = (h ^ (h >> 13)) * 2654435761u % 20000u;
        return RgbPixel{static_cast<unsigned char>(h & 255), static_cast<unsigned char>(h >> 8),
                        static_cast<unsigned char>((x * 3 + y) % 256)};
    };
    S_CImageStorage l_image;
    rsst_test::fillImage(l_image, W, H, colourAt);
    for (const int l_iThreads : {1, 2}) {
        SCOPED_TRACE(l_iThreads);
        // L is never negative, so a pixel left at -1 counts as a mismatch.
        std::vector<float> l_luv(3 * static_cast<std::size_t>(W) * H, -1.0f);
        ProgressMeter l_unheard;
        bpt::colour::convertToFloatsThroughCache(l_image, W, H, l_luv.data(), l_unheard, l_iThreads);
        int l_iMismatches = 0;
        for (int x = 0; x < W; ++x)
            for (int y = 0; y < H; ++y) {
                const RgbPixel c = colourAt(x, y);
                double L, u, v;
                M_RSST::convertRgb2Luv(c.r, c.g, c.b, L, u, v);
                // Three floats a pixel, column after column: pixel (1, 0) starts at 3 * 360 =
                // 1080.
                const float* const l_pLuv = &l_luv[3 * (static_cast<std::size_t>(x) * H + y)];
                l_iMismatches += l_pLuv[0] != static_cast<float>(L) || l_pLuv[1] != static_cast<float>(u) ||
                                 l_pLuv[2] != static_cast<float>(v);
            }
        EXPECT_EQ(l_iMismatches, 0);
    }
}

TEST(EngineInput, OddStorageIsCutToEvenFrame) {
    S_CImageStorage l_image(11, 7, CM_RGB);
    M_RSST l_engine;
    l_engine.convertInput2LUV(&l_image);
    l_engine.setSizeDependentParameters();
    EXPECT_EQ(l_engine.m_sWidth, 10);
    EXPECT_EQ(l_engine.m_sHeight, 6);
    EXPECT_EQ(l_engine.m_aL.m_sWidth, 10);
    EXPECT_EQ(l_engine.m_aV.m_sHeight, 6);
    EXPECT_EQ(l_engine.m_uiPixelCount, 60u);
    // Sixty pixels would give a window far below 2, so the lower bound applies.
    EXPECT_EQ(l_engine.m_uiContourWindow, 2u);
}

TEST(EngineInput, ContourWindowRoundsHalfDownAndNeverFallsBelowTwo) {
    struct WindowCase {
        short width, height;
        unsigned window;
    };
    // The cases agree with s as the square root of the pixel count over 25: 1000 x 1000 gives 40,
    // 320 x 240 gives 11.09 and so 11, and 4 x 4 gives 0.16, raised to 2.
    const WindowCase l_cases[] = {
        {1000, 1000, 40}, {320, 240, 11}, {62, 63, 2},  // 3906 pixels: s just below 2.5
        {1, 3907, 3},                                   // 3907 pixels: s just above 2.5
        {4, 4, 2},        {2500, 4, 4},                 // s = 4 exactly
    };
    for (const WindowCase& c : l_cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        M_RSST l_engine;
        // The frame size is set directly, so no image has to be built.
        l_engine.m_sWidth = c.width;
        l_engine.m_sHeight = c.height;
        l_engine.setSizeDependentParameters();
        EXPECT_EQ(l_engine.m_uiContourWindow, c.window);
    }
}

TEST(EngineInput, ConversionRefusesAStorageWithoutModel) {
    S_CImageStorage l_image;
    // The size is filled in but no colour model, so the conversion gets as far as reading a pixel,
    // and the reader's message must come through unchanged.
    l_image.m_sWidth = 6;
    l_image.m_sHeight = 6;
    M_RSST l_engine;
    EXPECT_EQ(errorMessageOf([&] { l_engine.convertInput2LUV(&l_image); }),
              "S_CImageStorage::readPixelRgb(...) -> primary color model has NOT been specified!");
}

TEST(EngineMemory, EmallocRefusesEmptyAndInexpressibleRequests) {
    M_RSST l_engine;
    EXPECT_EQ(errorMessageOf([&] { l_engine.rsst_emalloc(0); }), "M_RSST::rsst_emalloc(n) -> Wrong size: <= 0!");
    EXPECT_EQ(errorMessageOf([&] { l_engine.rsst_emalloc(-5); }), "M_RSST::rsst_emalloc(n) -> Wrong size: <= 0!");
    // The product is about twice SIZE_MAX, so it must be refused before count times size is used
    // as a byte count.
    EXPECT_EQ(errorMessageOf([&] { l_engine.rsst_emalloc(SIZE_MAX / 8, 16); }),
              "M_RSST::rsst_emalloc(n) -> Wrong size: the request does not fit in memory!");
    // 2^60 bytes still fit in a 64-bit size, so this request passes the size checks and fails in
    // the allocation itself, with a different message.
    EXPECT_EQ(errorMessageOf([&] { l_engine.rsst_emalloc(std::size_t(1) << 40, std::size_t(1) << 20); }),
              "M_RSST::rsst_emalloc(n) -> memory allocation error.");
    void* l_pBlock = l_engine.rsst_emalloc(64);
    EXPECT_NE(l_pBlock, nullptr);
    // The caller owns the block and releases it with std::free, so rsst_emalloc has to take it
    // from the C heap.
    std::free(l_pBlock);
}

}  // namespace
