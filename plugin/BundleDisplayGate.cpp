// The bundle's getenv() (the VST3 target is linked with --wrap=getenv, so
// every call to it inside the bundle, JUCE's included, comes here; nothing
// outside the bundle is touched): DISPLAY, when the host names no display,
// reads "none", which Xlib refuses as a display name without opening a
// socket, where JUCE would otherwise fall back to ":0.0" and connect to
// whatever server is there (see plugin/NamedDisplay.h). Every other variable,
// and a DISPLAY that names something, reads as it is.
//
// (Compiled without link-time optimisation: the linker must find the
// wrapper as an ordinary symbol when it redirects the calls.)

#include <cstring>

extern "C" char* __real_getenv(const char* name);

extern "C" __attribute__((used)) char* __wrap_getenv(const char* name)
{
    char* value = __real_getenv(name);
    if ((value == nullptr || *value == '\0') && name != nullptr && std::strcmp(name, "DISPLAY") == 0)
    {
        static char noDisplay[] = "none";
        return noDisplay;
    }
    return value;
}
