package tarvo.segment.algorithm;

/**
 * Hears how far a pre-segmentation ({@link BptSegmenter#init(byte[], int, int, ProgressListener)})
 * has come, and may cancel it.
 *
 * <p>It is called in the thread that runs {@code init}, between steps of the work: on a large
 * photo several times a second, on a small one a few hundred times in all. It should return
 * quickly and must not call the segmenter it listens to. To show progress in a user interface,
 * hand the fraction over to that interface's thread.
 */
@FunctionalInterface
public interface ProgressListener {
    /**
     * Hears the share of the work done so far.
     *
     * @param fraction from 0 to 1, never decreasing; heard again once an eighth of a second
     *                 has passed wherever {@code init} checks (every few merges, between its
     *                 passes), the same fraction when it has not grown; the last call of a
     *                 finished {@code init} hears exactly 1
     * @return {@code true} to go on, {@code false} to cancel: {@code init} then throws
     *         {@link java.util.concurrent.CancellationException} and holds no image afterwards.
     *         An exception thrown here cancels in the same way and reaches the caller of
     *         {@code init} in place of the {@code CancellationException}.
     */
    boolean progress(double fraction);
}
