// Times the way from a photo to its first mask, with and without the preview of
// ImageSegmenter.initPreview, in alternating runs: init (or initPreview) followed by one segment
// call on the benchmark strokes (a cross in the middle, a frame along the border), from the
// BufferedImage to the Mask. For the preview it also times the wait until the full
// pre-segmentation has taken over. Prints the median of each, in milliseconds, and the median CPU
// time of the calling thread to the first mask (all of the work on one thread, without the
// background thread's: less moved by the machine's load than the wall time).
// Usage: java -cp build/java/bptsegment.jar tools/dev/PreviewTiming.java [--runs N] [--threads T]
//        [--refined] [--preview-pixels P] PHOTO WIDTHxHEIGHT...
// Each WIDTHxHEIGHT is the photo scaled (bicubic) to that size; larger than the photo scales it up.
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.image.BufferedImage;
import java.io.File;
import java.io.IOException;
import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;

import javax.imageio.ImageIO;

import tarvo.segment.image.ImageSegmenter;
import tarvo.segment.image.Mask;

public final class PreviewTiming {
    private PreviewTiming() {}

    public static void main(String[] args) throws IOException, InterruptedException {
        int runs = 3;
        int threads = 0;
        int previewPixels = 0; // 0: the default rule of ImageSegmenter.defaultPreviewPixels
        boolean refined = false;
        final List<String> rest = new ArrayList<>();
        for (int i = 0; i < args.length; ++i) {
            switch (args[i]) {
                case "--runs" -> runs = Integer.parseInt(args[++i]);
                case "--threads" -> threads = Integer.parseInt(args[++i]);
                case "--preview-pixels" -> previewPixels = Integer.parseInt(args[++i]);
                case "--refined" -> refined = true;
                default -> rest.add(args[i]);
            }
        }
        if (rest.size() < 2) {
            System.err.println("usage: PreviewTiming [--runs N] [--threads T] [--refined] [--preview-pixels P] PHOTO WxH...");
            System.exit(2);
        }
        final BufferedImage source = ImageIO.read(new File(rest.get(0)));
        final ImageSegmenter.Mode mode = refined ? ImageSegmenter.Mode.REFINED : ImageSegmenter.Mode.EXACT;
        final ThreadMXBean cpu = ManagementFactory.getThreadMXBean();
        System.out.printf(Locale.ROOT, "%-11s %7s %-4s %12s %12s %12s %12s %12s %12s%n", "size", "MP", "thr", "plain first",
            "preview 1st", "preview full", "plain/prev", "plain cpu", "preview cpu");
        for (String size : rest.subList(1, rest.size())) {
            final String[] wh = size.split("x");
            final BufferedImage photo = scaled(source, Integer.parseInt(wh[0]), Integer.parseInt(wh[1]));
            final byte[] strokes = strokes(photo.getWidth(), photo.getHeight());
            final double[] plain = new double[runs];
            final double[] first = new double[runs];
            final double[] full = new double[runs];
            final double[] plainCpu = new double[runs];
            final double[] firstCpu = new double[runs];
            for (int run = 0; run < runs; ++run) {
                try (ImageSegmenter segmenter = new ImageSegmenter()) {
                    if (threads > 0) segmenter.setThreads(threads);
                    final long cpuStart = cpu.getCurrentThreadCpuTime();
                    final long start = System.nanoTime();
                    segmenter.init(photo);
                    segmenter.segment(strokes, mode);
                    plain[run] = (System.nanoTime() - start) / 1e6;
                    plainCpu[run] = (cpu.getCurrentThreadCpuTime() - cpuStart) / 1e6;
                }
                try (ImageSegmenter segmenter = new ImageSegmenter()) {
                    if (threads > 0) segmenter.setThreads(threads);
                    if (previewPixels > 0) segmenter.setPreviewPixels(previewPixels);
                    final long cpuStart = cpu.getCurrentThreadCpuTime();
                    final long start = System.nanoTime();
                    segmenter.initPreview(photo);
                    final Mask mask = segmenter.segment(strokes, mode);
                    first[run] = (System.nanoTime() - start) / 1e6;
                    firstCpu[run] = (cpu.getCurrentThreadCpuTime() - cpuStart) / 1e6;
                    segmenter.awaitFull();
                    full[run] = (System.nanoTime() - start) / 1e6;
                    if (!mask.isPreview() && photo.getWidth() * (long) photo.getHeight() > 2L * (previewPixels > 0 ? previewPixels
                            : ImageSegmenter.defaultPreviewPixels(photo.getWidth(), photo.getHeight()))) {
                        System.err.println("note: the first mask of " + size + " came from the full tree");
                    }
                }
            }
            System.out.printf(Locale.ROOT, "%-11s %7.2f %-4s %12.0f %12.0f %12.0f %12.1f %12.0f %12.0f%n", size,
                photo.getWidth() * (double) photo.getHeight() / 1e6, threads > 0 ? String.valueOf(threads) : "def",
                median(plain), median(first), median(full), median(plain) / median(first), median(plainCpu),
                median(firstCpu));
        }
    }

    static BufferedImage scaled(BufferedImage source, int width, int height) {
        final BufferedImage image = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
        final Graphics2D g = image.createGraphics();
        g.setRenderingHint(RenderingHints.KEY_INTERPOLATION, RenderingHints.VALUE_INTERPOLATION_BICUBIC);
        g.drawImage(source, 0, 0, width, height, null);
        g.dispose();
        return image;
    }

    /** The benchmark strokes: a cross on the object in the middle, a frame along the border. */
    static byte[] strokes(int width, int height) {
        final byte[] codes = new byte[width * height];
        final double[][] lines = {
            {0.40, 0.42, 0.60, 0.58, 1}, {0.60, 0.42, 0.40, 0.58, 1}, {0.50, 0.45, 0.50, 0.55, 1},
            {0.05, 0.05, 0.05, 0.95, 2}, {0.95, 0.05, 0.95, 0.95, 2}, {0.05, 0.05, 0.95, 0.05, 2},
            {0.05, 0.95, 0.95, 0.95, 2}};
        for (double[] l : lines) {
            final int a = (int) (l[0] * height), b = (int) (l[1] * width);
            final int e = (int) (l[2] * height), f = (int) (l[3] * width);
            final int steps = Math.max(Math.max(Math.abs(e - a), Math.abs(f - b)), 1);
            for (int k = 0; k <= steps; ++k) {
                final int r = a + (e - a) * k / steps, c = b + (f - b) * k / steps;
                for (int dr = -2; dr <= 2; ++dr) {
                    for (int dc = -2; dc <= 2; ++dc) {
                        if (r + dr >= 0 && r + dr < height && c + dc >= 0 && c + dc < width) {
                            codes[(r + dr) * width + c + dc] = (byte) l[4];
                        }
                    }
                }
            }
        }
        return codes;
    }

    static double median(double[] values) {
        final double[] sorted = values.clone();
        Arrays.sort(sorted);
        final int n = sorted.length;
        return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
}
