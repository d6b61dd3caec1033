# What makes the VST3 bundle (and the app, where it is built) installable on
# another machine: it carries ONNX Runtime and the licences of what it
# carries, it shows the host nothing but the VST3 entry points, and a
# release build is stripped. Included by plugin/CMakeLists.txt after the
# plug-in's targets exist.

# ONNX Runtime beside the .so, where the plug-in looks first
# (voicelib/infer/OrtRuntime.h): the bundle works wherever it is copied,
# with no build tree and nothing installed on the user's side.
set(sv_bundle_binaries "$<TARGET_FILE_DIR:SorvaneVoriz_VST3>")
set(sv_bundle_licences "$<TARGET_FILE_DIR:SorvaneVoriz_VST3>/../Resources/licences")

# The licences of what the bundle carries: the runtime (MIT, as its package
# declares), whisper.cpp (built from the packaged source), and the Debian
# copyright files of the static archives linked in (cmake/Juce.cmake).
set(sv_carried_licences
    "onnxruntime.txt|${SV_ORT_LICENSE}"
    "whisper.cpp.txt|${SV_WHISPER_DIR}/LICENSE")
foreach(package IN ITEMS libfftw3-single3 zlib1g libpng16-16 libjpeg62-turbo libflac12 libvorbis0a libogg0
                         libfreetype6 libbrotli1)
    list(APPEND sv_carried_licences "${package}.txt|/usr/share/doc/${package}/copyright")
endforeach()
set(sv_licence_copies)
foreach(entry IN LISTS sv_carried_licences)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 source)
    if(EXISTS "${source}")
        list(APPEND sv_licence_copies COMMAND ${CMAKE_COMMAND} -E copy_if_different "${source}" "${sv_bundle_licences}/${name}")
    else()
        message(WARNING "no licence text at ${source}; the bundle goes without it")
    endif()
endforeach()

add_custom_command(TARGET SorvaneVoriz_VST3 POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${SV_ORT_LIBRARY}" "${sv_bundle_binaries}/libonnxruntime.so.1"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${sv_bundle_licences}"
    ${sv_licence_copies}
    VERBATIM)

# The app (JUCE's Standalone format of the same target) finds the runtime the
# same way, beside its executable.
if(TARGET SorvaneVoriz_Standalone)
    add_custom_command(TARGET SorvaneVoriz_Standalone POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_if_different "${SV_ORT_LIBRARY}"
            "$<TARGET_FILE_DIR:SorvaneVoriz_Standalone>/libonnxruntime.so.1"
        COMMAND ${CMAKE_COMMAND} -E copy_if_different "${SV_ORT_LICENSE}"
            "$<TARGET_FILE_DIR:SorvaneVoriz_Standalone>/onnxruntime-LICENSE.txt"
        VERBATIM)
endif()

# Only the VST3 entry points leave the .so. Everything else (our code, JUCE,
# whisper.cpp and ggml, the static archives) stays local, so another copy of
# any of them loaded into the same host (a plug-in embedding whisper.cpp or
# ggml, another JUCE plug-in) neither binds to ours nor ours to it.
set(sv_exports "${CMAKE_SOURCE_DIR}/cmake/vst3-exports.map")
target_link_options(SorvaneVoriz_VST3 PRIVATE "LINKER:--version-script=${sv_exports}")
set_property(TARGET SorvaneVoriz_VST3 APPEND PROPERTY LINK_DEPENDS "${sv_exports}")

# Inside the bundle getenv() goes through a gate of its own, which reads
# DISPLAY as no display address when the host names none: JUCE would fall
# back to ":0.0" and connect there as the bundle loads (plugin/NamedDisplay.h).
# Only the bundle is linked so: the app and the tools read the environment
# as it is.
target_sources(SorvaneVoriz_VST3 PRIVATE "${CMAKE_SOURCE_DIR}/plugin/BundleDisplayGate.cpp")
set_source_files_properties("${CMAKE_SOURCE_DIR}/plugin/BundleDisplayGate.cpp" PROPERTIES COMPILE_OPTIONS -fno-lto)
target_link_options(SorvaneVoriz_VST3 PRIVATE "LINKER:--wrap=getenv")

# A release bundle goes out stripped; its symbols stay beside the build (not
# in the bundle) for reading crash reports, tied to it by a debug link.
if(CMAKE_BUILD_TYPE STREQUAL "Release")
    find_program(SV_OBJCOPY NAMES objcopy REQUIRED)
    set(sv_library "$<TARGET_FILE:SorvaneVoriz_VST3>")
    set(sv_symbols "${CMAKE_BINARY_DIR}/Sorvane Voriz.so.debug")
    add_custom_command(TARGET SorvaneVoriz_VST3 POST_BUILD
        COMMAND "${SV_OBJCOPY}" --only-keep-debug "${sv_library}" "${sv_symbols}"
        COMMAND "${SV_OBJCOPY}" --strip-all "--add-gnu-debuglink=${sv_symbols}" "${sv_library}"
        VERBATIM)
endif()
