#!/usr/bin/env python3
"""Checks the links between the project's Markdown pages: every relative link names a file in
the tree, and every "#anchor" names a heading of the page it points to (as GitHub makes the
anchors: lower case, punctuation dropped, spaces as hyphens). Links to other sites are left
alone; the pages are read as the tree has them (git ls-files).

  scripts/check-doc-links.py"""
import os
import re
import subprocess
import sys

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# [text](target), not an image's alt text mistaken for one; code spans and blocks are left out.
LINK = re.compile(r"\]\(([^)\s]+)\)")
FENCE = re.compile(r"^```.*?^```", re.M | re.S)
CODE_SPAN = re.compile(r"`[^`\n]*`")


def anchors(text):
    found = set()
    for heading in re.findall(r"^#+ +(.+?) *$", FENCE.sub("", text), re.M):
        slug = re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")
        found.add(slug)
    return found


def main():
    files = set(subprocess.run(["git", "-C", root, "ls-files"], capture_output=True, text=True,
                               check=True).stdout.split())
    pages = sorted(f for f in files if f.endswith(".md") and "node_modules/" not in f)
    texts = {p: open(os.path.join(root, p), encoding="utf-8").read() for p in pages}
    broken = []
    for page in pages:
        prose = CODE_SPAN.sub("", FENCE.sub("", texts[page]))
        for target in LINK.findall(prose):
            if re.match(r"[a-z]+:", target):
                continue
            path, _, anchor = target.partition("#")
            resolved = (os.path.normpath(os.path.join(os.path.dirname(page), path)) if path
                        else page)
            if resolved not in files and not any(f.startswith(resolved + "/") for f in files):
                broken.append(f"{page}: {target}: no {resolved} in the tree")
            elif anchor and resolved in texts and anchor not in anchors(texts[resolved]):
                broken.append(f"{page}: {target}: no heading #{anchor} in {resolved}")
    for line in broken:
        print("check-doc-links: " + line)
    if broken:
        sys.exit(1)
    print(f"check-doc-links: {len(pages)} pages, every link found")


main()
