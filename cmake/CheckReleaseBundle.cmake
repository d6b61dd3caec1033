# Refuses a bundle whose library carries debug information: the installed
# plug-in is what hosts open, and a debug build is many times larger and
# slower to open. Run with -DLIBRARY=<path to the bundle's .so>.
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
file(SIZE "${LIBRARY}" bytes)
math(EXPR kib "${bytes} / 1024")
message(STATUS "release bundle: ${kib} KiB, no debug information")
