package tarvo.segment.image;

import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;

import tarvo.segment.algorithm.BptSegmenter;

/**
 * One preview of {@link ImageSegmenter#initPreview}: the segmenter of the scaled copy, which
 * answers until the full pre-segmentation takes over, and the background thread that runs the
 * full one. The owning {@link ImageSegmenter} makes every call on {@link #small} under its own
 * lock; the background thread calls only the full segmenter, whose monitor serialises it with the
 * owner's {@code finish}.
 */
final class Preview {
    final PreviewScale scale;
    final BptSegmenter small = new BptSegmenter();
    private final PreviewListener listener;
    private volatile boolean cancelled;
    private Thread thread;
    private byte[] smallRgb;
    /** Opened by the first preview mask, {@link #awaitFull}'s wait or a cancel: the full one may start. */
    private final CountDownLatch go = new CountDownLatch(1);
    /** Whether the full pre-segmentation waits at the latch before it starts. */
    final boolean holdsFull;

    Preview(PreviewScale scale, PreviewListener listener, boolean holdsFull) {
        this.scale = scale;
        this.listener = listener;
        this.holdsFull = holdsFull;
    }

    /** Pre-segments the scaled copy of the photo, {@code copy}, on the calling thread. */
    void initSmall(byte[] copy, int threads) {
        small.setThreads(threads);
        smallRgb = copy;
        small.init(smallRgb, scale.previewWidth, scale.previewHeight);
    }

    /** The scaled copy's pixels. */
    byte[] smallRgb() {
        return smallRgb;
    }

    /** Starts the background thread on the full pre-segmentation. */
    void start(Runnable full) {
        thread = new Thread(full, "bptsegment full pre-segmentation");
        thread.setDaemon(true);
        thread.start();
    }

    /** The background thread, or null before {@link #start}. */
    Thread thread() {
        return thread;
    }

    /** The full pre-segmentation's progress: stops it once cancelled, else asks the listener. */
    boolean progress(double fraction) {
        if (cancelled) return false;
        return listener == null || listener.progress(fraction);
    }

    /** Stops the full pre-segmentation at its next progress report; nothing is reported any more. */
    void cancel() {
        cancelled = true;
        go.countDown();
    }

    /** Whether {@link #cancel} was called. */
    boolean cancelled() {
        return cancelled;
    }

    /** Lets a held full pre-segmentation start now. */
    void letFullStart() {
        go.countDown();
    }

    /**
     * On the background thread: when the full pre-segmentation is held, waits until it may start
     * or {@code nanos} have passed, whichever comes first.
     */
    void awaitStart(long nanos) {
        if (!holdsFull) return;
        try {
            go.await(nanos, TimeUnit.NANOSECONDS);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();  // starts at once; the native init does not look at the flag
        }
    }

    /** Tells the listener how the full pre-segmentation ended, unless it was cancelled. */
    void tell(Throwable failure) {
        if (listener == null || cancelled) return;
        if (failure == null) {
            listener.fullReady();
        } else {
            listener.fullFailed(failure);
        }
    }
}
