# `cmake --install` into any prefix gives a working copy: programs in bin/, the port-I/O
# libraries in lib/korvia/, the device library, guide and readme in share/korvia/. The programs
# find these from their own location (app/program_layout.h), so the folders are fixed here and
# not taken from the distribution's multiarch library folder.
set(KORVIA_INSTALL_BIN bin)
set(KORVIA_INSTALL_LIB lib/korvia)
set(KORVIA_INSTALL_DATA share/korvia)

install(TARGETS korvia-cli korvia-sim RUNTIME DESTINATION ${KORVIA_INSTALL_BIN})
if(KORVIA_GUI)
  install(TARGETS korvia korvia-installer RUNTIME DESTINATION ${KORVIA_INSTALL_BIN})
endif()
install(TARGETS korvia_portio korvia_portio_sim LIBRARY DESTINATION ${KORVIA_INSTALL_LIB})

file(GLOB korvia_install_devices ${CMAKE_SOURCE_DIR}/devices/*.qdf)
install(FILES ${korvia_install_devices} DESTINATION ${KORVIA_INSTALL_DATA})
foreach(doc IN LISTS KORVIA_GUIDE_FILES)
  file(RELATIVE_PATH name ${CMAKE_SOURCE_DIR}/docs ${doc})
  get_filename_component(folder ${name} DIRECTORY)
  install(FILES ${doc} DESTINATION ${KORVIA_INSTALL_DATA}/${folder})
endforeach()

install(FILES ${CMAKE_SOURCE_DIR}/samples/blink16f877a.hex ${CMAKE_SOURCE_DIR}/samples/blink16f877a.asm
        DESTINATION ${KORVIA_INSTALL_DATA}/samples)

# The desktop: entry, icon, AppStream metadata, manual pages, completion.
install(FILES ${CMAKE_SOURCE_DIR}/docs/desktop/korvia.desktop DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/ui/icons/korvia.svg
        DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_SOURCE_DIR}/docs/desktop/org.korvia.Korvia.metainfo.xml DESTINATION share/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/docs/completion/korvia-cli
        DESTINATION share/bash-completion/completions)
install(FILES ${KORVIA_MAN_PAGES_1} DESTINATION share/man/man1)
if(KORVIA_GUI)
  install(FILES ${KORVIA_MAN_PAGES_8} DESTINATION share/man/man8)
endif()
