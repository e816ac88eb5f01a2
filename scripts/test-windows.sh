#!/usr/bin/env bash
# The Windows build: tumbledoc.exe cross-compiled with mingw-w64 (warnings as errors, one static
# file), the unit tests that need no terminal run under Wine, the zip packed and looked into; then,
# on the tumbledoc.exe from the zip, the guide as plain text through a redirection (at a console and
# with none) and into a closed pipe (a Unix one and a Windows one), and the reader on Wine's console
# in a tmux pane: the real terminals' wine case (tests/real/terminals/wine.sh), with
# console_session.exe from this build. Wine runs with a prefix of its own in a scratch directory.
# The build goes to build-win/ (TUMBLEDOC_WIN_BUILD names another directory).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh windows

build=${TUMBLEDOC_WIN_BUILD:-build-win}
version=$(sed -n 's/^project(tumbledoc VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
scratch=$(mktemp -d)
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# wineserver -k fails when no server is left; under set -e that would be the stage's status.
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT

fail() {
  echo "test-windows: $*" >&2
  exit 1
}

# The build runs its table generator through Wine, which makes the prefix on its first start.
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DTUMBLEDOC_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure --timeout 300

exe=$build/tumbledoc.exe
# One file to hand out: nothing but the system's own DLLs.
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '\n' ' ')
for d in $dlls; do
  case ${d,,} in
  kernel32.dll | msvcrt.dll | user32.dll | api-ms-win-*) ;;
  *) fail "tumbledoc.exe needs $d (it needs: $dlls)" ;;
  esac
done
echo "-- tumbledoc.exe: $(stat -c %s "$exe") bytes, needs only $dlls"

zip=$build/tumbledoc-$version-win64.zip
rm -f "$zip"
(cd "$build" && cpack -G ZIP >/dev/null)
[ -f "$zip" ] || fail "cpack did not make $zip"
listing=$(cd "$scratch" && cmake -E tar tf "$(realpath "$OLDPWD/$zip")")
for f in tumbledoc.exe README.md docs/windows.md docs/tumbledoc.png LICENSE; do
  grep -qx "tumbledoc-$version-win64/$f" <<<"$listing" || fail "the zip has no $f: $listing"
done
echo "-- $zip: $(tr '\n' ' ' <<<"$listing")"
# What a user gets is what the checks below run: the zip's tumbledoc.exe, stripped.
(cd "$scratch" && cmake -E tar xf "$(realpath "$OLDPWD/$zip")")
exe=$scratch/tumbledoc-$version-win64/tumbledoc.exe
echo "-- tumbledoc.exe in the zip: $(stat -c %s "$exe") bytes"

# Standard output that is not a console: the guide as plain text, lines ending as Windows' do;
# with no console at all, and typed at a console (`tumbledoc.exe > guide.txt`), where only the
# output is not the console: script(1) gives Wine a terminal for its console and standard input.
sed -n '2,524p' document/guide.txt | sed 's/$/\r/' >"$scratch/guide.expected"
wine "$exe" >"$scratch/guide.txt" </dev/null || fail "tumbledoc.exe > file failed"
cmp "$scratch/guide.expected" "$scratch/guide.txt" ||
  fail "tumbledoc.exe > file did not write the guide's rows 1 to 523 as text"
rm -f "$scratch/guide.txt"
timeout 60 script -qec "wine '$exe' >'$scratch/guide.txt' 2>'$scratch/guide.err'; echo \$? >'$scratch/guide.rc'" \
  /dev/null </dev/null >/dev/null || true
[ "$(cat "$scratch/guide.rc" 2>/dev/null)" = 0 ] ||
  fail "tumbledoc.exe > file at a console failed ($(cat "$scratch/guide.rc" 2>/dev/null || echo 'no status')): $(cat "$scratch/guide.err")"
cmp "$scratch/guide.expected" "$scratch/guide.txt" ||
  fail "tumbledoc.exe > file at a console did not write the guide's rows 1 to 523 as text"
# A reader that stops early: no message, as SIGPIPE ends it on Linux.
wine "$exe" 2>"$scratch/pipe.err" </dev/null | true || true
[ ! -s "$scratch/pipe.err" ] || fail "tumbledoc.exe | true wrote to stderr: $(cat "$scratch/pipe.err")"
# The same through a Windows pipe, as cmd.exe's `tumbledoc | more` makes it: its write fails with
# another error than the Unix pipe's above.
ended=$(wine "$build/tests/closed_pipe.exe" "$exe" 2>"$scratch/pipe.err" </dev/null) ||
  fail "tumbledoc.exe into a closed Windows pipe: ${ended%$'\r'}"
ended=${ended%$'\r'}
[ "$ended" = rc=0x1 ] || fail "tumbledoc.exe into a closed Windows pipe ended with $ended, not rc=0x1"
[ ! -s "$scratch/pipe.err" ] ||
  fail "tumbledoc.exe into a closed Windows pipe wrote to stderr: $(cat "$scratch/pipe.err")"
echo "-- tumbledoc.exe > file, with and without a console: the guide as plain text; into a closed Unix or Windows pipe: quiet"

TUMBLEDOC_WIN_BUILD=$build tests/real/run.sh --bin "$exe" wine
