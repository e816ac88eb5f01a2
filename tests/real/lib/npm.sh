# shellcheck shell=bash disable=SC2154 # here, cache and cdir are the harness's
# The npm packages of the xterm.js cases, at the versions xtermjs/package-lock.json pins,
# installed once with npm ci into a folder of the cache named after the lock's contents (never
# into the source tree), under a lock, as cases run side by side. Sets npm_modules, the
# node_modules folder for NODE_PATH.
npm_ready() {
  local key dir lock log=$cdir/npm.log
  key=$(cat "$here/xtermjs/package.json" "$here/xtermjs/package-lock.json" | sha256sum | cut -c1-16)
  dir=$cache/npm-$key
  mkdir -p "$cache"
  exec {lock}>"$cache/npm.lock"
  flock "$lock"
  if [ ! -e "$dir/installed" ]; then
    rm -rf "$dir" && mkdir -p "$dir" &&
      cp "$here/xtermjs/package.json" "$here/xtermjs/package-lock.json" "$dir/" &&
      (cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund >>"$log" 2>&1) &&
      : >"$dir/installed"
  fi
  exec {lock}>&-
  if [ ! -e "$dir/installed" ]; then
    echo "npm ci failed: $(tail -n 3 "$log" 2>/dev/null)" >"$cdir/xtermjs.log"
    return 1
  fi
  npm_modules=$dir/node_modules
}
