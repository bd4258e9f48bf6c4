package tarvo.segment.tools.paint;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static tarvo.segment.algorithm.BptSegmenter.BACKGROUND;
import static tarvo.segment.algorithm.BptSegmenter.FOREGROUND;
import static tarvo.segment.algorithm.BptSegmenter.UNDECIDED;

import java.awt.image.BufferedImage;
import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.util.Arrays;

import javax.imageio.ImageIO;

import org.junit.jupiter.api.Test;

import tarvo.segment.image.ImageSegmenter;

/** The overlay's contour, and strokes that survive a PNG file. */
class RenderingsTest {
    private static final int GREY = 0xFF808080;

    private static BufferedImage grey(int width, int height) {
        final BufferedImage image = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) image.setRGB(x, y, GREY);
        }
        return image;
    }

    @Test
    void theContourLiesOnForegroundNextToOtherCodesButNotAlongTheImageEdge() {
        // A 3 x 2 foreground block: every pixel of it is on its border; nothing else is drawn.
        final byte[] block = {
            2, 2, 2, 2, 0,
            2, 1, 1, 1, 0,
            2, 1, 1, 1, 0,
            2, 2, 2, 2, 0,
        };
        final BufferedImage small = grey(5, 4);
        Renderings.drawContour(small, block);
        for (int i = 0; i < block.length; ++i) {
            assertEquals(block[i] == FOREGROUND ? Renderings.CONTOUR_ARGB : GREY, small.getRGB(i % 5, i / 5), "pixel " + i);
        }
        final byte[] most = new byte[25];
        Arrays.fill(most, FOREGROUND);
        most[0] = BACKGROUND;
        final BufferedImage big = grey(5, 5);
        Renderings.drawContour(big, most);
        assertEquals(GREY, big.getRGB(2, 2), "inside: the image as it is");
        assertEquals(GREY, big.getRGB(4, 4), "the image edge is no contour");
        assertEquals(Renderings.CONTOUR_ARGB, big.getRGB(1, 0));
        assertEquals(Renderings.CONTOUR_ARGB, big.getRGB(0, 1));
    }

    @Test
    void strokesWrittenAsPngReadBackAsTheSameCodes() throws IOException {
        final byte[] codes = {1, 2, 0, 0, 1, 2, 2, 1, 0, 1, 0, 2};
        final Strokes strokes = new Strokes(4, 3);
        strokes.load(codes);
        final ByteArrayOutputStream png = new ByteArrayOutputStream();
        ImageIO.write(Renderings.strokes(strokes), "png", png);
        final BufferedImage read = ImageIO.read(new ByteArrayInputStream(png.toByteArray()));
        assertArrayEquals(codes, ImageSegmenter.scribbleCodes(read));
        assertEquals(0, read.getRGB(2, 0) >>> 24, "no stroke: transparent");
        assertEquals(UNDECIDED, ImageSegmenter.scribbleCodes(read)[2]);
    }
}
