"""Fixtures of the Python tests: the bundled coffee photo with the demo's strokes, and the C++
facade's masks of the same inputs (bpt_python_facade, named by BPTSEGMENT_FACADE)."""
import os
import pathlib
import subprocess

import numpy as np
import pytest
import skimage.io

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"


def strokes_to_markers(path):
    """Opaque pure red to 1, opaque pure blue to 2, anything else 0, as the Java tools read them."""
    rgba = skimage.io.imread(path)
    if rgba.shape[2] == 3:
        rgba = np.dstack([rgba, np.full(rgba.shape[:2], 255, np.uint8)])
    opaque = rgba[..., 3] == 255
    red = opaque & (rgba[..., 0] == 255) & (rgba[..., 1] == 0) & (rgba[..., 2] == 0)
    blue = opaque & (rgba[..., 0] == 0) & (rgba[..., 1] == 0) & (rgba[..., 2] == 255)
    markers = np.zeros(rgba.shape[:2], np.uint8)
    markers[red] = 1
    markers[blue] = 2
    return markers


@pytest.fixture(scope="session")
def coffee():
    """The coffee photo, (400, 600, 3) uint8."""
    return np.ascontiguousarray(skimage.io.imread(EXAMPLES / "photos" / "coffee.png")[..., :3])


@pytest.fixture(scope="session")
def strokes():
    """The demo's two stroke sets on the coffee photo as markers: the first, then corrections."""
    return [strokes_to_markers(EXAMPLES / f"coffee-strokes-{n}.png") for n in (1, 2)]


@pytest.fixture(scope="session")
def coffee_masks(coffee, strokes):
    """{mode: the package's mask of the coffee photo with the second stroke set}, one init for both."""
    import bptsegment

    with bptsegment.Segmenter(coffee) as segmenter:
        return {mode: segmenter.segment(strokes[1], mode=mode) for mode in bptsegment.MODES}


@pytest.fixture(scope="session")
def facade(tmp_path_factory):
    """facade(image, [(mode, markers), ...]) -> the C++ facade's results, one init for all calls."""
    program = os.environ.get("BPTSEGMENT_FACADE")
    if not program:
        pytest.fail("BPTSEGMENT_FACADE must name the bpt_python_facade program (CTest sets it)")

    def run(image, calls):
        work = tmp_path_factory.mktemp("facade")
        height, width = image.shape[:2]
        (work / "photo.rgb").write_bytes(np.ascontiguousarray(image).tobytes())
        arguments = [program, str(width), str(height), str(work / "photo.rgb")]
        for i, (mode, markers) in enumerate(calls):
            (work / f"markers{i}.raw").write_bytes(np.ascontiguousarray(markers, np.uint8).tobytes())
            arguments += [mode, str(work / f"markers{i}.raw"), str(work / f"result{i}.raw")]
        subprocess.run(arguments, check=True)
        return [
            np.frombuffer((work / f"result{i}.raw").read_bytes(), np.uint8).reshape(height, width)
            for i in range(len(calls))
        ]

    return run
