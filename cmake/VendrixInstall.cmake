# Install layout and the Debian package.
#
#   cmake --install build --prefix /usr/local
#   cd build && cpack -G DEB      # vendrix_<version>_<arch>.deb
#
# Everything the program shows (catalogue, pages, pictures) is compiled in;
# what is installed besides the two programs is for the desktop: the entry,
# the icons, the AppStream metainfo and the licence.
include(GNUInstallDirs)

set(VENDRIX_APP_ID org.vendrix.Vendrix)
set(VENDRIX_DESKTOP_DIR ${CMAKE_SOURCE_DIR}/resources/desktop)

install(TARGETS vendrix vendrix-sandbox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${VENDRIX_DESKTOP_DIR}/${VENDRIX_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${VENDRIX_DESKTOP_DIR}/${VENDRIX_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${VENDRIX_DESKTOP_DIR}/icons/${VENDRIX_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${VENDRIX_DESKTOP_DIR}/icons/vendrix-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${VENDRIX_APP_ID}.png)
endforeach()
# Debian keeps the licence as doc/<package>/copyright.
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vendrix)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vendrix
        RENAME copyright)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vendrix)

set(CPACK_PACKAGE_NAME vendrix)
set(CPACK_PACKAGE_VENDOR "The Vendrix developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Vendrix developers <vendrix@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Type a keyword, narrow the search by price, seller credit, services,\n\
condition, city, order and page size, or pick a category from the tree,\n\
and page through the item cards. vendrix-sandbox, a local stand-in for\n\
the platform, lets the program be tried without an account.")
# Libraries come from dpkg-shlibdeps. Besides them: item links open through
# xdg-open, the Chinese texts need a CJK font, and Qt's window-system plugins
# are a package of their own that the libraries only recommend.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, fonts-noto-cjk, qt6-qpa-plugins")

include(CPack)
