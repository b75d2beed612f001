# The version of the box's software, its package and the launcher's zip.
set(ZELBOX_VERSION 1.0.0)
