# Little-endian 64-bit POWER Linux, with Debian's g++-powerpc64le-linux-gnu,
# run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(BMPTOOLS_CROSS_TRIPLE powerpc64le-linux-gnu)
set(BMPTOOLS_CROSS_QEMU qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
