package tarvo.segment.tools.paint;

import java.awt.image.BufferedImage;
import java.nio.file.Path;
import java.util.concurrent.CancellationException;

import tarvo.segment.image.ImageSegmenter;
import tarvo.segment.image.Mask;

/**
 * What the window needs of the segmentation library: pre-segment a photo with progress and a
 * way to cancel, then turn stroke codes into a mask. One engine serves one photo at a time;
 * its calls never overlap (the window makes them from one worker thread).
 */
interface Engine extends AutoCloseable {
    /** Progress of a pre-segmentation, and the way to cancel it. */
    interface Progress {
        /** A fraction done, from 0 to 1. */
        void report(double fraction);

        boolean cancelled();
    }

    /**
     * Pre-segments the photo, replacing any earlier one.
     *
     * @throws CancellationException when the progress says it was cancelled; no photo is held
     * @throws RuntimeException      when the library fails; its message says why
     */
    void init(BufferedImage photo, Progress progress);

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
