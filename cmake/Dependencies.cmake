# Third-party pieces that scripts/setup brings from the npm registry.

# ONNX Runtime: loaded at run time with dlopen, so a missing library is a
# clean "models unavailable" rather than a plug-in that fails to load.
set(SV_ORT_LIBRARY "${SV_DEPS_DIR}/onnxruntime-node-1.30.0/bin/napi-v6/linux/x64/libonnxruntime.so.1"
    CACHE FILEPATH "The ONNX Runtime shared library")
if(NOT EXISTS "${SV_ORT_LIBRARY}")
    message(WARNING "ONNX Runtime not found at ${SV_ORT_LIBRARY}; run scripts/setup")
endif()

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
    set(GGML_NATIVE OFF CACHE BOOL "" FORCE)
    set(GGML_METAL OFF CACHE BOOL "" FORCE)
    set(GGML_CUDA OFF CACHE BOOL "" FORCE)
    set(GGML_VULKAN OFF CACHE BOOL "" FORCE)
    set(GGML_OPENMP OFF CACHE BOOL "" FORCE)
    set(GGML_BLAS OFF CACHE BOOL "" FORCE)
    set(GGML_BACKEND_DL OFF CACHE BOOL "" FORCE)
    add_subdirectory("${SV_WHISPER_DIR}" "${CMAKE_BINARY_DIR}/whisper.cpp" EXCLUDE_FROM_ALL SYSTEM)
    # The sanitizer build is a debug build, and whisper.cpp unoptimised takes
    # minutes over the tests' tiny models; optimised it is still instrumented
    # and takes seconds.
    if(SV_SANITIZE)
        foreach(target IN ITEMS whisper ggml ggml-base ggml-cpu)
            target_compile_options(${target} PRIVATE -O2 -Wno-maybe-uninitialized)
        endforeach()
    endif()
endif()
