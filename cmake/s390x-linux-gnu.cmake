# IBM Z Linux, big-endian, with Debian's g++-s390x-linux-gnu, run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(BMPTOOLS_CROSS_TRIPLE s390x-linux-gnu)
set(BMPTOOLS_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
