package tarvo.segment.image;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.List;
import java.util.stream.Stream;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** Writing a file by a temporary one renamed into place. */
class AtomicFileTest {
    @TempDir
    Path dir;

    private List<Path> listing() throws IOException {
        try (Stream<Path> files = Files.list(dir)) {
            return files.map(Path::getFileName).sorted().toList();
        }
    }

    private static AtomicFile.Content text(String contents) {
        return out -> out.write(contents.getBytes(StandardCharsets.UTF_8));
    }

    @Test
    void writesNewFilesAndReplacesOldOnesKeepingTheirPermissions() throws IOException {
        final Path file = dir.resolve("a.txt");
        AtomicFile.write(file, text("first"));
        assertEquals("first", Files.readString(file));
        Files.setPosixFilePermissions(file, PosixFilePermissions.fromString("rw-r-----"));
        AtomicFile.write(file, text("second"));
        assertEquals("second", Files.readString(file));
        assertEquals("rw-r-----", PosixFilePermissions.toString(Files.getPosixFilePermissions(file)));
        assertEquals(List.of(Path.of("a.txt")), listing());
    }

    // A failure part way leaves the old file whole and no temporary file behind.
    @Test
    void aFailedWriteLeavesTheTargetAsItWas() throws IOException {
        final Path file = Files.writeString(dir.resolve("a.txt"), "old");
        final IOException thrown = assertThrows(IOException.class, () -> AtomicFile.write(file, out -> {
            out.write("half of the new".getBytes(StandardCharsets.UTF_8));
            throw new IOException("disk full");
        }));
        assertEquals("disk full", thrown.getMessage());
        assertEquals("old", Files.readString(file));
        assertEquals(List.of(Path.of("a.txt")), listing());
    }

    @Test
    void linksDirectoriesAndOtherThingsAreRefused() throws IOException {
        final Path victim = Files.writeString(dir.resolve("victim.txt"), "keep");
        final Path link = Files.createSymbolicLink(dir.resolve("link.png"), victim);
        final Path dangling = Files.createSymbolicLink(dir.resolve("dangling.png"), dir.resolve("nothing"));
        final Path folder = Files.createDirectory(dir.resolve("folder.png"));
        for (Path target : List.of(link, dangling, folder)) {
            final FileSystemException e = assertThrows(FileSystemException.class, () -> AtomicFile.write(target, text("x")));
            assertEquals(target.toString(), e.getFile());
            assertEquals(target == folder ? "is a directory" : "is a symbolic link, which is not followed", e.getReason());
        }
        assertEquals("keep", Files.readString(victim));
        assertTrue(Files.isSymbolicLink(link) && Files.isSymbolicLink(dangling) && Files.isDirectory(folder));
        assertTrue(Files.notExists(dir.resolve("nothing"), LinkOption.NOFOLLOW_LINKS));
        assertEquals(List.of(Path.of("dangling.png"), Path.of("folder.png"), Path.of("link.png"), Path.of("victim.txt")),
            listing());
    }
}
