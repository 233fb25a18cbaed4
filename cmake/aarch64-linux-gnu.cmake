# 64-bit ARM Linux, with Debian's g++-aarch64-linux-gnu, run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(BMPTOOLS_CROSS_TRIPLE aarch64-linux-gnu)
set(BMPTOOLS_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
