#!/usr/bin/env bash
# Builds the web site: the reader's own page (index.html, the reader as WebAssembly drawing its
# screen as text) and the PC's own program on a second page (dos.html, the DOS build in js-dos's
# DOSBox). One folder that any static web server serves, and the same folder as a zip.
#
#   scripts/build-site.sh [--com TUMBLDOC.COM] [--wasm DIR] [--bin tumbledoc] [OUT]
#
# OUT (default build-site/) gets tumbledoc-VERSION-web/ and tumbledoc-VERSION-web.zip. The
# WebAssembly build (tumbledoc.js and tumbledoc.wasm) comes from build-web/
# (TUMBLEDOC_WEB_BUILD names another, --wasm a folder holding both), the .COM from the DOS build
# in build-dos/ (TUMBLEDOC_DOS_BUILD), each configured and built there when needed; the plain
# text on the page is the Linux build's output to a file (build/tumbledoc, built when missing).
# js-dos comes from the npm package pinned in web/package-lock.json, through
# scripts/web-modules.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
com="" wasm="" bin=""
while [ $# -gt 0 ]; do
  case $1 in
  --com) com=$2; shift 2 ;;
  --wasm) wasm=$2; shift 2 ;;
  --bin) bin=$2; shift 2 ;;
  -*) echo "build-site: unknown option $1" >&2; exit 2 ;;
  *) break ;;
  esac
done
out=$(realpath -m "${1:-$root/build-site}")
version=$(sed -n 's/^project(tumbledoc VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
name=tumbledoc-$version-web

if [ -z "$com" ]; then
  dos=${TUMBLEDOC_DOS_BUILD:-$root/build-dos}
  # The toolchain is taken on the first configure only; cmake warns of it after.
  [ -e "$dos/CMakeCache.txt" ] ||
    cmake -S "$root" -B "$dos" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/dos-toolchain.cmake" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$dos" -j"$(nproc)" >/dev/null
  com=$dos/TUMBLDOC.COM
fi
if [ -z "$wasm" ]; then
  wasm=${TUMBLEDOC_WEB_BUILD:-$root/build-web}
  [ -e "$wasm/CMakeCache.txt" ] ||
    cmake -S "$root" -B "$wasm" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/web-toolchain.cmake" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$wasm" -j"$(nproc)" >/dev/null
fi
if [ -z "$bin" ]; then
  bin=$root/build/tumbledoc
  if [ ! -x "$bin" ]; then
    cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$root/build" -j"$(nproc)" --target tumbledoc >/dev/null
  fi
fi
[ -f "$com" ] || { echo "build-site: no $com" >&2; exit 1; }
for f in tumbledoc.js tumbledoc.wasm; do
  [ -f "$wasm/$f" ] || { echo "build-site: no $wasm/$f" >&2; exit 1; }
done
modules=$("$root/scripts/web-modules.sh")
jsdos=$modules/js-dos
emu=$jsdos/dist/emulators

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# What the folder DIR holds into the zip ZIP, the same bytes from any checkout at any time, as
# the build packs the DOS zip.
pack() { # DIR ZIP
  cmake -DDIR="$1" -DZIP="$2" -P "$root/cmake/ZipTree.cmake"
}
# The site alone in its parent folder: the zip holds what that folder holds.
site=$scratch/site/$name
mkdir -p "$site/emulators" "$site/js-dos" "$scratch/bundle/.jsdos"

# The guide as plain text, as a pipe gets it, HTML-escaped: on the DOS page in its collapsed
# section as it is; on the reader's page with each "/**** ... ****/" row a heading of its own
# (the stars kept in the text, hidden from screen readers), the rows between them preformatted.
"$bin" >"$scratch/guide.txt" </dev/null
escape='{ gsub(/&/, "\\&amp;"); gsub(/</, "\\&lt;"); gsub(/>/, "\\&gt;") }'
awk "$escape 1" "$scratch/guide.txt" >"$scratch/guide.html"
awk "$escape"'
  /^\/\*\*\*\* .* \*\*\*\*\/$/ {
    if (open) print "</pre>"
    open = 0
    title = substr($0, 7, length($0) - 12)
    print "<h3><span aria-hidden=\"true\">/**** </span>" title "<span aria-hidden=\"true\"> ****/</span></h3>"
    next
  }
  { if (!open) printf "<pre>\n"; open = 1; print }
  END { if (open) print "</pre>" }' "$scratch/guide.txt" >"$scratch/guide-headed.html"
fill() { # PAGE HTML: web/PAGE with @GUIDE@ replaced by the file HTML
  awk -v guide="$2" '$0 == "@GUIDE@" { while ((getline line < guide) > 0) print line; next } 1' \
    "$root/web/$1" >"$site/$1"
}
fill index.html "$scratch/guide-headed.html"
fill dos.html "$scratch/guide.html"
cp "$root/web/dos.js" "$root/web/tumbledoc.css" "$root/web/favicon.svg" "$site/"
cp "$wasm/tumbledoc.js" "$wasm/tumbledoc.wasm" "$site/"
cp "$root/LICENSE" "$site/LICENSE"

# The bundle js-dos runs: the reader and a DOSBox configuration of ours.
cp "$com" "$scratch/bundle/TUMBLDOC.COM"
cp "$root/web/dosbox.conf" "$scratch/bundle/.jsdos/dosbox.conf"
pack "$scratch/bundle" "$site/tumbledoc.jsdos"

# Of js-dos, the emulator layer only, with DOSBox as WebAssembly: its player UI (js-dos.js) is
# not needed, and it is what names other hosts.
cp "$emu/emulators.js" "$emu/wdosbox.js" "$emu/wdosbox.wasm" "$site/emulators/"
cp /usr/share/common-licenses/GPL-2 "$site/js-dos/COPYING"
jsdos_version=$(sed -n 's/^ *"version": "\(.*\)",$/\1/p' "$jsdos/package.json" | head -n 1)
sed "s/@VERSION@/$jsdos_version/g" "$root/web/js-dos-source.txt" >"$site/js-dos/SOURCE"

rm -rf "${out:?}/$name" "$out/$name.zip"
mkdir -p "$out"
pack "$scratch/site" "$out/$name.zip"
mv "$site" "$out/$name"
files=$(find "$out/$name" -type f -printf '%s\n' | awk '{ n++; s += $1 } END { print n " files, " s " bytes" }')
echo "build-site: $out/$name ($files), $out/$name.zip ($(stat -c %s "$out/$name.zip") bytes)"
