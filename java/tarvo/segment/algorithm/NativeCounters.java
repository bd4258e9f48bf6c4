package tarvo.segment.algorithm;

/**
 * Counts of the native library's live objects, for tests and diagnostics: they show that what a
 * Java object held natively is freed again.
 */
public final class NativeCounters {
    static {
        NativeLibrary.load();
    }

    private NativeCounters() {}

    /**
     * How many native segmenters exist in this process: one for every {@link BptSegmenter} that
     * holds a pre-segmented image (an {@link tarvo.segment.image.ImageSegmenter} may hold two
     * while a preview answers), and one for every pre-segmentation under way.
     *
     * @return the count, 0 when none is held
     */
    public static native int liveSegmenters();
}
