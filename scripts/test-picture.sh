#!/usr/bin/env bash
# The README's picture is the screen the reader shows today: docs/tumbledoc.png made again from
# the xterm case's screenshot must give the same bytes. When the first screen changes on
# purpose, scripts/make-picture.sh remakes the picture.
set -euo pipefail
cd "$(dirname "$0")/.."
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
bin_args=()
[ -x build/tumbledoc ] && bin_args=(--bin build/tumbledoc)
scripts/make-picture.sh "${bin_args[@]}" "$scratch/tumbledoc.png"
if ! cmp -s "$scratch/tumbledoc.png" docs/tumbledoc.png; then
  echo "test-picture: docs/tumbledoc.png is not the first screen as the reader shows it now;" \
    "run scripts/make-picture.sh and commit the picture" >&2
  exit 1
fi
echo "test-picture: docs/tumbledoc.png is the first screen as the reader shows it"
