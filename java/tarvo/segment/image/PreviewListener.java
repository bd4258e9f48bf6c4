package tarvo.segment.image;

/**
 * Hears what becomes of the full pre-segmentation that {@link ImageSegmenter#initPreview} leaves
 * running in the background, and may cancel it. Every method is called on the background thread
 * (or, for a photo too small to get a preview, on the thread of {@code initPreview} before it
 * returns). To update a user interface, hand the news over to that interface's thread.
 */
@FunctionalInterface
public interface PreviewListener {
    /**
     * The full pre-segmentation has taken over: from now on every mask comes from it, bit for bit
     * what {@link ImageSegmenter#init} would give. A window redoes its last mask here. The
     * segmenter may be called from this method.
     */
    void fullReady();

    /**
     * The full pre-segmentation failed, or {@link #progress} cancelled it: the segmenter holds no
     * image any more, and its next {@code segment} or {@link ImageSegmenter#awaitFull} call
     * throws {@code failure}. Not called after {@link ImageSegmenter#close} or another
     * {@code init}, which stop the background work themselves. Does nothing by default.
     *
     * @param failure a {@link java.util.concurrent.CancellationException} when cancelled, else
     *                what the library threw ({@link RuntimeException} or {@link OutOfMemoryError})
     */
    default void fullFailed(Throwable failure) {}

    /**
     * Hears the share of the full pre-segmentation done so far, as
     * {@link tarvo.segment.algorithm.ProgressListener} does; it must return quickly and must not
     * call the segmenter. Goes on by default.
     *
     * @param fraction from 0 to 1, never decreasing
     * @return {@code false} to cancel: the segmenter then lets the image go, as above
     */
    default boolean progress(double fraction) {
        return true;
    }
}
