package tarvo.segment.tools.paint;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;

import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;

/** Supersession of pending calls: only the newest input is computed next and answered. */
class SupersedingRunnerTest {
    private final ExecutorService worker = Executors.newSingleThreadExecutor();
    /** The inputs the call started on, in order. */
    private final List<Integer> started = new ArrayList<>();
    private final BlockingQueue<Object> delivered = new LinkedBlockingQueue<>();
    /** Each call waits for one permit, so that the test decides when it ends. */
    private final BlockingQueue<Boolean> permits = new LinkedBlockingQueue<>();
    private final CountDownLatch firstStarted = new CountDownLatch(1);

    private final SupersedingRunner<Integer, String> runner = new SupersedingRunner<>(worker, input -> {
        synchronized (started) {
            started.add(input);
        }
        firstStarted.countDown();
        try {
            if (!permits.take()) throw new IllegalStateException("failed on " + input);
        } catch (InterruptedException e) {
            throw new IllegalStateException(e);
        }
        return "mask of " + input;
    }, delivered::add, delivered::add);

    @AfterEach
    void stop() {
        worker.shutdownNow();
    }

    private Object next() throws InterruptedException {
        final Object value = delivered.poll(10, TimeUnit.SECONDS);
        if (value == null) throw new AssertionError("nothing delivered");
        return value;
    }

    private List<Integer> started() {
        synchronized (started) {
            return List.copyOf(started);
        }
    }

    @Test
    void inputsSubmittedDuringACallAreReplacedByTheNewestAndOnlyItsResultIsDelivered() throws InterruptedException {
        runner.submit(1);
        assertTrue(firstStarted.await(10, TimeUnit.SECONDS));
        runner.submit(2);
        runner.submit(3);
        runner.submit(4);
        assertFalse(runner.idle());
        permits.add(true);  // call 1 ends while 4 waits: its result is stale
        permits.add(true);  // call 4
        assertEquals("mask of 4", next());
        assertEquals(List.of(1, 4), started());
        assertEquals(3, runner.supersededCount(), "2 and 3 never ran, 1 was not delivered");
        assertTrue(delivered.isEmpty());
        awaitIdle();

        runner.submit(5);  // an idle runner starts at once and delivers
        permits.add(true);
        assertEquals("mask of 5", next());
        assertEquals(List.of(1, 4, 5), started());
    }

    @Test
    void aFailureIsDeliveredAndDropsTheInputWaiting() throws InterruptedException {
        runner.submit(1);
        assertTrue(firstStarted.await(10, TimeUnit.SECONDS));
        runner.submit(2);
        permits.add(false);
        final Object failure = next();
        assertTrue(failure instanceof IllegalStateException, String.valueOf(failure));
        assertEquals("failed on 1", ((Exception) failure).getMessage());
        awaitIdle();
        assertEquals(List.of(1), started(), "the waiting input is dropped");

        runner.submit(3);
        permits.add(true);
        assertEquals("mask of 3", next());
    }

    private void awaitIdle() throws InterruptedException {
        for (int i = 0; i < 500 && !runner.idle(); ++i) Thread.sleep(10);
        assertTrue(runner.idle());
    }
}
