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
import java.util.concurrent.CancellationException;
import java.util.function.Supplier;

import tarvo.segment.algorithm.BptSegmenter;
import tarvo.segment.algorithm.NativeLibrary;
import tarvo.segment.algorithm.PresegmentationException;
import tarvo.segment.algorithm.ProgressListener;
import tarvo.segment.image.ImageSegmenter;
import tarvo.segment.image.Mask;
import tarvo.segment.image.NotEnoughMemoryException;
import tarvo.segment.image.TooManyZonesException;
import tarvo.segment.tools.paint.Paint;

/**
 * Command-line tool: pre-segments one photo, then segments it once per scribble image and
 * writes a mask (and optionally an overlay) PNG for each. Every failure the user can cause ends
 * in one line on standard error and a non-zero exit code; a scribble image that cannot give a
 * mask (no foreground or no background scribble in it) gets a warning there.
 */
public final class Segment {
    /** Exit code of a run that wrote every output. */
    public static final int EXIT_OK = 0;
    /** Exit code of a missing or unreadable file, a size mismatch or a failed segmentation. */
    public static final int EXIT_FAILURE = 1;
    /** Exit code of a command line that cannot be understood. */
    public static final int EXIT_USAGE = 2;

    static final String USAGE = String.join(System.lineSeparator(),
        "Usage: java -jar bptsegment-tools.jar [--overlay] [--refined] [--out OUTDIR] [--accept-damaged]",
        "                                      [--memory-budget SIZE] [--presegmentation FILE] PHOTO SCRIBBLES...",
        "",
        "Segments PHOTO into foreground and background: pre-segments it once, then segments it once",
        "per SCRIBBLES image. For each SCRIBBLES file NAME.EXT it writes OUTDIR/NAME-mask.png (white",
        "foreground, black background, grey 128 undecided) and prints how long each step took.",
        "On a terminal, a pre-segmentation that takes longer than a second shows a progress bar.",
        "",
        "Scribble images have the size of the photo. An opaque pure red pixel (255,0,0) marks",
        "foreground, an opaque pure blue pixel (0,0,255) background, any other pixel nothing.",
        "Grey images of raw codes are read too: grey level 1 = foreground, 2 = background.",
        "Any image format that Java reads is accepted (PNG, JPEG, BMP, GIF, ...); scribbles need a",
        "lossless one such as PNG, since lossy compression changes their colours. A scribble image",
        "without any foreground or any background scribble gives an all-undecided mask and a warning.",
        "",
        "Options:",
        "  --overlay      also write OUTDIR/NAME-overlay.png: the photo with the foreground kept,",
        "                 the background dimmed (undecided pixels less so) and the scribbles on top",
        "  --refined      segment in the refined mode (a graph cut along the fine regions and the",
        "                 pixels of their boundary) instead of the exact one; every pixel decided",
        "  --out OUTDIR   directory of the outputs, created if missing (default: the current one)",
        "  --accept-damaged",
        "                 take truncated or damaged images as the decoder leaves them (the missing",
        "                 part black or grey) instead of refusing them",
        "  --memory-budget SIZE",
        "                 the most memory one photo may need (decoded, pre-segmented), such as 8G or",
        "                 512M; default: the system property " + MemoryBudget.PROPERTY + ", else 3/4 of",
        "                 the physical memory and of the address space that ulimit -v leaves",
        "  --presegmentation FILE",
        "                 read the pre-segmentation from FILE instead of computing it, when FILE",
        "                 exists; when it does not, pre-segment and write it there for the next run.",
        "                 A FILE made for another photo, by another version or damaged stops the tool",
        "                 with one line that says why, and FILE is left as it is",
        "  --help         print this text",
        "  --version      print the version of the library",
        "",
        "Outputs are written to a temporary file beside them and renamed into place. The tool",
        "refuses, before it starts, an output that is a symbolic link or one of the inputs.",
        "",
        "Exit codes: 0 done, 1 a file or the segmentation failed, 2 bad command line.",
        "",
        "java -jar bptsegment-tools.jar --paint [--exact] [PHOTO] opens the paint tool instead:",
        "a window where strokes are painted with the mouse and the mask follows each stroke.",
        "It opens in the refined mode, or with --exact in the exact one.",
        "",
        "java -jar bptsegment-tools.jar --presegment [--jobs N] [--out OUTDIR] PHOTO|FOLDER... pre-segments",
        "many photos into such files (--presegment --help tells more).");

    private static final String NAME = "Segment";
    /** The largest width and height the library takes. */
    private static final int MAX_EXTENT = 32767;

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
        if (args.length > 0 && args[0].equals("--presegment")) {
            Presegment.main(Arrays.copyOfRange(args, 1, args.length));
            return;
        }
        final boolean terminal = System.console() != null;
        System.exit(run(args, System.out, System.err, terminal ? () -> new ProgressBar(System.err) : null));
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
        return run(args, out, err, null);
    }

    /** A progress bar for one pre-segmentation, made when it starts; ended when it is over. */
    interface Bar extends ProgressListener {
        void end();
    }

    /** Makes the progress bar of each pre-segmentation. */
    interface BarFactory {
        Bar start();
    }

    /** As {@link #run(String[], PrintStream, PrintStream)}, with a progress bar when bars is not null. */
    static int run(String[] args, PrintStream out, PrintStream err, BarFactory bars) {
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
        if (options.version) {
            out.println("bptsegment " + NativeLibrary.version());
            return EXIT_OK;
        }
        try {
            segmentAll(options, out, err, bars);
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
        boolean version;
        boolean overlay;
        boolean refined;
        boolean acceptDamaged;
        MemoryBudget.Budget budget;
        Path outDir = Paths.get("");
        Path presegmentation;
        Path photo;
        final List<Path> scribbles = new ArrayList<>();

        static Options parse(String[] args) throws UsageError {
            final Options options = new Options();
            final List<String> files = new ArrayList<>();
            String budget = null;
            for (int i = 0; i < args.length; ++i) {
                switch (args[i]) {
                    case "--help", "-h" -> options.help = true;
                    case "--version" -> options.version = true;
                    case "--overlay" -> options.overlay = true;
                    case "--refined" -> options.refined = true;
                    case "--accept-damaged" -> options.acceptDamaged = true;
                    case "--memory-budget" -> {
                        if (++i == args.length) throw new UsageError("--memory-budget needs a size such as 8G");
                        budget = args[i];
                    }
                    case "--out" -> {
                        if (++i == args.length) throw new UsageError("--out needs a directory");
                        options.outDir = Paths.get(args[i]);
                    }
                    case "--presegmentation" -> {
                        if (++i == args.length) throw new UsageError("--presegmentation needs a file");
                        options.presegmentation = Paths.get(args[i]);
                    }
                    default -> {
                        if (args[i].startsWith("-")) throw new UsageError("unknown option " + args[i]);
                        files.add(args[i]);
                    }
                }
            }
            if (options.help || options.version) return options;
            if (files.size() < 2) throw new UsageError("need a photo and at least one scribble image");
            try {
                options.budget = MemoryBudget.of(budget);
            } catch (IllegalArgumentException e) {
                throw new UsageError((budget != null ? "--memory-budget: " : MemoryBudget.PROPERTY + ": ") + e.getMessage());
            }
            options.photo = Paths.get(files.get(0));
            for (String file : files.subList(1, files.size())) options.scribbles.add(Paths.get(file));
            return options;
        }
    }

    /** One scribble image, read and checked, with the outputs it produces. */
    private record Job(Path source, byte[] codes, Path mask, Path overlay) {}

    /** Reads and checks every input before the (long) pre-segmentation starts. */
    private static void segmentAll(Options options, PrintStream out, PrintStream err, BarFactory bars)
            throws Failure {
        loadLibrary();  // the photo's header is weighed with the library's memory estimate
        final int scribbleImages = options.scribbles.size();
        final BufferedImage photo = readImage(options.photo, options, err,
            (w, h, bytesPerPixel) -> checkPhotoSize(w, h, bytesPerPixel, scribbleImages, options.budget));
        final int width = photo.getWidth();
        final int height = photo.getHeight();
        final List<Job> jobs = new ArrayList<>();
        final Map<Path, Path> sources = new HashMap<>();
        for (Path file : options.scribbles) {
            final BufferedImage scribbles = readImage(file, options, err, (w, h, bytesPerPixel) -> {
                if (w != width || h != height) {
                    throw new ImageInput.Problem("scribble image is " + w + " x " + h + ", the photo is " + width + " x "
                        + height);
                }
            });
            final String stem = stem(file);
            final Path mask = options.outDir.resolve(stem + "-mask.png");
            final Path earlier = sources.putIfAbsent(mask, file);
            if (earlier != null) throw new Failure(file + ": its outputs would overwrite those of " + earlier);
            final Path overlay = options.overlay ? options.outDir.resolve(stem + "-overlay.png") : null;
            final byte[] codes = convert(file, () -> ImageSegmenter.scribbleCodes(scribbles));
            final String warning = missingScribbles(codes);
            if (warning != null) err.println(NAME + ": warning: " + file + ": " + warning);
            jobs.add(new Job(file, codes, mask, overlay));
        }
        final List<Path> inputs = new ArrayList<>();
        inputs.add(options.photo);
        inputs.addAll(options.scribbles);
        try (ImageSegmenter segmenter = newSegmenter()) {
            createDirectory(options.outDir);
            for (Job job : jobs) checkOutputs(job, inputs);
            final Path presegmentation = options.presegmentation;
            final boolean load = presegmentation != null && Files.exists(presegmentation);
            if (presegmentation != null && !load) {
                final String problem = OutputFiles.problemWith(presegmentation);
                if (problem != null) throw new Failure(presegmentation + ": " + problem);
            }
            out.println("photo    " + options.photo + " (" + width + " x " + height + ")");
            final long start = System.nanoTime();
            if (load) {
                loadPresegmentation(segmenter, photo, options.photo, presegmentation);
                out.println("init     " + millisSince(start) + " (read " + presegmentation + ")");
            } else {
                final Bar bar = bars == null ? null : bars.start();
                try {
                    runNative(options.photo, () -> {
                        if (bar == null) {
                            segmenter.init(photo);
                        } else {
                            segmenter.init(photo, bar);
                        }
                    }, " to convert the image");
                } finally {
                    if (bar != null) bar.end();
                }
                out.println("init     " + millisSince(start));
                if (presegmentation != null) {
                    try {
                        segmenter.savePresegmentation(presegmentation);
                    } catch (PresegmentationException e) {
                        throw new Failure(e.getMessage());
                    }
                    out.println("  saved   " + presegmentation);
                }
            }
            final ImageSegmenter.Mode mode = options.refined ? ImageSegmenter.Mode.REFINED : ImageSegmenter.Mode.EXACT;
            for (Job job : jobs) segmentOne(segmenter, mode, job, out);
        }
    }

    /** Pre-segments from a file; one that does not fit stops the tool and stays as it is. */
    private static void loadPresegmentation(ImageSegmenter segmenter, BufferedImage photo, Path photoFile, Path file)
            throws Failure {
        final PresegmentationException[] refused = new PresegmentationException[1];
        runNative(photoFile, () -> {
            try {
                segmenter.initFromPresegmentation(photo, file);
            } catch (PresegmentationException e) {
                refused[0] = e;
            }
        }, " to convert the image");
        if (refused[0] != null) throw new Failure(refused[0].getMessage() + " (it is left as it is)");
    }

    /**
     * Refuses, from its header alone, a photo that the library cannot take or that needs more
     * memory than the budget or the Java heap holds.
     */
    static void checkPhotoSize(int width, int height, double decodedBytesPerPixel, int scribbleImages,
            MemoryBudget.Budget budget) throws ImageInput.Problem {
        final int most = MAX_EXTENT;
        if (width > most || height > most) {
            throw new ImageInput.Problem("the photo is " + width + " x " + height + " pixels; at most " + most + " x "
                + most + " can be segmented");
        }
        final long need = MemoryBudget.need(width, height, decodedBytesPerPixel, scribbleImages);
        if (need > budget.bytes()) {
            throw new ImageInput.Problem("a " + width + " x " + height + " image needs about " + MemoryBudget.sizeText(need)
                + " to decode and pre-segment, more than the memory budget of " + MemoryBudget.sizeText(budget.bytes())
                + " (" + budget.source() + (budget.source().contains("--memory-budget") ? "" : "; --memory-budget sets another")
                + ")");
        }
        // The decoded image and its pixels as bytes are in the Java heap together.
        final long pixels = (long) width * height;
        final long heapNeed = (long) Math.ceil(pixels * decodedBytesPerPixel) + 3 * pixels;
        final long heap = Runtime.getRuntime().maxMemory();
        if (heap != Long.MAX_VALUE && heapNeed > heap) {
            throw new ImageInput.Problem(FailureText.OUT_OF_HEAP + " to decode the image: a " + width + " x " + height
                + " image needs at least " + MemoryBudget.sizeText(heapNeed) + " of it, this Java has "
                + MemoryBudget.sizeText(heap));
        }
    }

    /**
     * Why scribble codes cannot give a mask, or null when they hold both kinds of scribble.
     * Without both kinds every pixel stays undecided.
     */
    static String missingScribbles(byte[] codes) {
        boolean foreground = false;
        boolean background = false;
        for (byte code : codes) {
            foreground |= code == BptSegmenter.FOREGROUND;
            background |= code == BptSegmenter.BACKGROUND;
        }
        if (foreground && background) return null;
        final String missing = !foreground && !background ? "no foreground (pure red) and no background (pure blue)"
            : !foreground ? "no foreground (pure red)" : "no background (pure blue)";
        return missing + " scribble found, so every pixel of its mask stays undecided; the likely cause is a lossy "
            + "format such as JPEG, or colours that are not exactly pure red (255,0,0) and pure blue (0,0,255)";
    }

    private static void segmentOne(ImageSegmenter segmenter, ImageSegmenter.Mode mode, Job job, PrintStream out)
            throws Failure {
        final long start = System.nanoTime();
        final Mask[] mask = new Mask[1];
        runNative(job.source(), () -> mask[0] = segmenter.segment(job.codes(), mode), "");
        out.println("segment  " + job.source() + " " + millisSince(start));
        writePng(convert(job.mask(), () -> mask[0].toImage()), job.mask());
        out.println("  mask    " + job.mask());
        if (job.overlay() == null) return;
        writePng(convert(job.overlay(), () -> mask[0].toOverlay()), job.overlay());
        out.println("  overlay " + job.overlay());
    }

    private static ImageSegmenter newSegmenter() throws Failure {
        try {
            return new ImageSegmenter();
        } catch (LinkageError e) {
            throw libraryFailure(e);
        }
    }

    private static void loadLibrary() throws Failure {
        try {
            BptSegmenter.memoryEstimate(1, 1);
        } catch (LinkageError e) {
            throw libraryFailure(e);
        }
    }

    private static Failure libraryFailure(LinkageError e) {
        return new Failure("cannot load the native library bptsegment: " + e.getMessage()
            + " (set " + NativeLibrary.LIBRARY_PROPERTY + " to the library file)");
    }

    /**
     * Runs a call of the image API; a failure names the input it was working on. Running out of
     * Java heap (not native memory) is told as such, followed by heapUse: what the heap was
     * wanted for.
     */
    private static void runNative(Path input, Runnable call, String heapUse) throws Failure {
        try {
            call.run();
        } catch (CancellationException e) {
            throw new Failure(input + ": cancelled: " + e.getMessage());
        } catch (TooManyZonesException e) {
            final String library = e.libraryMessage();
            throw new Failure(input + ": segmentation failed: " + library + FailureText.hintFor(library));
        } catch (NotEnoughMemoryException e) {
            throw new Failure(input + ": " + e.getMessage());
        } catch (RuntimeException e) {
            throw new Failure(input + ": segmentation failed: " + e.getMessage() + FailureText.hintFor(e.getMessage()));
        } catch (OutOfMemoryError e) {  // the Java heap: native memory fails as NotEnoughMemoryException
            throw new Failure(input + ": " + FailureText.OUT_OF_HEAP + heapUse);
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

    /**
     * Refuses, before the pre-segmentation, outputs that could not be written afterwards, that
     * are symbolic links, or that are one of the inputs (by what they are, not by their names:
     * another path to the same file, a hard link, counts too).
     */
    private static void checkOutputs(Job job, List<Path> inputs) throws Failure {
        for (Path file : job.overlay() == null ? List.of(job.mask()) : List.of(job.mask(), job.overlay())) {
            final String problem = OutputFiles.problemWith(file);
            if (problem != null) throw new Failure(file + ": " + problem);
            final Path input;
            try {
                input = OutputFiles.sameFileAs(file, inputs);
            } catch (IOException e) {
                throw new Failure(file + ": cannot tell whether it is one of the inputs: " + OutputFiles.reason(e));
            }
            if (input != null) {
                throw new Failure(file + ": is the input " + input + ", which the tool does not overwrite; choose "
                    + "another --out or rename the input");
            }
        }
    }

    private static BufferedImage readImage(Path file, Options options, PrintStream err, ImageInput.HeaderCheck check)
            throws Failure {
        if (!Files.exists(file)) throw new Failure(file + ": no such file");
        if (!Files.isRegularFile(file)) throw new Failure(file + ": not a regular file");
        final ImageInput.Decoded decoded;
        try {
            decoded = ImageInput.read(file, options.acceptDamaged, check);
        } catch (ImageInput.Problem e) {
            throw new Failure(file + ": " + e.getMessage());
        } catch (IOException | RuntimeException e) {
            if (FailureText.causedByOutOfMemory(e)) throw new Failure(file + ": " + FailureText.OUT_OF_HEAP + " to decode the image");
            throw new Failure(file + ": cannot read the image: " + e.getMessage());
        } catch (OutOfMemoryError e) {
            throw new Failure(file + ": " + FailureText.OUT_OF_HEAP + " to decode the image");
        }
        if (!decoded.warnings().isEmpty()) {
            err.println(NAME + ": warning: " + file + ": " + ImageInput.DAMAGED + ", taken as the decoder left it ("
                + String.join("; ", decoded.warnings()) + ")");
        }
        return decoded.image();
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
