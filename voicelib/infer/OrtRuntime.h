// Finding and opening the ONNX Runtime shared library.
//
// The runtime is opened with dlopen on first use instead of being linked, so
// that a machine without it still loads the plug-in and merely reports that
// the learned models are unavailable. The library stays open for the rest of
// the process (sessions and environments live inside it).
//
// Which library: the path in the environment variable SORVANE_ORT_LIBRARY when
// it is set and not empty (tests use it to name a library, or none); else
// "libonnxruntime.so.1" in the folder of the file that holds this code, when
// there is one there: the plug-in bundle carries its own copy beside its .so,
// the app beside its executable, and the build puts a link to the packaged
// library beside every program of its own. Only then the system loader's
// search for "libonnxruntime.so.1". No path of the build tree is compiled in:
// a bundle copied to another machine, or kept after the build folder is gone,
// finds the copy it carries.
#pragma once

#include "platform/onnxruntime/OrtApi.h"

#include <cstdint>
#include <string>

namespace Ort
{

// The API version we ask for. The design targets 31; the runtime we ship
// (1.30) offers 1 to 30, and every entry we call exists in 30.
inline constexpr uint32_t kApiVersion = 30;

// What opening one library gave: the table on success, else an error text
// naming the path and what went wrong.
struct Runtime
{
    const OrtApi* api = nullptr;
    std::string version; // the runtime's own version string, e.g. "1.30.0"
    std::string error;
};

// Opens the library at `libraryPath` and asks it for `apiVersion`. It first
// sets ORT_DISABLE_TELEMETRY=1 in the process environment, so the runtime's
// telemetry never starts (see the .cpp). Never throws; a missing file, a library without the entry point or a version
// the library does not offer come back in `Runtime::error`. [[ any_thread ]]
Runtime loadRuntime(const std::string& libraryPath, uint32_t apiVersion = kApiVersion);

// The file name the runtime library has, beside us or on the search path.
inline constexpr const char* kLibraryName = "libonnxruntime.so.1";

// The folder of the file that holds this code: the plug-in's .so when it is
// loaded as a plug-in, else the program itself. Empty when it cannot be
// told. [[ any_thread ]]
std::string ownFileFolder();

// The library this process uses (see the file comment). [[ any_thread ]]
std::string defaultLibraryPath();

// The process-wide table, opened once from defaultLibraryPath(). Throws
// Ort::Exception with the load error when it cannot be had (and keeps
// throwing it: the outcome is decided once per process). [[ any_thread ]]
const OrtApi& api();

// Whether api() works; when not and `error` is given, why. [[ any_thread ]]
bool runtimeAvailable(std::string* error = nullptr);

} // namespace Ort
