# JUCE 7.0.5 from Debian's juce-modules-source, with its VST3 wrapper's
# channel mapper corrected in two places.
#
# - The mapper copies a bus mapping (which holds a std::vector) for every
#   input bus of every process() call, so each block allocates and frees
#   memory on the audio thread; later JUCE versions take the mapping by
#   reference.
# - A host whose bus holds more channels than the layout agreed on got
#   silence in and silence out: Ardour 7 on a mono track with strict I/O
#   asks for stereo in and mono out, is refused (the input must match the
#   output), takes no notice of the mono layout the plug-in falls back to and
#   sends two channels a bus, so the vocal on that track was never heard and
#   the track went silent. The mapper now reads the channels agreed on from
#   a wider bus, writes them, and clears the host's channels beyond them. A
#   bus narrower than agreed is still refused.
#
# The build therefore uses a module root of its own in the build tree: every
# module is a link to Debian's, except juce_audio_processors, which is copied
# with those lines changed. JUCE's own package configuration is reused,
# pointed at that root. Nothing of JUCE is kept in the repository; the
# changes are the strings below.

find_path(SV_JUCE_CONFIG_DIR JUCEConfig.cmake
    PATHS /usr/lib/x86_64-linux-gnu/cmake /usr/lib/cmake /usr/local/lib/cmake
    PATH_SUFFIXES JUCE-7.0.5
    NO_DEFAULT_PATH REQUIRED)
set(SV_JUCE_DEBIAN_MODULES "/usr/share/juce/modules")
set(SV_JUCE_MODULES "${CMAKE_BINARY_DIR}/juce-modules")
set(SV_JUCE_PATCH_FROM_1 "            const auto mapping = map[busIndex];")
set(SV_JUCE_PATCH_TO_1 "            const auto& mapping = map[busIndex];")
set(SV_JUCE_PATCH_FROM_2
    "        if (mapIterator->isHostActive() && (anyChannelIsNull || (int) mapIterator->size() != it->numChannels))")
set(SV_JUCE_PATCH_TO_2
    "        if (mapIterator->isHostActive() && (anyChannelIsNull || (int) mapIterator->size() > it->numChannels))")
set(SV_JUCE_PATCH_FROM_3 [=[
                        FloatVectorOperations::clear (hostChannel, (size_t) data.numSamples);
                    }
                }
            }

            if (mapping.isClientActive())
                juceBusOffset += mapping.size();]=])
set(SV_JUCE_PATCH_TO_3 [=[
                        FloatVectorOperations::clear (hostChannel, (size_t) data.numSamples);
                    }
                }

                for (auto j = mapping.size(); j < (size_t) bus.numChannels; ++j)
                    FloatVectorOperations::clear (getAudioBusPointer (detail::Tag<FloatType>{}, bus)[j], (size_t) data.numSamples);
            }

            if (mapping.isClientActive())
                juceBusOffset += mapping.size();]=])
set(SV_JUCE_PATCHES 1 2 3)
set(SV_JUCE_PATCHED_HEADER "juce_audio_processors/format_types/juce_VST3Common.h")

file(MAKE_DIRECTORY "${SV_JUCE_MODULES}")
file(GLOB sv_debian_modules LIST_DIRECTORIES true RELATIVE "${SV_JUCE_DEBIAN_MODULES}" "${SV_JUCE_DEBIAN_MODULES}/*")
foreach(module IN LISTS sv_debian_modules)
    if(module STREQUAL "juce_audio_processors")
        continue()
    endif()
    if(NOT EXISTS "${SV_JUCE_MODULES}/${module}")
        file(CREATE_LINK "${SV_JUCE_DEBIAN_MODULES}/${module}" "${SV_JUCE_MODULES}/${module}" SYMBOLIC)
    endif()
endforeach()

# The copy (only files that changed are copied again), then the patched
# header, written only when its text differs so a second configure does not
# rebuild everything.
file(COPY "${SV_JUCE_DEBIAN_MODULES}/juce_audio_processors" DESTINATION "${SV_JUCE_MODULES}"
    PATTERN "juce_VST3Common.h" EXCLUDE)
file(READ "${SV_JUCE_DEBIAN_MODULES}/${SV_JUCE_PATCHED_HEADER}" sv_patched)
foreach(n IN LISTS SV_JUCE_PATCHES)
    set(sv_from "${SV_JUCE_PATCH_FROM_${n}}")
    string(FIND "${sv_patched}" "${sv_from}" sv_at)
    if(sv_at EQUAL -1)
        message(FATAL_ERROR "The JUCE VST3 wrapper patch ${n} no longer applies: its text is not in ${SV_JUCE_PATCHED_HEADER}")
    endif()
    string(REPLACE "${sv_from}" "${SV_JUCE_PATCH_TO_${n}}" sv_next "${sv_patched}")
    string(FIND "${sv_next}" "${sv_from}" sv_again)
    string(LENGTH "${sv_patched}" sv_before)
    string(LENGTH "${sv_next}" sv_after)
    string(LENGTH "${sv_from}" sv_from_length)
    string(LENGTH "${SV_JUCE_PATCH_TO_${n}}" sv_to_length)
    math(EXPR sv_expected "${sv_before} - ${sv_from_length} + ${sv_to_length}")
    if(NOT sv_again EQUAL -1 OR NOT sv_after EQUAL sv_expected)
        message(FATAL_ERROR "The JUCE VST3 wrapper patch ${n} matched more than one place of ${SV_JUCE_PATCHED_HEADER}")
    endif()
    set(sv_patched "${sv_next}")
endforeach()
set(sv_target "${SV_JUCE_MODULES}/${SV_JUCE_PATCHED_HEADER}")
set(sv_current "")
if(EXISTS "${sv_target}")
    file(READ "${sv_target}" sv_current)
endif()
if(NOT sv_current STREQUAL sv_patched)
    file(WRITE "${sv_target}" "${sv_patched}")
endif()

# JUCE's package configuration, reading its helper files where they are and
# adding its modules from our root.
set(SV_JUCE_CONFIG "${CMAKE_BINARY_DIR}/juce-config")
file(READ "${SV_JUCE_CONFIG_DIR}/JUCEConfig.cmake" sv_config)
string(REPLACE "\${CMAKE_CURRENT_LIST_DIR}" "${SV_JUCE_CONFIG_DIR}" sv_config "${sv_config}")
string(REPLACE "${SV_JUCE_DEBIAN_MODULES}" "${SV_JUCE_MODULES}" sv_config "${sv_config}")
file(WRITE "${SV_JUCE_CONFIG}/JUCEConfig.cmake" "${sv_config}")
configure_file("${SV_JUCE_CONFIG_DIR}/JUCEConfigVersion.cmake" "${SV_JUCE_CONFIG}/JUCEConfigVersion.cmake" COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${SV_JUCE_CONFIG_DIR}/JUCEConfig.cmake" "${SV_JUCE_DEBIAN_MODULES}/${SV_JUCE_PATCHED_HEADER}")

# (JUCE_DIR wins over any search path: a build configured before this step
# remembers Debian's.)
set(JUCE_DIR "${SV_JUCE_CONFIG}" CACHE PATH "JUCE's package configuration, on the patched module root" FORCE)
find_package(JUCE 7.0.5 CONFIG REQUIRED PATHS "${SV_JUCE_CONFIG}" NO_DEFAULT_PATH)
