#!/usr/bin/env bash
# Builds the release, packs it as a Debian package and checks what a user would get: the
# control fields, lintian with no error or warning, a stripped binary, a manual page that
# renders cleanly, the changelog and the copyright file, and the unpacked binary working in a
# pseudo-terminal. Also checks `cmake --install` into a scratch prefix.
# The build goes to build-pkg/ (TUMBLEDOC_PKG_BUILD names another directory).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test

build=${TUMBLEDOC_PKG_BUILD:-build-pkg}
version=$(sed -n 's/^project(tumbledoc VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "test-package: $*" >&2
  exit 1
}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTUMBLEDOC_WERROR=ON -DTUMBLEDOC_TESTS=ON \
  -DTUMBLEDOC_BENCH=OFF -DTUMBLEDOC_SANITIZE=OFF -DTUMBLEDOC_FUZZ=OFF >/dev/null
# Everything: cpack's install step builds the whole project anyway, and one at a time.
cmake --build "$build" -j"$(nproc)" >/dev/null

deb=$build/tumbledoc_${version}_${arch}.deb
rm -f "$deb"
(cd "$build" && cpack -G DEB >/dev/null)
[ -f "$deb" ] || fail "cpack did not make $deb"

echo "-- $deb"
dpkg-deb -I "$deb"

field() { dpkg-deb -f "$deb" "$1"; }
maintainer=$(sed -n 's/^TUMBLEDOC_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")
[ "$(field Package)" = tumbledoc ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', the project is $version"
[ "$(field Maintainer)" = "$maintainer" ] || fail "Maintainer is '$(field Maintainer)', not '$maintainer'"
# shlibdeps names at least the C library; an empty Depends means it did not run.
depends=$(field Depends)
[[ $depends == *libc6* ]] || fail "Depends is '$depends', not worked out by shlibdeps"

# Deliberate exceptions belong in the overrides file the package ships, one tag at a time.
lintian_args=(--tag-display-limit 0 --display-info --fail-on error,warning)
[ "$(id -u)" -ne 0 ] || lintian_args+=(--allow-root)
lintian "${lintian_args[@]}" "$deb" | tee "$scratch/lintian.log" || fail "lintian failed on the package"
if grep -q '^[EW]: ' "$scratch/lintian.log"; then fail "lintian reports errors or warnings"; fi

root=$scratch/root
dpkg -x "$deb" "$root"
bin=$root/usr/bin/tumbledoc
page=$root/usr/share/man/man1/tumbledoc.1.gz
[ -x "$bin" ] || fail "the package has no usr/bin/tumbledoc"
[ -f "$page" ] || fail "the package has no usr/share/man/man1/tumbledoc.1.gz"
docs=$root/usr/share/doc/tumbledoc
[ -f "$docs/copyright" ] || fail "the package has no usr/share/doc/tumbledoc/copyright"
[ -f "$docs/changelog.gz" ] || fail "the package has no usr/share/doc/tumbledoc/changelog.gz"
# lintian does not compare the changelog with the package: a new version needs a new entry.
logged=$(zcat "$docs/changelog.gz" | dpkg-parsechangelog -l - -S Version)
[ "$logged" = "$version" ] || fail "the changelog's last entry is $logged, the project is $version"
kind=$(file -b "$bin")
[[ $kind == *", stripped"* ]] || fail "the packaged binary is not stripped: $kind"

MANWIDTH=80 man --warnings -l "$page" >/dev/null 2>"$scratch/man.err" || fail "man cannot render the page"
if [ -s "$scratch/man.err" ]; then fail "the manual page renders with warnings: $(cat "$scratch/man.err")"; fi

# The unpacked binary, not the build tree's, in the pseudo-terminal tests: its first screen, and
# Esc and the signals ending it.
for check in e2e_tests:EndToEnd.FirstScreen endings_tests:Endings.KeysAndSignals; do
  suite=${check%%:*}
  TUMBLEDOC_BIN=$bin "$build/tests/$suite" --gtest_filter="${check#*:}" | tee "$scratch/$suite.log"
  grep -q '^\[  PASSED  \] 1 test' "$scratch/$suite.log" || fail "${check#*:} did not run"
done

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
[ -x "$prefix/bin/tumbledoc" ] || fail "cmake --install did not install bin/tumbledoc"
compgen -G "$prefix/share/man/man1/tumbledoc.1*" >/dev/null ||
  fail "cmake --install did not install share/man/man1/tumbledoc.1"
[ -f "$prefix/share/doc/tumbledoc/copyright" ] ||
  fail "cmake --install did not install share/doc/tumbledoc/copyright"

echo "-- tumbledoc: $(stat -c %s "$build/tumbledoc") bytes as built, $(stat -c %s "$bin") stripped"
echo "package checks passed"
