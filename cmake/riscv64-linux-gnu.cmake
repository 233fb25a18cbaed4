# 64-bit RISC-V Linux, with Debian's g++-riscv64-linux-gnu, run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(BMPTOOLS_CROSS_TRIPLE riscv64-linux-gnu)
set(BMPTOOLS_CROSS_QEMU qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
