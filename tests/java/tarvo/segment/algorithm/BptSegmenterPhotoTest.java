package tarvo.segment.algorithm;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;
import static tarvo.segment.algorithm.BptSegmenter.BACKGROUND;
import static tarvo.segment.algorithm.BptSegmenter.FOREGROUND;
import static tarvo.segment.algorithm.BptSegmenter.UNDECIDED;

import java.lang.management.GarbageCollectorMXBean;
import java.lang.management.ManagementFactory;
import java.util.ArrayList;
import java.util.List;
import java.util.Random;
import java.util.concurrent.atomic.AtomicLong;

import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

import tarvo.segment.algorithm.TestImages.Rgb;

/** End to end through the engine: photos with strokes, repeated calls, odd extents, failures. */
class BptSegmenterPhotoTest {
    private static final int UNTOUCHED = 7;

    /** The cat photo, 451 x 300: its odd last column has no tree leaf. */
    private static Rgb cat;

    @BeforeAll
    static void readPhotos() {
        cat = TestImages.rgbOf(TestImages.readPhoto("chelsea.png"));
    }

    /** Random rectangular strokes of both kinds, some of them crossing the last column. */
    private static byte[] randomStrokes(int width, int height, long seed, int count) {
        final Random random = new Random(seed);
        final byte[] scribbles = TestImages.none(width, height);
        for (int i = 0; i < count; ++i) {
            final int r0 = random.nextInt(height - 4);
            final int c0 = random.nextInt(width - 4);
            final boolean across = random.nextBoolean();
            final int r1 = Math.min(height, r0 + (across ? 3 : 4 + random.nextInt(height / 3)));
            final int c1 = Math.min(width, c0 + (across ? 4 + random.nextInt(width / 3) : 3));
            TestImages.mark(scribbles, width, r0, r1, c0, c1, i % 2 == 0 ? FOREGROUND : BACKGROUND);
        }
        TestImages.mark(scribbles, width, height / 2, height / 2 + 5, width - 1, width, FOREGROUND);
        return scribbles;
    }

    private static byte[] segment(BptSegmenter segmenter, byte[] scribbles) {
        final byte[] result = TestImages.filled(scribbles.length, UNTOUCHED);
        segmenter.segment(scribbles, result);
        return result;
    }

    @Test
    void scribbledPixelsWithALeafKeepTheirLabel() {
        final int width = cat.width();
        final int height = cat.height();
        final int leafWidth = width / 2 * 2;
        final int leafHeight = height / 2 * 2;
        try (BptSegmenter segmenter = new BptSegmenter()) {
            segmenter.init(cat.bytes(), width, height);
            for (long seed = 1; seed <= 3; ++seed) {
                final byte[] scribbles = randomStrokes(width, height, seed, 12);
                final byte[] result = segment(segmenter, scribbles);
                int foreground = 0;
                int background = 0;
                for (int r = 0; r < height; ++r) {
                    for (int c = 0; c < width; ++c) {
                        final int i = r * width + c;
                        assertTrue(result[i] == FOREGROUND || result[i] == BACKGROUND || result[i] == UNDECIDED,
                            "code " + result[i] + " at " + r + "," + c);
                        if (result[i] == FOREGROUND) ++foreground;
                        if (result[i] == BACKGROUND) ++background;
                        if (r < leafHeight && c < leafWidth && scribbles[i] != 0) {
                            assertEquals(scribbles[i], result[i], "seed " + seed + " at " + r + "," + c);
                        }
                    }
                }
                assertTrue(foreground > 0 && background > 0, "seed " + seed);
            }
        }
    }

    // The pre-segmentation is shared, yet no call may leak into the next.
    @Test
    void successiveCallsGiveWhatFreshObjectsGive() {
        final Rgb crop = TestImages.rgbOf(TestImages.readPhoto("coffee.png").getSubimage(150, 40, 160, 120));
        final List<byte[]> strokeSets = new ArrayList<>();
        for (long seed = 10; seed < 14; ++seed) strokeSets.add(randomStrokes(crop.width(), crop.height(), seed, 6));
        final byte[] onlyForeground = TestImages.none(crop.width(), crop.height());
        TestImages.mark(onlyForeground, crop.width(), 10, 20, 10, 20, FOREGROUND);
        strokeSets.add(2, onlyForeground);

        try (BptSegmenter shared = new BptSegmenter()) {
            shared.init(crop.bytes(), crop.width(), crop.height());
            for (byte[] scribbles : strokeSets) {
                try (BptSegmenter fresh = new BptSegmenter()) {
                    fresh.init(crop.bytes(), crop.width(), crop.height());
                    assertArrayEquals(segment(fresh, scribbles), segment(shared, scribbles));
                }
            }
        }
    }

    // A photo large enough that the threaded passes cut their work into parts: every thread count,
    // set before init or between calls, gives the masks of one thread.
    @Test
    void theThreadCountChangesNoMask() {
        final int width = cat.width();
        final int height = cat.height();
        try (BptSegmenter one = new BptSegmenter(); BptSegmenter many = new BptSegmenter()) {
            assertTrue(one.threads() >= 1 && one.threads() <= 4);
            one.setThreads(1);
            assertEquals(1, one.threads());
            many.setThreads(4);
            one.init(cat.bytes(), width, height);
            many.init(cat.bytes(), width, height);
            for (long seed = 21; seed <= 23; ++seed) {
                final byte[] scribbles = randomStrokes(width, height, seed, 12);
                final byte[] expected = segment(one, scribbles);
                for (int threads : new int[] {4, 2, 3, 0}) {
                    many.setThreads(threads);
                    assertEquals(Math.max(1, threads), many.threads());
                    assertArrayEquals(expected, segment(many, scribbles), "seed " + seed + ", " + threads + " threads");
                }
            }
        }
    }

    // Pixels of an odd last row or column have no leaf: with both kinds of scribble they show what
    // the native mask plane held: background in a fresh plane, undecided once a call without both
    // kinds has filled the plane. Every init from Java starts a fresh plane.
    @ParameterizedTest(name = "{0} x {1}")
    @CsvSource({"41, 30", "30, 41", "41, 41"})
    void oddLastRowOrColumnShowsThePreviousMask(int width, int height) {
        final Rgb image = TestImages.halves(width, height, 8);
        final byte[] both = TestImages.none(width, height);
        TestImages.mark(both, width, 4, 20, 4, 8, FOREGROUND);
        TestImages.mark(both, width, 4, 20, width - 10, width - 6, BACKGROUND);
        final byte[] foregroundOnly = TestImages.none(width, height);
        TestImages.mark(foregroundOnly, width, 4, 20, 4, 8, FOREGROUND);

        try (BptSegmenter segmenter = new BptSegmenter()) {
            segmenter.init(image.bytes(), width, height);
            assertOutside(segment(segmenter, both), width, height, BACKGROUND);
            assertArrayEquals(new byte[width * height], segment(segmenter, foregroundOnly));
            final byte[] after = segment(segmenter, both);
            assertOutside(after, width, height, UNDECIDED);
            assertEquals(FOREGROUND, after[5 * width + 5]);
            assertEquals(BACKGROUND, after[5 * width + width - 8]);

            segmenter.init(image.bytes(), width, height);
            assertOutside(segment(segmenter, both), width, height, BACKGROUND);
        }
    }

    private static void assertOutside(byte[] result, int width, int height, byte expected) {
        for (int r = 0; r < height; ++r) {
            for (int c = 0; c < width; ++c) {
                if (r >= height / 2 * 2 || c >= width / 2 * 2) {
                    assertEquals(expected, result[r * width + c], "at " + r + "," + c);
                }
            }
        }
    }

    // Scribbling every pixel of a noisy image, alternating the kinds, makes nearly every leaf a
    // zone of its own: far beyond the 14999 zones one call can hold.
    @Test
    void tooManyZonesFailsTheCallAndReleasesTheSegmenter() {
        final Rgb noise = TestImages.noise(300, 300, 21);
        final byte[] checkerboard = new byte[noise.size()];
        for (int i = 0; i < checkerboard.length; ++i) {
            checkerboard[i] = ((i / 300 + i % 300) % 2 == 0) ? FOREGROUND : BACKGROUND;
        }
        try (BptSegmenter segmenter = new BptSegmenter()) {
            segmenter.init(noise.bytes(), noise.width(), noise.height());
            final byte[] result = TestImages.filled(noise.size(), UNTOUCHED);
            final RuntimeException e = assertThrows(RuntimeException.class, () -> segmenter.segment(checkerboard, result));
            assertEquals(RuntimeException.class, e.getClass());
            assertEquals("neighbourhoods_ExtractReg -> TOO MANY REGIONS!", e.getMessage());
            assertEquals(0, segmenter.nativePeer());
            assertArrayEquals(TestImages.filled(noise.size(), UNTOUCHED), result);

            final byte[] simple = TestImages.none(noise.width(), noise.height());
            TestImages.mark(simple, noise.width(), 10, 20, 10, 20, FOREGROUND);
            TestImages.mark(simple, noise.width(), 200, 210, 200, 210, BACKGROUND);
            assertArrayEquals(TestImages.filled(noise.size(), UNTOUCHED), segment(segmenter, simple));

            segmenter.init(noise.bytes(), noise.width(), noise.height());
            assertNotEquals(0, segmenter.nativePeer());
            assertEquals(FOREGROUND, segment(segmenter, simple)[15 * 300 + 15]);
        }
    }

    // init copies the pixels out before the pre-segmentation, so the VM may collect garbage while
    // it runs; an array held in a critical region would hold every collection back until the end.
    // The test thread asks for a full collection while init runs: it must return before init ends.
    // (Waiting for a collection that allocation triggers depends on the heap's size and the
    // machine's load; an explicit one waits for a critical region and for nothing else.)
    @Test
    void garbageIsCollectedDuringInit() throws InterruptedException {
        final Rgb photo = TestImages.rgbOf(TestImages.readPhoto("coffee.png"));
        final AtomicLong initEnd = new AtomicLong();
        try (BptSegmenter segmenter = new BptSegmenter()) {
            final Thread worker = new Thread(() -> {
                segmenter.init(photo.bytes(), photo.width(), photo.height());
                initEnd.set(System.nanoTime());
            });
            worker.start();
            Thread.sleep(50);
            final long collectionStart = System.nanoTime();
            final long collections = collectionCount();
            System.gc();
            final long collectionEnd = System.nanoTime();
            final boolean collected = collectionCount() != collections;
            worker.join();
            final double initMillisAfterStart = (initEnd.get() - collectionStart) / 1e6;
            assumeTrue(initMillisAfterStart > 100,
                "init ended " + initMillisAfterStart + " ms after the collection started, too soon to tell");
            assertTrue(collected, "no collection while init ran");
            assertTrue(collectionEnd < initEnd.get(), "the collection waited for init to end");
        }
    }

    private static long collectionCount() {
        long count = 0;
        for (GarbageCollectorMXBean bean : ManagementFactory.getGarbageCollectorMXBeans()) count += bean.getCollectionCount();
        return count;
    }
}
