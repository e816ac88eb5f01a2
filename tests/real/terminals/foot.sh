# shellcheck shell=bash disable=SC2154 # here, bin, cdir, pids, at_exit and the checks are the harness's
# case foot  foot on a headless sway (Wayland), with its keyboard protocol's pop, read from its pixels
# packages foot sway wtype grim fonts-dejavu-core python3
# foot is a Wayland terminal: it runs as a floating window of a sway of the case's own on its
# headless back end. sway and foot refuse to run as root, so as root both run as nobody, with
# the session's files in a folder of their own that term_files copies back. Keys are typed with
# wtype, which gives the compositor a new virtual keyboard each time: a key sent at once can be
# lost while its keymap is taken in, so each waits 100 ms before and after. The screen comes from
# grim's screenshots, read against the reference sheet painted before each session (glyphs.py);
# the cursor is magenta and the glyphs are not antialiased.
# shellcheck source=../lib/glyph_sheet.sh
. "$here/lib/glyph_sheet.sh"

term_ask=1
fdir=$(mktemp -d /tmp/tumbledoc-foot.XXXXXX)
foot_remove() { rm -rf "$fdir"; }
at_exit+=(foot_remove)
as_user=(env)
if [ "$(id -u)" = 0 ]; then
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups env)
  chown nobody:nogroup "$fdir"
fi
chmod 755 "$fdir"
# What nobody runs, where nobody can read it whatever the checkout's folder lets others do.
cp "$bin" "$here/pixels/paint_sheet.sh" "$here/session.sh" "$fdir/"
"${as_user[@]}" mkdir -m 700 "$fdir/rt"
wl_env=(XDG_RUNTIME_DIR="$fdir/rt" HOME="$fdir")

sway_up=
start_sway() {
  [ -n "$sway_up" ] && return 0
  printf '%s\n' 'output HEADLESS-1 resolution 800x600' 'default_border none' \
    'for_window [app_id="foot"] floating enable, move position 0 0' >"$fdir/sway.conf"
  "${as_user[@]}" -i PATH="$PATH" "${wl_env[@]}" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
    WLR_RENDERER=pixman sway -c "$fdir/sway.conf" >"$cdir/sway.log" 2>&1 &
  pids+=($!)
  socket_there() {
    wl=$(find "$fdir/rt" -maxdepth 1 -type s -name 'wayland-?' -printf '%f\n' 2>/dev/null | head -1)
    [ -n "$wl" ]
  }
  if ! wait_for 10000 socket_there; then
    echo "sway did not start: $(tail -n 3 "$cdir/sway.log")" >"$cdir/foot.log"
    return 1
  fi
  wl_env+=(WAYLAND_DISPLAY="$wl")
  sway_up=1
}

term_start() {
  start_sway || return 1
  sdir=$fdir/$(basename "$1")
  "${as_user[@]}" mkdir "$sdir"
  "${as_user[@]}" "${wl_env[@]}" foot -W "$2" \
    -o font='DejaVu Sans Mono:pixelsize=14:antialias=false' -o cursor.color='000000 ff00ff' \
    bash "$fdir/paint_sheet.sh" "$sdir" bash "$fdir/session.sh" "$sdir" "$fdir/$(basename "$bin")" "$3" \
    >"$1/foot.log" 2>&1 &
  fpid=$!
  pids+=("$fpid")
  sheet_learn "$sdir"
}
declare -A foot_keys=([PgDn]='-k Next' [PgUp]='-k Prior' [Home]='-k Home' [End]='-k End'
  [Up]='-k Up' [Down]='-k Down' [Esc]='-k Escape' [CtrlC]='-M ctrl -k c -m ctrl')
term_key() {
  local key
  read -ra key <<<"${foot_keys[$1]}"
  "${as_user[@]}" "${wl_env[@]}" wtype -s 100 "${key[@]}" -s 100
}
sheet_shot() {
  rm -f "$1"
  "${as_user[@]}" "${wl_env[@]}" timeout "$((shot_limit_ms / 1000))" grim -t ppm "$sdir/shot.ppm" &&
    cp "$sdir/shot.ppm" "$1"
}
sheet_terminal
term_files() {
  local f
  for f in term size before after cursor flags rc; do
    [ -s "$sdir/$f" ] && [ ! -s "$1/$f" ] && cp "$sdir/$f" "$1/$f"
  done
  return 0
}
term_stop() { end_process "$fpid"; }
term_checks() { check_value "TERM is foot" foot "$(cat "$sdir/term")"; }
