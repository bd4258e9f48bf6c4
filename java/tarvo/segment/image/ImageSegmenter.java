package tarvo.segment.image;

import java.awt.image.BufferedImage;

import java.nio.file.Path;
import java.util.concurrent.CancellationException;

import tarvo.segment.algorithm.BptSegmenter;
import tarvo.segment.algorithm.PresegmentationException;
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
 * <p>{@link #initPreview} is an opt-in way to a first mask within a fraction of a second on a
 * large photo: it pre-segments a scaled copy first and the photo itself in the background. Its
 * masks ({@link Mask#isPreview}) are of the photo's size but follow the copy's coarser tree; once
 * the full pre-segmentation has taken over, every mask is exactly what it would be after
 * {@link #init}.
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

    /**
     * Pixels of the scaled copy that {@link #initPreview} aims at unless told otherwise, for photos
     * of up to {@link #LARGE_PHOTO_PIXELS}; larger photos get fewer (see
     * {@link #defaultPreviewPixels}).
     */
    public static final int DEFAULT_PREVIEW_PIXELS = 1 << 17;
    /** Pixels of a photo above which the default preview target shrinks (2 MP). */
    public static final long LARGE_PHOTO_PIXELS = 1L << 21;
    /** The least default preview target, reached by a photo of four times {@link #LARGE_PHOTO_PIXELS}. */
    public static final int LEAST_DEFAULT_PREVIEW_PIXELS = DEFAULT_PREVIEW_PIXELS / 2;

    /** The photo's segmenter; while a preview answers, its init runs on the preview's thread. */
    private final BptSegmenter segmenter = new BptSegmenter();
    /** The photo of the current image, three bytes a pixel; null while no image is held. */
    private byte[] rgb;
    private int width;
    private int height;
    /** The preview that answers while the full pre-segmentation runs; null otherwise. */
    private Preview preview;
    /** What ended the last full pre-segmentation in the background, until a call hears it. */
    private Throwable backgroundFailure;
    /** The target of the last {@link #setPreviewPixels}; 0 while the default rule holds. */
    private int previewPixels;
    static final boolean DECIDE_ALONG_THE_CUT = !Boolean.getBoolean("bptsegment.previewUpscaleOnly");
    /**
     * When the full pre-segmentation behind a preview waits for the preview's first mask: "auto"
     * (the default) when its threads would take every processor the JVM may use, "always" or
     * "never"; the system property {@code bptsegment.previewHoldsFull} sets it, tests may too.
     */
    static volatile String holdFull = System.getProperty("bptsegment.previewHoldsFull", "auto");
    /** How long a held full pre-segmentation waits at most for the first mask. */
    static volatile long holdFullNanos = 1_000_000_000L;
    /** Runs on the background thread between the hold and the full pre-segmentation; for tests. */
    static volatile Runnable beforeFullStarts;
    private int threads = segmenter.threads();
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
        checkPhoto(photo);
        final int w = photo.getWidth();
        final int h = photo.getHeight();
        refuseInFullProgress();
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
     * Pre-segments a photo as {@link #init(BufferedImage)} does, but returns as soon as a preview
     * is ready: the pre-segmentation of a copy scaled down to about {@link #previewPixels()}
     * pixels ({@link #defaultPreviewPixels} for a photo over 2 MP, unless a target was set). The full pre-segmentation then runs on a thread of its own; when its threads would
     * take every processor the JVM may use, it starts only once the first preview mask has been
     * answered, {@link #awaitFull} is called or a second has passed, so as not to slow that mask
     * down (the system property {@code bptsegment.previewHoldsFull} set to {@code always} or
     * {@code never} overrides this). Until it has taken
     * over, {@code segment} answers from the preview: masks of the photo's size that say
     * {@link Mask#isPreview()}, the copy's mask scaled up (in the refined mode with every
     * scribbled pixel keeping its own code). From then on the masks are bit for bit those of
     * {@link #init}. A photo with at most {@link PreviewScale#MIN_REDUCTION} times the preview's
     * pixels (or too narrow for a preview) is pre-segmented in full at once, as by {@code init}.
     *
     * <p>{@link #close} and any later {@code init} stop the background work at its next step and
     * free its native memory before they return. A failure in the background releases the image;
     * the next {@code segment} or {@link #awaitFull} throws it.
     *
     * @param photo as for {@link #init(BufferedImage)}
     * @throws NullPointerException     if {@code photo} is null; nothing changes
     * @throws IllegalArgumentException as for {@link #init(BufferedImage)}; nothing changes
     * @throws RuntimeException         if the preview's pre-segmentation fails; no image is held
     * @throws OutOfMemoryError         if memory runs out; no image is held afterwards
     */
    public void initPreview(BufferedImage photo) {
        initPreviewImage(photo, null);
    }

    /**
     * As {@link #initPreview(BufferedImage)}, telling {@code listener} how the full
     * pre-segmentation goes: its progress (which may cancel it), and when it has taken over or
     * failed. For a photo that gets no preview the listener hears the progress and
     * {@link PreviewListener#fullReady} before this returns, on the calling thread, and a
     * failure is thrown here.
     *
     * @param photo    as for {@link #init(BufferedImage)}
     * @param listener hears the background work
     * @throws NullPointerException if {@code photo} or {@code listener} is null; nothing changes
     * @throws java.util.concurrent.CancellationException if the listener cancelled a photo that
     *                              gets no preview; no image is held
     * @throws RuntimeException     as for {@link #initPreview(BufferedImage)}
     */
    public void initPreview(BufferedImage photo, PreviewListener listener) {
        if (listener == null) throw new NullPointerException("listener is null");
        initPreviewImage(photo, listener);
    }

    private static void checkPhoto(BufferedImage photo) {
        if (photo == null) throw new NullPointerException("photo is null");
        final int w = photo.getWidth();
        final int h = photo.getHeight();
        if (w > Images.MAX_EXTENT || h > Images.MAX_EXTENT) {
            throw new IllegalArgumentException("the photo is " + w + " x " + h + " pixels; at most "
                + Images.MAX_EXTENT + " x " + Images.MAX_EXTENT + " can be segmented");
        }
    }

    private synchronized void initPreviewImage(BufferedImage photo, PreviewListener listener) {
        refuseReentry();
        checkPhoto(photo);
        final int target = previewPixels > 0 ? previewPixels : defaultPreviewPixels(photo.getWidth(), photo.getHeight());
        final PreviewScale scale = PreviewScale.of(photo.getWidth(), photo.getHeight(), target);
        if (scale == null) {
            initImage(photo, listener == null ? null : listener::progress);
            if (listener != null) listener.fullReady();
            return;
        }
        refuseInFullProgress();
        final PreviewScale.Read read = scale.read(photo);
        final byte[] pixels = read.rgb();
        release();
        final Preview started = new Preview(scale, listener, holdsFull(threads));
        try {
            started.initSmall(read.small(), threads);
        } catch (RuntimeException | OutOfMemoryError e) {
            started.small.finish();
            throw e;
        }
        preview = started;
        rgb = pixels;
        width = scale.width;
        height = scale.height;
        started.start(() -> runFull(started, pixels, scale.width, scale.height));
    }

    /**
     * Whether a preview's full pre-segmentation waits for the first mask (or {@link #awaitFull},
     * or {@link #holdFullNanos}): when its threads take every processor there is, it would
     * otherwise take half of the time of the very calls that the preview is there to answer.
     */
    static boolean holdsFull(int threads) {
        return switch (holdFull) {
            case "always" -> true;
            case "never" -> false;
            default -> Runtime.getRuntime().availableProcessors() <= threads;
        };
    }

    /** The background thread's work: the full pre-segmentation, then the switch to it. */
    private void runFull(Preview started, byte[] pixels, int w, int h) {
        Throwable failure = null;
        try {
            started.awaitStart(holdFullNanos);
            final Runnable hook = beforeFullStarts;
            if (hook != null) hook.run();
            // Under the segmenter's monitor, which release() takes after cancelling: a preview
            // abandoned before its full pre-segmentation began never starts one.
            synchronized (segmenter) {
                if (started.cancelled()) throw new CancellationException("the preview was abandoned");
                segmenter.init(pixels, w, h, started::progress);
            }
        } catch (RuntimeException e) {
            failure = NotEnoughMemoryException.isMemoryFailure(e) ? new NotEnoughMemoryException("pre-segment", w, h, e) : e;
        } catch (Error e) {
            failure = e;
        }
        if (fullEnded(started, failure)) started.tell(failure);
    }

    /** Switches to the full pre-segmentation, or lets the image go; false when it was abandoned. */
    private synchronized boolean fullEnded(Preview ended, Throwable failure) {
        if (ended != preview) return false;
        preview = null;
        ended.small.finish();
        if (failure == null) {
            segmenter.setThreads(threads);
        } else {
            segmenter.finish();
            backgroundFailure = failure;
            rgb = null;
            width = 0;
            height = 0;
        }
        notifyAll();
        return true;
    }

    /**
     * Waits until the full pre-segmentation has taken over from the preview; returns at once when
     * no preview answers.
     *
     * @throws InterruptedException  if the thread is interrupted while it waits
     * @throws IllegalStateException if no image is held (none was, or {@link #close} or another
     *                               {@code init} came first), or if called from the
     *                               {@link PreviewListener#progress} of this segmenter
     * @throws RuntimeException      what ended the full pre-segmentation in the background
     *                               (a {@link java.util.concurrent.CancellationException} when
     *                               its listener cancelled it); no image is held afterwards
     * @throws OutOfMemoryError      likewise, when memory ran out there
     */
    public synchronized void awaitFull() throws InterruptedException {
        refuseReentry();
        refuseInFullProgress();
        if (preview != null) preview.letFullStart();
        while (preview != null) wait();
        requireImage();
    }

    /**
     * Whether masks come from a preview now: after {@link #initPreview}, until the full
     * pre-segmentation has taken over or the image is released.
     *
     * @return {@code true} while {@code segment} answers from the preview
     */
    public synchronized boolean isPreviewing() {
        return preview != null;
    }

    /** The scale of the preview that answers, or null when none does; for tests. */
    synchronized PreviewScale previewScale() {
        return preview == null ? null : preview.scale;
    }

    /** The thread of the full pre-segmentation behind the preview, or null when none answers; for tests. */
    synchronized Thread fullThread() {
        return preview == null ? null : preview.thread();
    }

    /**
     * The preview target {@link #initPreview} takes for a photo unless {@link #setPreviewPixels}
     * was called: {@link #DEFAULT_PREVIEW_PIXELS} for photos of up to {@link #LARGE_PHOTO_PIXELS},
     * then fewer in proportion to the square root of the photo's pixels, down to
     * {@link #LEAST_DEFAULT_PREVIEW_PIXELS} from four times that size on (8 MP). The work of a
     * first mask that grows with the photo (reading its pixels, scaling the mask up) is then
     * made up for by a smaller copy, so that the first mask comes about as soon on a 16 MP photo
     * as on a 2 MP one.
     *
     * @param width  the photo's width
     * @param height the photo's height
     * @return the target in pixels
     */
    public static int defaultPreviewPixels(int width, int height) {
        final long pixels = (long) width * height;
        if (pixels <= LARGE_PHOTO_PIXELS) return DEFAULT_PREVIEW_PIXELS;
        final double shrunk = DEFAULT_PREVIEW_PIXELS * Math.sqrt((double) LARGE_PHOTO_PIXELS / pixels);
        return Math.max(LEAST_DEFAULT_PREVIEW_PIXELS, (int) Math.round(shrunk));
    }

    /**
     * Sets how many pixels the scaled copy of {@link #initPreview} should have, from the next
     * {@code initPreview} on, whatever the photo's size: fewer give the first mask sooner and
     * coarser.
     *
     * @param pixels the target, at least 1; without a call it is {@link #defaultPreviewPixels}
     * @throws IllegalArgumentException if {@code pixels} is below 1
     */
    public synchronized void setPreviewPixels(int pixels) {
        if (pixels < 1) throw new IllegalArgumentException("the preview needs at least 1 pixel, not " + pixels);
        previewPixels = pixels;
    }

    /**
     * The preview's pixel target.
     *
     * @return the count of the last {@link #setPreviewPixels}, or {@link #DEFAULT_PREVIEW_PIXELS}
     *         when none was set (photos over {@link #LARGE_PHOTO_PIXELS} then get
     *         {@link #defaultPreviewPixels})
     */
    public synchronized int previewPixels() {
        return previewPixels > 0 ? previewPixels : DEFAULT_PREVIEW_PIXELS;
    }

    /**
     * Sets how many threads the library's passes may use, as
     * {@link BptSegmenter#setThreads} does; no count changes a mask. A count set while the full
     * pre-segmentation runs in the background covers the preview at once and the full one from
     * when it takes over.
     *
     * @param threads the count; values below 1 count as 1
     */
    public synchronized void setThreads(int threads) {
        this.threads = Math.max(1, threads);
        if (preview != null) {
            preview.small.setThreads(this.threads);
        } else {
            segmenter.setThreads(this.threads);
        }
    }

    /**
     * The thread count of the library's passes.
     *
     * @return the count of the last {@link #setThreads}, or the default of {@link BptSegmenter}
     */
    public synchronized int threads() {
        return threads;
    }

    /**
     * Pre-segments {@code photo} from a file that {@link #savePresegmentation} wrote for the same
     * pixels, without merging again: every mask afterwards, in both modes, is the one
     * {@link #init(BufferedImage)} would give.
     *
     * @param photo           the photo, of any type
     * @param presegmentation the file
     * @throws PresegmentationException if the file does not fit the photo (its message names the
     *                                  reason); this object then stays as it was, with its image
     *                                  if it held one (a preview's full pre-segmentation running
     *                                  in the background is stopped first, and its image let go)
     */
    public synchronized void initFromPresegmentation(BufferedImage photo, Path presegmentation)
            throws PresegmentationException {
        refuseReentry();
        checkPhoto(photo);
        if (presegmentation == null) throw new NullPointerException("presegmentation is null");
        refuseInFullProgress();
        final int w = photo.getWidth();
        final int h = photo.getHeight();
        // The photo's segmenter may be pre-segmenting behind a preview: it is stopped before the
        // file is read into it, so that no two calls share the native object.
        if (preview != null) release();
        final byte[] pixels = Images.rgbBytes(photo);
        try {
            segmenter.initFromPresegmentation(pixels, w, h, presegmentation);  // the image held stays when this throws
        } catch (RuntimeException e) {
            if (NotEnoughMemoryException.isMemoryFailure(e)) throw new NotEnoughMemoryException("pre-segment", w, h, e);
            throw e;
        }
        backgroundFailure = null;
        rgb = pixels;
        width = w;
        height = h;
    }

    /**
     * Writes the pre-segmentation of the photo held to {@code file} (atomically: a temporary file
     * beside it, renamed over it), for {@link #initFromPresegmentation} to read back.
     *
     * @param file where to write it
     * @throws PresegmentationException without a photo, or when the file cannot be written
     * @throws IllegalStateException    while a preview answers ({@link #awaitFull} first): the
     *                                  full pre-segmentation is not there yet
     */
    public synchronized void savePresegmentation(Path file) throws PresegmentationException {
        refuseReentry();
        refuseInFullProgress();
        if (preview != null) {
            throw new IllegalStateException("the full pre-segmentation is still running behind the preview; awaitFull() first");
        }
        segmenter.savePresegmentation(file);
    }

    /**
     * Returns normally when {@code file} fits {@code photo}, and otherwise throws what
     * {@link #initFromPresegmentation} would throw; builds nothing.
     *
     * @param photo the photo, of any type
     * @param file  the file to check
     * @throws PresegmentationException if the file does not fit, naming the reason
     */
    public static void checkPresegmentation(BufferedImage photo, Path file) throws PresegmentationException {
        if (photo == null) throw new NullPointerException("photo is null");
        BptSegmenter.checkPresegmentation(Images.rgbBytes(photo), photo.getWidth(), photo.getHeight(), file);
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
        if (preview != null) return segmentPreview(scribbles, mode);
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

    /** The preview's mask of the scribbles, scaled up to the photo. */
    private Mask segmentPreview(byte[] scribbles, Mode mode) {
        final PreviewScale scale = preview.scale;
        final byte[] small = scale.scaleDownScribbles(scribbles);
        final byte[] result = new byte[scale.previewWidth * scale.previewHeight];
        try {
            if (mode == Mode.REFINED) {
                preview.small.segmentRefined(small, result);
            } else {
                preview.small.segment(small, result);
            }
        } catch (RuntimeException | OutOfMemoryError e) {
            release();  // the full pre-segmentation too: a failed call lets the image go
            throw explained(e, width, height);
        }
        if (mode == Mode.EXACT) Images.fillOddEdges(result, scale.previewWidth, scale.previewHeight);
        final byte[] codes = scale.scaleUp(result);
        // As in the refined mode itself, with both kinds of scribble each scribbled pixel keeps its code.
        if (mode == Mode.REFINED && result[0] != BptSegmenter.UNDECIDED) {
            if (DECIDE_ALONG_THE_CUT) scale.decideAlongTheCut(codes, result, preview.smallRgb(), rgb);
            PreviewScale.keepScribbles(codes, scribbles);
        }
        preview.letFullStart();  // a held full pre-segmentation starts once the first mask is there
        return new Mask(width, height, codes, scribbles, rgb, true);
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

    /** Throws what ended the full pre-segmentation in the background, once; then whether an image is held. */
    private void requireImage() {
        final Throwable failure = backgroundFailure;
        if (failure != null) {
            backgroundFailure = null;
            if (failure instanceof Error error) throw error;
            throw (RuntimeException) failure;
        }
        if (rgb == null) throw new IllegalStateException("no image is held: call init first (a failure releases the image)");
    }

    /**
     * Refuses calls from the full pre-segmentation's own progress listener: that thread holds the
     * full segmenter, which releasing it or waiting for it would wreck or deadlock.
     */
    private void refuseInFullProgress() {
        if (Thread.holdsLock(segmenter)) {
            throw new IllegalStateException("the segmenter cannot be called from the progress of its own pre-segmentation");
        }
    }

    /**
     * Releases the image and the native memory; {@code init} may follow.
     *
     * @throws IllegalStateException if called from the progress listener of this segmenter's own
     *                               running {@code init} (in the foreground, or behind a preview),
     *                               which goes on; it throws nothing else
     */
    @Override
    public synchronized void close() {
        refuseReentry();
        refuseInFullProgress();
        release();
    }

    /** Stops a preview's background work, waits for it to let go of the full segmenter, frees both. */
    private void release() {
        final Preview abandoned = preview;
        if (abandoned != null) {
            preview = null;
            abandoned.cancel();
            abandoned.small.finish();
            notifyAll();
        }
        backgroundFailure = null;
        segmenter.finish();  // waits for an init in the background, which the cancel ends at its next step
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
