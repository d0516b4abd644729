# The Debian package (scripts/package): what `cmake --install` puts below /usr, plus the udev
# rules and the modules-load entry as package files in /usr/lib. dpkg then owns them: removing
# the package takes them away, nothing is written by a maintainer script, and an administrator's
# own copies in /etc (korvia-installer writes those, for copies not installed from the package)
# take their place by name, so the two never apply twice.
install(FILES ${KORVIA_ACCESS_FILES_DIR}/70-korvia.rules DESTINATION lib/udev/rules.d
        COMPONENT access EXCLUDE_FROM_ALL)
install(FILES ${KORVIA_ACCESS_FILES_DIR}/korvia.conf DESTINATION lib/modules-load.d
        COMPONENT access EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvia)
set(CPACK_PACKAGE_VENDOR "Orvane")
set(CPACK_PACKAGE_CONTACT "Korvia developers <korvia@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Program PIC and dsPIC microcontrollers")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Korvia programs, verifies, reads, blank-checks and erases PIC and dsPIC microcontrollers\n"
  "through parallel-port, serial and USB programmers and through boot loaders. It comes with\n"
  "a desktop application, the korvia-cli command line and a simulated programmer.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window icon is an SVG: Qt reads it through its SVG plugin, which no library links.
if(KORVIA_GUI)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec | policykit-1, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/installer/debian/postinst ${CMAKE_SOURCE_DIR}/installer/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# Everything installed by default, and the access files only the package carries.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};Korvia;ALL;/"
                                 "${CMAKE_BINARY_DIR};Korvia;access;/")
include(CPack)
