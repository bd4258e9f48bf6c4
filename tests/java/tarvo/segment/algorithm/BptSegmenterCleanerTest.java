package tarvo.segment.algorithm;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Paths;

import org.junit.jupiter.api.Test;

import tarvo.segment.algorithm.TestImages.Rgb;

/** The native memory of objects dropped without {@code finish} comes back after collection. */
class BptSegmenterCleanerTest {
    private static final int SIDE = 256;
    private static final int OBJECTS = 24;

    private static long residentMegabytes() throws IOException {
        for (String line : Files.readAllLines(Paths.get("/proc/self/status"))) {
            if (line.startsWith("VmRSS:")) return Long.parseLong(line.replaceAll("[^0-9]", "")) / 1024;
        }
        throw new IllegalStateException("no VmRSS in /proc/self/status");
    }

    /** Pre-segments OBJECTS images and drops them; every other one is finished first. */
    private static void dropSegmenters(Rgb image) {
        for (int i = 0; i < OBJECTS; ++i) {
            final BptSegmenter segmenter = new BptSegmenter();
            segmenter.init(image.bytes(), SIDE, SIDE);
            if (i % 2 == 1) segmenter.finish();  // the cleanup action must then do nothing
        }
    }

    // Waits for the collector and the cleanup thread: the bound only stops a run that never
    // frees, the test does not depend on how fast they are.
    @Test
    void droppedSegmentersFreeTheirNativeMemory() throws IOException, InterruptedException {
        final Rgb image = TestImages.noise(SIDE, SIDE, 21);
        try (BptSegmenter warmUp = new BptSegmenter()) {
            warmUp.init(image.bytes(), SIDE, SIDE);
        }
        System.gc();
        final long before = residentMegabytes();
        dropSegmenters(image);
        final long held = residentMegabytes();
        long after = held;
        for (int round = 0; round < 300 && after - before > (held - before) / 4; ++round) {
            System.gc();
            Thread.sleep(50);
            after = residentMegabytes();
        }
        System.out.println("resident memory: " + before + " MB before, " + held + " MB with " + OBJECTS / 2
            + " dropped segmenters of " + SIDE + " x " + SIDE + ", " + after + " MB after collection");
        assertTrue(held - before >= 50, "the fixture holds too little to see: " + (held - before) + " MB");
        assertTrue(after - before <= (held - before) / 4,
            "resident memory stayed at " + after + " MB after collection, from " + before + " MB before");
    }

    // A listener that calls init on its own segmenter used to leave a second native segmenter
    // behind on every cycle (over 1 MB at this size): now the call is refused and nothing stays.
    @Test
    void initsFromTheirOwnListenerLeakNothing() throws IOException {
        final int side = 80;
        final Rgb image = TestImages.noise(side, side, 3);
        final int cycles = 200;
        final int[] refused = {0};
        long before = 0;
        try (BptSegmenter segmenter = new BptSegmenter()) {
            for (int cycle = 0; cycle < cycles; ++cycle) {
                if (cycle == 10) before = residentMegabytes();  // after the allocator has warmed up
                final int[] count = {0};
                segmenter.init(image.bytes(), side, side, fraction -> {
                    if (count[0]++ == 0) {
                        try {
                            segmenter.init(image.bytes(), side, side);
                        } catch (IllegalStateException e) {
                            ++refused[0];
                        }
                    }
                    return true;
                });
            }
        }
        final long after = residentMegabytes();
        System.out.println("resident memory: " + before + " MB before, " + after + " MB after " + cycles
            + " inits whose listener called init");
        assertEquals(cycles, refused[0]);
        assertTrue(after - before < 64, "resident memory grew from " + before + " to " + after + " MB");
    }
}
