package tarvo.segment.tools;

import java.awt.image.BufferedImage;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.function.Supplier;

import javax.imageio.ImageIO;

import tarvo.segment.algorithm.BptSegmenter;
import tarvo.segment.tools.paint.Paint;

/**
 * Command-line tool: pre-segments one photo, then segments it once per scribble image and
 * writes a mask (and optionally an overlay) PNG for each. Every failure the user can cause ends
 * in one line on standard error and a non-zero exit code.
 */
public final class Segment {
    /** Exit code of a run that wrote every output. */
    public static final int EXIT_OK = 0;
    /** Exit code of a missing or unreadable file, a size mismatch or a failed segmentation. */
    public static final int EXIT_FAILURE = 1;
    /** Exit code of a command line that cannot be understood. */
    public static final int EXIT_USAGE = 2;

    static final String USAGE = String.join(System.lineSeparator(),
        "Usage: java -Djava.library.path=DIR -jar bptsegment.jar [--overlay] [--refined] [--out OUTDIR] PHOTO SCRIBBLES...",
        "",
        "Segments PHOTO into foreground and background: pre-segments it once, then segments it once",
        "per SCRIBBLES image. For each SCRIBBLES file NAME.EXT it writes OUTDIR/NAME-mask.png (white",
        "foreground, black background, grey 128 undecided) and prints how long each step took.",
        "DIR is the directory that holds libbptsegment.so.",
        "",
        "Scribble images have the size of the photo. An opaque pure red pixel (255,0,0) marks",
        "foreground, an opaque pure blue pixel (0,0,255) background, any other pixel nothing.",
        "Grey images of raw codes are read too: grey level 1 = foreground, 2 = background.",
        "Any image format that Java reads is accepted (PNG, JPEG, BMP, GIF, ...); scribbles need a",
        "lossless one such as PNG, since lossy compression changes their colours.",
        "",
        "Options:",
        "  --overlay      also write OUTDIR/NAME-overlay.png: the photo with the foreground kept,",
        "                 the background dimmed (undecided pixels less so) and the scribbles on top",
        "  --refined      segment in the refined mode (a graph cut along the fine regions and the",
        "                 pixels of their boundary) instead of the exact one; every pixel decided",
        "  --out OUTDIR   directory of the outputs, created if missing (default: the current one)",
        "  --help         print this text",
        "",
        "Exit codes: 0 done, 1 a file or the segmentation failed, 2 bad command line.",
        "",
        "java -Djava.library.path=DIR -jar bptsegment.jar --paint [PHOTO] opens the paint tool instead:",
        "a window where strokes are painted with the mouse and the mask follows each stroke.");

    private static final String NAME = "Segment";

    private Segment() {}

    /**
     * Runs the tool and exits with its exit code.
     *
     * @param args the command line, as {@link #USAGE} describes it
     */
    public static void main(String[] args) {
        if (args.length > 0 && args[0].equals("--paint")) {
            Paint.main(Arrays.copyOfRange(args, 1, args.length));
            return;
        }
        System.exit(run(args, System.out, System.err));
    }

    /**
     * Runs the tool; returns its exit code instead of exiting, so that callers can test it.
     *
     * @param args the command line, as {@link #USAGE} describes it
     * @param out  receives the progress lines: sizes, timings and the files written
     * @param err  receives the one-line message of a failure
     * @return {@link #EXIT_OK}, {@link #EXIT_FAILURE} or {@link #EXIT_USAGE}
     */
    public static int run(String[] args, PrintStream out, PrintStream err) {
        final Options options;
        try {
            options = Options.parse(args);
        } catch (UsageError e) {
            err.println(NAME + ": " + e.getMessage());
            err.println("Try --help.");
            return EXIT_USAGE;
        }
        if (options.help) {
            out.println(USAGE);
            return EXIT_OK;
        }
        try {
            segmentAll(options, out);
            return EXIT_OK;
        } catch (Failure e) {
            err.println(NAME + ": " + e.getMessage());
            return EXIT_FAILURE;
        } catch (OutOfMemoryError e) {  // anywhere the steps above do not name a file
            err.println(NAME + ": " + FailureText.OUT_OF_HEAP);
            return EXIT_FAILURE;
        }
    }

    /** The parsed command line. */
    private static final class Options {
        boolean help;
        boolean overlay;
        boolean refined;
        Path outDir = Paths.get("");
        Path photo;
        final List<Path> scribbles = new ArrayList<>();

        static Options parse(String[] args) throws UsageError {
            final Options options = new Options();
            final List<String> files = new ArrayList<>();
            for (int i = 0; i < args.length; ++i) {
                switch (args[i]) {
                    case "--help", "-h" -> options.help = true;
                    case "--overlay" -> options.overlay = true;
                    case "--refined" -> options.refined = true;
                    case "--out" -> {
                        if (++i == args.length) throw new UsageError("--out needs a directory");
                        options.outDir = Paths.get(args[i]);
                    }
                    default -> {
                        if (args[i].startsWith("-")) throw new UsageError("unknown option " + args[i]);
                        files.add(args[i]);
                    }
                }
            }
            if (options.help) return options;
            if (files.size() < 2) throw new UsageError("need a photo and at least one scribble image");
            options.photo = Paths.get(files.get(0));
            for (String file : files.subList(1, files.size())) options.scribbles.add(Paths.get(file));
            return options;
        }
    }

    /** One scribble image, read and checked, with the outputs it produces. */
    private record Job(Path source, byte[] codes, Path mask, Path overlay) {}

    /** Reads and checks every input before the (long) pre-segmentation starts. */
    private static void segmentAll(Options options, PrintStream out) throws Failure {
        final BufferedImage photo = readImage(options.photo);
        final int width = photo.getWidth();
        final int height = photo.getHeight();
        final List<Job> jobs = new ArrayList<>();
        final Map<Path, Path> sources = new HashMap<>();
        for (Path file : options.scribbles) {
            final BufferedImage scribbles = readImage(file);
            if (scribbles.getWidth() != width || scribbles.getHeight() != height) {
                throw new Failure(file + ": scribble image is " + scribbles.getWidth() + " x " + scribbles.getHeight()
                    + ", the photo is " + width + " x " + height);
            }
            final String stem = stem(file);
            final Path mask = options.outDir.resolve(stem + "-mask.png");
            final Path earlier = sources.putIfAbsent(mask, file);
            if (earlier != null) throw new Failure(file + ": its outputs would overwrite those of " + earlier);
            final Path overlay = options.overlay ? options.outDir.resolve(stem + "-overlay.png") : null;
            jobs.add(new Job(file, convert(file, () -> Images.scribbleCodes(scribbles)), mask, overlay));
        }
        try (BptSegmenter segmenter = newSegmenter()) {
            createDirectory(options.outDir);
            for (Job job : jobs) checkOutputs(job);
            out.println("photo    " + options.photo + " (" + width + " x " + height + ")");
            final byte[] rgb = convert(options.photo, () -> Images.rgbBytes(photo));
            final long start = System.nanoTime();
            runNative(options.photo, () -> segmenter.init(rgb, width, height));
            out.println("init     " + millisSince(start));
            final byte[] result = convert(options.photo, () -> new byte[width * height]);
            for (Job job : jobs) segmentOne(segmenter, options.refined, job, photo, result, out);
        }
    }

    private static void segmentOne(BptSegmenter segmenter, boolean refined, Job job, BufferedImage photo, byte[] result,
            PrintStream out) throws Failure {
        final long start = System.nanoTime();
        if (refined) {
            runNative(job.source(), () -> segmenter.segmentRefined(job.codes(), result));
        } else {
            runNative(job.source(), () -> segmenter.segment(job.codes(), result));
        }
        out.println("segment  " + job.source() + " " + millisSince(start));
        writePng(convert(job.mask(), () -> Images.maskImage(result, photo.getWidth(), photo.getHeight())), job.mask());
        out.println("  mask    " + job.mask());
        if (job.overlay() == null) return;
        writePng(convert(job.overlay(), () -> Images.overlayImage(photo, job.codes(), result)), job.overlay());
        out.println("  overlay " + job.overlay());
    }

    private static BptSegmenter newSegmenter() throws Failure {
        try {
            return new BptSegmenter();
        } catch (LinkageError e) {
            throw new Failure("cannot load the native library bptsegment: " + e.getMessage()
                + " (set java.library.path to the directory of libbptsegment.so)");
        }
    }

    /** Runs a native call; a failure of the native side names the input it was working on. */
    private static void runNative(Path input, Runnable call) throws Failure {
        try {
            call.run();
        } catch (RuntimeException e) {
            throw new Failure(input + ": segmentation failed: " + e.getMessage() + FailureText.hintFor(e.getMessage()));
        } catch (OutOfMemoryError e) {
            throw new Failure(input + ": out of memory: " + e.getMessage());
        }
    }

    /** Runs an image conversion; running out of Java heap becomes a failure that names the file. */
    private static <T> T convert(Path file, Supplier<T> conversion) throws Failure {
        try {
            return conversion.get();
        } catch (OutOfMemoryError e) {
            throw new Failure(file + ": " + FailureText.OUT_OF_HEAP + " to convert the image");
        }
    }

    /** Refuses, before the pre-segmentation, outputs that could not be written afterwards. */
    private static void checkOutputs(Job job) throws Failure {
        for (Path file : job.overlay() == null ? List.of(job.mask()) : List.of(job.mask(), job.overlay())) {
            final String problem = OutputFiles.problemWith(file);
            if (problem != null) throw new Failure(file + ": " + problem);
        }
    }

    private static BufferedImage readImage(Path file) throws Failure {
        if (!Files.exists(file)) throw new Failure(file + ": no such file");
        if (!Files.isRegularFile(file)) throw new Failure(file + ": not a regular file");
        final BufferedImage image;
        try {
            image = ImageIO.read(file.toFile());
        } catch (IOException | RuntimeException e) {
            if (FailureText.causedByOutOfMemory(e)) throw new Failure(file + ": " + FailureText.OUT_OF_HEAP + " to decode the image");
            throw new Failure(file + ": cannot read the image: " + e.getMessage());
        } catch (OutOfMemoryError e) {
            throw new Failure(file + ": " + FailureText.OUT_OF_HEAP + " to decode the image");
        }
        if (image == null) throw new Failure(file + ": not an image in a format this Java can read");
        return image;
    }

    private static void createDirectory(Path dir) throws Failure {
        try {
            Files.createDirectories(dir.toAbsolutePath());
        } catch (FileAlreadyExistsException e) {
            throw new Failure(dir + ": cannot create the output directory: something else of that name is in the way");
        } catch (IOException e) {
            throw new Failure(dir + ": cannot create the output directory: " + OutputFiles.reason(e));
        }
    }

    private static void writePng(BufferedImage image, Path file) throws Failure {
        try {
            OutputFiles.writePng(image, file);
        } catch (IOException e) {
            throw new Failure(file + ": cannot write: " + OutputFiles.reason(e));
        } catch (OutOfMemoryError e) {
            throw new Failure(file + ": " + FailureText.OUT_OF_HEAP + " to encode the image");
        }
    }

    /** The file name without its last extension: "dir/cup.strokes.png" gives "cup.strokes". */
    static String stem(Path file) {
        final String name = file.getFileName().toString();
        final int dot = name.lastIndexOf('.');
        return dot > 0 ? name.substring(0, dot) : name;
    }

    private static String millisSince(long start) {
        return String.format(Locale.ROOT, "%.1f ms", (System.nanoTime() - start) / 1e6);
    }

    /** A failure the user can act on; its message is one line that names the file. */
    private static final class Failure extends Exception {
        private static final long serialVersionUID = 1L;

        Failure(String message) {
            super(message.strip().replaceAll("\\s*\\R\\s*", " "));
        }
    }

    /** A command line that cannot be understood. */
    private static final class UsageError extends Exception {
        private static final long serialVersionUID = 1L;

        UsageError(String message) {
            super(message);
        }
    }
}
