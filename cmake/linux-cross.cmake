# Shared by the Linux cross toolchains: the caller sets BMPTOOLS_CROSS_TRIPLE
# (the Debian cross compiler's prefix) and BMPTOOLS_CROSS_QEMU (the qemu-user
# program that runs its executables). Everything is linked statically, so the
# emulator needs no library folder of the target, and CTest and GoogleTest's
# test discovery run the test programs through the emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${BMPTOOLS_CROSS_TRIPLE}-g++)
# GoogleTest's project enables C as well, though it compiles none.
set(CMAKE_C_COMPILER ${BMPTOOLS_CROSS_TRIPLE}-gcc)
include(${CMAKE_CURRENT_LIST_DIR}/cross-sysroot.cmake)
find_program(BMPTOOLS_QEMU NAMES ${BMPTOOLS_CROSS_QEMU} DOC "qemu-user's emulator, which runs the tests")
if(BMPTOOLS_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${BMPTOOLS_QEMU})
endif()
