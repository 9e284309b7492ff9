# Cross-compiles kvar for 64-bit Windows with Debian's MinGW-w64 (the posix thread model, so
# that std::thread works), linked statically: the .exe files need no DLL beside them.
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# A GoogleTest built with the same compiler is found through KVAR_MINGW_PREFIX.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

set(KVAR_MINGW_PREFIX "" CACHE PATH "Prefix of libraries built for MinGW (GoogleTest)")
set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${KVAR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
# Test programs (and GoogleTest's discovery of their cases) run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
