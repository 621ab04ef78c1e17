# Static libraries of the mingw-w64 build, written by LLVM's librarian with their symbol index
# (cmake/mingw-w64.cmake): one step, no ranlib.
foreach(language IN ITEMS C CXX)
  set(CMAKE_${language}_ARCHIVE_CREATE "${ORNAWAY_MINGW_LLD_LINK} /lib /out:<TARGET> <OBJECTS>")
  set(CMAKE_${language}_ARCHIVE_APPEND "")
  set(CMAKE_${language}_ARCHIVE_FINISH "")
endforeach()
