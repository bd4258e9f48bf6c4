"""Pre-segmenting collections of photos into files, on one machine or on a Dask cluster.

:func:`presegment_path` makes the file of one photo; :func:`presegment_paths` maps it over
many photos on a ``dask.distributed`` cluster, one task a photo. Each task returns a
:class:`Result`: a photo whose file exists and fits is skipped (so a stopped run resumes), a photo
that fails (unreadable, not RGB, a library failure, ...) is reported with its reason and the
others go on. Photos are read with imageio. The file of ``PHOTO`` is named ``PHOTO.bptseg``
(the photo's whole file name and ``.bptseg``), as the command-line batch names it, in
``out_dir`` or beside the photo.

For example, on a local cluster of four worker processes::

    from dask.distributed import Client, LocalCluster
    from bptsegment.batch import presegment_paths

    with LocalCluster(n_workers=4, threads_per_worker=1) as cluster, Client(cluster) as client:
        results = presegment_paths(client, paths, "out/")
    failed = [r for r in results if r.status == "failed"]
"""

import os
from typing import NamedTuple, Optional

import numpy as np

__all__ = ["Result", "presegment_path", "presegment_paths", "presegmentation_path", "SUFFIX"]

#: What a photo's file name gets for the name of its pre-segmentation file.
SUFFIX = ".bptseg"


class Result(NamedTuple):
    """What became of one photo.

    ``status`` is ``"written"``, ``"skipped"`` (the file existed and fits) or ``"failed"``;
    ``file`` the pre-segmentation file's path; ``reason`` None when written, else why: for
    ``"skipped"`` that the file fits, for ``"failed"`` the error's type and message.
    """

    path: str
    status: str
    file: str
    reason: Optional[str]


def presegmentation_path(photo, out_dir=None):
    """The path of a photo's pre-segmentation file: PHOTO.bptseg, in out_dir or beside the photo."""
    photo = os.fspath(photo)
    name = os.path.basename(photo) + SUFFIX
    return os.path.join(os.fspath(out_dir), name) if out_dir is not None else photo + SUFFIX


def _read_rgb(photo):
    import imageio  # imageio.imread: in every imageio 2 (imageio.v2 only from 2.16)

    image = np.asarray(imageio.imread(photo))
    if image.ndim == 3 and image.shape[2] == 4:
        image = image[..., :3]
    if image.ndim == 2:
        image = np.repeat(image[..., None], 3, axis=2)
    return image


def presegment_path(photo, out_dir=None, threads=1):
    """Pre-segments one photo into its file, unless a fitting file is there; never raises.

    threads: the threads of the pre-segmentation (1 suits a worker of one thread a task).
    Returns a :class:`Result`.
    """
    from . import PresegmentationError, Segmenter, check_presegmentation

    photo = os.fspath(photo)
    target = presegmentation_path(photo, out_dir)
    try:
        image = _read_rgb(photo)
        if os.path.exists(target):
            try:
                check_presegmentation(image, target)
                return Result(photo, "skipped", target, "the file exists and fits")
            except PresegmentationError:
                pass  # another photo's, or damaged: written anew
        if out_dir is not None:
            os.makedirs(os.fspath(out_dir), exist_ok=True)
        with Segmenter(image, threads=threads) as segmenter:
            segmenter.save_presegmentation(target)
        return Result(photo, "written", target, None)
    except Exception as error:  # one photo's failure is its result, not the batch's end
        return Result(photo, "failed", target, f"{type(error).__name__}: {error}")


def presegment_paths(client, paths, out_dir=None, threads=1):
    """Pre-segments photos on a ``dask.distributed`` cluster, one task a photo.

    client: a ``dask.distributed.Client``; paths: photo paths the workers can read; out_dir: a
    folder the workers can write (a shared file system on a real cluster), or None for beside
    each photo. Waits for all tasks and returns their :class:`Result` records in the order of
    paths; a photo that fails is among them with its reason and does not stop the others.
    """
    paths = [os.fspath(p) for p in paths]
    futures = client.map(presegment_path, paths, out_dir=out_dir, threads=threads, pure=False)
    return client.gather(futures)
