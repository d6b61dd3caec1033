/*
 * Scans the environment block for DISPLAY; the prefix includes the equals sign, so a longer
 * variable name does not match.
 */
#include "plugin/NamedDisplay.h"

#include <unistd.h>

#include <cstring>

std::string namedXDisplay()
{
    constexpr const char* prefix = "DISPLAY=";
    const size_t length = std::strlen(prefix);
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        if (std::strncmp(*entry, prefix, length) == 0)
            return *entry + length;
    return {};
}
