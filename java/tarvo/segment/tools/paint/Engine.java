package tarvo.segment.tools.paint;

import java.awt.image.BufferedImage;
import java.nio.file.Path;
import java.util.concurrent.CancellationException;

import tarvo.segment.image.ImageSegmenter;
import tarvo.segment.image.Mask;

/**
 * What the window needs of the segmentation library: pre-segment a photo with progress and a
 * way to cancel (perhaps answering from a preview first), then turn stroke codes into a mask. One engine serves one photo at a time;
 * its calls never overlap (the window makes them from one worker thread).
 */
interface Engine extends AutoCloseable {
    /** Progress of a pre-segmentation, and the way to cancel it. */
    interface Progress {
        /** A fraction done, from 0 to 1. */
        void report(double fraction);

        boolean cancelled();

        /**
         * The full pre-segmentation behind a preview has taken over: masks from now on are the
         * photo's own. Called on a thread of the library's; does nothing by default.
         */
        default void fullReady() {}

        /**
         * The full pre-segmentation behind a preview failed: no photo is held any more. Called
         * on a thread of the library's; does nothing by default.
         */
        default void fullFailed(Throwable failure) {}
    }

    /**
     * Pre-segments the photo, replacing any earlier one.
     *
     * @throws CancellationException when the progress says it was cancelled; no photo is held
     * @throws RuntimeException      when the library fails; its message says why
     */
    void init(BufferedImage photo, Progress progress);

    /**
     * Whether the masks come from a preview, a pre-segmentation of a scaled copy, while the full
     * one goes on in the background (the progress then hears it, and {@link Progress#fullReady}
     * when it takes over). An engine without previews says false.
     */
    default boolean previewing() {
        return false;
    }

    /**
     * Pre-segments the photo from a pre-segmentation file, replacing any earlier photo, when the
     * file fits it; returns false, holding what it held before, when it does not (or when this
     * engine reads no such files).
     */
    default boolean initFromPresegmentation(BufferedImage photo, Path file) {
        return false;
    }

    /**
     * Segments the photo of the last successful {@code init} from stroke codes of the
     * {@code tarvo.segment.algorithm.BptSegmenter} kind, in the exact mode or in the opt-in
     * refined one, whose masks differ.
     *
     * @throws RuntimeException when the library fails; the photo has to be pre-segmented again
     */
    Mask segment(byte[] strokes, ImageSegmenter.Mode mode);

    /** Releases the library's memory. Throws nothing. */
    @Override
    void close();
}
