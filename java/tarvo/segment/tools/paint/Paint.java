package tarvo.segment.tools.paint;

import java.awt.GraphicsEnvironment;
import java.nio.file.Path;
import java.nio.file.Paths;

import javax.swing.JFileChooser;
import javax.swing.SwingUtilities;
import javax.swing.UIManager;

/**
 * The paint tool: opens a photo in a window where strokes are painted with the mouse and the
 * mask follows each stroke. Started by {@code ./run paint [PHOTO]} or
 * {@code java -jar bptsegment.jar --paint [PHOTO]}.
 */
public final class Paint {
    /** The photo opened when none is named, a resource next to this class. */
    static final String BUNDLED_PHOTO = "coffee.png";

    static final String USAGE = "Usage: java -jar bptsegment.jar --paint [PHOTO]";

    private Paint() {}

    /**
     * Opens the window on the photo named, or on the bundled coffee photo.
     *
     * @param args at most one photo file, in any format Java reads
     */
    public static void main(String[] args) {
        if (args.length > 1 || (args.length == 1 && args[0].startsWith("-"))) {
            System.err.println(USAGE);
            System.exit(args.length == 1 && (args[0].equals("--help") || args[0].equals("-h")) ? 0 : 2);
        }
        if (GraphicsEnvironment.isHeadless()) {
            System.err.println("Paint: no display to open a window on (is DISPLAY set?)");
            System.exit(1);
        }
        final Path photo = args.length == 1 ? Paths.get(args[0]) : null;
        SwingUtilities.invokeLater(() -> open(photo));
    }

    private static void open(Path photo) {
        try {
            UIManager.setLookAndFeel(UIManager.getSystemLookAndFeelClassName());
        } catch (ReflectiveOperationException | javax.swing.UnsupportedLookAndFeelException e) {
            // The cross-platform look serves as well.
        }
        final PaintWindow window = new PaintWindow(NativeEngine::new);
        window.setVisible(true);
        if (photo != null) {
            window.openPhoto(photo);
        } else if (!window.openBundledPhoto()) {
            final JFileChooser chooser = new JFileChooser();
            if (chooser.showOpenDialog(window) == JFileChooser.APPROVE_OPTION) {
                window.openPhoto(chooser.getSelectedFile().toPath());
            }
        }
    }
}
