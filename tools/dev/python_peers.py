#!/usr/bin/env python3
"""Times the README's Python example beside scikit-image's random_walker and OpenCV's grabCut on
the same photo and markers, and prints the medians of a few runs.

The photo and markers are the README example's own: its lines up to the first timing are run
here. bptsegment is timed as init (the pre-segmentation), an exact segment call and a refined
one; random_walker with its defaults; grabCut from a mask of the markers (1 certain foreground,
2 certain background, the rest probable background), 5 iterations.

Usage: python_peers.py [--runs N] [--threads N]   (with bptsegment installed, and python3-opencv)
"""
import argparse
import pathlib
import re
import statistics
import time
import warnings

import cv2
import numpy as np
from skimage.segmentation import random_walker

import bptsegment

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"


def example_inputs():
    text = README.read_text(encoding="utf-8")
    section = text[text.index("## Using it from Python") :]
    code = re.search(r"```python\n(.*?)```", section, re.DOTALL).group(1)
    head = code[: code.index("start = time.perf_counter()")]
    names = {}
    exec(head, names)  # the imports, the photo and the markers
    return names["image"], names["markers"]


def grabcut(image, markers):
    mask = np.full(markers.shape, cv2.GC_PR_BGD, np.uint8)
    mask[markers == 1] = cv2.GC_FGD
    mask[markers == 2] = cv2.GC_BGD
    background, foreground = np.zeros((1, 65)), np.zeros((1, 65))
    bgr = np.ascontiguousarray(image[..., ::-1])
    cv2.grabCut(bgr, mask, None, background, foreground, 5, cv2.GC_INIT_WITH_MASK)
    return np.where((mask == cv2.GC_FGD) | (mask == cv2.GC_PR_FGD), 1, 2)


def timed(function):
    start = time.perf_counter()
    result = function()
    return time.perf_counter() - start, result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--threads", type=int, default=None)
    arguments = parser.parse_args()
    image, markers = example_inputs()
    times = {name: [] for name in ("init", "exact", "refined", "random_walker", "grabCut")}
    for _ in range(arguments.runs):
        seconds, segmenter = timed(lambda: bptsegment.Segmenter(image, threads=arguments.threads))
        times["init"].append(seconds)
        times["exact"].append(timed(lambda: segmenter.segment(markers))[0])
        times["refined"].append(timed(lambda: segmenter.segment(markers, mode="refined"))[0])
        segmenter.close()
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            times["random_walker"].append(timed(lambda: random_walker(image, markers, channel_axis=-1))[0])
        times["grabCut"].append(timed(lambda: grabcut(image, markers))[0])
    height, width = image.shape[:2]
    print(f"{width} x {height} photo, medians of {arguments.runs} runs, cv2 {cv2.__version__} "
          f"with {cv2.getNumThreads()} threads, bptsegment threads: {arguments.threads or 'default'}")
    for name, values in times.items():
        print(f"  {name:14} {1000 * statistics.median(values):9.1f} ms")


if __name__ == "__main__":
    main()
