# Shared by the Linux cross toolchains: the caller sets BMPTOOLS_CROSS_TRIPLE
# (the Debian cross compiler's prefix) and BMPTOOLS_CROSS_QEMU (the qemu-user
# program that runs its executables). Everything is linked statically, so the
# emulator needs no library folder of the target, and CTest and GoogleTest's
# test discovery run the test programs through the emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${BMPTOOLS_CROSS_TRIPLE}-g++)
# GoogleTest's project enables C as well, though it compiles none.
set(CMAKE_C_COMPILER ${BMPTOOLS_CROSS_TRIPLE}-gcc)
set(CMAKE_FIND_ROOT_PATH /usr/${BMPTOOLS_CROSS_TRIPLE})
# Programs (mandoc) come from the host; libraries and packages from the target only.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_CROSSCOMPILING_EMULATOR ${BMPTOOLS_CROSS_QEMU})
