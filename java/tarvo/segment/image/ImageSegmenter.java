package tarvo.segment.image;

import java.awt.image.BufferedImage;

import tarvo.segment.algorithm.BptSegmenter;
import tarvo.segment.algorithm.ProgressListener;

/**
 * Interactive foreground/background segmentation of a {@link BufferedImage}: {@link #init}
 * pre-segments a photo once, then every {@link #segment} call turns strokes into a {@link Mask},
 * in milliseconds. It owns a {@link BptSegmenter} and adds the conversions between images and
 * byte codes, so that
 *
 * <pre>{@code
 * try (ImageSegmenter segmenter = new ImageSegmenter()) {
 *     segmenter.init(ImageIO.read(photoFile));
 *     Mask mask = segmenter.segment(ImageIO.read(strokesFile));
 *     ImageIO.write(mask.toCutout(), "png", cutoutFile);
 * }
 * }</pre>
 *
 * is all it takes. Strokes are painted as an image of the photo's size: opaque pure red
 * (255, 0, 0) marks foreground, opaque pure blue (0, 0, 255) background, every other pixel
 * nothing (see {@link #scribbleCodes}); or they are given as a {@code byte[]} of the codes of
 * {@link BptSegmenter}.
 *
 * <p>Masks of the exact mode are those of {@link BptSegmenter#segment} with one difference: when
 * the width or the height is odd, the last column or row has no place in the partition tree, and
 * here it takes the value of its neighbour column or row. Exact masks of this class therefore
 * have no one-pixel stripe along those edges and depend only on their own strokes, never on
 * earlier calls. The raw {@link BptSegmenter#segment} keeps the exact behaviour of the library,
 * in which those pixels show what an earlier call left there. Masks of {@link Mode#REFINED} are
 * those of {@link BptSegmenter#segmentRefined}, which decides those pixels itself.
 *
 * <p>All methods are synchronized. {@link #close} releases the native memory; a segmenter that
 * is closed can be initialised again. A session takes about 213 bytes a pixel of native memory at
 * its peak ({@link BptSegmenter#memoryEstimate}) besides the Java arrays: the photo's pixels (3
 * bytes a pixel) and those of every mask. When native memory runs out, {@code init} and
 * {@code segment} throw a {@link NotEnoughMemoryException} that says how much the image needs.
 *
 * <p>A {@link ProgressListener} must not call into the segmenter whose {@code init} it hears:
 * {@code init}, {@code segment} and {@code close} then throw {@code IllegalStateException} at
 * once and change nothing.
 */
public final class ImageSegmenter implements AutoCloseable {
    /** How {@code segment} turns strokes into a mask. */
    public enum Mode {
        /**
         * The mask the partition tree's zones define, exactly as {@link BptSegmenter#segment}
         * gives it (the odd last row or column filled as above); the default.
         */
        EXACT,
        /**
         * The opt-in refined mode of {@link BptSegmenter#segmentRefined}: a graph cut over the
         * tree's fine regions and along their boundary. Its masks differ from the exact ones; with
         * both kinds of stroke it decides every pixel, and it has no zone limit.
         */
        REFINED
    }

    private final BptSegmenter segmenter = new BptSegmenter();
    /** The photo of the current image, three bytes a pixel; null while no image is held. */
    private byte[] rgb;
    private int width;
    private int height;
    /** True while an init with a listener runs: calls from the listener are refused. */
    private boolean initRunning;

    /**
     * Creates a segmenter that holds no image yet, loading the native library if this is its
     * first use.
     *
     * @throws UnsatisfiedLinkError if the native library cannot be loaded (see
     *                              {@link tarvo.segment.algorithm.NativeLibrary})
     */
    public ImageSegmenter() {}

    /**
     * Pre-segments a photo; an image held before is released first. Any image type is taken;
     * its colours are read as sRGB and alpha is ignored.
     *
     * @param photo the photo, 1 to 32767 pixels wide and high; images with 4 or fewer rows or
     *              columns are taken, but all their masks are undecided
     * @throws NullPointerException     if {@code photo} is null; nothing changes
     * @throws IllegalArgumentException if the photo is wider or higher than 32767; nothing changes
     * @throws IllegalStateException    if called from the progress listener of this segmenter's
     *                                  own running {@code init}; nothing changes
     * @throws NotEnoughMemoryException if native memory runs out, or the photo needs more than the
     *                                  process can ever hold; no image is held afterwards
     * @throws RuntimeException         if the pre-segmentation fails otherwise; no image is held
     *                                  afterwards
     * @throws OutOfMemoryError         if the Java heap cannot take the photo's pixels; nothing
     *                                  changes
     */
    public void init(BufferedImage photo) {
        initImage(photo, null);
    }

    /**
     * Pre-segments a photo as {@link #init(BufferedImage)} does, telling {@code listener} how far
     * it has come (several times a second on a large photo); the listener may cancel. The masks
     * are the same as without a listener.
     *
     * @param photo    as for {@link #init(BufferedImage)}
     * @param listener hears the fraction done and may cancel
     * @throws NullPointerException     if {@code photo} or {@code listener} is null; nothing changes
     * @throws IllegalArgumentException as for {@link #init(BufferedImage)}; nothing changes
     * @throws IllegalStateException    as for {@link #init(BufferedImage)}
     * @throws java.util.concurrent.CancellationException if the listener cancelled; no image is
     *                                  held afterwards and the native memory is freed
     * @throws NotEnoughMemoryException as for {@link #init(BufferedImage)}
     * @throws RuntimeException         if the pre-segmentation fails otherwise, or the exception
     *                                  that the listener threw; no image is held afterwards
     * @throws OutOfMemoryError         as for {@link #init(BufferedImage)}
     */
    public void init(BufferedImage photo, ProgressListener listener) {
        if (listener == null) throw new NullPointerException("listener is null");
        initImage(photo, listener);
    }

    private synchronized void initImage(BufferedImage photo, ProgressListener listener) {
        refuseReentry();
        if (photo == null) throw new NullPointerException("photo is null");
        final int w = photo.getWidth();
        final int h = photo.getHeight();
        if (w > Images.MAX_EXTENT || h > Images.MAX_EXTENT) {
            throw new IllegalArgumentException("the photo is " + w + " x " + h + " pixels; at most "
                + Images.MAX_EXTENT + " x " + Images.MAX_EXTENT + " can be segmented");
        }
        final byte[] pixels = Images.rgbBytes(photo);
        release();
        try {
            if (listener == null) {
                segmenter.init(pixels, w, h);
            } else {
                initRunning = true;
                segmenter.init(pixels, w, h, listener);
            }
        } catch (RuntimeException e) {
            if (NotEnoughMemoryException.isMemoryFailure(e)) throw new NotEnoughMemoryException("pre-segment", w, h, e);
            throw e;
        } finally {
            initRunning = false;
        }
        rgb = pixels;
        width = w;
        height = h;
    }

    /**
     * Number of columns of the image held.
     *
     * @return the width, or 0 when no image is held
     */
    public synchronized int width() {
        return width;
    }

    /**
     * Number of rows of the image held.
     *
     * @return the height, or 0 when no image is held
     */
    public synchronized int height() {
        return height;
    }

    /**
     * Whether an image is held: after a successful {@code init}, until {@link #close} or a
     * failure.
     *
     * @return {@code true} when {@code segment} can be called
     */
    public synchronized boolean hasImage() {
        return rgb != null;
    }

    /**
     * Segments the image from strokes painted as an image, in the exact mode; see
     * {@link #scribbleCodes} for how it is read.
     *
     * @param strokes an image of the photo's size
     * @return the mask
     * @throws NullPointerException     if {@code strokes} is null
     * @throws IllegalArgumentException if {@code strokes} is not of the photo's size
     * @throws IllegalStateException    if no image is held, or if called from the progress listener
     *                                  of this segmenter's own running {@code init}
     * @throws TooManyZonesException    if the strokes cut the image into more zones than the exact
     *                                  mask can take (its message says what to do); no image is
     *                                  held afterwards
     * @throws NotEnoughMemoryException if native memory runs out; no image is held afterwards
     * @throws RuntimeException         if the segmentation fails otherwise; no image is held afterwards
     */
    public Mask segment(BufferedImage strokes) {
        return segment(strokes, Mode.EXACT);
    }

    /**
     * Segments the image from strokes painted as an image, in the given mode; see
     * {@link #segment(BufferedImage)}.
     *
     * @param strokes an image of the photo's size
     * @param mode    {@link Mode#EXACT} or {@link Mode#REFINED}
     * @return the mask
     * @throws NullPointerException     if {@code strokes} or {@code mode} is null
     * @throws IllegalArgumentException if {@code strokes} is not of the photo's size
     * @throws IllegalStateException    if no image is held, or if called from the progress listener
     *                                  of this segmenter's own running {@code init}
     * @throws TooManyZonesException    in the exact mode, as for {@link #segment(BufferedImage)}
     * @throws NotEnoughMemoryException if native memory runs out; no image is held afterwards
     * @throws RuntimeException         if the segmentation fails otherwise; no image is held afterwards
     */
    public synchronized Mask segment(BufferedImage strokes, Mode mode) {
        refuseReentry();
        if (strokes == null) throw new NullPointerException("strokes is null");
        if (mode == null) throw new NullPointerException("mode is null");
        requireImage();
        if (strokes.getWidth() != width || strokes.getHeight() != height) {
            throw new IllegalArgumentException("the strokes image is " + strokes.getWidth() + " x " + strokes.getHeight()
                + ", the photo is " + width + " x " + height);
        }
        return segmentCodes(Images.scribbleCodes(strokes), mode);
    }

    /**
     * Segments the image from scribble codes, in the exact mode: {@link BptSegmenter#FOREGROUND},
     * {@link BptSegmenter#BACKGROUND}, anything else for none, one byte a pixel, row after row.
     *
     * @param scribbles {@code width() * height()} codes; not changed, and not kept
     * @return the mask
     * @throws NullPointerException     if {@code scribbles} is null
     * @throws IllegalArgumentException if {@code scribbles} does not hold {@code width() * height()} bytes
     * @throws IllegalStateException    if no image is held, or if called from the progress listener
     *                                  of this segmenter's own running {@code init}
     * @throws TooManyZonesException    if the scribbles cut the image into more zones than the exact
     *                                  mask can take (its message says what to do); no image is
     *                                  held afterwards
     * @throws NotEnoughMemoryException if native memory runs out; no image is held afterwards
     * @throws RuntimeException         if the segmentation fails otherwise; no image is held afterwards
     */
    public Mask segment(byte[] scribbles) {
        return segment(scribbles, Mode.EXACT);
    }

    /**
     * Segments the image from scribble codes, in the given mode; see {@link #segment(byte[])}.
     *
     * @param scribbles {@code width() * height()} codes; not changed, and not kept
     * @param mode      {@link Mode#EXACT} or {@link Mode#REFINED}
     * @return the mask
     * @throws NullPointerException     if {@code scribbles} or {@code mode} is null
     * @throws IllegalArgumentException if {@code scribbles} does not hold {@code width() * height()} bytes
     * @throws IllegalStateException    if no image is held, or if called from the progress listener
     *                                  of this segmenter's own running {@code init}
     * @throws TooManyZonesException    in the exact mode, as for {@link #segment(byte[])}
     * @throws NotEnoughMemoryException if native memory runs out; no image is held afterwards
     * @throws RuntimeException         if the segmentation fails otherwise; no image is held afterwards
     */
    public synchronized Mask segment(byte[] scribbles, Mode mode) {
        refuseReentry();
        if (scribbles == null) throw new NullPointerException("scribbles is null");
        if (mode == null) throw new NullPointerException("mode is null");
        requireImage();
        if (scribbles.length != width * height) {
            throw new IllegalArgumentException("scribbles holds " + scribbles.length + " bytes, the image has "
                + width + " x " + height + " = " + width * height + " pixels");
        }
        return segmentCodes(scribbles.clone(), mode);
    }

    private Mask segmentCodes(byte[] scribbles, Mode mode) {
        final byte[] result = new byte[width * height];
        try {
            if (mode == Mode.REFINED) {
                segmenter.segmentRefined(scribbles, result);
            } else {
                segmenter.segment(scribbles, result);
            }
        } catch (RuntimeException | OutOfMemoryError e) {
            // The native side released its image with the failure.
            final int w = width;
            final int h = height;
            rgb = null;
            width = 0;
            height = 0;
            throw explained(e, w, h);
        }
        // The refined mode decides those pixels itself.
        if (mode == Mode.EXACT) Images.fillOddEdges(result, width, height);
        return new Mask(width, height, result, scribbles, rgb);
    }

    private static RuntimeException explained(Throwable e, int w, int h) {
        if (e instanceof Error error) throw error;
        final RuntimeException failure = (RuntimeException) e;
        if (String.valueOf(e.getMessage()).contains(Images.TOO_MANY_ZONES)) return new TooManyZonesException(failure);
        if (NotEnoughMemoryException.isMemoryFailure(failure)) return new NotEnoughMemoryException("segment", w, h, failure);
        return failure;
    }

    private void refuseReentry() {
        if (initRunning) throw new IllegalStateException(REENTRY);
    }

    /** The message of a call from the listener of the segmenter's own init. */
    static final String REENTRY = "called from the progress listener of this segmenter's own init; a listener may "
        + "only return true to go on or false to cancel";

    private void requireImage() {
        if (rgb == null) throw new IllegalStateException("no image is held: call init first (a failure releases the image)");
    }

    /**
     * Releases the image and the native memory; {@code init} may follow.
     *
     * @throws IllegalStateException if called from the progress listener of this segmenter's own
     *                               running {@code init}, which goes on; it throws nothing else
     */
    @Override
    public synchronized void close() {
        refuseReentry();
        release();
    }

    private void release() {
        segmenter.finish();
        rgb = null;
        width = 0;
        height = 0;
    }

    /**
     * The scribble codes of a strokes image: opaque pure red (255, 0, 0) is
     * {@link BptSegmenter#FOREGROUND}, opaque pure blue (0, 0, 255) {@link BptSegmenter#BACKGROUND},
     * any other pixel no scribble. Grey images carry raw codes instead: grey level 1 is
     * foreground, 2 background. Lossy formats such as JPEG change the colours of strokes, so that
     * few or none of them are read: keep strokes in a lossless format such as PNG.
     *
     * @param strokes the strokes image
     * @return one code a pixel, row after row
     * @throws NullPointerException if {@code strokes} is null
     */
    public static byte[] scribbleCodes(BufferedImage strokes) {
        if (strokes == null) throw new NullPointerException("strokes is null");
        return Images.scribbleCodes(strokes);
    }

    /**
     * The pixels of a photo in the layout of {@link BptSegmenter#init(byte[], int, int)}: red,
     * green, blue, three bytes a pixel, row after row, read as sRGB; alpha is ignored.
     *
     * @param photo the photo
     * @return {@code 3 * width * height} bytes
     * @throws NullPointerException if {@code photo} is null
     */
    public static byte[] rgbBytes(BufferedImage photo) {
        if (photo == null) throw new NullPointerException("photo is null");
        return Images.rgbBytes(photo);
    }
}
