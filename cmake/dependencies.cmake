# Every library comes from Debian's archive, or for Windows from the prefix that
# scripts/build-windows-libs makes of Debian's sources and NuGet's WebView2 SDK; scripts/install-deps
# installs what both need.
find_package(Threads REQUIRED)

if(WIN32)
  include(cmake/windows-libraries.cmake)
  if(ORNAWAY_BUILD_GUI)
    include(cmake/webview2.cmake)
  endif()
  if(ORNAWAY_BUILD_TESTS)
    include(cmake/googletest.cmake)
  endif()
  return()
endif()

find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)

find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(ZLIB REQUIRED)
find_package(BZip2 REQUIRED)
find_package(LibLZMA REQUIRED)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(ISAL REQUIRED IMPORTED_TARGET libisal)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(asio INTERFACE)
target_include_directories(asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
target_compile_definitions(asio INTERFACE ASIO_STANDALONE)
target_link_libraries(asio INTERFACE Threads::Threads)

if(ORNAWAY_BUILD_GUI)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
endif()

if(ORNAWAY_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
