# A Debian package of the three tools and their manual pages:
#   cmake --preset release && cmake --build --preset release
#   cd build/release && cpack -G DEB
# packaging/check-deb.sh builds it, unpacks it and runs what it installs.
# On Windows a zip, bmptools-<version>-win64.zip, of the three .exe files,
# the README (with docs/windows.md and docs/behaviour.md) and the manual pages as HTML:
#   cmake --workflow --preset windows && cd build/windows && cpack -G ZIP
# packaging/check-zip.sh makes it, unpacks it and runs the tools under Wine.
set(CPACK_PACKAGE_NAME bmptools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "bmptools")
set(CPACK_PACKAGE_CONTACT "bmptools maintainers <bmptools@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Three command-line tools for 256-colour (8-bit) BMP images, working on the\n"
  "stored palette indices: korvane writes an image smoothed with one of six\n"
  "3x3 weight matrices and its Sobel edge map, talven writes the mean of two\n"
  "images, and mirtok turns or mirrors every file a wildcard mask finds.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-win64)
  set(CPACK_PACKAGING_INSTALL_PREFIX "")
else()
  set(CPACK_GENERATOR DEB)
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies (libc6, libstdc++6, ...) come from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

include(CPack)
