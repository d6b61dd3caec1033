#pragma once

// The environment variables the per-user folders follow, and where a test's
// home points each of them (plain C++: the JUCE test main and the helpers of
// single test programs share it).

#include <cstdlib>
#include <string>

/** The variables the per-user folders follow, with where each points inside
    a test's home: never the default places, so a folder that ignores its
    variable shows up. */
struct HomeVariable
{
    const char* name;
    const char* inHome; // empty: the home folder itself
};
inline constexpr HomeVariable homeVariables[] = {
    { "HOME", "" },
    { "XDG_CONFIG_HOME", "xdg-config" },
    { "XDG_DATA_HOME", "xdg-data" },
    { "XDG_CACHE_HOME", "xdg-cache" },
    { "XDG_STATE_HOME", "xdg-state" },
};

/** Points HOME and the XDG base-directory variables at `home`. */
inline void pointHomeVariablesAt(const std::string& home)
{
    for (const auto& v : homeVariables)
        ::setenv(v.name, (*v.inHome == 0 ? home : home + "/" + v.inHome).c_str(), 1);
}
