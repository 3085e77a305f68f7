# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (the POSIX-threads compiler, for
# std::thread), everything linked statically so that the programs need only system DLLs.
# Tests run through wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUERN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUERN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUERN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUERN_MINGW_TRIPLE}-windres)
# Libraries and headers come from the MinGW tree and the build's own dependencies only, never
# from the Linux system's /usr/include.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${QUERN_MINGW_TRIPLE} ${QUERN_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
