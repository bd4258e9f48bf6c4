// The Java image API's preview masks of one photo, for the Python tests to compare with: one
// ImageSegmenter.initPreview of a binary PPM photo, its full pre-segmentation held at its first
// progress report until every mask is taken, then one mask per triple of mode, scribble codes
// (a binary PGM: 1 = foreground, 2 = background) and result file (a PGM of result codes). Prints
// "preview" or "full" for each mask, in order.
// Usage: java -cp bptsegment.jar ImagePreviewMasks.java PREVIEW_PIXELS photo.ppm
//        {exact|refined} scribbles.pgm mask.pgm ...
import java.awt.image.BufferedImage;
import java.io.BufferedInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.concurrent.CountDownLatch;

import tarvo.segment.image.ImageSegmenter;
import tarvo.segment.image.Mask;
import tarvo.segment.image.PreviewListener;

public final class ImagePreviewMasks {
    private ImagePreviewMasks() {}

    private record Pnm(int width, int height, byte[] samples) {}

    public static void main(String[] args) throws IOException {
        if (args.length < 5 || (args.length - 2) % 3 != 0) {
            System.err.println("usage: ImagePreviewMasks PREVIEW_PIXELS photo.ppm {exact|refined} scribbles.pgm mask.pgm ...");
            System.exit(2);
        }
        final Pnm photo = read(Path.of(args[1]), "P6");
        final BufferedImage image = new BufferedImage(photo.width(), photo.height(), BufferedImage.TYPE_INT_RGB);
        final byte[] s = photo.samples();
        for (int i = 0; i < photo.width() * photo.height(); ++i) {
            image.setRGB(i % photo.width(), i / photo.width(),
                (s[3 * i] & 0xFF) << 16 | (s[3 * i + 1] & 0xFF) << 8 | (s[3 * i + 2] & 0xFF));
        }
        final CountDownLatch taken = new CountDownLatch(1);
        try (ImageSegmenter segmenter = new ImageSegmenter()) {
            segmenter.setPreviewPixels(Integer.parseInt(args[0]));
            final Thread caller = Thread.currentThread();
            segmenter.initPreview(image, new PreviewListener() {
                @Override
                public void fullReady() {}

                @Override
                public boolean progress(double fraction) {
                    if (Thread.currentThread() == caller) return true;  // no preview: init at once
                    try {
                        taken.await();
                    } catch (InterruptedException e) {
                        return false;
                    }
                    return false;  // every mask is taken: the full one is not needed
                }
            });
            for (int i = 2; i < args.length; i += 3) {
                final ImageSegmenter.Mode mode = switch (args[i]) {
                    case "exact" -> ImageSegmenter.Mode.EXACT;
                    case "refined" -> ImageSegmenter.Mode.REFINED;
                    default -> throw new IllegalArgumentException("mode must be exact or refined, not " + args[i]);
                };
                final Pnm scribbles = read(Path.of(args[i + 1]), "P5");
                final Mask mask = segmenter.segment(scribbles.samples(), mode);
                System.out.println(mask.isPreview() ? "preview" : "full");
                try (OutputStream out = Files.newOutputStream(Path.of(args[i + 2]))) {
                    out.write(("P5\n" + photo.width() + " " + photo.height() + "\n255\n").getBytes(StandardCharsets.US_ASCII));
                    out.write(mask.codes());
                }
            }
            taken.countDown();
        }
    }

    private static Pnm read(Path file, String magic) throws IOException {
        try (InputStream in = new BufferedInputStream(Files.newInputStream(file))) {
            if (!token(in).equals(magic)) throw new IOException(file + " is not a binary " + magic + " file");
            final int width = Integer.parseInt(token(in));
            final int height = Integer.parseInt(token(in));
            if (Integer.parseInt(token(in)) > 255) throw new IOException(file + " has 16-bit samples");
            final int channels = magic.equals("P6") ? 3 : 1;
            final byte[] samples = in.readNBytes(channels * width * height);
            if (samples.length != channels * width * height) throw new IOException(file + " is truncated");
            return new Pnm(width, height, samples);
        }
    }

    /** The next header token; the single whitespace after it is consumed with it. */
    private static String token(InputStream in) throws IOException {
        final StringBuilder text = new StringBuilder();
        int c = in.read();
        while (Character.isWhitespace(c)) c = in.read();
        while (c != -1 && !Character.isWhitespace(c)) {
            text.append((char) c);
            c = in.read();
        }
        return text.toString();
    }
}
