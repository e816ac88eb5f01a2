#!/usr/bin/env bash
# The DOS build: TUMBLDOC.COM built with g++ in the 386's 16-bit mode (warnings as errors, the
# build failing when the stack left in its 64 KB segment is under 4 KB), the zip packed and
# looked into; then, on the TUMBLDOC.COM from the zip, in DOSBox: the guide as plain text through
# a redirection to a file and to NUL, and onto a floppy image too full for it, the refusal on a
# monochrome adapter; and the reader itself as the real terminals' dos case
# (tests/real/terminals/dos.sh). The build goes to build-dos/ (TUMBLEDOC_DOS_BUILD names another
# directory).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh dos

build=${TUMBLEDOC_DOS_BUILD:-build-dos}
version=$(sed -n 's/^project(tumbledoc VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "test-dos: $*" >&2
  exit 1
}

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/dos-toolchain.cmake -DTUMBLEDOC_WERROR=ON \
  >/dev/null
cmake --build "$build" -j"$(nproc)" >"$scratch/build.log" 2>&1 ||
  fail "the build failed: $(grep -E 'error|Error' "$scratch/build.log" | head -n 5)"
# The image's end and the stack left, as the build's memory check found them.
grep '^-- TUMBLDOC.COM' "$scratch/build.log" || true

zip=$build/tumbledoc-$version-dos.zip
[ -f "$zip" ] || fail "the build made no $zip"
listing=$(cd "$scratch" && cmake -E tar tf "$(realpath "$OLDPWD/$zip")")
for f in TUMBLDOC.COM README.TXT LICENSE.TXT; do
  grep -qx "TUMBLDOC/$f" <<<"$listing" || fail "the zip has no $f: $listing"
done
echo "-- $zip: $(tr '\n' ' ' <<<"$listing")"
(cd "$scratch" && cmake -E tar xf "$(realpath "$OLDPWD/$zip")")
com=$scratch/TUMBLDOC/TUMBLDOC.COM
cmp "$com" "$build/TUMBLDOC.COM" || fail "the zip's TUMBLDOC.COM is not the build's"
if grep -q $'[^\r]$' "$scratch/TUMBLDOC/README.TXT"; then fail "README.TXT has lines without CR LF"; fi

# A 160 KB floppy image with 4 KB left on it: the guide (22 KB) cannot fit.
img=$scratch/full.img
mformat -C -f 160 -i "$img" ::
free=$(mdir -i "$img" :: | sed -n 's/ bytes free.*//p' | tr -dc '0-9')
[ -n "$free" ] && [ "$free" -gt 8192 ] || fail "mdir gave no free space for the floppy image"
head -c $((free - 4096)) /dev/zero >"$scratch/fill"
mcopy -i "$img" "$scratch/fill" ::FILL

# DOSBox without a window on machine $1, running the commands after it (each "NAME COMMAND") and
# noting each one's status in RESULTS.TXT.
mkdir "$scratch/c" "$scratch/home"
cp "$com" "$scratch/c/"
dosbox_runs() {
  local machine=$1 run name
  shift
  {
    printf '[sdl]\noutput=surface\n[dosbox]\nmachine=%s\n[mixer]\nnosound=true\n' "$machine"
    printf '[speaker]\npcspeaker=false\n[sblaster]\nsbtype=none\n[gus]\ngus=false\n'
    printf '[autoexec]\n@echo off\n'
    printf 'mount c "%s" >nul\nimgmount a "%s" -t floppy >nul\nc:\n' "$scratch/c" "$img"
    for run in "$@"; do
      name=${run%% *}
      printf '%s\n' "${run#* }"
      printf 'if errorlevel 2 goto %s2\nif errorlevel 1 goto %s1\n' "$name" "$name"
      printf 'echo %s 0 >>RESULTS.TXT\ngoto %s_\n' "$name" "$name"
      printf ':%s1\necho %s 1 >>RESULTS.TXT\ngoto %s_\n' "$name" "$name" "$name"
      printf ':%s2\necho %s 2 or more >>RESULTS.TXT\n:%s_\n' "$name" "$name" "$name"
    done
    printf 'exit\n'
  } >"$scratch/dosbox.conf"
  HOME=$scratch/home SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    timeout 60 dosbox -conf "$scratch/dosbox.conf" >"$scratch/dosbox.log" 2>&1 ||
    fail "DOSBox did not run the batch: $(tail -n 3 "$scratch/dosbox.log")"
}
dosbox_runs svga_s3 "GUIDE TUMBLDOC >GUIDE.TXT" "NUL TUMBLDOC >NUL" "FULL TUMBLDOC >A:\\GUIDE.TXT"
# A monochrome adapter has no colour text mode: the reader says so instead of drawing nothing.
dosbox_runs hercules "MONO TUMBLDOC"
results=$(tr -d '\r' <"$scratch/c/RESULTS.TXT" 2>/dev/null | sed 's/ *$//')
expected=$'GUIDE 0\nNUL 0\nFULL 1\nMONO 2 or more'
[ "$results" = "$expected" ] || fail "the statuses in DOSBox were: $results"
sed -n '2,524p' document/guide.txt | sed 's/$/\r/' | cmp - "$scratch/c/GUIDE.TXT" ||
  fail "TUMBLDOC > GUIDE.TXT did not write the guide's rows 1 to 523 as text with CR LF"
echo "-- TUMBLDOC > GUIDE.TXT: the guide as plain text; > NUL: status 0; onto a full disk: status 1;"
echo "   on a monochrome adapter: status 2"

TUMBLEDOC_DOS_BUILD=$build tests/real/run.sh --bin "$com" dos
