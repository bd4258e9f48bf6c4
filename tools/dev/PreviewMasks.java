// Segments a binary PPM photo with a binary PGM of scribble codes (1 = foreground,
// 2 = background, anything else none) through ImageSegmenter and writes the mask as a PGM of
// result codes (1 = foreground, 2 = background, 0 = undecided), for the mask-quality kit.
// With --preview the mask is the preview's of initPreview: the full pre-segmentation is held at
// its first progress report until the mask is taken, so it is always the preview that answers
// (a photo too small for a preview gets the full mask, and says so on standard error). Without it, the mask of init.
// Usage: java -cp build/java/bptsegment.jar tools/dev/PreviewMasks.java [--refined] [--preview]
//        [--preview-pixels P] photo.ppm scribbles.pgm mask.pgm
import java.awt.image.BufferedImage;
import java.io.BufferedInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CountDownLatch;

import tarvo.segment.image.ImageSegmenter;
import tarvo.segment.image.Mask;
import tarvo.segment.image.PreviewListener;

public final class PreviewMasks {
    private PreviewMasks() {}

    private record Pnm(int width, int height, byte[] samples) {}

    public static void main(String[] args) throws IOException, InterruptedException {
        boolean refined = false;
        boolean preview = false;
        int previewPixels = 0; // 0: the default rule of ImageSegmenter.defaultPreviewPixels
        final List<String> files = new ArrayList<>();
        for (int i = 0; i < args.length; ++i) {
            switch (args[i]) {
                case "--refined" -> refined = true;
                case "--preview" -> preview = true;
                case "--preview-pixels" -> previewPixels = Integer.parseInt(args[++i]);
                default -> files.add(args[i]);
            }
        }
        if (files.size() != 3) {
            System.err.println("usage: PreviewMasks [--refined] [--preview] [--preview-pixels P] photo.ppm scribbles.pgm mask.pgm");
            System.exit(2);
        }
        final Pnm photo = read(Paths.get(files.get(0)), "P6");
        final Pnm scribbles = read(Paths.get(files.get(1)), "P5");
        if (scribbles.width() != photo.width() || scribbles.height() != photo.height()) {
            throw new IOException("the scribbles are not of the photo's size");
        }
        final BufferedImage image = new BufferedImage(photo.width(), photo.height(), BufferedImage.TYPE_INT_RGB);
        final byte[] s = photo.samples();
        for (int i = 0; i < photo.width() * photo.height(); ++i) {
            image.setRGB(i % photo.width(), i / photo.width(),
                (s[3 * i] & 0xFF) << 16 | (s[3 * i + 1] & 0xFF) << 8 | (s[3 * i + 2] & 0xFF));
        }
        final ImageSegmenter.Mode mode = refined ? ImageSegmenter.Mode.REFINED : ImageSegmenter.Mode.EXACT;
        final Mask mask;
        try (ImageSegmenter segmenter = new ImageSegmenter()) {
            if (preview) {
                final CountDownLatch taken = new CountDownLatch(1);
                final Thread caller = Thread.currentThread();
                if (previewPixels > 0) segmenter.setPreviewPixels(previewPixels);
                segmenter.initPreview(image, new PreviewListener() {
                    @Override
                    public void fullReady() {}

                    @Override
                    public boolean progress(double fraction) {
                        // A photo too small for a preview is pre-segmented on this thread, at once.
                        if (Thread.currentThread() == caller) return true;
                        try {
                            taken.await();
                        } catch (InterruptedException e) {
                            return false;
                        }
                        return true;
                    }
                });
                mask = segmenter.segment(scribbles.samples(), mode);
                taken.countDown();
            } else {
                segmenter.init(image);
                mask = segmenter.segment(scribbles.samples(), mode);
            }
        }
        System.err.println(mask.isPreview() ? "preview mask" : "full mask");
        try (OutputStream out = Files.newOutputStream(Paths.get(files.get(2)))) {
            out.write(("P5\n" + photo.width() + " " + photo.height() + "\n255\n").getBytes(StandardCharsets.US_ASCII));
            out.write(mask.codes());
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

    /** The next header token; the single whitespace after the last one is consumed with it. */
    private static String token(InputStream in) throws IOException {
        final StringBuilder text = new StringBuilder();
        int c = in.read();
        while (c == '#' || Character.isWhitespace(c)) {
            if (c == '#') {
                while (c != '\n' && c != -1) c = in.read();
            }
            c = in.read();
        }
        while (c != -1 && !Character.isWhitespace(c)) {
            text.append((char) c);
            c = in.read();
        }
        return text.toString();
    }
}
