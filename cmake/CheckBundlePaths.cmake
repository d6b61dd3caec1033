# Refuses a plug-in library that names a folder of the machine that built it:
# the source tree, the build tree or the dependency folder (a path compiled in
# through __FILE__, say) tells whoever opens the bundle where and by whom it
# was built, and means nothing on the user's machine. Only what the library
# loads is read (a copy without its debug information and symbol table, which
# the installed release build does not carry either).
#   cmake -DLIBRARY=<.so> "-DFOLDERS=<folder>;<folder>..." -DWORK=<scratch folder> -P CheckBundlePaths.cmake
if(NOT EXISTS "${LIBRARY}")
    message(FATAL_ERROR "no plug-in library at ${LIBRARY}")
endif()
find_program(SV_OBJCOPY objcopy REQUIRED)
find_program(SV_STRINGS strings REQUIRED)
file(MAKE_DIRECTORY "${WORK}")
set(loaded "${WORK}/bundle-loaded.so")
execute_process(COMMAND "${SV_OBJCOPY}" --strip-all "${LIBRARY}" "${loaded}" RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "objcopy could not read ${LIBRARY}")
endif()
set(patterns)
foreach(folder IN LISTS FOLDERS)
    get_filename_component(real "${folder}" REALPATH)
    foreach(path IN ITEMS "${folder}" "${real}")
        # (As a folder: "/src/foo" must not match "/src/foobar".)
        string(REGEX REPLACE "/+$" "" path "${path}")
        if(NOT path STREQUAL "")
            list(APPEND patterns -e "${path}/")
        endif()
    endforeach()
endforeach()
if(NOT patterns)
    message(FATAL_ERROR "no FOLDERS to look for")
endif()
find_program(SV_GREP grep REQUIRED)
execute_process(COMMAND "${SV_STRINGS}" -a -n 6 "${loaded}"
                COMMAND "${SV_GREP}" -F ${patterns}
                OUTPUT_VARIABLE named RESULTS_VARIABLE results)
file(REMOVE "${loaded}")
list(GET results 0 stringsFailed)
if(stringsFailed)
    message(FATAL_ERROR "strings could not read ${LIBRARY}")
endif()
if(NOT named STREQUAL "")
    string(STRIP "${named}" named)
    string(REPLACE "\n" "\n  " named "${named}")
    message(FATAL_ERROR "${LIBRARY} names folders of the machine that built it:\n  ${named}")
endif()
message(STATUS "${LIBRARY}: no path of ${FOLDERS}")
