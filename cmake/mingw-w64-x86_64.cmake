# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the POSIX-threads variant: std::thread,
# std::mutex and std::condition_variable need it). Tests and the program run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(OCNP_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${OCNP_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OCNP_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${OCNP_MINGW_PREFIX}-windres)

# Headers and libraries only from the MinGW tree (and the folder the dependencies were built into);
# programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${OCNP_MINGW_PREFIX} ${OCNP_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test discovery and ctest start the Windows programs through Wine.
find_program(OCNP_WINE NAMES wine wine64)
if(OCNP_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${OCNP_WINE})
endif()

# The C and C++ run-times are linked in, so that the programs need no MinGW DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
