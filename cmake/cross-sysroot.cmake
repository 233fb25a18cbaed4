# Shared by the cross toolchains: programs (mandoc, Wine) come from the host;
# libraries, headers and packages only from the target's folder of Debian's
# cross toolchain, /usr/${BMPTOOLS_CROSS_TRIPLE}; everything is linked
# statically, so that the programs run as they are on their system.
set(CMAKE_FIND_ROOT_PATH /usr/${BMPTOOLS_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
