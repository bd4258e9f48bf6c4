package tarvo.segment.algorithm;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static tarvo.segment.algorithm.BptSegmenter.BACKGROUND;
import static tarvo.segment.algorithm.BptSegmenter.FOREGROUND;

import org.junit.jupiter.api.Test;

import tarvo.segment.algorithm.TestImages.Rgb;

/** Subclasses cannot reach the natives' fields: one that hides them, one that adds nothing. */
class BptSegmenterSubclassTest {
    private static final int UNTOUCHED = 7;
    private static final Rgb IMAGE = TestImages.halves(16, 12, 3);

    /** Declares fields of the natives' names, with values that would crash a native that used them. */
    static final class Shadow extends BptSegmenter {
        long peer = 0x1000L;
        Object cleanup = "not a cleanup action";
    }

    static final class Plain extends BptSegmenter {}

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

    private static byte[] expectedMask() {
        try (BptSegmenter segmenter = new BptSegmenter()) {
            segmenter.init(IMAGE.bytes(), IMAGE.width(), IMAGE.height());
            return segmentOnce(segmenter);
        }
    }

    @Test
    void shadowingFieldsNeitherCrashNorReceiveTheNativeObject() {
        final Shadow shadow = new Shadow();
        // No native object yet: silent, whatever the subclass field holds.
        shadow.segment(new byte[1], new byte[1]);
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
}
