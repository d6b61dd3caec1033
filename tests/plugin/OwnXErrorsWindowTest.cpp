// The plug-in's window inside a host, on a real (virtual) display: a window
// of the host's that takes the focus from ours and is destroyed while our
// window handles the loss (as the window manager's frame of a host's window
// that the user closes) fails our focus query, and that error must not reach
// the host's X error handler, which in a DAW ends the process.
#include "editor/SorvaneVorizEditor.h"
#include "plugin/SorvaneVorizProcessor.h"
#include "tests/plugin/FileModeTestSupport.h"
#include "tests/plugin/ProcessorHarness.h"
#include "tests/support/XWindows.h"
#include "tests/support/juce/PluginConnection.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// The plug-in's window on the desktop with the keyboard focus.
struct FocusedWindow
{
    SorvaneVorizProcessor processor { filemodetest::noModels() };
    std::unique_ptr<SorvaneVorizEditor> editor { dynamic_cast<SorvaneVorizEditor*>(processor.createEditor()) };

    bool open()
    {
        editor->addToDesktop(0);
        editor->setVisible(true);
        if (!harness::pumpUntil([&] { return editor->getPeer() != nullptr && editor->isShowing(); }))
            return false;
        // The window takes the keys once, at its first tick after it shows:
        // its timer's own first tick would take the focus back from the
        // host's window at any later turn.
        editor->timerCallback();
        const auto handle = reinterpret_cast<unsigned long>(editor->getPeer()->getNativeHandle());
        return harness::pumpUntil([&] {
            if (!focused())
                giveInputFocus(handle);
            return focused();
        });
    }

    bool focused() const { return editor->getPeer() != nullptr && editor->getPeer()->isFocused(); }

    ~FocusedWindow()
    {
        editor->removeFromDesktop();
        harness::pumpUntil([&] { return editor->getPeer() == nullptr; });
        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    }
};
} // namespace

TEST(OwnXErrors, AHostWindowGoneWhileOurWindowLosesTheFocusLeavesTheHostsHandlerAlone)
{
    FocusedWindow window;
    ASSERT_TRUE(window.open()) << "our window has the focus";
    HostSide host;
    ASSERT_TRUE(host.open());

    {
        FocusRace race(host.window(), [&host] { host.destroyWindow(); });
        host.focusWindow();
        ASSERT_TRUE(harness::pumpUntil([&] { return race.staged() && !window.focused(); }))
            << "our window handled the loss of the focus, and the host's window went as it asked";
    }
    EXPECT_EQ(host.otherErrors(), 0) << "our focus query's error reached the host's handler: "
                                     << host.lastOtherError();

    // The host's own errors are still its handler's.
    host.askAboutWindow();
    EXPECT_EQ(host.ownErrors(), 1);
    EXPECT_EQ(host.otherErrors(), 0);
}

TEST(OwnXErrors, AFailedSharedMemoryAttachStillReachesTheHandlerThatWaitsForIt)
{
    // JUCE learns whether the server shares memory with it from the error of
    // an attach, caught by a handler of its own set for that moment.
    FocusedWindow window;
    ASSERT_TRUE(window.open());
    HostSide host;
    ASSERT_TRUE(host.open());
    ASSERT_TRUE(failSharedMemoryAttach()) << "the server has MIT-SHM";
    EXPECT_EQ(host.otherErrors(), 1);
    EXPECT_EQ(host.ownErrors(), 0);
}
