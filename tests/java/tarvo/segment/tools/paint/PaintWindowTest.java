package tarvo.segment.tools.paint;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static tarvo.segment.tools.paint.WindowDriver.onEdt;

import java.awt.Component;
import java.awt.Container;
import java.awt.event.KeyEvent;
import java.awt.event.WindowEvent;
import java.awt.image.BufferedImage;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.Arrays;
import java.util.Random;
import java.util.concurrent.CancellationException;
import java.util.concurrent.atomic.AtomicInteger;

import javax.imageio.ImageIO;
import javax.swing.JCheckBoxMenuItem;
import javax.swing.JMenu;
import javax.swing.JMenuItem;
import javax.swing.JToggleButton;
import javax.swing.SwingUtilities;

import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

import tarvo.segment.algorithm.BptSegmenter;
import tarvo.segment.algorithm.TestImages;
import tarvo.segment.image.ImageSegmenter;
import tarvo.segment.image.Mask;
import tarvo.segment.tools.Presegment;

/** The paint window on a real display, driven with the mouse and keyboard. */
@Tag("window")
class PaintWindowTest {
    /** Photo-pixel polylines on the coffee photo (600 x 400). */
    private static final int[] CUP = {232, 140, 290, 152, 350, 140};
    private static final int[] CUP_BODY = {205, 205, 250, 240, 300, 252, 352, 230};
    private static final int[] TABLE = {20, 390, 20, 140, 90, 40, 160, 8, 450, 8, 560, 60, 585, 160, 585, 390};
    private static final int[] SPOON = {362, 258, 368, 305};

    @TempDir
    Path dir;

    private static Path coffee() {
        return TestImages.examples().resolve("photos").resolve("coffee.png");
    }

    /** A window on the coffee photo, pre-segmented by the library. */
    private static WindowDriver onCoffee() {
        return presegmentCoffee(WindowDriver.show(NativeEngine::new));
    }

    /** As {@link #onCoffee()}, the window in the refined mode or the exact one. */
    private static WindowDriver onCoffee(boolean refined) {
        return presegmentCoffee(WindowDriver.show(NativeEngine::new, refined));
    }

    private static WindowDriver presegmentCoffee(WindowDriver driver) {
        onEdt(() -> driver.window.openPhoto(coffee()));
        driver.awaitPresegmented();
        return driver;
    }

    /** The tool bar's Refined button. */
    private static JToggleButton refinedButton(PaintWindow window) {
        final JToggleButton button = findRefinedButton(window.getContentPane());
        assertNotNull(button, "the tool bar has a Refined button");
        return button;
    }

    private static JToggleButton findRefinedButton(Container parent) {
        for (Component c : parent.getComponents()) {
            if (c instanceof JToggleButton button && button.getText().equals("Refined")) return button;
            if (c instanceof Container child) {
                final JToggleButton found = findRefinedButton(child);
                if (found != null) return found;
            }
        }
        return null;
    }

    /** The Segment menu's refined mode item. */
    private static JCheckBoxMenuItem refinedItem(PaintWindow window) {
        for (int m = 0; m < window.getJMenuBar().getMenuCount(); ++m) {
            final JMenu menu = window.getJMenuBar().getMenu(m);
            for (int i = 0; i < menu.getItemCount(); ++i) {
                final JMenuItem item = menu.getItem(i);
                if (item instanceof JCheckBoxMenuItem check && check.getText().startsWith("Refined mode")) return check;
            }
        }
        throw new AssertionError("the menus have a refined mode item");
    }

    /** Checks the mode that the button, the menu item and the facts line show. */
    private static void assertModeShown(PaintWindow window, boolean refined) {
        assertEquals(refined, onEdt(() -> refinedButton(window).isSelected()), "the Refined button");
        assertEquals(refined, onEdt(() -> refinedItem(window).isSelected()), "the refined mode menu item");
        final String facts = onEdt(window::facts);
        assertTrue(facts.endsWith(refined ? "refined mode" : "exact mode"), facts);
    }

    /** What the library itself returns for the photo and stroke codes. */
    private static byte[] libraryMask(BufferedImage photo, byte[] strokes) {
        return libraryMask(photo, strokes, false);
    }

    private static byte[] libraryMask(BufferedImage photo, byte[] strokes, boolean refined) {
        final byte[] result = new byte[strokes.length];
        try (BptSegmenter segmenter = new BptSegmenter()) {
            segmenter.init(ImageSegmenter.rgbBytes(photo), photo.getWidth(), photo.getHeight());
            if (refined) {
                segmenter.segmentRefined(strokes, result);
            } else {
                segmenter.segment(strokes, result);
            }
        }
        return result;
    }

    private static int count(byte[] codes, byte code) {
        int n = 0;
        for (byte c : codes) n += c == code ? 1 : 0;
        return n;
    }

    @Test
    void strokesGiveTheLibrarysMaskUndoRedoAndSaveThatReopens() throws IOException {
        final WindowDriver driver = onCoffee(false);
        try {
            final PaintWindow window = driver.window;
            assertTrue(onEdt(window::facts).startsWith("600 x 400 px   init "), onEdt(window::facts));
            assertModeShown(window, false);

            driver.foregroundStroke(CUP);
            driver.foregroundStroke(CUP_BODY);
            driver.backgroundStroke(TABLE);
            driver.awaitMask();
            final byte[] strokes = onEdt(window::strokeCodes);
            assertEquals(BptSegmenter.FOREGROUND, strokes[152 * 600 + 290], "the cup stroke lands on the cup");
            assertEquals(BptSegmenter.BACKGROUND, strokes[8 * 600 + 300]);
            assertEquals(BptSegmenter.UNDECIDED, strokes[300 * 600 + 300]);
            final byte[] mask = onEdt(window::resultCodes);
            final BufferedImage photo = onEdt(window::photo);
            assertArrayEquals(libraryMask(photo, strokes), mask);
            assertEquals(BptSegmenter.FOREGROUND, mask[180 * 600 + 290], "the cup is foreground");
            assertEquals(BptSegmenter.BACKGROUND, mask[30 * 600 + 40], "the table is background");
            assertTrue(onEdt(window::facts).contains("segment "), onEdt(window::facts));
            driver.screenshot("paint-overlay");

            driver.backgroundStroke(SPOON);
            driver.awaitMask();
            final byte[] corrected = onEdt(window::resultCodes);
            assertFalse(Arrays.equals(mask, corrected), "the spoon stroke changes the mask");
            assertArrayEquals(libraryMask(photo, onEdt(window::strokeCodes)), corrected);

            driver.undoKey();
            driver.awaitMask();
            assertArrayEquals(strokes, onEdt(window::strokeCodes));
            assertArrayEquals(mask, onEdt(window::resultCodes), "undo returns the previous mask");
            driver.redoKey();
            driver.awaitMask();
            assertArrayEquals(corrected, onEdt(window::resultCodes), "redo brings the spoon stroke back");

            onEdt(() -> window.showView(PaintWindow.View.CUT_OUT));
            driver.screenshot("paint-cutout");
            onEdt(() -> window.showView(PaintWindow.View.MASK));
            driver.screenshot("paint-mask");
            onEdt(() -> window.showView(PaintWindow.View.OVERLAY));

            final PaintWindow.Saved saved = onEdt(() -> window.saveTo(dir));
            final BufferedImage maskFile = ImageIO.read(saved.mask().toFile());
            final BufferedImage cutOut = ImageIO.read(saved.cutOut().toFile());
            for (int i = 0; i < corrected.length; ++i) {
                final int x = i % 600;
                final int y = i / 600;
                final int grey = corrected[i] == BptSegmenter.FOREGROUND ? 255
                    : corrected[i] == BptSegmenter.BACKGROUND ? 0 : Mask.UNDECIDED_GREY;
                assertEquals(grey, maskFile.getRaster().getSample(x, y, 0), "mask at " + x + ", " + y);
                final int expected = corrected[i] == BptSegmenter.FOREGROUND ? photo.getRGB(x, y) | 0xFF000000 : 0;
                assertEquals(expected, cutOut.getRGB(x, y), "cut-out at " + x + ", " + y);
            }

            // The saved strokes reopen the same on a fresh copy of the photo.
            final byte[] savedStrokes = onEdt(window::strokeCodes);
            onEdt(() -> window.openPhoto(coffee()));
            driver.awaitPresegmented();
            assertEquals(0, count(onEdt(window::strokeCodes), BptSegmenter.FOREGROUND));
            onEdt(() -> window.loadStrokes(saved.strokes()));
            driver.awaitMask();
            assertArrayEquals(savedStrokes, onEdt(window::strokeCodes));
            assertArrayEquals(corrected, onEdt(window::resultCodes));
        } finally {
            driver.close();
        }
    }

    /** The message of the IOException that a call on the event thread threw. */
    private static String ioFailureOf(java.util.concurrent.Callable<?> call) {
        try {
            onEdt(call);
        } catch (IllegalStateException e) {
            if (e.getCause() instanceof IOException io) return io.getMessage();
            throw e;
        }
        return "<no failure>";
    }

    // Saving refuses, before it writes anything, a link at a file it writes and a file that is
    // the photo by another name; a save that goes through leaves no temporary file.
    @Test
    void saveNeverWritesThroughLinksOrOverThePhoto() throws IOException {
        final Path photo = Files.copy(coffee(), dir.resolve("cup.png"));
        final byte[] photoBytes = Files.readAllBytes(photo);
        final Path victim = Files.writeString(dir.resolve("victim.txt"), "keep me");
        final WindowDriver driver = WindowDriver.show(NativeEngine::new);
        try {
            final PaintWindow window = driver.window;
            onEdt(() -> window.openPhoto(photo));
            driver.awaitPresegmented();
            driver.foregroundStroke(CUP);
            driver.backgroundStroke(TABLE);
            driver.awaitMask();

            final Path mask = Files.createSymbolicLink(dir.resolve("cup-mask.png"), victim);
            assertEquals("cup-mask.png is a symbolic link, which is not followed.", ioFailureOf(() -> window.saveTo(dir)));
            Files.delete(mask);
            final Path strokes = Files.createLink(dir.resolve("cup-strokes.png"), photo);
            assertEquals("cup-strokes.png is the photo itself, which is not overwritten.",
                ioFailureOf(() -> window.saveTo(dir)));
            assertArrayEquals(photoBytes, Files.readAllBytes(photo));
            assertEquals("keep me", Files.readString(victim));
            assertFalse(Files.exists(dir.resolve("cup-cutout.png")), "nothing is written when a place is refused");
            Files.delete(strokes);

            final PaintWindow.Saved saved = onEdt(() -> window.saveTo(dir));
            assertNotNull(saved.mask());
            try (java.util.stream.Stream<Path> files = Files.list(dir)) {
                assertEquals(java.util.List.of("cup-cutout.png", "cup-mask.png", "cup-strokes.png", "cup.png", "victim.txt"),
                    files.map(f -> f.getFileName().toString()).sorted().toList());
            }
            assertArrayEquals(photoBytes, Files.readAllBytes(photo));
        } finally {
            driver.close();
        }
    }

    @Test
    void aFreshWindowIsInTheRefinedModeAndRSwitchesToTheExactModeAndBack() {
        final WindowDriver driver = WindowDriver.show(NativeEngine::new);
        try {
            final PaintWindow window = driver.window;
            assertEquals("refined mode", onEdt(window::facts), "the mode is named before there is a photo");
            assertModeShown(window, true);
            presegmentCoffee(driver);
            assertModeShown(window, true);

            driver.foregroundStroke(CUP);
            driver.foregroundStroke(CUP_BODY);
            driver.backgroundStroke(TABLE);
            driver.awaitMask();
            final byte[] strokes = onEdt(window::strokeCodes);
            final BufferedImage photo = onEdt(window::photo);
            final byte[] refined = onEdt(window::resultCodes);
            assertArrayEquals(libraryMask(photo, strokes, true), refined, "the first mask is the refined mode's");
            assertEquals(0, count(refined, BptSegmenter.UNDECIDED), "the refined mode decides every pixel");
            assertTrue(onEdt(window::facts).contains(" ms (refined)   "), onEdt(window::facts));
            driver.screenshot("paint-refined");

            driver.key(KeyEvent.VK_R);
            assertModeShown(window, false);  // at once, before the library answers
            driver.awaitMask();
            final byte[] exact = onEdt(window::resultCodes);
            assertArrayEquals(libraryMask(photo, strokes), exact);
            assertFalse(Arrays.equals(exact, refined), "the modes give other masks");
            assertFalse(onEdt(window::facts).contains("(refined)"), onEdt(window::facts));
            assertModeShown(window, false);

            driver.key(KeyEvent.VK_R);
            assertModeShown(window, true);
            driver.awaitMask();
            assertArrayEquals(refined, onEdt(window::resultCodes));
            assertTrue(onEdt(window::facts).contains(" ms (refined)   "), onEdt(window::facts));
        } finally {
            driver.close();
        }
    }

    @Test
    void theRefinedButtonAndMenuItemSwitchTheModeToo() {
        final WindowDriver driver = onCoffee();
        try {
            final PaintWindow window = driver.window;
            driver.foregroundStroke(CUP);
            driver.foregroundStroke(CUP_BODY);
            driver.backgroundStroke(TABLE);
            driver.awaitMask();
            final byte[] strokes = onEdt(window::strokeCodes);
            final BufferedImage photo = onEdt(window::photo);
            final byte[] refined = onEdt(window::resultCodes);
            assertArrayEquals(libraryMask(photo, strokes, true), refined);

            onEdt(() -> refinedButton(window).doClick());
            assertModeShown(window, false);
            driver.awaitMask();
            assertArrayEquals(libraryMask(photo, strokes), onEdt(window::resultCodes),
                "the button chose the exact mode");
            assertFalse(Arrays.equals(refined, onEdt(window::resultCodes)), "the modes give other masks");

            onEdt(() -> refinedItem(window).doClick());
            assertModeShown(window, true);
            driver.awaitMask();
            assertArrayEquals(libraryMask(photo, strokes, true), onEdt(window::resultCodes),
                "the item chose the refined mode");
        } finally {
            driver.close();
        }
    }

    @Test
    void aWindowOpenedInTheExactModeShowsTheExactMask() {
        final WindowDriver driver = WindowDriver.show(NativeEngine::new, false);
        try {
            final PaintWindow window = driver.window;
            assertEquals("exact mode", onEdt(window::facts));
            assertModeShown(window, false);
            presegmentCoffee(driver);
            driver.foregroundStroke(CUP);
            driver.backgroundStroke(TABLE);
            driver.awaitMask();
            assertArrayEquals(libraryMask(onEdt(window::photo), onEdt(window::strokeCodes)),
                onEdt(window::resultCodes));
            assertFalse(onEdt(window::facts).contains("(refined)"), onEdt(window::facts));
            assertModeShown(window, false);
        } finally {
            driver.close();
        }
    }

    @Test
    void eraserAndBrushSizeKeysChangeTheStroke() {
        final WindowDriver driver = onCoffee();
        try {
            final PaintWindow window = driver.window;
            for (int i = 0; i < 3; ++i) driver.key(KeyEvent.VK_CLOSE_BRACKET);
            driver.foregroundStroke(100, 100, 200, 100);
            driver.awaitMask();
            final int wide = count(onEdt(window::strokeCodes), BptSegmenter.FOREGROUND);
            // Radius 4 + 3 = 7 along 100 pixels: about 15 rows of 101 columns, rounded caps.
            assertTrue(wide > 14 * 101 && wide < 16 * 115, "pixels " + wide);
            driver.key(KeyEvent.VK_E);
            driver.foregroundStroke(150, 80, 150, 120);
            driver.awaitMask();
            final byte[] erased = onEdt(window::strokeCodes);
            assertEquals(BptSegmenter.UNDECIDED, erased[100 * 600 + 150], "the eraser crossed here");
            assertEquals(BptSegmenter.FOREGROUND, erased[100 * 600 + 110]);
        } finally {
            driver.close();
        }
    }

    @Test
    void unsavedStrokesPromptBeforeAnotherPhotoOrClosing() {
        final WindowDriver driver = onCoffee();
        try {
            final PaintWindow window = driver.window;
            driver.foregroundStroke(CUP);
            driver.awaitMask();
            final Path cat = TestImages.examples().resolve("photos").resolve("chelsea.png");

            SwingUtilities.invokeLater(() -> window.openPhoto(cat));
            assertEquals("Unsaved strokes: The strokes on coffee.png are not saved. Save them first?",
                driver.answerDialog("Cancel"));
            driver.awaitMask();
            assertEquals(600, onEdt(() -> window.photo().getWidth()), "cancel keeps the photo");
            assertTrue(count(onEdt(window::strokeCodes), BptSegmenter.FOREGROUND) > 0, "and its strokes");

            SwingUtilities.invokeLater(() -> window.dispatchEvent(new WindowEvent(window, WindowEvent.WINDOW_CLOSING)));
            driver.answerDialog("Cancel");
            driver.awaitMask();
            assertTrue(onEdt(window::isDisplayable), "cancel keeps the window open");

            SwingUtilities.invokeLater(() -> window.openPhoto(cat));
            driver.answerDialog("Discard");
            driver.awaitPresegmented();
            assertEquals(451, onEdt(() -> window.photo().getWidth()));
            assertTrue(onEdt(window::strokeCodes).length == 451 * 300);
            assertEquals(0, count(onEdt(window::strokeCodes), BptSegmenter.FOREGROUND));

            onEdt(() -> window.dispatchEvent(new WindowEvent(window, WindowEvent.WINDOW_CLOSING)));
            assertFalse(onEdt(window::isDisplayable), "no strokes: it closes without asking");
        } finally {
            driver.close();
        }
    }

    /** The native engine, counting its pre-segmentations and failed segment calls. */
    private static final class Counting implements Engine {
        static final AtomicInteger inits = new AtomicInteger();
        static final AtomicInteger failures = new AtomicInteger();
        private final NativeEngine engine = new NativeEngine();

        @Override
        public void init(BufferedImage photo, Progress progress) {
            inits.incrementAndGet();
            engine.init(photo, progress);
        }

        @Override
        public Mask segment(byte[] strokes, ImageSegmenter.Mode mode) {
            try {
                return engine.segment(strokes, mode);
            } catch (RuntimeException e) {
                failures.incrementAndGet();
                throw e;
            }
        }

        @Override
        public void close() {
            engine.close();
        }
    }

    /** Counts the pre-segmentations that came from a file and those computed. */
    private static final class FileCounting implements Engine {
        static final AtomicInteger inits = new AtomicInteger();
        static final AtomicInteger loads = new AtomicInteger();
        private final NativeEngine engine = new NativeEngine();

        @Override
        public void init(BufferedImage photo, Progress progress) {
            inits.incrementAndGet();
            engine.init(photo, progress);
        }

        @Override
        public boolean initFromPresegmentation(BufferedImage photo, Path file) {
            final boolean loaded = engine.initFromPresegmentation(photo, file);
            if (loaded) loads.incrementAndGet();
            return loaded;
        }

        @Override
        public Mask segment(byte[] strokes, ImageSegmenter.Mode mode) {
            return engine.segment(strokes, mode);
        }

        @Override
        public void close() {
            engine.close();
        }
    }

    /** A fitting file beside the photo is read; one of another photo is passed over. */
    @Test
    void aPresegmentationFileBesideThePhotoIsUsedWhenItFits() throws IOException {
        final Path photo = Files.copy(coffee(), dir.resolve("coffee.png"));
        final BufferedImage image = ImageIO.read(photo.toFile());
        try (ImageSegmenter segmenter = new ImageSegmenter()) {
            segmenter.init(image);
            segmenter.savePresegmentation(Presegment.besidePhoto(photo));
        }
        final Path other = Files.copy(coffee(), dir.resolve("other.png"));
        final BufferedImage changed = ImageIO.read(other.toFile());
        changed.setRGB(0, 0, 0x010203);
        ImageIO.write(changed, "png", other.toFile());
        Files.copy(Presegment.besidePhoto(photo), Presegment.besidePhoto(other));
        FileCounting.inits.set(0);
        FileCounting.loads.set(0);
        final WindowDriver driver = WindowDriver.show(FileCounting::new, false);
        try {
            final PaintWindow window = driver.window;
            onEdt(() -> window.openPhoto(other));
            driver.awaitPresegmented();
            assertEquals(1, FileCounting.inits.get());
            assertEquals(0, FileCounting.loads.get());
            assertTrue(onEdt(window::message).startsWith("Pre-segmented. "), onEdt(window::message));

            onEdt(() -> window.openPhoto(photo));
            driver.await("pre-segmented from the file", () -> FileCounting.loads.get() == 1 && !window.presegmenting());
            assertEquals(1, FileCounting.inits.get());
            assertTrue(onEdt(window::message).startsWith("Pre-segmented from coffee.png.bptseg."), onEdt(window::message));
            driver.foregroundStroke(CUP);
            driver.backgroundStroke(TABLE);
            driver.awaitMask();
            assertArrayEquals(libraryMask(image, onEdt(window::strokeCodes)), onEdt(window::resultCodes));
        } finally {
            driver.close();
        }
    }

    /** Noise with a checkerboard of strokes on it: far more zones than the exact mode can take. */
    @Test
    void aFailedSegmentIsExplainedAndThePhotoPresegmentedAgain() throws IOException {
        final int side = 200;
        final BufferedImage noise = new BufferedImage(side, side, BufferedImage.TYPE_INT_RGB);
        final BufferedImage checkerboard = new BufferedImage(side, side, BufferedImage.TYPE_INT_ARGB);
        final java.util.Random random = new Random(21);
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                noise.setRGB(x, y, random.nextInt(1 << 24));
                checkerboard.setRGB(x, y, (x + y) % 2 == 0 ? Renderings.FOREGROUND_ARGB : Renderings.BACKGROUND_ARGB);
            }
        }
        final Path photo = dir.resolve("noise.png");
        final Path strokes = dir.resolve("noise-strokes.png");
        ImageIO.write(noise, "png", photo.toFile());
        ImageIO.write(checkerboard, "png", strokes.toFile());

        final WindowDriver driver = WindowDriver.show(Counting::new, false);
        try {
            final PaintWindow window = driver.window;
            onEdt(() -> window.openPhoto(photo));
            driver.awaitPresegmented();
            assertEquals(1, Counting.inits.get());
            SwingUtilities.invokeLater(() -> window.loadStrokes(strokes));
            final String dialog = driver.dismissDialog();
            assertTrue(dialog.startsWith("Segmentation failed: The strokes cut the photo into more zones"), dialog);
            assertTrue(dialog.contains("(The library said: neighbourhoods_ExtractReg -> TOO MANY REGIONS!)"), dialog);
            driver.await("pre-segmented again", () -> Counting.inits.get() == 2 && !window.presegmenting());
            assertEquals("Pre-segmented again. Undo or change the strokes to get a mask.", onEdt(window::message));
            assertEquals(1, Counting.failures.get(), "the failing strokes are not sent again");

            driver.undoKey();
            driver.awaitMask();
            assertEquals(side * side, count(onEdt(window::resultCodes), BptSegmenter.UNDECIDED));
            driver.key(KeyEvent.VK_R);  // the refined mode takes those strokes
            driver.redoKey();
            driver.awaitMask();
            assertEquals(0, count(onEdt(window::resultCodes), BptSegmenter.UNDECIDED));
            assertEquals(2, Counting.inits.get());
            assertEquals(1, Counting.failures.get());
        } finally {
            driver.close();
        }
    }

    @Test
    void aMissingLibraryIsExplainedAndStrokesStillPaint() {
        final WindowDriver driver = WindowDriver.show(() -> {
            throw new UnsatisfiedLinkError("no bptsegment in java.library.path");
        });
        try {
            final PaintWindow window = driver.window;
            onEdt(() -> window.openPhoto(coffee()));
            final String dialog = driver.dismissDialog();
            assertTrue(dialog.startsWith("The segmentation library is missing: "), dialog);
            assertTrue(dialog.contains("no bptsegment in java.library.path"), dialog);
            driver.foregroundStroke(CUP);
            assertTrue(count(onEdt(window::strokeCodes), BptSegmenter.FOREGROUND) > 0);
            assertNull(onEdt(window::resultCodes));
            assertFalse(onEdt(window::settled));
        } finally {
            driver.close();
        }
    }

    @Test
    void anUnreadablePhotoIsExplainedAndTheWindowKeepsItsPhoto() throws IOException {
        final Path notAnImage = Files.writeString(dir.resolve("notes.png"), "not a picture");
        final WindowDriver driver = onCoffee();
        try {
            final PaintWindow window = driver.window;
            onEdt(() -> window.openPhoto(notAnImage));
            final String dialog = driver.dismissDialog();
            assertTrue(dialog.startsWith("Cannot open the photo: "), dialog);
            assertTrue(dialog.endsWith("is not an image in a format this Java can read."), dialog);
            assertEquals(600, onEdt(() -> window.photo().getWidth()));
            driver.foregroundStroke(CUP);
            driver.backgroundStroke(TABLE);
            driver.awaitMask();
        } finally {
            driver.close();
        }
    }

    /** The native engine, noting how its pre-segmentations end. */
    private static final class Watched implements Engine {
        static final CountDownLatch cancelled = new CountDownLatch(1);
        static final AtomicInteger finished = new AtomicInteger();
        /** Without previews: the cancel comes while init itself runs. */
        private final NativeEngine engine = new NativeEngine(Integer.MAX_VALUE);

        @Override
        public void init(BufferedImage photo, Progress progress) {
            try {
                engine.init(photo, progress);
                finished.incrementAndGet();
            } catch (CancellationException e) {
                cancelled.countDown();
                throw e;
            }
        }

        @Override
        public Mask segment(byte[] strokes, ImageSegmenter.Mode mode) {
            return engine.segment(strokes, mode);
        }

        @Override
        public void close() {
            engine.close();
        }
    }

    @Test
    void cancelStopsTheLibrarysPresegmentationMidway() throws InterruptedException {
        final WindowDriver driver = WindowDriver.show(Watched::new);
        try {
            final PaintWindow window = driver.window;
            onEdt(() -> window.openPhoto(TestImages.examples().resolve("photos").resolve("kite-2560x1600.jpg")));
            driver.await("the library reports progress", () -> window.progressShown() > 0);
            onEdt(window::cancelPresegment);
            assertTrue(Watched.cancelled.await(30, TimeUnit.SECONDS), "the library's init ends with the cancel");
            assertEquals(0, Watched.finished.get());
            assertFalse(onEdt(window::presegmenting));
        } finally {
            driver.close();
        }
    }

    /** An engine whose pre-segmentation waits for the test, to cancel it midway. */
    private static final class Blocking implements Engine {
        static final CountDownLatch started = new CountDownLatch(1);
        static final CountDownLatch release = new CountDownLatch(1);
        static final CountDownLatch closed = new CountDownLatch(1);

        @Override
        public void init(BufferedImage photo, Progress progress) {
            progress.report(0.25);
            started.countDown();
            try {
                release.await();
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
            if (progress.cancelled()) throw new CancellationException();
        }

        @Override
        public Mask segment(byte[] strokes, ImageSegmenter.Mode mode) {
            throw new AssertionError("an abandoned engine is never asked to segment");
        }

        @Override
        public void close() {
            closed.countDown();
        }
    }

    @Test
    void cancelLeavesTheWindowWorkingAndClosesTheAbandonedEngine() throws InterruptedException {
        final WindowDriver driver = WindowDriver.show(Blocking::new);
        try {
            final PaintWindow window = driver.window;
            onEdt(() -> window.openPhoto(coffee()));
            assertTrue(Blocking.started.await(30, TimeUnit.SECONDS));
            assertTrue(onEdt(window::presegmenting));
            driver.await("the progress bar shows a quarter", () -> window.progressShown() == 0.25);
            driver.screenshot("paint-presegmenting");
            onEdt(window::cancelPresegment);
            assertFalse(onEdt(window::presegmenting));
            assertTrue(onEdt(window::message).startsWith("Pre-segmentation cancelled."), onEdt(window::message));
            driver.foregroundStroke(CUP);
            driver.backgroundStroke(TABLE);
            assertTrue(count(onEdt(window::strokeCodes), BptSegmenter.BACKGROUND) > 0);
            Blocking.release.countDown();
            assertTrue(Blocking.closed.await(30, TimeUnit.SECONDS), "the abandoned engine is closed");
            assertNull(onEdt(window::resultCodes));
            assertNotNull(onEdt(window::photo));
        } finally {
            driver.close();
        }
    }

    /** The preview's pixel target of the window test: coffee's 600 x 400 become 173 x 115. */
    private static final int PREVIEW_PIXELS = 20000;

    /**
     * The library's engine with small previews, whose full pre-segmentation waits at its first
     * progress report until the test opens it (or the window abandons the engine).
     */
    private static final class HeldFull implements Engine {
        final NativeEngine engine = new NativeEngine(PREVIEW_PIXELS);
        final CountDownLatch open = new CountDownLatch(1);
        final CountDownLatch closed = new CountDownLatch(1);

        @Override
        public void init(BufferedImage photo, Progress progress) {
            engine.init(photo, new Progress() {
                @Override
                public void report(double fraction) {
                    try {
                        while (!progress.cancelled() && !open.await(10, TimeUnit.MILLISECONDS)) {
                            // held
                        }
                    } catch (InterruptedException e) {
                        Thread.currentThread().interrupt();
                    }
                    progress.report(fraction);
                }

                @Override
                public boolean cancelled() {
                    return progress.cancelled();
                }

                @Override
                public void fullReady() {
                    progress.fullReady();
                }

                @Override
                public void fullFailed(Throwable failure) {
                    progress.fullFailed(failure);
                }
            });
        }

        @Override
        public boolean previewing() {
            return engine.previewing();
        }

        @Override
        public Mask segment(byte[] strokes, ImageSegmenter.Mode mode) {
            return engine.segment(strokes, mode);
        }

        @Override
        public void close() {
            open.countDown();
            engine.close();
            closed.countDown();
        }
    }

    /** What the library's preview of the photo gives for the strokes, its full tree held back. */
    private static byte[] previewMask(BufferedImage photo, byte[] strokes) {
        final CountDownLatch taken = new CountDownLatch(1);
        try (ImageSegmenter segmenter = new ImageSegmenter()) {
            segmenter.setPreviewPixels(PREVIEW_PIXELS);
            segmenter.initPreview(photo, new tarvo.segment.image.PreviewListener() {
                @Override
                public void fullReady() {}

                @Override
                public boolean progress(double fraction) {
                    try {
                        taken.await();
                    } catch (InterruptedException e) {
                        return false;
                    }
                    return true;
                }
            });
            try {
                final Mask mask = segmenter.segment(strokes, ImageSegmenter.Mode.REFINED);
                assertTrue(mask.isPreview());
                return mask.codes();
            } finally {
                taken.countDown();
            }
        }
    }

    // Strokes start on the preview, the status bar says so, and once the full tree has taken over
    // the same strokes give the library's own mask.
    @Test
    void strokesStartOnThePreviewAndTheFullTreeRedoesTheMask() {
        final HeldFull held = new HeldFull();
        final WindowDriver driver = WindowDriver.show(() -> held);
        try {
            final PaintWindow window = driver.window;
            onEdt(() -> window.openPhoto(coffee()));
            driver.await("the preview answers", () -> window.previewing() && window.answersStrokes());
            assertTrue(onEdt(window::presegmenting), "the progress bar stays for the full pre-segmentation");
            assertTrue(onEdt(window::facts).contains("   preview"), onEdt(window::facts));
            assertTrue(onEdt(window::message).startsWith("Preview:"), onEdt(window::message));
            driver.foregroundStroke(CUP);
            driver.foregroundStroke(CUP_BODY);
            driver.backgroundStroke(TABLE);
            driver.await("the preview answers the strokes", window::answersStrokes);
            assertFalse(onEdt(window::settled), "not settled while a preview answers");
            final byte[] strokes = onEdt(window::strokeCodes);
            assertTrue(onEdt(window::resultIsPreview));
            assertTrue(onEdt(window::previewing));
            final BufferedImage photo = onEdt(window::photo);
            assertArrayEquals(previewMask(photo, strokes), onEdt(window::resultCodes));
            driver.screenshot("paint-preview");

            held.open.countDown();
            driver.await("the full tree has taken over",
                () -> !window.previewing() && window.settled() && !window.resultIsPreview());
            assertFalse(onEdt(window::facts).contains("preview"), onEdt(window::facts));
            assertFalse(onEdt(window::presegmenting));
            assertArrayEquals(strokes, onEdt(window::strokeCodes));
            final byte[] full = libraryMask(photo, strokes, true);
            assertArrayEquals(full, onEdt(window::resultCodes));
            driver.screenshot("paint-preview-full");
        } finally {
            driver.close();
        }
    }

    // Cancel behind a preview stops the full pre-segmentation and lets the library go: the
    // engine is closed, and no further mask comes.
    @Test
    void cancelBehindAPreviewStopsTheFullPresegmentation() {
        final HeldFull held = new HeldFull();
        final WindowDriver driver = WindowDriver.show(() -> held);
        try {
            final PaintWindow window = driver.window;
            onEdt(() -> window.openPhoto(coffee()));
            driver.await("the preview answers", () -> window.previewing() && window.answersStrokes());
            onEdt(window::cancelPresegment);
            assertFalse(onEdt(window::presegmenting));
            assertFalse(onEdt(window::previewing));
            assertTrue(onEdt(window::message).startsWith("Pre-segmentation cancelled."), onEdt(window::message));
            driver.await("the engine is closed", () -> held.closed.getCount() == 0);
            assertFalse(held.engine.previewing(), "the closed segmenter holds no preview");
            driver.foregroundStroke(CUP);
            assertFalse(onEdt(window::answersStrokes), "no mask answers strokes after the cancel");
        } finally {
            driver.close();
        }
    }
}
