package tarvo.segment.tools.paint;

import java.awt.Rectangle;
import java.awt.image.BufferedImage;

import tarvo.segment.algorithm.BptSegmenter;
import tarvo.segment.tools.Images;

/**
 * The images the window shows and saves, built from the photo, the stroke codes and the result
 * codes (one code a pixel, row after row, as {@link BptSegmenter} uses them).
 */
final class Renderings {
    /** Opaque pure red and blue: the strokes convention that {@link Images#scribbleCodes} reads. */
    static final int FOREGROUND_ARGB = 0xFFFF0000;
    static final int BACKGROUND_ARGB = 0xFF0000FF;
    /** The line drawn along the inside of the foreground's border in the overlay. */
    static final int CONTOUR_ARGB = 0xFFFFE000;

    private Renderings() {}

    /**
     * The photo with the background dimmed, undecided pixels dimmed less and a contour on the
     * foreground pixels next to a pixel that is not foreground. Without a result, the photo.
     */
    static BufferedImage overlay(BufferedImage photo, byte[] result) {
        final int width = photo.getWidth();
        final int height = photo.getHeight();
        final int[] argb = photo.getRGB(0, 0, width, height, null, 0, width);
        if (result != null) {
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    final int i = y * width + x;
                    argb[i] = overlayPixel(argb[i], result, i, x, y, width, height);
                }
            }
        }
        final BufferedImage overlay = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
        overlay.setRGB(0, 0, width, height, argb, 0, width);
        return overlay;
    }

    private static int overlayPixel(int argb, byte[] result, int i, int x, int y, int width, int height) {
        final byte code = result[i];
        if (code == BptSegmenter.BACKGROUND) return Images.shade(argb, Images.OVERLAY_BACKGROUND_SHADE);
        if (code != BptSegmenter.FOREGROUND) return Images.shade(argb, Images.OVERLAY_UNDECIDED_SHADE);
        final boolean border = (x > 0 && result[i - 1] != code) || (x + 1 < width && result[i + 1] != code)
            || (y > 0 && result[i - width] != code) || (y + 1 < height && result[i + width] != code);
        return border ? CONTOUR_ARGB : argb | 0xFF000000;
    }

    /** The foreground of the photo, opaque, on transparent pixels everywhere else. */
    static BufferedImage cutOut(BufferedImage photo, byte[] result) {
        final int width = photo.getWidth();
        final int height = photo.getHeight();
        final int[] argb = photo.getRGB(0, 0, width, height, null, 0, width);
        for (int i = 0; i < argb.length; ++i) {
            argb[i] = result != null && result[i] == BptSegmenter.FOREGROUND ? argb[i] | 0xFF000000 : 0;
        }
        final BufferedImage cutOut = new BufferedImage(width, height, BufferedImage.TYPE_INT_ARGB);
        cutOut.setRGB(0, 0, width, height, argb, 0, width);
        return cutOut;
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
