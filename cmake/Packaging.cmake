# Installation, as a distribution's build does it (`cmake --install` with DESTDIR and CMAKE_INSTALL_PREFIX=/usr,
# which debian/rules uses) and as scripts/package.sh packs it with CPack: the bundles in the folders hosts scan
# system-wide, the standalone application and the renderer on the PATH, their manual pages, the menu entry with its
# icons, the sound files' MIME type, the AppStream record, and the manual, copyright and changelog in
# share/doc/kavelune. Every path is under the prefix; the per-user installation is scripts/install.sh's.
# Programs are installed with their symbols: stripping is the packaging tools' work (dh_strip, or CPack below).
if(KAV_SANITIZE)
    return()
endif()

set(KAV_PACKAGING "${PROJECT_SOURCE_DIR}/packaging")
set(KAV_DOCS "${PROJECT_SOURCE_DIR}/docs")
set(KAV_COMPRESSED "${CMAKE_CURRENT_BINARY_DIR}/packaging")

# Manual pages and the changelog go in gzipped at the highest level, without a time stamp, so the same sources
# always give the same package.
set(kav_compressed_files)
foreach(source packaging/kavelune.1 packaging/kavelune-render.1 debian/changelog)
    get_filename_component(name "${source}" NAME)
    add_custom_command(OUTPUT "${KAV_COMPRESSED}/${name}.gz"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${KAV_COMPRESSED}"
        COMMAND gzip -9nc "${PROJECT_SOURCE_DIR}/${source}" > "${KAV_COMPRESSED}/${name}.gz"
        DEPENDS "${PROJECT_SOURCE_DIR}/${source}"
        VERBATIM)
    list(APPEND kav_compressed_files "${KAV_COMPRESSED}/${name}.gz")
endforeach()
add_custom_target(kav_package_files ALL DEPENDS ${kav_compressed_files})

# The menu's PNG icons, drawn from the SVG; PNG files without time stamps, so the same SVG gives the same files.
find_program(KAV_RSVG_CONVERT rsvg-convert REQUIRED)
set(kav_icon_sizes 16 22 24 32 48 64 128 256)
set(kav_icons)
foreach(size IN LISTS kav_icon_sizes)
    set(icon "${KAV_COMPRESSED}/icons/${size}x${size}/kavelune.png")
    add_custom_command(OUTPUT "${icon}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${KAV_COMPRESSED}/icons/${size}x${size}"
        COMMAND "${KAV_RSVG_CONVERT}" --width ${size} --height ${size} --output "${icon}" "${KAV_PACKAGING}/kavelune.svg"
        DEPENDS "${KAV_PACKAGING}/kavelune.svg"
        VERBATIM)
    list(APPEND kav_icons "${icon}")
endforeach()
add_custom_target(kav_icons ALL DEPENDS ${kav_icons})

# Shared objects are not executable, as Debian's policy wants them.
set(kav_library_permissions PATTERN "*.so" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(DIRECTORY "${KAV_ARTEFACTS}/VST3/KAVELUNE.vst3" DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS COMPONENT system
    ${kav_library_permissions})
install(DIRECTORY "${KAV_ARTEFACTS}/LV2/KAVELUNE.lv2" DESTINATION lib/lv2 USE_SOURCE_PERMISSIONS COMPONENT system
    ${kav_library_permissions})
install(PROGRAMS "$<TARGET_FILE:KAVELUNE_Standalone>" DESTINATION bin RENAME kavelune COMPONENT system)
if(TARGET kavelune-render)
    install(TARGETS kavelune-render RUNTIME DESTINATION bin COMPONENT system)
endif()

install(FILES "${KAV_COMPRESSED}/kavelune.1.gz" "${KAV_COMPRESSED}/kavelune-render.1.gz"
    DESTINATION share/man/man1 COMPONENT system)
install(FILES "${KAV_PACKAGING}/kavelune.desktop" DESTINATION share/applications COMPONENT system)
install(FILES "${KAV_PACKAGING}/kavelune.svg" DESTINATION share/icons/hicolor/scalable/apps COMPONENT system)
foreach(size IN LISTS kav_icon_sizes)
    install(FILES "${KAV_COMPRESSED}/icons/${size}x${size}/kavelune.png"
        DESTINATION share/icons/hicolor/${size}x${size}/apps COMPONENT system)
endforeach()
install(FILES "${KAV_PACKAGING}/kavelune-mime.xml" DESTINATION share/mime/packages RENAME kavelune.xml
    COMPONENT system)
install(FILES "${KAV_PACKAGING}/application-x-kavelune.svg" DESTINATION share/icons/hicolor/scalable/mimetypes
    COMPONENT system)
install(FILES "${KAV_PACKAGING}/audio.kavelune.kavelune.metainfo.xml" DESTINATION share/metainfo COMPONENT system)
install(FILES "${PROJECT_SOURCE_DIR}/debian/copyright" "${KAV_COMPRESSED}/changelog.gz" "${KAV_DOCS}/manual.md"
    DESTINATION share/doc/kavelune COMPONENT system)
install(DIRECTORY "${KAV_DOCS}/pictures" DESTINATION share/doc/kavelune COMPONENT system
    FILES_MATCHING PATTERN "*.png")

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
# Stripped as dh_strip strips, after CPack installed the files and before it packs them.
set(CPACK_KAV_STRIP "${CMAKE_STRIP}")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/StripPackage.cmake")
# The framework opens the X11 libraries at run time (dlopen), so the linker's list does not show them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxrender1")
# The window's text: the framework finds font folders through /etc/fonts/fonts.conf (fontconfig-config) and draws
# with a sans-serif face such as DejaVu Sans. Without either the text stays blank; the plug-ins in a host and the
# renderer work without them.
# JACK: the framework loads libjack when the app's audio settings choose it (jackd2's library, or PipeWire's JACK).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fontconfig-config, fonts-dejavu-core, libjack-jackd2-0 | libjack-0.125")
set(CPACK_DEBIAN_PACKAGE_PROVIDES lv2-plugin)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
