#include "voicelib/infer/OrtRuntime.h"

#include "voicelib/infer/Ort.h"

#include <cstdlib>
#include <dlfcn.h>

#ifndef SV_ORT_DEFAULT_LIBRARY
#define SV_ORT_DEFAULT_LIBRARY "libonnxruntime.so.1"
#endif

namespace Ort
{

Runtime loadRuntime(const std::string& libraryPath, uint32_t apiVersion)
{
    Runtime runtime;
    // This runtime starts a telemetry system when the first environment is
    // made: it writes a device id into the user's cache folder and may upload
    // events. Switching it off on the environment afterwards is too late, and
    // the variable below is the only switch it reads beforehand.
    if (const char* off = std::getenv("ORT_DISABLE_TELEMETRY"); off == nullptr || std::string(off) != "1")
        setenv("ORT_DISABLE_TELEMETRY", "1", 1);
    void* handle = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        const char* why = dlerror();
        runtime.error = "loadRuntime: cannot open ONNX Runtime at " + libraryPath + ": " + (why ? why : "unknown");
        return runtime;
    }
    auto getBase = reinterpret_cast<OrtGetApiBaseFunction>(dlsym(handle, "OrtGetApiBase"));
    const OrtApiBase* base = getBase ? getBase() : nullptr;
    if (base == nullptr)
    {
        dlclose(handle);
        runtime.error = "loadRuntime: " + libraryPath + " is not ONNX Runtime (no OrtGetApiBase)";
        return runtime;
    }
    // From here on the library stays open: its static state is initialised
    // and closing it again is not something it is built for.
    const char* version = base->GetVersionString ? base->GetVersionString() : nullptr;
    runtime.version = version ? version : "";
    runtime.api = base->GetApi(apiVersion);
    if (runtime.api == nullptr)
        runtime.error = "loadRuntime: ONNX Runtime " + runtime.version + " at " + libraryPath +
                        " does not offer API version " + std::to_string(apiVersion);
    return runtime;
}

std::string defaultLibraryPath()
{
    const char* chosen = std::getenv("SORVANE_ORT_LIBRARY");
    if (chosen != nullptr && chosen[0] != '\0')
        return chosen;
    return SV_ORT_DEFAULT_LIBRARY;
}

namespace
{
const Runtime& processRuntime()
{
    static const Runtime runtime = loadRuntime(defaultLibraryPath());
    return runtime;
}
} // namespace

const OrtApi& api()
{
    const Runtime& runtime = processRuntime();
    if (runtime.api == nullptr)
        throw Exception(runtime.error, ORT_FAIL);
    return *runtime.api;
}

bool runtimeAvailable(std::string* error)
{
    const Runtime& runtime = processRuntime();
    if (runtime.api == nullptr && error != nullptr)
        *error = runtime.error;
    return runtime.api != nullptr;
}

} // namespace Ort
