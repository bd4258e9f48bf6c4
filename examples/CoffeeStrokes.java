import java.awt.BasicStroke;
import java.awt.Color;
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.image.BufferedImage;
import java.io.File;
import java.io.IOException;

import javax.imageio.ImageIO;

/**
 * Draws the scribble images of the demo for photos/coffee.png (600 x 400): red strokes on the
 * cup (foreground), blue strokes on the table and the saucer (background). The second image adds
 * correction strokes: the handle as foreground, the spoon and the saucer's far rim as background.
 * Run from the repository root: java examples/CoffeeStrokes.java examples
 */
public final class CoffeeStrokes {
    private static final int WIDTH = 600;
    private static final int HEIGHT = 400;
    private static final Color FOREGROUND = new Color(255, 0, 0);
    private static final Color BACKGROUND = new Color(0, 0, 255);

    // Polylines as x, y pairs in photo pixels.
    private static final int[][] CUP = {
        {232, 140, 290, 152, 350, 140},                  // the coffee
        {212, 108, 245, 78, 330, 74, 382, 104},          // the white inside of the rim
        {205, 205, 250, 240, 300, 252, 352, 230},        // the red body
    };
    private static final int[][] SURROUNDINGS = {
        {20, 390, 20, 140, 90, 40, 160, 8, 450, 8, 560, 60, 585, 160, 585, 390},  // the table
        {100, 200, 118, 300, 175, 348},                  // the saucer, left
        {215, 360, 330, 362, 425, 335},                  // the saucer, front
    };
    private static final int[][] HANDLE = {{218, 252, 222, 292}};
    private static final int[][] SPOON_AND_RIM = {
        {362, 258, 368, 305},                            // the spoon's bowl
        {440, 170, 458, 250},                            // the saucer's rim to the right
    };

    public static void main(String[] args) throws IOException {
        final File dir = new File(args.length > 0 ? args[0] : "examples");
        final BufferedImage first = blank();
        draw(first, FOREGROUND, CUP);
        draw(first, BACKGROUND, SURROUNDINGS);
        ImageIO.write(first, "png", new File(dir, "coffee-strokes-1.png"));

        final BufferedImage second = blank();
        second.getGraphics().drawImage(first, 0, 0, null);
        draw(second, FOREGROUND, HANDLE);
        draw(second, BACKGROUND, SPOON_AND_RIM);
        ImageIO.write(second, "png", new File(dir, "coffee-strokes-2.png"));
    }

    /** Fully transparent: no scribble anywhere. */
    private static BufferedImage blank() {
        return new BufferedImage(WIDTH, HEIGHT, BufferedImage.TYPE_INT_ARGB);
    }

    private static void draw(BufferedImage image, Color colour, int[][] lines) {
        final Graphics2D g = image.createGraphics();
        // No antialiasing: every stroke pixel is the pure, opaque scribble colour.
        g.setRenderingHint(RenderingHints.KEY_ANTIALIASING, RenderingHints.VALUE_ANTIALIAS_OFF);
        g.setColor(colour);
        g.setStroke(new BasicStroke(6, BasicStroke.CAP_ROUND, BasicStroke.JOIN_ROUND));
        for (int[] line : lines) {
            for (int i = 0; i + 3 < line.length; i += 2) g.drawLine(line[i], line[i + 1], line[i + 2], line[i + 3]);
        }
        g.dispose();
    }
}
