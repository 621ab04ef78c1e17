# The compression libraries of the Windows cross build: static mingw-w64 builds of Debian's
# sources that scripts/build-windows-libs leaves in ORNAWAY_MINGW_LIBS, under the names the Linux
# build gets from find_package and pkg-config.
if(NOT IS_DIRECTORY "${ORNAWAY_MINGW_LIBS}/include")
  message(FATAL_ERROR "ORNAWAY_MINGW_LIBS (${ORNAWAY_MINGW_LIBS}) holds no libraries: run "
                      "scripts/build-windows-libs and pass the folder it prints")
endif()

function(ornaway_static_library target)
  cmake_parse_arguments(LIBRARY "" "" "FILES;DEFINITIONS" ${ARGN})
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set(paths)
  foreach(file IN LISTS LIBRARY_FILES)
    if(NOT EXISTS ${ORNAWAY_MINGW_LIBS}/lib/${file})
      message(FATAL_ERROR "${ORNAWAY_MINGW_LIBS}/lib/${file} is missing")
    endif()
    list(APPEND paths ${ORNAWAY_MINGW_LIBS}/lib/${file})
  endforeach()
  set_target_properties(${target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${ORNAWAY_MINGW_LIBS}/include
    INTERFACE_LINK_LIBRARIES "${paths}"
    INTERFACE_COMPILE_DEFINITIONS "${LIBRARY_DEFINITIONS}")
endfunction()

ornaway_static_library(ZLIB::ZLIB FILES libz.a)
# Without BZ_EXPORT, bzlib.h on Windows declares pointers for loading the DLL by hand.
ornaway_static_library(BZip2::BZip2 FILES libbz2.a DEFINITIONS BZ_EXPORT)
# Without LZMA_API_STATIC, lzma.h declares its functions as imported from a DLL.
ornaway_static_library(LibLZMA::LibLZMA FILES liblzma.a DEFINITIONS LZMA_API_STATIC)
ornaway_static_library(PkgConfig::ZSTD FILES libzstd.a)
ornaway_static_library(PkgConfig::ISAL FILES libisal.a)
# Static linking needs the libraries in dependency order: common last.
ornaway_static_library(PkgConfig::BROTLI FILES libbrotlienc.a libbrotlidec.a libbrotlicommon.a)

# Header-only, copied from Debian's packages by the same script.
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${ORNAWAY_MINGW_LIBS}/include)

# cpp-httplib for the pack server: Winsock, and the Windows 10 API for its socket calls.
add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED GLOBAL)
set_target_properties(PkgConfig::HTTPLIB PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${ORNAWAY_MINGW_LIBS}/include
  INTERFACE_COMPILE_DEFINITIONS _WIN32_WINNT=0x0A00
  INTERFACE_LINK_LIBRARIES "Threads::Threads;ws2_32")

add_library(asio INTERFACE)
target_include_directories(asio SYSTEM INTERFACE ${ORNAWAY_MINGW_LIBS}/include)
target_compile_definitions(asio INTERFACE ASIO_STANDALONE _WIN32_WINNT=0x0A00)
target_link_libraries(asio INTERFACE Threads::Threads ws2_32 mswsock)
