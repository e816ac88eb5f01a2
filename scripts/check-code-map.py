#!/usr/bin/env python3
"""Checks the code map, docs/code-map.md, against the tree: every path it names exists, and every
file of the program itself (document/, viewer/, console/) and of the tests' own top level and
support is named, by itself or through a pattern.

  scripts/check-code-map.py [MAP]

A map entry is a backticked path in the first column of any of the map's tables. "a/b.h/.cpp"
names a/b.h and a/b.cpp; a path ending in "/" names a folder and all in it; "*" and "?" are
patterns."""
import fnmatch
import os
import re
import subprocess
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
code_map = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "docs", "code-map.md")
# Every file under these is named one by one or by a pattern; other folders may be named whole.
NAMED_ONE_BY_ONE = ("document/", "viewer/", "console/", "tests/support/")


def map_entries(text):
    entries = []
    for line in text.splitlines():
        if not line.startswith("| `"):
            continue
        first = line.split("|")[1]
        entries += re.findall(r"`([^`]+)`", first)
    return entries


def expand(entry):
    # "a/b.h/.cpp" and "a/b.h/.cpp/_test.cpp": one stem, several endings.
    m = re.fullmatch(r"(.*?)((?:\.[\w.]+)(?:/(?:\.|_)[\w.]+)+)", entry)
    if m and not entry.endswith("/"):
        stem, ends = m.group(1), m.group(2).split("/")
        return [stem + ends[0]] + [stem + e for e in ends[1:]]
    return [entry]


def main():
    files = subprocess.run(["git", "-C", root, "ls-files"], capture_output=True, text=True,
                           check=True).stdout.split()
    named, missing = set(), []
    entries = map_entries(open(code_map, encoding="utf-8").read())
    if not entries:
        sys.exit("check-code-map: no table of paths in " + code_map)
    for entry in entries:
        for path in expand(entry):
            if path.endswith("/"):
                hit = [f for f in files if f.startswith(path)]
            elif any(c in path for c in "*?"):
                hit = [f for f in files if fnmatch.fnmatch(f, path)]
            else:
                hit = [f for f in files if f == path]
            if not hit:
                missing.append(path)
            named.update(hit)
    unnamed = [f for f in files if f not in named and
               (f.startswith(NAMED_ONE_BY_ONE) or re.fullmatch(r"tests/[^/]+", f))]
    for path in missing:
        print(f"check-code-map: the map names {path}, which is not in the tree")
    for path in unnamed:
        print(f"check-code-map: {path} is in the tree but not in the map")
    if missing or unnamed:
        sys.exit(1)
    print(f"check-code-map: {len(named)} files, every one in the map")


main()
