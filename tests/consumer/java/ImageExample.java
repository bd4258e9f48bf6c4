import java.awt.image.BufferedImage;
import java.io.File;

import javax.imageio.ImageIO;

import tarvo.segment.image.ImageSegmenter;
import tarvo.segment.image.Mask;

public class ImageExample {
    public static void main(String[] args) throws Exception {
        BufferedImage photo = new BufferedImage(64, 48, BufferedImage.TYPE_INT_RGB);
        for (int x = 32; x < 64; x++) for (int y = 0; y < 48; y++) photo.setRGB(x, y, 0xC80000);
        BufferedImage strokes = new BufferedImage(64, 48, BufferedImage.TYPE_INT_RGB);
        strokes.setRGB(50, 24, 0xFF0000);                      // pure red: foreground
        strokes.setRGB(10, 24, 0x0000FF);                      // pure blue: background
        try (ImageSegmenter segmenter = new ImageSegmenter()) {
            segmenter.init(photo, fraction -> {                // hears the progress; false cancels
                System.out.printf("%.0f%%%n", 100 * fraction);
                return true;
            });
            Mask mask = segmenter.segment(strokes);            // again whenever the strokes change
            ImageIO.write(mask.toCutout(), "png", new File("cutout.png"));
            System.out.println(mask.code(10, 40) == tarvo.segment.algorithm.BptSegmenter.FOREGROUND);
        }
    }
}
