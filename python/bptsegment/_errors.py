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


class PresegmentationError(ValueError):
    """A pre-segmentation file that cannot be written, read or used for the photo at hand.

    A ValueError, as the file is a bad argument: it belongs to another photo or size, another
    library version, is truncated or damaged, or is no pre-segmentation file at all. The
    segmenter (or the call) that raised it changed nothing. ``reason`` names the cause, one of
    ``REASONS``; the text is the library's own message, "pre-segmentation file PATH: REASON".
    """

    #: Every value of ``reason``.
    REASONS = (
        "unreadable",  # the file cannot be opened or read (it may not exist)
        "unwritable",  # the file or its temporary neighbour cannot be written or renamed
        "not_a_file",  # the first bytes are not the magic number of a pre-segmentation file
        "format_version",  # a layout this library does not read
        "library_version",  # written by another version of the library
        "truncated",  # shorter than its header says
        "length",  # longer than its header says, or a length beyond what the image allows
        "checksum",  # the closing checksum does not match: a byte changed
        "image_size",  # of an image of another size
        "pixels",  # of another photo of the same size
        "tree",  # the tree it holds is no partition tree of the image
        "no_image",  # nothing to save: the segmenter holds no image
    )

    def __init__(self, message, reason):
        super().__init__(message)
        self.reason = reason

    def __reduce__(self):
        # Pickles (to and from worker processes, for one) with its reason.
        return (type(self), (str(self), self.reason))
