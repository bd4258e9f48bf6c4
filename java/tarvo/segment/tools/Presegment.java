package tarvo.segment.tools;

import java.awt.image.BufferedImage;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.stream.Stream;

import tarvo.segment.algorithm.BptSegmenter;
import tarvo.segment.algorithm.PresegmentationException;
import tarvo.segment.image.ImageSegmenter;

/**
 * Command-line batch: pre-segments photos into pre-segmentation files, several at once. A photo
 * whose file is already there and fits is skipped, so a stopped run picks up where it stopped; a
 * photo that fails is named on one line and the others go on.
 */
public final class Presegment {
    /** Name of a photo's pre-segmentation file beside it: the photo's own file name and this. */
    public static final String SUFFIX = ".bptseg";

    static final String USAGE = String.join(System.lineSeparator(),
        "Usage: java -jar bptsegment-tools.jar --presegment [--jobs N] [--out OUTDIR] [--list FILE] PHOTO|FOLDER...",
        "",
        "Pre-segments each PHOTO, and each image file directly in each FOLDER (by extension: png, jpg,",
        "jpeg, bmp, gif, tif, tiff), into a pre-segmentation file NAME.EXT" + SUFFIX + " beside the photo",
        "(or in OUTDIR). The segment tool (--presegmentation FILE) and the paint tool read such files",
        "instead of pre-segmenting again; a file is used only for the photo it was made from.",
        "",
        "A photo whose file already exists and fits is skipped, so running the same command again after",
        "a stop goes on where it stopped; a file that does not fit (another photo, another version of the",
        "library, damaged) is made again. Each file is written under a temporary name and renamed, so a",
        "stop never leaves a half-written file under the final name. One line a photo tells the progress;",
        "a photo that fails is named on one line of standard error and the others go on.",
        "",
        "Options:",
        "  --jobs N       photos pre-segmented at once (default: the processors, " + defaultJobs() + " here); each",
        "                 takes about 200 bytes a pixel of memory while it runs",
        "  --out OUTDIR   write the files into OUTDIR, created if missing, instead of beside the photos",
        "  --list FILE    also the photos named in FILE, one path a line (empty lines are ignored)",
        "  --help         print this text",
        "",
        "Exit codes: 0 every photo done, 1 some photo failed, 2 bad command line.");

    private static final String NAME = "Presegment";
    private static final int MAX_EXTENT = 32767;
    private static final Set<String> IMAGE_EXTENSIONS = Set.of("png", "jpg", "jpeg", "bmp", "gif", "tif", "tiff");

    private Presegment() {}

    /**
     * Runs the batch and exits with its exit code.
     *
     * @param args the command line, as {@link #USAGE} describes it
     */
    public static void main(String[] args) {
        System.exit(run(args, System.out, System.err));
    }

    /**
     * The pre-segmentation file of a photo, beside it: {@code dir/cup.jpg} gives
     * {@code dir/cup.jpg.bptseg}.
     *
     * @param photo the photo's file
     * @return the file beside it
     */
    public static Path besidePhoto(Path photo) {
        return photo.resolveSibling(photo.getFileName().toString() + SUFFIX);
    }

    static int defaultJobs() {
        return Math.max(1, Runtime.getRuntime().availableProcessors());
    }

    /**
     * Runs the batch; returns its exit code instead of exiting.
     *
     * @param args the command line, as {@link #USAGE} describes it
     * @param out  receives one progress line a photo and a summary
     * @param err  receives one line a failure
     * @return {@link Segment#EXIT_OK}, {@link Segment#EXIT_FAILURE} or {@link Segment#EXIT_USAGE}
     */
    public static int run(String[] args, PrintStream out, PrintStream err) {
        final Options options;
        try {
            options = Options.parse(args);
        } catch (IllegalArgumentException e) {
            err.println(NAME + ": " + e.getMessage());
            err.println("Try --presegment --help.");
            return Segment.EXIT_USAGE;
        }
        if (options.help) {
            out.println(USAGE);
            return Segment.EXIT_OK;
        }
        final List<String> failures = new ArrayList<>();
        final List<Path> photos = photos(options, failures);
        if (options.outDir != null) {
            try {
                Files.createDirectories(options.outDir.toAbsolutePath());
            } catch (IOException e) {
                err.println(NAME + ": " + options.outDir + ": cannot create the output directory: " + OutputFiles.reason(e));
                return Segment.EXIT_FAILURE;
            }
        }
        for (String failure : failures) err.println(NAME + ": " + failure);
        final Map<Path, Path> targets = new HashMap<>();
        final List<Path[]> work = new ArrayList<>();
        for (Path photo : photos) {
            final Path target = options.outDir == null ? besidePhoto(photo)
                : options.outDir.resolve(photo.getFileName().toString() + SUFFIX);
            final Path earlier = targets.putIfAbsent(target.toAbsolutePath().normalize(), photo);
            if (earlier != null) {
                failures.add(photo + ": its file " + target + " would be that of " + earlier);
                err.println(NAME + ": " + failures.get(failures.size() - 1));
                continue;
            }
            work.add(new Path[] {photo, target});
        }
        final int total = work.size();
        final AtomicInteger done = new AtomicInteger();
        final int[] counts = new int[3];  // written, skipped, failed
        final Object lock = new Object();
        final int jobs = Math.min(options.jobs, Math.max(1, total));
        final ExecutorService pool = Executors.newFixedThreadPool(jobs, runnable -> {
            final Thread thread = new Thread(runnable, "presegment");
            thread.setDaemon(true);
            return thread;
        });
        try {
            final List<Future<?>> futures = new ArrayList<>();
            for (Path[] item : work) {
                futures.add(pool.submit(() -> {
                    final Outcome outcome = presegmentOne(item[0], item[1], jobs > 1 ? 1 : 0);
                    synchronized (lock) {
                        final String position = String.format(Locale.ROOT, "[%d/%d]", done.incrementAndGet(), total);
                        counts[outcome.kind]++;
                        if (outcome.kind == Outcome.FAILED) {
                            err.println(NAME + ": " + item[0] + ": " + outcome.text);
                            out.println(position + " failed   " + item[0]);
                        } else {
                            out.println(position + " " + outcome.text);
                        }
                    }
                }));
            }
            for (Future<?> future : futures) {
                try {
                    future.get();
                } catch (Exception e) {
                    throw new IllegalStateException(e);
                }
            }
        } finally {
            pool.shutdownNow();
        }
        final int failed = counts[Outcome.FAILED] + failures.size();
        out.println(String.format(Locale.ROOT, "%d written, %d skipped, %d failed", counts[Outcome.WRITTEN],
            counts[Outcome.SKIPPED], failed));
        return failed > 0 ? Segment.EXIT_FAILURE : Segment.EXIT_OK;
    }

    /** What became of one photo: the progress text, or the reason of its failure. */
    private record Outcome(int kind, String text) {
        static final int WRITTEN = 0;
        static final int SKIPPED = 1;
        static final int FAILED = 2;
    }

    /** threads: for the pre-segmentation's passes, 0 for the library's default. */
    private static Outcome presegmentOne(Path photo, Path target, int threads) {
        final long start = System.nanoTime();
        try {
            // Read as the segment tool reads photos: a damaged file is refused, and the size is
            // checked from the header before anything is decoded.
            final BufferedImage image = ImageInput.read(photo, false, (w, h, bytesPerPixel) -> {
                if (w > MAX_EXTENT || h > MAX_EXTENT) {
                    throw new ImageInput.Problem("the photo is " + w + " x " + h + " pixels; at most " + MAX_EXTENT
                        + " x " + MAX_EXTENT + " can be segmented");
                }
            }).image();
            final int width = image.getWidth();
            final int height = image.getHeight();
            final byte[] rgb = ImageSegmenter.rgbBytes(image);
            String again = "";
            if (Files.exists(target)) {
                try {
                    BptSegmenter.checkPresegmentation(rgb, width, height, target);
                    return new Outcome(Outcome.SKIPPED, "skipped  " + photo + " (" + target + " fits)");
                } catch (PresegmentationException e) {
                    again = ", again: " + reasonOf(e);
                }
            }
            try (BptSegmenter segmenter = new BptSegmenter()) {
                if (threads > 0) segmenter.setThreads(threads);
                segmenter.init(rgb, width, height);
                segmenter.savePresegmentation(target);
            }
            return new Outcome(Outcome.WRITTEN, String.format(Locale.ROOT, "wrote    %s (%.1f s%s)", target,
                (System.nanoTime() - start) / 1e9, again));
        } catch (PresegmentationException e) {
            return new Outcome(Outcome.FAILED, e.getMessage());
        } catch (ImageInput.Problem e) {
            return new Outcome(Outcome.FAILED, e.getMessage());
        } catch (IOException e) {
            return new Outcome(Outcome.FAILED, "cannot read the image: " + oneLine(e.getMessage()));
        } catch (OutOfMemoryError e) {
            return new Outcome(Outcome.FAILED, "out of memory: " + e.getMessage() + " (try fewer --jobs)");
        } catch (RuntimeException e) {
            return new Outcome(Outcome.FAILED, "pre-segmentation failed: " + oneLine(e.getMessage()));
        }
    }

    /** The reason of a PresegmentationException without the file name in front. */
    static String reasonOf(PresegmentationException e) {
        final String message = String.valueOf(e.getMessage());
        final int colon = message.indexOf(": ");
        return colon >= 0 ? message.substring(colon + 2) : message;
    }

    private static String oneLine(String text) {
        return String.valueOf(text).strip().replaceAll("\\s*\\R\\s*", " ");
    }

    /** The photos named on the command line, in a list file and in folders, each once, in order. */
    private static List<Path> photos(Options options, List<String> failures) {
        final Set<Path> photos = new LinkedHashSet<>();
        final List<Path> named = new ArrayList<>(options.inputs);
        if (options.list != null) {
            try {
                for (String line : Files.readAllLines(options.list, StandardCharsets.UTF_8)) {
                    if (!line.isBlank()) named.add(Paths.get(line.strip()));
                }
            } catch (IOException e) {
                failures.add(options.list + ": cannot read the list: " + OutputFiles.reason(e));
            }
        }
        for (Path input : named) {
            if (Files.isDirectory(input)) {
                try (Stream<Path> entries = Files.list(input)) {
                    entries.filter(Files::isRegularFile).filter(Presegment::isImageName).sorted().forEach(photos::add);
                } catch (IOException e) {
                    failures.add(input + ": cannot list the folder: " + OutputFiles.reason(e));
                }
            } else if (!Files.exists(input)) {
                failures.add(input + ": no such file");
            } else if (!Files.isRegularFile(input)) {
                failures.add(input + ": not a regular file");
            } else {
                photos.add(input);
            }
        }
        return new ArrayList<>(photos);
    }

    private static boolean isImageName(Path file) {
        final String name = file.getFileName().toString();
        final int dot = name.lastIndexOf('.');
        return dot > 0 && IMAGE_EXTENSIONS.contains(name.substring(dot + 1).toLowerCase(Locale.ROOT));
    }

    /** The parsed command line. */
    private static final class Options {
        boolean help;
        int jobs = defaultJobs();
        Path outDir;
        Path list;
        final List<Path> inputs = new ArrayList<>();

        static Options parse(String[] args) {
            final Options options = new Options();
            for (int i = 0; i < args.length; ++i) {
                switch (args[i]) {
                    case "--help", "-h" -> options.help = true;
                    case "--jobs" -> {
                        if (++i == args.length) throw new IllegalArgumentException("--jobs needs a number");
                        try {
                            options.jobs = Integer.parseInt(args[i]);
                        } catch (NumberFormatException e) {
                            throw new IllegalArgumentException("--jobs needs a number, not " + args[i]);
                        }
                        if (options.jobs < 1) throw new IllegalArgumentException("--jobs needs 1 or more, not " + args[i]);
                    }
                    case "--out" -> {
                        if (++i == args.length) throw new IllegalArgumentException("--out needs a directory");
                        options.outDir = Paths.get(args[i]);
                    }
                    case "--list" -> {
                        if (++i == args.length) throw new IllegalArgumentException("--list needs a file");
                        options.list = Paths.get(args[i]);
                    }
                    default -> {
                        if (args[i].startsWith("-")) throw new IllegalArgumentException("unknown option " + args[i]);
                        options.inputs.add(Paths.get(args[i]));
                    }
                }
            }
            if (!options.help && options.inputs.isEmpty() && options.list == null) {
                throw new IllegalArgumentException("need a photo, a folder or --list FILE");
            }
            return options;
        }
    }
}
