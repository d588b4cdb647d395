# Cross build for 64-bit Windows with Debian's mingw-w64:
#   cmake --preset mingw
# The posix thread model compiler is the one whose libstdc++ has std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# GCC spills AVX registers with aligned moves to stack slots that 64-bit Windows
# only aligns to 16 bytes (GCC bug 54412). Debian's mingw-w64 GCC already emits
# unaligned moves (Debian bug 939559); the assembler turning every aligned vector
# move into an unaligned one keeps the build safe with any other mingw-w64 GCC, at
# no cost on aligned data.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")

# Self-contained .exe files: no libgcc, libstdc++ or winpthread DLL beside them. No
# link time in the PE header (it is then 0), so that two builds of a commit give the
# same .exe files, which the Windows package ships.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")

# Lets ctest and gtest_discover_tests run the test programs where wine is present.
find_program(MINGW_WINE NAMES wine wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(MINGW_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MINGW_WINE})
endif()
