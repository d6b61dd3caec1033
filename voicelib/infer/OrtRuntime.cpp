#include "voicelib/infer/OrtRuntime.h"

#include "voicelib/infer/Ort.h"

#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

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

std::string ownFileFolder()
{
    // dladdr of a function of ours names the object it lies in. For a shared
    // object (the plug-in) that is the path it was opened from; for the main
    // program glibc gives argv[0], which may be relative or a bare name found
    // on PATH, so the program's own file comes from /proc/self/exe instead.
    Dl_info info {};
    link_map* object = nullptr;
    std::string file;
    if (dladdr1(reinterpret_cast<void*>(&ownFileFolder), &info, reinterpret_cast<void**>(&object), RTLD_DL_LINKMAP) !=
            0 &&
        object != nullptr && object->l_name != nullptr && object->l_name[0] != '\0')
    {
        // (A host may have opened it through a relative path or a link.)
        char* real = ::realpath(object->l_name, nullptr);
        file = real != nullptr ? real : object->l_name;
        std::free(real);
    }
    else
    {
        std::vector<char> path(4096);
        const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
        if (n > 0)
            file.assign(path.data(), static_cast<size_t>(n));
    }
    const auto slash = file.find_last_of('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

std::string defaultLibraryPath()
{
    const char* chosen = std::getenv("SORVANE_ORT_LIBRARY");
    if (chosen != nullptr && chosen[0] != '\0')
        return chosen;
    if (const auto folder = ownFileFolder(); !folder.empty())
    {
        const std::string beside = folder + "/" + kLibraryName;
        struct stat st
        {};
        if (::stat(beside.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return beside;
    }
    return kLibraryName;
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
