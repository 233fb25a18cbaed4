# A Debian package of the three tools, their manual pages and, in
# /usr/share/doc/bmptools, a README, the pages on every message and on
# Windows, the copyright file and the changelog:
#   cmake --preset release && cmake --build --preset release
#   cd build/release && cpack -G DEB
# packaging/check-deb.sh builds it, unpacks it and runs what it installs.
# On Windows a zip, bmptools-<version>-win64.zip, of the three .exe files,
# a README (with docs/windows.md and docs/behaviour.md), LICENSE.txt and the
# manual pages as HTML:
#   cmake --workflow --preset windows && cd build/windows && cpack -G ZIP
# packaging/check-zip.sh makes it, unpacks it and runs the tools under Wine.

# For the WebAssembly build a zip, bmptools-<version>-web.zip, of the page
# (one file that opens from disk), its README (docs/web.md) with its picture,
# and LICENSE.txt:
#   cmake --workflow --preset web && cd build/web && cpack -G ZIP
# packaging/check-web-zip.sh makes it, unpacks it and checks what it holds.
if(EMSCRIPTEN)
  install(FILES ${PROJECT_BINARY_DIR}/web/page/index.html DESTINATION . RENAME bmptools.html)
  # docs/web.md as the README, its links to pages the zip does not hold kept as text.
  set(web_readme ${PROJECT_BINARY_DIR}/package/README.md)
  add_custom_command(OUTPUT ${web_readme}
                     COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/docs/web.md -DOUTPUT=${web_readme}
                             -DLINKS=web-page.png=web-page.png -P ${PROJECT_SOURCE_DIR}/cmake/package-doc.cmake
                     DEPENDS ${PROJECT_SOURCE_DIR}/docs/web.md ${PROJECT_SOURCE_DIR}/cmake/package-doc.cmake VERBATIM)
  add_custom_target(package_pages ALL DEPENDS ${web_readme})
  install(FILES ${web_readme} ${PROJECT_SOURCE_DIR}/docs/web-page.png DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
  set(CPACK_PACKAGE_NAME bmptools)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-web)
  set(CPACK_PACKAGING_INSTALL_PREFIX "")
  include(CPack)
  return()
endif()

# The packages' own README (packaging/README.md: the README of the sources
# links to pages and pictures that no package holds), the pages it links to,
# and the licence, each page's links made to fit its package by
# cmake/package-doc.cmake. LINKS maps each link's target to its place in the
# package; a link it does not map keeps its text alone.
#   bmptools_package_page(SOURCE page.md NAME name.md DESTINATION folder LINKS from=to ...)
set(package_pages "")
function(bmptools_package_page)
  cmake_parse_arguments(PARSE_ARGV 0 page "" "SOURCE;NAME;DESTINATION" "LINKS")
  set(output ${PROJECT_BINARY_DIR}/package/${page_DESTINATION}/${page_NAME})
  list(JOIN page_LINKS "," links)
  add_custom_command(OUTPUT ${output}
                     COMMAND ${CMAKE_COMMAND} -DSOURCE=${page_SOURCE} -DOUTPUT=${output}
                             -DLINKS=${links} -P ${PROJECT_SOURCE_DIR}/cmake/package-doc.cmake
                     DEPENDS ${page_SOURCE} ${PROJECT_SOURCE_DIR}/cmake/package-doc.cmake VERBATIM)
  install(FILES ${output} DESTINATION ${BMPTOOLS_INSTALL_DOCDIR}/${page_DESTINATION})
  set(package_pages ${package_pages} ${output} PARENT_SCOPE)
endfunction()

if(WIN32)
  # README.md, docs/behaviour.md and docs/windows.md beside the tools and
  # their manual pages in HTML, and LICENSE.txt for Notepad.
  set(manual_links korvane.html=korvane.html talven.html=talven.html mirtok.html=mirtok.html)
  bmptools_package_page(SOURCE ${PROJECT_SOURCE_DIR}/packaging/README.md NAME README.md DESTINATION .
    LINKS ${manual_links} docs/behaviour.md=docs/behaviour.md docs/windows.md=docs/windows.md
          LICENSE.txt=LICENSE.txt)
  bmptools_package_page(SOURCE ${PROJECT_SOURCE_DIR}/docs/behaviour.md NAME behaviour.md DESTINATION docs
    LINKS man/korvane.1=../korvane.html man/talven.1=../talven.html man/mirtok.1=../mirtok.html
          windows.md=windows.md ../README.md\#gallery= ../README.md=../README.md)
  bmptools_package_page(SOURCE ${PROJECT_SOURCE_DIR}/docs/windows.md NAME windows.md DESTINATION docs
    LINKS behaviour.md=behaviour.md)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${BMPTOOLS_INSTALL_DOCDIR} RENAME LICENSE.txt)
else()
  # /usr/share/doc/bmptools: the README, behaviour.md and windows.md side by
  # side, the licence as Debian's copyright file, and the changelog.
  bmptools_package_page(SOURCE ${PROJECT_SOURCE_DIR}/packaging/README.md NAME README.md DESTINATION .
    LINKS docs/behaviour.md=behaviour.md docs/windows.md=windows.md LICENSE.txt=copyright)
  bmptools_package_page(SOURCE ${PROJECT_SOURCE_DIR}/docs/behaviour.md NAME behaviour.md DESTINATION .
    LINKS windows.md=windows.md ../README.md\#gallery= ../README.md=README.md)
  bmptools_package_page(SOURCE ${PROJECT_SOURCE_DIR}/docs/windows.md NAME windows.md DESTINATION .
    LINKS behaviour.md=behaviour.md)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/deb/copyright DESTINATION ${BMPTOOLS_INSTALL_DOCDIR})
  find_program(GZIP_EXECUTABLE gzip)
  if(GZIP_EXECUTABLE)
    set(changelog ${PROJECT_BINARY_DIR}/package/changelog.gz)
    add_custom_command(OUTPUT ${changelog}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/package
                       COMMAND ${GZIP_EXECUTABLE} -9n -c ${PROJECT_SOURCE_DIR}/packaging/deb/changelog > ${changelog}
                       DEPENDS ${PROJECT_SOURCE_DIR}/packaging/deb/changelog VERBATIM)
    list(APPEND package_pages ${changelog})
    install(FILES ${changelog} DESTINATION ${BMPTOOLS_INSTALL_DOCDIR})
  endif()
endif()
add_custom_target(package_pages ALL DEPENDS ${package_pages})

set(CPACK_PACKAGE_NAME bmptools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "bmptools")
# A name that no mail reaches (.invalid is reserved for that), in place of a
# person's: questions go to the project, not to an address.
set(CPACK_PACKAGE_CONTACT "bmptools developers <noreply@bmptools.invalid>")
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
