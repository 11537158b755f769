# 64-bit Windows with Debian's MinGW-w64 (POSIX threads), linked statically
# so quillmark.exe needs no DLL beside it. QMK_WINDOWS_DEPS names the
# prefixes (";"-separated) where scripts/windows-deps installed the
# libraries built from Debian's source packages; it comes from the cache or
# the environment, as try_compile runs see only the environment.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${triplet}-windres)
set(CMAKE_AR ${triplet}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${triplet}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT QMK_WINDOWS_DEPS AND DEFINED ENV{QMK_WINDOWS_DEPS})
  set(QMK_WINDOWS_DEPS "$ENV{QMK_WINDOWS_DEPS}")
endif()
set(ENV{QMK_WINDOWS_DEPS} "${QMK_WINDOWS_DEPS}")

set(CMAKE_FIND_ROOT_PATH /usr/${triplet} ${QMK_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_USER_MAKE_RULES_OVERRIDE "${CMAKE_CURRENT_LIST_DIR}/windows-static.cmake")

# pkg-config reads only the Windows .pc files, with the flags a static link
# needs (Libs.private and Requires.private).
set(pc_path "")
foreach(prefix ${QMK_WINDOWS_DEPS})
  list(APPEND pc_path ${prefix}/lib/pkgconfig ${prefix}/share/pkgconfig)
endforeach()
list(APPEND pc_path /usr/${triplet}/lib/pkgconfig)
string(REPLACE ";" ":" pc_path "${pc_path}")
set(ENV{PKG_CONFIG_LIBDIR} "${pc_path}")
set(ENV{PKG_CONFIG_PATH} "")
set(PKG_CONFIG_ARGN --static)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs run through Wine (scripts/wine-run sets up its prefix).
get_filename_component(qmk_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${qmk_root}/scripts/wine-run")
