#!/usr/bin/env bash
# The site in a real browser: the reader's own page (tests/web/reader_page.mjs), then the DOS
# page (tests/web/dos_page.mjs), each in Debian's chromium, headless, driven by puppeteer-core,
# on a server of the test's own on 127.0.0.1. One line a check, then "N passed, N failed" for
# each page.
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
# Each page's test runs in a process group of its own, and chromium, which puppeteer starts as
# the leader of another, notes its process id: both groups are ended however the test ended,
# even by a SIGKILL from an outer timeout, which no handler of node's would see.
test_pid=""
end_groups() {
  [ -z "$test_pid" ] || kill -KILL -- "-$test_pid" 2>/dev/null || true
  if [ -s "$scratch/chromium.pid" ]; then
    kill -KILL -- "-$(cat "$scratch/chromium.pid")" 2>/dev/null || true
  fi
  rm -f "$scratch/chromium.pid"
  test_pid=""
}
trap 'end_groups; rm -rf "$scratch"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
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

run_page() { # TEST ARG...: node TEST in a group of its own; its status
  setsid node "$@" --pid-file "$scratch/chromium.pid" &
  test_pid=$!
  local status=0
  wait "$test_pid" || status=$?
  end_groups
  return "$status"
}

cd "$here"
common=(--site "$site" --plain "$scratch/plain.txt" --chromium "$chromium" --modules "$modules"
  --guide "$root/document/guide.txt" --facts "$root/tests/support/guide_facts.h")
status=0
echo "-- the reader's own page, index.html"
run_page reader_page.mjs "${common[@]}" || status=1
echo "-- the DOS page, dos.html"
run_page dos_page.mjs "${common[@]}" --sheet "$scratch/sheet.jsdos" || status=1
exit "$status"
