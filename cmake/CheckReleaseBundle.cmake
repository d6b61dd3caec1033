# Refuses a bundle whose library carries debug information or a symbol
# table (the installed plug-in is what hosts open, and a debug build is many
# times larger and slower to open), or lacks the VST3 factory. Run with -DLIBRARY=<path to the bundle's .so>.
if(NOT EXISTS "${LIBRARY}")
    message(FATAL_ERROR "no plug-in library at ${LIBRARY}")
endif()
find_program(SV_READELF readelf REQUIRED)
execute_process(COMMAND "${SV_READELF}" -S --wide "${LIBRARY}" OUTPUT_VARIABLE sections RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "readelf could not read ${LIBRARY}")
endif()
if(sections MATCHES "\\.debug_(info|line|str)")
    message(FATAL_ERROR "${LIBRARY} carries debug information; the installed bundle must be a release build")
endif()
if(sections MATCHES "\\.symtab")
    message(FATAL_ERROR "${LIBRARY} is not stripped; the installed bundle must be the stripped release build")
endif()
# A host finds the plug-in by its factory; a link that left it out (or left
# the plug-in's code out) gives a library that loads but holds no plug-in.
execute_process(COMMAND "${SV_READELF}" --dyn-syms --wide "${LIBRARY}" OUTPUT_VARIABLE symbols)
if(NOT symbols MATCHES " GetPluginFactory\n")
    message(FATAL_ERROR "${LIBRARY} does not export GetPluginFactory; hosts would find no plug-in in it")
endif()
file(SIZE "${LIBRARY}" bytes)
math(EXPR kib "${bytes} / 1024")
message(STATUS "release bundle: ${kib} KiB, stripped")
