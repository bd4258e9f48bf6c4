package tarvo.segment.image;

import java.awt.color.ColorSpace;
import java.awt.image.BufferedImage;
import java.awt.image.ColorModel;
import java.awt.image.IndexColorModel;
import java.awt.image.Raster;
import java.awt.image.WritableRaster;

import tarvo.segment.algorithm.BptSegmenter;

/**
 * Conversions between images and the byte buffers of {@link BptSegmenter}: photo to RGB bytes,
 * scribble image to scribble codes, result codes to a mask, an overlay and a cut-out image.
 */
final class Images {
    /** Largest width and height the library takes. */
    static final int MAX_EXTENT = 32767;
    /** What the library's failure says when scribbles cut the image into too many zones. */
    static final String TOO_MANY_ZONES = "TOO MANY REGIONS";
    /** Grey level of undecided pixels in a mask image; foreground is 255, background 0. */
    static final int MASK_UNDECIDED_GREY = 128;
    /** Brightness kept of background pixels in an overlay. */
    static final double OVERLAY_BACKGROUND_SHADE = 0.3;
    /** Brightness kept of undecided pixels in an overlay. */
    static final double OVERLAY_UNDECIDED_SHADE = 0.65;

    private static final int OPAQUE_RED = 0xFFFF0000;
    private static final int OPAQUE_BLUE = 0xFF0000FF;

    private Images() {}

    /**
     * Whether {@link #rgbBytes} may read the four common sRGB layouts from their rasters (the
     * fast route, the same bytes as through {@link BufferedImage#getRGB}); the system property
     * {@code bptsegment.plainRgbBytes=true} switches it off.
     */
    static final boolean RASTER_RGB_BYTES = !Boolean.getBoolean("bptsegment.plainRgbBytes");

    /** Three bytes a pixel, red, green, blue, row after row; alpha is ignored. */
    static byte[] rgbBytes(BufferedImage photo) {
        if (RASTER_RGB_BYTES) {
            final byte[] fromRaster = rgbBytesFromRaster(photo);
            if (fromRaster != null) return fromRaster;
        }
        return rgbBytesThroughColourModel(photo);
    }

    /** The reference conversion: every pixel through {@link BufferedImage#getRGB}. */
    static byte[] rgbBytesThroughColourModel(BufferedImage photo) {
        final int width = photo.getWidth();
        final int height = photo.getHeight();
        final int[] argb = photo.getRGB(0, 0, width, height, null, 0, width);
        final byte[] rgb = new byte[3 * argb.length];
        for (int i = 0; i < argb.length; ++i) {
            rgb[3 * i] = (byte) (argb[i] >> 16);
            rgb[3 * i + 1] = (byte) (argb[i] >> 8);
            rgb[3 * i + 2] = (byte) argb[i];
        }
        return rgb;
    }

    /**
     * The fast route of {@link #rgbBytes}: the samples of the sRGB types whose colour model
     * hands them to {@code getRGB} unchanged (8 bits, not premultiplied), read a row at a time
     * from the raster; null for any other type.
     */
    static byte[] rgbBytesFromRaster(BufferedImage photo) {
        return rgbBytesFromRaster(photo, null);
    }

    /** Hears each row of {@link #rgbBytesFromRaster} as soon as its bytes are written. */
    interface RowSink {
        /** Row {@code y} of {@code rgb} is written; rows come in order, from the first. */
        void row(byte[] rgb, int y);
    }

    /**
     * {@link #rgbBytesFromRaster(BufferedImage)}, telling {@code rows} (when not null) of each
     * row while it is still in the cache; nothing is told for a type it leaves to the colour model.
     */
    static byte[] rgbBytesFromRaster(BufferedImage photo, RowSink rows) {
        final int type = photo.getType();
        final int width = photo.getWidth();
        final int height = photo.getHeight();
        final Raster raster = photo.getRaster();
        final byte[] rgb = new byte[3 * width * height];
        switch (type) {
            case BufferedImage.TYPE_INT_RGB, BufferedImage.TYPE_INT_ARGB -> {
                final int[] row = new int[width];
                for (int y = 0, at = 0; y < height; ++y) {
                    raster.getDataElements(0, y, width, 1, row);
                    for (int x = 0; x < width; ++x, at += 3) {
                        rgb[at] = (byte) (row[x] >> 16);
                        rgb[at + 1] = (byte) (row[x] >> 8);
                        rgb[at + 2] = (byte) row[x];
                    }
                    if (rows != null) rows.row(rgb, y);
                }
            }
            case BufferedImage.TYPE_3BYTE_BGR, BufferedImage.TYPE_4BYTE_ABGR -> {
                // The data elements of a pixel come in the colour model's band order, red, green,
                // blue (and alpha), whatever the order in memory.
                final int bands = type == BufferedImage.TYPE_3BYTE_BGR ? 3 : 4;
                final byte[] row = new byte[bands * width];
                for (int y = 0, at = 0; y < height; ++y) {
                    raster.getDataElements(0, y, width, 1, row);
                    if (bands == 3) {
                        System.arraycopy(row, 0, rgb, at, row.length);
                        at += row.length;
                    }
                    for (int x = 0, from = 0; bands == 4 && x < width; ++x, at += 3, from += bands) {
                        rgb[at] = row[from];
                        rgb[at + 1] = row[from + 1];
                        rgb[at + 2] = row[from + 2];
                    }
                    if (rows != null) rows.row(rgb, y);
                }
            }
            default -> {
                return null;
            }
        }
        return rgb;
    }

    /**
     * Scribble codes of an image: opaque pure red is foreground, opaque pure blue background.
     * Grey images carry raw codes instead: grey level 1 is foreground, 2 background. Every
     * other pixel is no scribble. Grey samples are read from the raster, since the colour
     * conversion of {@link BufferedImage#getRGB} would change the levels.
     */
    static byte[] scribbleCodes(BufferedImage scribbles) {
        return isGrey(scribbles.getColorModel()) ? greyCodes(scribbles) : colourCodes(scribbles);
    }

    private static boolean isGrey(ColorModel model) {
        return !(model instanceof IndexColorModel) && model.getColorSpace().getType() == ColorSpace.TYPE_GRAY;
    }

    private static byte[] greyCodes(BufferedImage image) {
        final Raster raster = image.getRaster();
        final boolean hasAlpha = raster.getNumBands() > 1;
        final int opaque = hasAlpha ? (1 << raster.getSampleModel().getSampleSize(1)) - 1 : 0;
        final int width = image.getWidth();
        final byte[] codes = new byte[width * image.getHeight()];
        for (int i = 0; i < codes.length; ++i) {
            final int x = i % width;
            final int y = i / width;
            if (hasAlpha && raster.getSample(x, y, 1) != opaque) continue;
            codes[i] = codeOfGrey(raster.getSample(x, y, 0));
        }
        return codes;
    }

    private static byte codeOfGrey(int level) {
        if (level == BptSegmenter.FOREGROUND) return BptSegmenter.FOREGROUND;
        if (level == BptSegmenter.BACKGROUND) return BptSegmenter.BACKGROUND;
        return BptSegmenter.UNDECIDED;
    }

    private static byte[] colourCodes(BufferedImage image) {
        final int width = image.getWidth();
        final int[] argb = image.getRGB(0, 0, width, image.getHeight(), null, 0, width);
        final byte[] codes = new byte[argb.length];
        for (int i = 0; i < argb.length; ++i) {
            if (argb[i] == OPAQUE_RED) codes[i] = BptSegmenter.FOREGROUND;
            if (argb[i] == OPAQUE_BLUE) codes[i] = BptSegmenter.BACKGROUND;
        }
        return codes;
    }

    /** An 8-bit grey mask: 255 foreground, 0 background, 128 undecided. */
    static BufferedImage maskImage(byte[] result, int width, int height) {
        final BufferedImage mask = new BufferedImage(width, height, BufferedImage.TYPE_BYTE_GRAY);
        final WritableRaster raster = mask.getRaster();
        final byte[] row = new byte[width];
        for (int y = 0, i = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x, ++i) row[x] = (byte) maskGrey(result[i]);
            raster.setDataElements(0, y, width, 1, row);  // a row of grey samples, copied as they are
        }
        return mask;
    }

    private static int maskGrey(byte code) {
        if (code == BptSegmenter.FOREGROUND) return 255;
        if (code == BptSegmenter.BACKGROUND) return 0;
        return MASK_UNDECIDED_GREY;
    }

    /**
     * The photo as the result sees it: foreground as it is, background dimmed, undecided
     * dimmed less, and the scribbles drawn on top in pure red and blue.
     */
    static BufferedImage overlayImage(byte[] rgb, int width, int height, byte[] scribbles, byte[] result) {
        final BufferedImage overlay = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
        final WritableRaster raster = overlay.getRaster();
        final int[] row = new int[width];
        for (int y = 0, i = 0; y < height; ++y) {
            // The pixel as setRGB stores it in this type: red, green and blue, no alpha.
            for (int x = 0; x < width; ++x, ++i) row[x] = overlayPixel(opaque(rgb, i), scribbles[i], result[i]) & 0xFFFFFF;
            raster.setDataElements(0, y, width, 1, row);
        }
        return overlay;
    }

    /** The photo's foreground, opaque, on a transparent background (undecided is transparent too). */
    static BufferedImage cutoutImage(byte[] rgb, int width, int height, byte[] result) {
        final BufferedImage cutout = new BufferedImage(width, height, BufferedImage.TYPE_INT_ARGB);
        final WritableRaster raster = cutout.getRaster();
        final int[] row = new int[width];
        for (int y = 0, i = 0; y < height; ++y) {
            // Not premultiplied: the pixel as setRGB stores it.
            for (int x = 0; x < width; ++x, ++i) row[x] = result[i] == BptSegmenter.FOREGROUND ? opaque(rgb, i) : 0;
            raster.setDataElements(0, y, width, 1, row);
        }
        return cutout;
    }

    private static int opaque(byte[] rgb, int pixel) {
        return 0xFF000000 | (rgb[3 * pixel] & 0xFF) << 16 | (rgb[3 * pixel + 1] & 0xFF) << 8 | (rgb[3 * pixel + 2] & 0xFF);
    }

    /**
     * Gives an odd last column and an odd last row, which have no place in the partition tree,
     * the codes of their neighbours: the column before and the row above.
     */
    static void fillOddEdges(byte[] result, int width, int height) {
        if (width >= 2 && width % 2 != 0) {
            for (int r = 0; r < height; ++r) result[r * width + width - 1] = result[r * width + width - 2];
        }
        if (height >= 2 && height % 2 != 0) {
            System.arraycopy(result, (height - 2) * width, result, (height - 1) * width, width);
        }
    }

    private static int overlayPixel(int argb, byte scribble, byte code) {
        if (scribble == BptSegmenter.FOREGROUND) return OPAQUE_RED;
        if (scribble == BptSegmenter.BACKGROUND) return OPAQUE_BLUE;
        if (code == BptSegmenter.FOREGROUND) return argb;
        return shade(argb, code == BptSegmenter.BACKGROUND ? OVERLAY_BACKGROUND_SHADE : OVERLAY_UNDECIDED_SHADE);
    }

    private static int shade(int argb, double factor) {
        final int r = (int) (((argb >> 16) & 0xFF) * factor);
        final int g = (int) (((argb >> 8) & 0xFF) * factor);
        final int b = (int) ((argb & 0xFF) * factor);
        return 0xFF000000 | (r << 16) | (g << 8) | b;
    }
}
