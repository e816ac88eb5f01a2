# shellcheck shell=bash disable=SC2154 # here, bin, cdir, py, cache and pids are the harness's
# A Linux guest under QEMU's emulation, for the cases of the Linux console and of the serial
# line: Debian's kernel (only unpacked, with the VGA console, the serial ports and the AT
# keyboard built in) boots once a case into an initramfs of busybox (qemu/guest/init) with the
# reader, its libraries, the terminal descriptions the case names and the kernel modules it
# loads. The guest's control loop (qemu/guest/ctl.sh) on its second serial port starts the
# sessions and sends back their files and the console's screen. The kernel and the modules are
# fetched once into a cache shared by the runs (TUMBLEDOC_CACHE, by default ~/.cache/tumbledoc).
#
# The case sets, before guest_boot:
#   guest_modules    the modules the guest loads at boot, by name (their dependencies with them)
#   guest_terminfo   the terminal descriptions it has (default: linux)
#   guest_env        lines for the guest's /guest.env (what ctl.sh reads: session_tty)

kernel_cache=$cache/kernel
# QEMU's monitor, and the control loop's socket: the guest's second serial port is
# "unix:$ctl,server=on,wait=off".
mon=$cdir/mon.sock ctl=$cdir/ctl.sock
guest_modules=() guest_terminfo=(linux) guest_env=()
# The folders of the kernel package whose modules are kept in the cache: the DRM core and its
# helpers, and the drivers of QEMU's own display cards.
kept_modules=(drm drm/tiny drm/ttm drm/virtio)

# The kernel's package name, as linux-image-amd64 depends on it.
kernel_package() {
  apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[0-9].*\)/\1/p'
}

# The vmlinuz of that package in $kernel and its kept modules in the folder $modules, unpacked
# from the package file, fetched once (under a lock, as cases may run side by side).
fetch_kernel() {
  local name log=$cdir/kernel.log lock dir patterns=()
  mkdir -p "$kernel_cache"
  exec {lock}>"$kernel_cache/lock"
  flock "$lock"
  name=$(kernel_package)
  if [ -z "$name" ] && [ "$(id -u)" = 0 ]; then
    apt-get update -qq >>"$log" 2>&1
    name=$(kernel_package)
  fi
  kernel=$kernel_cache/vmlinuz-${name#linux-image-} modules=$kernel_cache/modules-${name#linux-image-}
  for dir in "${kept_modules[@]}"; do patterns+=("./lib/modules/*/kernel/drivers/gpu/$dir/*.ko"); done
  if [ -n "$name" ] && { [ ! -s "$kernel" ] || [ ! -e "$modules/complete" ]; }; then
    (cd "$kernel_cache" && rm -rf ./*.deb unpacked "$kernel.part" "$modules" &&
      apt-get download "$name" >>"$log" 2>&1 &&
      dpkg-deb --fsys-tarfile ./*.deb | tar -xO --wildcards './boot/vmlinuz-*' >"$kernel.part" &&
      mkdir unpacked "$modules" &&
      dpkg-deb --fsys-tarfile ./*.deb |
      tar -x -C unpacked --wildcards --no-wildcards-match-slash "${patterns[@]}" &&
        find unpacked -name '*.ko' -exec mv -t "$modules" {} + &&
        touch "$modules/complete" && mv "$kernel.part" "$kernel"
      rm -rf ./*.deb unpacked "$kernel.part")
  fi
  exec {lock}>&-
  if [ -z "$name" ] || [ ! -s "$kernel" ] || [ ! -e "$modules/complete" ]; then
    echo "no kernel: $(tail -n 3 "$log" 2>/dev/null)" >"$cdir/qemu.log"
    return 1
  fi
}

# The file of module $1 in the cache; the kernel spells a module's name with "_" where its
# file may have "-".
module_file() {
  local f
  for f in "$modules/$1.ko" "$modules/${1//_/-}.ko"; do [ -e "$f" ] && { echo "$f"; return; }; done
  return 1
}
# The files of module $1 and of all it depends on, each after what it depends on, as the
# module's own "depends=" (its .modinfo section) names them.
module_order() {
  local f dep deps
  f=$(module_file "$1") || { echo "no module $1 in $modules" >&2; return 1; }
  deps=$(tr '\0' '\n' <"$f" | sed -n 's/^depends=//p' | tr ',' ' ')
  for dep in $deps; do module_order "$dep" || return 1; done
  echo "$f"
}

# The initramfs: busybox, the guest's scripts, the reader with the libraries it loads, the
# terminal descriptions and the modules, numbered in the order they are loaded.
make_initrd() {
  local root=$cdir/root lib t m n=10 files
  mkdir -p "$root"/{bin,proc,sys,dev,run,tmp,modules}
  cp /bin/busybox "$root/busybox"
  cp "$here/qemu/guest/init" "$here/qemu/guest/ctl.sh" "$here/session.sh" "$root/"
  chmod +x "$root/init"
  cp "$bin" "$root/tumbledoc"
  # GNU env, for its --default-signal: see ctl.sh.
  cp -L /usr/bin/env "$root/default-signals"
  # ldd heads the libraries of each program with a line "PROGRAM:".
  for lib in $(ldd "$bin" /usr/bin/env | grep -v ':$' | grep -o '/[^ ]*'); do
    mkdir -p "$root$(dirname "$lib")"
    cp -L "$lib" "$root$lib"
  done
  for t in "${guest_terminfo[@]}"; do
    mkdir -p "$root/lib/terminfo/${t:0:1}"
    cp -L "$(find /lib/terminfo /usr/share/terminfo -name "$t" -path "*/${t:0:1}/*" | head -1)" \
      "$root/lib/terminfo/${t:0:1}/$t" || return 1
  done
  for m in "${guest_modules[@]}"; do
    files=$(module_order "$m" 2>>"$cdir/qemu.log") || return 1
    for f in $files; do
      [ -n "$(find "$root/modules" -name "*-$(basename "$f")")" ] && continue
      cp "$f" "$root/modules/$n-$(basename "$f")"
      n=$((n + 1))
    done
  done
  printf '%s\n' "${guest_env[@]}" >"$root/guest.env"
  (cd "$root" && find . | busybox cpio -o -H newc 2>/dev/null) >"$cdir/initrd.cpio"
}

# Boots the guest once a case, with the kernel's command line $1 and QEMU's further arguments
# after it, which give the serial ports: the kernel's log goes to one that is the file
# $cdir/serial.log. Status 1 when the guest did not come up.
guest_booted=
guest_boot() {
  [ "$guest_booted" = no ] && return 1
  [ -n "$guest_booted" ] && return 0
  guest_booted=no
  local append=$1
  shift
  fetch_kernel && make_initrd || return 1
  # QEMU dies with the case even when the case is killed outright and no trap of its runs.
  setpriv --pdeathsig KILL qemu-system-x86_64 -accel tcg -m 256 -smp 1 -no-reboot -kernel "$kernel" \
    -initrd "$cdir/initrd.cpio" -append "consoleblank=0 quiet loglevel=3 $append" \
    -display none -monitor "unix:$mon,server=on,wait=off" "$@" >"$cdir/qemu.log" 2>&1 &
  pids+=($!)
  "$py" "$here/qemu/qemu.py" up "$ctl" 60 "$cdir/serial.log" 2>>"$cdir/qemu.log" || return 1
  guest_booted=1
}

# The functions of a case on the guest's console, tty1, after boot (the case's own function):
# keys typed on the emulated keyboard through QEMU's monitor; the screen from the guest's
# /dev/vcsa1 (each cell's character and attribute byte, and the cursor).
declare -A console_keys=([PgDn]=pgdn [PgUp]=pgup [Home]=home [End]=end [Up]=up [Down]=down
  [Esc]=esc [CtrlC]=ctrl-c)
guest_console_terminal() {
  term_start() { boot && guest_start "$@"; }
  term_key() { "$py" "$here/qemu/qemu.py" key "$mon" "${console_keys[$1]}"; }
  term_dump() { "$py" "$here/qemu/qemu.py" screen "$ctl" >"$1"; }
  term_cursor() { "$py" "$here/qemu/qemu.py" cursor "$ctl"; }
  term_files() { guest_files "$1"; }
  term_stop() { guest_stop; }
  at_exit+=(console_picture)
}
# Starts session.sh in DIR $1 on its terminal set to size $2 (0x0: left as it is) with ask $3
# and the variables after it set.
guest_start() {
  guest_session=$(basename "$1")
  "$py" "$here/qemu/qemu.py" run "$ctl" start "$guest_session" "$3" "$2" "${@:4}" >/dev/null
}
guest_files() { "$py" "$here/qemu/qemu.py" files "$ctl" "$guest_session" "$1"; }
guest_stop() {
  [ "$guest_booted" != 1 ] || "$py" "$here/qemu/qemu.py" run "$ctl" stop "$guest_session" >/dev/null
}
# After a failure, the console as a person would see it, beside the logs.
console_picture() {
  [ "$guest_booted" = 1 ] && [ "$failed" -gt 0 ] &&
    "$py" "$here/qemu/qemu.py" picture "$mon" "$cdir/console.ppm"
  return 0
}
