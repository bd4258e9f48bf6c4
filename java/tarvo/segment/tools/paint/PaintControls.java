package tarvo.segment.tools.paint;

import java.awt.Dimension;
import java.awt.Toolkit;
import java.awt.event.ActionEvent;
import java.awt.event.InputEvent;
import java.awt.event.KeyEvent;
import java.util.Locale;

import javax.swing.AbstractAction;
import javax.swing.Action;
import javax.swing.ButtonGroup;
import javax.swing.JButton;
import javax.swing.JCheckBoxMenuItem;
import javax.swing.JLabel;
import javax.swing.JMenu;
import javax.swing.JMenuBar;
import javax.swing.JRadioButtonMenuItem;
import javax.swing.JSlider;
import javax.swing.JToggleButton;
import javax.swing.JToolBar;
import javax.swing.KeyStroke;

/**
 * The paint window's menu bar and tool bar: their actions and keyboard shortcuts, and the items
 * and buttons that show the brush, its size, the view and the mode. {@link PaintWindow} builds
 * one, answers its {@link Commands} and tells it what to show; the brush size lives here alone.
 */
final class PaintControls {
    static final int DEFAULT_RADIUS = 4;

    /** What the menus and the tool bar ask of the window, on the event thread. */
    interface Commands {
        void openPhoto();

        void loadStrokes();

        void save();

        void quit();

        void undo();

        void redo();

        void clearStrokes();

        void chooseBrush(Strokes.Brush brush);

        void brushRadius(int radius);

        void showView(PaintWindow.View view);

        void fit();

        void actualSize();

        void zoomIn();

        void zoomOut();

        void presegmentAgain();

        void setRefined(boolean on);
    }

    /** The names of the views, in the order of {@link PaintWindow.View}, in the menu and on the buttons. */
    private static final String[] VIEW_NAMES = {"Overlay", "Mask", "Cut-out"};

    private final Commands commands;
    private final JMenuBar menuBar;
    private final JToolBar toolBar;
    private final JSlider radiusSlider = new JSlider(0, Strokes.MAX_RADIUS, DEFAULT_RADIUS);
    private final JLabel radiusLabel = new JLabel();
    private final JToggleButton foregroundButton = new JToggleButton("Foreground");
    private final JToggleButton backgroundButton = new JToggleButton("Background");
    private final JToggleButton eraserButton = new JToggleButton("Eraser");
    private final JRadioButtonMenuItem[] viewItems = new JRadioButtonMenuItem[PaintWindow.View.values().length];
    private final JToggleButton[] viewButtons = new JToggleButton[PaintWindow.View.values().length];
    private final JToggleButton refinedButton = new JToggleButton("Refined");
    private final JCheckBoxMenuItem refinedItem = new JCheckBoxMenuItem();
    /** Shared by the Edit menu and the tool bar, so that both grey out together. */
    private final Action undoAction;
    private final Action redoAction;

    PaintControls(Commands commands) {
        this.commands = commands;
        undoAction = action("Undo stroke", ctrl(KeyEvent.VK_Z), commands::undo);
        redoAction = action("Redo stroke", ctrlShift(KeyEvent.VK_Z), commands::redo);
        menuBar = menus();
        toolBar = tools();
        radiusSlider.addChangeListener(e -> radiusChanged());
        showRadius();
    }

    JMenuBar menuBar() {
        return menuBar;
    }

    JToolBar toolBar() {
        return toolBar;
    }

    /** The brush radius in pixels that the size slider shows. */
    int radius() {
        return radiusSlider.getValue();
    }

    void showBrush(Strokes.Brush brush) {
        foregroundButton.setSelected(brush == Strokes.Brush.FOREGROUND);
        backgroundButton.setSelected(brush == Strokes.Brush.BACKGROUND);
        eraserButton.setSelected(brush == Strokes.Brush.ERASER);
    }

    void showView(PaintWindow.View view) {
        viewItems[view.ordinal()].setSelected(true);
        viewButtons[view.ordinal()].setSelected(true);
    }

    void showRefined(boolean on) {
        refinedButton.setSelected(on);
        refinedItem.setSelected(on);
    }

    void enableUndo(boolean undo, boolean redo) {
        undoAction.setEnabled(undo);
        redoAction.setEnabled(redo);
    }

    private void radiusChanged() {
        showRadius();
        commands.brushRadius(radiusSlider.getValue());
    }

    private void showRadius() {
        radiusLabel.setText(String.format(Locale.ROOT, "Brush %2d px", 2 * radiusSlider.getValue() + 1));
    }

    private static Action action(String name, KeyStroke key, Runnable run) {
        final Action action = new AbstractAction(name) {
            private static final long serialVersionUID = 1L;

            @Override
            public void actionPerformed(ActionEvent e) {
                run.run();
            }
        };
        action.putValue(Action.ACCELERATOR_KEY, key);
        return action;
    }

    private static KeyStroke ctrl(int key) {
        return KeyStroke.getKeyStroke(key, Toolkit.getDefaultToolkit().getMenuShortcutKeyMaskEx());
    }

    private static KeyStroke ctrlShift(int key) {
        return KeyStroke.getKeyStroke(key, Toolkit.getDefaultToolkit().getMenuShortcutKeyMaskEx() | InputEvent.SHIFT_DOWN_MASK);
    }

    private static KeyStroke plain(int key) {
        return KeyStroke.getKeyStroke(key, 0);
    }

    private JMenuBar menus() {
        final JMenuBar bar = new JMenuBar();
        final JMenu file = new JMenu("File");
        file.add(action("Open photo...", ctrl(KeyEvent.VK_O), commands::openPhoto));
        file.add(action("Load strokes...", ctrl(KeyEvent.VK_L), commands::loadStrokes));
        file.add(action("Save mask, cut-out and strokes...", ctrl(KeyEvent.VK_S), commands::save));
        file.addSeparator();
        file.add(action("Quit", ctrl(KeyEvent.VK_Q), commands::quit));
        bar.add(file);

        final JMenu edit = new JMenu("Edit");
        edit.add(undoAction);
        edit.add(redoAction);
        edit.add(action("Clear strokes", ctrlShift(KeyEvent.VK_DELETE), commands::clearStrokes));
        bar.add(edit);

        final JMenu brushes = new JMenu("Brush");
        brushes.add(action("Foreground", plain(KeyEvent.VK_F), () -> commands.chooseBrush(Strokes.Brush.FOREGROUND)));
        brushes.add(action("Background", plain(KeyEvent.VK_B), () -> commands.chooseBrush(Strokes.Brush.BACKGROUND)));
        brushes.add(action("Eraser", plain(KeyEvent.VK_E), () -> commands.chooseBrush(Strokes.Brush.ERASER)));
        brushes.addSeparator();
        brushes.add(action("Smaller", plain(KeyEvent.VK_OPEN_BRACKET),
            () -> radiusSlider.setValue(radiusSlider.getValue() - 1)));
        brushes.add(action("Larger", plain(KeyEvent.VK_CLOSE_BRACKET),
            () -> radiusSlider.setValue(radiusSlider.getValue() + 1)));
        bar.add(brushes);

        final JMenu viewMenu = new JMenu("View");
        final ButtonGroup group = new ButtonGroup();
        final int[] keys = {KeyEvent.VK_O, KeyEvent.VK_M, KeyEvent.VK_C};
        for (PaintWindow.View v : PaintWindow.View.values()) {
            final JRadioButtonMenuItem item = new JRadioButtonMenuItem(action(VIEW_NAMES[v.ordinal()],
                plain(keys[v.ordinal()]), () -> commands.showView(v)));
            group.add(item);
            viewItems[v.ordinal()] = item;
            viewMenu.add(item);
        }
        viewMenu.addSeparator();
        viewMenu.add(action("Fit", ctrl(KeyEvent.VK_0), commands::fit));
        viewMenu.add(action("100 %", ctrl(KeyEvent.VK_1), commands::actualSize));
        viewMenu.add(action("Zoom in", ctrl(KeyEvent.VK_EQUALS), commands::zoomIn));
        viewMenu.add(action("Zoom out", ctrl(KeyEvent.VK_MINUS), commands::zoomOut));
        bar.add(viewMenu);

        final JMenu segmentMenu = new JMenu("Segment");
        segmentMenu.add(action("Pre-segment again", null, commands::presegmentAgain));
        // The item has toggled itself when its action runs, so it reports the mode asked for.
        refinedItem.setAction(action("Refined mode (graph cut, other masks)", plain(KeyEvent.VK_R),
            () -> commands.setRefined(refinedItem.isSelected())));
        segmentMenu.add(refinedItem);
        bar.add(segmentMenu);
        return bar;
    }

    private JToolBar tools() {
        final JToolBar bar = new JToolBar();
        bar.setFloatable(false);
        final ButtonGroup brushes = new ButtonGroup();
        final JToggleButton[] buttons = {foregroundButton, backgroundButton, eraserButton};
        final Strokes.Brush[] kinds = Strokes.Brush.values();
        final String[] tips = {"Left button paints foreground (F); the right button always paints background",
            "Left button paints background too (B)", "Left button erases strokes (E)"};
        for (int i = 0; i < buttons.length; ++i) {
            final Strokes.Brush kind = kinds[i];
            buttons[i].addActionListener(e -> commands.chooseBrush(kind));
            buttons[i].setToolTipText(tips[i]);
            buttons[i].setFocusable(false);
            brushes.add(buttons[i]);
            bar.add(buttons[i]);
        }
        bar.addSeparator();
        bar.add(radiusLabel);
        radiusSlider.setMaximumSize(new Dimension(160, 30));
        radiusSlider.setToolTipText("Brush size ([ and ])");
        radiusSlider.setFocusable(false);
        bar.add(radiusSlider);
        bar.addSeparator();
        bar.add(toolButton(undoAction));
        bar.add(toolButton(redoAction));
        bar.add(toolButton(action("Clear", null, commands::clearStrokes)));
        bar.addSeparator();
        final ButtonGroup views = new ButtonGroup();
        for (PaintWindow.View v : PaintWindow.View.values()) {
            final JToggleButton button = new JToggleButton(VIEW_NAMES[v.ordinal()]);
            button.addActionListener(e -> commands.showView(v));
            button.setFocusable(false);
            views.add(button);
            viewButtons[v.ordinal()] = button;
            bar.add(button);
        }
        bar.addSeparator();
        refinedButton.setToolTipText("Refined mode (R): a graph cut along the fine regions, refined at pixel level;"
            + " its masks differ from the exact mode's");
        refinedButton.setFocusable(false);
        refinedButton.addActionListener(e -> commands.setRefined(refinedButton.isSelected()));
        bar.add(refinedButton);
        bar.addSeparator();
        bar.add(toolButton(action("Fit", null, commands::fit)));
        bar.add(toolButton(action("100 %", null, commands::actualSize)));
        return bar;
    }

    private static JButton toolButton(Action action) {
        final JButton button = new JButton(action);
        button.setFocusable(false);
        return button;
    }
}
