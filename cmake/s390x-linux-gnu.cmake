# Cross build for 64-bit big-endian IBM Z Linux with Debian's g++-s390x-linux-gnu,
# tests under qemu-s390x:
#   cmake --preset s390x
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CROSS_TRIPLE s390x-linux-gnu)
set(CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
