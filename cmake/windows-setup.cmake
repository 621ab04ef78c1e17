# The Windows setup program: `cmake --build --preset windows-release --target setup` writes
# OrnawaySetup-<version>.exe, the file a squadron's server hands out as /api/download/launcher.
# makensis (Debian's nsis) packs the stripped launcher and the WebView2 loader with
# packaging/windows/ornaway.nsi.in.
if(NOT WIN32 OR NOT ORNAWAY_BUILD_GUI)
  return()
endif()

find_program(ORNAWAY_MAKENSIS makensis)
if(NOT ORNAWAY_MAKENSIS)
  message(STATUS "makensis not found: no setup program (scripts/install-deps installs nsis)")
  return()
endif()

set(ORNAWAY_APPLICATION_ID fr.ornaway.ornaway)
set(ORNAWAY_SETUP_ICON ${PROJECT_SOURCE_DIR}/icons/icon.ico)
set(ORNAWAY_SETUP_SCRIPT ${PROJECT_BINARY_DIR}/packaging/ornaway.nsi)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/ornaway.nsi.in ${ORNAWAY_SETUP_SCRIPT} @ONLY)

set(stage ${PROJECT_BINARY_DIR}/packaging/setup-files)
set(ORNAWAY_SETUP_FILE ${PROJECT_BINARY_DIR}/OrnawaySetup-${PROJECT_VERSION}.exe)
add_custom_command(OUTPUT ${ORNAWAY_SETUP_FILE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
  # Players get no debugging symbols: they would weigh more than the program.
  COMMAND ${CMAKE_STRIP} -o ${stage}/ornaway.exe $<TARGET_FILE:ornaway>
  COMMAND ${CMAKE_COMMAND} -E copy ${ORNAWAY_WEBVIEW2_LOADER} ${stage}/WebView2Loader.dll
  COMMAND ${ORNAWAY_MAKENSIS} -V2 -DSTAGE=${stage} -DOUT_FILE=${ORNAWAY_SETUP_FILE}
          ${ORNAWAY_SETUP_SCRIPT}
  DEPENDS ornaway ${ORNAWAY_SETUP_SCRIPT} ${ORNAWAY_WEBVIEW2_LOADER} ${ORNAWAY_SETUP_ICON}
  COMMENT "Writing the setup program OrnawaySetup-${PROJECT_VERSION}.exe"
  VERBATIM)
add_custom_target(setup ALL DEPENDS ${ORNAWAY_SETUP_FILE})
