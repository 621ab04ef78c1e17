# The executable's resources (icon group 32512, version block, Common Controls manifest) are
# compiled by windres on Windows builds. The object library is linked into the launcher by the
# Windows host and into the resource test, which reads them back under Wine.
if(NOT WIN32)
  return()
endif()

# The version block carries the project's version, filled in here so that it is written once.
set(ORNAWAY_RESOURCE_SCRIPT ${PROJECT_BINARY_DIR}/ornaway.rc)
configure_file(${PROJECT_SOURCE_DIR}/icons/ornaway.rc.in ${ORNAWAY_RESOURCE_SCRIPT} @ONLY)

enable_language(RC)
add_library(ornaway_resources OBJECT ${ORNAWAY_RESOURCE_SCRIPT})
# windres finds the icon files beside the script.
target_include_directories(ornaway_resources PRIVATE ${PROJECT_SOURCE_DIR}/icons)
