// The app's window closed by the window manager on a real (virtual) display
// under twm: the close is obeyed whenever it comes, also when the app was
// asking the display something at that moment.
#include "app/AppInstance.h"

#include "tests/plugin/NullAudioDevice.h"
#include "tests/support/XWindows.h"
#include "tests/support/juce/TestHome.h"

#include <gtest/gtest.h>

namespace
{
namespace closing
{
unsigned long xHandle(const juce::Component& window)
{
    auto* peer = window.getPeer();
    return peer != nullptr ? reinterpret_cast<unsigned long>(peer->getNativeHandle()) : 0ul;
}

/** Runs the message loop until `done` holds (a give-up at ten seconds). */
template <typename Done>
bool pumpUntil(Done&& done)
{
    for (int turn = 0; turn < 1000 && !done(); ++turn)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    return done();
}
} // namespace closing

class AppClose : public TemporaryHomeTest
{
protected:
    /** The app started (its window painted, its start done) and shown by the
        window manager, its close button counted into `closes`. */
    std::unique_ptr<AppInstance> startApp()
    {
        AppInstance::Options options;
        options.deviceTypes = [](juce::AudioDeviceManager& m) {
            m.addAudioDeviceType(
                std::make_unique<NullAudioDeviceType>(std::vector<NullAudioDeviceType::Device> { { "Null out", {} } }));
        };
        options.onClose = [this] { ++closes; };
        auto app = std::make_unique<AppInstance>(std::move(options));
        EXPECT_TRUE(closing::pumpUntil([&] { return app->started() && xWindowViewable(closing::xHandle(app->window())); }));
        return app;
    }

    int closes = 0;
};

// Once in a hundred and twenty starts under load, a click on twm's close
// left the app running, its window drawn. The app asks the display
// questions all the time (where the pointer is, for its tooltips, eight
// times a second); the display's library reads whatever came before the
// answer into its own queue, and JUCE's message loop, which only wakes when
// the connection has something to read, never looked there: a close that
// came during such a question waited until some later event happened to
// wake the loop, which an idle window may never get. Here the close comes,
// and the app asks where the pointer is before its loop turns again.
TEST_F(AppClose, ACloseThatCameWhileTheAppAskedTheDisplaySomethingIsObeyed)
{
    auto app = startApp();
    ASSERT_TRUE(app != nullptr && app->started());
    const auto window = closing::xHandle(app->window());
    ASSERT_NE(window, 0ul);
    ASSERT_EQ(closes, 0);

    ASSERT_TRUE(sendCloseRequest(window));
    // The answer comes after the close on the app's connection: the close
    // is read with it, into Xlib's queue, and the connection is left with
    // nothing to read.
    (void) juce::Desktop::getMousePosition();

    // The message loop looks at its files once, without waiting: the close
    // is there to be handled, as it is when the loop sleeps and nothing
    // else comes from the display.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(0);
    EXPECT_EQ(closes, 1) << "the close waits in Xlib's queue, which the loop does not look at";
}
} // namespace
