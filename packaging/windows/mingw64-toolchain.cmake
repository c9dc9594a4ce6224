# Cross-building for 64-bit Windows from Debian with its MinGW-w64 compilers (the posix-thread ones:
# std::thread and std::mutex need them).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(P03_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${P03_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${P03_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${P03_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${P03_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${P03_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries and headers come from the MinGW sysroot and the prefix the dependencies were built
# into (P03_WINDOWS_PREFIX, also read from the environment so that CMake's trial builds see it);
# programs (moc, rcc, lrelease) from the build machine.
if(NOT P03_WINDOWS_PREFIX)
  set(P03_WINDOWS_PREFIX "$ENV{P03_WINDOWS_PREFIX}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES P03_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/${P03_MINGW_TRIPLET} ${P03_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config sees the prefix's libraries only, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${P03_WINDOWS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
