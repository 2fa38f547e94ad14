#!/usr/bin/env bash
# Says how this machine runs 32-bit x86 programs, for the x86 suite: "native" when its kernel runs
# them, "emulated" when they run through qemu's user-mode emulator registered with binfmt_misc,
# "none" when they do not run at all. With --register it first registers the emulator where the
# kernel cannot run them (a kernel built without 32-bit support): that needs root (or sudo), the
# package qemu-user-static and the binfmt_misc file system, and changes nothing elsewhere.
set -euo pipefail

probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
probe="$probe_dir/probe"
emulator_entry=/proc/sys/fs/binfmt_misc/qemu-i386

runs() { "$probe" >/dev/null 2>&1; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    return 1
  fi
}

register_emulator() {
  [ -e "$emulator_entry" ] && return 0
  if ! dpkg-query -W -f='${Status}' qemu-user-static 2>/dev/null | grep -q "install ok installed"; then
    echo "i386: this kernel runs no 32-bit programs; installing qemu-user-static to emulate them" >&2
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends qemu-user-static >&2
  fi
  [ -e /proc/sys/fs/binfmt_misc/register ] || as_root mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  # ELF, 32-bit, little-endian, executable or shared object (PIE), machine 3 (i386); F opens the
  # emulator now, so it serves every process and folder.
  local rule=':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  rule+=':\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F'
  printf '%s' "$rule" | as_root tee /proc/sys/fs/binfmt_misc/register >/dev/null
}

if ! printf 'int main(void) { return 0; }\n' | gcc -m32 -static -x c - -o "$probe" 2>/dev/null; then
  echo none
  exit 0
fi
if [ "${1:-}" = "--register" ] && ! runs && [ ! -e "$emulator_entry" ]; then
  register_emulator || echo "i386: the emulator could not be registered" >&2
fi
if ! runs; then
  echo none
elif [ -e "$emulator_entry" ] && grep -qx enabled "$emulator_entry"; then
  echo emulated
else
  echo native
fi
