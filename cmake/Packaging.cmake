# The Debian package (scripts/package.sh): the bundles in the folders hosts scan system-wide, the standalone
# application and the renderer on the PATH. These rules form the component "system", which a plain
# `cmake --install` leaves out, so the per-user installation never writes to /usr and the package never holds
# a home folder.
if(KAV_SANITIZE)
    return()
endif()

install(DIRECTORY "${KAV_ARTEFACTS}/VST3/KAVELUNE.vst3" DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS
    COMPONENT system EXCLUDE_FROM_ALL)
install(DIRECTORY "${KAV_ARTEFACTS}/LV2/KAVELUNE.lv2" DESTINATION lib/lv2 USE_SOURCE_PERMISSIONS
    COMPONENT system EXCLUDE_FROM_ALL)
install(PROGRAMS "$<TARGET_FILE:KAVELUNE_Standalone>" DESTINATION bin RENAME kavelune
    COMPONENT system EXCLUDE_FROM_ALL)
if(TARGET kavelune-render)
    install(TARGETS kavelune-render RUNTIME DESTINATION bin COMPONENT system EXCLUDE_FROM_ALL)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavelune)
set(CPACK_PACKAGE_VENDOR "Kavelune Audio")
set(CPACK_PACKAGE_CONTACT "Kavelune Audio <hello@kavelune.audio>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "polyphonic mutation-galaxy synthesiser (VST3, LV2, standalone)")
set(CPACK_PACKAGE_DESCRIPTION
    "KAVELUNE shapes a sound by moving a star across a mutation galaxy: near the centre you hear the sound's
core, further out it mutates toward one of eight species. 12 voices, an effect chain, 24 held-note patterns
that follow the host's tempo, and 96 factory sounds.
This package holds the VST3 and LV2 plug-ins, the standalone application (kavelune) and the offline
renderer (kavelune-render).")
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
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
