# The build-time packer's CMake side; the packer itself is tools/embed-web. The command names the
# tool's target, which CMake resolves once every folder is read, so callers need not come after it.
# ornaway_embed_files(OUTPUT <file.cpp> NAMESPACE <ns> FUNCTION <name> ROOT <folder> FILES <names...>)
# Packs the files into a generated source that defines `std::span<const PackedFile> ns::name()`.
function(ornaway_embed_files)
  cmake_parse_arguments(EMBED "" "OUTPUT;NAMESPACE;FUNCTION;ROOT" "FILES" ${ARGN})
  list(TRANSFORM EMBED_FILES PREPEND "${EMBED_ROOT}/" OUTPUT_VARIABLE inputs)
  add_custom_command(
    OUTPUT ${EMBED_OUTPUT}
    COMMAND ornaway-embed-web ${EMBED_OUTPUT} ${EMBED_NAMESPACE} ${EMBED_FUNCTION} ${EMBED_ROOT}
            ${EMBED_FILES}
    DEPENDS ornaway-embed-web ${inputs}
    COMMENT "Packing ${EMBED_ROOT} into ${EMBED_OUTPUT}"
    VERBATIM)
endfunction()
