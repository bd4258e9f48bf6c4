package tarvo.segment.tools;

import java.io.PrintStream;
import java.util.Locale;
import java.util.function.LongSupplier;

import tarvo.segment.algorithm.ProgressListener;

/**
 * The tool's progress bar for a pre-segmentation, on one terminal line: drawn once the work has
 * taken longer than {@link #DELAY_NANOS}, redrawn whenever the percentage changes, and ended
 * with a line break if it was drawn at all. It never cancels, unless the listener it passes the
 * fraction on to does.
 */
final class ProgressBar implements Segment.Bar {
    /** Work shorter than this shows no bar. */
    static final long DELAY_NANOS = 1_000_000_000L;
    private static final int CELLS = 40;

    private final PrintStream out;
    private final LongSupplier clock;
    private final ProgressListener next;
    private final long start;
    private int shown = -1;

    ProgressBar(PrintStream out) {
        this(out, System::nanoTime, null);
    }

    /**
     * @param clock nanoseconds, as {@link System#nanoTime}
     * @param next  hears every fraction after the bar, and decides on cancelling; may be null
     */
    ProgressBar(PrintStream out, LongSupplier clock, ProgressListener next) {
        this.out = out;
        this.clock = clock;
        this.next = next;
        this.start = clock.getAsLong();
    }

    @Override
    public boolean progress(double fraction) {
        if (clock.getAsLong() - start >= DELAY_NANOS) {
            final int percent = (int) Math.floor(fraction * 100);
            if (percent != shown) {
                shown = percent;
                out.print("\r" + line(fraction));
                out.flush();
            }
        }
        return next == null || next.progress(fraction);
    }

    @Override
    public void end() {
        if (shown >= 0) out.println();
        shown = -1;
    }

    /** "init [##########------------------------------]  25%" */
    static String line(double fraction) {
        final int filled = (int) Math.floor(fraction * CELLS);
        return "init [" + "#".repeat(filled) + "-".repeat(CELLS - filled) + "] "
            + String.format(Locale.ROOT, "%3d%%", (int) Math.floor(fraction * 100));
    }
}
