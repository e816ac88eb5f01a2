#!/usr/bin/env bash
# The packages are the same bytes from any checkout: the tree's files copied into two folders of
# other names and depths; in each, the Debian package, the Windows zip, the DOS zip and the web
# site's zip built (only the targets the packages hold), then compared byte for byte, and where they
# differ the first differing bytes are shown. The second copy has every file a day older, is built
# after the first (so every file made has another time), in another time zone and with umask 002.
# Its Debian package alone is packed with umask 022: CPack's Debian writer keeps the umask in the
# package's member headers. About 40 s on 15 cores.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
scripts/deps.sh windows
scripts/deps.sh dos

version=$(sed -n 's/^project(tumbledoc VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
scratch=$(mktemp -d)
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT

fail() {
  echo "test-reproducible: $*" >&2
  exit 1
}

packages=("build-pkg/tumbledoc_${version}_${arch}.deb" "build-win/tumbledoc-$version-win64.zip"
  "build-dos/tumbledoc-$version-dos.zip" "build-site/tumbledoc-$version-web.zip")

# The tree as a checkout has it: the files git tracks, as they are in the working tree.
copy_tree() {
  mkdir -p "$1"
  git ls-files -z | tar -c --null -T - | tar -x -C "$1"
}

# Builds the packages in the copy $1 (the site from its DOS and Linux builds), the Debian package
# packed with umask $2; the builds' output in $1/build.log.
build_packages() {
  local src=$1 deb_umask=$2
  {
    cmake -S "$src" -B "$src/build-pkg" -DCMAKE_BUILD_TYPE=Release -DTUMBLEDOC_TESTS=OFF \
      -DTUMBLEDOC_BENCH=OFF -DTUMBLEDOC_FUZZ=OFF -DTUMBLEDOC_SANITIZE=OFF &&
      cmake --build "$src/build-pkg" -j"$(nproc)" &&
      (cd "$src/build-pkg" && umask "$deb_umask" && cpack -G DEB) &&
      cmake -S "$src" -B "$src/build-win" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
        -DCMAKE_BUILD_TYPE=Release -DTUMBLEDOC_TESTS=OFF &&
      cmake --build "$src/build-win" -j"$(nproc)" &&
      (cd "$src/build-win" && cpack -G ZIP) &&
      cmake -S "$src" -B "$src/build-dos" -DCMAKE_TOOLCHAIN_FILE=cmake/dos-toolchain.cmake \
        -DCMAKE_BUILD_TYPE=Release &&
      cmake --build "$src/build-dos" -j"$(nproc)" &&
      "$src/scripts/build-site.sh" --com "$src/build-dos/TUMBLDOC.COM" \
        --bin "$src/build-pkg/tumbledoc" "$src/build-site"
  } >"$src/build.log" 2>&1 || fail "the build in $src failed: $(tail -n 5 "$src/build.log")"
}

first=$scratch/tumbledoc
second=$scratch/elsewhere/deeper/td-copy
copy_tree "$first"
(umask 002 && copy_tree "$second")
find "$second" -exec touch -h -d '-1 day' {} +

build_packages "$first" "$(umask)"
(umask 002 && export TZ=Pacific/Kiritimati && build_packages "$second" 022)

differ=()
for p in "${packages[@]}"; do
  [ -f "$first/$p" ] || fail "the build made no $p"
  if cmp -s "$first/$p" "$second/$p"; then
    echo "-- $p: the same $(stat -c %s "$first/$p") bytes from both copies"
  else
    differ+=("$p")
    echo "-- $p differs between the copies (offset, then the two bytes in octal):"
    cmp -l "$first/$p" "$second/$p" 2>&1 | head -n 5 || true
  fi
done
[ ${#differ[@]} -eq 0 ] || fail "not the same bytes from two checkouts: ${differ[*]}"
echo "reproducible: ${#packages[@]} packages"
