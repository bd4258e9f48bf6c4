package tarvo.segment.tools.paint;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static tarvo.segment.algorithm.BptSegmenter.BACKGROUND;
import static tarvo.segment.algorithm.BptSegmenter.FOREGROUND;

import java.awt.image.BufferedImage;

import org.junit.jupiter.api.Test;

/**
 * The layer the view paints over the photo: after every edit, the live ones of a stroke being
 * drawn as well as undo, redo, clear and load, each of its pixels shows that pixel's code.
 */
class StrokeHistoryTest {
    private static final int W = 16;
    private static final int H = 10;

    /** Red for foreground, blue for background, transparent for no stroke, pixel by pixel. */
    private static void assertLayerShowsTheCodes(StrokeHistory history, String after) {
        final byte[] codes = history.codes();
        final BufferedImage layer = history.layer();
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                final byte code = codes[y * W + x];
                final int argb = code == FOREGROUND ? Renderings.FOREGROUND_ARGB
                    : code == BACKGROUND ? Renderings.BACKGROUND_ARGB : 0;
                assertEquals(argb, layer.getRGB(x, y), after + ": pixel " + x + ", " + y);
            }
        }
    }

    @Test
    void theLayerShowsTheCodesAfterEveryEdit() {
        final StrokeHistory history = new StrokeHistory(W, H);
        assertLayerShowsTheCodes(history, "a new photo");

        // Foreground along row 3, from outside the photo to outside it.
        history.begin(Strokes.Brush.FOREGROUND, 1, -2, 3);
        assertLayerShowsTheCodes(history, "the first point");
        history.extend(W + 3, 3);
        assertLayerShowsTheCodes(history, "a stroke being drawn");
        history.end();
        // Background down column 8, across the foreground.
        history.begin(Strokes.Brush.BACKGROUND, 1, 8, 0);
        history.extend(8, H - 1);
        history.end();
        assertLayerShowsTheCodes(history, "a crossing stroke");
        assertEquals(Renderings.BACKGROUND_ARGB, history.layer().getRGB(8, 3));
        assertEquals(Renderings.FOREGROUND_ARGB, history.layer().getRGB(2, 3));

        history.begin(Strokes.Brush.ERASER, 2, 8, 3);
        history.extend(9, 3);
        assertLayerShowsTheCodes(history, "the eraser being drawn");
        history.end();
        assertEquals(0, history.layer().getRGB(8, 3), "erased");

        assertTrue(history.undo());
        assertLayerShowsTheCodes(history, "undo of the eraser");
        assertEquals(Renderings.BACKGROUND_ARGB, history.layer().getRGB(8, 3), "undo brings back what it erased");
        assertTrue(history.undo());
        assertLayerShowsTheCodes(history, "undo of the crossing stroke");
        assertEquals(Renderings.FOREGROUND_ARGB, history.layer().getRGB(8, 3), "and the stroke under it");
        assertTrue(history.redo());
        assertLayerShowsTheCodes(history, "redo");
        assertEquals(Renderings.BACKGROUND_ARGB, history.layer().getRGB(8, 3));

        assertTrue(history.clear());
        assertLayerShowsTheCodes(history, "clear");
        assertEquals(0, history.layer().getRGB(2, 3));
        assertFalse(history.clear(), "nothing left to clear");
        assertTrue(history.undo());
        assertLayerShowsTheCodes(history, "undo of the clear");
        assertEquals(Renderings.FOREGROUND_ARGB, history.layer().getRGB(2, 3));

        final byte[] loaded = new byte[W * H];
        for (int i = 0; i < loaded.length; ++i) loaded[i] = (byte) (i % 3);
        history.load(loaded);
        assertLayerShowsTheCodes(history, "load");
        assertEquals(Renderings.FOREGROUND_ARGB, history.layer().getRGB(1, 0));
        assertEquals(Renderings.BACKGROUND_ARGB, history.layer().getRGB(2, 0));
        assertFalse(history.modified(), "loaded strokes are those of their file");
    }
}
