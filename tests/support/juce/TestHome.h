#pragma once

// Helpers for tests of the process-wide pieces: a temporary home folder (the
// per-user folders follow HOME) and running the message loop until the
// messages posted so far have been delivered.

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <functional>
#include <string>

/** Points HOME at a fresh temporary folder for the fixture's life. */
class TemporaryHomeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = juce::File::createTempFile("home");
        ASSERT_TRUE(home.createDirectory());
        if (const char* previous = std::getenv("HOME"))
            savedHome = previous;
        ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        if (savedHome.empty())
            ::unsetenv("HOME");
        else
            ::setenv("HOME", savedHome.c_str(), 1);
        home.deleteRecursively();
    }

    juce::File home;

private:
    std::string savedHome;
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
