#!/usr/bin/env bash
# Builds the sysroot of the box (Debian armel) that the ARM cross build compiles and links against, from
# the same Debian source and suite that this machine's apt uses. An existing sysroot with the same package
# list is reused.
#   scripts/armel-sysroot.sh [SYSROOT]     (default: /var/cache/zelbox/armel-sysroot)
set -euo pipefail

sysroot=${1:-/var/cache/zelbox/armel-sysroot}
packages="libc6-dev libstdc++-12-dev libvncserver-dev libdirectfb-dev libdirectfb-extra libturbojpeg0-dev libpng-dev libgtest-dev"
stamp="$sysroot/.zelbox-packages"

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$packages" ]; then
  exit 0
fi

# The machine's own apt sources, handed to mmdebstrap as files (it pastes them into the sysroot's apt).
sources=()
[ -s /etc/apt/sources.list ] && grep -qE '^\s*deb ' /etc/apt/sources.list && sources+=(/etc/apt/sources.list)
for f in /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list; do
  [ -s "$f" ] && sources+=("$f")
done
[ ${#sources[@]} -gt 0 ] || { echo "armel-sysroot: no apt sources on this machine" >&2; exit 1; }
. /etc/os-release
suite=${VERSION_CODENAME:?no Debian codename in /etc/os-release}

echo "armel-sysroot: building $sysroot ($suite)"
rm -rf "$sysroot.new"
mkdir -p "$(dirname "$sysroot")"
mmdebstrap --quiet --variant=extract --architectures=armel --include="${packages// /,}" \
  "$suite" "$sysroot.new" "${sources[@]}"

# Absolute symlinks point into the build machine's root; make them point inside the sysroot.
find "$sysroot.new" -type l -lname '/*' | while read -r link; do
  target=$(readlink "$link")
  ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$sysroot.new$target")" "$link"
done

echo "$packages" > "$sysroot.new/.zelbox-packages"
rm -rf "$sysroot"
mv "$sysroot.new" "$sysroot"
