#!/usr/bin/env bash
# Builds the web page that runs the DOS build of the reader in the browser: one folder that any
# static web server serves, and the same folder as a zip.
#
#   scripts/build-site.sh [--com TUMBLDOC.COM] [--bin tumbledoc] [OUT]
#
# OUT (default build-site/) gets tumbledoc-VERSION-web/ and tumbledoc-VERSION-web.zip. The .COM
# comes from the DOS build in build-dos/ (TUMBLEDOC_DOS_BUILD names another), configured and
# built there when needed; the plain text on the page is the Linux build's output to a file
# (build/tumbledoc, built when missing). js-dos comes from the npm package pinned in
# web/package-lock.json, through scripts/web-modules.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
com="" bin=""
while [ $# -gt 0 ]; do
  case $1 in
  --com) com=$2; shift 2 ;;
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
if [ -z "$bin" ]; then
  bin=$root/build/tumbledoc
  if [ ! -x "$bin" ]; then
    cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$root/build" -j"$(nproc)" --target tumbledoc >/dev/null
  fi
fi
[ -f "$com" ] || { echo "build-site: no $com" >&2; exit 1; }
modules=$("$root/scripts/web-modules.sh")
jsdos=$modules/js-dos
emu=$jsdos/dist/emulators

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
site=$scratch/$name
mkdir -p "$site/emulators" "$site/js-dos" "$scratch/bundle/.jsdos"

# The guide as plain text, as a pipe gets it, HTML-escaped into the page's collapsed section.
"$bin" >"$scratch/guide.txt" </dev/null
awk -v guide="$scratch/guide.txt" '
  $0 == "@GUIDE@" {
    while ((getline line < guide) > 0) {
      gsub(/&/, "\\&amp;", line); gsub(/</, "\\&lt;", line); gsub(/>/, "\\&gt;", line)
      print line
    }
    next
  }
  { print }' "$root/web/index.html" >"$site/index.html"
cp "$root/web/tumbledoc.js" "$root/web/tumbledoc.css" "$root/web/favicon.svg" "$site/"
cp "$root/LICENSE" "$site/LICENSE"

# The bundle js-dos runs: the reader and a DOSBox configuration of ours.
cp "$com" "$scratch/bundle/TUMBLDOC.COM"
cp "$root/web/dosbox.conf" "$scratch/bundle/.jsdos/dosbox.conf"
(cd "$scratch/bundle" && cmake -E tar cf "$site/tumbledoc.jsdos" --format=zip --mtime=1992-11-01 \
  .jsdos/dosbox.conf TUMBLDOC.COM)

# Of js-dos, the emulator layer only, with DOSBox as WebAssembly: its player UI (js-dos.js) is
# not needed, and it is what names other hosts.
cp "$emu/emulators.js" "$emu/wdosbox.js" "$emu/wdosbox.wasm" "$site/emulators/"
cp /usr/share/common-licenses/GPL-2 "$site/js-dos/COPYING"
jsdos_version=$(sed -n 's/^ *"version": "\(.*\)",$/\1/p' "$jsdos/package.json" | head -n 1)
sed "s/@VERSION@/$jsdos_version/g" "$root/web/js-dos-source.txt" >"$site/js-dos/SOURCE"

rm -rf "${out:?}/$name" "$out/$name.zip"
mkdir -p "$out"
(cd "$scratch" && cmake -E tar cf "$out/$name.zip" --format=zip --mtime=1992-11-01 "$name")
mv "$site" "$out/$name"
files=$(find "$out/$name" -type f -printf '%s\n' | awk '{ n++; s += $1 } END { print n " files, " s " bytes" }')
echo "build-site: $out/$name ($files), $out/$name.zip ($(stat -c %s "$out/$name.zip") bytes)"
