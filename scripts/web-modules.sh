#!/usr/bin/env bash
# Fetches the npm packages of web/package-lock.json (js-dos for the site, puppeteer-core for its
# test, at the versions pinned there) into a cache folder outside the source tree, once for each
# version of the lock file, and prints the path of their node_modules folder.
# The cache is ~/.cache/tumbledoc/npm (TUMBLEDOC_NPM_CACHE names another).
set -euo pipefail
web=$(cd "$(dirname "$0")/../web" && pwd)
key=$(cat "$web/package.json" "$web/package-lock.json" | sha256sum | cut -c1-16)
base=${TUMBLEDOC_NPM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tumbledoc/npm}
dir=$base/$key
if [ ! -e "$dir/complete" ]; then
  command -v npm >/dev/null || { echo "web-modules: npm is missing (scripts/deps.sh test installs it)" >&2; exit 1; }
  mkdir -p "$base"
  tmp=$(mktemp -d "$dir.XXXXXX")
  trap 'rm -rf "$tmp"' EXIT
  cp "$web/package.json" "$web/package-lock.json" "$tmp/"
  # No install scripts: nothing the packages would fetch from elsewhere on their own.
  (cd "$tmp" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >&2)
  touch "$tmp/complete"
  # Another run may have filled the cache meanwhile; either copy is the same.
  mv -T "$tmp" "$dir" 2>/dev/null || true
fi
echo "$dir/node_modules"
