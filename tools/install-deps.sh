#!/bin/sh
# Installs the Debian packages that the build and the tests need, once.
# Safe to run again: it only asks apt for what is missing.
set -eu
pkgs="cmake ninja-build g++ g++-multilib clang libclang-rt-14-dev python3
zlib1g-dev:i386 libmbedtls-dev:i386 googletest
gcc-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib
dosfstools mtools exfatprogs lua5.4 valgrind qemu-system-arm"
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
