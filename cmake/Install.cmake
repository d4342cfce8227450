# Installs the program like a desktop program: the binary with its assets in a
# folder of its own (it finds them beside its real path), a symlink on the PATH,
# a launcher for the desktop menu, the desktop entry, the icons and the manual pages.
include(GNUInstallDirs)

# Folders as Debian wants them whatever the builder's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(LR_INSTALL_APPDIR "${CMAKE_INSTALL_LIBDIR}/lieferantenregister")

install(TARGETS lieferantenregister lieferantenregister-pdftext RUNTIME DESTINATION "${LR_INSTALL_APPDIR}")
install(TARGETS lieferantenregister-ocr lieferantenregister-pdf lieferantenregister-pdfpages lieferantenregister-keyring LIBRARY DESTINATION "${LR_INSTALL_APPDIR}")
install(DIRECTORY "${CMAKE_SOURCE_DIR}/assets/" DESTINATION "${LR_INSTALL_APPDIR}/assets")

# A relative link, so that it holds under DESTDIR, CPack's staging folder and --prefix.
file(RELATIVE_PATH LR_BIN_TO_APP "${CMAKE_INSTALL_FULL_BINDIR}"
     "${CMAKE_INSTALL_FULL_LIBDIR}/lieferantenregister/lieferantenregister")
set(LR_BIN_LINK "${CMAKE_BINARY_DIR}/install-link/lieferantenregister")
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/install-link")
file(CREATE_LINK "${LR_BIN_TO_APP}" "${LR_BIN_LINK}" SYMBOLIC)
install(FILES "${LR_BIN_LINK}" DESTINATION "${CMAKE_INSTALL_BINDIR}")

install(PROGRAMS "${CMAKE_SOURCE_DIR}/packaging/lieferantenregister-desktop" DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${CMAKE_SOURCE_DIR}/packaging/lieferantenregister.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")

set(LR_ICON_SIZES 16 32 48 64 128 256)
foreach(size ${LR_ICON_SIZES})
  install(FILES "${CMAKE_SOURCE_DIR}/packaging/icons/lieferantenregister-${size}.png"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
          RENAME lieferantenregister.png)
endforeach()

# Compresses a generated file at build time (-n: no name or timestamp, so
# that the package is the same for the same sources) and installs the .gz.
function(lr_gzip_for_install file destination)
  get_filename_component(name "${file}" NAME)
  add_custom_command(OUTPUT "${file}.gz"
    COMMAND gzip -9nkf "${file}"
    DEPENDS "${file}" VERBATIM)
  string(MAKE_C_IDENTIFIER "${name}" target)
  add_custom_target(gzip_${target} ALL DEPENDS "${file}.gz")
  install(FILES "${file}.gz" DESTINATION "${destination}")
endfunction()

# Manual pages: German, in the untranslated hierarchy, as there is no other.
foreach(page lieferantenregister lieferantenregister-desktop)
  configure_file("${CMAKE_SOURCE_DIR}/packaging/debian/${page}.1" "${CMAKE_BINARY_DIR}/man/${page}.1" @ONLY)
  lr_gzip_for_install("${CMAKE_BINARY_DIR}/man/${page}.1" "${CMAKE_INSTALL_MANDIR}/man1")
endforeach()

# Redraws the committed icons from the artwork in tools/make_logo.py.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  set(LR_ICON_COMMANDS)
  foreach(size ${LR_ICON_SIZES})
    list(APPEND LR_ICON_COMMANDS COMMAND Python3::Interpreter "${CMAKE_SOURCE_DIR}/tools/make_logo.py" --png ${size}
         "${CMAKE_SOURCE_DIR}/packaging/icons/lieferantenregister-${size}.png")
  endforeach()
  add_custom_target(icons ${LR_ICON_COMMANDS}
    COMMAND Python3::Interpreter "${CMAKE_SOURCE_DIR}/tools/make_logo.py" "${CMAKE_SOURCE_DIR}/assets/logo.ico"
    COMMENT "Drawing the icons" VERBATIM)
endif()

if(BUILD_TESTING)
  # Installs into a scratch prefix and starts the program from the desktop launcher.
  add_test(NAME installed_program
           COMMAND sh "${CMAKE_SOURCE_DIR}/packaging/test_installed_program.sh" "${CMAKE_BINARY_DIR}"
                   "${CMAKE_INSTALL_BINDIR}" "${CMAKE_INSTALL_LIBDIR}" "${CMAKE_INSTALL_DATADIR}")
  set_tests_properties(installed_program PROPERTIES
                       ENVIRONMENT "QT_QPA_PLATFORM=offscreen;CMAKE=${CMAKE_COMMAND}" TIMEOUT 120)
endif()
