package tarvo.segment.tools;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.image.BufferedImage;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.PrintStream;
import java.net.URI;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Random;
import java.util.stream.Stream;

import javax.imageio.ImageIO;

import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * What the command-line tool refuses to write or to read: symbolic links and inputs at output
 * places, damaged images, photos over the memory budget; and how it writes: atomically.
 */
class SegmentSafetyTest {
    private static final int WIDTH = 64;
    private static final int HEIGHT = 48;

    @TempDir
    Path dir;
    private Path photo;
    private Path strokes;
    private Path out;

    private record Run(int exitCode, String out, String err) {}

    private static Run run(String... args) {
        final ByteArrayOutputStream o = new ByteArrayOutputStream();
        final ByteArrayOutputStream e = new ByteArrayOutputStream();
        final int code;
        try (PrintStream po = new PrintStream(o, true, StandardCharsets.UTF_8);
             PrintStream pe = new PrintStream(e, true, StandardCharsets.UTF_8)) {
            code = Segment.run(args, po, pe);
        }
        return new Run(code, o.toString(StandardCharsets.UTF_8), e.toString(StandardCharsets.UTF_8));
    }

    private static BufferedImage photoImage(int width, int height) {
        final BufferedImage image = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
        final Random random = new Random(5);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                final boolean inside = x > width / 4 && x < 3 * width / 4 && y > height / 4 && y < 3 * height / 4;
                final int level = (inside ? 40 : 200) + random.nextInt(30);
                image.setRGB(x, y, (level << 16) | (level << 8) | level);
            }
        }
        return image;
    }

    private static BufferedImage strokesImage(int width, int height) {
        final BufferedImage image = new BufferedImage(width, height, BufferedImage.TYPE_INT_ARGB);
        for (int x = width / 3; x < 2 * width / 3; ++x) image.setRGB(x, height / 2, 0xFFFF0000);
        for (int y = 2; y < height - 2; ++y) image.setRGB(2, y, 0xFF0000FF);
        return image;
    }

    @BeforeEach
    void writeInputs() throws IOException {
        photo = dir.resolve("photo.png");
        ImageIO.write(photoImage(WIDTH, HEIGHT), "png", photo.toFile());
        strokes = dir.resolve("strokes.png");
        ImageIO.write(strokesImage(WIDTH, HEIGHT), "png", strokes.toFile());
        out = Files.createDirectory(dir.resolve("out"));
    }

    /** Refused before the pre-segmentation: exit 1, one line starting so, no init timing. */
    private static void assertRefusedBeforeInit(Run run, String expectedPrefix) {
        assertEquals(1, run.exitCode(), run.err());
        assertTrue(run.err().startsWith(expectedPrefix), run.err());
        assertEquals(1, run.err().lines().count(), run.err());
        assertFalse(run.out().contains("init "), run.out());
    }

    private static List<Path> listing(Path folder) throws IOException {
        try (Stream<Path> files = Files.list(folder)) {
            return files.map(Path::getFileName).sorted().toList();
        }
    }

    // A link at an output, pointing at a file, at nothing, or at an input, is refused and kept.
    @ParameterizedTest(name = "{0}")
    @MethodSource("linkTargets")
    void symbolicLinksAtOutputsAreRefusedAndNotFollowed(String name, boolean overlay, String target) throws IOException {
        final Path victim = target.equals("photo") ? photo : dir.resolve(target);
        if (target.equals("victim.txt")) Files.writeString(victim, "keep me");
        final byte[] before = Files.exists(victim) ? Files.readAllBytes(victim) : null;
        final Path link = Files.createSymbolicLink(out.resolve(overlay ? "strokes-overlay.png" : "strokes-mask.png"), victim);
        final List<String> args = new ArrayList<>(List.of("--out", out.toString(), photo.toString(), strokes.toString()));
        if (overlay) args.add(0, "--overlay");
        assertRefusedBeforeInit(run(args.toArray(String[]::new)), "Segment: " + link + ": is a symbolic link, which the "
            + "tool does not write through; remove it or choose another --out");
        assertTrue(Files.isSymbolicLink(link));
        if (before != null) assertArrayEquals(before, Files.readAllBytes(victim));
        assertFalse(before == null && Files.exists(victim), "a dangling link's target is not created");
        assertEquals(List.of(link.getFileName()), listing(out));
    }

    static Stream<Arguments> linkTargets() {
        return Stream.of(
            Arguments.of("mask link to a file", false, "victim.txt"),
            Arguments.of("mask link to nothing", false, "nowhere.png"),
            Arguments.of("overlay link to the photo", true, "photo"));
    }

    // Outputs named like an input (in the same folder), or a hard link to one, are refused. The
    // first input is the photo.
    @ParameterizedTest(name = "{0}")
    @MethodSource("inputsAtOutputs")
    void outputsThatAreInputsAreRefused(String name, List<String> inputs, String output, String hardLinkTo)
            throws IOException {
        // The first input is the photo, the others strokes.
        for (String input : inputs) Files.copy(input.equals(inputs.get(0)) ? photo : strokes, dir.resolve(input));
        if (hardLinkTo != null) Files.createLink(dir.resolve(output), dir.resolve(hardLinkTo));
        final List<byte[]> before = new ArrayList<>();
        for (String input : inputs) before.add(Files.readAllBytes(dir.resolve(input)));
        final List<String> args = new ArrayList<>(List.of("--overlay", "--out", dir.toString()));
        for (String input : inputs) args.add(dir.resolve(input).toString());
        final Run run = run(args.toArray(String[]::new));
        assertRefusedBeforeInit(run, "Segment: " + dir.resolve(output) + ": is the input ");
        assertTrue(run.err().contains("which the tool does not overwrite"), run.err());
        for (int i = 0; i < inputs.size(); ++i) {
            assertArrayEquals(before.get(i), Files.readAllBytes(dir.resolve(inputs.get(i))), inputs.get(i));
        }
    }

    static Stream<Arguments> inputsAtOutputs() {
        return Stream.of(
            Arguments.of("photo s-rgb-mask.png, strokes s-rgb.png", List.of("s-rgb-mask.png", "s-rgb.png"), "s-rgb-mask.png",
                null),
            Arguments.of("strokes a.png beside a-mask.png", List.of("p.png", "a.png", "a-mask.png"), "a-mask.png", null),
            Arguments.of("photo as the overlay", List.of("b-overlay.png", "b.png"), "b-overlay.png", null),
            Arguments.of("a hard link to the photo", List.of("p.png", "c.png"), "c-mask.png", "p.png"));
    }

    // An output that is another name of a file the tool did not read is replaced by a new file:
    // the other name keeps the old contents, and no temporary file is left behind.
    @Test
    void outputsAreRenamedIntoPlace() throws IOException {
        final Path elsewhere = Files.writeString(dir.resolve("elsewhere.txt"), "old contents");
        final Path mask = out.resolve("strokes-mask.png");
        Files.createLink(mask, elsewhere);
        final Run run = run("--overlay", "--out", out.toString(), photo.toString(), strokes.toString());
        assertEquals(0, run.exitCode(), run.err());
        assertEquals("old contents", Files.readString(elsewhere));
        assertEquals(WIDTH, ImageIO.read(mask.toFile()).getWidth());
        assertEquals(List.of(Path.of("strokes-mask.png"), Path.of("strokes-overlay.png")), listing(out));
    }

    /** The photo's PNG or JPEG bytes, cut to a fraction of their length. */
    private byte[] encoded(String format, BufferedImage image) throws IOException {
        final ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        ImageIO.write(image, format, bytes);
        return bytes.toByteArray();
    }

    // Which input is damaged, how, and what the decoder says about it.
    @ParameterizedTest(name = "{0}")
    @MethodSource("damages")
    void damagedImagesAreRefusedUnlessAccepted(String name, boolean damagedPhoto, String format, String damage)
            throws IOException {
        final BufferedImage image = damagedPhoto ? photoImage(WIDTH, HEIGHT) : strokesImage(WIDTH, HEIGHT);
        byte[] bytes = encoded(format, image);
        if (damage.equals("truncated")) bytes = Arrays.copyOf(bytes, bytes.length * 2 / 3);
        if (damage.equals("corrupt")) {
            for (int i = bytes.length / 2; i < bytes.length / 2 + 16; ++i) bytes[i] ^= 0x5A;
        }
        final Path damaged = Files.write(dir.resolve("damaged." + format), bytes);
        final String photoArg = damagedPhoto ? damaged.toString() : photo.toString();
        final String strokesArg = damagedPhoto ? strokes.toString() : damaged.toString();
        final Run refused = runSomewhere(format, "--out", out.toString(), photoArg, strokesArg);
        assertRefusedBeforeInit(refused, "Segment: " + damaged + ": damaged or truncated image (");
        assertTrue(refused.err().contains("--accept-damaged takes what can be read"), refused.err());
        assertEquals(List.of(), listing(out));

        final Run accepted = runSomewhere(format, "--accept-damaged", "--out", out.toString(), photoArg, strokesArg);
        assertEquals(0, accepted.exitCode(), accepted.err());
        assertTrue(accepted.err().startsWith("Segment: warning: " + damaged + ": damaged or truncated image, taken as the "
            + "decoder left it ("), accepted.err());
        assertTrue(Files.isRegularFile(out.resolve(damagedPhoto ? "strokes-mask.png" : "damaged-mask.png")));
    }

    /**
     * Runs the tool in this VM, or for JPEG files in a VM of its own: the JDK's JPEG decoder
     * reports its warnings from inside a critical region, which -Xcheck:jni in the test VM flags.
     */
    private Run runSomewhere(String format, String... args) {
        if (!format.equals("jpg")) return run(args);
        try {
            return runJarInShell(List.of(), List.of(), args);
        } catch (IOException | InterruptedException e) {
            throw new AssertionError(e);
        }
    }

    static Stream<Arguments> damages() {
        return Stream.of(
            Arguments.of("truncated JPEG photo", true, "jpg", "truncated"),
            Arguments.of("truncated PNG photo", true, "png", "truncated"),
            Arguments.of("corrupt PNG photo", true, "png", "corrupt"),
            Arguments.of("truncated PNG strokes", false, "png", "truncated"));
    }

    /** A PNG whose header declares the size but whose pixels are one row: tiny, and not decodable. */
    private Path hugeHeader(int width, int height) throws IOException {
        final ByteArrayOutputStream png = new ByteArrayOutputStream();
        png.writeBytes(new byte[] {(byte) 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
        final java.nio.ByteBuffer header = java.nio.ByteBuffer.allocate(13);
        header.putInt(width).putInt(height).put((byte) 8).put((byte) 2).put((byte) 0).put((byte) 0).put((byte) 0);
        chunk(png, "IHDR", header.array());
        final java.util.zip.Deflater deflater = new java.util.zip.Deflater();
        deflater.setInput(new byte[1 + 3 * width]);
        deflater.finish();
        final byte[] data = new byte[65536];
        chunk(png, "IDAT", Arrays.copyOf(data, deflater.deflate(data)));
        chunk(png, "IEND", new byte[0]);
        return Files.write(dir.resolve("huge.png"), png.toByteArray());
    }

    private static void chunk(ByteArrayOutputStream png, String type, byte[] data) {
        final java.util.zip.CRC32 crc = new java.util.zip.CRC32();
        crc.update(type.getBytes(StandardCharsets.US_ASCII));
        crc.update(data);
        png.writeBytes(java.nio.ByteBuffer.allocate(4).putInt(data.length).array());
        png.writeBytes(type.getBytes(StandardCharsets.US_ASCII));
        png.writeBytes(data);
        png.writeBytes(java.nio.ByteBuffer.allocate(4).putInt((int) crc.getValue()).array());
    }

    // The refusal comes from the header alone: the file could not even be decoded.
    @Test
    void photosOverTheMemoryBudgetAreRefusedFromTheirHeader() throws IOException {
        final Path huge = hugeHeader(20000, 20000);
        assertRefusedBeforeInit(run("--memory-budget", "8G", "--out", out.toString(), huge.toString(), strokes.toString()),
            "Segment: " + huge + ": a 20000 x 20000 image needs about ");
        final Run run = run("--memory-budget", "8G", "--out", out.toString(), huge.toString(), strokes.toString());
        assertTrue(run.err().endsWith(" to decode and pre-segment, more than the memory budget of 8.0 GB (set by "
            + "--memory-budget)" + System.lineSeparator()), run.err());
        final long need = MemoryBudget.need(20000, 20000, 3, 1);
        assertTrue(run.err().contains("needs about " + MemoryBudget.sizeText(need) + " "), run.err());

        // Within the budget, the same photo gets as far as its pixels.
        assertRefusedBeforeInit(run("--memory-budget", "100T", "--out", out.toString(), huge.toString(), strokes.toString()),
            "Segment: " + huge + ": ");

        final Path tooWide = hugeHeader(40000, 10);
        assertRefusedBeforeInit(run("--out", out.toString(), tooWide.toString(), strokes.toString()),
            "Segment: " + tooWide + ": the photo is 40000 x 10 pixels; at most 32767 x 32767 can be segmented");
    }

    @Test
    void badBudgetsAreUsageErrors() {
        for (String budget : new String[] {"lots", "0", "-5G", "12Q", ""}) {
            final Run run = run("--memory-budget", budget, photo.toString(), strokes.toString());
            assertEquals(2, run.exitCode(), budget + ": " + run.err());
            assertTrue(run.err().startsWith("Segment: --memory-budget: not a"), run.err());
        }
    }

    @Test
    void theBudgetPropertyIsTheDefaultOfTheOption() throws IOException, InterruptedException {
        final Run run = runJarInShell(List.of(), List.of("-D" + MemoryBudget.PROPERTY + "=1M"),
            "--out", out.toString(), photo.toString(), strokes.toString());
        assertRefusedBeforeInit(run, "Segment: " + photo + ": a 64 x 48 image needs about ");
        assertTrue(run.err().contains("more than the memory budget of 1.0 MB (set by " + MemoryBudget.PROPERTY
            + "; --memory-budget sets another)"), run.err());
    }

    // Under ulimit -v, the default budget is what the limit leaves; past the budget, the library
    // refuses what cannot fit, and the tool says how much the image needs.
    @Test
    void underAnAddressSpaceLimitMemoryFailuresSayWhatTheImageNeeds() throws IOException, InterruptedException {
        final Path big = dir.resolve("big.png");
        ImageIO.write(new BufferedImage(5000, 5000, BufferedImage.TYPE_3BYTE_BGR), "png", big.toFile());
        final Path bigStrokes = dir.resolve("big-strokes.png");
        final BufferedImage codes = new BufferedImage(5000, 5000, BufferedImage.TYPE_BYTE_GRAY);
        codes.getRaster().setSample(100, 100, 0, 1);
        codes.getRaster().setSample(4000, 4000, 0, 2);
        ImageIO.write(codes, "png", bigStrokes.toFile());
        final List<String> shell = List.of("/bin/sh", "-c", "ulimit -v 4000000 && exec \"$@\"", "sh");
        final List<String> smallVm = List.of("-Xmx400m", "-XX:ReservedCodeCacheSize=64m", "-XX:CompressedClassSpaceSize=64m",
            "-XX:MaxMetaspaceSize=128m", "-XX:+UseSerialGC");
        final List<String> command = new ArrayList<>(shell);
        final Run byDefault = runJarInShell(command, smallVm, "--out", out.toString(), big.toString(), bigStrokes.toString());
        assertRefusedBeforeInit(byDefault, "Segment: " + big + ": a 5000 x 5000 image needs about ");
        assertTrue(byDefault.err().contains("(3/4 of the address space left under ulimit -v;"), byDefault.err());

        final Run past = runJarInShell(command, smallVm, "--memory-budget", "1T", "--out", out.toString(), big.toString(),
            bigStrokes.toString());
        assertEquals(1, past.exitCode(), past.err());
        final String need = MemoryBudget.sizeText(tarvo.segment.algorithm.BptSegmenter.memoryEstimate(5000, 5000));
        assertTrue(past.err().startsWith("Segment: " + big + ": not enough memory to pre-segment a 5000 x 5000 image, which "
            + "needs about " + need + " of native memory ("), past.err());
        assertEquals(1, past.err().lines().filter(l -> l.startsWith("Segment: ")).count(), past.err());
        assertEquals(List.of(), listing(out));
    }

    private Run runJarInShell(List<String> shell, List<String> vmOptions, String... args)
            throws IOException, InterruptedException {
        final Path jar = Path.of(URI.create(Segment.class.getProtectionDomain().getCodeSource().getLocation().toString()));
        final List<String> command = new ArrayList<>(shell);
        command.add(Path.of(System.getProperty("java.home"), "bin", "java").toString());
        command.add("-Djava.library.path=" + System.getProperty("java.library.path"));
        command.addAll(vmOptions);
        command.addAll(List.of("-jar", jar.toString()));
        command.addAll(List.of(args));
        final Process process = new ProcessBuilder(command).start();
        final String o = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        final String e = new String(process.getErrorStream().readAllBytes(), StandardCharsets.UTF_8);
        return new Run(process.waitFor(), o, e);
    }
}
