package tarvo.segment.tools;

import java.awt.image.BufferedImage;
import java.io.IOException;
import java.nio.file.AccessDeniedException;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.util.List;

import tarvo.segment.image.AtomicFile;

/**
 * The places the tool writes to: checked before the long pre-segmentation starts, and written
 * by {@link AtomicFile}: to a temporary file beside the target, renamed over it once complete,
 * never through a symbolic link.
 */
final class OutputFiles {
    private OutputFiles() {}

    /**
     * Why {@code file} cannot be written, or null when it can: its directory must take new files
     * and the path must be free or a regular file that may be written. The directory is tried
     * with a file of its own, removed again, since permission bits do not tell (root ignores
     * them, a read-only file system does not show in them).
     */
    static String problemWith(Path file) {
        if (Files.isSymbolicLink(file)) {
            return "is a symbolic link, which the tool does not write through; remove it or choose another --out";
        }
        final String kind = AtomicFile.problemWith(file);
        if (kind != null) return kind;
        if (Files.exists(file) && !Files.isWritable(file)) return "cannot be written: permission denied";
        final Path dir = file.toAbsolutePath().getParent();
        try {
            Files.delete(Files.createTempFile(dir, ".bptsegment-", ".tmp"));
        } catch (IOException e) {
            return "cannot be written in " + dir + ": " + reason(e);
        }
        return null;
    }

    /**
     * The input that {@code file} is, or null: the same file by its file key (device and inode),
     * so that another path to it or a hard link counts.
     */
    static Path sameFileAs(Path file, List<Path> inputs) throws IOException {
        if (!Files.exists(file, LinkOption.NOFOLLOW_LINKS)) return null;
        for (Path input : inputs) {
            if (Files.isSameFile(file, input)) return input;
        }
        return null;
    }

    /** Writes {@code image} as PNG in place of {@code file}, atomically (see {@link AtomicFile}). */
    static void writePng(BufferedImage image, Path file) throws IOException {
        AtomicFile.writePng(file, image);
    }

    /** The reason of an I/O failure in a few words, without the path. */
    static String reason(IOException e) {
        if (e instanceof AccessDeniedException) return "permission denied";
        if (e instanceof NoSuchFileException) return "no such file or directory";
        if (e instanceof FileSystemException fs && fs.getReason() != null) return fs.getReason();
        return e.getMessage() != null ? e.getMessage() : e.getClass().getSimpleName();
    }
}
