# shellcheck shell=bash disable=SC2154 # here, bin, cdir, py, cache, pids and the waits are the harness's
# case linux-vga  the Linux console in VGA text mode, booted in QEMU: every cell's character and attribute byte
# packages qemu-system-x86 busybox-static python3 ncurses-base
# The PC's own 80x25 text mode under the kernel's console: Debian's kernel (only unpacked, with
# the VGA console and the AT keyboard built in) boots under QEMU's emulation, once a case, into an
# initramfs of busybox (guest/init) with the reader and its libraries. Keys are typed on the
# emulated keyboard through QEMU's monitor; the screen is the guest's /dev/vcsa1 (each cell's
# character and VGA attribute byte, and the cursor), sent over a second serial port by the
# guest's control loop (guest/ctl.sh), which also starts the sessions on tty1 and sends back
# their files. The kernel is fetched once into a cache shared by the runs (TUMBLEDOC_CACHE, by
# default ~/.cache/tumbledoc).

term_colours=3
kernel_cache=$cache/kernel
declare -A vga_keys=([PgDn]=pgdn [PgUp]=pgup [Home]=home [End]=end [Up]=up [Down]=down
  [Esc]=esc [CtrlC]=ctrl-c)

# The vmlinuz of the package linux-image-amd64 depends on, in $kernel; unpacked from the package
# file, fetched once (under a lock, as cases may run side by side).
fetch_kernel() {
  local name log=$cdir/kernel.log
  mkdir -p "$kernel_cache"
  exec {lock}>"$kernel_cache/lock"
  flock "$lock"
  name=$(apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[0-9].*\)/\1/p')
  if [ -z "$name" ] && [ "$(id -u)" = 0 ]; then
    apt-get update -qq >>"$log" 2>&1
    name=$(apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[0-9].*\)/\1/p')
  fi
  kernel=$kernel_cache/vmlinuz-${name#linux-image-}
  if [ -n "$name" ] && [ ! -s "$kernel" ]; then
    (cd "$kernel_cache" && rm -f ./*.deb && apt-get download "$name" >>"$log" 2>&1 &&
      dpkg-deb --fsys-tarfile ./*.deb | tar -xO --wildcards './boot/vmlinuz-*' >"$kernel.part" &&
      mv "$kernel.part" "$kernel"; rm -f ./*.deb "$kernel.part")
  fi
  exec {lock}>&-
  if [ -z "$name" ] || [ ! -s "$kernel" ]; then
    echo "no kernel: $(tail -n 3 "$log" 2>/dev/null)" >"$cdir/qemu.log"
    return 1
  fi
}

# The initramfs: busybox, the guest's scripts, the reader with the libraries it loads, and the
# terminal description of the console.
make_initrd() {
  local root=$cdir/root lib
  mkdir -p "$root"/{bin,proc,sys,dev,run,tmp}
  cp /bin/busybox "$root/busybox"
  cp "$here/qemu/guest/init" "$here/qemu/guest/ctl.sh" "$here/session.sh" "$root/"
  chmod +x "$root/init"
  cp "$bin" "$root/tumbledoc"
  # GNU env, for its --default-signal: see ctl.sh.
  cp -L /usr/bin/env "$root/default-signals"
  for lib in $(ldd "$bin" /usr/bin/env | grep -o '/[^ ]*'); do
    mkdir -p "$root$(dirname "$lib")"
    cp -L "$lib" "$root$lib"
  done
  mkdir -p "$root/lib/terminfo/l"
  cp -L "$(find /lib/terminfo /usr/share/terminfo -name linux -path '*/l/*' | head -1)" \
    "$root/lib/terminfo/l/linux"
  (cd "$root" && find . | busybox cpio -o -H newc 2>/dev/null) >"$cdir/initrd.cpio"
}

booted=
boot() {
  [ "$booted" = no ] && return 1
  [ -n "$booted" ] && return 0
  booted=no
  fetch_kernel && make_initrd || return 1
  mon=$cdir/mon.sock ctl=$cdir/ctl.sock
  qemu-system-x86_64 -accel tcg -m 256 -smp 1 -no-reboot -kernel "$kernel" \
    -initrd "$cdir/initrd.cpio" \
    -append "console=ttyS0 vga=normal nomodeset consoleblank=0 quiet loglevel=3" -vga std \
    -display none -monitor "unix:$mon,server=on,wait=off" -serial "file:$cdir/serial.log" \
    -serial "unix:$ctl,server=on,wait=off" >"$cdir/qemu.log" 2>&1 &
  pids+=($!)
  "$py" "$here/qemu/qemu.py" up "$ctl" 60 "$cdir/serial.log" 2>>"$cdir/qemu.log" || return 1
  booted=1
}

term_start() {
  boot || return 1
  vga_session=$(basename "$1") vga_dir=$1
  "$py" "$here/qemu/qemu.py" run "$ctl" start "$vga_session" "$3" >/dev/null
}
term_key() { "$py" "$here/qemu/qemu.py" key "$mon" "${vga_keys[$1]}"; }
term_dump() { "$py" "$here/qemu/qemu.py" screen "$ctl" >"$1"; }
term_cursor() { "$py" "$here/qemu/qemu.py" cursor "$ctl"; }
term_files() { "$py" "$here/qemu/qemu.py" files "$ctl" "$vga_session" "$1"; }
# After a failure, the screen as a person would see it, beside the logs.
vga_picture() {
  [ "$booted" = 1 ] && [ "$failed" -gt 0 ] && "$py" "$here/qemu/qemu.py" picture "$mon" "$cdir/console.ppm"
  return 0
}
at_exit+=(vga_picture)
term_stop() { [ "$booted" != 1 ] || "$py" "$here/qemu/qemu.py" run "$ctl" stop "$vga_session" >/dev/null; }
