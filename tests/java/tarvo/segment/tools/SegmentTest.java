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
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.List;
import java.util.Random;

import javax.imageio.ImageIO;

import org.junit.jupiter.api.Assumptions;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** The command-line tool, run in-process through {@link Segment#run}. */
class SegmentTest {
    private static final int WIDTH = 48;
    private static final int HEIGHT = 36;
    private static final int RED = 0xFFFF0000;
    private static final int BLUE = 0xFF0000FF;

    @TempDir
    Path dir;
    private Path photo;
    private Path strokes;

    /** What one run printed and returned. */
    private record Run(int exitCode, String out, String err) {}

    private static Run run(String... args) {
        final ByteArrayOutputStream out = new ByteArrayOutputStream();
        final ByteArrayOutputStream err = new ByteArrayOutputStream();
        final int code;
        try (PrintStream o = new PrintStream(out, true, StandardCharsets.UTF_8);
             PrintStream e = new PrintStream(err, true, StandardCharsets.UTF_8)) {
            code = Segment.run(args, o, e);
        }
        return new Run(code, out.toString(StandardCharsets.UTF_8), err.toString(StandardCharsets.UTF_8));
    }

    /** A dark square on a bright noisy background. */
    @BeforeEach
    void writeInputs() throws IOException {
        final BufferedImage image = new BufferedImage(WIDTH, HEIGHT, BufferedImage.TYPE_INT_RGB);
        final Random random = new Random(4);
        for (int y = 0; y < HEIGHT; ++y) {
            for (int x = 0; x < WIDTH; ++x) {
                final boolean inside = x >= 12 && x < 36 && y >= 9 && y < 27;
                final int level = (inside ? 40 : 200) + random.nextInt(20);
                image.setRGB(x, y, (level << 16) | (level << 8) | (inside ? 60 : level));
            }
        }
        photo = dir.resolve("square.png");
        ImageIO.write(image, "png", photo.toFile());

        final BufferedImage scribbles = new BufferedImage(WIDTH, HEIGHT, BufferedImage.TYPE_INT_ARGB);
        for (int x = 16; x < 32; ++x) scribbles.setRGB(x, 18, RED);
        for (int y = 2; y < 34; ++y) scribbles.setRGB(3, y, BLUE);
        for (int y = 2; y < 34; ++y) scribbles.setRGB(44, y, BLUE);
        scribbles.setRGB(20, 12, 0x80FF0000);  // half-transparent red: no scribble
        strokes = dir.resolve("square-strokes.png");
        ImageIO.write(scribbles, "png", strokes.toFile());
    }

    private static int grey(BufferedImage image, int x, int y) {
        return image.getRaster().getSample(x, y, 0);
    }

    @Test
    void writesMaskAndOverlayAndReportsTimings() throws IOException {
        final Path out = dir.resolve("out");
        final Run run = run("--overlay", "--out", out.toString(), photo.toString(), strokes.toString());
        assertEquals(0, run.exitCode(), run.err());
        assertEquals("", run.err());
        assertTrue(run.out().matches("(?s).*init +[0-9]+\\.[0-9] ms.*"), run.out());
        assertTrue(run.out().matches("(?s).*segment +\\S*square-strokes\\.png [0-9]+\\.[0-9] ms.*"), run.out());

        final BufferedImage mask = ImageIO.read(out.resolve("square-strokes-mask.png").toFile());
        assertEquals(WIDTH, mask.getWidth());
        assertEquals(HEIGHT, mask.getHeight());
        assertEquals(1, mask.getRaster().getNumBands());
        for (int y = 0; y < HEIGHT; ++y) {
            for (int x = 0; x < WIDTH; ++x) {
                final int level = grey(mask, x, y);
                assertTrue(level == 0 || level == 128 || level == 255, "grey " + level + " at " + x + "," + y);
            }
        }
        for (int x = 16; x < 32; ++x) assertEquals(255, grey(mask, x, 18));
        for (int y = 2; y < 34; ++y) assertEquals(0, grey(mask, 3, y));
        assertEquals(255, grey(mask, 24, 14), "inside the square");
        assertEquals(0, grey(mask, 8, 4), "outside the square");

        final BufferedImage photoImage = ImageIO.read(photo.toFile());
        final BufferedImage overlay = ImageIO.read(out.resolve("square-strokes-overlay.png").toFile());
        assertEquals(RED, overlay.getRGB(20, 18));
        assertEquals(BLUE, overlay.getRGB(3, 10));
        assertEquals(photoImage.getRGB(24, 14), overlay.getRGB(24, 14), "foreground kept");
        assertTrue((overlay.getRGB(8, 4) & 0xFF) < (photoImage.getRGB(8, 4) & 0xFF) / 2, "background dimmed");
    }

    // Raw code images (grey 1 = foreground, 2 = background) mean the same as red and blue strokes.
    @Test
    void refinedModeDecidesEveryPixelOfTheSquare() throws IOException {
        final Path out = dir.resolve("refined");
        final Run run = run("--refined", "--out", out.toString(), photo.toString(), strokes.toString());
        assertEquals(0, run.exitCode(), run.err());
        final BufferedImage mask = ImageIO.read(out.resolve("square-strokes-mask.png").toFile());
        for (int y = 0; y < HEIGHT; ++y) {
            for (int x = 0; x < WIDTH; ++x) {
                final boolean inside = x >= 12 && x < 36 && y >= 9 && y < 27;
                assertEquals(inside ? 255 : 0, grey(mask, x, y), "at " + x + "," + y);
            }
        }
    }

    @Test
    void rawCodeImagesGiveTheSameMaskAsColourStrokes() throws IOException {
        final BufferedImage colour = ImageIO.read(strokes.toFile());
        final BufferedImage codes = new BufferedImage(WIDTH, HEIGHT, BufferedImage.TYPE_BYTE_GRAY);
        for (int y = 0; y < HEIGHT; ++y) {
            for (int x = 0; x < WIDTH; ++x) {
                final int argb = colour.getRGB(x, y);
                codes.getRaster().setSample(x, y, 0, argb == RED ? 1 : argb == BLUE ? 2 : 0);
            }
        }
        final Path raw = dir.resolve("raw.png");
        ImageIO.write(codes, "png", raw.toFile());

        final Run run = run("--out", dir.toString(), photo.toString(), strokes.toString(), raw.toString());
        assertEquals(0, run.exitCode(), run.err());
        assertArrayEquals(pixels(dir.resolve("square-strokes-mask.png")), pixels(dir.resolve("raw-mask.png")));
        assertFalse(Files.exists(dir.resolve("raw-overlay.png")), "no overlay without --overlay");
    }

    private static int[] pixels(Path file) throws IOException {
        final BufferedImage image = ImageIO.read(file.toFile());
        return image.getRaster().getPixels(0, 0, image.getWidth(), image.getHeight(), (int[]) null);
    }

    /** A failure that names the file in exactly one line, with no stack trace. */
    private static void assertOneLineFailure(Run run, int exitCode, String expectedLine) {
        assertEquals(exitCode, run.exitCode(), run.err());
        assertEquals(expectedLine + System.lineSeparator(), run.err());
    }

    @Test
    void missingUnreadableAndMismatchedFilesFailWithOneLine() throws IOException {
        final Path missing = dir.resolve("missing.png");
        assertOneLineFailure(run(missing.toString(), strokes.toString()), 1, "Segment: " + missing + ": no such file");
        assertOneLineFailure(run(photo.toString(), missing.toString()), 1, "Segment: " + missing + ": no such file");

        final Path text = dir.resolve("notes.png");
        Files.writeString(text, "not an image");
        assertOneLineFailure(run(photo.toString(), text.toString()), 1,
            "Segment: " + text + ": not an image in a format this Java can read");

        final Path small = dir.resolve("small.png");
        ImageIO.write(new BufferedImage(10, 8, BufferedImage.TYPE_INT_RGB), "png", small.toFile());
        assertOneLineFailure(run("--out", dir.resolve("never").toString(), photo.toString(), strokes.toString(),
                small.toString()), 1,
            "Segment: " + small + ": scribble image is 10 x 8, the photo is " + WIDTH + " x " + HEIGHT);
        assertFalse(Files.exists(dir.resolve("never")), "inputs are checked before anything is written");

        assertOneLineFailure(run(photo.toString(), dir.toString()), 1, "Segment: " + dir + ": not a regular file");
    }

    @Test
    void sameOutputNamesAreRefused() throws IOException {
        final Path other = Files.createDirectory(dir.resolve("other")).resolve("square-strokes.png");
        Files.copy(strokes, other);
        assertOneLineFailure(run(photo.toString(), strokes.toString(), other.toString()), 1,
            "Segment: " + other + ": its outputs would overwrite those of " + strokes);
    }

    @Test
    void badCommandLinesExitWithUsageCode() {
        for (String[] args : new String[][] {{}, {photo.toString()}, {"--frobnicate", "a", "b"}, {"a", "b", "--out"}}) {
            final Run run = run(args);
            assertEquals(2, run.exitCode(), String.join(" ", args));
            assertTrue(run.err().startsWith("Segment: "), run.err());
            assertEquals("", run.out());
        }
    }

    /** Runs the tool's jar in a JVM of its own, with the given library path. */
    private static Run runJar(String libraryPath, String... args) throws IOException, InterruptedException {
        return runJar(List.of(), libraryPath, args);
    }

    /** Runs the tool's jar in a JVM of its own, with the given VM options and library path. */
    private static Run runJar(List<String> vmOptions, String libraryPath, String... args)
            throws IOException, InterruptedException {
        final List<String> options = new ArrayList<>(vmOptions);
        options.add("-Djava.library.path=" + libraryPath);
        return runJarWith(options, args);
    }

    /** Runs the tool's jar in a JVM of its own, with the given options of that JVM. */
    private static Run runJarWith(List<String> options, String... args) throws IOException, InterruptedException {
        final Path jar = Path.of(URI.create(
            Segment.class.getProtectionDomain().getCodeSource().getLocation().toString()));
        final List<String> command = new ArrayList<>(List.of(
            Path.of(System.getProperty("java.home"), "bin", "java").toString()));
        command.addAll(options);
        command.addAll(List.of("-jar", jar.toString()));
        command.addAll(List.of(args));
        final Process process = new ProcessBuilder(command).start();
        final String out = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        final String err = new String(process.getErrorStream().readAllBytes(), StandardCharsets.UTF_8);
        return new Run(process.waitFor(), out, err);
    }

    @Test
    void missingNativeLibraryFailsWithOneLine() throws IOException, InterruptedException {
        final Path missing = dir.resolve("no-such-library.so");
        final Run run = runJarWith(List.of("-Dbptsegment.library=" + missing), photo.toString(), strokes.toString());
        assertEquals(1, run.exitCode(), run.err());
        assertTrue(run.err().startsWith("Segment: cannot load the native library bptsegment: "), run.err());
        assertTrue(run.err().contains(missing.toString()), run.err());
        assertEquals(1, run.err().lines().count(), run.err());
        assertEquals("", run.out());
    }

    // The jar carries its native library: with no flag at all, the tool runs.
    @Test
    void jarRunsWithoutAnyFlag() throws IOException, InterruptedException {
        final Run run = runJarWith(List.of(), "--out", dir.toString(), photo.toString(), strokes.toString());
        assertEquals(0, run.exitCode(), run.err());
        assertEquals("", run.err());
        assertEquals(255, grey(ImageIO.read(dir.resolve("square-strokes-mask.png").toFile()), 24, 14));
    }

    // Strokes that lost their pure colours (a JPEG does that) cannot give a mask: the tool says
    // so, names the file and the likely cause, and still writes the all-undecided mask.
    @Test
    void scribblesWithoutBothKindsAreWarnedAbout() throws IOException {
        final BufferedImage photoImage = ImageIO.read(photo.toFile());
        final BufferedImage blurred = new BufferedImage(WIDTH, HEIGHT, BufferedImage.TYPE_INT_RGB);
        final BufferedImage redOnly = new BufferedImage(WIDTH, HEIGHT, BufferedImage.TYPE_INT_RGB);
        for (int x = 16; x < 32; ++x) {
            blurred.setRGB(x, 18, 0xFE0101);  // nearly red
            blurred.setRGB(3, x, 0x0101FE);   // nearly blue
            redOnly.setRGB(x, 18, RED);
        }
        final Path jpegLike = dir.resolve("jpeg-like.png");
        final Path foregroundOnly = dir.resolve("red-only.png");
        ImageIO.write(blurred, "png", jpegLike.toFile());
        ImageIO.write(redOnly, "png", foregroundOnly.toFile());
        assertEquals(WIDTH, photoImage.getWidth());

        final Run run = run("--out", dir.toString(), photo.toString(), jpegLike.toString(), foregroundOnly.toString(),
            strokes.toString());
        assertEquals(0, run.exitCode(), run.err());
        final List<String> lines = run.err().lines().toList();
        assertEquals(2, lines.size(), run.err());
        assertTrue(lines.get(0).startsWith("Segment: warning: " + jpegLike + ": no foreground (pure red) and no "
            + "background (pure blue) scribble found"), lines.get(0));
        assertTrue(lines.get(1).startsWith("Segment: warning: " + foregroundOnly + ": no background (pure blue) "
            + "scribble found"), lines.get(1));
        for (String line : lines) assertTrue(line.contains("lossy format such as JPEG"), line);
        for (int level : pixels(dir.resolve("jpeg-like-mask.png"))) assertEquals(128, level);
        assertEquals(255, grey(ImageIO.read(dir.resolve("square-strokes-mask.png").toFile()), 24, 14));
    }

    @Test
    void versionIsTheLibrarysVersion() {
        final Run run = run("--version");
        assertEquals(0, run.exitCode());
        assertTrue(run.out().matches("bptsegment [0-9]+\\.[0-9]+\\.[0-9]+\\R"), run.out());
        assertEquals("bptsegment " + tarvo.segment.algorithm.NativeLibrary.version() + System.lineSeparator(), run.out());
    }

    // The engine's only message on the Java path goes to the process's standard error.
    @Test
    void tooSmallPhotoWarnsAndGivesAnAllUndecidedMask() throws IOException, InterruptedException {
        final Path tiny = dir.resolve("tiny.png");
        ImageIO.write(ImageIO.read(photo.toFile()).getSubimage(0, 0, 4, 30), "png", tiny.toFile());
        final Path tinyStrokes = dir.resolve("tiny-strokes.png");
        final BufferedImage scribbles = new BufferedImage(4, 30, BufferedImage.TYPE_INT_ARGB);
        scribbles.setRGB(1, 2, RED);
        scribbles.setRGB(2, 25, BLUE);
        ImageIO.write(scribbles, "png", tinyStrokes.toFile());

        final Run run = runJar(System.getProperty("java.library.path"), "--out", dir.toString(), tiny.toString(),
            tinyStrokes.toString());
        assertEquals(0, run.exitCode(), run.err());
        assertEquals("\nWARNING: \nInput image too small!", run.err());
        final int[] mask = pixels(dir.resolve("tiny-strokes-mask.png"));
        assertEquals(4 * 30, mask.length);
        for (int level : mask) assertEquals(128, level);
    }

    /** A failure found before the pre-segmentation: one line, exit code 1, no timing printed. */
    private static void assertRefusedBeforeInit(Run run, String expectedLinePrefix) {
        assertEquals(1, run.exitCode(), run.err());
        assertTrue(run.err().startsWith(expectedLinePrefix), run.err());
        assertEquals(1, run.err().lines().count(), run.err());
        assertFalse(run.out().contains("init "), run.out());
    }

    // A directory where an output goes is refused and left as it is, empty or not (writing
    // through ImageIO's file API would delete an empty one and put the mask in its place).
    @Test
    void directoriesAtOutputPathsAreRefusedBeforeInitAndKept() throws IOException {
        final Path out = Files.createDirectory(dir.resolve("out"));
        final Path mask = Files.createDirectory(out.resolve("square-strokes-mask.png"));
        assertRefusedBeforeInit(run("--out", out.toString(), photo.toString(), strokes.toString()),
            "Segment: " + mask + ": is a directory");
        assertTrue(Files.isDirectory(mask));

        Files.delete(mask);
        final Path overlay = Files.createDirectory(out.resolve("square-strokes-overlay.png"));
        final Path inside = Files.writeString(overlay.resolve("keep.txt"), "mine");
        assertRefusedBeforeInit(run("--overlay", "--out", out.toString(), photo.toString(), strokes.toString()),
            "Segment: " + overlay + ": is a directory");
        assertEquals("mine", Files.readString(inside));
        assertFalse(Files.exists(mask), "nothing is written when an output is refused");
    }

    @Test
    void unwritableOutputPlacesAreRefusedBeforeInit() throws IOException {
        final Path file = Files.writeString(dir.resolve("plain.txt"), "a file");
        assertRefusedBeforeInit(run("--out", file.resolve("out").toString(), photo.toString(), strokes.toString()),
            "Segment: " + file.resolve("out") + ": cannot create the output directory: ");
        assertRefusedBeforeInit(run("--out", file.toString(), photo.toString(), strokes.toString()),
            "Segment: " + file + ": cannot create the output directory: something else of that name is in the way");

        // Permission bits do not stop root, who still cannot add files to /sys.
        final boolean root = "root".equals(System.getProperty("user.name"));
        final Path locked = root ? Path.of("/sys") : Files.createDirectory(dir.resolve("locked"));
        Assumptions.assumeTrue(Files.isDirectory(locked));
        if (!root) Files.setPosixFilePermissions(locked, PosixFilePermissions.fromString("r-xr-xr-x"));
        try {
            assertRefusedBeforeInit(run("--out", locked.toString(), photo.toString(), strokes.toString()),
                "Segment: " + locked.resolve("square-strokes-mask.png") + ": cannot be written in " + locked + ": ");
        } finally {
            if (!root) Files.setPosixFilePermissions(locked, PosixFilePermissions.fromString("rwxr-xr-x"));
        }
    }

    // An existing mask is replaced in place; what it was does not matter.
    @Test
    void existingOutputFilesAreReplaced() throws IOException {
        final Path mask = Files.writeString(dir.resolve("square-strokes-mask.png"), "old contents");
        final Run run = run("--out", dir.toString(), photo.toString(), strokes.toString());
        assertEquals(0, run.exitCode(), run.err());
        assertEquals(WIDTH, ImageIO.read(mask.toFile()).getWidth());
    }

    private static void writeBlack(Path file, int width, int height, int type) throws IOException {
        ImageIO.write(new BufferedImage(width, height, type), "png", file.toFile());
    }

    // Small files that take more Java heap than the tool has, once decoded or once converted.
    @Test
    void runningOutOfJavaHeapFailsWithOneLine() throws IOException, InterruptedException {
        final Path big = dir.resolve("big.png");
        writeBlack(big, 3000, 3000, BufferedImage.TYPE_3BYTE_BGR);  // 27 MB decoded
        final Run decode = runJar(List.of("-Xmx24m"), System.getProperty("java.library.path"),
            "--out", dir.toString(), big.toString(), big.toString());
        assertRefusedBeforeInit(decode, "Segment: " + big + ": not enough Java heap (give java a larger -Xmx) to decode the image");

        final Path grey = dir.resolve("grey.png");
        writeBlack(grey, 2400, 2400, BufferedImage.TYPE_BYTE_GRAY);  // 6 MB decoded, 40 MB converted
        final Run convert = runJar(List.of("-Xmx32m"), System.getProperty("java.library.path"),
            "--out", dir.toString(), grey.toString(), grey.toString());
        // The black image holds no stroke either: its warning comes first.
        assertEquals(1, convert.exitCode(), convert.err());
        final List<String> lines = convert.err().lines().toList();
        assertEquals(2, lines.size(), convert.err());
        assertTrue(lines.get(0).startsWith("Segment: warning: " + grey + ": no foreground"), lines.get(0));
        assertTrue(lines.get(1).startsWith("Segment: " + grey + ": not enough Java heap (give java a larger -Xmx) to convert the image"),
            lines.get(1));
        assertFalse(convert.out().contains("init "), convert.out());
        assertFalse(Files.exists(dir.resolve("grey-mask.png")));
    }

    // A checkerboard of strokes makes every pixel a zone of its own, far more than the limit.
    @Test
    void tooManyZonesSaysWhatHelps() throws IOException {
        final int side = 130;
        final BufferedImage image = new BufferedImage(side, side, BufferedImage.TYPE_INT_RGB);
        final BufferedImage board = new BufferedImage(side, side, BufferedImage.TYPE_INT_ARGB);
        final Random random = new Random(9);
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                image.setRGB(x, y, random.nextInt(0x1000000));
                board.setRGB(x, y, (x + y) % 2 == 0 ? RED : BLUE);
            }
        }
        final Path noisy = dir.resolve("noisy.png");
        final Path checkers = dir.resolve("checkers.png");
        ImageIO.write(image, "png", noisy.toFile());
        ImageIO.write(board, "png", checkers.toFile());
        assertOneLineFailure(run("--out", dir.toString(), noisy.toString(), checkers.toString()), 1,
            "Segment: " + checkers + ": segmentation failed: neighbourhoods_ExtractReg -> TOO MANY REGIONS!"
                + " (the exact mode cuts flat areas into many small zones, more than it can take here;"
                + " fewer or other strokes help, or the refined mode)");
        assertFalse(Files.exists(dir.resolve("checkers-mask.png")));
    }

    @Test
    void helpDescribesTheScribbleConvention() {
        final Run run = run("--help");
        assertEquals(0, run.exitCode());
        assertTrue(run.out().contains("(255,0,0)") && run.out().contains("(0,0,255)"), run.out());
        assertTrue(run.out().contains("grey level 1 = foreground, 2 = background"), run.out());
    }

    @Test
    void aMissingPresegmentationIsWrittenAndTheNextRunReadsIt() throws IOException {
        final Path file = dir.resolve("square.png.bptseg");
        final Path first = dir.resolve("first");
        final Path second = dir.resolve("second");
        final Run written = run("--refined", "--out", first.toString(), "--presegmentation", file.toString(),
            photo.toString(), strokes.toString());
        assertEquals(0, written.exitCode(), written.err());
        assertTrue(written.out().contains("  saved   " + file), written.out());
        assertTrue(Files.isRegularFile(file));
        final byte[] saved = Files.readAllBytes(file);
        final Run read = run("--refined", "--out", second.toString(), "--presegmentation", file.toString(),
            photo.toString(), strokes.toString());
        assertEquals(0, read.exitCode(), read.err());
        assertTrue(read.out().contains("(read " + file + ")"), read.out());
        assertFalse(read.out().contains("saved"), read.out());
        assertArrayEquals(Files.readAllBytes(first.resolve("square-strokes-mask.png")),
            Files.readAllBytes(second.resolve("square-strokes-mask.png")));
        assertArrayEquals(saved, Files.readAllBytes(file));
    }

    @Test
    void aPresegmentationOfAnotherPhotoStopsTheToolAndStaysAsItIs() throws IOException {
        final Path file = dir.resolve("other.bptseg");
        final BufferedImage other = ImageIO.read(photo.toFile());
        other.setRGB(5, 5, 0x123456);
        final Path otherPhoto = dir.resolve("other.png");
        ImageIO.write(other, "png", otherPhoto.toFile());
        assertEquals(0, run("--out", dir.resolve("o").toString(), "--presegmentation", file.toString(),
            otherPhoto.toString(), strokes.toString()).exitCode());
        final byte[] before = Files.readAllBytes(file);
        final Path out = dir.resolve("refused");
        final Run refused = run("--out", out.toString(), "--presegmentation", file.toString(), photo.toString(),
            strokes.toString());
        assertEquals(1, refused.exitCode());
        assertEquals("Segment: pre-segmentation file " + file + ": made for another photo of this size (the pixels' "
            + "SHA-256 differs) (it is left as it is)" + System.lineSeparator(), refused.err());
        assertArrayEquals(before, Files.readAllBytes(file));
        assertFalse(Files.exists(out.resolve("square-strokes-mask.png")));
    }
}
