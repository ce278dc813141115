# Cross-compiling for Windows x86-64 with Debian's mingw-w64 (the POSIX thread model, which
# std::thread and std::mutex need). Programs are linked statically so that they run without
# the toolchain's DLLs, under Wine as on Windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TUNORA_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TUNORA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TUNORA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TUNORA_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TUNORA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Tests run under Wine: CTest starts them through it.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
