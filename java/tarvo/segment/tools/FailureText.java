package tarvo.segment.tools;

/** Pieces of the tool's one-line failure messages that say what went wrong and what helps. */
final class FailureText {
    /** What running out of Java heap is called, and what helps. */
    static final String OUT_OF_HEAP = "not enough Java heap (give java a larger -Xmx)";

    /** The library's message when the scribbles cut the image into more zones than it holds. */
    private static final String TOO_MANY_ZONES = "TOO MANY REGIONS";

    private FailureText() {}

    /** What the user can do about a failure of the library, as a suffix; empty when nothing. */
    static String hintFor(String libraryMessage) {
        if (libraryMessage == null || !libraryMessage.contains(TOO_MANY_ZONES)) return "";
        return " (the exact mode cuts flat areas into many small zones, more than it can take here;"
            + " fewer or other strokes help, or the refined mode)";
    }

    /** True when running out of heap is what caused {@code e}: ImageIO wraps what its readers throw. */
    static boolean causedByOutOfMemory(Throwable e) {
        for (Throwable cause = e; cause != null; cause = cause.getCause()) {
            if (cause instanceof OutOfMemoryError) return true;
        }
        return false;
    }
}
