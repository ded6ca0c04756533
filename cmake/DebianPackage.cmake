# The Debian package of what `cmake --install` puts in place (scripts/package.sh builds it). Its
# dependencies are the shared libraries the utility links, as dpkg-shlibdeps finds them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quavella)
set(CPACK_PACKAGE_VENDOR "Quavella developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Per-app volume, mute, output and channels from the tray")
# Lines of the extended description stay under 80 columns (Debian's policy).
set(CPACK_PACKAGE_DESCRIPTION
  "Quavella lives in the system tray. Its panel gives every application that
plays sound its own volume (0 to 150%), mute switch, output device and channel
mode (stereo, or mono on only the left or only the right channel), and shows,
switches and keeps the system output. Scripts and key bindings reach the
running utility with quavella ctl. It speaks English, German and French.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quavella developers <maintainers@quavella.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Plugins are loaded, not linked, so dpkg-shlibdeps cannot see them: the SVG icon engine draws every
# symbol, the tray icon too. Qt's X11 platform plugin comes with its GUI library; Wayland's does not.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
# Qt's own translations: its standard dialogs and context menus in the panel's language.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, qt6-translations-l10n")
set(CPACK_STRIP_FILES ON)

# What Debian asks of every package: the license in a machine-readable copyright file and the
# package's changelog, compressed, both where the package's documentation goes. The changelog's newest
# entry is this version.
set(QUAVELLA_DEBIAN_DIR ${CMAKE_CURRENT_LIST_DIR}/debian)
file(STRINGS ${QUAVELLA_DEBIAN_DIR}/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^quavella \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog starts with \"${changelog_head}\": add an entry for ${PROJECT_VERSION}")
endif()
set(package_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})
configure_file(${QUAVELLA_DEBIAN_DIR}/changelog ${PROJECT_BINARY_DIR}/debian/changelog COPYONLY)
find_program(QUAVELLA_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.gz
  COMMAND ${QUAVELLA_GZIP} -9nkf changelog
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/debian
  DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog
  VERBATIM)
add_custom_target(quavella_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.gz)
install(FILES ${QUAVELLA_DEBIAN_DIR}/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
  DESTINATION ${package_doc_dir})

include(CPack)
