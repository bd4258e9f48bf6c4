"""The README's Python example runs as written and writes what it says; so does the package's."""
import doctest
import pathlib
import re
import subprocess
import sys

import numpy as np
import skimage.io

import bptsegment

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"


def readme_example():
    text = README.read_text(encoding="utf-8")
    section = text[text.index("## Using it from Python") :]
    section = section[: section.index("\n## ", 1)]
    blocks = re.findall(r"```python\n(.*?)```", section, re.DOTALL)
    assert len(blocks) == 1, "the section holds one Python example"
    return blocks[0]


def test_the_readme_example_runs_as_written(tmp_path):
    (tmp_path / "example.py").write_text(readme_example(), encoding="utf-8")
    run = subprocess.run([sys.executable, "example.py"], cwd=tmp_path, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert re.search(r"^bptsegment: +init [0-9.]+ s, segment [0-9]+ ms, refined [0-9]+ ms$", run.stdout, re.M)
    assert re.search(r"^random_walker: [0-9.]+ s$", run.stdout, re.M), run.stdout
    mask = skimage.io.imread(tmp_path / "coffee-mask.png")
    assert mask.shape == (400, 600) and set(np.unique(mask)) == {0, 255}
    assert skimage.io.imread(tmp_path / "coffee-comparison.png").shape == (400, 1800, 3)


def test_the_package_docstring_example_holds():
    result = doctest.testmod(bptsegment)
    assert result.attempted > 0 and result.failed == 0
