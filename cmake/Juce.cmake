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

# The bundle brings along what not every Linux DAW has: FFTW, FLAC, Vorbis,
# Ogg, FreeType (with Brotli) and zlib are linked from Debian's static
# archives, each of which links into a shared object whose symbols are all
# local (tried with `gcc -shared -Wl,--version-script` over the whole
# archive: no relocation that needs position-independent code fails).
# Debian's libpng16.a and libjpeg.a are not position-independent (both
# address stderr with R_X86_64_PC32 relocations, refused in a shared
# object), and ALSA has no static archive: those three stay system
# libraries, with the C and C++ runtimes and the loader. The README lists
# them and a test holds the bundle to that list. The archives in the order a
# static link wants: each before the ones it uses.
add_library(sv_static_system_libraries INTERFACE)
# JUCE's module targets name the shared FreeType and zlib themselves; the
# archives take their place (their headers stay).
if(NOT TARGET pkgconfig_juce_graphics_LINUX_DEPS)
    message(FATAL_ERROR "JUCE no longer defines pkgconfig_juce_graphics_LINUX_DEPS; see how its modules link FreeType now")
endif()
set_property(TARGET pkgconfig_juce_graphics_LINUX_DEPS PROPERTY INTERFACE_LINK_LIBRARIES "")
set_property(TARGET pkgconfig_juce_graphics_LINUX_DEPS PROPERTY INTERFACE_LINK_OPTIONS "")
get_target_property(sv_core_links juce_core INTERFACE_LINK_LIBRARIES)
list(REMOVE_ITEM sv_core_links z)
set_property(TARGET juce_core PROPERTY INTERFACE_LINK_LIBRARIES "${sv_core_links}")
foreach(name IN ITEMS freetype FLAC vorbisenc vorbisfile vorbis ogg fftw3f brotlidec brotlicommon z)
    find_library(SV_STATIC_${name} NAMES lib${name}.a REQUIRED)
    target_link_libraries(sv_static_system_libraries INTERFACE "${SV_STATIC_${name}}")
endforeach()
pkg_check_modules(SV_SHARED_IMAGES REQUIRED IMPORTED_TARGET libpng libjpeg)
target_link_libraries(sv_static_system_libraries INTERFACE PkgConfig::SV_SHARED_IMAGES m)
target_include_directories(sv_static_system_libraries SYSTEM INTERFACE
    ${SV_SYSTEM_CODECS_INCLUDE_DIRS} ${SV_FREETYPE_INCLUDE_DIRS} ${SV_FFTW_INCLUDE_DIRS})
target_compile_options(sv_static_system_libraries INTERFACE
    ${SV_SYSTEM_CODECS_CFLAGS_OTHER} ${SV_FREETYPE_CFLAGS_OTHER} ${SV_FFTW_CFLAGS_OTHER})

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
target_link_libraries(sv_juce_options INTERFACE sv_static_system_libraries
    PkgConfig::SV_ALSA Threads::Threads ${CMAKE_DL_LIBS})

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
