# The floors, enforced by the compiler. Each top-level folder of the product
# compiles with an include folder of its own, build/floors/<folder>, that
# holds a link to itself and to each folder it may include and to nothing
# else of ours; the source root is on no product target's include path. An
# include that points up a floor then finds no file, and the build stops at
# that line. scripts/check-includes holds the table (its --table prints it)
# and still checks what a path cannot: one view including another, a
# component in editing/, the processor reached past its door, and the folders
# beside the product (tools/, tests/, bench/, fuzz/), which see the whole
# source root (SV_SOURCE_ROOT) as before.
execute_process(COMMAND bash "${CMAKE_SOURCE_DIR}/scripts/check-includes" --table
    OUTPUT_VARIABLE sv_floor_table RESULT_VARIABLE sv_floor_status)
if(NOT sv_floor_status EQUAL 0 OR sv_floor_table STREQUAL "")
    message(FATAL_ERROR "scripts/check-includes --table printed no table of floors")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/scripts/check-includes")

string(REPLACE "\n" ";" sv_floor_rows "${sv_floor_table}")
set(SV_FLOORS)
foreach(row IN LISTS sv_floor_rows)
    if(row STREQUAL "")
        continue()
    endif()
    string(REPLACE " " ";" row "${row}")
    list(POP_FRONT row folder)
    list(APPEND SV_FLOORS ${folder})
    set(dir "${CMAKE_BINARY_DIR}/floors/${folder}")
    file(MAKE_DIRECTORY "${dir}")
    # A link the table no longer names goes (file(REMOVE) takes the link, not
    # the folder it points to).
    file(GLOB present LIST_DIRECTORIES true RELATIVE "${dir}" "${dir}/*")
    foreach(name IN LISTS present)
        if(NOT name IN_LIST row)
            file(REMOVE "${dir}/${name}")
        endif()
    endforeach()
    foreach(name IN LISTS row)
        if(NOT IS_SYMLINK "${dir}/${name}")
            file(CREATE_LINK "${CMAKE_SOURCE_DIR}/${name}" "${dir}/${name}" SYMBOLIC)
        endif()
    endforeach()
endforeach()

# sv_floor_includes(<target> <folder>): the target's own sources see only
# <folder>'s floor; a target of a floor carries the property SV_FLOOR.
function(sv_floor_includes target folder)
    if(NOT folder IN_LIST SV_FLOORS)
        message(FATAL_ERROR "${folder}/ has no row in the table of floors (scripts/check-includes)")
    endif()
    set_target_properties(${target} PROPERTIES SV_FLOOR ${folder})
    target_include_directories(${target} PRIVATE "${CMAKE_BINARY_DIR}/floors/${folder}")
endfunction()

# The source root as an include path that the lowest libraries hand on to
# whoever links them, except to a target of a floor: the programs beside the
# product (tests, tools, benchmarks, fuzz targets) see every folder, as they
# always did (and compile with the same commands).
set(SV_SOURCE_ROOT "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:SV_FLOOR>>>:${CMAKE_SOURCE_DIR}>")

# Code that uses JUCE compiles into the plug-in's shared code (plugin/), so
# JUCE's modules compile once in one configuration and the tests link that
# same code. Each folder names its JUCE sources with this; plugin/ compiles
# each folder's into an object library of its own (sv_juce_floors) and puts
# their objects in the shared code.
function(sv_plugin_sources)
    foreach(source IN LISTS ARGN)
        if(NOT IS_ABSOLUTE "${source}")
            set(source "${CMAKE_CURRENT_SOURCE_DIR}/${source}")
        endif()
        set_property(GLOBAL APPEND PROPERTY SV_PLUGIN_SOURCES "${source}")
    endforeach()
endfunction()

# sv_juce_floors(<shared-code target>): an object library sv_floor_<folder>
# for each folder's JUCE sources, compiled as the shared code's own sources
# were (its JUCE include paths, definitions and options, batches of about
# ten, the one precompiled header of JUCE's modules) but with that folder's
# floor as its only way to our headers. Called where the shared code is
# defined, so that the source properties set there (plugin/'s) hold.
function(sv_juce_floors shared)
    get_property(sources GLOBAL PROPERTY SV_PLUGIN_SOURCES)
    set(folders)
    foreach(source IN LISTS sources)
        # A generated source belongs to the folder whose build folder holds it.
        cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${source}" NORMALIZE generated)
        if(generated)
            file(RELATIVE_PATH relative "${CMAKE_BINARY_DIR}" "${source}")
        else()
            file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}" "${source}")
        endif()
        string(REGEX REPLACE "/.*" "" folder "${relative}")
        list(APPEND folders ${folder})
        list(APPEND floor_${folder} "${source}")
    endforeach()
    list(REMOVE_DUPLICATES folders)

    # One precompiled header of JUCE's modules for every floor: it is large
    # (~375 MB), and gcc reads it only where it was compiled with the same
    # definitions and options, which every floor shares. Its own target, so
    # that no floor waits for another to be compiled; its one source is empty
    # and not compiled (only the header is).
    set(empty "${CMAKE_CURRENT_BINARY_DIR}/sv_juce_headers.cpp")
    if(NOT EXISTS "${empty}")
        file(WRITE "${empty}" "")
    endif()
    set_source_files_properties("${empty}" PROPERTIES HEADER_FILE_ONLY ON)
    add_library(sv_juce_headers OBJECT "${empty}")
    # (JUCE's headers only: no floor of ours, and not the source root.)
    set_target_properties(sv_juce_headers PROPERTIES SV_FLOOR JUCE)
    sv_juce_floor_options(sv_juce_headers ${shared})
    target_precompile_headers(sv_juce_headers PRIVATE
        <juce_audio_devices/juce_audio_devices.h>
        <juce_audio_formats/juce_audio_formats.h>
        <juce_audio_processors/juce_audio_processors.h>
        <juce_audio_utils/juce_audio_utils.h>
        <juce_cryptography/juce_cryptography.h>
        <juce_dsp/juce_dsp.h>
        <juce_gui_basics/juce_gui_basics.h>
        <juce_gui_extra/juce_gui_extra.h>)

    foreach(folder IN LISTS folders)
        set(floor sv_floor_${folder})
        add_library(${floor} OBJECT ${floor_${folder}})
        sv_floor_includes(${floor} ${folder})
        sv_juce_floor_options(${floor} ${shared})
        # Our sources compile in batches of about ten: most of a source's
        # compile time is JUCE's headers, read once per batch. A folder's
        # sources are shared evenly among the batches, as many as tens of
        # sources it has, rounded (11 sources make one batch, not 10 and 1):
        # each batch costs the precompiled header's reading again. (Sources
        # with options of their own compile alone.)
        set(batched 0)
        foreach(source IN LISTS floor_${folder})
            get_source_file_property(options "${source}" COMPILE_OPTIONS)
            if(NOT options)
                math(EXPR batched "${batched} + 1")
            endif()
        endforeach()
        math(EXPR batches "(${batched} + 5) / 10")
        if(batches LESS 1)
            set(batches 1)
        endif()
        math(EXPR batch_size "(${batched} + ${batches} - 1) / ${batches}")
        set_target_properties(${floor} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch_size})
        target_precompile_headers(${floor} REUSE_FROM sv_juce_headers)
        target_sources(${shared} PRIVATE $<TARGET_OBJECTS:${floor}>)
    endforeach()
endfunction()

# The shared code's JUCE include paths, definitions and options (what its
# JUCE modules and links bring), without the source root that its links hand
# on (the shared code's own sources, JUCE's modules, include nothing of ours).
# Its links other than JUCE's modules (whose sources it compiles) are the
# floors' too, so that their headers stay system headers here as there.
function(sv_juce_floor_options target shared)
    get_target_property(shared_links ${shared} LINK_LIBRARIES)
    set(links)
    foreach(link IN LISTS shared_links)
        if(TARGET "${link}")
            get_target_property(module_sources "${link}" INTERFACE_SOURCES)
            if(module_sources)
                continue()
            endif()
        endif()
        list(APPEND links "${link}")
    endforeach()
    target_link_libraries(${target} PRIVATE ${links})
    foreach(property IN ITEMS CXX_VISIBILITY_PRESET VISIBILITY_INLINES_HIDDEN INTERPROCEDURAL_OPTIMIZATION)
        get_target_property(value ${shared} ${property})
        if(NOT value STREQUAL "value-NOTFOUND")
            set_target_properties(${target} PROPERTIES ${property} "${value}")
        endif()
    endforeach()
    string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" root "${CMAKE_SOURCE_DIR}")
    target_include_directories(${target} PRIVATE
        "$<FILTER:$<TARGET_PROPERTY:${shared},INCLUDE_DIRECTORIES>,EXCLUDE,^${root}/?$>")
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:${shared},COMPILE_DEFINITIONS>)
    target_compile_options(${target} PRIVATE $<TARGET_PROPERTY:${shared},COMPILE_OPTIONS>)
endfunction()
