# Cross build for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64-posix, whose
# posix thread model gives std::thread). Executables are linked statically, so that only system
# DLLs remain, and run here under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORNAWAY_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ORNAWAY_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORNAWAY_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ORNAWAY_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ORNAWAY_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# --allow-multiple-definition: in C++23, GCC 12's <typeinfo> defines type_info::operator== inline
# while mingw-w64's static libstdc++.a (tinfo.o) defines it too, so ornaway-invoke and the tests
# that run the commands fail to link. Both definitions are the same library code. Drop when a
# mingw-w64 GCC links these programs without it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--allow-multiple-definition")
# LLVM's linker links these programs in a fraction of a second where GNU ld's PE linker took 10 to
# 40 s each: GCC runs it through cmake/mingw-lld/collect2 (scripts/install-deps installs lld-16).
# Its librarian writes the static libraries with their symbol index in milliseconds, where GNU
# ar and ranlib took 5 to 8 s for each large one.
find_program(ORNAWAY_MINGW_LLD ld.lld-16)
find_program(ORNAWAY_MINGW_LLD_LINK lld-link-16)
if(ORNAWAY_MINGW_LLD AND ORNAWAY_MINGW_LLD_LINK)
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -B${CMAKE_CURRENT_LIST_DIR}/mingw-lld/")
  # Read after CMake's rules for the platform, which set the archiver's.
  set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/mingw-lld/rules.cmake)
endif()

# Test programs run under Wine, in a prefix of the build's own, quiet, without the Mono and Gecko
# installers that a new prefix would otherwise offer, and without menu entries on the host.
find_program(ORNAWAY_WINE wine)
if(ORNAWAY_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env
      WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix
      WINEDEBUG=-all
      WINEDLLOVERRIDES=mscoree,mshtml=,winemenubuilder.exe=d
      ${ORNAWAY_WINE})
endif()
