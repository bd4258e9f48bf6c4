package tarvo.segment.algorithm;

import java.io.IOException;
import java.nio.charset.Charset;

/**
 * A pre-segmentation file that cannot be written, read, or used for the photo at hand. The
 * message names the file and the reason ("pre-segmentation file PATH: REASON"); {@link #reason()}
 * tells the reason apart. The segmenter is left as it was before the call that threw.
 */
public final class PresegmentationException extends IOException {
    private static final long serialVersionUID = 1L;

    /** Why a file was refused; in the order of the library's own reasons. */
    public enum Reason {
        /** The file cannot be opened or read. */
        UNREADABLE,
        /** The file, or the temporary file beside it, cannot be written or renamed. */
        UNWRITABLE,
        /** The file is no pre-segmentation file. */
        NOT_A_FILE,
        /** The file has a layout this library does not read. */
        FORMAT_VERSION,
        /** Another version of the library wrote the file; its trees may differ. */
        LIBRARY_VERSION,
        /** The file is shorter than its header says. */
        TRUNCATED,
        /** The file is longer than its header says, or a length lies beyond what the image allows. */
        LENGTH,
        /** The file's checksum does not match: a byte changed. */
        CHECKSUM,
        /** The file is of an image of another size. */
        IMAGE_SIZE,
        /** The file is of another photo of the same size. */
        PIXELS,
        /** The tree in the file is no partition tree of the image. */
        TREE,
        /** Nothing to save: no init has succeeded. */
        NO_IMAGE
    }

    /** Why the file was refused. */
    private final Reason reason;

    /** Made by the natives: the message as the bytes of a file name, and the reason's number. */
    private PresegmentationException(byte[] message, int reason) {
        super(new String(message, fileNameCharset()));
        final Reason[] reasons = Reason.values();
        this.reason = reason >= 0 && reason < reasons.length ? reasons[reason] : Reason.TREE;
    }

    /**
     * Why the file was refused.
     *
     * @return the reason
     */
    public Reason reason() {
        return reason;
    }

    /** How the Java runtime encodes file names for the system. */
    static Charset fileNameCharset() {
        final String name = System.getProperty("sun.jnu.encoding");
        try {
            return name != null ? Charset.forName(name) : Charset.defaultCharset();
        } catch (IllegalArgumentException e) {
            return Charset.defaultCharset();
        }
    }

    /** The bytes the natives take for a file name. */
    static byte[] pathBytes(java.nio.file.Path file) {
        if (file == null) throw new NullPointerException("file is null");
        return file.toString().getBytes(fileNameCharset());
    }
}
