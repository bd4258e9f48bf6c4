#!/usr/bin/env python3
"""Checks the direction of the includes between the folders of src/.

Every project include names its header from src/ ("rsst/m_rsst.h"). A file may include headers of
its own folder and its subfolders, and of the folders its area depends on below. Prints one line
per include that goes the wrong way and exits 1 if there is any.
"""
import pathlib
import re
import sys

# Areas from the most specific folder to the least: the first prefix that a file's path starts
# with gives the folders its includes may name.
RULES = [
    # The routines that segmenting never calls may include the engine, never the other way.
    ("rsst/offline/", ["rsst/", "tree/", "storage/", "common/"]),
    # The colour conversion stands alone, so that the refined mode needs nothing else of rsst/.
    ("rsst/colour/", ["rsst/colour/", "storage/", "common/"]),
    ("rsst/", ["rsst/", "tree/", "storage/", "common/"]),
    ("refined/", ["refined/", "rsst/colour/", "tree/", "storage/", "common/"]),
    ("interactive/", ["interactive/", "refined/", "rsst/", "tree/", "storage/", "common/"]),
    ("segmenter/", ["segmenter/", "interactive/", "refined/", "rsst/", "tree/", "storage/", "common/"]),
    ("jni/", ["jni/", "segmenter/", "common/"]),
    ("python/", ["python/", "segmenter/", "common/"]),
    ("tree/", ["tree/", "common/"]),
    ("storage/", ["storage/", "common/"]),
    ("common/", ["common/"]),
]
# Folders that no file outside the engine's own may include.
ENGINE_ONLY = "rsst/offline/"

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def allowed(path: str):
    for prefix, folders in RULES:
        if path.startswith(prefix):
            return folders
    return None


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    faults = []
    for file in sorted(root.rglob("*")):
        if file.suffix not in (".h", ".cpp"):
            continue
        relative = file.relative_to(root).as_posix()
        folders = allowed(relative)
        if folders is None:
            faults.append(f"{relative}: a folder the include check does not know")
            continue
        for header in INCLUDE.findall(file.read_text(encoding="utf-8")):
            if not any(header.startswith(folder) for folder in folders):
                faults.append(f"{relative}: includes {header}")
            elif header.startswith(ENGINE_ONLY) and not relative.startswith(ENGINE_ONLY):
                faults.append(f"{relative}: includes {header}, which only the offline routines may")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
