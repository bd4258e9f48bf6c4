package tarvo.segment.image;

import java.util.Locale;

/**
 * The library ran out of native memory for an image, or refused it up front because it needs
 * more than the process can ever hold. The message says so, with the image's size and the memory
 * it needs ({@link #bytesNeeded}, from {@link tarvo.segment.algorithm.BptSegmenter#memoryEstimate});
 * {@link #libraryMessage} gives the library's own words. The segmenter holds no image afterwards.
 * A smaller image, or a machine or process with more memory (no {@code ulimit -v} below the
 * need), helps.
 */
public final class NotEnoughMemoryException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    /** The library's messages of failed allocations and of images it refused as too large. */
    private static final String[] LIBRARY_TEXTS = {
        "memory allocation error", "does not fit in memory", "out of native memory", "not enough memory"};

    /** The estimate of the memory the image needs, in bytes. */
    private final long bytesNeeded;

    /**
     * @param doing          what ran out of memory: "pre-segment", "segment"
     * @param width          the image's width
     * @param height         the image's height
     * @param libraryFailure the library's own failure, kept as the cause
     */
    NotEnoughMemoryException(String doing, int width, int height, RuntimeException libraryFailure) {
        this(doing, width, height, neededFor(width, height), libraryFailure);
    }

    private NotEnoughMemoryException(String doing, int width, int height, long bytesNeeded, RuntimeException cause) {
        super("not enough memory to " + doing + " a " + width + " x " + height + " image, which needs about "
            + sizeText(bytesNeeded) + " of native memory (" + cause.getMessage() + ")", cause);
        this.bytesNeeded = bytesNeeded;
    }

    /**
     * The native memory, in bytes, that a session on the image needs at its peak.
     *
     * @return the estimate of {@link tarvo.segment.algorithm.BptSegmenter#memoryEstimate}
     */
    public long bytesNeeded() {
        return bytesNeeded;
    }

    /**
     * The library's own message.
     *
     * @return the message of the cause
     */
    public String libraryMessage() {
        return getCause().getMessage();
    }

    /** Whether a failure of the natives is one of memory: a plain RuntimeException with such a text. */
    static boolean isMemoryFailure(Throwable failure) {
        if (failure == null || failure.getClass() != RuntimeException.class || failure.getMessage() == null) return false;
        final String message = failure.getMessage().toLowerCase(Locale.ROOT);
        for (String text : LIBRARY_TEXTS) {
            if (message.contains(text)) return true;
        }
        return false;
    }

    private static long neededFor(int width, int height) {
        return tarvo.segment.algorithm.BptSegmenter.memoryEstimate(width, height);
    }

    /** Bytes in the unit that reads best: "812.3 MB", "80.0 GB". */
    static String sizeText(long bytes) {
        final double megabytes = bytes / 1048576.0;
        return megabytes < 1024 ? String.format(Locale.ROOT, "%.1f MB", megabytes)
            : String.format(Locale.ROOT, "%.1f GB", megabytes / 1024);
    }
}
