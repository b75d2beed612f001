# Cross build for the box: ARMv5 (ARM926EJ-S), soft-float, little-endian Debian armel, against the sysroot
# that scripts/armel-sysroot.sh builds. Tests run under qemu with the box's CPU, which refuses instructions
# that CPU lacks.
#   cmake -S . -B build-armel -DCMAKE_TOOLCHAIN_FILE=cmake/armel.cmake [-DARMEL_SYSROOT=/path]
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

if(NOT ARMEL_SYSROOT)
  if(DEFINED ENV{ARMEL_SYSROOT})
    set(ARMEL_SYSROOT $ENV{ARMEL_SYSROOT})
  else()
    set(ARMEL_SYSROOT /var/cache/zelbox/armel-sysroot)
  endif()
endif()
set(ARMEL_SYSROOT ${ARMEL_SYSROOT} CACHE PATH "Root of the armel sysroot")
# try_compile projects re-read this file without the cache: hand the path on.
set(ENV{ARMEL_SYSROOT} ${ARMEL_SYSROOT})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ARMEL_SYSROOT)

set(CMAKE_SYSROOT ${ARMEL_SYSROOT})
set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
set(CMAKE_C_FLAGS_INIT "-mcpu=arm926ej-s -mfloat-abi=soft -marm")
set(CMAKE_CXX_FLAGS_INIT "-mcpu=arm926ej-s -mfloat-abi=soft -marm -Wno-psabi") # the ABI note of GCC 7.1 is moot here

set(CMAKE_FIND_ROOT_PATH ${ARMEL_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ENV{PKG_CONFIG_SYSROOT_DIR} ${ARMEL_SYSROOT})
set(ENV{PKG_CONFIG_LIBDIR}
    "${ARMEL_SYSROOT}/usr/lib/arm-linux-gnueabi/pkgconfig:${ARMEL_SYSROOT}/usr/lib/pkgconfig:${ARMEL_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static;-cpu;arm926;-L;${ARMEL_SYSROOT})
