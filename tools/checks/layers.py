#!/usr/bin/python3
"""Checks that every include between the folders of source/ points down the layers.

A folder may include its own headers and those of the folders below it, never one above:
    platform < core < analytics < net < download, orbit_sdk < system < app < ui < startup
orbit_sdk is the download SDK library: it stands beside download and includes only platform's
header-only pieces at most. Prints each upward include and exits 1 when there is one.
"""
import pathlib
import re
import sys

LEVELS = {"platform": 1, "core": 2, "analytics": 3, "net": 4, "download": 5, "orbit_sdk": 5,
          "system": 6, "app": 7, "ui": 8, "startup": 9}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/')


def main() -> int:
    source = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parents[2] / "source")
    problems = []
    for path in sorted(source.rglob("*")):
        if path.suffix not in (".h", ".cpp", ".in") or path.parent == source:
            continue
        folder = path.relative_to(source).parts[0]
        if folder not in LEVELS:
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match or match.group(1) not in LEVELS:
                continue
            target = match.group(1)
            sideways = folder != target and LEVELS[target] == LEVELS[folder]
            if LEVELS[target] > LEVELS[folder] or (sideways and folder == "orbit_sdk"):
                problems.append(f"{path.relative_to(source.parent)}:{number}: {folder} includes {target}")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
