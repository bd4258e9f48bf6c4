package tarvo.segment.tools.paint;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static tarvo.segment.algorithm.BptSegmenter.BACKGROUND;
import static tarvo.segment.algorithm.BptSegmenter.FOREGROUND;
import static tarvo.segment.algorithm.BptSegmenter.UNDECIDED;

import java.awt.Rectangle;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** The stroke model: which pixels a brush covers, whole-stroke undo and redo, the saved state. */
class StrokesTest {
    private static final int W = 20;
    private static final int H = 12;

    /** Pixel centres within the radius of the segment, by the distance in doubles. */
    private static byte[] oracle(int x0, int y0, int x1, int y1, int radius) {
        final byte[] codes = new byte[W * H];
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                final double dx = x1 - x0;
                final double dy = y1 - y0;
                final double length2 = dx * dx + dy * dy;
                final double t = length2 == 0 ? 0 : Math.max(0, Math.min(1, ((x - x0) * dx + (y - y0) * dy) / length2));
                final double ex = x - (x0 + t * dx);
                final double ey = y - (y0 + t * dy);
                if (ex * ex + ey * ey <= radius * radius + 1e-9) codes[y * W + x] = FOREGROUND;
            }
        }
        return codes;
    }

    @ParameterizedTest(name = "({0},{1}) to ({2},{3}) radius {4}")
    @CsvSource({
        "5, 5, 5, 5, 0",      // a click with the smallest brush: one pixel
        "5, 5, 5, 5, 2",      // a click: a disc of 13 pixels
        "2, 3, 15, 3, 1",     // horizontal
        "4, 1, 4, 10, 3",     // vertical, touching the top edge
        "1, 1, 17, 9, 2",     // diagonal
        "-3, 6, 22, 4, 2",    // from outside to outside, across the plane
        "18, 10, 24, 16, 4",  // clipped at the bottom right corner
    })
    void aStrokeCoversThePixelsWithinItsRadius(int x0, int y0, int x1, int y1, int radius) {
        final Strokes strokes = new Strokes(W, H);
        final Rectangle touched = strokes.begin(Strokes.Brush.FOREGROUND, radius, x0, y0);
        touched.add(strokes.extend(x1, y1));
        strokes.end();
        final byte[] expected = oracle(x0, y0, x1, y1, radius);
        assertArrayEquals(expected, strokes.codes());
        for (int i = 0; i < expected.length; ++i) {
            if (expected[i] != UNDECIDED) assertTrue(touched.contains(i % W, i / W), "changed pixel outside the bounds");
        }
    }

    @Test
    void aPointFarOutsideIsHeldWithinReach() {
        final Strokes strokes = new Strokes(W, H);
        strokes.begin(Strokes.Brush.BACKGROUND, 1, 5, 5);
        strokes.extend(Integer.MAX_VALUE, 5);
        strokes.extend(Integer.MIN_VALUE, 5);
        strokes.extend(5, Integer.MIN_VALUE);
        strokes.end();
        assertEquals(BACKGROUND, strokes.codeAt(W - 1, 5));
        assertEquals(BACKGROUND, strokes.codeAt(0, 5));
        assertEquals(BACKGROUND, strokes.codeAt(4, 0));
    }

    private static void line(Strokes strokes, Strokes.Brush brush, int y) {
        strokes.begin(brush, 0, 0, y);
        strokes.extend(W - 1, y);
        strokes.end();
    }

    @Test
    void undoAndRedoTakeWholeStrokesInOrder() {
        final Strokes strokes = new Strokes(W, H);
        line(strokes, Strokes.Brush.FOREGROUND, 2);
        final byte[] one = strokes.codes();
        line(strokes, Strokes.Brush.BACKGROUND, 2);  // paints over the first
        final byte[] two = strokes.codes();
        line(strokes, Strokes.Brush.ERASER, 2);
        assertTrue(strokes.isEmpty());

        assertTrue(strokes.undo());
        assertArrayEquals(two, strokes.codes());
        assertTrue(strokes.undo());
        assertArrayEquals(one, strokes.codes(), "the foreground under the background returns");
        assertTrue(strokes.redo());
        assertArrayEquals(two, strokes.codes());
        assertTrue(strokes.undo());
        assertTrue(strokes.undo());
        assertTrue(strokes.isEmpty());
        assertFalse(strokes.undo(), "nothing left to undo");

        assertTrue(strokes.redo());
        line(strokes, Strokes.Brush.FOREGROUND, 7);
        assertFalse(strokes.canRedo(), "a new stroke drops what was undone");
        assertFalse(strokes.redo());
    }

    @Test
    void undoWhileDrawingTakesBackTheStrokeBeingDrawn() {
        final Strokes strokes = new Strokes(W, H);
        line(strokes, Strokes.Brush.FOREGROUND, 1);
        final byte[] before = strokes.codes();
        strokes.begin(Strokes.Brush.BACKGROUND, 2, 3, 3);
        strokes.extend(10, 8);
        assertTrue(strokes.undo());
        assertFalse(strokes.drawing());
        assertArrayEquals(before, strokes.codes());
    }

    @Test
    void clearAndLoadAreStepsOfUndo() {
        final Strokes strokes = new Strokes(W, H);
        line(strokes, Strokes.Brush.FOREGROUND, 1);
        final byte[] painted = strokes.codes();
        strokes.clear();
        assertTrue(strokes.isEmpty());
        strokes.undo();
        assertArrayEquals(painted, strokes.codes());

        final byte[] loaded = new byte[W * H];
        loaded[5] = BACKGROUND;
        loaded[W * H - 1] = FOREGROUND;
        strokes.load(loaded);
        loaded[5] = UNDECIDED;  // the model keeps its own copy
        assertEquals(BACKGROUND, strokes.codeAt(5, 0));
        assertEquals(FOREGROUND, strokes.codeAt(W - 1, H - 1));
        strokes.undo();
        assertArrayEquals(painted, strokes.codes());
    }

    @Test
    void modifiedUntilSavedAndAgainAfterAChangeButNotAfterUndoingBack() {
        final Strokes strokes = new Strokes(W, H);
        assertFalse(strokes.modified());
        line(strokes, Strokes.Brush.FOREGROUND, 1);
        assertTrue(strokes.modified());
        strokes.markSaved();
        assertFalse(strokes.modified());
        line(strokes, Strokes.Brush.BACKGROUND, 4);
        assertTrue(strokes.modified());
        strokes.undo();
        assertFalse(strokes.modified(), "back at the saved strokes");
        strokes.undo();
        assertTrue(strokes.modified());
        strokes.begin(Strokes.Brush.FOREGROUND, 1, 2, 2);
        strokes.redo();
        assertTrue(strokes.modified(), "a stroke being drawn counts as a change");
    }
}
