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

import javax.imageio.ImageIO;

import org.junit.jupiter.api.Test;

import tarvo.segment.tools.Images;

/** The overlay's contour and shading, the cut-out's alpha, and strokes that survive a PNG file. */
class RenderingsTest {
    private static final int GREY = 0xFF808080;

    private static BufferedImage greyPhoto(int width, int height) {
        final BufferedImage photo = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) photo.setRGB(x, y, GREY);
        }
        return photo;
    }

    /** A 5 x 4 result: a 3 x 2 foreground block, undecided at the right edge, background elsewhere. */
    private static final byte[] RESULT = {
        2, 2, 2, 2, 0,
        2, 1, 1, 1, 0,
        2, 1, 1, 1, 0,
        2, 2, 2, 2, 0,
    };

    @Test
    void overlayDrawsTheContourOnForegroundNextToOtherLabelsAndShadesTheRest() {
        final BufferedImage overlay = Renderings.overlay(greyPhoto(5, 4), RESULT);
        final int background = Images.shade(GREY, Images.OVERLAY_BACKGROUND_SHADE);
        final int undecided = Images.shade(GREY, Images.OVERLAY_UNDECIDED_SHADE);
        for (int i = 0; i < RESULT.length; ++i) {
            final int expected = switch (RESULT[i]) {
                case FOREGROUND -> Renderings.CONTOUR_ARGB;  // every pixel of a 3 x 2 block is on its border
                case BACKGROUND -> background;
                default -> undecided;
            };
            assertEquals(expected, overlay.getRGB(i % 5, i / 5), "pixel " + i);
        }
        final byte[] inner = new byte[25];
        java.util.Arrays.fill(inner, FOREGROUND);
        inner[0] = BACKGROUND;
        final BufferedImage big = Renderings.overlay(greyPhoto(5, 5), inner);
        assertEquals(GREY, big.getRGB(2, 2), "inside: the photo as it is");
        assertEquals(GREY, big.getRGB(4, 4), "the image edge is no contour");
        assertEquals(Renderings.CONTOUR_ARGB, big.getRGB(1, 0));
        assertEquals(Renderings.CONTOUR_ARGB, big.getRGB(0, 1));
        assertEquals(GREY, Renderings.overlay(greyPhoto(5, 4), null).getRGB(1, 1), "no result: the photo");
    }

    @Test
    void cutOutKeepsTheForegroundOpaqueAndTheRestTransparent() {
        final BufferedImage cutOut = Renderings.cutOut(greyPhoto(5, 4), RESULT);
        for (int i = 0; i < RESULT.length; ++i) {
            assertEquals(RESULT[i] == FOREGROUND ? GREY : 0, cutOut.getRGB(i % 5, i / 5), "pixel " + i);
        }
    }

    @Test
    void strokesWrittenAsPngReadBackAsTheSameCodes() throws IOException {
        final byte[] codes = {1, 2, 0, 0, 1, 2, 2, 1, 0, 1, 0, 2};
        final Strokes strokes = new Strokes(4, 3);
        strokes.load(codes);
        final ByteArrayOutputStream png = new ByteArrayOutputStream();
        ImageIO.write(Renderings.strokes(strokes), "png", png);
        final BufferedImage read = ImageIO.read(new ByteArrayInputStream(png.toByteArray()));
        assertArrayEquals(codes, Images.scribbleCodes(read));
        assertEquals(0, read.getRGB(2, 0) >>> 24, "no stroke: transparent");
        assertEquals(UNDECIDED, Images.scribbleCodes(read)[2]);
    }
}
