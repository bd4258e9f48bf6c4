"""The masks of the Python package are the library's: equal to the C++ facade's on a photo, for any
memory layout of the inputs, through the Segmenter and the one-call segment alike."""
import numpy as np
import pytest

import bptsegment


def test_masks_equal_the_cpp_facade_in_both_modes(coffee, strokes, facade):
    first, second = strokes
    calls = [("exact", first), ("exact", second), ("refined", second), ("refined", first), ("exact", first)]
    expected = facade(coffee, calls)
    with bptsegment.Segmenter(coffee) as segmenter:
        masks = [segmenter.segment(markers, mode=mode) for mode, markers in calls]
    for (mode, markers), mask, wanted in zip(calls, masks, expected):
        assert mask.shape == coffee.shape[:2] and mask.dtype == np.uint8
        np.testing.assert_array_equal(mask, wanted, err_msg=mode)
        # Not a vacuous equality: both labels are there, and marked pixels keep their label.
        assert (mask == 1).any() and (mask == 2).any()
        assert np.array_equal(mask[markers != 0], markers[markers != 0])
    # The refined mode decides every pixel, and gives another mask than the exact one.
    assert not (masks[2] == 0).any()
    assert not np.array_equal(masks[1], masks[2])


@pytest.mark.parametrize("mode", bptsegment.MODES)
def test_one_call_segment_is_a_segmenter_call(coffee, strokes, coffee_masks, mode):
    np.testing.assert_array_equal(bptsegment.segment(coffee, strokes[1], mode=mode), coffee_masks[mode])


# Views and copies of other layouts and dtypes must read as the same pixels and markers.
LAYOUTS = {
    "fortran order": (lambda image: np.asfortranarray(image), lambda markers: np.asfortranarray(markers)),
    "reversed channels of BGR": (lambda image: np.ascontiguousarray(image[..., ::-1])[..., ::-1], lambda m: m),
    "every other pixel of a larger array": (
        lambda image: np.repeat(np.repeat(image, 2, axis=0), 2, axis=1)[::2, ::2],
        lambda markers: np.repeat(np.repeat(markers, 2, axis=0), 2, axis=1)[::2, ::2],
    ),
    "int64 markers in a list": (lambda image: image, lambda markers: markers.astype(np.int64).tolist()),
    "int8 markers": (lambda image: image, lambda markers: markers.astype(np.int8)),
}


@pytest.mark.parametrize("layout", LAYOUTS, ids=list(LAYOUTS))
def test_any_layout_gives_the_same_mask(coffee, strokes, coffee_masks, layout):
    as_image, as_markers = LAYOUTS[layout]
    image, markers = as_image(coffee), as_markers(strokes[1])
    assert np.array_equal(np.asarray(image), coffee) and np.array_equal(np.asarray(markers), strokes[1])
    with bptsegment.Segmenter(image) as segmenter:
        np.testing.assert_array_equal(segmenter.segment(markers), coffee_masks["exact"])


def halves(height, width):
    """Black on the left, red on the right."""
    image = np.zeros((height, width, 3), np.uint8)
    image[:, width // 2 :, 0] = 200
    return image


def test_small_images_follow_the_library_rules():
    # Two halves with one marker each: the halves are the two labels.
    image = halves(30, 40)
    markers = np.zeros((30, 40), np.uint8)
    markers[15, 35] = bptsegment.FOREGROUND
    markers[15, 5] = bptsegment.BACKGROUND
    expected = np.full((30, 40), 2, np.uint8)
    expected[:, 20:] = 1
    np.testing.assert_array_equal(bptsegment.segment(image, markers), expected)
    # Without both kinds of marker, every pixel is undecided.
    markers[15, 5] = 0
    assert not bptsegment.segment(image, markers).any()
    # Four rows or fewer: not segmented.
    tiny = np.zeros((4, 40), np.uint8)
    tiny[2, 35], tiny[2, 5] = 1, 2
    assert not bptsegment.segment(halves(4, 40), tiny).any()


def test_the_odd_last_column_keeps_the_library_behaviour():
    image = halves(30, 41)
    both = np.zeros((30, 41), np.uint8)
    both[15, 35], both[15, 5] = 1, 2
    with bptsegment.Segmenter(image) as segmenter:
        first = segmenter.segment(both)
        np.testing.assert_array_equal(first[:, 40], 2)  # no leaf: background until undecided
        np.testing.assert_array_equal(first[:, 20:40], 1)
        one_kind = both.copy()
        one_kind[15, 5] = 0
        assert not segmenter.segment(one_kind).any()
        np.testing.assert_array_equal(segmenter.segment(both)[:, 40], 0)  # keeps its last value
