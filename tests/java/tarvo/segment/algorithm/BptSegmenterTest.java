package tarvo.segment.algorithm;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static tarvo.segment.algorithm.BptSegmenter.BACKGROUND;
import static tarvo.segment.algorithm.BptSegmenter.FOREGROUND;

import java.io.IOException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.Arrays;
import java.util.stream.Stream;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;

import tarvo.segment.algorithm.TestImages.Rgb;

/** The Java-visible contract of the natives: lifecycle, argument checks, tiny images. */
class BptSegmenterTest {
    private static final int UNTOUCHED = 7;

    /** 16 x 12 halves image with a foreground stroke on the left and a background one on the right. */
    private static final Rgb IMAGE = TestImages.halves(16, 12, 3);

    private static byte[] strokes() {
        final byte[] scribbles = TestImages.none(IMAGE.width(), IMAGE.height());
        TestImages.mark(scribbles, IMAGE.width(), 2, 10, 2, 4, FOREGROUND);
        TestImages.mark(scribbles, IMAGE.width(), 2, 10, 12, 14, BACKGROUND);
        return scribbles;
    }

    private static byte[] segmentOnce(BptSegmenter segmenter) {
        final byte[] result = TestImages.filled(IMAGE.size(), UNTOUCHED);
        segmenter.segment(strokes(), result);
        return result;
    }

    @Test
    void peerIsZeroBeforeInitSetByInitAndZeroAfterFinish() {
        final BptSegmenter segmenter = new BptSegmenter();
        assertEquals(0, segmenter.nativePeer());
        segmenter.init(IMAGE.bytes(), IMAGE.width(), IMAGE.height());
        assertNotEquals(0, segmenter.nativePeer());
        segmenter.finish();
        assertEquals(0, segmenter.nativePeer());
    }

    @Test
    void finishBeforeInitAndTwiceDoesNothing() {
        final BptSegmenter segmenter = new BptSegmenter();
        segmenter.finish();
        assertEquals(0, segmenter.nativePeer());
        segmenter.init(IMAGE.bytes(), IMAGE.width(), IMAGE.height());
        segmenter.finish();
        segmenter.finish();
        assertEquals(0, segmenter.nativePeer());
    }

    @Test
    void segmentWithoutNativeSegmenterIsSilentAndLeavesResult() {
        final BptSegmenter segmenter = new BptSegmenter();
        final byte[] before = segmentOnce(segmenter);
        assertArrayEquals(TestImages.filled(IMAGE.size(), UNTOUCHED), before);
        segmenter.segment(null, null);  // the arguments are not even looked at
        segmenter.segment(new byte[1], new byte[0]);

        segmenter.init(IMAGE.bytes(), IMAGE.width(), IMAGE.height());
        segmenter.finish();
        final byte[] after = segmentOnce(segmenter);
        assertArrayEquals(TestImages.filled(IMAGE.size(), UNTOUCHED), after);
    }

    @Test
    void closeReleasesTheNativeSegmenter() {
        final BptSegmenter outer;
        try (BptSegmenter segmenter = new BptSegmenter()) {
            segmenter.init(IMAGE.bytes(), IMAGE.width(), IMAGE.height());
            assertNotEquals(0, segmenter.nativePeer());
            outer = segmenter;
        }
        assertEquals(0, outer.nativePeer());
    }

    /** Declares fields of the natives' names, with values that would crash a native that used them. */
    static final class Shadow extends BptSegmenter {
        long peer = 0x1000L;
        Object cleanup = "not a cleanup action";
    }

    static final class Plain extends BptSegmenter {}

    private static byte[] expectedMask() {
        try (BptSegmenter segmenter = new BptSegmenter()) {
            segmenter.init(IMAGE.bytes(), IMAGE.width(), IMAGE.height());
            return segmentOnce(segmenter);
        }
    }

    // The natives use the fields of BptSegmenter itself: a subclass field of the same name
    // neither hides them nor receives the native address.
    @Test
    void shadowingFieldsNeitherCrashNorReceiveTheNativeObject() {
        final Shadow shadow = new Shadow();
        shadow.segment(new byte[1], new byte[1]);  // no native object yet: silent
        assertArrayEquals(TestImages.filled(IMAGE.size(), UNTOUCHED), segmentOnce(shadow));
        shadow.finish();

        shadow.init(IMAGE.bytes(), IMAGE.width(), IMAGE.height());
        assertNotEquals(0, shadow.nativePeer());
        assertEquals(0x1000L, shadow.peer);
        assertEquals("not a cleanup action", shadow.cleanup);
        assertArrayEquals(expectedMask(), segmentOnce(shadow));
        shadow.finish();
        assertEquals(0, shadow.nativePeer());
        assertEquals(0x1000L, shadow.peer);
        shadow.finish();
    }

    @Test
    void plainSubclassBehavesAsTheClass() {
        try (Plain plain = new Plain()) {
            plain.init(IMAGE.bytes(), IMAGE.width(), IMAGE.height());
            assertNotEquals(0, plain.nativePeer());
            assertArrayEquals(expectedMask(), segmentOnce(plain));
        }
    }

    @Test
    void nativeMethodsAreSynchronized() throws NoSuchMethodException {
        final Method[] methods = {
            BptSegmenter.class.getMethod("init", byte[].class, int.class, int.class),
            BptSegmenter.class.getMethod("segment", byte[].class, byte[].class),
            BptSegmenter.class.getMethod("finish"),
        };
        for (Method method : methods) {
            assertTrue(Modifier.isNative(method.getModifiers()), method.getName());
            assertTrue(Modifier.isSynchronized(method.getModifiers()), method.getName());
        }
    }

    // Both kinds of scribble are present, yet an image with 4 or fewer rows or columns has no
    // tree, so everything is undecided (the engine prints its warning on standard error).
    @ParameterizedTest(name = "{0} x {1}")
    @CsvSource({"1, 1", "4, 100", "100, 4", "3, 50", "50, 2", "1, 30", "4, 4", "2, 7"})
    void tinyImagesGiveAllUndecided(int width, int height) {
        final Rgb image = TestImages.noise(width, height, 11);
        final byte[] scribbles = TestImages.none(width, height);
        scribbles[0] = FOREGROUND;
        scribbles[scribbles.length - 1] = BACKGROUND;
        try (BptSegmenter segmenter = new BptSegmenter()) {
            segmenter.init(image.bytes(), width, height);
            assertNotEquals(0, segmenter.nativePeer());
            final byte[] result = TestImages.filled(image.size(), UNTOUCHED);
            segmenter.segment(scribbles, result);
            assertArrayEquals(new byte[image.size()], result);
        }
    }

    static Stream<Arguments> badInitArguments() {
        return Stream.of(
            Arguments.of(null, 16, 12, NullPointerException.class, "rgb is null"),
            Arguments.of(null, 0, 0, IllegalArgumentException.class, "width must lie between 1 and 32767, got 0"),
            Arguments.of(null, 16, 0, IllegalArgumentException.class, "height must lie between 1 and 32767, got 0"),
            Arguments.of(new byte[576], 0, 12, IllegalArgumentException.class, "width must lie between 1 and 32767, got 0"),
            Arguments.of(new byte[576], 16, -3, IllegalArgumentException.class, "height must lie between 1 and 32767, got -3"),
            Arguments.of(new byte[576], 32768, 1, IllegalArgumentException.class,
                "width must lie between 1 and 32767, got 32768"),
            Arguments.of(new byte[576], 1, Integer.MAX_VALUE, IllegalArgumentException.class,
                "height must lie between 1 and 32767, got 2147483647"),
            Arguments.of(new byte[575], 16, 12, IllegalArgumentException.class,
                "rgb holds 575 bytes, fewer than 3 x width x height = 576"),
            // 3 x 32767 x 32767 overflows 32 bits
            Arguments.of(new byte[12], 32767, 32767, IllegalArgumentException.class,
                "rgb holds 12 bytes, fewer than 3 x width x height = 3221028867"));
    }

    // A refused init changes nothing: the native segmenter and its pre-segmentation stay usable.
    @ParameterizedTest(name = "{4}")
    @MethodSource("badInitArguments")
    void refusedInitNamesTheProblemAndChangesNothing(byte[] rgb, int width, int height,
            Class<? extends RuntimeException> expected, String message) {
        try (BptSegmenter segmenter = new BptSegmenter()) {
            assertEquals(message, assertThrows(expected, () -> segmenter.init(rgb, width, height)).getMessage());
            assertEquals(0, segmenter.nativePeer());

            segmenter.init(IMAGE.bytes(), IMAGE.width(), IMAGE.height());
            final long peer = segmenter.nativePeer();
            final byte[] before = segmentOnce(segmenter);
            assertEquals(message, assertThrows(expected, () -> segmenter.init(rgb, width, height)).getMessage());
            assertEquals(peer, segmenter.nativePeer());
            assertArrayEquals(before, segmentOnce(segmenter));
        }
    }

    static Stream<Arguments> badSegmentArguments() {
        final int size = IMAGE.size();
        return Stream.of(
            Arguments.of(null, new byte[size], NullPointerException.class, "scribbles is null"),
            Arguments.of(strokes(), null, NullPointerException.class, "result is null"),
            Arguments.of(new byte[size - 1], new byte[size], IllegalArgumentException.class,
                "scribbles holds 191 bytes, fewer than width x height = 192"),
            Arguments.of(strokes(), new byte[0], IllegalArgumentException.class,
                "result holds 0 bytes, fewer than width x height = 192"));
    }

    @ParameterizedTest(name = "{3}")
    @MethodSource("badSegmentArguments")
    void refusedSegmentNamesTheProblemAndChangesNothing(byte[] scribbles, byte[] result,
            Class<? extends RuntimeException> expected, String message) {
        try (BptSegmenter segmenter = new BptSegmenter()) {
            segmenter.init(IMAGE.bytes(), IMAGE.width(), IMAGE.height());
            final long peer = segmenter.nativePeer();
            final byte[] before = segmentOnce(segmenter);
            final byte[] resultBefore = result == null ? null : result.clone();
            assertEquals(message, assertThrows(expected, () -> segmenter.segment(scribbles, result)).getMessage());
            assertArrayEquals(resultBefore, result);
            assertEquals(peer, segmenter.nativePeer());
            assertArrayEquals(before, segmentOnce(segmenter));
        }
    }

    // Larger arrays than needed are fine: only the first width x height (x 3) bytes are used.
    @Test
    void longerArraysUseTheirLeadingBytesOnly() {
        final byte[] rgb = Arrays.copyOf(IMAGE.bytes(), IMAGE.bytes().length + 5);
        try (BptSegmenter exact = new BptSegmenter(); BptSegmenter longer = new BptSegmenter()) {
            exact.init(IMAGE.bytes(), IMAGE.width(), IMAGE.height());
            longer.init(rgb, IMAGE.width(), IMAGE.height());
            final byte[] scribbles = Arrays.copyOf(strokes(), IMAGE.size() + 3);
            final byte[] result = TestImages.filled(IMAGE.size() + 3, UNTOUCHED);
            longer.segment(scribbles, result);
            assertArrayEquals(segmentOnce(exact), Arrays.copyOf(result, IMAGE.size()));
            assertArrayEquals(TestImages.filled(3, UNTOUCHED), Arrays.copyOfRange(result, IMAGE.size(), IMAGE.size() + 3));
        }
    }

    // Each native segmenter holds about a megabyte of zone records, touched by its constructor;
    // if a second init kept the old one, 300 re-inits would add some 300 MB of resident memory.
    @Test
    void secondInitReleasesTheOldSegmenter() throws IOException {
        final Rgb pixel = TestImages.noise(1, 1, 5);
        try (BptSegmenter segmenter = new BptSegmenter()) {
            for (int i = 0; i < 20; ++i) segmenter.init(pixel.bytes(), 1, 1);
            final long before = residentKilobytes();
            for (int i = 0; i < 300; ++i) segmenter.init(pixel.bytes(), 1, 1);
            final long grownMegabytes = (residentKilobytes() - before) / 1024;
            assertTrue(grownMegabytes < 100, "resident memory grew by " + grownMegabytes + " MB");
        }
    }

    private static long residentKilobytes() throws IOException {
        for (String line : Files.readAllLines(Paths.get("/proc/self/status"))) {
            if (line.startsWith("VmRSS:")) return Long.parseLong(line.replaceAll("[^0-9]", ""));
        }
        throw new IllegalStateException("no VmRSS in /proc/self/status");
    }
}
