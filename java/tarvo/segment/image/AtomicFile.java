package tarvo.segment.image;

import java.awt.image.RenderedImage;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.channels.Channels;
import java.nio.channels.FileChannel;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.PosixFileAttributeView;
import java.util.concurrent.ThreadLocalRandom;

import javax.imageio.ImageIO;

/**
 * Writes a file so that no reader ever sees it half written and nothing else is touched: the
 * contents go to a new temporary file in the target's folder, are forced to the disk, and the
 * temporary file is then renamed over the target in one step. A symbolic link at the target is
 * refused, never followed; a failure leaves the target as it was and removes the temporary file.
 * Another name of the target (a hard link) keeps the old contents. A new file gets the
 * permissions that the process's umask gives; a replaced one keeps those it had.
 */
public final class AtomicFile {
    /** Writes the contents of a file to a stream, which it must not close. */
    @FunctionalInterface
    public interface Content {
        /**
         * Writes the contents.
         *
         * @param out the stream of the temporary file
         * @throws IOException if writing fails; the target then stays as it was
         */
        void writeTo(OutputStream out) throws IOException;
    }

    private AtomicFile() {}

    /**
     * Why {@code target} cannot be replaced by a file, or null when it can as far as its own
     * kind tells: a symbolic link, a directory or anything else that is not a regular file.
     *
     * @param target the path to write
     * @return a few words, or null
     */
    public static String problemWith(Path target) {
        if (Files.isSymbolicLink(target)) return "is a symbolic link, which is not followed";
        if (!Files.exists(target, LinkOption.NOFOLLOW_LINKS)) return null;
        if (Files.isDirectory(target, LinkOption.NOFOLLOW_LINKS)) return "is a directory";
        if (!Files.isRegularFile(target, LinkOption.NOFOLLOW_LINKS)) return "is not a regular file";
        return null;
    }

    /**
     * Writes a file in place of {@code target} (see the class comment).
     *
     * @param target  the file to write or replace
     * @param content writes the contents
     * @throws FileSystemException if {@code target} is a symbolic link, a directory or another
     *                             thing that is not a regular file; nothing is written
     * @throws IOException         if writing, forcing or renaming fails; the target is unchanged
     */
    public static void write(Path target, Content content) throws IOException {
        final String problem = problemWith(target);
        if (problem != null) throw new FileSystemException(target.toString(), null, problem);
        final Path folder = target.toAbsolutePath().getParent();
        final Path temporary = createTemporary(folder, target.getFileName().toString());
        boolean renamed = false;
        try {
            try (FileChannel channel = FileChannel.open(temporary, StandardOpenOption.WRITE)) {
                final OutputStream out = Channels.newOutputStream(channel);
                content.writeTo(out);
                out.flush();
                channel.force(true);
            }
            keepPermissions(target, temporary);
            try {
                Files.move(temporary, target, StandardCopyOption.ATOMIC_MOVE, StandardCopyOption.REPLACE_EXISTING);
            } catch (AtomicMoveNotSupportedException e) {
                Files.move(temporary, target, StandardCopyOption.REPLACE_EXISTING);
            }
            renamed = true;
            forceFolder(folder);
        } finally {
            if (!renamed) Files.deleteIfExists(temporary);
        }
    }

    /**
     * Writes an image as PNG in place of {@code target}, as {@link #write} does.
     *
     * @param target the file to write or replace
     * @param image  the image
     * @throws IOException as for {@link #write}, or when this Java has no PNG writer
     */
    public static void writePng(Path target, RenderedImage image) throws IOException {
        write(target, out -> {
            if (!ImageIO.write(image, "png", out)) throw new IOException("this Java has no PNG writer");
        });
    }

    /** A new empty file beside the target, hidden, with a name no one else has taken. */
    private static Path createTemporary(Path folder, String name) throws IOException {
        for (int attempt = 0;; ++attempt) {
            final Path temporary = folder.resolve("." + name + "." + Long.toHexString(ThreadLocalRandom.current().nextLong())
                + ".tmp");
            try {
                // Without attributes, the umask decides the permissions, as for any new file.
                Files.newByteChannel(temporary, StandardOpenOption.CREATE_NEW, StandardOpenOption.WRITE).close();
                return temporary;
            } catch (FileAlreadyExistsException e) {
                if (attempt == 100) throw e;
            }
        }
    }

    private static void keepPermissions(Path target, Path temporary) throws IOException {
        if (!Files.isRegularFile(target, LinkOption.NOFOLLOW_LINKS)) return;
        final PosixFileAttributeView from = Files.getFileAttributeView(target, PosixFileAttributeView.class,
            LinkOption.NOFOLLOW_LINKS);
        final PosixFileAttributeView to = Files.getFileAttributeView(temporary, PosixFileAttributeView.class);
        if (from != null && to != null) to.setPermissions(from.readAttributes().permissions());
    }

    /** Makes the rename itself durable where the system allows a folder to be forced. */
    private static void forceFolder(Path folder) {
        try (FileChannel channel = FileChannel.open(folder, StandardOpenOption.READ)) {
            channel.force(true);
        } catch (IOException | UnsupportedOperationException e) {
            // Not every system opens folders; the file itself is on the disk already.
        }
    }
}
