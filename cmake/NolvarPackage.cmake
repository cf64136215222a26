# `cpack -G DEB` in the build folder makes nolvar_<version>_<arch>.deb from the install rules.
# dpkg-shlibdeps works out the libraries' packages; what the program needs without linking it
# is listed by hand below.
set(NOLVAR_PACKAGE_MAINTAINER "Nolvar developers <nolvar@example.org>"
    CACHE STRING "Maintainer field of the .deb")

# The Windows build's programs go into a .zip (`cpack -G ZIP`): Project1.exe and nolvar-watch.exe,
# each standing alone.
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
endif()
set(CPACK_PACKAGE_NAME nolvar)
set(CPACK_PACKAGE_VERSION ${NOLVAR_VERSION_FULL})
set(CPACK_PACKAGE_VENDOR "Nolvar developers")
set(CPACK_PACKAGE_CONTACT ${NOLVAR_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list executables written into a folder tree")
# One string: several would make a CMake list, joined with semicolons.
set(CPACK_PACKAGE_DESCRIPTION "\
Nolvar watches a folder tree and lists every changed file that begins with an
executable header: MZ followed by the byte 0x90 or the letter P. The window
program nolvar lists them and can move them into a quarantine folder; the
console program nolvar-watch prints one line (or one JSON object) per hit,
for scripts and for the system journal.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its display plugins at run time, so no library dependency names them. The window's
# font is the one from fonts-wine, with Liberation Sans as the fallback it draws with otherwise.
if(NOLVAR_GUI)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-wine | fonts-liberation2")
endif()

include(CPack)
