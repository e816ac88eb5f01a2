#!/usr/bin/env bash
# The site in a real browser (tests/web/browser.mjs): Debian's chromium, headless, driven by
# puppeteer-core, on a server of the test's own on 127.0.0.1. One line a check, then
# "N passed, N failed".
#
#   tests/web/run.sh [--site DIR] [--bin tumbledoc]
#
# Without --site the site is built into build-site/ by scripts/build-site.sh. The plain text the
# page must hold is the output to a file of --bin (default build/tumbledoc, built when missing).
# Chromium is the one CHROMIUM names, or chromium on PATH; one that cannot start is a failure.
# packages chromium nodejs
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
site="" bin=""
while [ $# -gt 0 ]; do
  case $1 in
  --site) site=$2; shift 2 ;;
  --bin) bin=$2; shift 2 ;;
  *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ -z "$bin" ]; then
  bin=$root/build/tumbledoc
  if [ ! -x "$bin" ]; then
    cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$root/build" -j"$(nproc)" --target tumbledoc >/dev/null
  fi
fi
if [ -z "$site" ]; then
  "$root/scripts/build-site.sh" --bin "$bin" "$root/build-site"
  version=$(sed -n 's/^project(tumbledoc VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
  site=$root/build-site/tumbledoc-$version-web
fi

site=$(realpath "$site") bin=$(realpath "$bin")
chromium=${CHROMIUM:-$(command -v chromium || true)}
if [ -z "$chromium" ]; then
  echo "FAIL  web: chromium starts: no chromium on PATH and CHROMIUM is not set (scripts/deps.sh test installs it)"
  echo "0 passed, 1 failed"
  exit 1
fi
modules=$("$root/scripts/web-modules.sh")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$bin" >"$scratch/plain.txt" </dev/null

# The glyph sheet: DOS's TYPE writes the printable characters from "!" on, 64 a row, on a
# cleared screen in the same DOSBox.
mkdir -p "$scratch/sheet/.jsdos"
for ((i = 33; i <= 126; i++)); do
  printf "\\x$(printf %x "$i")"
  [ $(((i - 32) % 64)) -eq 0 ] && printf '\r\n'
done >"$scratch/sheet/SHEET.TXT"
printf '\r\n' >>"$scratch/sheet/SHEET.TXT"
sed '/^\[autoexec\]/q' "$root/web/dosbox.conf" >"$scratch/sheet/.jsdos/dosbox.conf"
printf '@echo off\r\nmount c .\r\nc:\r\ncls\r\ntype SHEET.TXT\r\n' >>"$scratch/sheet/.jsdos/dosbox.conf"
(cd "$scratch/sheet" && cmake -E tar cf "$scratch/sheet.jsdos" --format=zip .jsdos/dosbox.conf SHEET.TXT)

cd "$here"
node browser.mjs --site "$site" --sheet "$scratch/sheet.jsdos" \
  --plain "$scratch/plain.txt" --chromium "$chromium" --modules "$modules" \
  --guide "$root/document/guide.txt" --facts "$root/tests/support/guide_facts.h"
