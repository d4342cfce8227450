# A Debian package of what cmake/Install.cmake installs (see scripts/package).
set(LR_PACKAGE_MAINTAINER "Lieferantenregister maintainers <root@localhost>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lieferantenregister)
set(CPACK_PACKAGE_VENDOR "Lieferantenregister")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Supplier register and document archive (German user interface)")
# CPack indents the lines of the long description as the control file wants.
set(CPACK_PACKAGE_DESCRIPTION "A register of a small business's suppliers (master data, notes,
payment and delivery terms, contact persons) with an archive of each
supplier's documents; for every document type and label the one with the latest
validity date is the current one.
The data is kept in the folder the program is started in; started from
the desktop menu, that is ~/Lieferantenregister.")
set(CPACK_PACKAGE_CONTACT "${LR_PACKAGE_MAINTAINER}")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries come from dpkg-shlibdeps; among them libqt5gui5 (or its GLES variant),
# which carries the xcb platform plugin. What is only loaded at run time is named
# here: the German standard buttons and the MIME database behind file types.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qttranslations5-l10n, shared-mime-info")

include(CPack)
