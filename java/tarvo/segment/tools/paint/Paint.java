package tarvo.segment.tools.paint;

import java.awt.GraphicsEnvironment;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;

import javax.swing.JFileChooser;
import javax.swing.SwingUtilities;
import javax.swing.UIManager;

/**
 * The paint tool: opens a photo in a window where strokes are painted with the mouse and the
 * mask follows each stroke. Started by {@code ./run paint [--exact] [PHOTO]} or
 * {@code java -jar bptsegment-tools.jar --paint [--exact] [PHOTO]}.
 */
public final class Paint {
    /** The photo opened when none is named, a resource next to this class. */
    static final String BUNDLED_PHOTO = "coffee.png";

    static final String USAGE = String.join(System.lineSeparator(),
        "Usage: java -jar bptsegment-tools.jar --paint [--exact] [PHOTO]",
        "",
        "Opens PHOTO, or the bundled coffee photo, in the refined mode (R switches the mode).",
        "  --exact   open in the exact mode instead",
        "  --help    print this text");

    private Paint() {}

    /**
     * What the command line asks for.
     *
     * @param photo the photo to open, or null for the bundled one
     * @param exact whether the window opens in the exact mode rather than the refined one
     * @param help whether only the usage text is wanted
     */
    record Options(Path photo, boolean exact, boolean help) {}

    /**
     * Reads the command line.
     *
     * @throws IllegalArgumentException on an unknown option or more than one photo
     */
    static Options parse(String[] args) {
        boolean exact = false;
        boolean help = false;
        final List<String> photos = new ArrayList<>();
        for (String arg : args) {
            switch (arg) {
                case "--exact" -> exact = true;
                case "--help", "-h" -> help = true;
                default -> {
                    if (arg.startsWith("-")) throw new IllegalArgumentException("unknown option " + arg);
                    photos.add(arg);
                }
            }
        }
        if (photos.size() > 1) throw new IllegalArgumentException("more than one photo");
        return new Options(photos.isEmpty() ? null : Paths.get(photos.get(0)), exact, help);
    }

    /**
     * Opens the window on the photo named, or on the bundled coffee photo.
     *
     * @param args {@code --exact} and at most one photo file, in any format Java reads
     */
    public static void main(String[] args) {
        final Options options;
        try {
            options = parse(args);
        } catch (IllegalArgumentException e) {
            System.err.println("Paint: " + e.getMessage());
            System.err.println(USAGE);
            System.exit(2);
            return;
        }
        if (options.help()) {
            System.err.println(USAGE);
            System.exit(0);
        }
        if (GraphicsEnvironment.isHeadless()) {
            System.err.println("Paint: no display to open a window on (is DISPLAY set?)");
            System.exit(1);
        }
        SwingUtilities.invokeLater(() -> open(options.photo(), !options.exact()));
    }

    private static void open(Path photo, boolean refined) {
        try {
            UIManager.setLookAndFeel(UIManager.getSystemLookAndFeelClassName());
        } catch (ReflectiveOperationException | javax.swing.UnsupportedLookAndFeelException e) {
            // The cross-platform look serves as well.
        }
        final PaintWindow window = new PaintWindow(NativeEngine::new, refined);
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
