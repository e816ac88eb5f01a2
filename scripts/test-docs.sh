#!/usr/bin/env bash
# The Markdown pages' links between each other: every file and heading they point to exists.
set -euo pipefail
cd "$(dirname "$0")/.."
python3 scripts/check-doc-links.py
