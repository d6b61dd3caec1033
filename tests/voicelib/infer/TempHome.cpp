// Every test in this program runs with HOME pointed at a fresh temporary
// folder, set before anything can create an ONNX Runtime environment. The
// runtime must leave nothing in the user's home folder (its telemetry would
// write a device id there), and the tests check that against this folder
// without touching the real one.
#include "tests/voicelib/infer/TempHome.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace
{
struct TempHome
{
    std::filesystem::path path;
    TempHome()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "sv-infer-home-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary home folder");
        path = pattern;
        setenv("HOME", path.c_str(), 1);
        // The runtime prefers this over HOME for its cache folder.
        setenv("XDG_CACHE_HOME", (path / "xdg-cache").c_str(), 1);
        // Our loader must switch the runtime's telemetry off by itself.
        unsetenv("ORT_DISABLE_TELEMETRY");
    }
    ~TempHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

TempHome& home()
{
    static TempHome instance;
    return instance;
}

// Runs before main, so before any test can reach the runtime.
const bool homeSet = (home(), true);
} // namespace

std::filesystem::path testHome()
{
    return home().path;
}
