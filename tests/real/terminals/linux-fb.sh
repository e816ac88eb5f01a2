# shellcheck shell=bash disable=SC2154 # here, cdir, ctl, py and the checks are the harness's and lib/guest.sh's
# case linux-fb  the Linux console on a framebuffer (bochs-drm), booted in QEMU: the 80x25 block at the top-left of 160x50
# packages qemu-system-x86 busybox-static python3 ncurses-base
# The Linux console as today's PCs show it: the kernel's DRM driver for QEMU's standard VGA card
# (bochs, loaded from the kernel package's own modules) takes the card into a graphics mode of
# 1280x800, and the console draws its 8x16 font there: 160x50 cells. The guest is lib/guest.sh's
# (the kernel's messages on the first serial port, its control loop on the second); keys are
# typed on the emulated keyboard and the screen read from /dev/vcsa1, every cell's character and
# attribute byte. A session at 80x25 is a console resized to that (stty on tty1 resizes the
# console itself, its cells at the screen's top-left), one at 160x50 has the console's own
# size and starts on a console full of earlier output (a dot in every cell): the reader draws
# its block at the top-left and leaves nothing else.
# shellcheck source=../lib/guest.sh
. "$here/lib/guest.sh"

term_colours=3
term_larger=160x50
guest_modules=(bochs)
boot() {
  [ "$guest_booted" = 1 ] && return 0
  guest_boot "console=ttyS0 video=1280x800" -vga std -serial "file:$cdir/serial.log" \
    -serial "unix:$ctl,server=on,wait=off" || return 1
  console_size() { [ "$("$py" "$here/qemu/qemu.py" size "$ctl" 2>/dev/null)" = "$term_larger" ]; }
  wait_for 20000 console_size || { echo "the console is not $term_larger" >"$cdir/fb.log"; return 1; }
}
guest_console_terminal
term_start() {
  boot || return 1
  if [ "$2" = "$term_larger" ]; then
    "$py" "$here/qemu/qemu.py" run "$ctl" line cols "${2%x*}" rows "${2#*x}" >/dev/null &&
      "$py" "$here/qemu/qemu.py" run "$ctl" fill >/dev/null || return 1
  fi
  guest_start "$@"
}
term_larger_checks() {
  nothing_outside() { why=$("$py" "$here/qemu/qemu.py" outside "$ctl") && [ -z "$why" ]; }
  if nothing_outside; then pass "larger: nothing beyond the block, the earlier output cleared"
  else fail "larger: nothing beyond the block, the earlier output cleared" "${why:-no screen}"; fi
}
