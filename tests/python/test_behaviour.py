"""What a long init does beside the Python that runs meanwhile: other threads go on, segmenters
work in parallel, the progress callback and Ctrl-C cancel, failures arrive as exceptions."""
import os
import pathlib
import signal
import subprocess
import sys
import threading

import numpy as np
import pytest
import skimage.io

import bptsegment

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"


@pytest.fixture(scope="module")
def kite():
    """The 2560 x 1600 photo, whose init takes seconds: long enough to be interrupted."""
    return np.ascontiguousarray(skimage.io.imread(EXAMPLES / "photos" / "kite-2560x1600.jpg")[..., :3])


def test_another_thread_runs_python_while_init_runs(coffee):
    # The init runs on a thread of its own; this thread reads the fraction the library reports.
    # Were the GIL held through init, this loop could only see the fraction before (0) and after
    # (1) the whole pre-segmentation, never one in between.
    native = bptsegment._core.Native()
    native.threads = 1
    worker = threading.Thread(target=native.init, args=(coffee, None))
    seen = set()
    worker.start()
    while worker.is_alive():
        fraction = native.latest_progress
        if 0 < fraction < 1:
            seen.add(fraction)
    worker.join()
    assert native.holds_image and native.latest_progress == 1
    assert len(seen) >= 2, seen


def test_segmenters_in_parallel_threads_give_the_serial_masks(coffee, strokes, coffee_masks):
    images = [coffee, np.ascontiguousarray(coffee[::-1])]
    markers = [strokes[1], np.ascontiguousarray(strokes[1][::-1])]
    with bptsegment.Segmenter(images[1]) as segmenter:
        serial = [coffee_masks[mode] for mode in bptsegment.MODES]
        serial += [segmenter.segment(markers[1], mode=mode) for mode in bptsegment.MODES]
    results = {}

    def work(i):
        with bptsegment.Segmenter(images[i], threads=2) as segmenter:
            results[i] = [segmenter.segment(markers[i], mode=mode) for mode in bptsegment.MODES]

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(images))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    parallel = [mask for i in range(len(images)) for mask in results[i]]
    for got, wanted in zip(parallel, serial):
        np.testing.assert_array_equal(got, wanted)


class Listener:
    """Records the fractions it hears; answers with answer(fraction)."""

    def __init__(self, answer):
        self.answer = answer
        self.heard = []

    def __call__(self, fraction):
        self.heard.append(fraction)
        return self.answer(fraction)


def stop_at_half(fraction):
    return fraction < 0.5


def raise_at_half(fraction):
    if fraction >= 0.5:
        raise ZeroDivisionError("from the callback")
    return True


CANCELS = {
    "False at once": (lambda fraction: False, bptsegment.Cancelled),
    "0 at once": (lambda fraction: 0, bptsegment.Cancelled),
    "False from half way": (stop_at_half, bptsegment.Cancelled),
    "an exception from half way": (raise_at_half, ZeroDivisionError),
}


@pytest.mark.parametrize("case", CANCELS, ids=list(CANCELS))
def test_the_progress_callback_cancels(coffee, case):
    answer, error = CANCELS[case]
    listener = Listener(answer)
    with pytest.raises(error) as raised:
        bptsegment.Segmenter(coffee, progress=listener)
    if error is bptsegment.Cancelled:
        assert str(raised.value) == "init was cancelled by its progress callback"
    # It went on while the answers said so, and stopped at the first that did not, before the end.
    *before, last = listener.heard
    assert all(answer(fraction) for fraction in before)
    if error is bptsegment.Cancelled:
        assert not answer(last)
    else:
        assert last >= 0.5
    assert last < 1


def test_an_answer_without_a_truth_value_stops_init_with_its_error():
    with pytest.raises(ValueError, match="truth value of an array"):
        bptsegment.Segmenter(np.zeros((8, 9, 3), np.uint8), progress=lambda fraction: np.array([True, False]))


@pytest.mark.parametrize("answer", [lambda f: True, lambda f: None, lambda f: 1], ids=["True", "None", "1"])
def test_a_callback_that_goes_on_hears_the_whole_init(coffee, strokes, coffee_masks, answer):
    listener = Listener(answer)
    with bptsegment.Segmenter(coffee, progress=listener) as segmenter:
        mask = segmenter.segment(strokes[1])
    assert listener.heard[0] >= 0 and listener.heard[-1] == 1
    assert listener.heard == sorted(listener.heard) and len(listener.heard) >= 2
    np.testing.assert_array_equal(mask, coffee_masks["exact"])  # listening changes nothing


def interrupt_when(condition):
    """Sends SIGINT to this process once condition() holds, from a thread of its own."""

    def wait_and_interrupt():
        while not condition():
            pass
        os.kill(os.getpid(), signal.SIGINT)

    thread = threading.Thread(target=wait_and_interrupt, daemon=True)
    thread.start()
    return thread


def test_ctrl_c_cancels_an_init_without_a_callback(kite):
    native = bptsegment._core.Native()
    # The signal comes once the library has reported progress, so inside the init.
    thread = interrupt_when(lambda: native.latest_progress > 0)
    with pytest.raises(KeyboardInterrupt):
        native.init(kite, None)
    thread.join()
    assert not native.holds_image
    assert native.latest_progress < 1


def test_ctrl_c_cancels_an_init_with_a_callback(kite):
    started = threading.Event()
    listener = Listener(lambda fraction: started.set() or True)
    thread = interrupt_when(started.is_set)
    with pytest.raises(KeyboardInterrupt):
        bptsegment.Segmenter(kite, progress=listener)
    thread.join()
    assert listener.heard[-1] < 1


def test_too_many_zones_names_the_refined_mode_and_releases_the_image():
    noise = np.random.default_rng(21).integers(0, 256, (300, 300, 3), dtype=np.uint8)
    rows, columns = np.indices((300, 300))
    checkerboard = np.where((rows + columns) % 2 == 0, 1, 2).astype(np.uint8)
    segmenter = bptsegment.Segmenter(noise)
    with pytest.raises(bptsegment.TooManyZones) as raised:
        segmenter.segment(checkerboard)
    error = raised.value
    assert isinstance(error, bptsegment.LibraryError) and isinstance(error, RuntimeError)
    assert error.library_message == "neighbourhoods_ExtractReg -> TOO MANY REGIONS!"
    assert str(error) == (
        "the markers cut the image into more zones than the exact mode can take "
        "(neighbourhoods_ExtractReg -> TOO MANY REGIONS!); mark with fewer or other strokes, or segment "
        'with mode="refined", which has no zone limit. The segmenter no longer holds the image: '
        "create a new Segmenter"
    )
    assert str(error.__cause__) == error.library_message  # the library's text, as it was
    assert segmenter.closed
    with pytest.raises(ValueError, match="holds no image"):
        segmenter.segment(checkerboard, mode="refined")
    # The refined mode has no zone limit.
    refined = bptsegment.segment(noise, checkerboard, mode="refined")
    np.testing.assert_array_equal(refined, checkerboard)


def test_an_image_the_process_cannot_hold_is_refused_before_init(tmp_path):
    # A child whose address space (ulimit -v) leaves about 256 MB beside what it has mapped, for
    # a 4000 x 4000 image that needs over 3 GB.
    script = tmp_path / "unholdable.py"
    script.write_text(
        """
import resource
import numpy as np
import bptsegment

image = np.zeros((4000, 4000, 3), np.uint8)
with open("/proc/self/status") as status:
    mapped = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
resource.setrlimit(resource.RLIMIT_AS, (mapped + 256 * 2**20, resource.RLIM_INFINITY))
try:
    bptsegment.Segmenter(image)
except bptsegment.NotEnoughMemory as error:
    assert isinstance(error, MemoryError) and isinstance(error, bptsegment.LibraryError)
    print(error)
""",
        encoding="utf-8",
    )
    run = subprocess.run([sys.executable, str(script)], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout.startswith("BptSegmenter::init(...) -> Not enough memory: a 4000 x 4000 image needs about ")
