# The Debian package (CPack's DEB generator), built by scripts/package from a
# Release build configured with CMAKE_INSTALL_PREFIX=/usr.
set(TAVRIN_PACKAGE_MAINTAINER "Tavrin developers <tavrin@example.org>"
  CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrin)
set(CPACK_PACKAGE_VENDOR "Tavrin developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TAVRIN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "player and host for interactive Flash learning cards")
set(CPACK_PACKAGE_DESCRIPTION
  "Tavrin plays one interactive Flash (SWF) learning card in a window and
serves the commands the card's movie calls through fscommand: it reads and
writes text data files, lists and manages files and folders, shows open and
save dialogs, reads settings, controls its window, and exports the card as a
learning-resource ZIP package (IMS content packaging with LOM metadata).
Movies are played by the Ruffle web player inside Qt WebEngine.

The package also holds tavrin-console, the same host without a display,
tavrin-zip, the program's ZIP tool, and tavrin-pack, which makes old packages
and card folders into packages that play in a browser.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # tavrin_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TAVRIN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the programs load at run time without linking to it: Qt WebEngine's
# resources (its helper process comes with the libraries' dependencies), the
# SVG plugins (the window icon), the fonts the web player gets
# (/usr/share/fonts/truetype/dejavu), Qt's own translations.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libqt6webengine6-data, libqt6svg6, fonts-dejavu-core, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
