# The executable's resources (icon group 32512, version block, Common Controls manifest) are
# compiled by windres on Windows builds. The object library is linked into the launcher by the
# Windows host and into the resource test, which reads them back under Wine.
if(NOT WIN32)
  return()
endif()

set(ORNAWAY_RESOURCE_SCRIPT ${PROJECT_SOURCE_DIR}/icons/ornaway.rc)
if(NOT EXISTS ${ORNAWAY_RESOURCE_SCRIPT})
  message(STATUS "Skipped: ${ORNAWAY_RESOURCE_SCRIPT} does not exist, no resources are compiled")
  return()
endif()

enable_language(RC)
add_library(ornaway_resources OBJECT ${ORNAWAY_RESOURCE_SCRIPT})
# windres finds the icon files beside the script.
target_include_directories(ornaway_resources PRIVATE ${PROJECT_SOURCE_DIR}/icons)
