# GoogleTest for the platform-only build. Debian ships it prebuilt for the host only; a cross
# build compiles Debian's sources (package googletest, /usr/src/googletest) for its target.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest REQUIRED)
  return()
endif()

set(ORNAWAY_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest sources to build for the target")
if(NOT EXISTS ${ORNAWAY_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources at ${ORNAWAY_GOOGLETEST_SOURCE_DIR}: "
                      "scripts/install-deps installs them (package googletest)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${ORNAWAY_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest
                 EXCLUDE_FROM_ALL SYSTEM)
# GoogleTest 1.12 names its targets GTest::gtest and GTest::gtest_main itself, as find_package does.
