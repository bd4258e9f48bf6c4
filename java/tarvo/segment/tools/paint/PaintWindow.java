package tarvo.segment.tools.paint;

import java.awt.BorderLayout;
import java.awt.Component;
import java.awt.Dimension;
import java.awt.FlowLayout;
import java.awt.Point;
import java.awt.Rectangle;
import java.awt.datatransfer.DataFlavor;
import java.awt.event.WindowAdapter;
import java.awt.event.WindowEvent;
import java.awt.image.BufferedImage;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.util.List;
import java.util.Locale;
import java.util.concurrent.CancellationException;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.function.Supplier;

import javax.imageio.ImageIO;
import javax.swing.BorderFactory;
import javax.swing.JButton;
import javax.swing.JComponent;
import javax.swing.JFileChooser;
import javax.swing.JFrame;
import javax.swing.JLabel;
import javax.swing.JOptionPane;
import javax.swing.JPanel;
import javax.swing.JProgressBar;
import javax.swing.SwingUtilities;
import javax.swing.TransferHandler;
import javax.swing.WindowConstants;
import javax.swing.filechooser.FileNameExtensionFilter;

import tarvo.segment.image.AtomicFile;
import tarvo.segment.image.ImageSegmenter;
import tarvo.segment.image.Mask;
import tarvo.segment.image.TooManyZonesException;
import tarvo.segment.tools.Presegment;

/**
 * The paint tool's window: one photo, its strokes and the mask the library returns for them.
 * It composes the {@link PaintControls}, the {@link ImageView} and a {@link StrokeHistory} a
 * photo, and wires their events to the library. All state lives on the event thread. The
 * library runs on one worker thread per photo (a {@link Session}), so its calls never overlap
 * and the window never waits for them; a session that is abandoned (cancel, another photo, a
 * failure) finishes its call unseen and closes its engine.
 */
final class PaintWindow extends JFrame {
    private static final long serialVersionUID = 1L;

    static final String TITLE = "bptsegment paint";
    /** A stroke being drawn updates the mask while the last segment took less than this. */
    static final double LIVE_SEGMENT_MILLIS = 30;

    /** What the view shows under the strokes. */
    enum View { OVERLAY, MASK, CUT_OUT }

    private final transient Supplier<Engine> engines;
    private final ImageView view;
    private final JLabel message = new JLabel(" ");
    private final JLabel facts = new JLabel(" ");
    private final JProgressBar progress = new JProgressBar(0, 1000);
    private final JButton cancel = new JButton("Cancel");
    private final transient PaintControls controls;
    private final JFileChooser photoChooser = new JFileChooser();
    private final JFileChooser strokesChooser = new JFileChooser();
    private final JFileChooser saveChooser = new JFileChooser();

    private String photoName;
    private Path photoPath;
    private transient BufferedImage photo;
    private transient StrokeHistory strokes;
    /** The last result shown, and the strokes version it answers; null before the first. */
    private Mask result;
    private long resultVersion = -1;
    /**
     * Counts every change of the strokes or the mode, so that an answer can tell whether it
     * answers what the window shows now.
     */
    private long strokesVersion;
    /** Whether masks come from the refined mode, and whether the last one shown did. */
    private boolean refined;
    private boolean answeredRefined;
    private transient Session session;
    private View shown = View.OVERLAY;
    private Strokes.Brush brush = Strokes.Brush.FOREGROUND;
    private double initMillis = Double.NaN;
    private double segmentMillis = Double.NaN;
    private double zoom = 1;
    /** The strokes version whose segment call failed, or -1. */
    private long failedVersion = -1;
    /** How many photos are being read; the window is not settled while one is. */
    private int reading;
    /** Why there is no segmentation for the photo, or null while there is (or will be) one. */
    private String noSegmentation;

    /** A window in the refined mode, whose masks match hand-drawn ones more closely. */
    PaintWindow(Supplier<Engine> engines) {
        this(engines, true);
    }

    /** A window in the refined mode, or in the exact one when refined is false. */
    PaintWindow(Supplier<Engine> engines, boolean refined) {
        super(TITLE);
        this.engines = engines;
        this.refined = refined;
        view = new ImageView(new StrokeInput());
        controls = new PaintControls(new Commands());
        setDefaultCloseOperation(WindowConstants.DO_NOTHING_ON_CLOSE);
        addWindowListener(new WindowAdapter() {
            @Override
            public void windowClosing(WindowEvent e) {
                closeWindow();
            }
        });
        setJMenuBar(controls.menuBar());
        add(controls.toolBar(), BorderLayout.NORTH);
        add(view, BorderLayout.CENTER);
        add(statusBar(), BorderLayout.SOUTH);
        final TransferHandler drop = new PhotoDrop();
        setTransferHandler(drop);
        view.setTransferHandler(drop);
        view.setBrushRadius(controls.radius());
        chooseBrush(Strokes.Brush.FOREGROUND);
        showView(View.OVERLAY);
        controls.showRefined(refined);
        updateFacts();
        final FileNameExtensionFilter images = new FileNameExtensionFilter("Images", ImageIO.getReaderFileSuffixes());
        photoChooser.setFileFilter(images);
        strokesChooser.setFileFilter(new FileNameExtensionFilter("PNG images", "png"));
        saveChooser.setFileSelectionMode(JFileChooser.DIRECTORIES_ONLY);
        saveChooser.setDialogTitle("Save the mask, cut-out and strokes into a folder");
        updateActions();
        pack();
        setLocationByPlatform(true);
    }

    // ---- photo, pre-segmentation and segmentation ----------------------------------------

    /** One photo's engine and the worker thread that makes every call on it. */
    private final class Session implements Engine.Progress {
        final ExecutorService worker = Executors.newSingleThreadExecutor(r -> {
            final Thread thread = new Thread(r, "bptsegment paint worker");
            thread.setDaemon(true);
            return thread;
        });
        final BufferedImage image;
        final SupersedingRunner<Request, Answer> runner;
        /** Set on the worker once the engine exists; read there only. */
        Engine engine;
        /** The strokes version of the last segment call started. */
        volatile long segmenting = -1;
        volatile boolean abandoned;
        /** Event thread only: whether segment calls may be made. */
        boolean ready;
        /** Event thread only: whether masks come from a preview, and whether the full one took over. */
        boolean previewing;
        boolean fullSeen;

        Session(BufferedImage image) {
            this.image = image;
            runner = new SupersedingRunner<>(worker, this::segment,
                answer -> SwingUtilities.invokeLater(() -> answered(this, answer)),
                failure -> SwingUtilities.invokeLater(() -> segmentFailed(this, failure)));
        }

        private Answer segment(Request request) {
            segmenting = request.version();
            final long start = System.nanoTime();
            final Mask mask = engine.segment(request.strokes(), request.refined() ? ImageSegmenter.Mode.REFINED
                : ImageSegmenter.Mode.EXACT);
            return new Answer(request.version(), mask, (System.nanoTime() - start) / 1e6, request.refined());
        }

        @Override
        public void report(double fraction) {
            SwingUtilities.invokeLater(() -> {
                if (session != this) return;
                if (ready && !previewing) return;
                progress.setIndeterminate(fraction < 0);
                if (fraction >= 0) progress.setValue((int) Math.round(fraction * progress.getMaximum()));
            });
        }

        @Override
        public boolean cancelled() {
            return abandoned;
        }

        @Override
        public void fullReady() {
            SwingUtilities.invokeLater(() -> fullTookOver(this));
        }

        @Override
        public void fullFailed(Throwable failure) {
            SwingUtilities.invokeLater(() -> fullFailedBehindPreview(this, failure));
        }

        /** Stops caring: the call under way finishes unseen, then the engine is closed. */
        void abandon() {
            if (abandoned) return;
            abandoned = true;
            ready = false;
            previewing = false;
            worker.execute(() -> {
                if (engine != null) engine.close();
            });
            worker.shutdown();
        }
    }

    private record Request(long version, byte[] strokes, boolean refined) {}

    private record Answer(long version, Mask result, double millis, boolean refined) {}

    /** Reads a photo off the event thread, then shows it and pre-segments it. */
    void openPhoto(Path file) {
        view.endGesture();
        if (!confirmDiscard()) return;
        say("Reading " + file.getFileName() + " ...");
        ++reading;
        new Thread(() -> {
            try {
                final BufferedImage image = readImage(file);
                SwingUtilities.invokeLater(() -> {
                    --reading;
                    showPhoto(image, file, file.getFileName().toString());
                });
            } catch (IOException e) {
                SwingUtilities.invokeLater(() -> {
                    --reading;
                    say(" ");
                    showError("Cannot open the photo", e.getMessage());
                });
            }
        }, "bptsegment paint reader").start();
    }

    /** Opens the coffee photo that comes with the tool; false when it is not there. */
    boolean openBundledPhoto() {
        try (InputStream in = PaintWindow.class.getResourceAsStream(Paint.BUNDLED_PHOTO)) {
            if (in == null) return false;
            final BufferedImage image = ImageIO.read(in);
            if (image == null) return false;
            showPhoto(image, null, Paint.BUNDLED_PHOTO);
            return true;
        } catch (IOException e) {
            return false;
        }
    }

    static BufferedImage readImage(Path file) throws IOException {
        if (!Files.isRegularFile(file)) throw new IOException(file + " is not a file that exists.");
        final BufferedImage image;
        try {
            image = ImageIO.read(file.toFile());
        } catch (IOException | RuntimeException e) {
            throw new IOException(file + " cannot be read: " + e.getMessage(), e);
        }
        if (image == null) throw new IOException(file + " is not an image in a format this Java can read.");
        return image;
    }

    private void showPhoto(BufferedImage image, Path file, String name) {
        photo = image;
        photoPath = file;
        photoName = name;
        strokes = new StrokeHistory(image.getWidth(), image.getHeight());
        result = null;
        resultVersion = -1;
        ++strokesVersion;
        initMillis = Double.NaN;
        segmentMillis = Double.NaN;
        setTitle(TITLE + " - " + name);
        view.show(renderBase(), strokes.layer());
        presegment("Pre-segmenting " + name + " ...");
        updateActions();
    }

    /** Starts a new session on the photo and pre-segments it; any earlier session is abandoned. */
    void presegment(String doing) {
        if (photo == null) return;
        if (session != null) session.abandon();
        final Session started = new Session(photo);
        session = started;
        // A pre-segmentation file beside the photo, used when it fits (tools.Presegment makes them).
        final Path beside = photoPath == null ? null : Presegment.besidePhoto(photoPath);
        noSegmentation = null;
        say(doing);
        progress.setIndeterminate(true);
        progress.setVisible(true);
        cancel.setVisible(true);
        started.worker.execute(() -> {
            final long start = System.nanoTime();
            try {
                if (started.engine == null) started.engine = engines.get();
                final boolean loaded = beside != null && Files.isRegularFile(beside)
                    && started.engine.initFromPresegmentation(started.image, beside);
                if (!loaded) started.engine.init(started.image, started);
                final double millis = (System.nanoTime() - start) / 1e6;
                final boolean previewing = started.engine.previewing();
                SwingUtilities.invokeLater(() -> presegmented(started, millis, previewing, loaded ? beside : null));
            } catch (CancellationException e) {
                SwingUtilities.invokeLater(() -> presegmentEnded(started));
            } catch (LinkageError e) {
                SwingUtilities.invokeLater(() -> presegmentFailed(started, "The segmentation library is missing",
                    "The native library bptsegment could not be loaded:\n" + e.getMessage()
                        + "\nStrokes can still be painted and saved; masks need the library."));
            } catch (RuntimeException | OutOfMemoryError e) {
                SwingUtilities.invokeLater(() -> presegmentFailed(started, "Pre-segmentation failed",
                    "The library could not pre-segment " + photoName + ":\n" + plainWords(e)));
            }
        });
    }

    private void presegmented(Session done, double millis, boolean previewing, Path file) {
        if (done != session) return;
        done.ready = true;
        done.previewing = previewing && !done.fullSeen;
        initMillis = millis;
        // Behind a preview the progress bar and its Cancel stay for the full pre-segmentation.
        if (!done.previewing) presegmentEnded(done);
        updateFacts();
        if (strokesVersion == failedVersion) {
            // The same strokes would fail the same way: wait until they change.
            say("Pre-segmented again. Undo or change the strokes to get a mask.");
            return;
        }
        say(done.previewing ? "Preview: paint strokes now; the full pre-segmentation goes on."
            : (file == null ? "Pre-segmented" : "Pre-segmented from " + file.getFileName())
                + ". Left button: foreground, right button: background.");
        requestSegment();
    }

    /** The full pre-segmentation took over from the preview: the same strokes are segmented again. */
    private void fullTookOver(Session from) {
        if (from != session) return;
        from.fullSeen = true;
        if (!from.previewing) return;
        from.previewing = false;
        presegmentEnded(from);
        say("Pre-segmented in full; the mask now follows the photo's own tree.");
        ++strokesVersion;
        requestSegment();
    }

    /** The full pre-segmentation behind the preview failed, and the library let the photo go. */
    private void fullFailedBehindPreview(Session from, Throwable failure) {
        if (from != session) return;
        from.ready = false;
        from.previewing = false;
        presegmentFailed(from, "Pre-segmentation failed",
            "The library could not pre-segment " + photoName + " in full:\n" + plainWords(failure));
    }

    private void presegmentEnded(Session ended) {
        if (ended != session) return;
        progress.setVisible(false);
        cancel.setVisible(false);
        updateFacts();
        updateActions();
    }

    private void presegmentFailed(Session failed, String title, String text) {
        if (failed != session) return;
        noSegmentation = title;
        presegmentEnded(failed);
        say(title + ".");
        showError(title, text);
    }

    /**
     * The cancel button, also behind a preview: the window goes on without a segmentation until
     * asked again.
     */
    void cancelPresegment() {
        if (session == null || (session.ready && !session.previewing)) return;
        session.abandon();
        noSegmentation = "Pre-segmentation cancelled";
        presegmentEnded(session);
        say("Pre-segmentation cancelled. Strokes can still be painted; Segment > Pre-segment again restarts it.");
    }

    /** Asks for the mask of the current strokes; a newer request supersedes one not yet started. */
    private void requestSegment() {
        if (session == null || !session.ready) return;
        session.runner.submit(new Request(strokesVersion, strokes.codes(), refined));
    }

    private void answered(Session from, Answer answer) {
        if (from != session || !from.ready) return;
        result = answer.result();
        resultVersion = answer.version();
        segmentMillis = answer.millis();
        answeredRefined = answer.refined();
        view.setBase(renderBase(), shown == View.CUT_OUT);
        updateFacts();
    }

    private void segmentFailed(Session from, Throwable failure) {
        if (from != session) return;
        from.ready = false;
        failedVersion = from.segmenting;
        presegment("The library dropped the photo after the failure; pre-segmenting it again ...");
        showError("Segmentation failed", plainWords(failure)
            + "\n\nThe photo is being pre-segmented again; the strokes are kept. Undo the last stroke"
            + "\nor change the strokes to go on.");
    }

    /** A failure of the library in words a user can act on, the library's own text last. */
    static String plainWords(Throwable failure) {
        if (failure instanceof OutOfMemoryError) {
            return "There is not enough memory for this photo (" + failure.getMessage() + ").";
        }
        if (failure instanceof TooManyZonesException tooMany) {
            return "The strokes cut the photo into more zones than the exact mode can take.\n"
                + "Fewer, longer strokes help, or the refined mode (R), which has no zone limit.\n"
                + "(The library said: " + tooMany.libraryMessage() + ")";
        }
        return "The library reported an error: " + failure.getMessage();
    }

    // ---- strokes ------------------------------------------------------------------------

    /** Turns the view's gestures into strokes; the mask follows live while segment is fast. */
    private final class StrokeInput implements ImageView.StrokeInput {
        @Override
        public void begin(boolean background, int x, int y) {
            if (strokes == null) return;
            strokesChanged(strokes.begin(background ? Strokes.Brush.BACKGROUND : brush, controls.radius(), x, y));
            if (liveUpdates()) requestSegment();
        }

        @Override
        public void extend(int x, int y) {
            if (strokes == null || !strokes.drawing()) return;
            strokesChanged(strokes.extend(x, y));
            if (liveUpdates()) requestSegment();
        }

        @Override
        public void end() {
            if (strokes == null || !strokes.end()) return;
            updateActions();
            requestSegment();
        }

        @Override
        public void zoomed(double scale) {
            zoom = scale;
            updateFacts();
        }
    }

    private boolean liveUpdates() {
        return segmentMillis < LIVE_SEGMENT_MILLIS;
    }

    private void strokesChanged(Rectangle pixels) {
        ++strokesVersion;
        view.repaintPixels(pixels);
    }

    /** After an edit of all the codes (undo, redo, clear, load): redraw, re-segment. */
    private void allStrokesChanged() {
        ++strokesVersion;
        view.repaint();
        updateActions();
        requestSegment();
    }

    void undo() {
        if (strokes != null && strokes.undo()) allStrokesChanged();
    }

    void redo() {
        if (strokes != null && strokes.redo()) allStrokesChanged();
    }

    void clearStrokes() {
        if (strokes != null && strokes.clear()) allStrokesChanged();
    }

    /** Replaces the strokes by those of a red/blue strokes image of the photo's size. */
    void loadStrokes(Path file) {
        if (strokes == null) return;
        try {
            final BufferedImage image = readImage(file);
            if (image.getWidth() != strokes.width() || image.getHeight() != strokes.height()) {
                throw new IOException(file.getFileName() + " is " + image.getWidth() + " x " + image.getHeight()
                    + " pixels, the photo " + strokes.width() + " x " + strokes.height() + ".");
            }
            strokes.load(ImageSegmenter.scribbleCodes(image));
            allStrokesChanged();
            say("Strokes loaded from " + file.getFileName() + ".");
        } catch (IOException e) {
            showError("Cannot load the strokes", e.getMessage());
        }
    }

    private void chooseBrush(Strokes.Brush chosen) {
        brush = chosen;
        controls.showBrush(chosen);
    }

    /**
     * Switches between the refined mode (a graph cut along the fine regions, refined at pixel
     * level; every pixel decided) and the exact one (the tree's zones; some pixels may stay
     * undecided), and asks for the mask again.
     */
    void setRefined(boolean on) {
        refined = on;
        controls.showRefined(on);
        ++strokesVersion;
        updateFacts();
        requestSegment();
    }

    // ---- views --------------------------------------------------------------------------

    void showView(View chosen) {
        shown = chosen;
        controls.showView(chosen);
        if (photo != null) view.setBase(renderBase(), chosen == View.CUT_OUT);
    }

    private BufferedImage renderBase() {
        return switch (shown) {
            case OVERLAY -> result != null ? Renderings.overlay(result) : photo;
            case MASK -> result != null ? result.toImage() : Renderings.undecidedMask(photo.getWidth(), photo.getHeight());
            case CUT_OUT -> result != null ? result.toCutout()
                : new BufferedImage(photo.getWidth(), photo.getHeight(), BufferedImage.TYPE_INT_ARGB);
        };
    }

    // ---- saving and closing ---------------------------------------------------------------

    /** The files {@link #saveTo} writes for the photo into a folder. */
    record Saved(Path mask, Path cutOut, Path strokes) {}

    /**
     * Writes the mask, the cut-out (transparent outside the foreground) and the strokes as PNG
     * files named after the photo. The mask and cut-out are those shown, which answer the current
     * strokes only once the library has answered; until then just the strokes are written. Each
     * file is written beside its place and renamed over it ({@link AtomicFile}). Before anything
     * is written, a place that is a symbolic link, a directory, or the photo itself (by another
     * name or a hard link) is refused.
     */
    Saved saveTo(Path folder) throws IOException {
        final String stem = stem(photoName);
        final Saved saved = new Saved(folder.resolve(stem + "-mask.png"), folder.resolve(stem + "-cutout.png"),
            folder.resolve(stem + "-strokes.png"));
        Files.createDirectories(folder);
        for (Path file : List.of(saved.strokes(), saved.mask(), saved.cutOut())) refuseToWrite(file);
        write(strokes.toImage(), saved.strokes());
        strokes.markSaved();
        updateActions();
        if (!maskCurrent()) return new Saved(null, null, saved.strokes());
        write(result.toImage(), saved.mask());
        write(result.toCutout(), saved.cutOut());
        return saved;
    }

    private static void write(BufferedImage image, Path file) throws IOException {
        AtomicFile.writePng(file, image);
    }

    /** Refuses a place that must not be written: see {@link #saveTo}. */
    private void refuseToWrite(Path file) throws IOException {
        final String problem = AtomicFile.problemWith(file);
        if (problem != null) throw new IOException(file.getFileName() + " " + problem + ".");
        if (photoPath != null && Files.exists(file, LinkOption.NOFOLLOW_LINKS) && Files.isSameFile(file, photoPath)) {
            throw new IOException(file.getFileName() + " is the photo itself, which is not overwritten.");
        }
    }

    static String stem(String name) {
        final int dot = name.lastIndexOf('.');
        return dot > 0 ? name.substring(0, dot) : name;
    }

    /** Asks for a folder and saves into it; false when the user backed out or it failed. */
    private boolean saveInteractively() {
        if (photo == null) return false;
        if (photoPath != null && photoPath.toAbsolutePath().getParent() != null) {
            saveChooser.setCurrentDirectory(photoPath.toAbsolutePath().getParent().toFile());
        }
        if (saveChooser.showSaveDialog(this) != JFileChooser.APPROVE_OPTION) return false;
        final File folder = saveChooser.getSelectedFile();
        try {
            final Saved saved = saveTo(folder.toPath());
            say(saved.mask() == null
                ? "Saved the strokes as " + saved.strokes().getFileName() + " (no mask yet: " + whyNoMask() + ")."
                : "Saved " + saved.mask().getFileName() + ", " + saved.cutOut().getFileName() + " and "
                    + saved.strokes().getFileName() + " in " + folder + ".");
            return true;
        } catch (IOException e) {
            showError("Cannot save", "Writing into " + folder + " failed: " + e.getMessage());
            return false;
        }
    }

    private String whyNoMask() {
        if (noSegmentation != null) return noSegmentation.toLowerCase(Locale.ROOT);
        return "the library has not answered yet";
    }

    /** Whether unsaved strokes may go: true when there are none, or the user saved or discarded them. */
    boolean confirmDiscard() {
        if (strokes == null || !strokes.modified()) return true;
        final Object[] choices = {"Save", "Discard", "Cancel"};
        final int choice = JOptionPane.showOptionDialog(this,
            "The strokes on " + photoName + " are not saved. Save them first?", "Unsaved strokes",
            JOptionPane.YES_NO_CANCEL_OPTION, JOptionPane.WARNING_MESSAGE, null, choices, choices[0]);
        if (choice == 0) return saveInteractively();
        return choice == 1;
    }

    private void closeWindow() {
        if (confirmDiscard()) discardAndClose();
    }

    /** Closes the window without asking about unsaved strokes. */
    void discardAndClose() {
        if (session != null) session.abandon();
        session = null;
        dispose();
    }

    // ---- what the tests and the status bar read ------------------------------------------

    /**
     * Whether the photo is pre-segmented in full (no preview answers any more) and the mask shown
     * answers the current strokes.
     */
    boolean settled() {
        return answersStrokes() && !session.previewing;
    }

    /** Whether the mask shown answers the current strokes, from the full tree or a preview. */
    boolean answersStrokes() {
        return reading == 0 && session != null && session.ready && session.runner.idle() && maskCurrent();
    }

    private boolean maskCurrent() {
        return result != null && resultVersion == strokesVersion && (strokes == null || !strokes.drawing());
    }

    /** Whether the masks come from a preview while the full pre-segmentation goes on. */
    boolean previewing() {
        return session != null && session.previewing;
    }

    /** Whether the mask shown came from a preview. */
    boolean resultIsPreview() {
        return result != null && result.isPreview();
    }

    /** Whether a photo is being read or pre-segmented. */
    boolean presegmenting() {
        return reading > 0 || progress.isVisible();
    }

    /** The fraction the progress bar shows, negative while it shows only that work goes on. */
    double progressShown() {
        return progress.isIndeterminate() ? -1 : (double) progress.getValue() / progress.getMaximum();
    }

    byte[] strokeCodes() {
        return strokes == null ? null : strokes.codes();
    }

    byte[] resultCodes() {
        return result == null ? null : result.codes();
    }

    BufferedImage photo() {
        return photo;
    }

    ImageView view() {
        return view;
    }

    String message() {
        return message.getText();
    }

    String facts() {
        return facts.getText();
    }

    private void say(String text) {
        message.setText(text);
    }

    /** The mode is named even before a photo, since the two modes' masks differ. */
    private void updateFacts() {
        final String mode = refined ? "refined mode" : "exact mode";
        if (photo == null) {
            facts.setText(mode);
            return;
        }
        final StringBuilder text = new StringBuilder();
        text.append(photo.getWidth()).append(" x ").append(photo.getHeight()).append(" px");
        if (!Double.isNaN(initMillis)) text.append(String.format(Locale.ROOT, "   init %.0f ms", initMillis));
        if (previewing()) text.append("   preview");
        if (!Double.isNaN(segmentMillis)) {
            text.append(String.format(Locale.ROOT, "   segment %.1f ms%s", segmentMillis, answeredRefined ? " (refined)" : ""));
        }
        text.append(String.format(Locale.ROOT, "   zoom %.0f %%", 100 * zoom));
        text.append("   ").append(mode);
        facts.setText(text.toString());
    }

    private void updateActions() {
        controls.enableUndo(strokes != null && strokes.canUndo(), strokes != null && strokes.canRedo());
    }

    private void showError(String title, String text) {
        view.endGesture();
        JOptionPane.showMessageDialog(this, text, title, JOptionPane.ERROR_MESSAGE);
    }

    // ---- what the menus and the tool bar do, and the status bar ----------------------------

    /** The window's answers to its menus and tool bar. */
    private final class Commands implements PaintControls.Commands {
        @Override
        public void openPhoto() {
            if (photoChooser.showOpenDialog(PaintWindow.this) == JFileChooser.APPROVE_OPTION) {
                PaintWindow.this.openPhoto(photoChooser.getSelectedFile().toPath());
            }
        }

        @Override
        public void loadStrokes() {
            if (strokes != null && strokesChooser.showOpenDialog(PaintWindow.this) == JFileChooser.APPROVE_OPTION) {
                PaintWindow.this.loadStrokes(strokesChooser.getSelectedFile().toPath());
            }
        }

        @Override
        public void save() {
            saveInteractively();
        }

        @Override
        public void quit() {
            closeWindow();
        }

        @Override
        public void undo() {
            PaintWindow.this.undo();
        }

        @Override
        public void redo() {
            PaintWindow.this.redo();
        }

        @Override
        public void clearStrokes() {
            PaintWindow.this.clearStrokes();
        }

        @Override
        public void chooseBrush(Strokes.Brush chosen) {
            PaintWindow.this.chooseBrush(chosen);
        }

        @Override
        public void brushRadius(int radius) {
            view.setBrushRadius(radius);
        }

        @Override
        public void showView(View chosen) {
            PaintWindow.this.showView(chosen);
        }

        @Override
        public void fit() {
            view.fit();
        }

        @Override
        public void actualSize() {
            view.actualSize();
        }

        @Override
        public void zoomIn() {
            view.zoomIn();
        }

        @Override
        public void zoomOut() {
            view.zoomOut();
        }

        @Override
        public void presegmentAgain() {
            presegment("Pre-segmenting " + photoName + " ...");
        }

        @Override
        public void setRefined(boolean on) {
            PaintWindow.this.setRefined(on);
        }
    }

    private JComponent statusBar() {
        final JPanel bar = new JPanel(new BorderLayout(8, 0));
        bar.setBorder(BorderFactory.createEmptyBorder(3, 6, 3, 6));
        bar.add(message, BorderLayout.CENTER);
        final JPanel right = new JPanel(new FlowLayout(FlowLayout.RIGHT, 6, 0));
        progress.setPreferredSize(new Dimension(160, progress.getPreferredSize().height));
        progress.setVisible(false);
        cancel.setVisible(false);
        cancel.setFocusable(false);
        cancel.addActionListener(e -> cancelPresegment());
        right.add(progress);
        right.add(cancel);
        right.add(facts);
        bar.add(right, BorderLayout.EAST);
        return bar;
    }

    /** Opens a photo dropped on the window. */
    private final class PhotoDrop extends TransferHandler {
        private static final long serialVersionUID = 1L;

        @Override
        public boolean canImport(TransferSupport support) {
            return support.isDataFlavorSupported(DataFlavor.javaFileListFlavor);
        }

        @Override
        public boolean importData(TransferSupport support) {
            try {
                final List<?> files = (List<?>) support.getTransferable().getTransferData(DataFlavor.javaFileListFlavor);
                if (files.isEmpty()) return false;
                final Path file = ((File) files.get(0)).toPath();
                SwingUtilities.invokeLater(() -> openPhoto(file));
                return true;
            } catch (Exception e) {
                return false;
            }
        }
    }

    /** Where a pixel of the photo lies on the screen (for driving the window). */
    Point screenPointOf(int x, int y) {
        final Point p = view.viewPoint(x, y);
        SwingUtilities.convertPointToScreen(p, view);
        return p;
    }

    /** The component whose screen area shows the whole window, for screenshots. */
    Component content() {
        return getRootPane();
    }
}
