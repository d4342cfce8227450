# A Debian package of what cmake/Install.cmake installs (see scripts/package).
set(LR_DEFAULT_MAINTAINER "Lieferantenregister maintainers <maintainers@users.noreply.c-seed-2c1b7c48.example>")
set(LR_PACKAGE_MAINTAINER "${LR_DEFAULT_MAINTAINER}"
    CACHE STRING "Maintainer field of the Debian package: name <mail address> of whoever answers for it")
# Build folders configured before keep the former default, which no mail reaches.
if(LR_PACKAGE_MAINTAINER MATCHES "@localhost>$")
  set_property(CACHE LR_PACKAGE_MAINTAINER PROPERTY VALUE "${LR_DEFAULT_MAINTAINER}")
endif()
set(LR_HOMEPAGE_URL "https://lieferantenregister.example.org"
    CACHE STRING "Homepage of the program; the AppStream screenshots are its docs/ images")
# The date of the release PROJECT_VERSION names, for the changelog and AppStream.
set(LR_RELEASE_DATE "2026-12-15")
# Never changes once published: software centres know the program by it.
set(LR_APPSTREAM_ID "org.example.lieferantenregister")

configure_file("${CMAKE_SOURCE_DIR}/packaging/lieferantenregister.metainfo.xml.in"
               "${CMAKE_BINARY_DIR}/${LR_APPSTREAM_ID}.metainfo.xml" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/${LR_APPSTREAM_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lieferantenregister)
set(CPACK_PACKAGE_VENDOR "Lieferantenregister")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Supplier register and document archive (German user interface)")
# CPack indents the lines of the long description as the control file wants.
set(CPACK_PACKAGE_DESCRIPTION "A register of a small business's suppliers (master data, notes,
payment and delivery terms, contact persons) with an archive of each
supplier's documents; for every document type and label the one with the latest
validity date is the current one. The document search reads PDF and office
files and, with the German Tesseract model, scanned images.
The data is kept in the folder the program is started in; started from
the desktop menu, that is ~/Lieferantenregister.")
set(CPACK_PACKAGE_CONTACT "${LR_PACKAGE_MAINTAINER}")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${LR_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries come from dpkg-shlibdeps; among them libqt5gui5 (or its GLES variant),
# which carries the xcb platform plugin and the JPEG reader, and libqt5pdf5.
# What is only loaded at run time is named here: the German OCR model, Qt's
# TIFF reader for the preview, the German standard buttons, the MIME
# database behind file types, libpq, which the program loads on its first
# connection to a server, and libzip, loaded on the first ZIP (backup,
# restore, Office documents). packaging/runtime-resources lists them for the
# package test.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "tesseract-ocr-deu, qt5-image-formats-plugins, qttranslations5-l10n, shared-mime-info, libpq5, libzip4")

# Debian's documentation files: copyright, and the changelog under the name
# lintian wants for a native package; both compressed without a timestamp.
set(LR_DEBIAN_DIR "${CMAKE_BINARY_DIR}/debian")
execute_process(COMMAND env LC_ALL=C date -u -R -d "${LR_RELEASE_DATE} 12:00"
                OUTPUT_VARIABLE LR_RELEASE_DATE_RFC OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
configure_file("${CMAKE_SOURCE_DIR}/packaging/debian/changelog.in" "${LR_DEBIAN_DIR}/changelog" @ONLY)
set(LR_INSTALL_DOCDIR "${CMAKE_INSTALL_DATADIR}/doc/lieferantenregister")
lr_gzip_for_install("${LR_DEBIAN_DIR}/changelog" "${LR_INSTALL_DOCDIR}")
install(FILES "${CMAKE_SOURCE_DIR}/packaging/debian/copyright" DESTINATION "${LR_INSTALL_DOCDIR}")

include(CPack)
