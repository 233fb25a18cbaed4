# 32-bit ARM Linux with hardware floating point (armhf), with Debian's
# g++-arm-linux-gnueabihf, run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(BMPTOOLS_CROSS_TRIPLE arm-linux-gnueabihf)
set(BMPTOOLS_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
