"""The exceptions of bptsegment. The native module raises them by these names."""


class Cancelled(Exception):
    """The progress callback of a Segmenter returned False, and the pre-segmentation stopped.

    Nothing is held afterwards: the memory the pre-segmentation took is freed.
    """


class LibraryError(RuntimeError):
    """A failure inside the library; its text is the library's own message.

    The segmenter that raised it no longer holds its image (create a new Segmenter).
    """


class NotEnoughMemory(LibraryError, MemoryError):
    """The image needs more memory than this process can ever hold: the physical memory and
    swap, its control group's limit or the address space that ``ulimit -v`` leaves.

    Raised by the pre-segmentation before anything of the image is allocated; also a
    MemoryError. Its text is the library's own message, which says how much the image needs.
    """


class TooManyZones(LibraryError):
    """The markers cut the image into more zones than the exact mode can take.

    Long thin strokes across flat or noisy areas do that. Fewer or other strokes help, and so
    does ``mode="refined"``, which has no zone limit. The segmenter no longer holds its image.
    ``library_message`` is the library's own text.
    """

    def __init__(self, library_message):
        super().__init__(
            "the markers cut the image into more zones than the exact mode can take ("
            + library_message
            + "); mark with fewer or other strokes, or segment with mode=\"refined\", which has "
            "no zone limit. The segmenter no longer holds the image: create a new Segmenter"
        )
        self.library_message = library_message
