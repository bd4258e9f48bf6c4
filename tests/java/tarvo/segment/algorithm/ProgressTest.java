package tarvo.segment.algorithm;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static tarvo.segment.algorithm.BptSegmenter.BACKGROUND;
import static tarvo.segment.algorithm.BptSegmenter.FOREGROUND;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CancellationException;

import org.junit.jupiter.api.Test;

import tarvo.segment.algorithm.TestImages.Rgb;

/** init with a progress listener: what it hears, and cancelling through it. */
class ProgressTest {
    private static final Rgb PHOTO = TestImages.rgbOf(TestImages.readPhoto("astronaut.png"));

    private static byte[] strokes(Rgb image) {
        final byte[] scribbles = TestImages.none(image.width(), image.height());
        TestImages.mark(scribbles, image.width(), 200, 210, 240, 260, FOREGROUND);
        TestImages.mark(scribbles, image.width(), 20, 30, 20, 60, BACKGROUND);
        return scribbles;
    }

    private static byte[] segment(BptSegmenter segmenter, Rgb image) {
        final byte[] result = TestImages.filled(image.size(), 99);
        segmenter.segment(strokes(image), result);
        return result;
    }

    @Test
    void listenerHearsTheWorkGrowToOneAndChangesNoMask() {
        final List<Double> heard = new ArrayList<>();
        try (BptSegmenter plain = new BptSegmenter(); BptSegmenter listened = new BptSegmenter()) {
            plain.init(PHOTO.bytes(), PHOTO.width(), PHOTO.height());
            listened.init(PHOTO.bytes(), PHOTO.width(), PHOTO.height(), heard::add);
            assertArrayEquals(segment(plain, PHOTO), segment(listened, PHOTO));
        }
        assertTrue(heard.size() >= 100, "heard " + heard.size());
        assertEquals(0.0, heard.get(0));
        assertEquals(1.0, heard.get(heard.size() - 1));
        // Never back; the same fraction twice only when a slow stretch lets the listener hear it
        // again, which leaves most of them new.
        int grown = 0;
        for (int i = 1; i < heard.size(); ++i) {
            assertTrue(heard.get(i - 1) <= heard.get(i), "at " + i);
            if (heard.get(i - 1) < heard.get(i)) ++grown;
        }
        assertTrue(grown >= 100, "grown " + grown);
    }

    // Cancelled in each part of the work: the early conversion, the graph, stage one, stage two.
    @Test
    void cancelledInitThrowsAndHoldsNoSegmenter() {
        for (double stopAt : new double[] {0.0, 0.05, 0.5, 0.95}) {
            try (BptSegmenter segmenter = new BptSegmenter()) {
                final Rgb other = TestImages.halves(64, 48, 3);
                segmenter.init(other.bytes(), other.width(), other.height());
                final List<Double> heard = new ArrayList<>();
                final CancellationException e = assertThrows(CancellationException.class,
                    () -> segmenter.init(PHOTO.bytes(), PHOTO.width(), PHOTO.height(), f -> heard.add(f) && f < stopAt));
                assertEquals("init cancelled by its progress listener", e.getMessage());
                assertTrue(heard.get(heard.size() - 1) >= stopAt, "stop at " + stopAt);
                assertEquals(0, segmenter.nativePeer(), "stop at " + stopAt);
                final byte[] result = TestImages.filled(PHOTO.size(), 99);
                segmenter.segment(strokes(PHOTO), result);  // no segmenter: a silent no-op
                assertArrayEquals(TestImages.filled(PHOTO.size(), 99), result);

                segmenter.init(PHOTO.bytes(), PHOTO.width(), PHOTO.height());  // usable again
                assertNotEquals(0, segmenter.nativePeer());
            }
        }
    }

    @Test
    void exceptionOfTheListenerReachesTheCaller() {
        final IllegalStateException thrown = new IllegalStateException("listener failed");
        try (BptSegmenter segmenter = new BptSegmenter()) {
            final IllegalStateException e = assertThrows(IllegalStateException.class,
                () -> segmenter.init(PHOTO.bytes(), PHOTO.width(), PHOTO.height(), f -> {
                    if (f > 0.3) throw thrown;
                    return true;
                }));
            assertSame(thrown, e);
            assertEquals(0, segmenter.nativePeer());
        }
    }

    @Test
    void nullListenerIsRefusedBeforeAnythingChanges() {
        try (BptSegmenter segmenter = new BptSegmenter()) {
            segmenter.init(PHOTO.bytes(), PHOTO.width(), PHOTO.height());
            final long peer = segmenter.nativePeer();
            assertThrows(NullPointerException.class, () -> segmenter.init(PHOTO.bytes(), PHOTO.width(), PHOTO.height(), null));
            assertEquals(peer, segmenter.nativePeer());
        }
    }
}
