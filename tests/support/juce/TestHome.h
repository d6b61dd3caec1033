#pragma once

// Helpers for tests of the process-wide pieces: a temporary home folder (the
// per-user folders follow HOME and the XDG variables) and running the message
// loop until the messages posted so far have been delivered.

#include "tests/support/HomeVariables.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

/** Points HOME and the XDG variables at a fresh temporary folder for the
    fixture's life. */
class TemporaryHomeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = juce::File::createTempFile("home");
        ASSERT_TRUE(home.createDirectory());
        for (const auto& v : homeVariables)
            if (const char* previous = std::getenv(v.name))
                saved.emplace_back(v.name, previous);
        pointHomeVariablesAt(home.getFullPathName().toStdString());
    }

    void TearDown() override
    {
        for (const auto& v : homeVariables)
            ::unsetenv(v.name);
        for (const auto& [name, value] : saved)
            ::setenv(name.c_str(), value.c_str(), 1);
        home.deleteRecursively();
    }

    /** Where the variable `name` points inside the home. */
    juce::File xdg(const char* name) const { return home.getChildFile(juce::String("xdg-") + name); }

    juce::File home;

private:
    std::vector<std::pair<std::string, std::string>> saved;
};

/** Runs the message loop until everything posted before this call has run
    (messages are delivered in order; a marker posted last shows it). The
    calling thread must be the message thread. Gives up after ten seconds so
    a lost message fails the test instead of hanging it. */
inline bool drainMessages()
{
    auto done = std::make_shared<bool>(false);
    juce::MessageManager::callAsync([done] { *done = true; });

    for (int turn = 0; turn < 1000 && !*done; ++turn)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);

    return *done;
}
