# Install layout and the Debian packages.
#
#   cmake --install build --prefix /usr/local
#   cd build && cpack          # package/vendrix_<version>_<arch>.deb
#                              # package/vendrix-sandbox_<version>_<arch>.deb
#
# Two components, one package each: `client` (vendrix, with the desktop
# entry, icons, metainfo and its manual page) and `sandbox` (vendrix-sandbox,
# the local platform it searches by default, with its own libraries).
# Everything the programs show (catalogue, pages, pictures) is compiled in.
include(GNUInstallDirs)

set(VENDRIX_APP_ID org.vendrix.Vendrix)
set(VENDRIX_DESKTOP_DIR ${CMAKE_SOURCE_DIR}/resources/desktop)
set(VENDRIX_PACKAGE_DIR ${CMAKE_SOURCE_DIR}/resources/package)
set(VENDRIX_GENERATED_DIR ${CMAKE_BINARY_DIR}/package-files)
# A packager's umask must not reach the folders of the package.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# --- Generated files: manual pages and the compressed changelog -------------

find_program(VENDRIX_HELP2MAN help2man)
find_program(VENDRIX_GZIP gzip REQUIRED)
find_program(VENDRIX_PARSECHANGELOG dpkg-parsechangelog)
if(NOT VENDRIX_HELP2MAN)
  message(FATAL_ERROR "help2man is needed for the manual pages: apt-get install help2man "
                      "(scripts/deps.sh installs it)")
endif()

# The pages carry the date of the latest changelog entry, not the build's.
set(VENDRIX_CHANGELOG ${VENDRIX_PACKAGE_DIR}/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VENDRIX_CHANGELOG})
set(VENDRIX_RELEASE_EPOCH "")
if(VENDRIX_PARSECHANGELOG)
  execute_process(COMMAND ${VENDRIX_PARSECHANGELOG} -l ${VENDRIX_CHANGELOG} -S Timestamp
                  OUTPUT_VARIABLE VENDRIX_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

# Each page is help2man's reading of the program's --help and --version, with
# the sections of resources/package/<program>.h2m (its NAME line among them).
# The settings path that --help names is shown as the user's own
# (~/.config/...), not the builder's.
function(vendrix_man_page program out)
  set(include ${VENDRIX_PACKAGE_DIR}/${program}.h2m)
  set(page ${VENDRIX_GENERATED_DIR}/${program}.1)
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VENDRIX_GENERATED_DIR}
    COMMAND ${CMAKE_COMMAND} -E env --unset=XDG_CONFIG_HOME HOME=~ LC_ALL=C.UTF-8
            ASAN_OPTIONS=detect_leaks=0 SOURCE_DATE_EPOCH=${VENDRIX_RELEASE_EPOCH}
            ${VENDRIX_HELP2MAN} --no-info --locale=C.UTF-8 --section=1 --include=${include}
            --output=${page} $<TARGET_FILE:${program}>
    COMMAND ${VENDRIX_GZIP} -9nf ${page}
    DEPENDS ${program} ${include} ${VENDRIX_CHANGELOG}
    COMMENT "Manual page ${program}(1)"
    VERBATIM)
  set(${out} ${page}.gz PARENT_SCOPE)
endfunction()

vendrix_man_page(vendrix vendrix_man)
vendrix_man_page(vendrix-sandbox vendrix_sandbox_man)

# A native package keeps its changelog as changelog.gz, compressed without a
# time stamp so that the package is reproducible.
set(vendrix_changelog ${VENDRIX_GENERATED_DIR}/changelog.gz)
add_custom_command(
  OUTPUT ${vendrix_changelog}
  COMMAND ${CMAKE_COMMAND} -E copy ${VENDRIX_CHANGELOG} ${VENDRIX_GENERATED_DIR}/changelog
  COMMAND ${VENDRIX_GZIP} -9nf ${VENDRIX_GENERATED_DIR}/changelog
  DEPENDS ${VENDRIX_CHANGELOG}
  VERBATIM)
add_custom_target(vendrix_package_files ALL
                  DEPENDS ${vendrix_man} ${vendrix_sandbox_man} ${vendrix_changelog})

# A stripped install (cpack, cmake --install --strip) leaves out the
# compilers' version notes too, as Debian's dh_strip does.
function(vendrix_install_program program component)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
  set(installed "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}")
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment \"${installed}\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()" COMPONENT ${component})
endfunction()

# --- The client -----------------------------------------------------------

vendrix_install_program(vendrix client)
install(FILES ${VENDRIX_DESKTOP_DIR}/${VENDRIX_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT client)
install(FILES ${VENDRIX_DESKTOP_DIR}/${VENDRIX_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT client)
install(FILES ${VENDRIX_DESKTOP_DIR}/icons/${VENDRIX_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT client)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${VENDRIX_DESKTOP_DIR}/icons/vendrix-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${VENDRIX_APP_ID}.png COMPONENT client)
endforeach()
install(FILES ${vendrix_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT client)
install(FILES ${VENDRIX_PACKAGE_DIR}/copyright ${vendrix_changelog} ${CMAKE_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vendrix COMPONENT client)

# --- The sandbox platform ---------------------------------------------------

# In bin beside the client: a program of its own that users may start, and
# where the client looks for it.
vendrix_install_program(vendrix-sandbox sandbox)
install(FILES ${vendrix_sandbox_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT sandbox)
install(FILES ${VENDRIX_PACKAGE_DIR}/copyright ${vendrix_changelog}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vendrix-sandbox COMPONENT sandbox)

# --- Packages -----------------------------------------------------------------

set(CPACK_PACKAGE_NAME vendrix)
set(CPACK_PACKAGE_VENDOR "The Vendrix developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
# Each package's description below carries its own summary line; CPack would
# put the project's in front of both (see VendrixCPackOptions.cmake).
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/VendrixCPackOptions.cmake)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL client sandbox)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Vendrix developers <vendrix@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Libraries come from dpkg-shlibdeps, for each package's own program.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME vendrix)
set(CPACK_DEBIAN_CLIENT_DESCRIPTION
    "desktop search client for the Taobao open platform\n\
Type a keyword, narrow the search by price, seller credit, services,\n\
condition, city, order and page size, or pick a category from the tree,\n\
and page through the item cards.\n\
.\n\
Until a router of your own is set, Vendrix searches vendrix-sandbox, a\n\
local stand-in for the platform, so that it can be tried without an\n\
account.")
# Besides the libraries: item links open through xdg-open, the Chinese texts
# need a CJK font, Qt's window-system plugins are a package of their own that
# the libraries only recommend, and Qt's own texts (dialog buttons) are shown
# in Chinese from its translations. The desk's store is SQLite through Qt
# SQL's plugin, which the program loads by name, so no library names it.
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS
    "xdg-utils, qt6-qpa-plugins, qt6-translations-l10n, fonts-noto-cjk | fonts-wqy-microhei, libqt6sql6-sqlite")
set(CPACK_DEBIAN_CLIENT_PACKAGE_RECOMMENDS vendrix-sandbox)

set(CPACK_DEBIAN_SANDBOX_PACKAGE_NAME vendrix-sandbox)
set(CPACK_DEBIAN_SANDBOX_DESCRIPTION
    "local stand-in for the Taobao open platform, for Vendrix\n\
vendrix-sandbox answers the signed router requests of the Vendrix search\n\
client from a generated set of items and serves their pictures, so that\n\
Vendrix can be tried without an account. It listens on 127.0.0.1:8930,\n\
where Vendrix looks first.")

include(CPack)
