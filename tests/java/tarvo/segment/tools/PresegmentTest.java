package tarvo.segment.tools;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.image.BufferedImage;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.Random;

import javax.imageio.ImageIO;

import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

import tarvo.segment.algorithm.BptSegmenter;
import tarvo.segment.image.ImageSegmenter;

/** The batch command, run in-process: a folder with a photo that fails, then a resumed run. */
class PresegmentTest {
    @TempDir
    Path dir;
    private Path photos;

    private record Run(int exitCode, String out, String err) {
        List<String> errLines() {
            return err.isEmpty() ? List.of() : List.of(err.split(System.lineSeparator()));
        }
    }

    private static Run run(String... args) {
        final ByteArrayOutputStream out = new ByteArrayOutputStream();
        final ByteArrayOutputStream err = new ByteArrayOutputStream();
        final int code;
        try (PrintStream o = new PrintStream(out, true, StandardCharsets.UTF_8);
             PrintStream e = new PrintStream(err, true, StandardCharsets.UTF_8)) {
            code = Presegment.run(args, o, e);
        }
        return new Run(code, out.toString(StandardCharsets.UTF_8), err.toString(StandardCharsets.UTF_8));
    }

    private static BufferedImage photo(int width, int height, long seed) {
        final BufferedImage image = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
        final Random random = new Random(seed);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                final int level = (x < width / 2 ? 50 : 190) + random.nextInt(30);
                image.setRGB(x, y, (level << 16) | ((level / 2) << 8) | (255 - level));
            }
        }
        return image;
    }

    /** Three photos and a file that claims to be a PNG but is not one. */
    @BeforeEach
    void writePhotos() throws IOException {
        photos = Files.createDirectories(dir.resolve("photos"));
        ImageIO.write(photo(40, 30, 1), "png", photos.resolve("a.png").toFile());
        ImageIO.write(photo(33, 21, 2), "png", photos.resolve("b.png").toFile());
        ImageIO.write(photo(64, 48, 3), "bmp", photos.resolve("c.bmp").toFile());
        Files.write(photos.resolve("broken.png"), new byte[] {(byte) 0x89, 'P', 'N', 'G', 1, 2, 3});
        Files.writeString(photos.resolve("notes.txt"), "not a photo");
    }

    private byte[] saved(String name) throws IOException {
        return Files.readAllBytes(photos.resolve(name + Presegment.SUFFIX));
    }

    @Test
    void aFolderIsPresegmentedTheFailingPhotoNamedAndARerunSkipsWhatFits() throws IOException {
        final Run first = run("--jobs", "2", photos.toString());
        assertEquals(1, first.exitCode(), first.err());
        assertEquals(1, first.errLines().size(), first.err());
        assertTrue(first.errLines().get(0).startsWith("Presegment: " + photos.resolve("broken.png") + ": "), first.err());
        assertTrue(first.out().endsWith("3 written, 0 skipped, 1 failed" + System.lineSeparator()), first.out());
        assertTrue(first.out().contains("[4/4]"), first.out());
        for (String name : List.of("a.png", "b.png", "c.bmp")) {
            final BufferedImage image = ImageIO.read(photos.resolve(name).toFile());
            BptSegmenter.checkPresegmentation(ImageSegmenter.rgbBytes(image), image.getWidth(), image.getHeight(),
                photos.resolve(name + Presegment.SUFFIX));
        }
        assertFalse(Files.exists(photos.resolve("notes.txt" + Presegment.SUFFIX)));
        assertFalse(Files.exists(photos.resolve("broken.png" + Presegment.SUFFIX)));

        // A run stopped after some photos: the missing file is made, a damaged one made again,
        // the fitting one skipped and left as it was.
        final byte[] kept = saved("a.png");
        Files.delete(photos.resolve("b.png" + Presegment.SUFFIX));
        final byte[] damaged = saved("c.bmp");
        damaged[damaged.length / 2] ^= 1;
        Files.write(photos.resolve("c.bmp" + Presegment.SUFFIX), damaged);
        final Run resumed = run(photos.toString());
        assertEquals(1, resumed.exitCode());
        assertEquals(1, resumed.errLines().size(), resumed.err());
        assertTrue(resumed.out().contains("skipped  " + photos.resolve("a.png")), resumed.out());
        assertTrue(resumed.out().contains("wrote    " + photos.resolve("b.png" + Presegment.SUFFIX)), resumed.out());
        assertTrue(resumed.out().contains("again: damaged: its checksum does not match its content"), resumed.out());
        assertTrue(resumed.out().endsWith("2 written, 1 skipped, 1 failed" + System.lineSeparator()), resumed.out());
        assertArrayEquals(kept, saved("a.png"));

        final Run fitting = run("--jobs", "1", photos.resolve("a.png").toString(), photos.resolve("b.png").toString(),
            photos.resolve("c.bmp").toString());
        assertEquals(0, fitting.exitCode(), fitting.err());
        assertTrue(fitting.out().endsWith("0 written, 3 skipped, 0 failed" + System.lineSeparator()), fitting.out());
    }

    @Test
    void aListAndAnOutputFolderAreTaken() throws IOException {
        final Path list = dir.resolve("list.txt");
        final Path out = dir.resolve("files");
        Files.writeString(list, photos.resolve("a.png") + "\n\n" + photos.resolve("missing.png") + "\n");
        final Run run = run("--out", out.toString(), "--list", list.toString(), photos.resolve("b.png").toString());
        assertEquals(1, run.exitCode());
        assertEquals(List.of("Presegment: " + photos.resolve("missing.png") + ": no such file"), run.errLines());
        assertTrue(Files.isRegularFile(out.resolve("a.png" + Presegment.SUFFIX)));
        assertTrue(Files.isRegularFile(out.resolve("b.png" + Presegment.SUFFIX)));
        assertFalse(Files.exists(photos.resolve("a.png" + Presegment.SUFFIX)));
    }

    @Test
    void badCommandLinesAreRefused() {
        for (String[] args : List.of(new String[] {}, new String[] {"--jobs", "0", "x"},
                new String[] {"--jobs", "many", "x"}, new String[] {"--frobnicate", "x"})) {
            final Run run = run(args);
            assertEquals(2, run.exitCode(), String.join(" ", args));
            assertTrue(run.err().startsWith("Presegment: "), run.err());
        }
    }
}
