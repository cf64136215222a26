# Cross-building the Windows programs on Debian with MinGW-w64 (package g++-mingw-w64-x86-64-posix).
# The posix thread model is the one whose C++ library has std::thread and std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NOLVAR_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${NOLVAR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NOLVAR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${NOLVAR_MINGW_PREFIX}-windres)

# Libraries and headers come from the cross tree (and from whatever the build itself makes);
# programs such as cmake's own helpers from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${NOLVAR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The tests run the .exe files under wine64 (scripts/test-windows.sh sets it up).
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
