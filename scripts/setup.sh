#!/usr/bin/env bash
# Installs the Debian packages the build and tests use. Idempotent; works as root or with sudo.
# Generic package names only, so that it works on current Debian releases as they move on.
set -euo pipefail

packages=(
  build-essential clang cmake ninja-build ccache   # GCC and clang, the build tools, the compiler cache
  lld                                               # a fast linker (cmake/linker.cmake)
  libgtest-dev libgmock-dev                         # the tests
  libclang-rt-dev                                   # clang's sanitizer and fuzzer runtimes
  libjpeg-dev                                       # the frame encoder of the bus driver (libjpeg-turbo)
  libpng-dev zlib1g-dev                             # PNG images and screenshots
  libfreetype-dev fonts-dejavu-core                 # text: glyphs and the fonts behind GDI's face names
  libx11-dev xvfb                                   # the live viewer's X window, and an X server for its test
  edid-decode                                       # an outside reader of the synthetic EDIDs in the tests
  # The 32-bit x86 build (cmake/x86_toolchain.cmake): GCC's i386 target and the i386 libraries of
  # Debian's multiarch, for what that build links (the configure looks for X11 too).
  g++-multilib
  libgtest-dev:i386 libgmock-dev:i386 libjpeg-dev:i386 libpng-dev:i386 zlib1g-dev:i386 libfreetype-dev:i386
  libx11-dev:i386
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# The x86 suite runs 32-bit programs; where the kernel cannot, qemu's user-mode emulator is
# registered for them (scripts/i386_execution.sh).
register_i386_emulation() { bash "$(dirname "$0")/i386_execution.sh" --register >/dev/null; }

if [ ${#missing[@]} -eq 0 ]; then
  register_i386_emulation
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  sudo_cmd=()
elif command -v sudo >/dev/null 2>&1; then
  sudo_cmd=(sudo)
else
  echo "setup: these packages are missing and there is neither root nor sudo: ${missing[*]}" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
register_i386_emulation
