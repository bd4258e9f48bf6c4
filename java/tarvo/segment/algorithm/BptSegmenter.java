package tarvo.segment.algorithm;

import java.lang.ref.Cleaner;

/**
 * Interactive foreground/background segmentation of one colour image, backed by the native
 * library {@code bptsegment}. {@link #init} pre-segments the image once into a binary partition
 * tree; every {@link #segment} call then turns a set of scribbles into a mask, reusing that tree.
 * {@link #finish} (or {@link #close}) releases the native memory.
 *
 * <p>An object dropped without {@code finish} has its native memory freed some time after the
 * garbage collector finds it unreachable. That is only a safety net: a pre-segmented image holds
 * about 120 bytes a pixel of native memory, which the collector does not see, so call
 * {@code finish} or {@code close} (try-with-resources) to free it promptly. {@code init} takes
 * about 210 bytes a pixel at its peak ({@link #memoryEstimate}); when native memory runs out,
 * the call fails with a {@code RuntimeException} that carries the library's message, like
 * every other native failure.
 *
 * <p>A {@link ProgressListener} must not call into the object whose {@code init} it hears: such a
 * call ({@code init}, {@code segment}, {@code segmentRefined}, {@code finish}, {@code close})
 * throws {@code IllegalStateException} at once and changes nothing.
 *
 * <p>Byte codes: scribbles use {@link #FOREGROUND}, {@link #BACKGROUND} and anything else for
 * "no scribble"; results hold {@link #FOREGROUND}, {@link #BACKGROUND} or {@link #UNDECIDED}.
 * Pixels are stored row after row: pixel (row r, column c) is byte {@code r * width + c}.
 *
 * <p>The native library is loaded when the first object is made, by {@link NativeLibrary}: from
 * the file named by the system property {@code bptsegment.library} when it is set, otherwise from
 * the jar itself, and from {@code java.library.path} only when the jar holds no native library
 * for the platform. All methods are synchronized, so one
 * object may be shared between threads. Subclasses may add fields and methods of any name; the
 * natives only ever use the fields declared here.
 *
 * <p>For images as {@link java.awt.image.BufferedImage}s, see
 * {@link tarvo.segment.image.ImageSegmenter}, which builds on this class.
 */
public class BptSegmenter implements AutoCloseable {
    /** Scribble and result code of a foreground pixel. */
    public static final byte FOREGROUND = 1;
    /** Scribble and result code of a background pixel. */
    public static final byte BACKGROUND = 2;
    /** Result code of a pixel the segmentation leaves undecided; as a scribble, "no scribble". */
    public static final byte UNDECIDED = 0;

    /** Frees the native segmenters of unreachable objects, on a thread of its own. */
    private static final Cleaner CLEANER = Cleaner.create();

    /** Address of the native segmenter, 0 when there is none. Read and written only by the natives. */
    private long peer;

    /**
     * Holds a copy of {@link #peer}, written by the natives together with it, and frees that
     * native segmenter once this object is unreachable. It refers to nothing of this object.
     * An explicit {@code finish} zeroes the copy, so the action then does nothing; and it never
     * overlaps a call, since a running native call holds its object as a local reference, which
     * keeps it reachable until the call returns.
     */
    private static final class Cleanup implements Runnable {
        private volatile long peer;

        @Override
        public void run() {
            final long handle = peer;
            peer = 0;
            if (handle != 0) releasePeer(handle);
        }
    }

    private final Cleanup cleanup = new Cleanup();

    /**
     * True while an {@code init} with a listener runs; the natives then refuse every call, which
     * can only come from that listener (the methods are synchronized). Read by the natives.
     */
    private boolean initRunning;

    /** Thread count of the init and segment passes; read by the natives at every such call. */
    private int threads = Math.min(4, Math.max(1, Runtime.getRuntime().availableProcessors()));

    /**
     * Creates an object that holds no native segmenter until {@link #init}. The first one loads
     * the native library ({@link NativeLibrary#load()}).
     *
     * @throws UnsatisfiedLinkError if the native library cannot be loaded, or the one loaded is
     *                              not of this jar's version; the message says which and why
     */
    public BptSegmenter() {
        NativeLibrary.load();
        CLEANER.register(this, cleanup);
    }

    /** Frees the native segmenter at {@code handle}, which no Java object holds any more. */
    private static native void releasePeer(long handle);

    /** The native handle, 0 when no native segmenter is held. For tests and diagnostics. */
    synchronized long nativePeer() {
        return peer;
    }

    /**
     * Pre-segments a colour image. A native segmenter held from an earlier {@code init} is
     * released first. Images with 4 or fewer rows or columns are accepted, but build no tree:
     * the native side prints a warning and every later {@code segment} returns all
     * {@link #UNDECIDED}. An image with odd width (height) gives its last column (row) no place
     * in the tree; those pixels read {@link #BACKGROUND} until a {@code segment} call without
     * both kinds of scribble has marked them {@link #UNDECIDED}.
     *
     * <p>The arguments are checked in this order, and the first fault found is thrown: the width,
     * the height, then {@code rgb} (null, then too short). So {@code init(null, 0, 0)} throws
     * {@code IllegalArgumentException} for the width.
     *
     * @param rgb    three bytes a pixel, red, green, blue, row after row; at least
     *               {@code 3 * width * height} bytes, the rest is ignored
     * @param width  number of columns, 1 to 32767
     * @param height number of rows, 1 to 32767
     * @throws IllegalArgumentException if width or height lies outside 1 to 32767, or (both being
     *                                  valid) {@code rgb} is too short; nothing changes
     * @throws NullPointerException     if width and height are valid and {@code rgb} is null;
     *                                  nothing changes
     * @throws IllegalStateException   if called from the progress listener of this object's own
     *                                  running {@code init}; nothing changes
     * @throws RuntimeException         if the native pre-segmentation fails (its message says
     *                                  why), native memory running out included: an image that
     *                                  needs more than the process can ever hold is refused
     *                                  before anything is allocated, with a message that begins
     *                                  "BptSegmenter::init(...) -&gt; Not enough memory" and says
     *                                  how much it needs; no native segmenter is held afterwards
     *                                  (when even the copy of the pixels cannot be made, the one
     *                                  held before is kept)
     */
    public native synchronized void init(byte[] rgb, int width, int height);

    /**
     * Pre-segments a colour image as {@link #init(byte[], int, int)} does, telling
     * {@code listener} how far it has come; the listener may cancel it. The partition tree, and
     * so every later mask, is the same bit for bit as without a listener.
     *
     * @param rgb      as for {@link #init(byte[], int, int)}
     * @param width    as for {@link #init(byte[], int, int)}
     * @param height   as for {@link #init(byte[], int, int)}
     * @param listener hears the fraction done and may cancel
     * @throws NullPointerException     if {@code rgb} or {@code listener} is null; nothing changes
     * @throws IllegalArgumentException as for {@link #init(byte[], int, int)}; nothing changes
     * @throws IllegalStateException    as for {@link #init(byte[], int, int)}
     * @throws java.util.concurrent.CancellationException if the listener cancelled; no native
     *                                  segmenter is held afterwards and its memory is freed
     * @throws RuntimeException         if the native pre-segmentation fails, as for
     *                                  {@link #init(byte[], int, int)}, or the exception that
     *                                  the listener threw; no native segmenter is held afterwards
     */
    public synchronized void init(byte[] rgb, int width, int height, ProgressListener listener) {
        if (initRunning) throw new IllegalStateException(REENTRY);
        if (listener == null) throw new NullPointerException("listener is null");
        initRunning = true;
        try {
            initWithProgress(rgb, width, height, listener);
        } finally {
            initRunning = false;
        }
    }

    /** The message of a call from the listener of the object's own init; the natives say the same. */
    static final String REENTRY = "called from the progress listener of this segmenter's own init; a listener "
        + "may only return true to go on or false to cancel";

    /**
     * The native memory, in bytes, that a session on an image of this size takes at its peak:
     * its {@code init}, where the peak lies, and any {@code segment} calls after it, in either
     * mode, the copy of the pixels that {@code init} makes included; not the Java arrays. It
     * grows with the pixels alone (about 213 bytes a pixel and 16 MB) and is meant for budgets:
     * measured sessions of 1 to 16 megapixels took 7 to 13 % less.
     *
     * @param width  number of columns; values below 1 count as 1
     * @param height number of rows; values below 1 count as 1
     * @return the estimate in bytes
     * @throws UnsatisfiedLinkError if the native library cannot be loaded, as for
     *                              {@link #BptSegmenter()}
     */
    public static long memoryEstimate(int width, int height) {
        NativeLibrary.load();
        return nativeMemoryEstimate(width, height);
    }

    private static native long nativeMemoryEstimate(int width, int height);

    private native void initWithProgress(byte[] rgb, int width, int height, ProgressListener listener);

    /**
     * Segments the image of the last successful {@code init} from scribbles. Each call depends
     * only on its own scribbles and may be repeated any number of times.
     *
     * <p>When no native segmenter is held (before {@code init}, after {@code finish}, or after a
     * failure) it returns at once without looking at its arguments: it throws nothing, not even
     * for null or short arrays, and leaves {@code result} as it is. Otherwise {@code scribbles}
     * is checked first (null, then too short), then {@code result}.
     *
     * @param scribbles one code a pixel: {@link #FOREGROUND}, {@link #BACKGROUND}, anything else
     *                  for none; at least {@code width * height} bytes
     * @param result    receives one code a pixel: {@link #FOREGROUND}, {@link #BACKGROUND} or
     *                  {@link #UNDECIDED}; at least {@code width * height} bytes
     * @throws NullPointerException     if a native segmenter is held and an array is null;
     *                                  nothing changes
     * @throws IllegalArgumentException if a native segmenter is held and an array is shorter than
     *                                  {@code width * height}; nothing changes
     * @throws IllegalStateException    if called from the progress listener of this object's own
     *                                  running {@code init}; nothing changes
     * @throws RuntimeException         if the native segmentation fails (for instance
     *                                  "neighbourhoods_ExtractReg -&gt; TOO MANY REGIONS!" when the
     *                                  scribbles cut the image into too many zones, or when native
     *                                  memory runs out); the native segmenter is released and
     *                                  {@code result} is left as it was
     */
    public native synchronized void segment(byte[] scribbles, byte[] result);

    /**
     * Segments like {@link #segment}, in the opt-in refined mode: a graph cut over a fine
     * partition taken from the same pre-segmentation (colour models fitted to the scribbled
     * pixels, boundaries weighted by contrast), refined pixel by pixel along its boundary. Its
     * masks differ from those of {@link #segment}, which stays the exact mode. With both kinds of
     * scribble every pixel is decided, each scribbled pixel keeps its own code, and there is no
     * limit on the number of zones; the odd last row or column takes the value of its neighbour.
     * Without both kinds every pixel is {@link #UNDECIDED}. Each call depends only on its own
     * scribbles; calls of the two modes do not influence each other. Without a native segmenter
     * it returns at once, as {@link #segment} does.
     *
     * @param scribbles as for {@link #segment}
     * @param result    receives {@link #FOREGROUND} or {@link #BACKGROUND} for every pixel (or
     *                  {@link #UNDECIDED} everywhere, see above)
     * @throws NullPointerException     if a native segmenter is held and an array is null;
     *                                  nothing changes
     * @throws IllegalArgumentException if a native segmenter is held and an array is shorter than
     *                                  {@code width * height}; nothing changes
     * @throws IllegalStateException    as for {@link #segment}
     * @throws RuntimeException         if the native segmentation fails, native memory running
     *                                  out included; the native segmenter is released and
     *                                  {@code result} is left as it was
     */
    public native synchronized void segmentRefined(byte[] scribbles, byte[] result);

    /**
     * Pre-segments the image from a file that {@link #savePresegmentation} wrote for the same
     * pixels, without merging again: every {@code segment} and {@code segmentRefined} call
     * afterwards returns what it returns after {@link #init(byte[], int, int)} on the same image,
     * bit for bit. Checks as {@code init} does (extents first, then the array).
     *
     * @param rgb             3 x width x height bytes, R, G, B a pixel, row after row
     * @param width           columns, 1 to 32767
     * @param height          rows, 1 to 32767
     * @param presegmentation the file
     * @throws PresegmentationException if the file does not fit (another photo or size, another
     *                                  version, truncated, damaged, not such a file, unreadable):
     *                                  its message names the reason, and the object stays as it
     *                                  was, with its image if it held one
     * @throws RuntimeException         if the native work fails otherwise; the object stays as it was
     */
    public synchronized void initFromPresegmentation(byte[] rgb, int width, int height,
            java.nio.file.Path presegmentation) throws PresegmentationException {
        initFromFile(rgb, width, height, PresegmentationException.pathBytes(presegmentation));
    }

    private native void initFromFile(byte[] rgb, int width, int height, byte[] path) throws PresegmentationException;

    /**
     * Writes the pre-segmentation of the last successful {@code init} to {@code file}, through a
     * temporary file in the same folder that is renamed over it: no half-written file ever
     * carries the name. The file holds the partition tree, the image's size and the SHA-256 of
     * its pixels, and the versions that wrote it (docs/PRESEGMENTATION.md).
     *
     * @param file where to write it
     * @throws PresegmentationException without an image ({@link PresegmentationException.Reason#NO_IMAGE})
     *                                  or when the file cannot be written; nothing else changes
     */
    public synchronized void savePresegmentation(java.nio.file.Path file) throws PresegmentationException {
        savePresegmentationTo(PresegmentationException.pathBytes(file));
    }

    private native void savePresegmentationTo(byte[] path) throws PresegmentationException;

    /**
     * Returns normally when {@code file} fits this image, so that {@link #initFromPresegmentation}
     * would use it; otherwise throws the exception that call would throw.
     * Reads the file and checks its tree; builds nothing.
     *
     * @param rgb    3 x width x height bytes, R, G, B a pixel, row after row
     * @param width  columns, 1 to 32767
     * @param height rows, 1 to 32767
     * @param file   the file to check
     * @throws PresegmentationException if the file does not fit, naming the reason
     */
    public static void checkPresegmentation(byte[] rgb, int width, int height, java.nio.file.Path file)
            throws PresegmentationException {
        checkPresegmentationOf(rgb, width, height, PresegmentationException.pathBytes(file));
    }

    private static native void checkPresegmentationOf(byte[] rgb, int width, int height, byte[] path)
            throws PresegmentationException;

    /**
     * Releases the native segmenter. Calling it again, or before {@code init}, does nothing.
     *
     * @throws IllegalStateException if called from the progress listener of this object's own
     *                               running {@code init}, which goes on; it throws nothing else
     */
    public native synchronized void finish();

    /**
     * Sets how many threads an {@link #init} or {@link #segment} call may use for its passes that
     * write disjoint parts of the image and the tree (in {@code init} the colour conversion, the
     * construction of the region graph and of the lookup tables that {@code segment} uses; the
     * merging itself is sequential). No count changes any result: 1 does all the work on the
     * calling thread, as a single-threaded library would; more only make large images faster.
     * Every thread is started and ended inside one call, and objects share none. Takes effect at
     * the next call, whether or not a native segmenter is held.
     *
     * @param threads the count; values below 1 count as 1. The default is the number of
     *                processors, at most 4
     */
    public synchronized void setThreads(int threads) {
        this.threads = Math.max(1, threads);
    }

    /**
     * The thread count that {@link #init} and {@link #segment} calls may use.
     *
     * @return the count of the last {@link #setThreads}, or the default
     */
    public synchronized int threads() {
        return threads;
    }

    /** Same as {@link #finish}, for try-with-resources; throws only what {@code finish} throws. */
    @Override
    public void close() {
        finish();
    }
}
