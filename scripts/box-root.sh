#!/usr/bin/env bash
# Lays out a simulated box's file-system root in DIR with what the box's own firmware provides and the
# receiver reads: the OSD's TrueType face at /etc/dirave.ttf (a free face from Debian's fonts-dejavu-core),
# the frame-buffer node, /tmp/res, /dev/input, and the information screen's backgrounds in DIR itself (the
# receiver's working directory); and stand-ins for the box's own tools (in DIR/standins, to put first on
# PATH) and scripts (DIR/bin/*.sh) that do nothing but append their name and arguments to
# $BOX_ROOT/tmp/commands.log. Safe to run again on an existing root.
#   scripts/box-root.sh DIR
set -euo pipefail
root=${1:?usage: box-root.sh DIR}
here=$(cd "$(dirname "$0")/.." && pwd)
face=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
[ -f "$face" ] || { echo "box-root: $face is missing (scripts/setup.sh build installs it)" >&2; exit 1; }
mkdir -p "$root/etc" "$root/dev/input" "$root/tmp/res" "$root/bin" "$root/var/run" "$root/mnt/disk/cache"
cp "$face" "$root/etc/dirave.ttf"
[ -e "$root/dev/fb0" ] || : > "$root/dev/fb0"
cp "$here/data/background.jpg" "$here/data/background_admin.jpg" "$root/"
mkdir -p "$root/standins"
for standin in standins/killall standins/i2c.v5t standins/mount standins/umount standins/mknod \
               bin/usb_device.sh bin/remove_usb_device.sh bin/reboot.sh; do
  printf '#!/bin/sh\necho "$(basename "$0") $*" >> "$BOX_ROOT/tmp/commands.log"\n' > "$root/$standin"
  chmod 755 "$root/$standin"
done
