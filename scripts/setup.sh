#!/usr/bin/env bash
# Installs every Debian package the build and the tests need, as root or, for
# any other user, through sudo. Idempotent: when everything is present it only
# runs dpkg-query and exits, and needs no rights.
set -euo pipefail

packages=(
  cmake make ninja-build g++ googletest
  g++-mingw-w64-x86-64 g++-mingw-w64-i686 binutils-mingw-w64
  wine wine64
  xvfb xdotool x11-utils imagemagick
  fonts-noto-cjk locales
  icoutils python3-pefile zip
  # signing a release (scripts/release.sh) and the test certificate of its test
  osslsigncode openssl
  clang-14 libclang-rt-14-dev
  # the i686 lane's i386 root file system (tests/i686/i686-wine.sh)
  debootstrap
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

# Installing needs root: as root directly, otherwise through sudo (a WSL user,
# say), which asks for the user's password.
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "setup: missing packages: ${missing[*]}" >&2
  echo "setup: installing them needs root, and sudo is not installed: run 'bash scripts/setup.sh' as root once (for example 'su -c \"bash scripts/setup.sh\"'), or install the packages above" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}"
if ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq ||
  ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; then
  echo "setup: could not install ${missing[*]}${as_root[*]:+ (through ${as_root[*]}: is this user allowed to use it?)}" >&2
  exit 1
fi
