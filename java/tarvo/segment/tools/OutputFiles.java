package tarvo.segment.tools;

import java.awt.image.BufferedImage;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.file.AccessDeniedException;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;

import javax.imageio.ImageIO;

/**
 * The places the tool writes to: checked before the long pre-segmentation starts, and written
 * through streams opened here, which replace a file's contents but never delete what is at the
 * path (unlike ImageIO's own file writing, which deletes its target first).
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
        if (Files.isDirectory(file)) return "is a directory";
        if (Files.exists(file, LinkOption.NOFOLLOW_LINKS) && !Files.isRegularFile(file)) return "is not a regular file";
        if (Files.exists(file) && !Files.isWritable(file)) return "cannot be written: permission denied";
        final Path dir = file.toAbsolutePath().getParent();
        try {
            Files.delete(Files.createTempFile(dir, ".bptsegment-", ".tmp"));
        } catch (IOException e) {
            return "cannot be written in " + dir + ": " + reason(e);
        }
        return null;
    }

    /** Encodes {@code image} as PNG in memory, then writes it to {@code file} in one go. */
    static void writePng(BufferedImage image, Path file) throws IOException {
        final ByteArrayOutputStream png = new ByteArrayOutputStream();
        if (!ImageIO.write(image, "png", png)) throw new IOException("this Java has no PNG writer");
        Files.write(file, png.toByteArray());
    }

    /** The reason of an I/O failure in a few words, without the path. */
    static String reason(IOException e) {
        if (e instanceof AccessDeniedException) return "permission denied";
        if (e instanceof NoSuchFileException) return "no such file or directory";
        if (e instanceof FileSystemException fs && fs.getReason() != null) return fs.getReason();
        return e.getMessage() != null ? e.getMessage() : e.getClass().getSimpleName();
    }
}
