# shellcheck shell=bash disable=SC2154 # here, cdir and ctl are the harness's and lib/guest.sh's
# case linux-vga  the Linux console in VGA text mode, booted in QEMU: every cell's character and attribute byte
# packages qemu-system-x86 busybox-static python3 ncurses-base
# The PC's own 80x25 text mode under the kernel's console, in the guest of lib/guest.sh (its
# kernel's messages on the first serial port, its control loop on the second), keys typed on
# the emulated keyboard and the screen read from /dev/vcsa1.
# shellcheck source=../lib/guest.sh
. "$here/lib/guest.sh"

term_colours=3
boot() {
  guest_boot "console=ttyS0 vga=normal nomodeset" -vga std -serial "file:$cdir/serial.log" \
    -serial "unix:$ctl,server=on,wait=off"
}
guest_console_terminal
