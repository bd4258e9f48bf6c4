"""Memory goes back when a segmenter goes: closed, collected or cancelled, also behind a preview."""
import gc
import os
import threading
import time

import numpy as np
import pytest

import bptsegment


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def cycle_closed(image, markers):
    with bptsegment.Segmenter(image) as segmenter:
        segmenter.segment(markers)
        segmenter.segment(markers, mode="refined")


def cycle_collected(image, markers):
    segmenter = bptsegment.Segmenter(image)
    segmenter.segment(markers, mode="refined")
    del segmenter  # the last reference: freed at once


def cycle_cancelled(image, markers):
    with pytest.raises(bptsegment.Cancelled):
        bptsegment.Segmenter(image, progress=lambda fraction: False)


def cycle_preview_closed_mid_way(image, markers):
    # close() comes while the full pre-segmentation waits in its first progress step, which it
    # leaves only once close() has stopped it.
    started, hold = threading.Event(), threading.Event()

    def progress(fraction):
        started.set()
        hold.wait()
        return True

    segmenter = bptsegment.Segmenter(image, preview=True, preview_pixels=256, progress=progress)
    segmenter.segment(markers, mode="refined")
    started.wait()
    closer = threading.Thread(target=segmenter.close)
    closer.start()
    while segmenter.is_previewing:
        time.sleep(0.0005)
    hold.set()
    closer.join()


@pytest.mark.parametrize("cycle", [cycle_closed, cycle_collected, cycle_cancelled, cycle_preview_closed_mid_way],
                         ids=["closed", "collected", "cancelled", "preview closed mid-way"])
def test_no_memory_stays_behind_over_hundreds_of_cycles(coffee, cycle):
    # A session of this image holds about 1.5 MB: 100 cycles that each kept even a thirtieth of
    # one would grow by over 4 MB.
    image = np.ascontiguousarray(coffee[100:164, 250:314])
    markers = np.zeros((64, 64), np.uint8)
    markers[5:10, 5:60], markers[50:55, 5:60] = 1, 2
    for _ in range(10):  # the allocator's and the interpreter's own pools fill up first
        cycle(image, markers)
    gc.collect()
    before = resident_bytes()
    for _ in range(100):
        cycle(image, markers)
    gc.collect()
    grown = resident_bytes() - before
    assert grown < 4 * 2**20, f"{grown / 2**20:.1f} MB more resident after 100 cycles"
