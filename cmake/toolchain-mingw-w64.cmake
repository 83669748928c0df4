# Cross build for 64-bit Windows with Debian's MinGW-w64 compiler (the
# posix thread model, which std::thread and GoogleTest need):
#   cmake -S . -B build-win32 -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake
# The tests run under Wine (tests/wine/run), through the emulator below.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TYPWACHT_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TYPWACHT_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TYPWACHT_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TYPWACHT_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TYPWACHT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program is linked statically: it runs on a Windows machine that has
# none of the MinGW runtime DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/wine/run)
