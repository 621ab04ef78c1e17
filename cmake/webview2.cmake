# The WebView2 SDK of the Windows host: NuGet's Microsoft.Web.WebView2, which
# scripts/build-windows-libs restores and puts into ORNAWAY_MINGW_LIBS/webview2. Its WebView2.h is
# compiled as it is; its WebView2Loader.dll ships beside ornaway.exe, which loads it at run time.
set(ORNAWAY_WEBVIEW2_SDK ${ORNAWAY_MINGW_LIBS}/webview2)
set(ORNAWAY_WEBVIEW2_LOADER ${ORNAWAY_WEBVIEW2_SDK}/x64/WebView2Loader.dll)
foreach(file IN ITEMS include/WebView2.h x64/WebView2Loader.dll version)
  if(NOT EXISTS ${ORNAWAY_WEBVIEW2_SDK}/${file})
    message(FATAL_ERROR "${ORNAWAY_WEBVIEW2_SDK}/${file} is missing: run scripts/build-windows-libs "
                        "and pass the folder it prints as ORNAWAY_MINGW_LIBS")
  endif()
endforeach()
file(STRINGS ${ORNAWAY_WEBVIEW2_SDK}/version ORNAWAY_WEBVIEW2_VERSION LIMIT_COUNT 1)

# WebView2.h includes "EventToken.h", which mingw-w64 ships as eventtoken.h: on a case-sensitive
# file system that name is found through a header of one line that includes the real one.
set(header_names ${CMAKE_BINARY_DIR}/webview2-header-names)
file(CONFIGURE OUTPUT ${header_names}/EventToken.h CONTENT "#include <eventtoken.h>\n")

add_library(WebView2::headers INTERFACE IMPORTED GLOBAL)
set_target_properties(WebView2::headers PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${ORNAWAY_WEBVIEW2_SDK}/include;${header_names}")
