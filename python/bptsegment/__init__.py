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

``Segmenter(image, preview=True)`` is an opt-in way to a first mask within a fraction of a second
on a large photo: it pre-segments a scaled copy, returns, and pre-segments the photo itself on a
thread of its own; once that has taken over, every mask is the one of a plain ``Segmenter``.
"""

import atexit
import numbers
import os
import threading
import weakref

import numpy as np

from ._errors import Cancelled, LibraryError, NotEnoughMemory, PresegmentationError, TooManyZones
from . import _core

__all__ = [
    "Segmenter",
    "segment",
    "check_presegmentation",
    "default_preview_pixels",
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


def _checked_preview_pixels(pixels):
    if pixels is None:
        return None
    if isinstance(pixels, bool) or not isinstance(pixels, numbers.Integral):
        raise TypeError(f"preview_pixels must be None or an integer of at least 1; got {pixels!r}")
    if pixels < 1:
        raise ValueError(f"preview_pixels must be None or an integer of at least 1; got {pixels}")
    return int(pixels)


def _checked_timeout(timeout):
    if timeout is None:
        return None
    if isinstance(timeout, bool) or not isinstance(timeout, numbers.Real) or not timeout >= 0:
        raise ValueError(f"timeout must be None or a number of seconds of at least 0; got {timeout!r}")
    return float(timeout)


def _checked_mode(mode):
    if mode not in MODES:
        raise ValueError(f"mode must be 'exact' or 'refined'; got {mode!r}")
    return mode


#: Whether the full pre-segmentation behind a preview waits for the first preview mask: "auto"
#: when its threads would take every processor this process may use, "always" or "never".
_HOLD_FULL = "auto"
#: The longest it waits (seconds); None for no limit.
_HOLD_SECONDS = 1.0


def _processors():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:  # not on Linux
        return os.cpu_count() or 1


def _holds_full(threads):
    """Whether a preview's full pre-segmentation waits for the first mask: on as many threads as
    there are processors, it would otherwise take half of the time of the very calls the preview
    is there to answer."""
    if _HOLD_FULL != "auto":
        return _HOLD_FULL == "always"
    return _processors() <= (threads or min(os.cpu_count() or 1, 4))


class _Preview:
    """One preview: the segmenter of the scaled copy, which answers until the full pre-segmentation
    takes over, the copy itself, and the full segmenter with the thread that pre-segments in it.
    The owning Segmenter calls ``small`` only under its lock; only the thread calls ``full`` until
    the switch."""

    def __init__(self, scale, small, small_image, full, holds):
        self.scale = scale
        self.small = small
        self.small_image = small_image
        self.full = full
        self.holds = holds
        self.cancelled = False
        self.go = threading.Event()  # set by the first mask, await_full or a cancel: the full one may start
        self.thread = None

    def cancel(self):
        """Stops the full pre-segmentation at its next progress step; nobody hears of it any more."""
        self.cancelled = True
        self.full.cancel()
        self.go.set()


# The previews whose thread still runs, stopped and waited for when the interpreter exits, while
# their threads can still take the GIL.
_RUNNING = set()
_RUNNING_LOCK = threading.Lock()


@atexit.register
def _stop_previews():
    with _RUNNING_LOCK:
        running = list(_RUNNING)
    for preview in running:
        preview.cancel()
    for preview in running:
        preview.thread.join()


def _run_full(owner_ref, preview, image, progress, on_full):
    """The thread of a preview: the full pre-segmentation, then the switch to it, then on_full."""
    error = None
    try:
        if preview.holds:
            preview.go.wait(_HOLD_SECONDS)
        preview.full.init(image, progress, None)
    except BaseException as caught:  # the library's failure, Cancelled, or what progress raised
        error = caught
    owner = owner_ref()
    told = owner is not None and not preview.cancelled and owner._full_ended(preview, error)
    del owner
    if not told:  # abandoned by close(), the interpreter's exit or the collector: nothing to keep
        preview.small.close()
        preview.full.close()
    with _RUNNING_LOCK:
        _RUNNING.discard(preview)
    if told and on_full is not None:
        on_full(error)  # what it raises goes to threading.excepthook


_NO_IMAGE = "the segmenter holds no image: it was closed, or a failure released it"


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
        hands signals to the main thread only). Listening changes no result. With a preview it
        hears the full pre-segmentation, on its thread.
    preview : bool, optional
        Opt-in: pre-segment a copy of the photo scaled down to about ``preview_pixels`` pixels
        (each pixel the mean of a box of photo pixels), return, and pre-segment the photo itself
        on a thread of its own. Until that has taken over (:attr:`is_previewing`),
        :meth:`segment` answers from the copy: labels of the photo's shape, the copy's labels
        scaled up (in the refined mode the pixels along the cut decided by their own colours and
        every marked pixel keeping its marker), and :attr:`last_from_preview` says so. From then
        on every mask is bit for bit that of a plain Segmenter. The preview masks are those of
        the Java image API's ``initPreview`` for the same photo, markers, mode and target. When
        the full pre-segmentation's threads would take every processor this process may use
        (one core, or ``threads`` at the processor count), it waits until the first preview mask,
        :meth:`await_full` or a second has passed, so as not to slow that mask down. A photo with
        at most 1.25 times the target's pixels, or whose copy would be narrower or lower than 16
        pixels, gets no preview: it is pre-segmented at once, as without ``preview``, and
        ``on_full(None)`` is called before the constructor returns. Not with ``presegmentation``.
    preview_pixels : int, optional
        The copy's target in pixels, at least 1, whatever the photo's size; by default 131072 up
        to 2 MP, then fewer in proportion to the square root of the photo's pixels, down to
        65536 from 8 MP on (:func:`default_preview_pixels`). Only with ``preview=True``.
    on_full : callable, optional
        Only with ``preview=True``: called as ``on_full(None)`` once the full pre-segmentation
        has taken over (redo the last mask there), or ``on_full(error)`` when it failed or
        ``progress`` cancelled it (:class:`Cancelled`); the segmenter then holds no image, and
        its next :meth:`segment` or :meth:`await_full` raises ``error``. Called on the
        background thread just after the switch (so :meth:`await_full` may return first), and
        never after :meth:`close`; it may call the segmenter. What it raises goes to
        ``threading.excepthook``.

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
    Behind a preview, :meth:`close` (or collecting the segmenter, or the interpreter's exit) stops
    the full pre-segmentation at its next progress step and frees both.
    """

    def __init__(self, image, threads=None, progress=None, presegmentation=None, *, preview=False,
                 preview_pixels=None, on_full=None):
        """Checks the arguments and pre-segments the image or reads its file (see the class)."""
        array = _checked_image(image)
        if presegmentation is not None:
            presegmentation = _checked_path(presegmentation, "presegmentation")
        threads = _checked_threads(threads)
        if progress is not None and not callable(progress):
            raise TypeError(f"progress must be None or a callable; got {progress!r}")
        if not isinstance(preview, bool):
            raise TypeError(f"preview must be True or False; got {preview!r}")
        preview_pixels = _checked_preview_pixels(preview_pixels)
        if on_full is not None and not callable(on_full):
            raise TypeError(f"on_full must be None or a callable; got {on_full!r}")
        if not preview and (preview_pixels is not None or on_full is not None):
            raise ValueError("preview_pixels and on_full need preview=True")
        if preview and presegmentation is not None:
            raise ValueError("a preview is not made for a presegmentation file, which is read at once")
        self._native = None
        self._preview = None
        self._failure = None  # what ended the full pre-segmentation behind a preview, until raised
        self._last_from_preview = False
        self._lock = threading.Lock()
        self._changed = threading.Condition(self._lock)
        self._shape = array.shape[:2]
        height, width = self._shape
        scale = None
        if preview:
            target = preview_pixels if preview_pixels is not None else default_preview_pixels(width, height)
            scale = _core.PreviewScale.of(width, height, target)
        if scale is None:
            native = _core.Native()
            if threads is not None:
                native.threads = threads
            native.init(array, progress, presegmentation)
            self._native = native
            if on_full is not None:
                on_full(None)
            return
        self._start_preview(image, array, scale, threads, progress, on_full)

    def _start_preview(self, image, array, scale, threads, progress, on_full):
        # The thread reads the pixels after the constructor has returned: they must be a copy
        # that no one else holds (the checked array is the caller's own when it fitted already).
        if array is image or not array.flags.owndata:
            array = array.copy()
        array.flags.writeable = False
        small_image = scale.scale_down(array)
        small = _core.Native()
        full = _core.Native()
        if threads is not None:
            small.threads = full.threads = threads
        small.init(small_image, None, None)
        started = _Preview(scale, small, small_image, full, _holds_full(threads))
        self._image = array
        self._preview = started
        # A segmenter dropped while its thread runs stops that thread; the thread holds it weakly.
        weakref.finalize(self, started.cancel)
        started.thread = threading.Thread(
            target=_run_full, args=(weakref.ref(self), started, array, progress, on_full),
            name="bptsegment full pre-segmentation", daemon=True,
        )
        with _RUNNING_LOCK:
            _RUNNING.add(started)
        try:
            started.thread.start()
        except BaseException:  # no thread to be had: nothing is kept
            with _RUNNING_LOCK:
                _RUNNING.discard(started)
            self._preview = None
            small.close()
            raise

    def _full_ended(self, ended, error):
        """On the preview's thread: switches to the full pre-segmentation, or lets the image go with
        the failure. False when the preview was abandoned meanwhile."""
        with self._lock:
            if self._preview is not ended:
                return False
            self._preview = None
            if error is None:
                self._native = ended.full
            else:
                self._failure = error
            self._changed.notify_all()
        ended.small.close()  # no call can be on it: they all run under the lock
        if error is not None:
            ended.full.close()
        return True

    def _raise_failure(self):
        """Raises, once, what ended the full pre-segmentation behind a preview."""
        failure, self._failure = self._failure, None
        if failure is not None:
            raise failure

    def _refuse_from_background(self, what):
        preview = self._preview
        if preview is not None and preview.thread is threading.current_thread():
            raise ValueError(f"a segmenter cannot {what} from the progress callback of its own full pre-segmentation")

    def _detach(self):
        """Under the lock: the preview (stopped) and the native, which this segmenter no longer holds."""
        preview, self._preview = self._preview, None
        native, self._native = self._native, None
        if preview is not None:
            preview.cancel()
        self._changed.notify_all()
        return preview, native

    @staticmethod
    def _free(preview, native):
        """Outside the lock: frees what _detach let go, waiting for the preview's thread to stop."""
        if preview is not None:
            preview.small.close()
            # From the full pre-segmentation's own progress callback (a segment call that failed
            # there), that thread frees it itself once the cancel has stopped it.
            if preview.thread is not threading.current_thread():
                preview.full.close()  # waits for the init there, which stops at its next progress step
                preview.thread.join()
        if native is not None:
            native.close()

    @property
    def is_previewing(self):
        """True while :meth:`segment` answers from a preview: until the full pre-segmentation has
        taken over, failed, or the segmenter was closed."""
        return self._preview is not None

    @property
    def last_from_preview(self):
        """True when the last :meth:`segment` call (on any thread) answered from the preview."""
        return self._last_from_preview

    def await_full(self, timeout=None):
        """Waits until the full pre-segmentation behind a preview has taken over; True once it has.

        Returns True at once when no preview answers, and False when ``timeout`` seconds passed
        first. A held full pre-segmentation starts at once. Raises, once, what ended the full
        pre-segmentation in the background (:class:`Cancelled` when ``progress`` cancelled it),
        then ValueError, as when the image is no longer held (after :meth:`close`). Refused with
        ValueError from the progress callback of the full pre-segmentation, which it would wait for.
        """
        timeout = _checked_timeout(timeout)
        self._refuse_from_background("wait for its full pre-segmentation")
        with self._lock:
            preview = self._preview
            if preview is not None:
                preview.go.set()
                if not self._changed.wait_for(lambda: self._preview is not preview, timeout):
                    return False
            self._raise_failure()
            if self._native is None:
                raise ValueError(_NO_IMAGE)
        return True

    @property
    def shape(self):
        """The (H, W) of the image, which markers and labels share."""
        return self._shape

    @property
    def closed(self):
        """True once the image is no longer held: after close(), or after a library failure."""
        if self._preview is not None:
            return False
        native = self._native
        return native is None or not native.holds_image

    @property
    def threads(self):
        """Threads a call may use; None for the library's default (the processors, at most 4).

        Setting it takes effect at the next call; it never changes a result. Behind a preview it
        covers the preview at once and the full pre-segmentation from when it takes over.
        """
        preview, native = self._preview, self._native
        count = preview.small.threads if preview is not None else native.threads if native is not None else 0
        return count or None

    @threads.setter
    def threads(self, threads):
        threads = _checked_threads(threads)
        if threads is None:
            return
        with self._lock:
            if self._preview is not None:
                self._preview.small.threads = self._preview.full.threads = threads
            if self._native is not None:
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

        Behind a preview (:attr:`is_previewing`) the labels come from the scaled copy until the
        full pre-segmentation has taken over, and :attr:`last_from_preview` is True; a failure
        of the full pre-segmentation in the background is raised here, once.
        """
        mode = _checked_mode(mode)
        if self._native is None and self._preview is None and self._failure is None:
            raise ValueError(_NO_IMAGE)
        array = _checked_markers(markers, self._shape)
        refined = mode == "refined"
        failure = None
        with self._lock:
            self._raise_failure()
            preview, native = self._preview, self._native
            if preview is None:
                if native is None:
                    raise ValueError(_NO_IMAGE)
                self._last_from_preview = False
            else:
                try:
                    small = preview.small.segment(preview.scale.scale_down_markers(array), refined)
                except (LibraryError, MemoryError) as error:
                    # A failed call lets the image go, and the full pre-segmentation with it.
                    failure = error
                    preview, native = self._detach()
                else:
                    self._last_from_preview = True
                    preview.go.set()  # a held full pre-segmentation starts once the first mask is there
                    return preview.scale.photo_labels(small, array, refined, preview.small_image, self._image)
        try:
            if failure is not None:
                self._free(preview, native)
                raise failure
            return native.segment(array, refined)
        except LibraryError as error:
            if _TOO_MANY_ZONES in str(error) and not isinstance(error, TooManyZones):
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
        if self._preview is not None:
            raise ValueError("the full pre-segmentation is still running behind the preview; call await_full() first")
        native = self._native
        if native is None:
            raise ValueError(_NO_IMAGE)
        native.save(path)

    def close(self):
        """Frees the image and its native memory at once; later calls to segment raise ValueError.

        Waits for a call that another thread is running on this segmenter. Closing twice does
        nothing. Behind a preview it stops the full pre-segmentation at its next progress step
        and waits for its thread, which then calls no ``on_full``; refused with ValueError from
        that pre-segmentation's own progress callback.
        """
        self._refuse_from_background("be closed")
        with self._lock:
            preview, native = self._detach()
            self._failure = None
        self._free(preview, native)

    def __enter__(self):
        """The segmenter itself, closed at the end of the ``with`` block."""
        return self

    def __exit__(self, *exc_info):
        """Closes the segmenter; exceptions pass on."""
        self.close()
        return False

    def __repr__(self):
        state = "previewing" if self.is_previewing else "closed" if self.closed else "open"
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


def default_preview_pixels(width, height):
    """The pixels of the scaled copy that ``Segmenter(..., preview=True)`` aims at for a photo of
    width x height unless ``preview_pixels`` is given: 131072 up to 2 MP (2**21 pixels), then
    fewer in proportion to the square root of the photo's pixels, down to 65536 from 8 MP on, so
    that the first mask comes about as soon on a 16 MP photo as on a 2 MP one."""
    for name, extent in (("width", width), ("height", height)):
        if isinstance(extent, bool) or not isinstance(extent, numbers.Integral) or not 1 <= extent <= _MAX_EXTENT:
            raise ValueError(f"{name} must be an integer from 1 to {_MAX_EXTENT}; got {extent!r}")
    return _core.PreviewScale.default_pixels(int(width), int(height))


def check_presegmentation(image, path):
    """Returns None when the pre-segmentation file at path fits the image, else raises.

    The file is read and its tree checked as ``Segmenter(image, presegmentation=path)`` would,
    without building anything. Raises :class:`PresegmentationError` with the ``reason`` when it
    does not fit (``"unreadable"`` when it does not exist), ValueError or TypeError for a bad
    image or path. Runs without the GIL.
    """
    array = _checked_image(image)
    _core.Native.check(array, _checked_path(path, "path"))
