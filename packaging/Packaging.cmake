# A quick local Debian package (the project's own packages are built from debian/ by
# dpkg-buildpackage): `cpack -G DEB` in the build tree makes tarnwhistle_VERSION_ARCH.deb with
# everything `cmake --install` installs (library, headers, tarnwhistle.pc, the CMake
# package, ymtool, the intro, the GStreamer plugin, man pages, completions, the MIME
# description), installed under /usr, its dependencies found by dpkg-shlibdeps.
include(GNUInstallDirs)

# The Maintainer field: a placeholder (the reserved .invalid domain) until the project has an
# address of its own.
set(TARNWHISTLE_PACKAGE_CONTACT "The tarnwhistle developers <maintainers@tarnwhistle.invalid>"
    CACHE STRING "Maintainer of the Debian package: Name <address>")

# The shared-mime-info description of audio/x-ym (magic and *.ym).
install(FILES ${CMAKE_CURRENT_LIST_DIR}/tarnwhistle-mime.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME tarnwhistle.xml)

# The desktop: ymtool opens audio/x-ym files (in a terminal), the intro has a menu entry with
# its icon (packaging/make_icon.py wrote it).
if(TARGET ymtool)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/ymtool.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()
if(TARGET tarnwhistle)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/tarnwhistle.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/tarnwhistle.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# Debian's documentation files: the copyright and the (native package's) changelog.
set(tarnwhistle_docdir ${CMAKE_INSTALL_DATADIR}/doc/tarnwhistle)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
execute_process(COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/packaging/changelog
                OUTPUT_FILE ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${tarnwhistle_docdir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwhistle)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The tarnwhistle developers")
set(CPACK_PACKAGE_CONTACT "${TARNWHISTLE_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "YM2149 chip-music engine: library, tools and GStreamer plugin")
# The extended description (CPack indents it and turns the empty line into " .").
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Plays tunes of the YM family (YM2! to YM6!, YMT1/YMT2, plain or packed in
LZH archives) as PCM at any rate from 8000 to 192000 Hz.

This package holds the C library libtarnwhistle with its headers,
pkg-config file and CMake package; the ymtool command line; the
tarnwhistle intro; and a GStreamer plugin with a type finder and the
tarnwhistledec decoder, so that players built on GStreamer play YM tunes.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Where dpkg-shlibdeps finds our own library while it looks at the programs and the plugin.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/api)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# The public shared library: ldconfig runs through dpkg's trigger.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/triggers)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-plugins-base, shared-mime-info")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/CompressManPages.cmake)
include(CPack)
