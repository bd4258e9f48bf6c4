package tarvo.segment.tools.paint;

import java.awt.Rectangle;
import java.awt.image.BufferedImage;

import tarvo.segment.algorithm.BptSegmenter;
import tarvo.segment.image.ImageSegmenter;
import tarvo.segment.image.Mask;

/**
 * The images the window shows and saves that the masks do not draw themselves: the overlay's
 * contour, the views before the first mask, and the strokes in the red/blue convention that
 * {@link ImageSegmenter#scribbleCodes} reads back.
 */
final class Renderings {
    static final int FOREGROUND_ARGB = 0xFFFF0000;
    static final int BACKGROUND_ARGB = 0xFF0000FF;
    /** The line drawn along the inside of the foreground's border in the overlay. */
    static final int CONTOUR_ARGB = 0xFFFFE000;

    private Renderings() {}

    /**
     * The mask's overlay (background dimmed, undecided pixels less so) with a contour on the
     * foreground pixels next to a pixel that is not foreground.
     */
    static BufferedImage overlay(Mask mask) {
        final BufferedImage overlay = mask.toOverlay();
        drawContour(overlay, mask.codes());
        return overlay;
    }

    /** Paints the contour of the foreground of the codes (one a pixel, row after row) into the image. */
    static void drawContour(BufferedImage image, byte[] codes) {
        final int width = image.getWidth();
        final int height = image.getHeight();
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                final int i = y * width + x;
                if (codes[i] != BptSegmenter.FOREGROUND) continue;
                final boolean border = (x > 0 && codes[i - 1] != codes[i]) || (x + 1 < width && codes[i + 1] != codes[i])
                    || (y > 0 && codes[i - width] != codes[i]) || (y + 1 < height && codes[i + width] != codes[i]);
                if (border) image.setRGB(x, y, CONTOUR_ARGB);
            }
        }
    }

    /** What the mask view shows before the first mask: everything undecided. */
    static BufferedImage undecidedMask(int width, int height) {
        final BufferedImage image = new BufferedImage(width, height, BufferedImage.TYPE_BYTE_GRAY);
        final int[] grey = new int[width];
        java.util.Arrays.fill(grey, Mask.UNDECIDED_GREY);
        for (int y = 0; y < height; ++y) image.getRaster().setSamples(0, y, width, 1, 0, grey);
        return image;
    }

    /** The strokes in opaque red (foreground) and blue (background) on transparent pixels. */
    static BufferedImage strokes(Strokes strokes) {
        final BufferedImage image = new BufferedImage(strokes.width(), strokes.height(), BufferedImage.TYPE_INT_ARGB);
        paintStrokes(image, strokes, new Rectangle(strokes.width(), strokes.height()));
        return image;
    }

    /** Repaints the pixels of a rectangle of a strokes image from the strokes. */
    static void paintStrokes(BufferedImage image, Strokes strokes, Rectangle area) {
        if (area.isEmpty()) return;
        final int[] argb = new int[area.width * area.height];
        for (int y = 0; y < area.height; ++y) {
            for (int x = 0; x < area.width; ++x) argb[y * area.width + x] = strokeArgb(strokes.codeAt(area.x + x, area.y + y));
        }
        image.setRGB(area.x, area.y, area.width, area.height, argb, 0, area.width);
    }

    private static int strokeArgb(byte code) {
        if (code == BptSegmenter.FOREGROUND) return FOREGROUND_ARGB;
        if (code == BptSegmenter.BACKGROUND) return BACKGROUND_ARGB;
        return 0;
    }
}
