#!/usr/bin/env bash
# Installs the Debian packages the project needs, by group; quick when everything is there already.
#   scripts/setup.sh [GROUP ...]     groups: build, e2e, box, launcher (default: all)
#   build     compilers, CMake, DirectFB, libvncclient and libvncserver (one package), libjpeg-turbo, libpng, GoogleTest, the OSD face
#   e2e       presenters' PCs for end-to-end runs: Xvfb and x11vnc, TigerVNC's Xvnc and vncconfig (a second
#             kind of PC's server), xrandr to change their screens' size
#   box       the ARM (armel) cross build: cross compilers, qemu, mmdebstrap for the sysroot, lintian for
#             the box's package
#   launcher  the Windows launcher: mingw-w64 and wine
set -euo pipefail

declare -A GROUPS_PACKAGES=(
  [build]="build-essential cmake pkg-config libdirectfb-dev libdirectfb-extra fonts-dejavu-core libvncserver-dev
           libturbojpeg0-dev libpng-dev libgtest-dev"
  [e2e]="xvfb x11vnc tigervnc-standalone-server tigervnc-tools x11-xserver-utils libx11-dev"
  [box]="crossbuild-essential-armel qemu-user-static mmdebstrap lintian"
  [launcher]="g++-mingw-w64-x86-64 wine wine64"
)

groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(build e2e box launcher)

wanted=()
for g in "${groups[@]}"; do
  [ -n "${GROUPS_PACKAGES[$g]+x}" ] || { echo "setup: unknown group '$g'" >&2; exit 2; }
  wanted+=(${GROUPS_PACKAGES[$g]})
done

missing=()
for p in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
