# The build-time packer's CMake side; the packer itself is tools/embed-web. The command names the
# tool's target, which CMake resolves once every folder is read, so callers need not come after it.
# ornaway_embed_files(OUTPUT <file.cpp> NAMESPACE <ns> FUNCTION <name> ROOT <folder> FILES <names...>)
# Packs the files into a generated source that defines `std::span<const PackedFile> ns::name()`.

# A cross build cannot run the packer it compiles for the target: it makes one for the build
# machine, with the build machine's compiler and libraries, in a build folder of its own.
set(ORNAWAY_EMBED_DEPENDS ornaway-embed-web)
if(CMAKE_CROSSCOMPILING)
  include(ExternalProject)
  set(build_machine_tools ${CMAKE_BINARY_DIR}/build-machine-tools)
  ExternalProject_Add(ornaway_build_machine_embed_web
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/tools/embed-web
    BINARY_DIR ${build_machine_tools}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${build_machine_tools}/tools/ornaway-embed-web)
  add_executable(ornaway-embed-web IMPORTED GLOBAL)
  set_target_properties(ornaway-embed-web PROPERTIES
    IMPORTED_LOCATION ${build_machine_tools}/tools/ornaway-embed-web)
  set(ORNAWAY_EMBED_DEPENDS ornaway_build_machine_embed_web ${build_machine_tools}/tools/ornaway-embed-web)
endif()

function(ornaway_embed_files)
  cmake_parse_arguments(EMBED "" "OUTPUT;NAMESPACE;FUNCTION;ROOT" "FILES" ${ARGN})
  list(TRANSFORM EMBED_FILES PREPEND "${EMBED_ROOT}/" OUTPUT_VARIABLE inputs)
  add_custom_command(
    OUTPUT ${EMBED_OUTPUT}
    COMMAND ornaway-embed-web ${EMBED_OUTPUT} ${EMBED_NAMESPACE} ${EMBED_FUNCTION} ${EMBED_ROOT}
            ${EMBED_FILES}
    DEPENDS ${ORNAWAY_EMBED_DEPENDS} ${inputs}
    COMMENT "Packing ${EMBED_ROOT} into ${EMBED_OUTPUT}"
    VERBATIM)
endfunction()
