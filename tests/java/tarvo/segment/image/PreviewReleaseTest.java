package tarvo.segment.image;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static tarvo.segment.algorithm.BptSegmenter.BACKGROUND;
import static tarvo.segment.algorithm.BptSegmenter.FOREGROUND;

import java.awt.image.BufferedImage;
import java.util.concurrent.CountDownLatch;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.EnumSource;

import tarvo.segment.algorithm.NativeCounters;
import tarvo.segment.algorithm.TestImages;

/**
 * Closing or re-initialising a segmenter while its full pre-segmentation runs in the background
 * stops that work and frees every native segmenter. Run in a VM of its own, where no other
 * test's dropped segmenters can be freed by the collector meanwhile and move the count.
 */
class PreviewReleaseTest {
    private static final BufferedImage PHOTO = TestImages.readPhoto("astronaut.png");

    /** How the running preview is ended. */
    enum Ending { CLOSE, INIT, INIT_PREVIEW_OF_A_SMALL_PHOTO }

    /** Waits until the thread blocks: here, on the full segmenter, which the background holds. */
    private static void awaitBlocked(Thread thread) throws InterruptedException {
        while (thread.getState() != Thread.State.BLOCKED) {
            if (!thread.isAlive()) throw new AssertionError("the call ended while the background work was held");
            Thread.sleep(5);
        }
    }

    @ParameterizedTest
    @EnumSource(Ending.class)
    void endingMidBackgroundStopsItAndFreesEveryNativeSegmenter(Ending ending) throws InterruptedException {
        final int before = NativeCounters.liveSegmenters();
        final ImageSegmenterPreviewTest.Gate gate = new ImageSegmenterPreviewTest.Gate();
        final ImageSegmenter segmenter = new ImageSegmenter();
        segmenter.setPreviewPixels(20000);
        segmenter.initPreview(PHOTO, gate);
        gate.reached.await();
        // The preview's native segmenter, and the full one under way.
        assertEquals(before + 2, NativeCounters.liveSegmenters());
        final Thread ender = new Thread(() -> {
            switch (ending) {
                case CLOSE -> segmenter.close();
                case INIT -> segmenter.init(PHOTO.getSubimage(0, 0, 64, 64));
                case INIT_PREVIEW_OF_A_SMALL_PHOTO -> segmenter.initPreview(PHOTO.getSubimage(0, 0, 64, 64));
            }
        });
        ender.start();
        awaitBlocked(ender);  // the cancel is set; the background work sits in the listener
        gate.open.countDown();
        ender.join();
        final int held = ending == Ending.CLOSE ? 0 : 1;
        assertEquals(before + held, NativeCounters.liveSegmenters());
        assertEquals(ending != Ending.CLOSE, segmenter.hasImage());
        assertFalse(segmenter.isPreviewing());
        segmenter.close();
        assertEquals(before, NativeCounters.liveSegmenters());
        // The abandoned work tells nothing.
        assertEquals(0, gate.readyCalls.get());
        assertNull(gate.failure.get());
    }

    // Ending a preview whose full pre-segmentation is still held ends the background thread
    // without starting it: no native segmenter is left, nothing is told, and the image of a
    // later init stays even when the background thread only goes on after that init.
    @ParameterizedTest
    @EnumSource(value = Ending.class, names = {"CLOSE", "INIT"})
    void endingWhileTheFullIsHeldNeverStartsIt(Ending ending) throws InterruptedException {
        final int before = NativeCounters.liveSegmenters();
        final ImageSegmenterPreviewTest.Gate gate = new ImageSegmenterPreviewTest.Gate();
        final BufferedImage other = PHOTO.getSubimage(0, 0, 64, 64);
        final Runnable restore = ImageSegmenterPreviewTest.holdingTheFull();
        final CountDownLatch ended = new CountDownLatch(1);
        ImageSegmenter.beforeFullStarts = () -> {
            try {
                ended.await();
            } catch (InterruptedException e) {
                throw new IllegalStateException(e);
            }
        };
        try {
            final ImageSegmenter segmenter = new ImageSegmenter();
            segmenter.setPreviewPixels(20000);
            segmenter.initPreview(PHOTO, gate);
            final Thread background = segmenter.fullThread();
            ImageSegmenterPreviewTest.awaitHeld(background, gate);
            assertEquals(before + 1, NativeCounters.liveSegmenters());  // the preview's alone
            if (ending == Ending.CLOSE) {
                segmenter.close();
            } else {
                segmenter.init(other);
            }
            ended.countDown();
            background.join();
            assertEquals(before + (ending == Ending.CLOSE ? 0 : 1), NativeCounters.liveSegmenters());
            if (ending == Ending.INIT) {
                try (ImageSegmenter reference = new ImageSegmenter()) {
                    reference.init(other);
                    final byte[] strokes = TestImages.none(64, 64);
                    TestImages.mark(strokes, 64, 20, 40, 20, 40, FOREGROUND);
                    TestImages.mark(strokes, 64, 2, 62, 2, 4, BACKGROUND);
                    assertArrayEquals(reference.segment(strokes).codes(), segmenter.segment(strokes).codes());
                }
            }
            segmenter.close();
            assertEquals(before, NativeCounters.liveSegmenters());
            assertEquals(1, gate.reached.getCount());
            assertEquals(0, gate.readyCalls.get());
            assertNull(gate.failure.get());
        } finally {
            ended.countDown();
            ImageSegmenter.beforeFullStarts = null;
            restore.run();
        }
    }

    // The switch frees the preview's native segmenter; close frees the full one.
    @Test
    void theSwitchFreesThePreviewAndCloseTheRest() throws InterruptedException {
        final int before = NativeCounters.liveSegmenters();
        final byte[] strokes = TestImages.none(512, 512);
        TestImages.mark(strokes, 512, 200, 260, 240, 250, FOREGROUND);
        TestImages.mark(strokes, 512, 5, 505, 5, 10, BACKGROUND);
        try (ImageSegmenter segmenter = new ImageSegmenter()) {
            segmenter.setPreviewPixels(20000);
            segmenter.initPreview(PHOTO);
            segmenter.segment(strokes);
            segmenter.awaitFull();
            assertEquals(before + 1, NativeCounters.liveSegmenters());
            assertFalse(segmenter.segment(strokes).isPreview());
        }
        assertEquals(before, NativeCounters.liveSegmenters());
    }
}
