package tarvo.segment.algorithm;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static tarvo.segment.algorithm.BptSegmenter.BACKGROUND;
import static tarvo.segment.algorithm.BptSegmenter.FOREGROUND;

import java.awt.image.BufferedImage;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.function.UnaryOperator;

import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.EnumSource;

import tarvo.segment.algorithm.PresegmentationException.Reason;
import tarvo.segment.algorithm.TestImages.Rgb;
import tarvo.segment.image.ImageSegmenter;
import tarvo.segment.image.Mask;

/** Pre-segmentation files through the natives: round trips on a photo, and files that do not fit. */
class PresegmentationTest {
    /** The cat photo, 451 x 300 (an odd last column without tree leaves). */
    private static BufferedImage catImage;
    private static Rgb cat;

    @TempDir
    Path folder;

    @BeforeAll
    static void readPhotos() {
        catImage = TestImages.readPhoto("chelsea.png");
        cat = TestImages.rgbOf(catImage);
    }

    private static byte[] strokes(int width, int height, int variant) {
        final byte[] scribbles = TestImages.none(width, height);
        TestImages.mark(scribbles, width, height / 3, 2 * height / 3, width / 3, width / 3 + 3 + variant, FOREGROUND);
        TestImages.mark(scribbles, width, 2, 5, 2, width - 1, BACKGROUND);
        TestImages.mark(scribbles, width, height - 6, height - 2, 10 * variant, width, BACKGROUND);
        return scribbles;
    }

    /** Exact and refined results of two stroke sets, one after the other, including the odd column. */
    private static byte[] results(BptSegmenter segmenter, int width, int height) {
        final int n = width * height;
        final byte[] all = new byte[4 * n];
        for (int variant = 0; variant < 2; ++variant) {
            final byte[] result = new byte[n];
            final byte[] scribbles = strokes(width, height, variant);
            segmenter.segment(scribbles, result);
            System.arraycopy(result, 0, all, 2 * variant * n, n);
            segmenter.segmentRefined(scribbles, result);
            System.arraycopy(result, 0, all, (2 * variant + 1) * n, n);
        }
        return all;
    }

    @Test
    void aLoadedSegmenterAnswersAsAfterInitInBothModes() throws IOException {
        final Path file = folder.resolve("chelsea.bptseg");
        try (BptSegmenter initialised = new BptSegmenter(); BptSegmenter loaded = new BptSegmenter()) {
            initialised.init(cat.bytes(), cat.width(), cat.height());
            initialised.savePresegmentation(file);
            BptSegmenter.checkPresegmentation(cat.bytes(), cat.width(), cat.height(), file);
            loaded.initFromPresegmentation(cat.bytes(), cat.width(), cat.height(), file);
            final byte[] expected = results(initialised, cat.width(), cat.height());
            assertArrayEquals(expected, results(loaded, cat.width(), cat.height()));
            assertTrue(expected[0] != 0, "the strokes decide the corner");
        }
        assertEquals(java.util.List.of("chelsea.bptseg"), fileNames());
    }

    @Test
    void imageSegmenterMasksAreTheSameAfterLoading() throws IOException {
        final Path file = folder.resolve("chelsea.bptseg");
        try (ImageSegmenter initialised = new ImageSegmenter(); ImageSegmenter loaded = new ImageSegmenter()) {
            initialised.init(catImage);
            initialised.savePresegmentation(file);
            ImageSegmenter.checkPresegmentation(catImage, file);
            loaded.initFromPresegmentation(catImage, file);
            assertTrue(loaded.hasImage());
            final byte[] scribbles = strokes(cat.width(), cat.height(), 1);
            for (ImageSegmenter.Mode mode : ImageSegmenter.Mode.values()) {
                final Mask expected = initialised.segment(scribbles, mode);
                assertArrayEquals(expected.codes(), loaded.segment(scribbles, mode).codes(), mode.name());
            }
        }
    }

    /** Ways a file can fail to fit, each with the reason it must be refused for. */
    enum Damage {
        OTHER_PHOTO(Reason.PIXELS, bytes -> bytes),
        OTHER_SIZE(Reason.IMAGE_SIZE, bytes -> bytes),
        FLIPPED_BYTE(Reason.CHECKSUM, bytes -> {
            bytes[bytes.length / 2] ^= 0x20;
            return bytes;
        }),
        TRUNCATED(Reason.TRUNCATED, bytes -> Arrays.copyOf(bytes, bytes.length - 100)),
        LYING_LENGTH(Reason.LENGTH, bytes -> {
            bytes[76 + 5] = 0x7f;  // the payload's length, far beyond what the image allows
            return bytes;
        }),
        OTHER_FORMAT(Reason.FORMAT_VERSION, bytes -> {
            bytes[8] = 9;
            return bytes;
        }),
        NOT_A_FILE(Reason.NOT_A_FILE, bytes -> "P6\n451 300\n255\n".getBytes(java.nio.charset.StandardCharsets.US_ASCII)),
        MISSING(Reason.UNREADABLE, bytes -> null);

        final Reason reason;
        final UnaryOperator<byte[]> change;

        Damage(Reason reason, UnaryOperator<byte[]> change) {
            this.reason = reason;
            this.change = change;
        }
    }

    @ParameterizedTest
    @EnumSource(Damage.class)
    void aFileThatDoesNotFitIsRefusedAndTheImageHeldStays(Damage damage) throws IOException {
        final Rgb other = TestImages.halves(64, 48, 5);
        final Path file = folder.resolve("other.bptseg");
        final Rgb target = damage == Damage.OTHER_PHOTO ? TestImages.halves(64, 48, 6)
            : damage == Damage.OTHER_SIZE ? TestImages.halves(66, 48, 5) : other;
        try (BptSegmenter writer = new BptSegmenter(); BptSegmenter segmenter = new BptSegmenter()) {
            writer.init(other.bytes(), other.width(), other.height());
            writer.savePresegmentation(file);
            final byte[] changed = damage.change.apply(Files.readAllBytes(file));
            if (changed == null) {
                Files.delete(file);
            } else {
                Files.write(file, changed);
            }
            segmenter.init(cat.bytes(), cat.width(), cat.height());
            final byte[] before = results(segmenter, cat.width(), cat.height());
            final PresegmentationException e = assertThrows(PresegmentationException.class,
                () -> segmenter.initFromPresegmentation(target.bytes(), target.width(), target.height(), file));
            assertEquals(damage.reason, e.reason(), e.getMessage());
            assertTrue(e.getMessage().startsWith("pre-segmentation file " + file + ": "), e.getMessage());
            assertArrayEquals(before, results(segmenter, cat.width(), cat.height()));
            final PresegmentationException checked = assertThrows(PresegmentationException.class,
                () -> BptSegmenter.checkPresegmentation(target.bytes(), target.width(), target.height(), file));
            assertEquals(e.getMessage(), checked.getMessage());
        }
    }

    @Test
    void savingWithoutAnImageIsRefused() {
        final Path file = folder.resolve("nothing.bptseg");
        try (BptSegmenter segmenter = new BptSegmenter()) {
            final PresegmentationException e =
                assertThrows(PresegmentationException.class, () -> segmenter.savePresegmentation(file));
            assertEquals(Reason.NO_IMAGE, e.reason());
            assertEquals("pre-segmentation file " + file + ": nothing to save: no init has succeeded", e.getMessage());
        }
        assertTrue(Files.notExists(file));
    }

    @Test
    void fileNamesBeyondAsciiReachTheFileAndTheMessage() throws IOException {
        final Path file = folder.resolve("kätzchen-猫.bptseg");
        final Rgb small = TestImages.halves(40, 30, 2);
        try (BptSegmenter segmenter = new BptSegmenter()) {
            segmenter.init(small.bytes(), small.width(), small.height());
            segmenter.savePresegmentation(file);
            assertTrue(Files.isRegularFile(file));
            final PresegmentationException e = assertThrows(PresegmentationException.class,
                () -> segmenter.initFromPresegmentation(cat.bytes(), cat.width(), cat.height(), file));
            assertEquals(Reason.IMAGE_SIZE, e.reason());
            assertTrue(e.getMessage().startsWith("pre-segmentation file " + file + ": "), e.getMessage());
        }
    }

    private java.util.List<String> fileNames() throws IOException {
        try (var names = Files.list(folder)) {
            return names.map(p -> p.getFileName().toString()).sorted().toList();
        }
    }
}
