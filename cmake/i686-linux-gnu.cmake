# 32-bit x86 Linux, with Debian's g++-i686-linux-gnu, run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(BMPTOOLS_CROSS_TRIPLE i686-linux-gnu)
set(BMPTOOLS_CROSS_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
