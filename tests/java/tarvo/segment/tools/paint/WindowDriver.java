package tarvo.segment.tools.paint;

import static org.junit.jupiter.api.Assertions.fail;

import java.awt.AWTException;
import java.awt.Point;
import java.awt.Rectangle;
import java.awt.Robot;
import java.awt.Window;
import java.awt.event.InputEvent;
import java.awt.event.KeyEvent;
import java.awt.image.BufferedImage;
import java.io.IOException;
import java.io.UncheckedIOException;
import java.lang.reflect.InvocationTargetException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.concurrent.Callable;
import java.util.concurrent.atomic.AtomicReference;
import java.util.function.BooleanSupplier;

import javax.imageio.ImageIO;
import javax.swing.JDialog;
import javax.swing.JOptionPane;
import javax.swing.SwingUtilities;

/**
 * Drives a paint window on the screen with {@link Robot}: real mouse strokes and keys, waits
 * that poll the window's state on the event thread, screenshots into the build tree.
 */
final class WindowDriver {
    static final long TIMEOUT_MILLIS = 60_000;

    final PaintWindow window;
    private final Robot robot;

    WindowDriver(PaintWindow window) {
        this.window = window;
        try {
            robot = new Robot();
        } catch (AWTException e) {
            throw new IllegalStateException("no robot on this display", e);
        }
        // Waiting for idle after every event would be slow, and would let the display's key
        // repeat fire between a press and its release.
        robot.setAutoWaitForIdle(false);
    }

    /** Creates, sizes and shows a window on the engine, and waits until it has the focus. */
    static WindowDriver show(java.util.function.Supplier<Engine> engines) {
        return showWindow(() -> new PaintWindow(engines));
    }

    /** As {@link #show(java.util.function.Supplier)}, the window in the refined mode or the exact one. */
    static WindowDriver show(java.util.function.Supplier<Engine> engines, boolean refined) {
        return showWindow(() -> new PaintWindow(engines, refined));
    }

    private static WindowDriver showWindow(Callable<PaintWindow> create) {
        final PaintWindow window = onEdt(() -> {
            final PaintWindow w = create.call();
            w.setBounds(0, 0, 1000, 720);
            w.setVisible(true);
            w.toFront();
            w.view().requestFocusInWindow();
            return w;
        });
        final WindowDriver driver = new WindowDriver(window);
        // Strokes are aimed through the window's screen position, so it has to be where the
        // display put it: the top left corner, where a display without a window manager puts
        // it at once (elsewhere the toolkit may learn of a move late). With a window manager,
        // wait until the position stops changing.
        driver.await("the window shows", () -> window.isShowing() && window.isFocused());
        Point placed = onEdt(window::getLocationOnScreen);
        for (int still = 0; still < 5; ) {
            driver.robot.delay(40);
            final Point now = onEdt(window::getLocationOnScreen);
            still = now.equals(placed) ? still + 1 : 0;
            placed = now;
        }
        return driver;
    }

    static <T> T onEdt(Callable<T> call) {
        final AtomicReference<T> value = new AtomicReference<>();
        final AtomicReference<Exception> failure = new AtomicReference<>();
        try {
            SwingUtilities.invokeAndWait(() -> {
                try {
                    value.set(call.call());
                } catch (Exception e) {
                    failure.set(e);
                }
            });
        } catch (InterruptedException | InvocationTargetException e) {
            throw new IllegalStateException(e);
        }
        if (failure.get() != null) throw new IllegalStateException(failure.get());
        return value.get();
    }

    static void onEdt(Runnable run) {
        onEdt(() -> {
            run.run();
            return null;
        });
    }

    /** Polls the condition on the event thread until it holds. */
    void await(String what, BooleanSupplier condition) {
        final long end = System.currentTimeMillis() + TIMEOUT_MILLIS;
        while (!onEdt(condition::getAsBoolean)) {
            if (System.currentTimeMillis() > end) fail("timed out waiting until " + what + "; status: " + onEdt(window::message));
            robot.delay(20);
        }
    }

    void awaitPresegmented() {
        await("the photo is pre-segmented", () -> !window.presegmenting() && window.settled());
    }

    void awaitMask() {
        await("the mask answers the strokes", window::settled);
    }

    /**
     * Drags a button along a polyline of photo pixels, in steps of a few screen pixels so that
     * the view sees a real stroke.
     */
    void stroke(int button, int... xy) {
        Point at = onEdt(() -> window.screenPointOf(xy[0], xy[1]));
        robot.mouseMove(at.x, at.y);
        robot.waitForIdle();
        robot.mousePress(button);
        for (int i = 2; i + 1 < xy.length; i += 2) {
            final int x = xy[i];
            final int y = xy[i + 1];
            final Point to = onEdt(() -> window.screenPointOf(x, y));
            final int steps = Math.max(1, (int) (at.distance(to) / 6));
            for (int s = 1; s <= steps; ++s) {
                robot.mouseMove(at.x + (to.x - at.x) * s / steps, at.y + (to.y - at.y) * s / steps);
                robot.delay(2);
            }
            at = to;
        }
        robot.mouseRelease(button);
        robot.waitForIdle();
    }

    void foregroundStroke(int... xy) {
        stroke(InputEvent.BUTTON1_DOWN_MASK, xy);
    }

    void backgroundStroke(int... xy) {
        stroke(InputEvent.BUTTON3_DOWN_MASK, xy);
    }

    /** Types a key with modifiers held (KeyEvent codes). */
    void key(int key, int... modifiers) {
        for (int m : modifiers) robot.keyPress(m);
        robot.keyPress(key);
        robot.keyRelease(key);
        for (int i = modifiers.length - 1; i >= 0; --i) robot.keyRelease(modifiers[i]);
        robot.waitForIdle();
    }

    void undoKey() {
        key(KeyEvent.VK_Z, KeyEvent.VK_CONTROL);
    }

    void redoKey() {
        key(KeyEvent.VK_Z, KeyEvent.VK_CONTROL, KeyEvent.VK_SHIFT);
    }

    /** The title and message of the dialog that the window shows, which is then closed. */
    String dismissDialog() {
        return answerDialog(null);
    }

    /**
     * Waits for the window's dialog, answers it with the choice (a button's text; null just
     * closes it) and returns its title and message.
     */
    String answerDialog(String choice) {
        final AtomicReference<String> text = new AtomicReference<>();
        await("a dialog shows", () -> {
            for (Window w : Window.getWindows()) {
                if (w instanceof JDialog dialog && dialog.isShowing() && dialog.getOwner() == window) {
                    final JOptionPane pane = (JOptionPane) dialog.getContentPane().getComponent(0);
                    text.set(dialog.getTitle() + ": " + pane.getMessage());
                    if (choice != null) {
                        pane.setValue(choice);  // closes the dialog with that answer
                    } else {
                        dialog.dispose();
                    }
                    return true;
                }
            }
            return false;
        });
        refocus();
        return text.get();
    }

    /**
     * Gives the focus back to the window once a dialog has gone: keys pressed before would go
     * nowhere, and without a window manager the focus does not always return by itself.
     */
    private void refocus() {
        onEdt((Runnable) () -> {
            window.toFront();
            window.view().requestFocusInWindow();
        });
        final long end = System.currentTimeMillis() + 2000;
        while (!onEdt(window::isFocused) && System.currentTimeMillis() < end) robot.delay(20);
        if (onEdt(window::isFocused)) return;
        // A click moves the focus where nothing else does: on the status bar, which ignores it.
        final Rectangle bounds = onEdt(() -> window.getBounds());
        robot.mouseMove(bounds.x + bounds.width / 2, bounds.y + bounds.height - 4);
        robot.mousePress(InputEvent.BUTTON1_DOWN_MASK);
        robot.mouseRelease(InputEvent.BUTTON1_DOWN_MASK);
        robot.waitForIdle();
        await("the window has the focus again", window::isFocused);
    }

    /** Saves what the screen shows of the window as build/screenshots/NAME.png. */
    void screenshot(String name) {
        robot.waitForIdle();
        final Rectangle bounds = onEdt(() -> window.getBounds());
        final BufferedImage image = robot.createScreenCapture(bounds);
        final Path dir = Paths.get(System.getProperty("bptsegment.screenshots", "build/screenshots"));
        try {
            Files.createDirectories(dir);
            ImageIO.write(image, "png", dir.resolve(name + ".png").toFile());
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    void close() {
        onEdt(() -> {
            window.discardAndClose();
        });
    }
}
