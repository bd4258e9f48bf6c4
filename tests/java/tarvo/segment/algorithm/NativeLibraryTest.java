package tarvo.segment.algorithm;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.BufferedReader;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.net.URISyntaxException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.stream.Stream;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * Where the native library comes from, and what is refused. The library loads once per JVM, so
 * every case that loads runs a JVM of its own: {@link Probe} segments a small image there and
 * prints where the library came from. The fixtures are libraries named libbptsegment.so that are
 * not this build's: "foreign" has no natives and leaves a mark file when loaded, "other-version"
 * reports version 0.0.1.
 */
class NativeLibraryTest {
    @TempDir
    Path dir;

    /**
     * Segments a two-colour image and prints whether it worked and where the library came from.
     * With the argument "twice", a failed load is tried again, and each failure is printed as its
     * class and message on a line, with exit code 3.
     */
    public static final class Probe {
        public static void main(String[] args) {
            if (args.length > 0 && args[0].equals("twice")) {
                for (int attempt = 0; attempt < 2; ++attempt) {
                    try {
                        new BptSegmenter().close();
                        System.out.println("loaded");
                        return;
                    } catch (LinkageError e) {
                        System.out.println(e.getClass().getName() + ": " + e.getMessage());
                    }
                }
                System.exit(3);
            }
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

    /**
     * Makes an extraction folder in the temporary directory as a load does, copies part of a
     * library into it and then, with "die", ends at once as a killed process would (the system
     * releases its lock); otherwise prints "ready" and keeps it until standard input closes.
     */
    public static final class Extractor {
        public static void main(String[] args) throws IOException {
            final NativeLibrary.Extraction extraction =
                NativeLibrary.Extraction.create(Paths.get(System.getProperty("java.io.tmpdir")));
            Files.write(extraction.file, new byte[4096]);
            if (args[0].equals("die")) Runtime.getRuntime().halt(0);
            System.out.println("ready");
            System.out.flush();
            System.in.read();
            System.exit(extraction.delete() ? 0 : 1);
        }
    }

    private record Run(int exitCode, String out, String err) {}

    private static String java() {
        return Paths.get(System.getProperty("java.home"), "bin", "java").toString();
    }

    /** The command of a JVM running {@code main} with the library jar (or another) and the tests. */
    private static List<String> command(String libraryJar, Class<?> main, List<String> options, String... args) {
        final List<String> command = new ArrayList<>();
        command.add(java());
        command.add("-XX:-UsePerfData");  // no shared-memory file: the JVM writes nothing of its own
        command.addAll(options);
        command.addAll(List.of("-cp", libraryJar + File.pathSeparator + jarOf(Probe.class), main.getName()));
        command.addAll(List.of(args));
        return command;
    }

    private static Run run(List<String> command, Path workingDirectory, Map<String, String> environment)
            throws IOException, InterruptedException {
        final ProcessBuilder builder = new ProcessBuilder(command).directory(workingDirectory.toFile());
        builder.environment().remove("LD_LIBRARY_PATH");
        builder.environment().remove("JAVA_TOOL_OPTIONS");
        builder.environment().putAll(environment);
        final Process process = builder.start();
        process.getOutputStream().close();
        final String out = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        final String err = new String(process.getErrorStream().readAllBytes(), StandardCharsets.UTF_8);
        return new Run(process.waitFor(), out.strip(), err);
    }

    /** Runs Probe with the library jar of this run and the tests on its class path. */
    private Run probe(Path workingDirectory, String... options) throws IOException, InterruptedException {
        return run(command(jarOf(BptSegmenter.class), Probe.class, List.of(options)), workingDirectory, Map.of());
    }

    private static String jarOf(Class<?> type) {
        try {
            return Paths.get(type.getProtectionDomain().getCodeSource().getLocation().toURI()).toString();
        } catch (URISyntaxException e) {
            throw new IllegalStateException(e);
        }
    }

    /** The library's classes without any native library. */
    private static String classesJar() {
        return System.getProperty("bptsegment.classesJar");
    }

    private static Path builtLibrary() {
        return Paths.get(System.getProperty("java.library.path")).resolve(System.mapLibraryName(NativeLibrary.NAME));
    }

    private static Path fixture(String name) {
        return Paths.get(System.getProperty("bptsegment.fixtures"), name, System.mapLibraryName(NativeLibrary.NAME));
    }

    private static long entries(Path folder) throws IOException {
        try (Stream<Path> left = Files.list(folder)) {
            return left.count();
        }
    }

    @Test
    void jarProvidesTheLibraryWhenNothingIsSetAndLeavesNoCopy() throws Exception {
        final Path tmp = Files.createDirectory(dir.resolve("tmp"));
        final Run run = probe(dir, "-Djava.io.tmpdir=" + tmp);
        assertEquals(0, run.exitCode(), run.err());
        assertEquals("true jar:" + NativeLibrary.resourcePath(), run.out());
        assertEquals("", run.err());
        assertEquals(0, entries(tmp), "the temporary copy is deleted once loaded");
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
    void jarComesBeforeTheLibraryPath() throws Exception {
        final Path mark = dir.resolve("foreign-ran");
        final Run run = run(command(jarOf(BptSegmenter.class), Probe.class,
            List.of("-Djava.library.path=" + fixture("foreign").getParent())), dir, Map.of("BPT_FOREIGN_MARK", mark.toString()));
        assertEquals(0, run.exitCode(), run.err());
        assertEquals("true jar:" + NativeLibrary.resourcePath(), run.out());
        assertFalse(Files.exists(mark), "the library on java.library.path was loaded");
    }

    // "$LD_LIBRARY_PATH:/x" with LD_LIBRARY_PATH unset puts an empty element, the working
    // directory, first on java.library.path. A library planted there is never loaded while the jar
    // has its own; a jar without one falls back to the path, and what it loads there is refused.
    @Test
    void libraryPlantedInTheWorkingDirectoryIsNotLoaded() throws Exception {
        final Path work = Files.createDirectory(dir.resolve("work"));
        Files.copy(fixture("foreign"), work.resolve(System.mapLibraryName(NativeLibrary.NAME)));
        final Path mark = dir.resolve("foreign-ran");
        final Map<String, String> environment = Map.of("LD_LIBRARY_PATH", ":" + dir.resolve("nowhere"),
            "BPT_FOREIGN_MARK", mark.toString());

        final Run withNative = run(command(jarOf(BptSegmenter.class), Probe.class, List.of()), work, environment);
        assertEquals(0, withNative.exitCode(), withNative.err());
        assertEquals("true jar:" + NativeLibrary.resourcePath(), withNative.out());
        assertFalse(Files.exists(mark), "the planted library was loaded");

        final Run without = run(command(classesJar(), Probe.class, List.of(), "twice"), work, environment);
        assertTrue(Files.exists(mark), "the planted library was not reached, so the case above shows nothing");
        assertEquals(3, without.exitCode(), without.err());
        final String line = "java.lang.UnsatisfiedLinkError: the libbptsegment.so of java.library.path is not the native "
            + "library of bptsegment " + NativeLibrary.version() + ": it reports no version, so it is a stale or foreign build";
        assertEquals(line + "\n" + line, without.out());
    }

    @Test
    void libraryPathServesWhenTheJarHasNoNative() throws Exception {
        final Run run = run(command(classesJar(), Probe.class, List.of("-Djava.library.path=" + builtLibrary().getParent())),
            dir, Map.of());
        assertEquals(0, run.exitCode(), run.err());
        assertEquals("true java.library.path", run.out());
    }

    // A library that loads but is not this build's is refused before any of its natives runs, with
    // one line naming it, and stays refused: the VM cannot unload it.
    @ParameterizedTest
    @CsvSource({
        "foreign,       'is not the native library of bptsegment %s: it reports no version, so it is a stale or foreign build'",
        "other-version, 'is the native library of bptsegment 0.0.1, but this jar is %s'",
    })
    void libraryOfAnotherBuildIsRefusedInOneLine(String fixture, String why) throws Exception {
        final Path library = fixture(fixture);
        final String line = "java.lang.UnsatisfiedLinkError: " + library + " " + String.format(why, NativeLibrary.version());

        final Run twice = run(command(jarOf(BptSegmenter.class), Probe.class, List.of("-Dbptsegment.library=" + library),
            "twice"), dir, Map.of());
        assertEquals(3, twice.exitCode(), twice.err());
        assertEquals(line + "\n" + line, twice.out());
        assertEquals("", twice.err());

        final Run uncaught = probe(dir, "-Dbptsegment.library=" + library);
        assertEquals(1, uncaught.exitCode());
        assertEquals("Exception in thread \"main\" " + line, uncaught.err().lines().findFirst().orElse(""), uncaught.err());
    }

    @Test
    void namedFileThatIsMissingFailsWithoutTryingElsewhere() throws Exception {
        final Run run = probe(dir, "-Dbptsegment.library=missing.so", "-Djava.library.path=" + builtLibrary().getParent());
        assertEquals(1, run.exitCode());
        assertTrue(run.err().contains("UnsatisfiedLinkError"), run.err());
        assertTrue(run.err().contains(dir.resolve("missing.so").toString()), run.err());
    }

    // A process killed during the copy leaves its folder; the next load removes it, and only it:
    // the folder of a process that still runs stays.
    @Test
    void foldersOfEndedProcessesAreRemovedByTheNextLoad() throws Exception {
        final Path tmp = Files.createDirectory(dir.resolve("tmp"));
        final String tmpOption = "-Djava.io.tmpdir=" + tmp;
        final Run died = run(command(jarOf(BptSegmenter.class), Extractor.class, List.of(tmpOption), "die"), dir, Map.of());
        assertEquals(0, died.exitCode(), died.err());
        assertEquals(1, entries(tmp));
        final Path deadFolder;
        try (Stream<Path> left = Files.list(tmp)) {
            deadFolder = left.findFirst().orElseThrow();
        }
        assertEquals(2, entries(deadFolder), "the lock file and the partial copy");

        final Process live = new ProcessBuilder(command(jarOf(BptSegmenter.class), Extractor.class, List.of(tmpOption), "live"))
            .redirectError(ProcessBuilder.Redirect.INHERIT).start();
        try (BufferedReader out = new BufferedReader(new InputStreamReader(live.getInputStream(), StandardCharsets.UTF_8))) {
            assertEquals("ready", out.readLine());
            assertEquals(2, entries(tmp));

            final Run run = probe(dir, tmpOption);
            assertEquals(0, run.exitCode(), run.err());
            assertEquals("true jar:" + NativeLibrary.resourcePath(), run.out());
            assertFalse(Files.exists(deadFolder), "the dead process's folder is still there");
            assertEquals(1, entries(tmp), "the live process's folder is gone, or the probe left its own");
        } finally {
            live.getOutputStream().close();
            assertEquals(0, live.waitFor());
        }
        assertEquals(0, entries(tmp));
    }

    // A file-size limit fails the copy as a full disk does: loading fails in one line and the
    // partial copy and its folder are gone.
    @Test
    void copyThatFailsForWantOfSpaceLeavesNothing() throws Exception {
        final Path tmp = Files.createDirectory(dir.resolve("tmp"));
        final List<String> java = command(jarOf(BptSegmenter.class), Probe.class, List.of("-Djava.io.tmpdir=" + tmp));
        final List<String> limited = new ArrayList<>(List.of("/bin/sh", "-c", "ulimit -f 64 && exec \"$@\"", "sh"));
        limited.addAll(java);
        final Run run = run(limited, dir, Map.of());
        assertEquals(1, run.exitCode(), run.err());
        final String first = run.err().lines().findFirst().orElse("");
        assertTrue(first.startsWith("Exception in thread \"main\" java.lang.UnsatisfiedLinkError: the native library "
            + NativeLibrary.resourcePath() + " of the jar could not be copied to " + tmp), first);
        assertTrue(first.endsWith("File too large"), first);
        assertEquals(0, entries(tmp));
    }

    // The same for any exception of the stream, in this JVM (nothing is loaded here).
    @Test
    void failedCopyRemovesItsFile() throws Exception {
        final Path tmp = Files.createDirectory(dir.resolve("tmp"));
        final NativeLibrary.Extraction extraction = NativeLibrary.Extraction.create(tmp);
        // 10000 bytes, then every read fails (a stream that failed once never recovers).
        final InputStream failing = new InputStream() {
            private int left = 10_000;

            @Override
            public int read() throws IOException {
                if (left <= 0) throw new IOException("device gone");
                --left;
                return 7;
            }

            @Override
            public int read(byte[] bytes, int offset, int length) throws IOException {
                if (left <= 0) throw new IOException("device gone");
                final int count = Math.min(length, left);
                java.util.Arrays.fill(bytes, offset, offset + count, (byte) 7);
                left -= count;
                return count;
            }
        };
        final IOException thrown = assertThrows(IOException.class, () -> extraction.copy(failing));
        assertEquals("device gone", thrown.getMessage());
        assertFalse(Files.exists(extraction.file));
        assertTrue(extraction.delete());
        assertEquals(0, entries(tmp));
    }

    // A folder without a written lock file may belong to a process that is just starting; a
    // folder whose lock this JVM holds belongs to a process that runs. Both stay.
    @Test
    void foldersThatMayBeInUseStay() throws Exception {
        final Path tmp = Files.createDirectory(dir.resolve("tmp"));
        final Path starting = Files.createDirectory(tmp.resolve(NativeLibrary.FOLDER_PREFIX + "starting"));
        Files.createFile(starting.resolve(NativeLibrary.LOCK_FILE));
        final NativeLibrary.Extraction held = NativeLibrary.Extraction.create(tmp);
        final NativeLibrary.Extraction own = NativeLibrary.Extraction.create(tmp);
        assertEquals(0, NativeLibrary.removeDeadExtractions(tmp, own.dir));
        assertEquals(3, entries(tmp));
        assertTrue(held.delete());
        assertTrue(own.delete());
        try (Stream<Path> left = Files.list(tmp)) {
            assertEquals(List.of(starting), left.toList());
        }
    }

    @ParameterizedTest
    @CsvSource({
        "Linux,      amd64,   linux-x86_64",
        "Linux,      x86_64,  linux-x86_64",
        "Linux,      aarch64, linux-aarch64",
        "Linux,      arm64,   linux-aarch64",
        "Linux,      riscv64, linux-riscv64",
        "Mac OS X,   aarch64, macos-aarch64",
        "Windows 11, amd64,   windows-x86_64",
    })
    void platformIsNamedFromOsNameAndArch(String osName, String osArch, String platform) {
        assertEquals(platform, NativeLibrary.platform(osName, osArch));
    }

    @Test
    void resourcePathAndVersionAreNamed() {
        assertEquals("native/" + NativeLibrary.platform() + "/libbptsegment.so", NativeLibrary.resourcePath());
        assertTrue(NativeLibrary.version().matches("[0-9]+\\.[0-9]+\\.[0-9]+"), NativeLibrary.version());
        assertNotEquals("0.0.1", NativeLibrary.version());
    }
}
