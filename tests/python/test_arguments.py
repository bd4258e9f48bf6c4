"""Bad arguments are refused before any work, with texts that say what is wrong and what helps;
a closed segmenter refuses to segment."""
import re

import numpy as np
import pytest

import bptsegment

RGB = "image must be an (H, W, 3) uint8 array in RGB order; "

BAD_IMAGES = [
    (np.zeros((8, 8, 3), np.float64), RGB + "got dtype float64 (skimage.util.img_as_ubyte converts a float image)"),
    (np.zeros((8, 8, 3), np.uint16), RGB + "got dtype uint16"),
    (np.zeros((8, 8, 3), bool), RGB + "got dtype bool"),
    ([[["a", "b", "c"]]], RGB + "got dtype <U1"),
    (np.zeros((8, 8), np.uint8), RGB + "got shape (8, 8) (skimage.color.gray2rgb makes an RGB image of a grey one)"),
    (np.zeros((8, 8, 4), np.uint8), RGB + "got shape (8, 8, 4) (image[..., :3] drops the alpha channel)"),
    (np.zeros((8, 8, 3, 1), np.uint8), RGB + "got shape (8, 8, 3, 1)"),
    (np.zeros((3, 8, 8), np.uint8), RGB + "got shape (3, 8, 8)"),
    (np.zeros((0, 8, 3), np.uint8), "image must be 1 to 32767 pixels high and wide; got shape (0, 8, 3)"),
    (np.zeros((1, 32768, 3), np.uint8), "image must be 1 to 32767 pixels high and wide; got shape (1, 32768, 3)"),
]


@pytest.mark.parametrize("image, message", BAD_IMAGES, ids=[m for _, m in BAD_IMAGES])
def test_bad_images_are_refused(image, message):
    with pytest.raises(ValueError, match="^" + re.escape(message) + "$"):
        bptsegment.Segmenter(image)
    with pytest.raises(ValueError, match="^" + re.escape(message) + "$"):
        bptsegment.segment(image, np.zeros(np.shape(image)[:2], np.uint8))


MARKERS = "markers may hold only 0 (unlabelled), 1 (foreground) and 2 (background); "
BAD_MARKERS = [
    (np.zeros((8, 9), np.float32), "markers must be an (H, W) array of integers 0, 1 and 2; got dtype float32"),
    (np.zeros((8, 9), bool), "markers must be an (H, W) array of integers 0, 1 and 2; got dtype bool"),
    (np.zeros((9, 8), np.uint8), "markers must have the image's shape (8, 9); got shape (9, 8)"),
    (np.zeros((8, 9, 1), np.uint8), "markers must have the image's shape (8, 9); got shape (8, 9, 1)"),
    (np.full((8, 9), 3, np.uint8), MARKERS + "found 3"),
    (np.full((8, 9), -1, np.int32), MARKERS + "found -1"),
    (np.full((8, 9), 257, np.int32), MARKERS + "found 257"),  # would wrap to 1 as uint8
]


@pytest.mark.parametrize("markers, message", BAD_MARKERS, ids=[m for _, m in BAD_MARKERS])
def test_bad_markers_are_refused(markers, message):
    image = np.zeros((8, 9, 3), np.uint8)
    with bptsegment.Segmenter(image) as segmenter:
        with pytest.raises(ValueError, match="^" + re.escape(message) + "$"):
            segmenter.segment(markers)
        assert not segmenter.closed  # a refused call changes nothing
    with pytest.raises(ValueError, match="^" + re.escape(message) + "$"):
        bptsegment.segment(image, markers)


OTHER_ARGUMENTS = [
    (lambda image: bptsegment.Segmenter(image, threads=0), ValueError,
     "threads must be None or an integer of at least 1; got 0"),
    (lambda image: bptsegment.Segmenter(image, threads=2.0), TypeError,
     "threads must be None or an integer of at least 1; got 2.0"),
    (lambda image: bptsegment.Segmenter(image, progress=0.5), TypeError,
     "progress must be None or a callable; got 0.5"),
    (lambda image: bptsegment.segment(image, np.zeros((8, 9), np.uint8), mode="fast"), ValueError,
     "mode must be 'exact' or 'refined'; got 'fast'"),
    (lambda image: bptsegment.Segmenter(image).segment(np.zeros((8, 9), np.uint8), mode=None), ValueError,
     "mode must be 'exact' or 'refined'; got None"),
]


@pytest.mark.parametrize("call, error, message", OTHER_ARGUMENTS, ids=[m for _, _, m in OTHER_ARGUMENTS])
def test_bad_other_arguments_are_refused(call, error, message):
    with pytest.raises(error, match="^" + re.escape(message) + "$"):
        call(np.zeros((8, 9, 3), np.uint8))


def test_the_native_side_refuses_what_it_cannot_read():
    native = bptsegment._core.Native()
    with pytest.raises(ValueError, match="C-contiguous"):
        native.init(np.zeros((8, 9, 3), np.uint8)[:, ::-1], None)
    with pytest.raises(ValueError, match="C-contiguous"):
        native.init(np.zeros((8, 9, 3), np.float32), None)
    native.init(np.zeros((8, 9, 3), np.uint8), None)
    with pytest.raises(ValueError, match="^markers must have the image's height and width$"):
        native.segment(np.zeros((9, 8), np.uint8), False)
    with pytest.raises(ValueError, match="C-contiguous"):
        native.segment(np.zeros((8, 9), np.int16), False)
    # From its own progress callback, a call on the object would wait for itself.
    for call in (native.close, lambda: native.segment(np.zeros((8, 9), np.uint8), False)):
        with pytest.raises(ValueError, match="^a segmenter cannot be used from its own progress callback$"):
            native.init(np.zeros((8, 9, 3), np.uint8), lambda fraction, call=call: call())
        assert not native.holds_image


def test_a_closed_segmenter_refuses_to_segment():
    image = np.zeros((8, 9, 3), np.uint8)
    markers = np.zeros((8, 9), np.uint8)
    with bptsegment.Segmenter(image, threads=2) as segmenter:
        assert not segmenter.closed and segmenter.shape == (8, 9) and segmenter.threads == 2
        segmenter.segment(markers)
    assert segmenter.closed
    with pytest.raises(ValueError, match="^the segmenter holds no image: it was closed, or a failure released it$"):
        segmenter.segment(markers)
    segmenter.close()  # twice does nothing
    assert "closed" in repr(segmenter)
