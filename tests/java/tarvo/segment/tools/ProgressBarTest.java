package tarvo.segment.tools;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.image.BufferedImage;
import java.awt.image.DataBufferByte;
import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.atomic.AtomicLong;

import javax.imageio.ImageIO;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** The tool's progress bar, on a clock of the test's own. */
class ProgressBarTest {
    private static final long SECOND = 1_000_000_000L;

    @TempDir
    Path dir;

    @Test
    void drawsOnlyAfterASecondAndOnlyWhenThePercentageChanges() {
        final ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        final PrintStream out = new PrintStream(bytes, true, StandardCharsets.UTF_8);
        final AtomicLong now = new AtomicLong(5 * SECOND);
        final ProgressBar bar = new ProgressBar(out, now::get, null);
        assertTrue(bar.progress(0.0));
        now.addAndGet(SECOND - 1);
        assertTrue(bar.progress(0.1));
        assertEquals("", bytes.toString(StandardCharsets.UTF_8), "a short init shows nothing");
        now.addAndGet(1);
        assertTrue(bar.progress(0.25));
        assertTrue(bar.progress(0.253));  // still 25 %
        assertTrue(bar.progress(1.0));
        bar.end();
        assertEquals("\rinit [##########------------------------------]  25%"
            + "\rinit [########################################] 100%" + System.lineSeparator(),
            bytes.toString(StandardCharsets.UTF_8));
    }

    @Test
    void endsNoLineThatWasNeverDrawnAndPassesTheCancelOn() {
        final ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        final PrintStream out = new PrintStream(bytes, true, StandardCharsets.UTF_8);
        final List<Double> heard = new ArrayList<>();
        final ProgressBar bar = new ProgressBar(out, () -> 0L, fraction -> heard.add(fraction) && fraction < 0.5);
        assertTrue(bar.progress(0.2));
        assertFalse(bar.progress(0.5));
        bar.end();
        assertEquals("", bytes.toString(StandardCharsets.UTF_8));
        assertEquals(List.of(0.2, 0.5), heard);
    }

    // A 16-megapixel photo through the tool: the bar appears (on a clock that runs a quarter of a
    // second a reading) and a listener behind it cancels early in the work.
    @Test
    void toolShowsProgressOnALargePhotoAndStopsWhenCancelled() throws Exception {
        final int side = 4096;
        final BufferedImage photo = new BufferedImage(side, side, BufferedImage.TYPE_3BYTE_BGR);
        final byte[] samples = ((DataBufferByte) photo.getRaster().getDataBuffer()).getData();
        for (int i = 0; i < samples.length; ++i) samples[i] = (byte) ((i / 3 % side) / 16 + (i / (3 * side)) / 32 + i % 3 * 40);
        final Path photoFile = dir.resolve("large.bmp");
        ImageIO.write(photo, "bmp", photoFile.toFile());
        final BufferedImage strokes = new BufferedImage(side, side, BufferedImage.TYPE_INT_RGB);
        strokes.setRGB(100, 100, 0xFF0000);
        strokes.setRGB(3000, 3000, 0x0000FF);
        final Path strokesFile = dir.resolve("large-strokes.png");
        ImageIO.write(strokes, "png", strokesFile.toFile());

        final ByteArrayOutputStream outBytes = new ByteArrayOutputStream();
        final ByteArrayOutputStream errBytes = new ByteArrayOutputStream();
        final AtomicLong now = new AtomicLong();
        final List<Double> heard = new ArrayList<>();
        final int code;
        try (PrintStream out = new PrintStream(outBytes, true, StandardCharsets.UTF_8);
             PrintStream err = new PrintStream(errBytes, true, StandardCharsets.UTF_8)) {
            code = Segment.run(new String[] {"--out", dir.toString(), photoFile.toString(), strokesFile.toString()},
                out, err, () -> new ProgressBar(err, () -> now.getAndAdd(SECOND / 4), fraction -> {
                    heard.add(fraction);
                    return fraction < 0.005;
                }));
        }
        final String err = errBytes.toString(StandardCharsets.UTF_8);
        assertEquals(Segment.EXIT_FAILURE, code, err);
        assertTrue(heard.size() >= 3, heard.toString());
        assertTrue(err.startsWith("\rinit [" + "-".repeat(40) + "]   0%"), err);
        assertTrue(err.endsWith(System.lineSeparator() + "Segment: " + photoFile
            + ": cancelled: init cancelled by its progress listener" + System.lineSeparator()), err);
        final String out = outBytes.toString(StandardCharsets.UTF_8);
        assertTrue(out.startsWith("photo    " + photoFile + " (4096 x 4096)"), out);
        assertFalse(out.contains("init "), out);
    }
}
