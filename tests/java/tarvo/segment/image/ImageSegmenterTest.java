package tarvo.segment.image;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static tarvo.segment.algorithm.BptSegmenter.BACKGROUND;
import static tarvo.segment.algorithm.BptSegmenter.FOREGROUND;
import static tarvo.segment.algorithm.BptSegmenter.UNDECIDED;

import java.awt.image.BufferedImage;
import java.awt.image.DataBuffer;
import java.awt.image.DataBufferByte;
import java.awt.image.DataBufferInt;
import java.util.Random;
import java.util.concurrent.CancellationException;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

import tarvo.segment.algorithm.BptSegmenter;
import tarvo.segment.algorithm.TestImages;

/** The image API: conversions, the filled odd edges, the mask images and the failures. */
class ImageSegmenterTest {
    private static final int RED = 0xFFFF0000;
    private static final int BLUE = 0xFF0000FF;

    /** A dark left half and a bright right half, with a little noise. */
    private static BufferedImage halves(int width, int height) {
        final TestImages.Rgb rgb = TestImages.halves(width, height, 5);
        final BufferedImage image = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
        for (int i = 0; i < width * height; ++i) {
            final byte[] b = rgb.bytes();
            image.setRGB(i % width, i / width, (b[3 * i] & 0xFF) << 16 | (b[3 * i + 1] & 0xFF) << 8 | (b[3 * i + 2] & 0xFF));
        }
        return image;
    }

    /** Background strokes down the left half, foreground strokes down the right half. */
    private static byte[] bothStrokes(int width, int height) {
        final byte[] scribbles = TestImages.none(width, height);
        TestImages.mark(scribbles, width, 1, height - 2, 1, 2, BACKGROUND);
        TestImages.mark(scribbles, width, 1, height - 2, width - 3, width - 2, FOREGROUND);
        return scribbles;
    }

    // Pixel by pixel: drawing through Graphics2D trips the VM's JNI checks inside the JDK itself.
    private static BufferedImage copyAs(BufferedImage source, int type) {
        final BufferedImage copy = new BufferedImage(source.getWidth(), source.getHeight(), type);
        for (int y = 0; y < source.getHeight(); ++y) {
            for (int x = 0; x < source.getWidth(); ++x) copy.setRGB(x, y, source.getRGB(x, y));
        }
        return copy;
    }

    // Every image type is read through its colour model: the bytes are the sRGB of getRGB, and
    // the mask is the one the raw segmenter gives for them.
    @ParameterizedTest
    @ValueSource(ints = {BufferedImage.TYPE_INT_RGB, BufferedImage.TYPE_INT_ARGB, BufferedImage.TYPE_3BYTE_BGR,
        BufferedImage.TYPE_4BYTE_ABGR, BufferedImage.TYPE_USHORT_565_RGB, BufferedImage.TYPE_BYTE_INDEXED,
        BufferedImage.TYPE_BYTE_GRAY})
    void initTakesAnyImageType(int type) {
        final BufferedImage photo = copyAs(TestImages.readPhoto("astronaut.png").getSubimage(100, 100, 120, 80), type);
        final byte[] rgb = ImageSegmenter.rgbBytes(photo);
        for (int i = 0; i < 120 * 80; ++i) {
            final int argb = photo.getRGB(i % 120, i / 120);
            assertEquals((byte) (argb >> 16), rgb[3 * i]);
            assertEquals((byte) (argb >> 8), rgb[3 * i + 1]);
            assertEquals((byte) argb, rgb[3 * i + 2]);
        }
        final byte[] scribbles = bothStrokes(120, 80);
        final byte[] raw = new byte[120 * 80];
        try (ImageSegmenter segmenter = new ImageSegmenter(); BptSegmenter plain = new BptSegmenter()) {
            segmenter.init(photo);
            assertEquals(120, segmenter.width());
            assertEquals(80, segmenter.height());
            plain.init(rgb, 120, 80);
            plain.segment(scribbles, raw);
            assertArrayEquals(raw, segmenter.segment(scribbles).codes());
        }
    }

    // The odd last column or row takes its neighbour's codes, whatever an earlier call gave; the
    // rest of the mask is the raw segmenter's.
    @ParameterizedTest(name = "{0} x {1}")
    @CsvSource({"13, 10", "10, 13", "13, 11", "12, 10"})
    void oddEdgesTakeTheirNeighboursCodesAndForgetEarlierCalls(int width, int height) {
        final BufferedImage photo = halves(width, height);
        final byte[] both = bothStrokes(width, height);
        final byte[] foregroundOnly = TestImages.none(width, height);
        foregroundOnly[width + 1] = FOREGROUND;
        try (ImageSegmenter segmenter = new ImageSegmenter(); BptSegmenter plain = new BptSegmenter()) {
            segmenter.init(photo);
            plain.init(ImageSegmenter.rgbBytes(photo), width, height);
            final byte[] raw = new byte[width * height];
            plain.segment(both, raw);
            final Mask first = segmenter.segment(both);
            assertArrayEquals(new byte[width * height], segmenter.segment(foregroundOnly).codes());
            final Mask again = segmenter.segment(both);
            assertArrayEquals(first.codes(), again.codes(), "no dependence on the call in between");
            for (int r = 0; r < height; ++r) {
                for (int c = 0; c < width; ++c) {
                    final int rr = Math.min(r, height / 2 * 2 - 1);
                    final int cc = Math.min(c, width / 2 * 2 - 1);
                    assertEquals(raw[rr * width + cc], again.code(r, c), "at " + r + "," + c);
                }
            }
            assertEquals(FOREGROUND, again.code(height - 1, width - 1));
            assertEquals(BACKGROUND, again.code(height - 1, 0));
        }
    }

    @Test
    void maskGivesItsCodesAndImages() {
        final int width = 40;
        final int height = 30;
        final BufferedImage photo = halves(width, height);
        final byte[] scribbles = bothStrokes(width, height);
        final Mask mask;
        try (ImageSegmenter segmenter = new ImageSegmenter()) {
            segmenter.init(photo);
            mask = segmenter.segment(scribbles);
            scribbles[0] = FOREGROUND;  // the mask keeps its own copy
        }
        assertEquals(width, mask.width());
        assertEquals(height, mask.height());
        final byte[] codes = mask.codes();
        codes[0] = 77;
        assertEquals(BACKGROUND, mask.codes()[0], "codes() is a copy");
        assertEquals(width * height, mask.count(FOREGROUND) + mask.count(BACKGROUND) + mask.count(UNDECIDED));
        assertEquals(width * height / 2, mask.count(FOREGROUND));
        assertThrows(IndexOutOfBoundsException.class, () -> mask.code(height, 0));
        assertThrows(IndexOutOfBoundsException.class, () -> mask.code(0, -1));

        final BufferedImage grey = mask.toImage();
        final BufferedImage cutout = mask.toCutout();
        final BufferedImage overlay = mask.toOverlay();
        assertEquals(BufferedImage.TYPE_BYTE_GRAY, grey.getType());
        assertEquals(BufferedImage.TYPE_INT_ARGB, cutout.getType());
        for (int r = 0; r < height; ++r) {
            for (int c = 0; c < width; ++c) {
                final boolean foreground = mask.code(r, c) == FOREGROUND;
                assertEquals(foreground ? 255 : 0, grey.getRaster().getSample(c, r, 0));
                assertEquals(foreground ? photo.getRGB(c, r) : 0, cutout.getRGB(c, r), "cut-out at " + r + "," + c);
            }
        }
        assertEquals(BLUE, overlay.getRGB(1, 5));
        assertEquals(RED, overlay.getRGB(width - 3, 5));
        assertEquals(photo.getRGB(30, 12), overlay.getRGB(30, 12), "foreground kept");
        assertTrue((overlay.getRGB(8, 12) & 0xFF) < (photo.getRGB(8, 12) & 0xFF) / 2, "background dimmed");
    }

    /** The raw samples of an image's raster, ints or bytes. */
    private static Object samples(BufferedImage image) {
        final DataBuffer buffer = image.getRaster().getDataBuffer();
        if (buffer instanceof DataBufferInt ints) return ints.getData();
        return ((DataBufferByte) buffer).getData();
    }

    private static int shaded(int rgb, double factor) {
        return 0xFF000000 | (int) (((rgb >> 16) & 0xFF) * factor) << 16 | (int) (((rgb >> 8) & 0xFF) * factor) << 8
            | (int) ((rgb & 0xFF) * factor);
    }

    // The mask's images hold, sample for sample, what a pixel at a time through setSample and
    // setRGB would store: every code and scribble on random colours, on an odd width.
    @Test
    void maskImagesHoldWhatPixelByPixelDrawingStores() {
        final int width = 37;
        final int height = 23;
        final Random random = new Random(5);
        final byte[] rgb = new byte[3 * width * height];
        random.nextBytes(rgb);
        final byte[] codes = new byte[width * height];
        final byte[] scribbles = new byte[width * height];
        for (int i = 0; i < codes.length; ++i) {
            codes[i] = (byte) random.nextInt(3);
            if (random.nextInt(5) == 0) scribbles[i] = (byte) (1 + random.nextInt(2));
        }
        final Mask mask = new Mask(width, height, codes, scribbles, rgb);
        final BufferedImage grey = new BufferedImage(width, height, BufferedImage.TYPE_BYTE_GRAY);
        final BufferedImage overlay = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
        final BufferedImage cutout = new BufferedImage(width, height, BufferedImage.TYPE_INT_ARGB);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                final int i = y * width + x;
                final int photo = 0xFF000000 | (rgb[3 * i] & 0xFF) << 16 | (rgb[3 * i + 1] & 0xFF) << 8 | (rgb[3 * i + 2] & 0xFF);
                grey.getRaster().setSample(x, y, 0, codes[i] == FOREGROUND ? 255 : codes[i] == BACKGROUND ? 0 : Mask.UNDECIDED_GREY);
                final int shown = scribbles[i] == FOREGROUND ? RED : scribbles[i] == BACKGROUND ? BLUE
                    : codes[i] == FOREGROUND ? photo : shaded(photo, codes[i] == BACKGROUND ? 0.3 : 0.65);
                overlay.setRGB(x, y, shown);
                cutout.setRGB(x, y, codes[i] == FOREGROUND ? photo : 0);
            }
        }
        assertArrayEquals((byte[]) samples(grey), (byte[]) samples(mask.toImage()));
        assertArrayEquals((int[]) samples(overlay), (int[]) samples(mask.toOverlay()));
        assertArrayEquals((int[]) samples(cutout), (int[]) samples(mask.toCutout()));
    }

    // Strokes painted as an image read as the tool reads them, also from a grey image of codes.
    @Test
    void paintedStrokesMeanTheirCodes() {
        final BufferedImage photo = halves(40, 30);
        final BufferedImage painted = new BufferedImage(40, 30, BufferedImage.TYPE_INT_ARGB);
        final BufferedImage grey = new BufferedImage(40, 30, BufferedImage.TYPE_BYTE_GRAY);
        for (int r = 1; r < 28; ++r) {
            painted.setRGB(1, r, BLUE);
            painted.setRGB(37, r, RED);
            grey.getRaster().setSample(1, r, 0, 2);
            grey.getRaster().setSample(37, r, 0, 1);
        }
        painted.setRGB(10, 10, 0x80FF0000);  // not opaque: no scribble
        try (ImageSegmenter segmenter = new ImageSegmenter()) {
            segmenter.init(photo);
            final byte[] expected = segmenter.segment(bothStrokes(40, 30)).codes();
            assertArrayEquals(expected, segmenter.segment(painted).codes());
            assertArrayEquals(expected, segmenter.segment(grey).codes());
        }
        assertEquals(UNDECIDED, ImageSegmenter.scribbleCodes(painted)[10 * 40 + 10]);
    }

    @Test
    void refusesWhatItCannotSegmentAndKeepsItsImage() {
        final ImageSegmenter segmenter = new ImageSegmenter();
        try {
            assertFalse(segmenter.hasImage());
            assertEquals(0, segmenter.width());
            assertThrows(IllegalStateException.class, () -> segmenter.segment(new byte[0]));
            segmenter.init(halves(40, 30));
            assertThrows(IllegalArgumentException.class, () -> segmenter.segment(new byte[40 * 30 - 1]));
            assertThrows(IllegalArgumentException.class, () -> segmenter.segment(new BufferedImage(30, 40, BufferedImage.TYPE_INT_RGB)));
            assertThrows(NullPointerException.class, () -> segmenter.segment((byte[]) null));
            assertThrows(NullPointerException.class, () -> segmenter.init(null));
            assertThrows(NullPointerException.class, () -> segmenter.init(halves(8, 8), null));
            final IllegalArgumentException tooWide = assertThrows(IllegalArgumentException.class,
                () -> segmenter.init(new BufferedImage(32768, 1, BufferedImage.TYPE_BYTE_GRAY)));
            assertTrue(tooWide.getMessage().contains("32768 x 1"), tooWide.getMessage());
            assertTrue(segmenter.hasImage());
            assertEquals(40 * 30 / 2, segmenter.segment(bothStrokes(40, 30)).count(FOREGROUND));
        } finally {
            segmenter.close();
        }
        assertFalse(segmenter.hasImage());
        assertThrows(IllegalStateException.class, () -> segmenter.segment(bothStrokes(40, 30)));
        segmenter.close();  // twice does nothing
    }

    // A checkerboard of scribbles on noise cuts the image into far more zones than one call holds.
    @Test
    void tooManyZonesSaysWhatToDoAndReleasesTheImage() {
        final TestImages.Rgb noise = TestImages.noise(300, 300, 21);
        final BufferedImage photo = new BufferedImage(300, 300, BufferedImage.TYPE_INT_RGB);
        for (int i = 0; i < noise.size(); ++i) {
            final byte[] b = noise.bytes();
            photo.setRGB(i % 300, i / 300, (b[3 * i] & 0xFF) << 16 | (b[3 * i + 1] & 0xFF) << 8 | (b[3 * i + 2] & 0xFF));
        }
        final byte[] checkerboard = new byte[noise.size()];
        for (int i = 0; i < checkerboard.length; ++i) checkerboard[i] = (i / 300 + i % 300) % 2 == 0 ? FOREGROUND : BACKGROUND;
        try (ImageSegmenter segmenter = new ImageSegmenter()) {
            segmenter.init(photo);
            final RuntimeException e = assertThrows(RuntimeException.class, () -> segmenter.segment(checkerboard));
            assertTrue(e.getMessage().contains("too many") || e.getMessage().contains("more zones"), e.getMessage());
            assertTrue(e.getMessage().contains("refined mode"), e.getMessage());
            assertTrue(e.getMessage().contains("neighbourhoods_ExtractReg -> TOO MANY REGIONS!"), e.getMessage());
            assertFalse(segmenter.hasImage());
            assertThrows(IllegalStateException.class, () -> segmenter.segment(checkerboard));
        }
    }

    // The refined mode is the raw segmentRefined, odd edges included (it decides them itself),
    // decides every pixel, and takes the strokes that are too many zones for the exact mode.
    @ParameterizedTest(name = "{0} x {1}")
    @CsvSource({"13, 11", "40, 30"})
    void refinedModeIsTheRawRefinedMaskAndHasNoZoneLimit(int width, int height) {
        final BufferedImage photo = halves(width, height);
        final byte[] both = bothStrokes(width, height);
        final byte[] checkerboard = new byte[width * height];
        for (int i = 0; i < checkerboard.length; ++i) checkerboard[i] = (i / width + i % width) % 2 == 0 ? FOREGROUND : BACKGROUND;
        try (ImageSegmenter segmenter = new ImageSegmenter(); BptSegmenter plain = new BptSegmenter()) {
            segmenter.init(photo);
            plain.init(ImageSegmenter.rgbBytes(photo), width, height);
            for (byte[] scribbles : new byte[][] {both, checkerboard}) {
                final byte[] raw = new byte[width * height];
                plain.segmentRefined(scribbles, raw);
                final Mask mask = segmenter.segment(scribbles, ImageSegmenter.Mode.REFINED);
                assertArrayEquals(raw, mask.codes());
                assertEquals(0, mask.count(UNDECIDED));
            }
            assertTrue(segmenter.hasImage());
            assertArrayEquals(segmenter.segment(both).codes(), segmenter.segment(both, ImageSegmenter.Mode.EXACT).codes());
            assertThrows(NullPointerException.class, () -> segmenter.segment(both, null));
        }
    }

    @Test
    void progressAndCancelReachTheImageApi() {
        final BufferedImage photo = TestImages.readPhoto("astronaut.png");
        final byte[] scribbles = bothStrokes(photo.getWidth(), photo.getHeight());
        try (ImageSegmenter plain = new ImageSegmenter(); ImageSegmenter listened = new ImageSegmenter()) {
            plain.init(photo);
            final double[] last = {-1};
            listened.init(photo, f -> {
                last[0] = f;
                return true;
            });
            assertEquals(1.0, last[0]);
            assertArrayEquals(plain.segment(scribbles).codes(), listened.segment(scribbles).codes());

            assertThrows(CancellationException.class, () -> listened.init(photo, f -> f < 0.2));
            assertFalse(listened.hasImage());
            assertEquals(0, listened.width());
            assertThrows(IllegalStateException.class, () -> listened.segment(scribbles));
        }
    }
}
