# Copies the DirectFB modules the simulated box needs (the dummy system, font and picture interfaces,
# window manager) from the sysroot to DEST on tmpfs, for the tests of a cross build under qemu:
# a 32-bit program under qemu cannot list directories of a 64-bit ext4 host (their offsets do not fit),
# and DirectFB lists its module directories. Graphics drivers stay out: unloading them crashes under qemu.
#   cmake -DSRC=<sysroot module dir> -DDEST=<dir> -P directfb_modules.cmake
file(REMOVE_RECURSE ${DEST})
file(MAKE_DIRECTORY ${DEST}/systems)
file(COPY ${SRC}/systems/libdirectfb_dummy.so DESTINATION ${DEST}/systems)
file(COPY ${SRC}/interfaces ${SRC}/wm DESTINATION ${DEST})
