#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need, once.
# Safe to run again: it skips what is already there.
set -euo pipefail

need_pkgs=(
  g++ g++-multilib cmake make googletest clang libclang-rt-14-dev
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  wine wine32 xvfb xdotool x11-utils imagemagick
  sox libsox-fmt-mp3 lame librsvg2-bin
  fonts-wqy-microhei fonts-wine python3-pefile llvm
)

missing=()
for p in "${need_pkgs[@]}"; do
  arch_p="$p"
  [ "$p" = wine32 ] && arch_p="wine32:i386"
  if ! dpkg-query -W -f='${Status}' "$arch_p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$arch_p")
  fi
done

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  missing+=(wine32:i386)
fi

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
