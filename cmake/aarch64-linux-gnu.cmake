# Cross build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu, tests under
# qemu-aarch64:
#   cmake --preset aarch64
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CROSS_TRIPLE aarch64-linux-gnu)
set(CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
