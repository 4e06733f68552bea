# `cpack -G DEB` in the build folder: the Debian package of what
# `cmake --install` puts in place, with its dependencies worked out by
# dpkg-shlibdeps from the programs' linked libraries.
set(CPACK_PACKAGE_NAME kessor-usb)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})  # the version the programs print
set(CPACK_PACKAGE_VENDOR "Kessor USB Interface maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop tool for Kessor flow-rate instruments over USB and Wi-Fi relay units")
set(CPACK_PACKAGE_DESCRIPTION "\
Finds Kessor flow-rate indicators, totalisers and batch controllers on USB
serial ports and behind Wavix Wi-Fi relay units; watches live batch status,
counts, rate and total; starts, stops and resets batches; reads and changes
the factors stored in them. Includes kessor-cli, the command-line companion,
with the kessor-serve systemd service (not enabled until configured), and
kessor-sim, simulated instruments to try the tool without hardware.")
set(CPACK_PACKAGE_CONTACT "Kessor USB Interface maintainers <maintainers@users.noreply.c-seed-14700aa7.example>"
    CACHE STRING "Maintainer of the Debian package")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads plug-ins that dpkg-shlibdeps cannot see: the SVG icon engine that
# draws the window icon (libqt6svg6), and on a Wayland desktop the Wayland
# platform (without it Qt takes X11 through XWayland). The X11 platform
# ships with libqt6gui6, which the programs link.
# postinst makes the service's system user with adduser.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, adduser")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
# The service's configuration is the administrator's once edited: an
# upgrade asks before it replaces a changed one.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/postinst ${CMAKE_CURRENT_LIST_DIR}/prerm ${CMAKE_CURRENT_LIST_DIR}/postrm
    ${CMAKE_CURRENT_LIST_DIR}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
