package tarvo.segment.algorithm;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static tarvo.segment.algorithm.BptSegmenter.BACKGROUND;
import static tarvo.segment.algorithm.BptSegmenter.FOREGROUND;

import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

import tarvo.segment.algorithm.TestImages.Rgb;

/** The refined mode from Java, on the coffee photo. */
class BptSegmenterRefinedTest {
    private static final int UNTOUCHED = 7;
    /** The spoon's bowl on the coffee photo: rows and columns of a box around it. */
    private static final int SPOON_TOP = 200;
    private static final int SPOON_BOTTOM = 335;
    private static final int SPOON_LEFT = 315;
    private static final int SPOON_RIGHT = 415;

    private static Rgb coffee;

    @BeforeAll
    static void readPhotos() {
        coffee = TestImages.rgbOf(TestImages.readPhoto("coffee.png"));
    }

    private static byte[] spoonStrokes(int width, int height) {
        final byte[] scribbles = TestImages.none(width, height);
        TestImages.mark(scribbles, width, 255, 262, 345, 375, FOREGROUND);
        TestImages.mark(scribbles, width, 0, 4, 0, width, BACKGROUND);
        TestImages.mark(scribbles, width, height - 4, height, 0, width, BACKGROUND);
        TestImages.mark(scribbles, width, 0, height, 0, 4, BACKGROUND);
        TestImages.mark(scribbles, width, 0, height, width - 4, width, BACKGROUND);
        return scribbles;
    }

    private static int foregroundOutsideTheSpoon(byte[] result, int width, int height) {
        int count = 0;
        for (int r = 0; r < height; ++r) {
            for (int c = 0; c < width; ++c) {
                final boolean inBox = r >= SPOON_TOP && r < SPOON_BOTTOM && c >= SPOON_LEFT && c < SPOON_RIGHT;
                if (!inBox && result[r * width + c] == FOREGROUND) ++count;
            }
        }
        return count;
    }

    // A small stroke on the spoon, which merged late with the cup and the saucer: the exact mode
    // floods them, the refined one keeps to the spoon and decides every pixel.
    @Test
    void aSmallObjectDoesNotLeakIntoWhatItMergedWith() {
        final int width = coffee.width();
        final int height = coffee.height();
        final byte[] scribbles = spoonStrokes(width, height);
        try (BptSegmenter segmenter = new BptSegmenter()) {
            segmenter.init(coffee.bytes(), width, height);
            final byte[] exact = TestImages.filled(width * height, UNTOUCHED);
            segmenter.segment(scribbles, exact);
            final byte[] refined = TestImages.filled(width * height, UNTOUCHED);
            segmenter.segmentRefined(scribbles, refined);

            assertTrue(foregroundOutsideTheSpoon(exact, width, height) > width * height / 20,
                "the exact mode leaks here: " + foregroundOutsideTheSpoon(exact, width, height));
            assertTrue(foregroundOutsideTheSpoon(refined, width, height) < width * height / 200,
                "refined foreground outside the spoon: " + foregroundOutsideTheSpoon(refined, width, height));
            int spoon = 0;
            for (int i = 0; i < refined.length; ++i) {
                assertTrue(refined[i] == FOREGROUND || refined[i] == BACKGROUND, "code " + refined[i] + " at " + i);
                if (scribbles[i] != 0) assertEquals(scribbles[i], refined[i], "scribble at " + i);
                if (refined[i] == FOREGROUND) ++spoon;
            }
            assertTrue(spoon > 2000, "spoon pixels: " + spoon);
        }
    }

    // Same photo, same strokes: the same mask from a fresh object, after other calls of either
    // mode, and again.
    @Test
    void theMaskDependsOnlyOnThePhotoAndTheStrokes() {
        final Rgb crop = TestImages.rgbOf(TestImages.readPhoto("coffee.png").getSubimage(150, 40, 301, 201));
        final byte[] strokes = TestImages.none(crop.width(), crop.height());
        TestImages.mark(strokes, crop.width(), 80, 86, 60, 160, FOREGROUND);
        TestImages.mark(strokes, crop.width(), 0, 3, 0, crop.width(), BACKGROUND);
        TestImages.mark(strokes, crop.width(), 190, 201, 0, crop.width(), BACKGROUND);
        final byte[] other = TestImages.none(crop.width(), crop.height());
        TestImages.mark(other, crop.width(), 50, 60, 50, 150, FOREGROUND);
        TestImages.mark(other, crop.width(), 150, 160, 10, 290, BACKGROUND);
        try (BptSegmenter first = new BptSegmenter(); BptSegmenter second = new BptSegmenter()) {
            first.init(crop.bytes(), crop.width(), crop.height());
            second.init(crop.bytes(), crop.width(), crop.height());
            final byte[] expected = new byte[crop.size()];
            first.segmentRefined(other, expected);
            first.segmentRefined(strokes, expected);
            final byte[] again = new byte[crop.size()];
            second.segment(other, again);
            second.segmentRefined(other, again);
            second.segmentRefined(strokes, again);
            assertArrayEquals(expected, again);
            // The odd last row and column copy their neighbours.
            for (int r = 0; r < crop.height(); ++r) {
                assertEquals(expected[r * crop.width() + crop.width() - 2], expected[r * crop.width() + crop.width() - 1]);
            }
            for (int c = 0; c < crop.width(); ++c) {
                assertEquals(expected[(crop.height() - 2) * crop.width() + c], expected[(crop.height() - 1) * crop.width() + c]);
            }
        }
    }

    @Test
    void withoutANativeObjectNothingHappens() {
        final byte[] result = TestImages.filled(16, UNTOUCHED);
        try (BptSegmenter segmenter = new BptSegmenter()) {
            segmenter.segmentRefined(new byte[16], result);
            segmenter.finish();
            segmenter.segmentRefined(new byte[16], result);
        }
        assertArrayEquals(TestImages.filled(16, UNTOUCHED), result);
    }
}
