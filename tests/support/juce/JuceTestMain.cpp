// GoogleTest main for programs that use JUCE: a message manager exists for the
// whole run, and this thread is its message thread. HOME and the XDG variables
// point into a fresh temporary folder first, so that the process-wide settings
// store and the log never touch the real user's folders.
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

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return result;
}
