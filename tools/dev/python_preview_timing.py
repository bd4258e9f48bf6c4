#!/usr/bin/env python3
"""Times the way from a NumPy photo to its first mask in the Python package, with the preview:
Segmenter(image, preview=True, threads=T) followed by one segment call on the benchmark strokes (a
cross in the middle, a frame along the border), then close(), which stops the full
pre-segmentation. The kite photo is scaled (bicubic, OpenCV) to each size; runs alternate between
the sizes. Prints the median and the range of the wall time and of the calling thread's CPU time
to the first mask, in milliseconds, for each size and mode. With --full it also times a plain
Segmenter + segment once per size, for comparison.

    PYTHONPATH=build/python /usr/bin/python3 tools/dev/python_preview_timing.py [--runs N]
        [--threads T] [--full] [WIDTHxHEIGHT...]

Pin it to one core with taskset -c N to see the one-core case, where the full pre-segmentation
waits for the first mask.
"""
import argparse
import pathlib
import statistics
import time

import cv2
import numpy as np

import bptsegment

PHOTO = pathlib.Path(__file__).resolve().parents[2] / "examples" / "photos" / "kite-2560x1600.jpg"


def strokes(height, width):
    markers = np.zeros((height, width), np.uint8)
    band = max(2, min(height, width) // 100)
    markers[:band, :] = markers[-band:, :] = bptsegment.BACKGROUND
    markers[:, :band] = markers[:, -band:] = bptsegment.BACKGROUND
    markers[height // 2 - band // 2 : height // 2 + band // 2 + 1, width // 3 : 2 * width // 3] = bptsegment.FOREGROUND
    markers[height // 3 : 2 * height // 3, width // 2 - band // 2 : width // 2 + band // 2 + 1] = bptsegment.FOREGROUND
    return markers


def first_mask(image, markers, mode, threads):
    wall, cpu = time.perf_counter(), time.thread_time()
    segmenter = bptsegment.Segmenter(image, threads=threads, preview=True)
    labels = segmenter.segment(markers, mode=mode)
    wall, cpu = time.perf_counter() - wall, time.thread_time() - cpu
    assert segmenter.last_from_preview and labels.shape == markers.shape
    segmenter.close()
    return 1000 * wall, 1000 * cpu


def plain_mask(image, markers, mode, threads):
    wall = time.perf_counter()
    with bptsegment.Segmenter(image, threads=threads) as segmenter:
        segmenter.segment(markers, mode=mode)
    return 1000 * (time.perf_counter() - wall)


def summary(values):
    return f"{statistics.median(values):7.0f} ({min(values):.0f} to {max(values):.0f})"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--threads", type=int, default=1)
    parser.add_argument("--full", action="store_true")
    parser.add_argument("sizes", nargs="*", default=["1280x800", "2560x1600", "5120x3200"])
    arguments = parser.parse_args()
    photo = cv2.cvtColor(cv2.imread(str(PHOTO)), cv2.COLOR_BGR2RGB)
    cases = []
    for size in arguments.sizes:
        width, height = (int(extent) for extent in size.split("x"))
        image = np.ascontiguousarray(cv2.resize(photo, (width, height), interpolation=cv2.INTER_CUBIC))
        cases.append((size, image, strokes(height, width)))
    times = {(size, mode): [] for size, _, _ in cases for mode in bptsegment.MODES}
    for _ in range(arguments.runs):
        for size, image, markers in cases:
            for mode in bptsegment.MODES:
                times[size, mode].append(first_mask(image, markers, mode, arguments.threads))
    print(f"first mask with the preview, {arguments.threads} thread(s), {arguments.runs} runs; ms: median (range)")
    print(f"{'photo':>10} {'mode':>8} {'wall':>22} {'thread CPU':>22}")
    for (size, mode), runs in times.items():
        print(f"{size:>10} {mode:>8} {summary([w for w, _ in runs]):>22} {summary([c for _, c in runs]):>22}")
    if arguments.full:
        for size, image, markers in cases:
            print(f"{size:>10}    exact  init + segment without the preview: "
                  f"{plain_mask(image, markers, 'exact', arguments.threads):.0f} ms")


if __name__ == "__main__":
    main()
