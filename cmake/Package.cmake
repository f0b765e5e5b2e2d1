# The Debian package, made by CPack from the install rules (cmake/Install.cmake):
#   cmake --build build --target package      ->  build/quilop_VERSION_ARCH.deb
#   sudo apt install ./build/quilop_1.0.0_amd64.deb
# Its dependencies come from the shared libraries the programs really link
# (dpkg-shlibdeps), and libpq5, which they open with dlopen where a central
# store is used (dpkg-shlibdeps cannot see it); its version from
# project(quilop VERSION ...).
set(QUILOP_PACKAGE_MAINTAINER "quilop developers <quilop@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quilop)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QUILOP_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "cash desk of a festival, for an 80x25 text screen")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUILOP_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libpq.so.5 of PostgreSQL 12 or later: the client sets tcp_user_timeout on
# every connection (src/platform/central/pq.cpp).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpq5 (>= 12)")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# lp for a CUPS queue; loadkeys and setleds for a till's console (docs/kiosk.md).
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups-client, kbd")
# CPack puts the summary first and indents these lines as Debian wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "quilop is the cash desk of a festival: one program for an 80x25 colour
text screen driven by the keyboard. Cashiers sell by typing three-character
product codes; every line is stored at once, and the receipt is printed on
a receipt printer (a device, a network printer or a CUPS queue) when it is
closed. Organisers keep the catalogue, read the day's takings and manage
the users.

quilop-init prepares a data folder; quilop-export and quilop-import move
the catalogue and a day's figures to and from a spreadsheet;
quilop-print-test tries a printer; quilop-keys shows the codes of the keys.")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})

# A native package carries its changelog in the Debian format.
string(TIMESTAMP quilop_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${CMAKE_BINARY_DIR}/changelog
  "quilop (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
  "  * Version ${PROJECT_VERSION}.\n\n"
  " -- ${QUILOP_PACKAGE_MAINTAINER}  ${quilop_changelog_date}\n")
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
  COMMAND sh -c "gzip -9nc changelog > changelog.gz"
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  DEPENDS ${CMAKE_BINARY_DIR}/changelog
  VERBATIM)
add_custom_target(quilop_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(CPack)
