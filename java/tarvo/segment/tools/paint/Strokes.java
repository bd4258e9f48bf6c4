package tarvo.segment.tools.paint;

import java.awt.Rectangle;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Deque;
import java.util.List;

import tarvo.segment.algorithm.BptSegmenter;

/**
 * The strokes painted on one photo, as scribble codes a pixel, with whole-stroke undo and redo.
 * Every edit (a painted stroke, a strokes image loaded, a clear) is kept, so the codes after any
 * undo are those of replaying the remaining edits from an empty plane. Used on the event thread
 * only; {@link #codes()} hands out copies that other threads may keep.
 */
final class Strokes {
    /** What a stroke writes: one of the scribble codes, or nothing for the eraser. */
    enum Brush {
        FOREGROUND(BptSegmenter.FOREGROUND),
        BACKGROUND(BptSegmenter.BACKGROUND),
        ERASER(BptSegmenter.UNDECIDED);

        final byte code;

        Brush(byte code) {
            this.code = code;
        }
    }

    /** One change of the codes that undo can take back. */
    private interface Edit {
        void applyTo(byte[] codes, int width, int height);
    }

    /** A painted stroke: a polyline of pixel centres drawn with a round brush of the radius. */
    private static final class Stroke implements Edit {
        final Brush brush;
        final int radius;
        final List<int[]> points = new ArrayList<>();

        Stroke(Brush brush, int radius) {
            this.brush = brush;
            this.radius = radius;
        }

        @Override
        public void applyTo(byte[] codes, int width, int height) {
            for (int i = 0; i < points.size(); ++i) {
                final int[] from = points.get(Math.max(0, i - 1));
                final int[] to = points.get(i);
                drawSegment(codes, width, height, from[0], from[1], to[0], to[1], radius, brush.code);
            }
        }
    }

    /** Every code replaced at once: a strokes image loaded, or all strokes cleared. */
    private record Replace(byte[] replacement) implements Edit {
        @Override
        public void applyTo(byte[] codes, int width, int height) {
            System.arraycopy(replacement, 0, codes, 0, codes.length);
        }
    }

    /** The largest brush radius in pixels. */
    static final int MAX_RADIUS = 100;

    private final int width;
    private final int height;
    private final byte[] codes;
    private final List<Edit> done = new ArrayList<>();
    private final Deque<Edit> undone = new ArrayDeque<>();
    private Stroke current;
    /** The edits that were done when the strokes were last saved or loaded with the photo. */
    private List<Edit> saved = List.of();

    Strokes(int width, int height) {
        this.width = width;
        this.height = height;
        this.codes = new byte[width * height];
    }

    int width() {
        return width;
    }

    int height() {
        return height;
    }

    /** A copy of the current codes, the stroke being drawn included. */
    byte[] codes() {
        return codes.clone();
    }

    /** The code of one pixel, the stroke being drawn included. */
    byte codeAt(int x, int y) {
        return codes[y * width + x];
    }

    boolean drawing() {
        return current != null;
    }

    /** Starts a stroke at a pixel (which may lie outside the photo); returns the pixels it changed. */
    Rectangle begin(Brush brush, int radius, int x, int y) {
        if (current != null) end();
        current = new Stroke(brush, Math.max(0, Math.min(MAX_RADIUS, radius)));
        return extend(x, y);
    }

    /** Continues the stroke being drawn to a pixel; returns the bounds of the pixels it touched. */
    Rectangle extend(int x, int y) {
        if (current == null) return new Rectangle();
        final int[] point = {clamp(x, width, current.radius), clamp(y, height, current.radius)};
        final int[] last = current.points.isEmpty() ? point : current.points.get(current.points.size() - 1);
        current.points.add(point);
        x = point[0];
        y = point[1];
        drawSegment(codes, width, height, last[0], last[1], x, y, current.radius, current.brush.code);
        return segmentBounds(last[0], last[1], x, y, current.radius).intersection(new Rectangle(width, height));
    }

    /** Ends the stroke being drawn; it becomes one step of undo. Returns whether there was one. */
    boolean end() {
        if (current == null) return false;
        push(current);
        current = null;
        return true;
    }

    /** Replaces every code by those of a loaded strokes image, as one step of undo. */
    void load(byte[] replacement) {
        if (replacement.length != codes.length) throw new IllegalArgumentException("strokes of another size");
        end();
        final Replace edit = new Replace(replacement.clone());
        edit.applyTo(codes, width, height);
        push(edit);
    }

    /** Removes every stroke, as one step of undo. Does nothing when there is none. */
    void clear() {
        end();
        if (isEmpty()) return;
        load(new byte[codes.length]);
    }

    boolean isEmpty() {
        for (byte code : codes) {
            if (code != BptSegmenter.UNDECIDED) return false;
        }
        return true;
    }

    boolean canUndo() {
        return !done.isEmpty() || current != null;
    }

    boolean canRedo() {
        return !undone.isEmpty() && current == null;
    }

    /** Takes back the last whole stroke (ending the one being drawn first). */
    boolean undo() {
        end();
        if (done.isEmpty()) return false;
        undone.push(done.remove(done.size() - 1));
        replay();
        return true;
    }

    /** Does again the last stroke taken back. */
    boolean redo() {
        if (!canRedo()) return false;
        final Edit edit = undone.pop();
        done.add(edit);
        edit.applyTo(codes, width, height);
        return true;
    }

    /** Whether the strokes differ from those last saved (undoing back to them counts as equal). */
    boolean modified() {
        return current != null || !done.equals(saved);
    }

    void markSaved() {
        end();
        saved = List.copyOf(done);
    }

    private void push(Edit edit) {
        done.add(edit);
        undone.clear();
    }

    private void replay() {
        Arrays.fill(codes, BptSegmenter.UNDECIDED);
        for (Edit edit : done) edit.applyTo(codes, width, height);
    }

    /**
     * A coordinate kept within the brush's reach of the plane: a point dragged far outside draws
     * nothing more, and the products of {@link #withinSegment} stay within a long.
     */
    private static int clamp(int value, int extent, int radius) {
        return Math.max(-radius - 1, Math.min(extent + radius, value));
    }

    private static Rectangle segmentBounds(int x0, int y0, int x1, int y1, int radius) {
        final int left = Math.min(x0, x1) - radius;
        final int top = Math.min(y0, y1) - radius;
        return new Rectangle(left, top, Math.abs(x1 - x0) + 2 * radius + 1, Math.abs(y1 - y0) + 2 * radius + 1);
    }

    /**
     * Writes the code into every pixel whose centre lies within the radius of the segment from
     * (x0, y0) to (x1, y1), clipped to the plane. Exact integer arithmetic, so a replay draws
     * the very same pixels.
     */
    static void drawSegment(byte[] codes, int width, int height, int x0, int y0, int x1, int y1, int radius, byte code) {
        final Rectangle box = segmentBounds(x0, y0, x1, y1, radius).intersection(new Rectangle(width, height));
        final long dx = x1 - x0;
        final long dy = y1 - y0;
        final long length2 = dx * dx + dy * dy;
        final long r2 = (long) radius * radius;
        for (int y = box.y; y < box.y + box.height; ++y) {
            for (int x = box.x; x < box.x + box.width; ++x) {
                if (withinSegment(x - x0, y - y0, dx, dy, length2, r2)) codes[y * width + x] = code;
            }
        }
    }

    /**
     * Whether the point (px, py), relative to the segment's start, lies within the radius of the
     * segment (dx, dy). Exact in longs for the clamped extents of {@link #clamp}.
     */
    private static boolean withinSegment(long px, long py, long dx, long dy, long length2, long r2) {
        final long along = px * dx + py * dy;
        if (length2 == 0 || along <= 0) return px * px + py * py <= r2;
        if (along >= length2) {
            final long ex = px - dx;
            final long ey = py - dy;
            return ex * ex + ey * ey <= r2;
        }
        // Distance² to the line is cross² / length2; compare cross² <= r2 * length2.
        final long cross = px * dy - py * dx;
        return cross * cross <= r2 * length2;
    }
}
