package tarvo.segment.tools.paint;

import java.util.concurrent.Executor;
import java.util.function.Consumer;
import java.util.function.Function;

/**
 * Runs a call on a worker, one at a time, where only the newest input matters: an input
 * submitted while a call runs waits in the single pending slot, replacing any input already
 * waiting there, and a result is handed on only when no newer input is waiting by the time it
 * is ready. A failure is always handed on and drops the pending input, since the call's owner
 * has to recover before anything else runs. Callbacks run on the worker thread.
 *
 * @param <I> the input of a call
 * @param <R> its result
 */
final class SupersedingRunner<I, R> {
    private final Executor worker;
    private final Function<I, R> call;
    private final Consumer<R> onResult;
    private final Consumer<Throwable> onFailure;

    private boolean running;
    private I pending;
    private long superseded;

    SupersedingRunner(Executor worker, Function<I, R> call, Consumer<R> onResult, Consumer<Throwable> onFailure) {
        this.worker = worker;
        this.call = call;
        this.onResult = onResult;
        this.onFailure = onFailure;
    }

    /** Queues a call on the input, superseding a call that has not started yet. */
    void submit(I input) {
        synchronized (this) {
            if (running) {
                if (pending != null) ++superseded;
                pending = input;
                return;
            }
            running = true;
        }
        worker.execute(() -> runFrom(input));
    }

    /** Whether no call runs and none waits. */
    synchronized boolean idle() {
        return !running;
    }

    /** How many inputs were replaced before their call started, or whose result was dropped. */
    synchronized long supersededCount() {
        return superseded;
    }

    private void runFrom(I first) {
        I input = first;
        while (true) {
            final R result;
            try {
                result = call.apply(input);
            } catch (RuntimeException | Error e) {
                synchronized (this) {
                    if (pending != null) ++superseded;
                    pending = null;
                    running = false;
                }
                onFailure.accept(e);
                return;
            }
            synchronized (this) {
                if (pending == null) {
                    running = false;
                } else {
                    input = pending;
                    pending = null;
                    ++superseded;
                    continue;
                }
            }
            onResult.accept(result);
            return;
        }
    }
}
