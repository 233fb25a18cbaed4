# 64-bit Windows, with Debian's g++-mingw-w64-x86-64-posix, linked statically
# (the programs need no DLL beyond the system's own) and run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(BMPTOOLS_CROSS_TRIPLE x86_64-w64-mingw32)
# The posix flavour: its libstdc++ has std::thread, which GoogleTest uses.
set(CMAKE_CXX_COMPILER ${BMPTOOLS_CROSS_TRIPLE}-g++-posix)
set(CMAKE_C_COMPILER ${BMPTOOLS_CROSS_TRIPLE}-gcc-posix)
set(CMAKE_RC_COMPILER ${BMPTOOLS_CROSS_TRIPLE}-windres)
include(${CMAKE_CURRENT_LIST_DIR}/cross-sysroot.cmake)

# Debian's wine64 package puts its loader in /usr/lib/wine, not on PATH.
find_program(BMPTOOLS_WINE NAMES wine64 wine PATHS /usr/lib/wine /usr/lib64/wine /opt/wine-stable/bin
             DOC "Wine's loader, which runs the tests")
if(BMPTOOLS_WINE)
  # A Wine prefix of the build's own, made on first use by the script.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${BMPTOOLS_WINE} ${CMAKE_BINARY_DIR}/wine)
endif()
