package tarvo.segment.image;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static tarvo.segment.algorithm.BptSegmenter.BACKGROUND;
import static tarvo.segment.algorithm.BptSegmenter.FOREGROUND;
import static tarvo.segment.algorithm.BptSegmenter.UNDECIDED;

import java.awt.image.BufferedImage;
import java.util.Arrays;
import java.util.Random;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

import tarvo.segment.algorithm.TestImages;

/** The preview's scaled copy and the way back, and the raster route of the photo's bytes. */
class PreviewScaleTest {
    /** Every pixel of a small image repeated factor x factor times. */
    private static byte[] repeated(byte[] small, int width, int height, int channels, int factor) {
        final byte[] big = new byte[small.length * factor * factor];
        final int bigWidth = width * factor;
        for (int r = 0; r < height * factor; ++r) {
            for (int c = 0; c < bigWidth; ++c) {
                for (int k = 0; k < channels; ++k) {
                    big[channels * (r * bigWidth + c) + k] = small[channels * ((r / factor) * width + c / factor) + k];
                }
            }
        }
        return big;
    }

    // A photo made of k x k blocks of one colour each scales down to those colours and its masks
    // scale up to those blocks, whatever the photo's shape.
    @ParameterizedTest(name = "{0} x {1}, factor {2}")
    @CsvSource({"31, 17, 2", "40, 25, 3", "17, 31, 5", "64, 48, 1"})
    void blocksOfOneColourScaleDownToTheirColourAndMasksBackToTheBlocks(int width, int height, int factor) {
        final byte[] small = TestImages.noise(width, height, width + height).bytes();
        final PreviewScale scale = new PreviewScale(width * factor, height * factor, width, height);
        assertArrayEquals(small, scale.scaleDown(repeated(small, width, height, 3, factor)));
        final byte[] codes = new byte[width * height];
        final Random random = new Random(factor);
        for (int i = 0; i < codes.length; ++i) codes[i] = (byte) random.nextInt(3);
        assertArrayEquals(repeated(codes, width, height, 1, factor), scale.scaleUp(codes));
        assertArrayEquals(codes, scale.scaleDownScribbles(repeated(codes, width, height, 1, factor)));
    }

    // Boxes of unequal sides: each preview pixel is the rounded mean of its box, every photo pixel
    // lies in exactly one box, and the boxes' sides differ by at most one.
    @Test
    void unevenBoxesTileThePhotoAndAverageIt() {
        final int width = 23;
        final int height = 10;
        final PreviewScale scale = new PreviewScale(width, height, 7, 4);
        final byte[] boxOf = new byte[7 * 4];
        for (int i = 0; i < boxOf.length; ++i) boxOf[i] = (byte) i;
        final byte[] box = scale.scaleUp(boxOf);
        final int[] count = new int[boxOf.length];
        final int[] sum = new int[boxOf.length];
        final byte[] rgb = new byte[3 * width * height];
        for (int i = 0; i < width * height; ++i) {
            rgb[3 * i] = (byte) (i * 7);
            ++count[box[i]];
            sum[box[i]] += (i * 7) & 0xFF;
        }
        final byte[] down = scale.scaleDown(rgb);
        int least = Integer.MAX_VALUE;
        int most = 0;
        for (int b = 0; b < boxOf.length; ++b) {
            assertEquals((sum[b] + count[b] / 2) / count[b], down[3 * b] & 0xFF, "box " + b);
            least = Math.min(least, count[b]);
            most = Math.max(most, count[b]);
        }
        // Sides of 3 or 4 columns and 2 or 3 rows: boxes of 6 to 12 pixels.
        assertTrue(least >= 6 && most <= 12, least + " to " + most);
        // Boxes are rectangles in row-major order: the box index never falls along a row.
        for (int r = 0; r < height; ++r) {
            for (int c = 1; c < width; ++c) assertTrue(box[r * width + c] >= box[r * width + c - 1]);
        }
    }

    @Test
    void aBoxTakesTheMoreFrequentScribbleAndNoneOnATie() {
        final PreviewScale scale = new PreviewScale(4, 2, 2, 1);
        final byte[] codes = {
            FOREGROUND, BACKGROUND, FOREGROUND, 7,
            FOREGROUND, UNDECIDED, BACKGROUND, 9};
        assertArrayEquals(new byte[] {FOREGROUND, UNDECIDED}, scale.scaleDownScribbles(codes));
    }

    // A red object on a blue ground whose edge runs inside the boxes along the preview's cut, at
    // every offset within a box: the photo's pixels there take the code of their own colour, so
    // that the mask follows the edge to the pixel. Pixels off the cut keep their box's code.
    @ParameterizedTest(name = "edge at column {0}")
    @ValueSource(ints = {20, 21, 22, 23, 24, 25})
    void pixelsAlongTheCutFollowTheirColours(int edge) {
        final int width = 48;
        final int height = 24;
        final PreviewScale scale = new PreviewScale(width, height, 8, 4);
        final byte[] rgb = new byte[3 * width * height];
        final byte[] truth = new byte[width * height];
        for (int i = 0; i < width * height; ++i) {
            final boolean object = i % width < edge;
            rgb[3 * i] = (byte) (object ? 200 : 30);
            rgb[3 * i + 2] = (byte) (object ? 30 : 200);
            truth[i] = object ? FOREGROUND : BACKGROUND;
        }
        final byte[] small = scale.scaleDown(rgb);
        // The preview's cut: its boxes of 6 columns, the edge inside box 3 or 4.
        final byte[] previewCodes = new byte[8 * 4];
        for (int i = 0; i < previewCodes.length; ++i) previewCodes[i] = i % 8 < 4 ? FOREGROUND : BACKGROUND;
        final byte[] codes = scale.scaleUp(previewCodes);
        scale.decideAlongTheCut(codes, previewCodes, small, rgb);
        assertArrayEquals(truth, codes);
    }

    // Without boxes of both codes off the cut nearby, nothing changes.
    @Test
    void pixelsWithoutBothCodesNearbyKeepTheirCodes() {
        final PreviewScale scale = new PreviewScale(12, 12, 3, 3);
        final byte[] rgb = TestImages.noise(12, 12, 3).bytes();
        final byte[] previewCodes = {BACKGROUND, BACKGROUND, BACKGROUND, BACKGROUND, FOREGROUND, BACKGROUND, BACKGROUND,
            BACKGROUND, BACKGROUND};
        final byte[] codes = scale.scaleUp(previewCodes);
        scale.decideAlongTheCut(codes, previewCodes, scale.scaleDown(rgb), rgb);
        assertArrayEquals(scale.scaleUp(previewCodes), codes);
    }

    // The preview keeps the photo's proportions near the pixel target; small or thin photos get none.
    @ParameterizedTest(name = "{0} x {1} at {2} pixels")
    @CsvSource({"5120, 3200, 131072, 458, 286", "2560, 1600, 131072, 458, 286", "3000, 4000, 120000, 300, 400",
        "32767, 32767, 131072, 362, 362", "1000, 300, 100000, 577, 173"})
    void previewKeepsTheProportionsAtTheTarget(int width, int height, int pixels, int previewWidth, int previewHeight) {
        final PreviewScale scale = PreviewScale.of(width, height, pixels);
        assertNotNull(scale);
        assertEquals(previewWidth, scale.previewWidth);
        assertEquals(previewHeight, scale.previewHeight);
    }

    @ParameterizedTest(name = "{0} x {1} at {2} pixels")
    @CsvSource({"400, 400, 131072", "512, 512, 209716", "32767, 30, 131072", "20000, 40, 20000"})
    void smallOrThinPhotosGetNoPreview(int width, int height, int pixels) {
        assertNull(PreviewScale.of(width, height, pixels));
    }

    /** A photo of random colours in the given layout. */
    private static BufferedImage randomPhoto(int type, int width, int height) {
        final BufferedImage photo = new BufferedImage(width, height, type);
        final Random random = new Random(type);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) photo.setRGB(x, y, random.nextInt());
        }
        return photo;
    }

    // The raster route gives the bytes of getRGB, also for a part of a larger image (whose raster
    // starts inside the parent's buffer); other layouts are left to the colour model.
    @ParameterizedTest
    @ValueSource(ints = {BufferedImage.TYPE_INT_RGB, BufferedImage.TYPE_INT_ARGB, BufferedImage.TYPE_3BYTE_BGR,
        BufferedImage.TYPE_4BYTE_ABGR})
    void rasterRouteGivesTheBytesOfTheColourModel(int type) {
        final BufferedImage photo = randomPhoto(type, 640, 480);
        final BufferedImage part = photo.getSubimage(37, 11, 301, 203);
        for (BufferedImage image : new BufferedImage[] {photo, part}) {
            final byte[] fast = Images.rgbBytesFromRaster(image);
            assertNotNull(fast);
            assertArrayEquals(Images.rgbBytesThroughColourModel(image), fast);
        }
    }

    // The bundled photos, each in the four layouts (not the JPEG, whose reader trips the VM's JNI
    // checks inside the JDK itself).
    @ParameterizedTest
    @ValueSource(ints = {BufferedImage.TYPE_INT_RGB, BufferedImage.TYPE_INT_ARGB, BufferedImage.TYPE_3BYTE_BGR,
        BufferedImage.TYPE_4BYTE_ABGR})
    void rasterRouteGivesTheBytesOfTheColourModelOnThePhotos(int type) {
        for (String name : new String[] {"astronaut.png", "chelsea.png", "coffee.png"}) {
            final BufferedImage read = TestImages.readPhoto(name);
            final BufferedImage photo = new BufferedImage(read.getWidth(), read.getHeight(), type);
            for (int y = 0; y < read.getHeight(); ++y) {
                for (int x = 0; x < read.getWidth(); ++x) photo.setRGB(x, y, read.getRGB(x, y));
            }
            assertArrayEquals(Images.rgbBytesThroughColourModel(photo), Images.rgbBytesFromRaster(photo), name);
        }
    }

    /** The photo drawn into an image of the given type. */
    private static BufferedImage inType(BufferedImage read, int type) {
        final BufferedImage photo = new BufferedImage(read.getWidth(), read.getHeight(), type);
        for (int y = 0; y < read.getHeight(); ++y) {
            for (int x = 0; x < read.getWidth(); ++x) photo.setRGB(x, y, read.getRGB(x, y));
        }
        return photo;
    }

    // Making the copy while the photo is read gives the photo's bytes and the copy that the two
    // steps one after the other give: on the photos in each layout of the raster route, in one
    // that the colour model reads, and on a part of a larger image; at targets that give boxes
    // of uneven sides, and at one whose boxes are one or two pixels wide.
    @ParameterizedTest
    @ValueSource(ints = {BufferedImage.TYPE_INT_RGB, BufferedImage.TYPE_INT_ARGB, BufferedImage.TYPE_3BYTE_BGR,
        BufferedImage.TYPE_4BYTE_ABGR, BufferedImage.TYPE_USHORT_565_RGB})
    void copyMadeWhileReadingIsTheCopyOfTheBytesRead(int type) {
        final BufferedImage[] photos = {
            inType(TestImages.readPhoto("astronaut.png"), type), inType(TestImages.readPhoto("chelsea.png"), type),
            inType(TestImages.readPhoto("coffee.png"), type), randomPhoto(type, 640, 480).getSubimage(37, 11, 301, 203)};
        for (BufferedImage photo : photos) {
            for (int pixels : new int[] {20011, 7000, photo.getWidth() * photo.getHeight() / 2}) {
                final PreviewScale scale = PreviewScale.of(photo.getWidth(), photo.getHeight(), pixels);
                final String what = photo.getWidth() + " x " + photo.getHeight() + " at " + pixels;
                assertNotNull(scale, what);
                final PreviewScale.Read read = scale.read(photo);
                final byte[] rgb = Images.rgbBytesThroughColourModel(photo);
                assertArrayEquals(rgb, read.rgb(), what);
                assertArrayEquals(scale.scaleDown(rgb), read.small(), what);
            }
        }
    }

    // Scribbles passed over eight at a time are counted as one by one: sparse runs of both kinds
    // and stray codes at every offset, on widths that are and are not multiples of eight.
    @ParameterizedTest
    @ValueSource(ints = {8, 13, 64, 101})
    void scribblesAreCountedAndKeptAsOneByOne(int width) {
        final int height = 37;
        final Random random = new Random(width);
        final byte[] codes = new byte[width * height];
        for (int i = 0; i < codes.length; ++i) {
            final int pick = random.nextInt(40);
            if (pick < 3) codes[i] = pick == 0 ? 5 : (byte) pick;  // a stray code, foreground or background
            if (pick == 3 || pick == 4) {
                final byte kind = pick == 3 ? FOREGROUND : BACKGROUND;
                for (int k = i; k < Math.min(codes.length, i + random.nextInt(20)); ++k) codes[k] = kind;
            }
        }
        final PreviewScale scale = new PreviewScale(width, height, Math.max(1, width / 5), 9);
        final byte[] box = scale.scaleUp(boxNumbers(scale));
        final int[] foreground = new int[scale.previewWidth * scale.previewHeight];
        final int[] background = new int[foreground.length];
        for (int i = 0; i < codes.length; ++i) {
            if (codes[i] == FOREGROUND) ++foreground[box[i] & 0xFF];
            if (codes[i] == BACKGROUND) ++background[box[i] & 0xFF];
        }
        final byte[] expected = new byte[foreground.length];
        for (int b = 0; b < expected.length; ++b) {
            expected[b] = foreground[b] > background[b] ? FOREGROUND : background[b] > foreground[b] ? BACKGROUND : UNDECIDED;
        }
        assertArrayEquals(expected, scale.scaleDownScribbles(codes));

        final byte[] kept = new byte[codes.length];
        Arrays.fill(kept, (byte) 9);
        final byte[] keptOneByOne = kept.clone();
        for (int i = 0; i < codes.length; ++i) {
            if (codes[i] == FOREGROUND || codes[i] == BACKGROUND) keptOneByOne[i] = codes[i];
        }
        PreviewScale.keepScribbles(kept, codes);
        assertArrayEquals(keptOneByOne, kept);
    }

    /** Every box's own number, for at most 256 boxes. */
    private static byte[] boxNumbers(PreviewScale scale) {
        final byte[] numbers = new byte[scale.previewWidth * scale.previewHeight];
        assertTrue(numbers.length <= 256);
        for (int b = 0; b < numbers.length; ++b) numbers[b] = (byte) b;
        return numbers;
    }

    @Test
    void otherLayoutsAreLeftToTheColourModel() {
        assertNull(Images.rgbBytesFromRaster(randomPhoto(BufferedImage.TYPE_USHORT_565_RGB, 8, 8)));
        assertNull(Images.rgbBytesFromRaster(randomPhoto(BufferedImage.TYPE_INT_ARGB_PRE, 8, 8)));
    }
}
