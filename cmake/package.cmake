# The box's tree (`cmake --install`, with DESTDIR) and its Debian package (cpack): the two programs and the
# data files they read that this project makes. Nothing else of the build goes on the box. Built against the
# vendor's libraries, the programs are linked only where those libraries are; the packaging is configured
# all the same.

# The box's programs live in /usr, as its packages' do.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Install prefix" FORCE)
endif()

# The same on every build machine, whatever its umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS zelvnc vpputil RUNTIME DESTINATION bin)
# The information screen's backgrounds are opened by bare name: the box starts zelvnc in this directory.
install(FILES data/background.jpg data/background_admin.jpg DESTINATION share/zelvnc)

# Debian's policy wants a copyright file and a changelog beside every package's files.
string(TIMESTAMP ZELBOX_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC) # SOURCE_DATE_EPOCH, when set
set(ZELBOX_MAINTAINER "zelbox developers <developers@zelbox.invalid>")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/package/changelog CONTENT
"zelbox (${PROJECT_VERSION}) unstable; urgency=medium

  * Built from the project's sources at this version.

 -- ${ZELBOX_MAINTAINER}  ${ZELBOX_CHANGELOG_DATE}
")
execute_process(COMMAND gzip -9nc INPUT_FILE ${CMAKE_BINARY_DIR}/package/changelog
                OUTPUT_FILE ${CMAKE_BINARY_DIR}/package/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES cmake/copyright ${CMAKE_BINARY_DIR}/package/changelog.gz DESTINATION share/doc/zelbox)

# The Debian packages of the libraries the programs need, named by hand: dpkg-shlibdeps cannot find them for
# the box build, whose sysroot is extracted, not installed, so has no dpkg database saying which package
# holds which library. tests/package checks the list against what the installed programs link.
# libdirectfb-extra holds DirectFB's TrueType and JPEG providers, modules it loads at run time (no link
# names them). The vendor's libwmtapi and libwmtGL come with the box's firmware, in no package.
set(ZELBOX_DEPENDS libc6 libgcc-s1 libstdc++6 libdirectfb-1.7-7 libdirectfb-extra libturbojpeg0 libvncclient1)
if(BOX_PLATFORM STREQUAL "sim")
  # The simulated box writes what the projector shows as PNG and serves it live over VNC.
  list(APPEND ZELBOX_DEPENDS libpng16-16 libvncserver1)
endif()
list(JOIN ZELBOX_DEPENDS ", " CPACK_DEBIAN_PACKAGE_DEPENDS)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelbox)
set(CPACK_PACKAGE_CONTACT ${ZELBOX_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "wireless presentation receiver")
set(CPACK_PACKAGE_DESCRIPTION "zelvnc shows presenters' PC screens, sent over VNC, full screen or in quarters
on the box's output, with its own on-screen display, remote control, keyboard
and mouse. vpputil is the engineer's display test utility.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The host's dpkg would name its own architecture.
if(CMAKE_LIBRARY_ARCHITECTURE STREQUAL "arm-linux-gnueabi")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armel)
endif()
include(CPack)
