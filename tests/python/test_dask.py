"""The batch on a dask.distributed cluster of two worker processes: small crops of the bundled
photos and one broken photo. Every good photo gets a file whose masks equal those after init, the
broken one is reported with its reason and stops nothing, and a second run skips what fits and
writes anew a file that belongs to another photo."""
import shutil

import numpy as np
import pytest
import skimage.io

import bptsegment
from bptsegment.batch import presegment_paths, presegmentation_path

from conftest import EXAMPLES

distributed = pytest.importorskip("distributed")

# (photo, top, left) of 96 x 128 crops.
CROPS = [("coffee.png", 150, 200), ("chelsea.png", 100, 150), ("astronaut.png", 40, 180)]


def markers_of(shape):
    markers = np.zeros(shape, np.uint8)
    markers[40:56, 56:72] = bptsegment.FOREGROUND
    markers[2, :] = bptsegment.BACKGROUND
    markers[:, 2] = bptsegment.BACKGROUND
    return markers


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(
        n_workers=2, processes=True, threads_per_worker=1, dashboard_address=None
    ) as cluster, distributed.Client(cluster) as client:
        yield client


@pytest.fixture
def photos(tmp_path):
    """{path: RGB image} of the crops, written as PNG, and the path of a broken PNG."""
    folder = tmp_path / "photos"
    folder.mkdir()
    images = {}
    for name, top, left in CROPS:
        image = np.ascontiguousarray(skimage.io.imread(EXAMPLES / "photos" / name)[top : top + 96, left : left + 128, :3])
        path = folder / name
        skimage.io.imsave(path, image, check_contrast=False)
        images[str(path)] = image
    broken = folder / "broken.png"
    broken.write_bytes((EXAMPLES / "photos" / "coffee.png").read_bytes()[:200])
    return images, str(broken)


def test_the_cluster_presegments_the_photos_and_reports_the_broken_one(client, photos, tmp_path):
    images, broken = photos
    out = tmp_path / "out"
    paths = list(images)[:2] + [broken] + list(images)[2:]
    results = presegment_paths(client, paths, out)

    assert [r.path for r in results] == paths
    by_path = {r.path: r for r in results}
    failure = by_path[broken]
    assert failure.status == "failed" and failure.reason
    assert failure.file == presegmentation_path(broken, out)
    assert not (out / "broken.png.bptseg").exists()
    for path, image in images.items():
        result = by_path[path]
        assert (result.status, result.reason) == ("written", None)
        assert result.file == str(out / (path.rsplit("/", 1)[1] + ".bptseg"))
        markers = markers_of(image.shape[:2])
        with bptsegment.Segmenter(image) as initialised, bptsegment.Segmenter(
            image, presegmentation=result.file
        ) as loaded:
            for mode in bptsegment.MODES:
                expected = initialised.segment(markers, mode=mode)
                assert set(np.unique(expected)) == {1, 2}, "the markers cut the crop into both labels"
                np.testing.assert_array_equal(loaded.segment(markers, mode=mode), expected)

    # A resumed run: the files that fit are skipped; one that holds another photo is made anew.
    first, second = list(images)[:2]
    shutil.copyfile(by_path[first].file, by_path[second].file)
    again = {r.path: r for r in presegment_paths(client, paths, out)}
    assert again[broken].status == "failed"
    assert again[second].status == "written"
    assert {again[p].status for p in images if p != second} == {"skipped"}
    bptsegment.check_presegmentation(images[second], again[second].file)
