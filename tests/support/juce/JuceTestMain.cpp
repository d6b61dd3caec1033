// GoogleTest main for programs that use JUCE: a message manager exists for the
// whole run, and this thread is its message thread. HOME and the XDG variables
// point into a fresh temporary folder first, so that the process-wide settings
// store and the log never touch the real user's folders, and the link folder
// the instances meet in is the program's own.
#include "tests/support/HomeVariables.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    std::string pattern = (std::filesystem::temp_directory_path() / "sv-test-home-XXXXXX").string();
    const char* home = ::mkdtemp(pattern.data());
    if (home == nullptr)
        return 1;
    pointHomeVariablesAt(home);
    // Test programs run side by side: each keeps its instances' link files to
    // itself, or one program's tracks show in another's scale menu.
    ::setenv("SORVANE_LINK_FOLDER", (std::string(home) + "/tavro-link").c_str(), 1);

    // Headless programs reach no X display. With DISPLAY unset JUCE tries
    // ":0.0", which on a machine running window tests may be another test
    // program's private server: it goes away mid-run and takes this process
    // with it ("XIO: fatal IO error"). A name without a colon is refused by
    // Xlib at once. The window tests' wrapper sets DISPLAY to its own server.
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        ::setenv("DISPLAY", "none", 1);

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return result;
}
