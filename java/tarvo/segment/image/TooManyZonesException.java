package tarvo.segment.image;

/**
 * The scribbles of a {@link ImageSegmenter#segment} call cut the image into more zones than the
 * exact mask can take (at most 14999): long thin strokes across flat or noisy areas do that. The
 * segmenter no longer holds its image afterwards; {@link ImageSegmenter#init} loads it again.
 * Fewer or other strokes help, and so does the refined segmentation mode, which has no zone
 * limit, where this version of the library offers it.
 */
public final class TooManyZonesException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    /** @param libraryFailure the library's own failure, kept as the cause */
    TooManyZonesException(RuntimeException libraryFailure) {
        super("the scribbles cut the image into more zones than the exact mask can take ("
            + libraryFailure.getMessage() + "); scribble with fewer or other strokes, or segment in the refined "
            + "mode, which has no zone limit, where this version of the library offers it. The image is no "
            + "longer held: call init again", libraryFailure);
    }

    /**
     * The library's own message, as {@link tarvo.segment.algorithm.BptSegmenter#segment} raises it.
     *
     * @return the message of the cause
     */
    public String libraryMessage() {
        return getCause().getMessage();
    }
}
