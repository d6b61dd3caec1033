# JUCE from Debian's juce-modules-source, through JUCE's own CMake API.
include(${CMAKE_CURRENT_LIST_DIR}/JucePatched.cmake)
find_package(PkgConfig REQUIRED)

# Debian strips JUCE's bundled codecs; its headers then expect the system ones.
pkg_check_modules(SV_SYSTEM_CODECS REQUIRED IMPORTED_TARGET
    zlib libpng libjpeg flac vorbis vorbisenc vorbisfile ogg)
pkg_check_modules(SV_FREETYPE REQUIRED IMPORTED_TARGET freetype2 fontconfig)
pkg_check_modules(SV_ALSA REQUIRED IMPORTED_TARGET alsa)
# juce::dsp::FFT runs on FFTW (single precision) rather than JUCE's own
# fallback transform, several times faster for the spectrogram's sizes.
pkg_check_modules(SV_FFTW REQUIRED IMPORTED_TARGET fftw3f)

# Settings every JUCE-using target of ours shares.
add_library(sv_juce_options INTERFACE)
target_compile_definitions(sv_juce_options INTERFACE
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1 JUCE_LOAD_CURL_SYMBOLS_LAZILY=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_DSP_USE_STATIC_FFTW=1)
target_link_libraries(sv_juce_options INTERFACE PkgConfig::SV_SYSTEM_CODECS
    PkgConfig::SV_FREETYPE PkgConfig::SV_ALSA PkgConfig::SV_FFTW Threads::Threads ${CMAKE_DL_LIBS})

# JUCE's own sources come with their own warnings; silence them there only.
# Our sources keep SV_WARNINGS.
function(sv_quiet_juce_sources target)
    get_target_property(sources ${target} SOURCES)
    foreach(src IN LISTS sources)
        if(src MATCHES "/usr/share/juce/" OR src MATCHES "${SV_JUCE_MODULES}/" OR src MATCHES "juce_[A-Za-z_]+\\.(cpp|mm|c)$")
            set_source_files_properties(${src} TARGET_DIRECTORY ${target}
                PROPERTIES COMPILE_OPTIONS "-w")
        endif()
    endforeach()
endfunction()
