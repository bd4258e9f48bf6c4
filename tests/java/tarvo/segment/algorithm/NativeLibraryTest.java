package tarvo.segment.algorithm;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.io.File;
import java.net.URISyntaxException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * Where the native library comes from. The library loads once per JVM, so every case runs a
 * JVM of its own: {@link Probe} segments a small image there and prints where the library came from.
 */
class NativeLibraryTest {
    @TempDir
    Path dir;

    /** Segments a two-colour image and prints whether it worked and where the library came from. */
    public static final class Probe {
        public static void main(String[] args) {
            final TestImages.Rgb image = TestImages.halves(32, 24, 1);
            final byte[] scribbles = TestImages.none(32, 24);
            scribbles[12 * 32 + 4] = BptSegmenter.BACKGROUND;
            scribbles[12 * 32 + 28] = BptSegmenter.FOREGROUND;
            final byte[] result = new byte[32 * 24];
            try (BptSegmenter segmenter = new BptSegmenter()) {
                segmenter.init(image.bytes(), 32, 24);
                segmenter.segment(scribbles, result);
            }
            System.out.println((result[5 * 32 + 20] == BptSegmenter.FOREGROUND) + " " + NativeLibrary.loadedFrom());
        }
    }

    private record Run(int exitCode, String out, String err) {}

    /** Runs Probe with the jars of this run on its class path and nothing else set. */
    private Run probe(Path workingDirectory, String... options) throws IOException, InterruptedException {
        final List<String> command = new ArrayList<>();
        command.add(Paths.get(System.getProperty("java.home"), "bin", "java").toString());
        command.addAll(List.of(options));
        command.addAll(List.of("-cp", jarOf(BptSegmenter.class) + File.pathSeparator + jarOf(Probe.class), Probe.class.getName()));
        final Process process = new ProcessBuilder(command).directory(workingDirectory.toFile()).start();
        final String out = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        final String err = new String(process.getErrorStream().readAllBytes(), StandardCharsets.UTF_8);
        return new Run(process.waitFor(), out.strip(), err);
    }

    private static String jarOf(Class<?> type) {
        try {
            return Paths.get(type.getProtectionDomain().getCodeSource().getLocation().toURI()).toString();
        } catch (URISyntaxException e) {
            throw new IllegalStateException(e);
        }
    }

    private static Path builtLibrary() {
        return Paths.get(System.getProperty("java.library.path")).resolve(System.mapLibraryName(NativeLibrary.NAME));
    }

    @Test
    void jarProvidesTheLibraryWhenNothingElseDoesAndLeavesNoCopy() throws Exception {
        final Path tmp = Files.createDirectory(dir.resolve("tmp"));
        final Run run = probe(dir, "-Djava.io.tmpdir=" + tmp);
        assertEquals(0, run.exitCode(), run.err());
        assertEquals("true jar:" + NativeLibrary.resourcePath(), run.out());
        assertEquals("", run.err());
        try (Stream<Path> left = Files.list(tmp)) {
            assertEquals(0, left.count(), "the temporary copy is deleted once loaded");
        }
    }

    @Test
    void relativeLibraryPropertyIsResolvedAgainstTheWorkingDirectory() throws Exception {
        final Path work = Files.createDirectory(dir.resolve("work"));
        Files.createDirectory(work.resolve("lib"));
        Files.copy(builtLibrary(), work.resolve("lib").resolve("copy.so"));
        final Run run = probe(work, "-Dbptsegment.library=lib/copy.so");
        assertEquals(0, run.exitCode(), run.err());
        assertEquals("true " + work.resolve("lib/copy.so").toAbsolutePath(), run.out());
    }

    @Test
    void libraryPathComesBeforeTheJar() throws Exception {
        final Run run = probe(dir, "-Djava.library.path=" + builtLibrary().getParent());
        assertEquals(0, run.exitCode(), run.err());
        assertEquals("true java.library.path", run.out());
    }

    @Test
    void namedFileThatIsMissingFailsWithoutTryingElsewhere() throws Exception {
        final Run run = probe(dir, "-Dbptsegment.library=missing.so", "-Djava.library.path=" + builtLibrary().getParent());
        assertEquals(1, run.exitCode());
        assertTrue(run.err().contains("UnsatisfiedLinkError"), run.err());
        assertTrue(run.err().contains(dir.resolve("missing.so").toString()), run.err());
    }

    @Test
    void platformAndVersionAreNamed() {
        assertTrue(NativeLibrary.resourcePath().matches("native/[a-z]+-[a-z0-9_]+/libbptsegment\\.so"),
            NativeLibrary.resourcePath());
        assertTrue(NativeLibrary.version().matches("[0-9]+\\.[0-9]+\\.[0-9]+"), NativeLibrary.version());
    }
}
