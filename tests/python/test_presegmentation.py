"""Pre-segmentation files from Python: masks after loading equal those after init, in both
modes, and a file that does not fit is refused with its reason, the segmenter untouched."""
import pickle

import numpy as np
import pytest

import bptsegment


@pytest.fixture(scope="module")
def saved(coffee, tmp_path_factory):
    """The path of the coffee photo's pre-segmentation file."""
    path = tmp_path_factory.mktemp("preseg") / "coffee.png.bptseg"
    with bptsegment.Segmenter(coffee) as segmenter:
        segmenter.save_presegmentation(path)
    return path


def test_masks_after_loading_equal_those_after_init(coffee, strokes, coffee_masks, saved):
    bptsegment.check_presegmentation(coffee, saved)
    with bptsegment.Segmenter(coffee, presegmentation=str(saved)) as segmenter:
        for mode in bptsegment.MODES:
            np.testing.assert_array_equal(segmenter.segment(strokes[1], mode=mode), coffee_masks[mode])
        # A file saved from a loaded segmenter is as good as the first.
        again = saved.with_name("again.bptseg")
        segmenter.save_presegmentation(again)
    with bptsegment.Segmenter(coffee, presegmentation=again) as segmenter:
        for mode in bptsegment.MODES:
            np.testing.assert_array_equal(segmenter.segment(strokes[1], mode=mode), coffee_masks[mode])


def _another_photo(coffee):
    other = coffee.copy()
    other[200, 300, 1] ^= 1
    return other


def _flip_a_byte(data):
    data = bytearray(data)
    data[len(data) // 2] ^= 0x40
    return bytes(data)


# (name, photo from the coffee photo, file bytes from the saved file's, reason)
UNFIT = [
    ("another photo of the size", _another_photo, lambda data: data, "pixels"),
    ("another size", lambda image: np.ascontiguousarray(image[:, :-2]), lambda data: data, "image_size"),
    ("a flipped byte", lambda image: image, _flip_a_byte, "checksum"),
    ("truncated", lambda image: image, lambda data: data[: len(data) - 100], "truncated"),
    ("no pre-segmentation file", lambda image: image, lambda data: b"\x89PNG\r\n\x1a\n" + data[8:], "not_a_file"),
]


@pytest.mark.parametrize("name, photo, damage, reason", UNFIT, ids=[case[0] for case in UNFIT])
def test_a_file_that_does_not_fit_is_refused_with_its_reason(coffee, saved, tmp_path, name, photo, damage, reason):
    image = photo(coffee)
    path = tmp_path / "file.bptseg"
    path.write_bytes(damage(saved.read_bytes()))
    with pytest.raises(bptsegment.PresegmentationError) as checked:
        bptsegment.check_presegmentation(image, path)
    assert checked.value.reason == reason
    assert str(path) in str(checked.value)
    with pytest.raises(bptsegment.PresegmentationError) as loaded:
        bptsegment.Segmenter(image, presegmentation=path)
    assert loaded.value.reason == reason and str(loaded.value) == str(checked.value)


def test_a_missing_file_is_unreadable_and_the_error_is_a_picklable_value_error(coffee, tmp_path):
    with pytest.raises(bptsegment.PresegmentationError) as raised:
        bptsegment.Segmenter(coffee, presegmentation=tmp_path / "none.bptseg")
    error = raised.value
    assert isinstance(error, ValueError) and error.reason == "unreadable"
    assert error.reason in bptsegment.PresegmentationError.REASONS
    copy = pickle.loads(pickle.dumps(error))
    assert (type(copy), str(copy), copy.reason) == (type(error), str(error), error.reason)


def test_saving_needs_a_writable_place_and_a_held_image(coffee, tmp_path):
    segmenter = bptsegment.Segmenter(coffee[:64, :64].copy())
    with pytest.raises(bptsegment.PresegmentationError) as raised:
        segmenter.save_presegmentation(tmp_path / "no-such-folder" / "file.bptseg")
    assert raised.value.reason == "unwritable"
    assert not (tmp_path / "no-such-folder").exists()
    segmenter.close()
    with pytest.raises(ValueError, match="holds no image"):
        segmenter.save_presegmentation(tmp_path / "file.bptseg")
    assert not (tmp_path / "file.bptseg").exists()
    with pytest.raises(TypeError):
        bptsegment.check_presegmentation(coffee, 42)
