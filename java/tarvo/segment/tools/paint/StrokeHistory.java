package tarvo.segment.tools.paint;

import java.awt.Rectangle;
import java.awt.image.BufferedImage;

/**
 * The strokes on the open photo with their undo and redo, and the layer that the view paints
 * over the photo. Every edit goes through here and repaints the pixels it changed, so the layer
 * shows the codes after each one. {@link PaintWindow} keeps one a photo, on the event thread.
 */
final class StrokeHistory {
    private final Strokes strokes;
    /** The strokes as {@link Renderings#strokes} draws them: red, blue, and transparent elsewhere. */
    private final BufferedImage layer;

    StrokeHistory(int width, int height) {
        strokes = new Strokes(width, height);
        layer = new BufferedImage(width, height, BufferedImage.TYPE_INT_ARGB);
    }

    int width() {
        return strokes.width();
    }

    int height() {
        return strokes.height();
    }

    /** The image the view shows over the photo; it changes in place with every edit. */
    BufferedImage layer() {
        return layer;
    }

    /** A copy of the current codes, the stroke being drawn included. */
    byte[] codes() {
        return strokes.codes();
    }

    boolean drawing() {
        return strokes.drawing();
    }

    boolean canUndo() {
        return strokes.canUndo();
    }

    boolean canRedo() {
        return strokes.canRedo();
    }

    /** Whether the strokes differ from those last saved or loaded. */
    boolean modified() {
        return strokes.modified();
    }

    /** Starts a stroke at a pixel; returns the pixels it changed, which the layer shows already. */
    Rectangle begin(Strokes.Brush brush, int radius, int x, int y) {
        return repainted(strokes.begin(brush, radius, x, y));
    }

    /** Continues the stroke being drawn; returns the pixels it touched, which the layer shows already. */
    Rectangle extend(int x, int y) {
        return repainted(strokes.extend(x, y));
    }

    /** Ends the stroke being drawn, which becomes one step of undo; false when none was. */
    boolean end() {
        return strokes.end();
    }

    boolean undo() {
        if (!strokes.undo()) return false;
        repaintAll();
        return true;
    }

    boolean redo() {
        if (!strokes.redo()) return false;
        repaintAll();
        return true;
    }

    /** Removes every stroke, as one step of undo; false when there was none to remove. */
    boolean clear() {
        if (strokes.isEmpty()) return false;
        strokes.clear();
        repaintAll();
        return true;
    }

    /**
     * Replaces every code by those read from a strokes file, as one step of undo. They count as
     * saved: they are what the file holds.
     */
    void load(byte[] codes) {
        strokes.load(codes);
        strokes.markSaved();
        repaintAll();
    }

    void markSaved() {
        strokes.markSaved();
    }

    /** The strokes as a new image, to save. */
    BufferedImage toImage() {
        return Renderings.strokes(strokes);
    }

    private Rectangle repainted(Rectangle pixels) {
        Renderings.paintStrokes(layer, strokes, pixels);
        return pixels;
    }

    /** After undo, redo, clear or load, which change codes anywhere. */
    private void repaintAll() {
        Renderings.paintStrokes(layer, strokes, new Rectangle(strokes.width(), strokes.height()));
    }
}
