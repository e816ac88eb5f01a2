#!/usr/bin/env bash
# The benchmark in its quick mode: one run of tumbledoc, less and most each, every screen checked
# through the terminal emulator. It fails on a wrong screen, a program that does not answer, or
# a byte figure over its target (bytes are exact); never on a time.
set -euo pipefail
cd "$(dirname "$0")/.."
exec bench/run --quick
