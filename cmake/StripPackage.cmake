# CPack's pre-build script: strips the staged programs and shared objects as dh_strip does (programs without
# symbols, shared objects without the symbols nothing links against, neither with the compiler's notes).
file(GLOB_RECURSE kav_staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
set(kav_programs ${kav_staged})
list(FILTER kav_programs INCLUDE REGEX "/usr/bin/[^/]+$")
set(kav_libraries ${kav_staged})
list(FILTER kav_libraries INCLUDE REGEX "/usr/lib/((vst3|lv2)/.+\\.so|kavelune/clap/.+\\.clap)$")
if(NOT kav_programs OR NOT kav_libraries)
    message(FATAL_ERROR "nothing to strip under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(program IN LISTS kav_programs)
    execute_process(COMMAND "${CPACK_KAV_STRIP}" --remove-section=.comment --remove-section=.note "${program}"
        COMMAND_ERROR_IS_FATAL ANY)
endforeach()
foreach(library IN LISTS kav_libraries)
    execute_process(COMMAND "${CPACK_KAV_STRIP}" --remove-section=.comment --remove-section=.note --strip-unneeded
        "${library}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
