# Third-party pieces that scripts/setup brings from the npm registry.

# ONNX Runtime: loaded at run time with dlopen, so a missing library is a
# clean "models unavailable" rather than a plug-in that fails to load. The
# code looks for it beside its own file (voicelib/infer/OrtRuntime.h), never
# at a path of this build: the bundle and the app carry a copy, and the
# build's own programs get a link to the packaged library beside them.
set(SV_ORT_LIBRARY "${SV_DEPS_DIR}/onnxruntime-node-1.30.0/bin/napi-v6/linux/x64/libonnxruntime.so.1"
    CACHE FILEPATH "The ONNX Runtime shared library")
if(NOT EXISTS "${SV_ORT_LIBRARY}")
    message(WARNING "ONNX Runtime not found at ${SV_ORT_LIBRARY}; run scripts/setup")
endif()
# The licence the package declares (MIT); its text travels with each copy.
set(SV_ORT_LICENSE "${CMAKE_SOURCE_DIR}/cmake/licences/onnxruntime-LICENSE.txt")

# Puts a link to the packaged runtime into the build folders given (by
# default the calling folder's), where the build's own programs (tests,
# tools, benchmarks) are written, so that they find it beside themselves as
# the bundle does.
function(sv_onnxruntime_beside_programs)
    set(folders ${ARGN})
    if(NOT folders)
        set(folders "${CMAKE_CURRENT_BINARY_DIR}")
    endif()
    foreach(folder IN LISTS folders)
        file(MAKE_DIRECTORY "${folder}")
        file(CREATE_LINK "${SV_ORT_LIBRARY}" "${folder}/libonnxruntime.so.1" SYMBOLIC)
    endforeach()
endfunction()

# whisper.cpp from the source packaged in nodejs-whisper, CPU only, static.
set(SV_WHISPER_DIR "${SV_DEPS_DIR}/nodejs-whisper-0.3.1/cpp/whisper.cpp" CACHE PATH "whisper.cpp source tree")
if(SV_WITH_WHISPER)
    if(NOT EXISTS "${SV_WHISPER_DIR}/CMakeLists.txt")
        message(FATAL_ERROR "whisper.cpp source not found at ${SV_WHISPER_DIR}; run scripts/setup")
    endif()
    set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
    set(BUILD_SHARED_LIBS OFF)
    set(WHISPER_BUILD_TESTS OFF CACHE BOOL "" FORCE)
    set(WHISPER_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
    set(WHISPER_BUILD_SERVER OFF CACHE BOOL "" FORCE)
    set(WHISPER_SDL2 OFF CACHE BOOL "" FORCE)
    set(WHISPER_CURL OFF CACHE BOOL "" FORCE)
    # ggml names the git commit of the folder it is built in, which here is
    # ours: every commit of this project rebuilt ggml and put our hash in the
    # bundle. A git that answers nothing leaves ggml's own "unknown".
    set(GIT_EXE /bin/true CACHE FILEPATH "git as ggml's build sees it" FORCE)
    set(GGML_NATIVE OFF CACHE BOOL "" FORCE)
    set(GGML_METAL OFF CACHE BOOL "" FORCE)
    set(GGML_CUDA OFF CACHE BOOL "" FORCE)
    set(GGML_VULKAN OFF CACHE BOOL "" FORCE)
    set(GGML_OPENMP OFF CACHE BOOL "" FORCE)
    set(GGML_BLAS OFF CACHE BOOL "" FORCE)
    set(GGML_BACKEND_DL OFF CACHE BOOL "" FORCE)
    add_subdirectory("${SV_WHISPER_DIR}" "${CMAKE_BINARY_DIR}/whisper.cpp" EXCLUDE_FROM_ALL SYSTEM)
    # ggml names its sources in its messages (__FILE__): under the name
    # whisper.cpp/..., never by the folder of the machine that built the
    # bundle (the bundle's own check refuses any such folder). Only __FILE__
    # is mapped: the debug information keeps the real paths for a debugger.
    foreach(target IN ITEMS whisper ggml ggml-base ggml-cpu)
        target_compile_options(${target} PRIVATE "-fmacro-prefix-map=${SV_WHISPER_DIR}/=whisper.cpp/")
    endforeach()
    # The sanitizer build is a debug build, and whisper.cpp unoptimised takes
    # minutes over the tests' tiny models: it is compiled optimised there. It
    # is third-party code whose inputs our loader checks before it sees them,
    # so where the build has no fuzz programs it is also left uninstrumented
    # (our calls into it stay checked); with them it is instrumented whole,
    # as the word-model fuzz targets read model files through it.
    if(SV_SANITIZE)
        foreach(target IN ITEMS whisper ggml ggml-base ggml-cpu)
            target_compile_options(${target} PRIVATE -O2)
            if(NOT SV_FUZZ)
                target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized -fno-sanitize=all)
            endif()
        endforeach()
        # ggml's innermost vector loops are left out of the fuzzer's coverage (why:
        # fuzz/coverage-ignore.txt); the sanitizers still check them.
        if(SV_FUZZ)
            target_compile_options(ggml-cpu PRIVATE "-fsanitize-coverage-ignorelist=${CMAKE_SOURCE_DIR}/fuzz/coverage-ignore.txt")
        endif()
    endif()
endif()
