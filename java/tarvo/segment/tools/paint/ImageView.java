package tarvo.segment.tools.paint;

import java.awt.AlphaComposite;
import java.awt.BasicStroke;
import java.awt.Color;
import java.awt.Dimension;
import java.awt.Graphics;
import java.awt.Graphics2D;
import java.awt.Point;
import java.awt.Rectangle;
import java.awt.RenderingHints;
import java.awt.event.ComponentAdapter;
import java.awt.event.ComponentEvent;
import java.awt.event.MouseAdapter;
import java.awt.event.MouseEvent;
import java.awt.event.MouseWheelEvent;
import java.awt.geom.AffineTransform;
import java.awt.geom.Ellipse2D;
import java.awt.image.BufferedImage;

import javax.swing.JComponent;
import javax.swing.SwingUtilities;

/**
 * Shows the photo's current rendering with the strokes on top, zoomed and panned, and turns
 * mouse gestures into strokes: the left button paints with the chosen brush, the right button
 * paints background, the middle button (or Shift with the left) pans, the wheel zooms about
 * the pointer. Image pixel (x, y) covers the view area from (offset + x · scale).
 */
final class ImageView extends JComponent {
    private static final long serialVersionUID = 1L;

    /** Receives the strokes drawn in the view, in image pixels. */
    interface StrokeInput {
        /** A stroke starts; {@code background} is true for the right button. */
        void begin(boolean background, int x, int y);

        void extend(int x, int y);

        void end();

        /** The zoom changed (for the status bar). */
        void zoomed(double scale);
    }

    static final double MIN_SCALE = 1.0 / 32;
    static final double MAX_SCALE = 32;
    private static final double WHEEL_STEP = 1.25;
    private static final int CHECKER = 8;
    private static final float STROKE_OPACITY = 0.8f;

    private final StrokeInput input;
    private BufferedImage base;
    private BufferedImage strokes;
    private boolean checkerboard;
    private double scale = 1;
    private double offsetX;
    private double offsetY;
    private boolean fitting = true;
    private int brushRadius = 3;
    private Point pointer;
    private final Mouse mouse = new Mouse();

    ImageView(StrokeInput input) {
        this.input = input;
        setOpaque(true);
        setFocusable(true);
        setPreferredSize(new Dimension(800, 560));
        addMouseListener(mouse);
        addMouseMotionListener(mouse);
        addMouseWheelListener(mouse);
        addComponentListener(new ComponentAdapter() {
            @Override
            public void componentResized(ComponentEvent e) {
                if (fitting) fit();
            }
        });
    }

    /** Shows a new photo's images, fitted to the view. */
    void show(BufferedImage newBase, BufferedImage newStrokes) {
        base = newBase;
        strokes = newStrokes;
        fit();
    }

    /** Replaces the rendering under the strokes (same size as before). */
    void setBase(BufferedImage newBase, boolean onCheckerboard) {
        base = newBase;
        checkerboard = onCheckerboard;
        repaint();
    }

    void setBrushRadius(int radius) {
        brushRadius = radius;
        repaint();
    }

    double scale() {
        return scale;
    }

    /** Scales the photo to fit the view, centred; it keeps fitting while the view is resized. */
    void fit() {
        fitting = true;
        if (base == null || getWidth() == 0 || getHeight() == 0) {
            repaint();
            return;
        }
        final double fitted = Math.min((double) getWidth() / base.getWidth(), (double) getHeight() / base.getHeight());
        setScale(Math.max(MIN_SCALE, Math.min(MAX_SCALE, fitted)));
        offsetX = (getWidth() - base.getWidth() * scale) / 2;
        offsetY = (getHeight() - base.getHeight() * scale) / 2;
        repaint();
    }

    /** One image pixel a screen pixel, about the view's centre. */
    void actualSize() {
        zoomAbout(1 / scale, getWidth() / 2.0, getHeight() / 2.0);
    }

    /** Multiplies the zoom by the factor, keeping the image point under (px, py) in place. */
    void zoomAbout(double factor, double px, double py) {
        final double next = Math.max(MIN_SCALE, Math.min(MAX_SCALE, scale * factor));
        offsetX = px - (px - offsetX) * next / scale;
        offsetY = py - (py - offsetY) * next / scale;
        fitting = false;
        setScale(next);
        repaint();
    }

    void zoomIn() {
        zoomAbout(WHEEL_STEP, getWidth() / 2.0, getHeight() / 2.0);
    }

    void zoomOut() {
        zoomAbout(1 / WHEEL_STEP, getWidth() / 2.0, getHeight() / 2.0);
    }

    private void setScale(double next) {
        scale = next;
        input.zoomed(scale);
    }

    /** The image pixel under a point of the view (possibly outside the image). */
    Point imagePixel(Point p) {
        return new Point((int) Math.floor((p.x - offsetX) / scale), (int) Math.floor((p.y - offsetY) / scale));
    }

    /**
     * A view point inside an image pixel, the nearest to its centre: from 100 % up there is
     * always one, at smaller scales the one nearest the centre.
     */
    Point viewPoint(int x, int y) {
        return new Point(nearCentre(offsetX, x), nearCentre(offsetY, y));
    }

    private int nearCentre(double offset, int pixel) {
        return (int) Math.ceil(offset + (pixel + 0.5) * scale - 0.5);
    }

    /** Repaints the view area of a rectangle of image pixels (after strokes changed there). */
    void repaintPixels(Rectangle pixels) {
        if (pixels.isEmpty()) return;
        final int x = (int) Math.floor(offsetX + pixels.x * scale) - 1;
        final int y = (int) Math.floor(offsetY + pixels.y * scale) - 1;
        repaint(x, y, (int) Math.ceil(pixels.width * scale) + 3, (int) Math.ceil(pixels.height * scale) + 3);
    }

    /** Ends a stroke or pan under way, as if the button were released (a dialog took the mouse). */
    void endGesture() {
        mouse.endGesture();
    }

    @Override
    protected void paintComponent(Graphics graphics) {
        final Graphics2D g = (Graphics2D) graphics.create();
        g.setColor(new Color(0x3C3F41));
        g.fillRect(0, 0, getWidth(), getHeight());
        if (base != null) paintImages(g);
        g.dispose();
    }

    private void paintImages(Graphics2D g) {
        if (checkerboard) {
            paintCheckerboard(g, new Rectangle((int) Math.ceil(offsetX), (int) Math.ceil(offsetY),
                (int) Math.floor(base.getWidth() * scale), (int) Math.floor(base.getHeight() * scale)));
        }
        // The same transform as imagePixel, so that a stroke lands on the pixel shown under the pointer.
        final Graphics2D image = (Graphics2D) g.create();
        image.transform(new AffineTransform(scale, 0, 0, scale, offsetX, offsetY));
        image.setRenderingHint(RenderingHints.KEY_INTERPOLATION, scale < 1
            ? RenderingHints.VALUE_INTERPOLATION_BILINEAR : RenderingHints.VALUE_INTERPOLATION_NEAREST_NEIGHBOR);
        image.drawImage(base, 0, 0, null);
        image.setComposite(AlphaComposite.getInstance(AlphaComposite.SRC_OVER, STROKE_OPACITY));
        image.drawImage(strokes, 0, 0, null);
        image.dispose();
        if (pointer != null) {
            final double r = (brushRadius + 0.5) * scale;
            g.setRenderingHint(RenderingHints.KEY_ANTIALIASING, RenderingHints.VALUE_ANTIALIAS_ON);
            g.setStroke(new BasicStroke(1f));
            g.setColor(Color.WHITE);
            g.draw(new Ellipse2D.Double(pointer.x - r, pointer.y - r, 2 * r, 2 * r));
        }
    }

    private static void paintCheckerboard(Graphics2D g, Rectangle area) {
        final Graphics2D c = (Graphics2D) g.create();
        c.clip(area);
        final Rectangle clip = c.getClipBounds();
        for (int y = area.y; y < area.y + area.height; y += CHECKER) {
            if (y + CHECKER < clip.y || y > clip.y + clip.height) continue;
            for (int x = area.x; x < area.x + area.width; x += CHECKER) {
                final boolean light = (((x - area.x) / CHECKER) + ((y - area.y) / CHECKER)) % 2 == 0;
                c.setColor(light ? new Color(0xCCCCCC) : new Color(0x999999));
                c.fillRect(x, y, CHECKER, CHECKER);
            }
        }
        c.dispose();
    }

    /** Painting with the left and right buttons, panning with the middle one or Shift. */
    private final class Mouse extends MouseAdapter {
        private Point panFrom;
        private boolean painting;

        @Override
        public void mousePressed(MouseEvent e) {
            requestFocusInWindow();
            endGesture();  // a release that never came (a dialog took it) ends the last one here
            if (base == null) return;
            if (SwingUtilities.isMiddleMouseButton(e) || (SwingUtilities.isLeftMouseButton(e) && e.isShiftDown())) {
                panFrom = e.getPoint();
                return;
            }
            if (!SwingUtilities.isLeftMouseButton(e) && !SwingUtilities.isRightMouseButton(e)) return;
            painting = true;
            final Point p = imagePixel(e.getPoint());
            input.begin(SwingUtilities.isRightMouseButton(e), p.x, p.y);
        }

        @Override
        public void mouseDragged(MouseEvent e) {
            movePointer(e.getPoint());
            if (panFrom != null) {
                offsetX += e.getX() - panFrom.x;
                offsetY += e.getY() - panFrom.y;
                fitting = false;
                panFrom = e.getPoint();
                repaint();
            } else if (painting) {
                final Point p = imagePixel(e.getPoint());
                input.extend(p.x, p.y);
            }
        }

        @Override
        public void mouseReleased(MouseEvent e) {
            endGesture();
        }

        void endGesture() {
            panFrom = null;
            if (!painting) return;
            painting = false;
            input.end();
        }

        @Override
        public void mouseMoved(MouseEvent e) {
            movePointer(e.getPoint());
        }

        @Override
        public void mouseExited(MouseEvent e) {
            movePointer(null);
        }

        @Override
        public void mouseWheelMoved(MouseWheelEvent e) {
            if (base == null) return;
            zoomAbout(Math.pow(WHEEL_STEP, -e.getPreciseWheelRotation()), e.getX(), e.getY());
        }

        private void movePointer(Point p) {
            pointer = p;
            repaint();
        }
    }
}
