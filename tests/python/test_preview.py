"""The preview: a scaled copy answers at once, with the masks of the Java image API's preview; the
full pre-segmentation runs on a thread of its own and then gives the masks of a plain Segmenter;
close() stops it, its failures reach the next call, and photos too small get none."""
import contextlib
import math
import os
import pathlib
import subprocess
import sys
import threading
import time

import numpy as np
import pytest
import skimage.io

import bptsegment

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"


@pytest.fixture(scope="module")
def sky():
    """The kite photo at a third, 853 x 533 (about 0.45 MP): odd extents, clouds with soft edges."""
    kite = skimage.io.imread(EXAMPLES / "photos" / "kite-2560x1600.jpg")[..., :3]
    return np.ascontiguousarray(kite[::3, ::3][:533, :853])


# A target whose copy of the sky has odd extents too (139 x 87), so that its odd last row and
# column are in play.
SKY_TARGET = 12000


def sky_markers():
    """Marker sets on the sky: clouds and sky; the same with strokes of both kinds in the same
    boxes of the copy, as many pixels each (neither wins there); the clouds alone."""
    clouds = np.zeros((533, 853), np.uint8)
    clouds[60:300, 10:40] = bptsegment.FOREGROUND  # the cloud on the left
    clouds[30:50, 680:740] = bptsegment.FOREGROUND  # one at the top right
    clouds[200:400, 400:410] = bptsegment.BACKGROUND  # the blue sky
    clouds[450:460, 200:600] = bptsegment.BACKGROUND
    ties = clouds.copy()
    ties[252, 150:300] = bptsegment.FOREGROUND  # rows 252 and 253 share a box row of the copy
    ties[253, 150:300] = bptsegment.BACKGROUND
    alone = np.where(clouds == bptsegment.FOREGROUND, clouds, 0).astype(np.uint8)
    return {"clouds": clouds, "ties": ties, "clouds alone": alone}


@contextlib.contextmanager
def held_preview(image, **arguments):
    """A previewing Segmenter whose full pre-segmentation waits in its first progress step until
    the block ends, so that every mask inside comes from the preview; then it is closed."""
    hold = threading.Event()
    heard = []

    def progress(fraction):
        heard.append(fraction)
        hold.wait()
        return False  # not needed any more

    segmenter = bptsegment.Segmenter(image, preview=True, progress=progress, **arguments)
    try:
        yield segmenter, heard
    finally:
        hold.set()
        segmenter.close()


def write_pnm(path, magic, array):
    height, width = array.shape[:2]
    path.write_bytes(f"{magic}\n{width} {height}\n255\n".encode("ascii") + np.ascontiguousarray(array).tobytes())


def java_preview_masks(tmp_path, image, target, calls):
    """The masks of the Java image API's preview of image with this target, one per (mode, markers)."""
    java, jar = os.environ.get("BPTSEGMENT_JAVA"), os.environ.get("BPTSEGMENT_JAR")
    if not java or not jar:
        pytest.skip("the build has no Java (BPTSEGMENT_JAVA and BPTSEGMENT_JAR are set by CTest when it has)")
    write_pnm(tmp_path / "photo.ppm", "P6", image)
    arguments = [java, "-cp", jar, str(pathlib.Path(__file__).with_name("ImagePreviewMasks.java")), str(target),
                 str(tmp_path / "photo.ppm")]
    for i, (mode, markers) in enumerate(calls):
        write_pnm(tmp_path / f"markers{i}.pgm", "P5", markers)
        arguments += [mode, str(tmp_path / f"markers{i}.pgm"), str(tmp_path / f"mask{i}.pgm")]
    run = subprocess.run(arguments, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split() == ["preview"] * len(calls), run.stdout
    height, width = image.shape[:2]
    return [
        np.frombuffer((tmp_path / f"mask{i}.pgm").read_bytes()[-width * height :], np.uint8).reshape(height, width)
        for i in range(len(calls))
    ]


def test_preview_masks_are_those_of_the_java_preview(sky, tmp_path):
    scale = bptsegment._core.PreviewScale.of(853, 533, SKY_TARGET)
    assert (scale.preview_width, scale.preview_height) == (139, 87)
    markers = sky_markers()
    calls = [(mode, markers[name]) for name in markers for mode in bptsegment.MODES]
    expected = java_preview_masks(tmp_path, sky, SKY_TARGET, calls)
    with held_preview(sky, preview_pixels=SKY_TARGET) as (segmenter, _):
        masks = []
        for mode, marked in calls:
            masks.append(segmenter.segment(marked, mode=mode))
            assert segmenter.last_from_preview and segmenter.is_previewing
    for (mode, marked), mask, wanted in zip(calls, masks, expected):
        np.testing.assert_array_equal(mask, wanted, err_msg=mode)
    clouds_exact, clouds_refined, ties_exact, ties_refined, alone_exact, alone_refined = masks
    # Not vacuous: both labels; exact masks constant on the copy's boxes, refined ones decided pixel
    # by pixel along the cut; marked pixels that the refined mode keeps; one kind alone decides nothing.
    for mask in masks[:4]:
        assert (mask == 1).any() and (mask == 2).any()
    # The box of each row and column: box i starts at i * extent // boxes.
    rows = np.searchsorted(np.arange(88) * 533 // 87, np.arange(533), side="right") - 1
    columns = np.searchsorted(np.arange(140) * 853 // 139, np.arange(853), side="right") - 1
    box = rows[:, None] * 139 + columns[None, :]
    unmarked = markers["clouds"] == 0

    def mixed_boxes(mask):
        labels = mask.astype(np.int64)[unmarked]
        low = np.full(139 * 87, 9)
        high = np.full(139 * 87, -1)
        np.minimum.at(low, box[unmarked], labels)
        np.maximum.at(high, box[unmarked], labels)
        return int(np.count_nonzero((high >= 0) & (low != high)))

    assert mixed_boxes(clouds_exact) == 0 and mixed_boxes(clouds_refined) > 0
    marked = markers["ties"] != 0
    np.testing.assert_array_equal(ties_refined[marked], markers["ties"][marked])
    assert not alone_exact.any() and not alone_refined.any()


def test_after_the_switch_masks_are_those_of_a_plain_segmenter(coffee, strokes, coffee_masks):
    hold, heard = threading.Event(), threading.Event()
    told = []
    segmenter = bptsegment.Segmenter(coffee, preview=True, preview_pixels=20000,
                                     progress=lambda fraction: hold.wait(),
                                     on_full=lambda error: told.append(error) or heard.set())
    with segmenter:
        preview = segmenter.segment(strokes[1])
        assert segmenter.last_from_preview and segmenter.is_previewing and not segmenter.closed
        assert not np.array_equal(preview, coffee_masks["exact"])  # the copy's coarser tree
        hold.set()
        assert segmenter.await_full() and not segmenter.is_previewing
        heard.wait()  # on_full comes after the switch, on the background thread
        assert told == [None]
        for mode in ("refined", "exact"):
            np.testing.assert_array_equal(segmenter.segment(strokes[1], mode=mode), coffee_masks[mode])
            assert not segmenter.last_from_preview
        assert segmenter.await_full()  # no preview: at once


def test_await_full_with_a_timeout_returns_false_while_the_full_one_is_held(coffee):
    with held_preview(coffee, preview_pixels=20000) as (segmenter, _):
        assert segmenter.await_full(timeout=0) is False
        assert segmenter.is_previewing


def test_close_stops_the_full_pre_segmentation_mid_way(coffee, strokes):
    started, hold = threading.Event(), threading.Event()
    heard, told = [], []

    def progress(fraction):
        heard.append(fraction)
        started.set()
        hold.wait()
        return True  # it goes on, unless close() stopped it

    segmenter = bptsegment.Segmenter(coffee, preview=True, preview_pixels=20000, progress=progress,
                                     on_full=told.append)
    segmenter.segment(strokes[1])
    started.wait()  # the full pre-segmentation has begun
    background = threading.enumerate()
    closer = threading.Thread(target=segmenter.close)
    closer.start()
    while segmenter.is_previewing:  # close() has let the preview go and stopped the full one
        time.sleep(0.001)
    hold.set()
    closer.join()
    assert segmenter.closed and heard and heard[-1] < 1 and told == []
    assert not any(thread.name == "bptsegment full pre-segmentation" and thread.is_alive()
                   for thread in background + threading.enumerate())
    with pytest.raises(ValueError, match="holds no image"):
        segmenter.segment(strokes[1])
    segmenter.close()  # twice does nothing


def test_calls_from_the_full_progress_that_would_wait_for_it_are_refused(coffee):
    answers = []
    holder = []
    constructed, ready = threading.Event(), threading.Event()

    def progress(fraction):
        constructed.wait()
        if not ready.is_set():
            for call in (holder[0].close, holder[0].await_full):
                try:
                    call()
                except ValueError as error:
                    answers.append(str(error))
            ready.set()
        return True

    segmenter = bptsegment.Segmenter(coffee, preview=True, preview_pixels=20000, progress=progress)
    holder.append(segmenter)
    constructed.set()
    with segmenter:
        ready.wait()
        assert segmenter.await_full()
    assert answers == [
        "a segmenter cannot be closed from the progress callback of its own full pre-segmentation",
        "a segmenter cannot wait for its full pre-segmentation from the progress callback of its own full "
        "pre-segmentation",
    ]


def stop(fraction):
    return False


def fail(fraction):
    raise ZeroDivisionError("from the callback")


@pytest.mark.parametrize("answer, error, raised_by", [
    (stop, bptsegment.Cancelled, "await_full"),
    (fail, ZeroDivisionError, "segment"),
], ids=["progress cancels, await_full raises", "progress raises, segment raises"])
def test_a_failure_in_the_background_reaches_on_full_and_the_next_call(coffee, strokes, answer, error, raised_by):
    told = []
    heard = threading.Event()

    def on_full(failure):
        told.append(failure)
        heard.set()

    segmenter = bptsegment.Segmenter(coffee, preview=True, preview_pixels=20000, progress=answer, on_full=on_full)
    heard.wait()
    assert not segmenter.is_previewing and segmenter.closed
    assert len(told) == 1 and isinstance(told[0], error)
    call = segmenter.await_full if raised_by == "await_full" else lambda: segmenter.segment(strokes[1])
    with pytest.raises(error) as raised:
        call()
    assert raised.value is told[0]
    with pytest.raises(ValueError, match="holds no image"):  # once: then the image is simply gone
        call()


def test_a_library_failure_in_the_background_reaches_await_full(tmp_path):
    # As for a plain Segmenter, in a child whose address space leaves about 256 MB: the preview
    # of the 4000 x 4000 image fits, its full pre-segmentation (over 3 GB) does not.
    script = tmp_path / "unholdable.py"
    script.write_text(
        """
import resource
import numpy as np
import bptsegment

image = np.zeros((4000, 4000, 3), np.uint8)
image[:, 2000:, 0] = 200
with open("/proc/self/status") as status:
    mapped = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
resource.setrlimit(resource.RLIMIT_AS, (mapped + 256 * 2**20, resource.RLIM_INFINITY))
segmenter = bptsegment.Segmenter(image, preview=True)
try:
    segmenter.await_full()
except bptsegment.NotEnoughMemory as error:
    assert segmenter.closed
    print(error)
""",
        encoding="utf-8",
    )
    run = subprocess.run([sys.executable, str(script)], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout.startswith("BptSegmenter::init(...) -> Not enough memory: a 4000 x 4000 image needs about ")


def halves(height, width):
    image = np.zeros((height, width, 3), np.uint8)
    image[:, width // 2 :, 0] = 200
    image[::7, ::5, 1] = 90  # some texture, so that the trees have something to merge
    return image


# (height, width, target, gets a preview): at most 1.25 times the target gets none; nor does a
# copy under 16 pixels high; just over 1.25 times does.
SIZES = [
    (40, 50, 1600, False),
    (20, 1000, 1000, False),
    (41, 50, 1600, True),
]


@pytest.mark.parametrize("height, width, target, previews", SIZES,
                         ids=["1.25 times the target", "a copy 4 pixels high", "just over 1.25 times"])
def test_a_photo_too_small_gets_the_full_pre_segmentation_at_once(height, width, target, previews):
    image = halves(height, width)
    markers = np.zeros((height, width), np.uint8)
    markers[height // 2, width - 4], markers[height // 2, 3] = 1, 2
    told = []
    with bptsegment.Segmenter(image, preview=True, preview_pixels=target, on_full=told.append) as segmenter:
        assert segmenter.is_previewing is previews
        assert told == ([] if previews else [None])
        labels = segmenter.segment(markers)
        assert segmenter.last_from_preview is previews
        if not previews:
            np.testing.assert_array_equal(labels, bptsegment.segment(image, markers))


def test_the_default_target_shrinks_above_2_mp():
    assert bptsegment.default_preview_pixels(1600, 1310) == 131072  # 2 MP
    assert bptsegment.default_preview_pixels(2560, 1600) == round(131072 * math.sqrt(2**21 / (2560 * 1600)))
    assert bptsegment.default_preview_pixels(5120, 3200) == 65536  # 16 MP: the least


BAD_ARGUMENTS = [
    ({"preview": 1}, TypeError, "preview must be True or False"),
    ({"preview": True, "preview_pixels": 0}, ValueError, "preview_pixels must be None or an integer of at least 1"),
    ({"preview": True, "preview_pixels": 1.5}, TypeError, "preview_pixels must be None or an integer"),
    ({"preview": True, "on_full": 3}, TypeError, "on_full must be None or a callable"),
    ({"preview_pixels": 100}, ValueError, "preview_pixels and on_full need preview=True"),
    ({"preview": True, "presegmentation": "photo.bptseg"}, ValueError, "a preview is not made for a presegmentation"),
]


@pytest.mark.parametrize("arguments, error, message", BAD_ARGUMENTS, ids=[str(a) for a, _, _ in BAD_ARGUMENTS])
def test_bad_preview_arguments_are_refused_before_any_work(arguments, error, message):
    with pytest.raises(error, match=message):
        bptsegment.Segmenter(np.zeros((64, 64, 3), np.uint8), **arguments)


def test_the_preview_reads_its_own_copy_of_the_photo(coffee, strokes):
    # The caller's array changes after the constructor returned: neither the preview's masks nor
    # the full pre-segmentation in the background may see that.
    image = coffee.copy()
    with held_preview(image, preview_pixels=20000) as (segmenter, _):
        image[:] = 0
        first = segmenter.segment(strokes[1], mode="refined")
    image = coffee.copy()
    with held_preview(image, preview_pixels=20000) as (segmenter, _):
        np.testing.assert_array_equal(segmenter.segment(strokes[1], mode="refined"), first)


def test_no_presegmentation_file_is_written_before_the_full_one_is_there(coffee, tmp_path):
    with held_preview(coffee, preview_pixels=20000) as (segmenter, _):
        with pytest.raises(ValueError, match=r"still running behind the preview; call await_full\(\) first"):
            segmenter.save_presegmentation(tmp_path / "coffee.bptseg")
    assert not (tmp_path / "coffee.bptseg").exists()
