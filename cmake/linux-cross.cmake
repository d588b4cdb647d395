# Shared by the Linux cross toolchain files, which set CROSS_TRIPLE (Debian's triple,
# also the name of the cross sysroot under /usr), CROSS_QEMU and the processor first.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${CROSS_TRIPLE}-g++)

set(CROSS_SYSROOT /usr/${CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No binfmt handler is assumed: ctest and gtest_discover_tests start the test programs
# through qemu-user, which finds the target's loader and libc in the sysroot.
find_program(CROSS_QEMU_PROGRAM NAMES ${CROSS_QEMU} NO_CMAKE_FIND_ROOT_PATH)
if(CROSS_QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CROSS_QEMU_PROGRAM} -L ${CROSS_SYSROOT})
endif()
