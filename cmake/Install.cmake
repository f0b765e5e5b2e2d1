# What `cmake --install build --prefix P` puts in P, in the GNU layout:
#   bin/                     quilop and every tool of tools/
#   share/quilop/            the menus and the ticket form quilop-init writes
#                            into a new data folder (made by the same code at
#                            build time), and kiosk/: the files of
#                            docs/kiosk.md (getty drop-in, .profile lines,
#                            console keymap)
#   share/man/man1/          a manual page per program
#   share/doc/quilop/        the README, the user documentation, the
#                            copyright notice
# The package (cmake/Package.cmake) is made from the same rules.
include(GNUInstallDirs)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The programs: the desk and every tools/<name>.cpp.
set(quilop_programs quilop)
file(GLOB quilop_tool_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/*.cpp)
foreach(source ${quilop_tool_sources})
  get_filename_component(program ${source} NAME_WE)
  list(APPEND quilop_programs ${program})
endforeach()
install(TARGETS ${quilop_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The menus and the ticket form, written by the installer's own code.
add_executable(write-data-templates ${CMAKE_SOURCE_DIR}/tools/staging/write-data-templates.cpp)
quilop_uses(write-data-templates USES install)
set(quilop_templates_dir ${CMAKE_BINARY_DIR}/share/quilop)
set(quilop_templates QUILOP.MNU INTER.MNU SETUP.MNU TIcKET.FRM)
list(TRANSFORM quilop_templates PREPEND ${quilop_templates_dir}/ OUTPUT_VARIABLE quilop_template_files)
add_custom_command(OUTPUT ${quilop_template_files}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${quilop_templates_dir}
  COMMAND write-data-templates ${quilop_templates_dir}
  DEPENDS write-data-templates
  COMMENT "The menus and ticket form of a new data folder"
  VERBATIM)

# The manual pages, with the project's version, compressed as Debian wants.
file(GLOB quilop_man_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/*.1)
set(quilop_man_pages)
foreach(page ${quilop_man_sources})
  get_filename_component(name ${page} NAME)
  set(QUILOP_VERSION ${PROJECT_VERSION})
  configure_file(${page} ${CMAKE_BINARY_DIR}/man/${name} @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${name}.gz
    COMMAND sh -c "gzip -9nc '${name}' > '${name}.gz'"
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/man
    DEPENDS ${CMAKE_BINARY_DIR}/man/${name}
    VERBATIM)
  list(APPEND quilop_man_pages ${CMAKE_BINARY_DIR}/man/${name}.gz)
endforeach()

add_custom_target(quilop_share ALL DEPENDS ${quilop_template_files} ${quilop_man_pages})

install(FILES ${quilop_template_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/quilop)
install(FILES ${CMAKE_SOURCE_DIR}/docs/kiosk/autologin.conf ${CMAKE_SOURCE_DIR}/docs/kiosk/profile
              ${CMAKE_SOURCE_DIR}/docs/kiosk/quilop.map
        DESTINATION ${CMAKE_INSTALL_DATADIR}/quilop/kiosk)
install(FILES ${quilop_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/printers.md
              ${CMAKE_SOURCE_DIR}/docs/kiosk.md ${CMAKE_SOURCE_DIR}/docs/keys.md
              ${CMAKE_SOURCE_DIR}/cmake/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/file-formats DESTINATION ${CMAKE_INSTALL_DOCDIR})
