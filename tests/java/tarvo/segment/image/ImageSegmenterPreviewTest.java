package tarvo.segment.image;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static tarvo.segment.algorithm.BptSegmenter.BACKGROUND;
import static tarvo.segment.algorithm.BptSegmenter.FOREGROUND;

import java.awt.image.BufferedImage;
import java.util.concurrent.CancellationException;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicReference;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.EnumSource;

import tarvo.segment.algorithm.TestImages;

/** The preview of initPreview: its masks, the switch to the full pre-segmentation, its failures. */
class ImageSegmenterPreviewTest {
    private static final int SIDE = 256;

    /** A listener that holds the full pre-segmentation at its first report until opened. */
    static final class Gate implements PreviewListener {
        final CountDownLatch reached = new CountDownLatch(1);
        final CountDownLatch open = new CountDownLatch(1);
        final CountDownLatch ended = new CountDownLatch(1);
        final AtomicInteger readyCalls = new AtomicInteger();
        final AtomicReference<Throwable> failure = new AtomicReference<>();

        @Override
        public boolean progress(double fraction) {
            reached.countDown();
            try {
                open.await();
            } catch (InterruptedException e) {
                return false;
            }
            return true;
        }

        @Override
        public void fullReady() {
            readyCalls.incrementAndGet();
            ended.countDown();
        }

        @Override
        public void fullFailed(Throwable thrown) {
            failure.set(thrown);
            ended.countDown();
        }
    }

    /** The middle of the astronaut, SIDE x SIDE. */
    private static BufferedImage smallPhoto() {
        return TestImages.readPhoto("astronaut.png").getSubimage(128, 128, SIDE, SIDE);
    }

    /** Every pixel of the image as a 2 x 2 block. */
    private static BufferedImage doubled(BufferedImage image) {
        final BufferedImage big = new BufferedImage(2 * image.getWidth(), 2 * image.getHeight(), BufferedImage.TYPE_INT_RGB);
        for (int y = 0; y < big.getHeight(); ++y) {
            for (int x = 0; x < big.getWidth(); ++x) big.setRGB(x, y, image.getRGB(x / 2, y / 2));
        }
        return big;
    }

    private static byte[] doubled(byte[] codes, int width, int height) {
        final byte[] big = new byte[4 * codes.length];
        for (int r = 0; r < 2 * height; ++r) {
            for (int c = 0; c < 2 * width; ++c) big[r * 2 * width + c] = codes[(r / 2) * width + c / 2];
        }
        return big;
    }

    /** The boxes of a SIDE x SIDE mask with a neighbour (of eight) of another code. */
    private static boolean[] cutBoxes(byte[] codes) {
        final boolean[] cut = new boolean[codes.length];
        for (int r = 0; r < SIDE; ++r) {
            for (int c = 0; c < SIDE; ++c) {
                for (int dr = -1; dr <= 1; ++dr) {
                    for (int dc = -1; dc <= 1; ++dc) {
                        final int nr = r + dr;
                        final int nc = c + dc;
                        if (nr >= 0 && nr < SIDE && nc >= 0 && nc < SIDE && codes[nr * SIDE + nc] != codes[r * SIDE + c]) {
                            cut[r * SIDE + c] = true;
                        }
                    }
                }
            }
        }
        return cut;
    }

    /** Stroke sets on the small photo: a few bars of each kind, more with each set. */
    private static byte[] strokes(int set) {
        final byte[] codes = TestImages.none(SIDE, SIDE);
        TestImages.mark(codes, SIDE, 100, 150, 120, 126, FOREGROUND);
        TestImages.mark(codes, SIDE, 4, 250, 4, 8, BACKGROUND);
        if (set >= 1) TestImages.mark(codes, SIDE, 200, 204, 60, 200, BACKGROUND);
        if (set >= 2) TestImages.mark(codes, SIDE, 40, 44, 90, 170, FOREGROUND);
        return codes;
    }

    // The photo is the small one doubled, so that the preview (a quarter of its pixels) is the
    // small photo itself: its masks are the small photo's own, doubled. Once the full
    // pre-segmentation has taken over, every mask is that of init, bit for bit.
    @ParameterizedTest
    @EnumSource(ImageSegmenter.Mode.class)
    void previewMasksAreTheScaledCopysAndAfterTheSwitchThoseOfInit(ImageSegmenter.Mode mode) throws InterruptedException {
        final BufferedImage small = smallPhoto();
        final BufferedImage photo = doubled(small);
        final Gate gate = new Gate();
        try (ImageSegmenter previewed = new ImageSegmenter(); ImageSegmenter reference = new ImageSegmenter();
             ImageSegmenter ofSmall = new ImageSegmenter()) {
            previewed.setPreviewPixels(SIDE * SIDE);
            previewed.initPreview(photo, gate);
            try {
                checkPreviewAndSwitch(previewed, reference, ofSmall, small, photo, gate, mode);
            } finally {
                gate.open.countDown();  // close waits for the background work, which waits for the gate
            }
        }
    }

    private static void checkPreviewAndSwitch(ImageSegmenter previewed, ImageSegmenter reference, ImageSegmenter ofSmall,
            BufferedImage small, BufferedImage photo, Gate gate, ImageSegmenter.Mode mode) throws InterruptedException {
        ofSmall.init(small);
        reference.init(photo);
        gate.reached.await();
        assertTrue(previewed.isPreviewing());
        assertTrue(previewed.hasImage());
        assertEquals(2 * SIDE, previewed.width());
        for (int set = 0; set < 3; ++set) {
            final Mask mask = previewed.segment(doubled(strokes(set), SIDE, SIDE), mode);
            assertTrue(mask.isPreview());
            assertEquals(2 * SIDE, mask.width());
            assertEquals(2 * SIDE, mask.height());
            final byte[] smallCodes = ofSmall.segment(strokes(set), mode).codes();
            final byte[] expected = doubled(smallCodes, SIDE, SIDE);
            if (mode == ImageSegmenter.Mode.REFINED) {
                // The refined preview decides the pixels of the boxes along the cut by their colours.
                final byte[] codes = mask.codes();
                final boolean[] cut = cutBoxes(smallCodes);
                int decided = 0;
                for (int i = 0; i < codes.length; ++i) {
                    final int box = (i / (2 * SIDE) / 2) * SIDE + (i % (2 * SIDE)) / 2;
                    if (!cut[box]) assertEquals(expected[i], codes[i], "pixel " + i + " off the cut, stroke set " + set);
                    if (codes[i] != 0) ++decided;
                }
                assertEquals(codes.length, decided);
            } else {
                assertArrayEquals(expected, mask.codes(), "stroke set " + set);
            }
        }
        assertEquals(0, gate.readyCalls.get());
        gate.open.countDown();
        previewed.awaitFull();
        assertFalse(previewed.isPreviewing());
        gate.ended.await();
        assertEquals(1, gate.readyCalls.get());
        for (int set = 0; set < 3; ++set) {
            final byte[] strokes = doubled(strokes(set), SIDE, SIDE);
            final Mask mask = previewed.segment(strokes, mode);
            assertFalse(mask.isPreview());
            assertArrayEquals(reference.segment(strokes, mode).codes(), mask.codes(), "stroke set " + set);
            assertFalse(reference.segment(strokes, mode).isPreview());
        }
    }

    // Painted strokes that do not fall on whole boxes: the preview's refined mask keeps every
    // scribbled pixel's code, as the refined mode does.
    @Test
    void previewRefinedMaskKeepsTheScribbledPixels() {
        final BufferedImage photo = TestImages.readPhoto("astronaut.png");
        final byte[] strokes = TestImages.none(512, 512);
        TestImages.mark(strokes, 512, 201, 260, 243, 246, FOREGROUND);
        TestImages.mark(strokes, 512, 3, 509, 5, 6, BACKGROUND);
        TestImages.mark(strokes, 512, 301, 302, 101, 400, BACKGROUND);
        final Gate gate = new Gate();
        try (ImageSegmenter segmenter = new ImageSegmenter()) {
            segmenter.setPreviewPixels(30000);
            segmenter.initPreview(photo, gate);
            try {
                final Mask mask = segmenter.segment(strokes, ImageSegmenter.Mode.REFINED);
                assertTrue(mask.isPreview());
                final byte[] codes = mask.codes();
                for (int i = 0; i < strokes.length; ++i) {
                    if (strokes[i] != 0) assertEquals(strokes[i], codes[i], "pixel " + i);
                }
                assertEquals(0, mask.count(tarvo.segment.algorithm.BptSegmenter.UNDECIDED));
            } finally {
                gate.open.countDown();
            }
        }
    }

    // A photo with too few pixels for a preview is pre-segmented at once: the listener hears the
    // end before initPreview returns, and every mask is the full one.
    @Test
    void aPhotoTooSmallForAPreviewIsPreSegmentedInFullAtOnce() {
        final BufferedImage photo = smallPhoto();
        final AtomicInteger ready = new AtomicInteger();
        final double[] last = {-1};
        try (ImageSegmenter segmenter = new ImageSegmenter(); ImageSegmenter reference = new ImageSegmenter()) {
            segmenter.initPreview(photo, new PreviewListener() {
                @Override
                public void fullReady() {
                    ready.incrementAndGet();
                }

                @Override
                public boolean progress(double fraction) {
                    last[0] = fraction;
                    return true;
                }
            });
            assertEquals(1, ready.get());
            assertEquals(1.0, last[0]);
            assertFalse(segmenter.isPreviewing());
            reference.init(photo);
            final Mask mask = segmenter.segment(strokes(1));
            assertFalse(mask.isPreview());
            assertArrayEquals(reference.segment(strokes(1)).codes(), mask.codes());
        }
    }

    /** What the full pre-segmentation's listener does at its first report. */
    enum Ending { THROWS, CANCELS }

    // A failure in the background, or a cancel from the listener, releases the image, reaches the
    // listener, and is thrown once by the next call, whichever it is; then no image is held.
    @ParameterizedTest(name = "{0}, heard by {1}")
    @CsvSource({"THROWS, segment", "THROWS, awaitFull", "CANCELS, segment", "CANCELS, awaitFull"})
    void aBackgroundFailureReachesTheListenerAndTheNextCall(Ending ending, String call) throws InterruptedException {
        final RuntimeException thrown = new IllegalStateException("the listener failed");
        final CountDownLatch heard = new CountDownLatch(1);
        final AtomicReference<Throwable> failure = new AtomicReference<>();
        try (ImageSegmenter segmenter = new ImageSegmenter()) {
            segmenter.setPreviewPixels(SIDE * SIDE / 4);
            segmenter.initPreview(doubled(smallPhoto()), new PreviewListener() {
                @Override
                public void fullReady() {
                    heard.countDown();
                }

                @Override
                public void fullFailed(Throwable f) {
                    failure.set(f);
                    heard.countDown();
                }

                @Override
                public boolean progress(double fraction) {
                    if (ending == Ending.THROWS) throw thrown;
                    return false;
                }
            });
            heard.await();
            final Class<? extends Throwable> expected =
                ending == Ending.THROWS ? IllegalStateException.class : CancellationException.class;
            assertEquals(expected, failure.get().getClass());
            if (ending == Ending.THROWS) assertSame(thrown, failure.get());
            assertFalse(segmenter.hasImage());
            assertFalse(segmenter.isPreviewing());
            final byte[] strokes = doubled(strokes(0), SIDE, SIDE);
            final Throwable first = call.equals("segment") ? assertThrows(expected, () -> segmenter.segment(strokes))
                : assertThrows(expected, segmenter::awaitFull);
            assertSame(failure.get(), first);
            final IllegalStateException next = assertThrows(IllegalStateException.class, () -> segmenter.segment(strokes));
            assertTrue(next.getMessage().startsWith("no image is held"), next.getMessage());
        }
    }

    /** Holds every full pre-segmentation behind a preview until its first mask or awaitFull, however long. */
    static Runnable holdingTheFull() {
        final String policy = ImageSegmenter.holdFull;
        final long nanos = ImageSegmenter.holdFullNanos;
        ImageSegmenter.holdFull = "always";
        ImageSegmenter.holdFullNanos = Long.MAX_VALUE;
        return () -> {
            ImageSegmenter.holdFull = policy;
            ImageSegmenter.holdFullNanos = nanos;
        };
    }

    /**
     * Waits until the background thread waits at the hold before the full pre-segmentation (the
     * only timed wait on it), and fails if that pre-segmentation reached its listener first.
     */
    static void awaitHeld(Thread thread, Gate gate) throws InterruptedException {
        while (thread.getState() != Thread.State.TIMED_WAITING) {
            if (gate.reached.getCount() == 0) throw new AssertionError("the full pre-segmentation started before its first mask");
            if (!thread.isAlive()) throw new AssertionError("the background thread ended");
            Thread.sleep(5);
        }
    }

    /** What lets a held full pre-segmentation start. */
    enum Start { FIRST_MASK, AWAIT_FULL }

    // A held full pre-segmentation starts when the first preview mask has been answered, or when
    // awaitFull waits for it, and then gives the masks of init, bit for bit.
    @ParameterizedTest
    @EnumSource(Start.class)
    void aHeldFullPreSegmentationStartsAtTheFirstMaskOrAwaitFull(Start start) throws InterruptedException {
        final BufferedImage photo = doubled(smallPhoto());
        final Gate gate = new Gate();
        final Runnable restore = holdingTheFull();
        try (ImageSegmenter segmenter = new ImageSegmenter(); ImageSegmenter reference = new ImageSegmenter()) {
            segmenter.setPreviewPixels(SIDE * SIDE);
            segmenter.initPreview(photo, gate);
            try {
                awaitHeld(segmenter.fullThread(), gate);
                assertTrue(segmenter.isPreviewing());
                final byte[] strokes = doubled(strokes(1), SIDE, SIDE);
                if (start == Start.FIRST_MASK) {
                    assertTrue(segmenter.segment(strokes).isPreview());
                    // Nothing but the mask could have let it start (the bound only keeps a fault from hanging the run).
                    assertTrue(gate.reached.await(2, TimeUnit.MINUTES), "the first mask did not let it start");
                }
                gate.open.countDown();
                segmenter.awaitFull();
                reference.init(photo);
                for (ImageSegmenter.Mode mode : ImageSegmenter.Mode.values()) {
                    final Mask mask = segmenter.segment(strokes, mode);
                    assertFalse(mask.isPreview());
                    assertArrayEquals(reference.segment(strokes, mode).codes(), mask.codes(), mode.name());
                }
                assertEquals(1, gate.readyCalls.get());
            } finally {
                gate.open.countDown();
            }
        } finally {
            restore.run();
        }
    }

    // Without the hold set either way, it holds when the full pre-segmentation's threads would
    // take every processor the JVM may use.
    @Test
    void theFullPreSegmentationIsHeldWhenItsThreadsTakeEveryProcessor() {
        final String policy = ImageSegmenter.holdFull;
        final int processors = Runtime.getRuntime().availableProcessors();
        try {
            ImageSegmenter.holdFull = "auto";
            assertTrue(ImageSegmenter.holdsFull(processors));
            assertTrue(ImageSegmenter.holdsFull(processors + 3));
            assertEquals(processors > 1, !ImageSegmenter.holdsFull(processors - 1));
            ImageSegmenter.holdFull = "never";
            assertFalse(ImageSegmenter.holdsFull(processors));
            ImageSegmenter.holdFull = "always";
            assertTrue(ImageSegmenter.holdsFull(1));
        } finally {
            ImageSegmenter.holdFull = policy;
        }
    }

    @Test
    void theDefaultTargetShrinksWithPhotosOverTwoMegapixels() {
        final int base = ImageSegmenter.DEFAULT_PREVIEW_PIXELS;
        assertEquals(base, ImageSegmenter.defaultPreviewPixels(640, 480));
        assertEquals(base, ImageSegmenter.defaultPreviewPixels(2048, 1024));  // 2 MP exactly
        assertEquals(Math.round(base / Math.sqrt(2)), ImageSegmenter.defaultPreviewPixels(2048, 2048));
        assertEquals(base / 2, ImageSegmenter.defaultPreviewPixels(4096, 2048));
        assertEquals(base / 2, ImageSegmenter.defaultPreviewPixels(5120, 3200));  // beyond 8 MP: the floor
        assertEquals(base / 2, ImageSegmenter.defaultPreviewPixels(Images.MAX_EXTENT, Images.MAX_EXTENT));
        int last = base;
        for (int side = 1400; side <= 3000; side += 37) {
            final int target = ImageSegmenter.defaultPreviewPixels(side, side);
            assertTrue(target <= last && target >= base / 2, side + ": " + target);
            last = target;
        }
    }

    @Test
    void initPreviewTakesTheDefaultTargetForTheSizeUnlessOneWasSet() {
        final BufferedImage photo = new BufferedImage(3000, 2400, BufferedImage.TYPE_INT_RGB);
        final String policy = ImageSegmenter.holdFull;
        ImageSegmenter.holdFull = "always";  // the full pre-segmentation is not needed here
        try (ImageSegmenter segmenter = new ImageSegmenter()) {
            for (int set : new int[] {0, 20000}) {
                if (set > 0) segmenter.setPreviewPixels(set);
                segmenter.initPreview(photo);
                final PreviewScale scale = segmenter.previewScale();
                final int target = set > 0 ? set : ImageSegmenter.defaultPreviewPixels(3000, 2400);
                assertTrue(set > 0 || target < ImageSegmenter.DEFAULT_PREVIEW_PIXELS);
                final double pixels = (double) scale.previewWidth * scale.previewHeight;
                assertEquals(target, pixels, 0.01 * target, "set " + set);
            }
        } finally {
            ImageSegmenter.holdFull = policy;
        }
    }

    @Test
    void awaitFullWithoutAnImageOrAPreview() throws InterruptedException {
        try (ImageSegmenter segmenter = new ImageSegmenter()) {
            assertThrows(IllegalStateException.class, segmenter::awaitFull);
            segmenter.init(smallPhoto());
            segmenter.awaitFull();  // returns at once: no preview answers
            assertFalse(segmenter.isPreviewing());
            assertThrows(IllegalArgumentException.class, () -> segmenter.setPreviewPixels(0));
            assertThrows(NullPointerException.class, () -> segmenter.initPreview(smallPhoto(), null));
            assertThrows(NullPointerException.class, () -> segmenter.initPreview(null));
            // Checked before the preview is made, which would take it.
            final BufferedImage tooWide = new BufferedImage(40000, 400, BufferedImage.TYPE_BYTE_GRAY);
            assertThrows(IllegalArgumentException.class, () -> segmenter.initPreview(tooWide));
            assertTrue(segmenter.hasImage(), "a refused call keeps the image");
        }
    }
}
