# The Debian package: `cmake --build --preset release --target package` writes
# ornaway_<version>_<arch>.deb with the launcher, ornaway-invoke, ornaway-pack-server, the desktop
# entry and its icons, the manual pages, and dependencies computed by dpkg-shlibdeps.
if(WIN32 OR NOT ORNAWAY_BUILD_GUI)
  return()
endif()

include(GNUInstallDirs)
set(ORNAWAY_PACKAGE_MAINTAINER "Ornaway developers <maintainers@ornaway.fr>" CACHE STRING
    "Maintainer field of the Debian package")
set(packaging ${PROJECT_SOURCE_DIR}/packaging/linux)
set(application_id fr.ornaway.ornaway)

install(TARGETS ornaway ornaway-invoke ornaway-pack-server
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${packaging}/${application_id}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The icons that icons/ has: 32, 128 and 256 pixels (the last one named for a double-density
# screen there).
foreach(icon IN ITEMS "32x32:32x32" "128x128:128x128" "128x128@2x:256x256")
  string(REPLACE ":" ";" icon "${icon}")
  list(GET icon 0 source)
  list(GET icon 1 size)
  install(FILES ${PROJECT_SOURCE_DIR}/icons/${source}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps
          RENAME ${application_id}.png)
endforeach()

# Manual pages and the changelog are installed compressed with gzip -9n, as Debian wants them:
# the best compression, and no name or time stamp, so that two builds give the same bytes.
set(compressed_files)
foreach(source IN ITEMS ornaway.1 ornaway-invoke.1 ornaway-pack-server.1 changelog)
  configure_file(${packaging}/${source} ${CMAKE_CURRENT_BINARY_DIR}/packaging/${source} @ONLY)
  set(compressed ${CMAKE_CURRENT_BINARY_DIR}/packaging/${source}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" gzip
            ${CMAKE_CURRENT_BINARY_DIR}/packaging/${source} ${compressed}
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/packaging/${source}
    VERBATIM)
  list(APPEND compressed_files ${compressed})
endforeach()
add_custom_target(ornaway_package_documents ALL DEPENDS ${compressed_files})
list(FILTER compressed_files INCLUDE REGEX "\\.1\\.gz$")
install(FILES ${compressed_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz ${packaging}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ornaway)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${ORNAWAY_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "launcher that installs DCS World squadron liveries")
# CPack puts the summary first and indents the rest as Debian's control file wants it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Ornaway lists the livery packs that a squadron's server publishes and installs,
updates or removes them in a DCS World installation with one click, checking
each download against its SHA-256 digest and recording what it installed.

It finds DCS World in the home folder's Saved Games and in the Wine and Steam
Proton prefixes it runs in. The package also holds ornaway-invoke, which runs
one launcher command from a shell, and ornaway-pack-server, which publishes a
folder of packs.")
# "utils", not "games": Debian keeps that section for packages whose programs are games.
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
