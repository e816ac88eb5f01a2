#!/usr/bin/env bash
# The code map (docs/code-map.md) against the tree: every path it names exists, every file of
# the program is in it.
set -euo pipefail
cd "$(dirname "$0")/.."
python3 scripts/check-code-map.py
