# The Debian package (scripts/package.sh): the bundles in the folders hosts scan system-wide, the standalone
# application and the renderer on the PATH, their manual pages, the menu entry, icon and AppStream record, and the
# manual, copyright and changelog in /usr/share/doc/kavelune. These rules form the component "system", which a
# plain `cmake --install` leaves out, so the per-user installation never writes to /usr and the package never holds
# a home folder.
if(KAV_SANITIZE)
    return()
endif()

set(KAV_PACKAGING "${PROJECT_SOURCE_DIR}/packaging")
set(KAV_DOCS "${PROJECT_SOURCE_DIR}/docs")
set(KAV_COMPRESSED "${CMAKE_CURRENT_BINARY_DIR}/packaging")

# Manual pages and the changelog go in gzipped at the highest level, without a time stamp, so the same sources
# always give the same package.
set(kav_compressed_files)
foreach(source kavelune.1 kavelune-render.1 changelog)
    add_custom_command(OUTPUT "${KAV_COMPRESSED}/${source}.gz"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${KAV_COMPRESSED}"
        COMMAND gzip -9nc "${KAV_PACKAGING}/${source}" > "${KAV_COMPRESSED}/${source}.gz"
        DEPENDS "${KAV_PACKAGING}/${source}"
        VERBATIM)
    list(APPEND kav_compressed_files "${KAV_COMPRESSED}/${source}.gz")
endforeach()
add_custom_target(kav_package_files ALL DEPENDS ${kav_compressed_files})

install(DIRECTORY "${KAV_ARTEFACTS}/VST3/KAVELUNE.vst3" DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS
    COMPONENT system EXCLUDE_FROM_ALL)
install(DIRECTORY "${KAV_ARTEFACTS}/LV2/KAVELUNE.lv2" DESTINATION lib/lv2 USE_SOURCE_PERMISSIONS
    COMPONENT system EXCLUDE_FROM_ALL)
install(PROGRAMS "$<TARGET_FILE:KAVELUNE_Standalone>" DESTINATION bin RENAME kavelune
    COMPONENT system EXCLUDE_FROM_ALL)
if(TARGET kavelune-render)
    install(TARGETS kavelune-render RUNTIME DESTINATION bin COMPONENT system EXCLUDE_FROM_ALL)
endif()

install(FILES "${KAV_COMPRESSED}/kavelune.1.gz" "${KAV_COMPRESSED}/kavelune-render.1.gz"
    DESTINATION share/man/man1 COMPONENT system EXCLUDE_FROM_ALL)
install(FILES "${KAV_PACKAGING}/kavelune.desktop" DESTINATION share/applications COMPONENT system EXCLUDE_FROM_ALL)
install(FILES "${KAV_PACKAGING}/kavelune.svg" DESTINATION share/icons/hicolor/scalable/apps
    COMPONENT system EXCLUDE_FROM_ALL)
install(FILES "${KAV_PACKAGING}/audio.kavelune.kavelune.metainfo.xml" DESTINATION share/metainfo
    COMPONENT system EXCLUDE_FROM_ALL)
install(FILES "${KAV_PACKAGING}/copyright" "${KAV_COMPRESSED}/changelog.gz" "${KAV_DOCS}/manual.md"
    DESTINATION share/doc/kavelune COMPONENT system EXCLUDE_FROM_ALL)
install(DIRECTORY "${KAV_DOCS}/pictures" DESTINATION share/doc/kavelune COMPONENT system EXCLUDE_FROM_ALL
    FILES_MATCHING PATTERN "*.png")

# As Debian's own packages leave them: programs without symbols, shared objects without the symbols nothing links
# against, neither with the compiler's notes, and shared objects not executable. Runs after the rules above.
install(CODE "
    set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    foreach(program bin/kavelune bin/kavelune-render)
        if(EXISTS \"\${root}/\${program}\")
            execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                \"\${root}/\${program}\" COMMAND_ERROR_IS_FATAL ANY)
        endif()
    endforeach()
    file(GLOB_RECURSE libraries \"\${root}/lib/vst3/*.so\" \"\${root}/lib/lv2/*.so\")
    foreach(library IN LISTS libraries)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note --strip-unneeded
            \"\${library}\" COMMAND_ERROR_IS_FATAL ANY)
        file(CHMOD \"\${library}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endforeach()
    " COMPONENT system EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavelune)
set(CPACK_PACKAGE_VENDOR "Kavelune Audio")
set(CPACK_PACKAGE_CONTACT "Kavelune Audio <hello@kavelune.audio>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "polyphonic mutation-galaxy synthesiser (VST3, LV2, CLAP, standalone)")
# Lines of at most 80 characters; CPack turns the empty line into the " ." that separates paragraphs.
set(CPACK_PACKAGE_DESCRIPTION
    "KAVELUNE shapes a sound by moving a star across a mutation galaxy: near the
centre you hear the sound's core, further out it mutates toward one of eight
species. It has 12 voices, an effect chain (crusher, resonator, echo, reverb),
24 held-note acid and psytrance patterns that follow the host's tempo, pitch
and mod wheels that can steer the galaxy, and 96 factory sounds.

This package holds the VST3, LV2 and CLAP plug-ins for digital audio
workstations such as Ardour, Bitwig Studio, Carla, Qtractor or Reaper, the
standalone application (kavelune) and the offline renderer (kavelune-render),
which plays a sound into a WAV file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL system)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kavelune.audio")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The framework opens the X11 libraries at run time (dlopen), so the linker's list does not show them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxrender1")
# The window's text: the framework finds font folders through /etc/fonts/fonts.conf (fontconfig-config) and draws
# with a sans-serif face such as DejaVu Sans. Without either the text stays blank; the plug-ins in a host and the
# renderer work without them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fontconfig-config, fonts-dejavu-core")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
