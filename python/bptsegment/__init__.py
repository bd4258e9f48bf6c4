"""Interactive foreground/background segmentation of colour images, for NumPy arrays.

A :class:`Segmenter` pre-segments a photo once into a binary partition tree by region merging;
each :meth:`Segmenter.segment` call then turns markers (scribbles) into a label array in
milliseconds. Markers and labels use scikit-image's convention: ``UNLABELLED`` = 0,
``FOREGROUND`` = 1, ``BACKGROUND`` = 2.

>>> import numpy as np, bptsegment
>>> image = np.zeros((48, 64, 3), np.uint8)
>>> image[:, 32:, 0] = 200                      # a red right half
>>> markers = np.zeros((48, 64), np.uint8)
>>> markers[24, 50] = bptsegment.FOREGROUND
>>> markers[24, 10] = bptsegment.BACKGROUND
>>> labels = bptsegment.segment(image, markers)
>>> int(labels[10, 40]), int(labels[10, 5])
(1, 2)
"""

import numbers
import os

import numpy as np

from ._errors import Cancelled, LibraryError, NotEnoughMemory, PresegmentationError, TooManyZones
from . import _core

__all__ = [
    "Segmenter",
    "segment",
    "check_presegmentation",
    "Cancelled",
    "PresegmentationError",
    "LibraryError",
    "NotEnoughMemory",
    "TooManyZones",
    "UNLABELLED",
    "FOREGROUND",
    "BACKGROUND",
    "MODES",
]

__version__ = _core.LIBRARY_VERSION

for _error in (Cancelled, LibraryError, NotEnoughMemory, PresegmentationError, TooManyZones):
    _error.__module__ = __name__  # shown as bptsegment.Cancelled, where users catch them
del _error

UNLABELLED = 0
FOREGROUND = 1
BACKGROUND = 2

#: The modes of :meth:`Segmenter.segment`.
MODES = ("exact", "refined")

_MAX_EXTENT = 32767
# The library's message when the markers make more zones than the exact mode takes.
_TOO_MANY_ZONES = "TOO MANY REGIONS"


def _checked_image(image):
    """The image as a C-contiguous (H, W, 3) uint8 array, or ValueError saying what is wrong."""
    array = np.asarray(image)
    if array.dtype != np.uint8:
        hint = " (skimage.util.img_as_ubyte converts a float image)" if array.dtype.kind == "f" else ""
        raise ValueError(f"image must be an (H, W, 3) uint8 array in RGB order; got dtype {array.dtype}{hint}")
    if array.ndim != 3 or array.shape[2] != 3:
        if array.ndim == 2:
            hint = " (skimage.color.gray2rgb makes an RGB image of a grey one)"
        elif array.ndim == 3 and array.shape[2] == 4:
            hint = " (image[..., :3] drops the alpha channel)"
        else:
            hint = ""
        raise ValueError(f"image must be an (H, W, 3) uint8 array in RGB order; got shape {array.shape}{hint}")
    height, width = array.shape[:2]
    if not (1 <= height <= _MAX_EXTENT and 1 <= width <= _MAX_EXTENT):
        raise ValueError(f"image must be 1 to {_MAX_EXTENT} pixels high and wide; got shape {array.shape}")
    return np.ascontiguousarray(array)


def _checked_markers(markers, shape):
    """The markers as a C-contiguous uint8 array of the given shape, or ValueError."""
    array = np.asarray(markers)
    if array.dtype.kind not in "iu":
        raise ValueError(f"markers must be an (H, W) array of integers 0, 1 and 2; got dtype {array.dtype}")
    if array.shape != tuple(shape):
        raise ValueError(f"markers must have the image's shape {tuple(shape)}; got shape {array.shape}")
    if array.size:
        low, high = int(array.min()), int(array.max())
        if low < 0 or high > BACKGROUND:
            found = low if low < 0 else high
            raise ValueError(
                "markers may hold only 0 (unlabelled), 1 (foreground) and 2 (background); "
                f"found {found}"
            )
    return np.ascontiguousarray(array, dtype=np.uint8)


def _checked_threads(threads):
    if threads is None:
        return None
    if isinstance(threads, bool) or not isinstance(threads, numbers.Integral):
        raise TypeError(f"threads must be None or an integer of at least 1; got {threads!r}")
    if threads < 1:
        raise ValueError(f"threads must be None or an integer of at least 1; got {threads}")
    return int(threads)


def _checked_path(path, name):
    if not isinstance(path, (str, os.PathLike)):
        raise TypeError(f"{name} must be a str or os.PathLike; got {path!r}")
    path = os.fspath(path)
    if not isinstance(path, str):
        path = os.fsdecode(path)
    return path


def _checked_mode(mode):
    if mode not in MODES:
        raise ValueError(f"mode must be 'exact' or 'refined'; got {mode!r}")
    return mode


class Segmenter:
    """A photo pre-segmented once, to be segmented with markers again and again.

    ``Segmenter(image)`` runs the pre-segmentation (about 1.5 s a megapixel on one core), without
    holding the GIL: other Python threads run meanwhile, and several segmenters work at once.

    Parameters
    ----------
    image : array_like, (H, W, 3) uint8
        The photo in RGB order, 1 to 32767 pixels high and wide; any memory layout (a view
        such as ``bgr[..., ::-1]`` is copied once). Another dtype or shape raises ValueError.
    threads : int, optional
        Threads a call may use: by default the processors, at most 4; 1 for none beside the
        caller's. No count changes a result.
    presegmentation : str or os.PathLike, optional
        A pre-segmentation file that :meth:`save_presegmentation` wrote for these pixels: it is
        read in place of the merging (a small part of the time), and every mask afterwards, in
        both modes, equals the bit to the one after a pre-segmentation. A file that does not fit
        raises :class:`PresegmentationError`.
    progress : callable, optional
        Called as ``progress(fraction)`` with the share of the pre-segmentation done, from 0 to
        1, never decreasing, at most every 50 ms and with 1 at the end. Returning False (or
        another false value but None) cancels: the constructor then raises :class:`Cancelled`.
        An exception the callback raises cancels too and reaches the caller. Ctrl-C cancels an
        init on the main thread with KeyboardInterrupt, with or without a callback (Python
        hands signals to the main thread only). Listening changes no result.

    Raises
    ------
    ValueError, TypeError
        For bad arguments, before any work.
    NotEnoughMemory
        When the image needs more memory than the process can ever hold, before any work.
    Cancelled
        When the progress callback returned False.
    PresegmentationError
        When the presegmentation file cannot be read or belongs to another photo, size or
        library version, is truncated or damaged; its ``reason`` says which.
    LibraryError
        On any other failure of the library, with its message.

    A segmenter holds about 100 bytes a pixel until :meth:`close` (or the end of a ``with``
    block) frees it; a segmenter that is no longer referenced is freed when Python collects it.
    """

    def __init__(self, image, threads=None, progress=None, presegmentation=None):
        """Checks the arguments and pre-segments the image or reads its file (see the class)."""
        array = _checked_image(image)
        if presegmentation is not None:
            presegmentation = _checked_path(presegmentation, "presegmentation")
        threads = _checked_threads(threads)
        if progress is not None and not callable(progress):
            raise TypeError(f"progress must be None or a callable; got {progress!r}")
        self._native = None
        native = _core.Native()
        if threads is not None:
            native.threads = threads
        native.init(array, progress, presegmentation)
        self._native = native
        self._shape = array.shape[:2]

    @property
    def shape(self):
        """The (H, W) of the image, which markers and labels share."""
        return self._shape

    @property
    def closed(self):
        """True once the image is no longer held: after close(), or after a library failure."""
        return self._native is None or not self._native.holds_image

    @property
    def threads(self):
        """Threads a call may use; None for the library's default (the processors, at most 4).

        Setting it takes effect at the next call; it never changes a result.
        """
        count = self._native.threads if self._native is not None else 0
        return count or None

    @threads.setter
    def threads(self, threads):
        threads = _checked_threads(threads)
        if self._native is not None and threads is not None:
            self._native.threads = threads

    def segment(self, markers, mode="exact"):
        """The labels of the markers: an (H, W) uint8 array of 1 (foreground), 2 (background), 0.

        Parameters
        ----------
        markers : array_like, (H, W) of integers
            0 = unlabelled, 1 = foreground, 2 = background, in the image's shape; any integer
            dtype and memory layout. Other values, dtypes and shapes raise ValueError.
        mode : {"exact", "refined"}
            ``"exact"``: the mask the partition tree's zones define, bit for bit the library's.
            Without both a foreground and a background marker, every label is 0 (undecided);
            images of 4 or fewer rows or columns are not segmented (all 0). When the width or
            height is odd, the last column or row has no place in the tree: it reads 2 until a
            call without both kinds of marker makes it 0, and keeps its last value afterwards.
            ``"refined"`` (opt-in, different masks): a graph cut over the tree's fine regions
            and along their boundary that decides every pixel and does not leak into what
            merged late with a marked object; it costs a few times an exact call.

        Raises
        ------
        TooManyZones
            In the exact mode, when the markers cut the image into more zones than it takes.
        LibraryError
            On any other failure of the library, with its message.
        ValueError
            For bad markers or mode, and once the image is no longer held.

        After a TooManyZones or LibraryError the segmenter holds no image (``closed`` is True).
        The call runs without the GIL; calls on one segmenter from several threads take turns.
        """
        mode = _checked_mode(mode)
        if self._native is None:
            raise ValueError("the segmenter holds no image: it was closed, or a failure released it")
        array = _checked_markers(markers, self._shape)
        try:
            return self._native.segment(array, mode == "refined")
        except LibraryError as error:
            if _TOO_MANY_ZONES in str(error):
                raise TooManyZones(str(error)) from error
            raise

    def save_presegmentation(self, path):
        """Writes the pre-segmentation of the image to path, for ``Segmenter(image, presegmentation=path)``.

        The file goes to a temporary neighbour first, then is renamed over path: no half-written
        file ever carries the name. It holds the image's size and a hash of its pixels, so that
        it is never used for another photo. Runs without the GIL. Raises
        :class:`PresegmentationError` (reason ``"unwritable"``) when the file cannot be written,
        and ValueError once the image is no longer held.
        """
        path = _checked_path(path, "path")
        if self._native is None:
            raise ValueError("the segmenter holds no image: it was closed, or a failure released it")
        self._native.save(path)

    def close(self):
        """Frees the image and its native memory at once; later calls to segment raise ValueError.

        Waits for a call that another thread is running on this segmenter. Closing twice does
        nothing.
        """
        native, self._native = self._native, None
        if native is not None:
            native.close()

    def __enter__(self):
        """The segmenter itself, closed at the end of the ``with`` block."""
        return self

    def __exit__(self, *exc_info):
        """Closes the segmenter; exceptions pass on."""
        self.close()
        return False

    def __repr__(self):
        state = "closed" if self.closed else "open"
        return f"<bptsegment.Segmenter {self._shape[1]}x{self._shape[0]} {state}>"


def segment(image, markers, mode="exact", threads=None, progress=None):
    """Pre-segments the image and segments it once with the markers: ``Segmenter(...).segment``.

    The markers are checked before the pre-segmentation starts. For several marker sets on
    one image, keep a :class:`Segmenter`: its pre-segmentation is the long part. The parameters,
    the result and the exceptions are those of :class:`Segmenter` and :meth:`Segmenter.segment`.
    """
    array = _checked_image(image)
    mode = _checked_mode(mode)
    markers = _checked_markers(markers, array.shape[:2])
    with Segmenter(array, threads=threads, progress=progress) as segmenter:
        return segmenter.segment(markers, mode=mode)


def check_presegmentation(image, path):
    """Returns None when the pre-segmentation file at path fits the image, else raises.

    The file is read and its tree checked as ``Segmenter(image, presegmentation=path)`` would,
    without building anything. Raises :class:`PresegmentationError` with the ``reason`` when it
    does not fit (``"unreadable"`` when it does not exist), ValueError or TypeError for a bad
    image or path. Runs without the GIL.
    """
    array = _checked_image(image)
    _core.Native.check(array, _checked_path(path, "path"))
