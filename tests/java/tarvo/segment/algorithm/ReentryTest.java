package tarvo.segment.algorithm;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.image.BufferedImage;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CancellationException;
import java.util.function.Consumer;
import java.util.stream.Stream;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

import tarvo.segment.algorithm.TestImages.Rgb;
import tarvo.segment.image.ImageSegmenter;
import tarvo.segment.image.Mask;

/**
 * A progress listener that calls into the segmenter whose init it hears gets an
 * IllegalStateException at once; the init it hears goes on and ends as it would have.
 */
class ReentryTest {
    private static final int SIDE = 48;
    private static final Rgb IMAGE = TestImages.halves(SIDE, SIDE, 7);
    private static final String MESSAGE = "called from the progress listener of this segmenter's own init; a listener "
        + "may only return true to go on or false to cancel";

    private static byte[] scribbles() {
        final byte[] codes = TestImages.none(SIDE, SIDE);
        TestImages.mark(codes, SIDE, 10, 38, 5, 8, BptSegmenter.FOREGROUND);
        TestImages.mark(codes, SIDE, 10, 38, 40, 43, BptSegmenter.BACKGROUND);
        return codes;
    }

    /** Calls once into the segmenter from the first progress report and keeps what it threw. */
    private static final class CallingListener implements ProgressListener {
        private final Runnable call;
        final List<Throwable> thrown = new ArrayList<>();
        private boolean called;

        CallingListener(Runnable call) {
            this.call = call;
        }

        @Override
        public boolean progress(double fraction) {
            if (!called) {
                called = true;
                try {
                    call.run();
                } catch (RuntimeException e) {
                    thrown.add(e);
                }
            }
            return true;
        }
    }

    static Stream<Arguments> calls() {
        final byte[] result = new byte[SIDE * SIDE];
        return Stream.of(
            Arguments.of("init", (Consumer<BptSegmenter>) s -> s.init(IMAGE.bytes(), SIDE, SIDE)),
            Arguments.of("init with a listener", (Consumer<BptSegmenter>) s -> s.init(IMAGE.bytes(), SIDE, SIDE, f -> true)),
            Arguments.of("segment", (Consumer<BptSegmenter>) s -> s.segment(scribbles(), result)),
            Arguments.of("segmentRefined", (Consumer<BptSegmenter>) s -> s.segmentRefined(scribbles(), result)),
            Arguments.of("finish", (Consumer<BptSegmenter>) BptSegmenter::finish),
            Arguments.of("close", (Consumer<BptSegmenter>) BptSegmenter::close));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("calls")
    void callsFromTheListenerOfItsOwnInitAreRefused(String name, Consumer<BptSegmenter> call) {
        final byte[] expected = new byte[SIDE * SIDE];
        try (BptSegmenter reference = new BptSegmenter()) {
            reference.init(IMAGE.bytes(), SIDE, SIDE);
            reference.segment(scribbles(), expected);
        }
        try (BptSegmenter segmenter = new BptSegmenter()) {
            final CallingListener listener = new CallingListener(() -> call.accept(segmenter));
            segmenter.init(IMAGE.bytes(), SIDE, SIDE, listener);
            assertEquals(1, listener.thrown.size(), name + " was not refused");
            assertEquals(IllegalStateException.class, listener.thrown.get(0).getClass());
            assertEquals(MESSAGE, listener.thrown.get(0).getMessage());
            assertNotEquals(0, segmenter.nativePeer());
            final byte[] result = new byte[SIDE * SIDE];
            segmenter.segment(scribbles(), result);
            assertArrayEquals(expected, result);
        }
    }

    // Left uncaught, the listener's exception ends the outer init, which then holds nothing.
    @Test
    void anUncaughtRefusalEndsTheInitWithNothingHeld() {
        try (BptSegmenter segmenter = new BptSegmenter()) {
            final IllegalStateException e = assertThrows(IllegalStateException.class,
                () -> segmenter.init(IMAGE.bytes(), SIDE, SIDE, f -> {
                    segmenter.init(IMAGE.bytes(), SIDE, SIDE);
                    return true;
                }));
            assertEquals(MESSAGE, e.getMessage());
            assertEquals(0, segmenter.nativePeer());
            // Not stuck: the object takes the next init.
            segmenter.init(IMAGE.bytes(), SIDE, SIDE);
            assertNotEquals(0, segmenter.nativePeer());
        }
    }

    // The same for the image API, and a cancel still works after a refused call.
    @Test
    void imageSegmenterRefusesCallsFromItsListener() {
        final BufferedImage photo = new BufferedImage(SIDE, SIDE, BufferedImage.TYPE_INT_RGB);
        for (int y = 0; y < SIDE; ++y) {
            for (int x = 0; x < SIDE; ++x) photo.setRGB(x, y, x < SIDE / 2 ? 0x202020 : 0xE0E0E0);
        }
        final ImageSegmenter segmenter = new ImageSegmenter();
        try {
            final List<Runnable> calls = List.of(() -> segmenter.init(photo), () -> segmenter.init(photo, f -> true),
                () -> segmenter.segment(scribbles()), () -> segmenter.segment(photo), segmenter::close);
            for (Runnable call : calls) {
                final CallingListener listener = new CallingListener(call);
                segmenter.init(photo, listener);
                assertEquals(1, listener.thrown.size());
                assertEquals(IllegalStateException.class, listener.thrown.get(0).getClass());
                assertEquals(MESSAGE, listener.thrown.get(0).getMessage());
                assertTrue(segmenter.hasImage());
                final Mask mask = segmenter.segment(scribbles());
                assertEquals(BptSegmenter.FOREGROUND, mask.code(24, 6));
            }
            final boolean[] refused = {false};
            assertThrows(CancellationException.class, () -> segmenter.init(photo, f -> {
                try {
                    segmenter.close();
                } catch (IllegalStateException e) {
                    refused[0] = true;
                }
                return false;
            }));
            assertTrue(refused[0]);
            assertTrue(!segmenter.hasImage());
        } finally {
            segmenter.close();
        }
    }
}
