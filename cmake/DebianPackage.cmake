# The Debian package of what `cmake --install` puts in place (scripts/package.sh builds it). Its
# dependencies are the shared libraries the utility links, as dpkg-shlibdeps finds them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quavella)
set(CPACK_PACKAGE_VENDOR "Quavella developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Per-app volume, mute, output and channels from the tray")
set(CPACK_PACKAGE_DESCRIPTION
  "Quavella lives in the system tray. Its panel gives every application that plays sound its own
volume (0 to 150%), mute switch, output device and channel mode (stereo, or mono on only the left
or only the right channel), and shows, switches and keeps the system output. Scripts and key
bindings reach the running utility with quavella ctl.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quavella developers <maintainers@quavella.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Plugins are loaded, not linked, so dpkg-shlibdeps cannot see them: the SVG icon engine draws every
# symbol, the tray icon too. Qt's X11 platform plugin comes with its GUI library; Wayland's does not.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_STRIP_FILES ON)
include(CPack)
