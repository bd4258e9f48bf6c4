package tarvo.segment.algorithm;

import java.awt.image.BufferedImage;
import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Arrays;
import java.util.Random;

import javax.imageio.ImageIO;

/** Images and scribbles for the tests, built in a few lines or read from the bundled photos. */
public final class TestImages {
    private TestImages() {}

    /** An RGB image with its extents, as init takes it. */
    public record Rgb(byte[] bytes, int width, int height) {
        public int size() {
            return width * height;
        }
    }

    /** Uniform random bytes: every pixel differs from its neighbours. */
    public static Rgb noise(int width, int height, long seed) {
        final byte[] bytes = new byte[3 * width * height];
        new Random(seed).nextBytes(bytes);
        return new Rgb(bytes, width, height);
    }

    /** A dark left half and a bright right half, both with a little noise. */
    public static Rgb halves(int width, int height, long seed) {
        final Random random = new Random(seed);
        final byte[] bytes = new byte[3 * width * height];
        for (int r = 0; r < height; ++r) {
            for (int c = 0; c < width; ++c) {
                final int base = c < width / 2 ? 40 : 200;
                for (int k = 0; k < 3; ++k) bytes[3 * (r * width + c) + k] = (byte) (base + random.nextInt(16));
            }
        }
        return new Rgb(bytes, width, height);
    }

    /** The directory of the bundled example images, from the system property the build sets. */
    public static Path examples() {
        return Paths.get(System.getProperty("bptsegment.examples", "examples"));
    }

    public static BufferedImage readPhoto(String name) {
        final Path file = examples().resolve("photos").resolve(name);
        try {
            final BufferedImage image = ImageIO.read(file.toFile());
            if (image == null) throw new IllegalStateException(file + " is not an image");
            return image;
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    public static Rgb rgbOf(BufferedImage image) {
        final int width = image.getWidth();
        final int height = image.getHeight();
        final byte[] bytes = new byte[3 * width * height];
        for (int r = 0; r < height; ++r) {
            for (int c = 0; c < width; ++c) {
                final int argb = image.getRGB(c, r);
                final int i = 3 * (r * width + c);
                bytes[i] = (byte) (argb >> 16);
                bytes[i + 1] = (byte) (argb >> 8);
                bytes[i + 2] = (byte) argb;
            }
        }
        return new Rgb(bytes, width, height);
    }

    /** Scribble bytes with nothing marked. */
    public static byte[] none(int width, int height) {
        return new byte[width * height];
    }

    /** Marks the rectangle of rows [r0, r1) and columns [c0, c1) with code. */
    public static void mark(byte[] scribbles, int width, int r0, int r1, int c0, int c1, byte code) {
        for (int r = r0; r < r1; ++r) {
            for (int c = c0; c < c1; ++c) scribbles[r * width + c] = code;
        }
    }

    /** A result buffer filled with a value that no segmentation writes, to see what is touched. */
    public static byte[] filled(int size, int value) {
        final byte[] bytes = new byte[size];
        Arrays.fill(bytes, (byte) value);
        return bytes;
    }
}
