#!/usr/bin/env bash
# The web site: built (scripts/build-site.sh, from the WebAssembly build in build-web/, the DOS
# build in build-dos/ and the Linux build in build/), its zip looked into and unpacked, and the
# unpacked site, what a user puts on a static host, run in Debian's chromium headless by the browser
# tests of both its pages (tests/web/run.sh), then measured by bench/web --quick. The site goes to
# build-site/ (TUMBLEDOC_SITE_BUILD names another folder).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test

out=${TUMBLEDOC_SITE_BUILD:-build-site}
version=$(sed -n 's/^project(tumbledoc VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=tumbledoc-$version-web
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "test-web: $*" >&2
  exit 1
}

scripts/build-site.sh "$out"
zip=$(realpath "$out/$name.zip")
listing=$(cd "$scratch" && cmake -E tar tf "$zip")
# Every file the pages load or the licences need, and nothing else.
site_files=(index.html tumbledoc.js tumbledoc.wasm tumbledoc.css favicon.svg LICENSE
  dos.html dos.js tumbledoc.jsdos js-dos/COPYING js-dos/SOURCE emulators/emulators.js
  emulators/wdosbox.js emulators/wdosbox.wasm)
for f in "${site_files[@]}"; do
  grep -qx "$name/$f" <<<"$listing" || fail "the zip has no $f: $listing"
done
extra=$(grep -v '/$' <<<"$listing" | grep -vxF -f <(printf "$name/%s\n" "${site_files[@]}") || true)
[ -z "$extra" ] || fail "the zip holds more than the site: $extra"
(cd "$scratch" && cmake -E tar xf "$zip")
files=$(find "$scratch/$name" -type f -printf '%s\n' | awk '{ n++; s += $1 } END { print n " files, " s " bytes" }')
echo "-- $out/$name.zip: $(stat -c %s "$zip") bytes; unpacked $files"

tests/web/run.sh --site "$scratch/$name"
# The pages' figures beside a plain page of the guide; the reader's page's byte target gates.
bench/web --quick --site "$scratch/$name"
