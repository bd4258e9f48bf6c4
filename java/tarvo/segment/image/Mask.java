package tarvo.segment.image;

import java.awt.image.BufferedImage;

import tarvo.segment.algorithm.BptSegmenter;

/**
 * The result of one {@link ImageSegmenter#segment} call: a code for every pixel, and the images
 * drawn from it. A mask does not change, and keeps what it needs to draw its images (the photo of
 * its {@code init} and its scribbles) after the segmenter moves on.
 */
public final class Mask {
    /** Grey level of undecided pixels in {@link #toImage()}; foreground is 255, background 0. */
    public static final int UNDECIDED_GREY = Images.MASK_UNDECIDED_GREY;

    private final int width;
    private final int height;
    private final byte[] codes;
    private final byte[] scribbles;
    private final byte[] rgb;
    private final boolean preview;

    Mask(int width, int height, byte[] codes, byte[] scribbles, byte[] rgb) {
        this(width, height, codes, scribbles, rgb, false);
    }

    Mask(int width, int height, byte[] codes, byte[] scribbles, byte[] rgb, boolean preview) {
        this.width = width;
        this.height = height;
        this.codes = codes;
        this.scribbles = scribbles;
        this.rgb = rgb;
        this.preview = preview;
    }

    /**
     * Whether the mask came from the preview of {@link ImageSegmenter#initPreview} (the scaled
     * copy's mask, scaled up) rather than from the photo's own pre-segmentation.
     *
     * @return {@code true} for a preview's mask
     */
    public boolean isPreview() {
        return preview;
    }

    /**
     * Number of columns.
     *
     * @return the width of the image
     */
    public int width() {
        return width;
    }

    /**
     * Number of rows.
     *
     * @return the height of the image
     */
    public int height() {
        return height;
    }

    /**
     * The codes, one a pixel, row after row: {@link BptSegmenter#FOREGROUND},
     * {@link BptSegmenter#BACKGROUND} or {@link BptSegmenter#UNDECIDED}.
     *
     * @return a new copy of the codes
     */
    public byte[] codes() {
        return codes.clone();
    }

    /**
     * The code of one pixel.
     *
     * @param row    the row, 0 to {@code height() - 1}
     * @param column the column, 0 to {@code width() - 1}
     * @return {@link BptSegmenter#FOREGROUND}, {@link BptSegmenter#BACKGROUND} or
     *         {@link BptSegmenter#UNDECIDED}
     * @throws IndexOutOfBoundsException if the pixel lies outside the image
     */
    public byte code(int row, int column) {
        if (row < 0 || row >= height || column < 0 || column >= width) {
            throw new IndexOutOfBoundsException("pixel (" + row + ", " + column + ") outside " + width + " x " + height);
        }
        return codes[row * width + column];
    }

    /**
     * Number of pixels that hold a code.
     *
     * @param code {@link BptSegmenter#FOREGROUND}, {@link BptSegmenter#BACKGROUND} or
     *             {@link BptSegmenter#UNDECIDED}
     * @return how many pixels hold it
     */
    public int count(byte code) {
        int n = 0;
        for (byte c : codes) {
            if (c == code) ++n;
        }
        return n;
    }

    /**
     * The mask as an 8-bit grey image: foreground white (255), background black (0), undecided
     * grey {@value #UNDECIDED_GREY}.
     *
     * @return a new image of type {@link BufferedImage#TYPE_BYTE_GRAY}
     */
    public BufferedImage toImage() {
        return Images.maskImage(codes, width, height);
    }

    /**
     * The photo as the mask sees it: foreground as it is, background dimmed, undecided pixels
     * dimmed less, and the scribbles drawn on top in pure red and blue.
     *
     * @return a new image of type {@link BufferedImage#TYPE_INT_RGB}
     */
    public BufferedImage toOverlay() {
        return Images.overlayImage(rgb, width, height, scribbles, codes);
    }

    /**
     * The foreground cut out: the photo's pixels, opaque, where the mask is foreground, and
     * transparent everywhere else (background and undecided).
     *
     * @return a new image of type {@link BufferedImage#TYPE_INT_ARGB}
     */
    public BufferedImage toCutout() {
        return Images.cutoutImage(rgb, width, height, codes);
    }
}
