// Converts a PNG or JPEG photo into a binary PPM (P6) file, optionally scaled, for the C++
// benchmarks, which read no other image format.
// Usage: java tools/dev/ToPpm.java in.(png|jpg) out.ppm [scale]
// A scale below 1 averages the source pixels that each output pixel covers (area averaging).
import java.awt.Image;
import java.awt.image.BufferedImage;
import java.io.BufferedOutputStream;
import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import javax.imageio.ImageIO;

public final class ToPpm {
    private ToPpm() {}

    public static void main(String[] args) throws IOException {
        if (args.length < 2 || args.length > 3) {
            System.err.println("usage: java tools/dev/ToPpm.java in.(png|jpg) out.ppm [scale]");
            System.exit(2);
        }
        BufferedImage source = ImageIO.read(new File(args[0]));
        if (source == null) throw new IOException("no image reader for " + args[0]);
        double scale = args.length == 3 ? Double.parseDouble(args[2]) : 1.0;
        if (!(scale > 0 && scale <= 1)) throw new IllegalArgumentException("scale must be in (0, 1]: " + args[2]);
        BufferedImage image = scale == 1.0 ? source : scaled(source, scale);
        write(image, new File(args[1]));
    }

    private static BufferedImage scaled(BufferedImage source, double scale) {
        int width = Math.max(1, (int) Math.round(source.getWidth() * scale));
        int height = Math.max(1, (int) Math.round(source.getHeight() * scale));
        Image smaller = source.getScaledInstance(width, height, Image.SCALE_AREA_AVERAGING);
        BufferedImage result = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
        result.getGraphics().drawImage(smaller, 0, 0, null);
        return result;
    }

    private static void write(BufferedImage image, File file) throws IOException {
        int width = image.getWidth(), height = image.getHeight();
        byte[] rgb = new byte[width * height * 3];
        int i = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                int pixel = image.getRGB(x, y);
                rgb[i++] = (byte) (pixel >> 16);
                rgb[i++] = (byte) (pixel >> 8);
                rgb[i++] = (byte) pixel;
            }
        }
        try (OutputStream out = new BufferedOutputStream(new FileOutputStream(file))) {
            out.write(("P6\n" + width + " " + height + "\n255\n").getBytes(StandardCharsets.US_ASCII));
            out.write(rgb);
        }
    }
}
