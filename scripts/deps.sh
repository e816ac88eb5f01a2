#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing.
# Usage: scripts/deps.sh run|test|windows|dos
#        scripts/deps.sh missing PACKAGE...   prints those of the packages that are missing
set -euo pipefail

need=(g++ cmake make pkg-config libncurses-dev)
if [ "${1:-run}" = missing ]; then
  need=("${@:2}")
elif [ "${1:-run}" = test ]; then
  # tests: GoogleTest and libvterm; benchmark peers: less, most;
  # fuzzing and sanitizers: clang with its runtime; packaging: dpkg-dev, file, man-db, lintian;
  # real terminals: what each of their files in tests/real/terminals names
  need+=(googletest libgtest-dev libvterm-dev less most clang libclang-rt-dev dpkg-dev file man-db lintian)
  mapfile -t -O ${#need[@]} need < <(bash "$(dirname "$0")/../tests/real/run.sh" --packages)
  # the web page's test: what tests/web/run.sh names (chromium, Node.js), and npm where no npm
  # came with Node.js
  read -ra web < <(sed -n 's/^# packages //p' "$(dirname "$0")/../tests/web/run.sh")
  need+=("${web[@]}")
  command -v npm >/dev/null 2>&1 || need+=(npm)
  # the web page's reader: Debian's emscripten, and the acorn its optimiser takes
  need+=(emscripten node-acorn)
elif [ "${1:-run}" = windows ]; then
  # the Windows build: mingw-w64's compiler with POSIX threads, GoogleTest's source to build for
  # it, Wine to run the build's tool and the tests, tmux for Wine's console: what the real
  # terminals' wine case names
  mapfile -t -O ${#need[@]} need < <(bash "$(dirname "$0")/../tests/real/run.sh" --packages wine)
elif [ "${1:-run}" = dos ]; then
  # the DOS build: the machine's own g++; mtools for the floppy image of the full-disk check;
  # DOSBox and the rest of what the real terminals' dos case names
  need+=(mtools)
  mapfile -t -O ${#need[@]} need < <(bash "$(dirname "$0")/../tests/real/run.sh" --packages dos)
fi

# A package counts as there when it is installed or an installed package provides it (as
# NodeSource's nodejs provides npm).
provided=" $(dpkg-query -W -f='${Status} ${Provides}\n' 2>/dev/null |
  sed -n 's/^install ok installed //p' | sed 's/ ([^)]*)//g' | tr ',\n' '  ') "
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    [[ $provided == *" $p "* ]] || missing+=("$p")
done
if [ "${1:-}" = missing ]; then
  [ ${#missing[@]} -eq 0 ] || printf '%s\n' "${missing[@]}"
  exit 0
fi
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=()
elif command -v sudo >/dev/null 2>&1; then sudo=(sudo)
else
  echo "tumbledoc: these Debian packages are missing: ${missing[*]}" >&2
  echo "tumbledoc: install them as root: apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "Installing Debian packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
