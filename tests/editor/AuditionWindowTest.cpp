// A key's preview of a note on the display, and a track tab clicked before
// the preview is over: the switch lets the note go, and the preview's timed
// end, which comes after the switch replaced the window's view of the track
// it was heard on, touches nothing of it. In the app (a file track added to
// the window) and in a DAW (another instance shown in this one's window).
#include "editor/SorvaneVorizEditor.h"
#include "plugin/SorvaneVorizProcessor.h"
#include "tests/editor/census/WindowOnTake.h"
#include "tests/editor/take/TakeWindow.h"
#include "tests/plugin/FileModeTestSupport.h"
#include "tests/support/juce/TestHome.h"

#include <gtest/gtest.h>

#include <memory>

namespace audition_window_test
{
namespace
{
using windowontake::OnDisplay;

/** Three notes of 1.5 s, so that a key's preview lasts its longest (1.6 s). */
std::shared_ptr<AnalysisResult> longNotes(const char* name)
{
    auto r = std::make_shared<AnalysisResult>();
    r->id = AnalysisResult::nextId();
    r->name = name;
    r->length = 7.0;
    for (int i = 0; i < 3; ++i)
        r->notes.push_back(
            { .start = 0.5 + 2.0 * i, .length = 1.5, .key = 60 + 2 * i, .velocity = 100, .pitch = 60.0 + 2 * i });
    return r;
}

using AuditionOnDisplay = TemporaryHomeTest;

TEST_F(AuditionOnDisplay, ATabClickedDuringAKeysPreviewLetsTheNoteGoAndItsEndComesToNoHarm)
{
    struct Case
    {
        const char* name;
        bool fileMode;
        bool previewOnOther; ///< the preview is heard on the other track, shown first
        juce::KeyPress key;
    };
    const Case cases[] = {
        { "the app: the own track's note, then the added track's tab", true, false,
          juce::KeyPress(juce::KeyPress::upKey) },
        { "a DAW: another instance's note in this window, then the own track's tab", false, true,
          juce::KeyPress(juce::KeyPress::downKey) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SorvaneVorizProcessor own(filemodetest::noModels()), other(filemodetest::noModels());
        for (auto* p : { &own, &other })
        {
            p->fileMode = c.fileMode;
            p->prepareToPlay(44100.0, 512);
            p->setResult(longNotes(p == &own ? "own.wav" : "other.wav"), nullptr, {});
            p->adoptResult();
        }
        OnDisplay d(own);
        auto& h = d.hands;
        auto& w = *d.window;
        ASSERT_EQ(w.trackArea().tabs().contents().tabs.size(), 2u) << "two tracks, two tabs";
        auto& heard = c.previewOnOther ? other : own;
        auto& then = c.previewOnOther ? own : other;
        if (c.previewOnOther)
        {
            ASSERT_TRUE(h.click("track:other"));
            ASSERT_EQ(w.shownTrackDoor(), &other);
        }

        ASSERT_TRUE(h.click("note:1"));
        ASSERT_EQ(w.selection(), std::vector<int> { 1 });
        ASSERT_FALSE(heard.audition.auditionActive.load()) << "the click's own audition ended with its release";
        // The key, and at once the tab: no message is delivered in between,
        // so the preview cannot end before the switch.
        ASSERT_TRUE(w.keyPressed(c.key));
        auto& roll = w.noteView();
        ASSERT_TRUE(roll.timedAuditionPending());
        ASSERT_TRUE(heard.audition.auditionActive.load()) << "the preview sounds";
        ASSERT_EQ(heard.audition.lastNote, 1);

        ASSERT_TRUE(h.click(c.previewOnOther ? "track:own" : "track:other"));
        ASSERT_EQ(w.shownTrackDoor(), &then);
        EXPECT_FALSE(heard.audition.auditionActive.load()) << "the switch let the note go";

        // The preview's end comes on the message loop, after the switch.
        ASSERT_TRUE(takewindow::pumpUntil([&] { return !roll.timedAuditionPending(); }));
        h.settle();
        EXPECT_FALSE(heard.audition.auditionActive.load());
        EXPECT_FALSE(then.audition.auditionActive.load()) << "nothing was heard on the track switched to";
    }
}
} // namespace
} // namespace audition_window_test
