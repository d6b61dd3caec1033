/*
 * Builds the plugin's editor window over a real processor, without a screen, and checks where its
 * regions stand, what it shows and what it leaves behind when it closes. A window test makes a
 * processor from a set of analysis seams, sets the state the window should open with, opens the
 * window, and then compares component bounds, pixels or processor flags. Changes made after
 * opening reach the window through a direct timer tick or by pumping the message queue, so those
 * steps come before the checks. The window refers to its processor and has to be destroyed first.
 * The last tests need no window: they run tables through the update stamp's rules and the shortcut
 * text conversion.
 */
#include "editor/EditorLayout.h"
#include "editor/SorvaneVorizEditor.h"
#include "tests/plugin/FileModeTestSupport.h"
#include "tests/plugin/ProcessorHarness.h"
#include "tests/support/SyntheticTake.h"
#include "tests/support/juce/TestHome.h"
#include "ui/Palette.h"
#include "views/RollGeometry.h"
#include "ui/ShortcutText.h"
#include "updater/Updater.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>

namespace sorvane_voriz_editor_test
{

namespace
{
// The caller owns the window and must let it go before `p`. A failed cast is recorded with EXPECT
// rather than ASSERT, because ASSERT can only be used in functions returning void; the caller then
// receives null.
std::unique_ptr<SorvaneVorizEditor> openWindow(SorvaneVorizProcessor& p)
{
    auto* editor = dynamic_cast<SorvaneVorizEditor*>(p.createEditor());
    EXPECT_NE(editor, nullptr) << "the product's own window, not a generic one";
    return std::unique_ptr<SorvaneVorizEditor>(editor);
}

// Searches direct children only and returns the first whose name matches exactly, or null, so a
// component nested deeper is not found.
juce::Component* child(juce::Component& parent, const juce::String& name)
{
    for (auto* c : parent.getChildren())
        if (c->getName() == name)
            return c;
    return nullptr;
}

// Matches the text on the button, not the component's name; children that are not text buttons
// fail the cast and are skipped.
juce::TextButton* button(juce::Component& parent, const juce::String& text)
{
    for (auto* c : parent.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*>(c); b != nullptr && b->getButtonText() == text)
            return b;
    return nullptr;
}

/** Every placed member stands where the layout function puts it. */
void expectLaidOut(SorvaneVorizEditor& w)
{
    // The expected rectangles come from the window's current layout input, so this works at
    // whatever size the test has set. It proves that the components agree with the layout
    // function, not that the function's own numbers are right.
    const auto l = layOutEditor(w.layoutInput());
    struct Case
    {
        const char* name;
        juce::Component* c;
        juce::Rectangle<int> want;
    };
    const Case cases[] = {
        { "gear", child(w, "gear"), l.gear },
        { "keys", button(w, "?"), l.keys },
        { "Words", button(w, "Words"), l.words },
        { "Edit", button(w, "Edit"), l.edits },
        { "Spectrum", button(w, "Spectrum"), l.spectrum },
        { "Original", button(w, "Original"), l.original },
        { "Edited", button(w, "Edited"), l.edited },
        { "find box", child(w, "find box"), l.find },
        { "play", child(w, "Play"), l.play },
        { "notes chip", child(w, "notes chip"), l.notesChip },
        { "audio chip", child(w, "audio chip"), l.audioChip },
        { "mix slider", child(w, "mix slider"), l.mix },
        { "step panel", &w.stepPanelComponent(), l.sidePanel },
        { "roll", &w.roll(), l.roll },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A missing component ends this helper at once, before its bounds are read; the calling
        // test still carries on with the failure recorded.
        ASSERT_NE(c.c, nullptr);
        EXPECT_EQ(c.c->getBounds(), c.want);
    }
}

/** A transcriber that holds its job until the test lets it go. */
struct HeldTranscriber
{
    struct Gate
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool released = false;
    };
    // Shared with the lambda that `seams()` hands out, so the mutex and flags live as long as
    // either side still uses them.
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();

    Analysis::Seams seams() const
    {
        auto seams = filemodetest::noModels();
        // Runs as the analysis job. It captures the gate by value, announces that it has started,
        // then blocks; waiting gives up the mutex, which is what lets `waitUntilEntered()` and
        // `release()` take it.
        seams.transcribe = [g = gate](const std::vector<float>&, double, const std::function<void(double)>&) {
            std::unique_lock<std::mutex> lock(g->mutex);
            g->entered = true;
            g->changed.notify_all();
            g->changed.wait(lock, [&] { return g->released; });
            // Once let go, the job finishes with an empty transcription, whatever audio it was
            // given.
            return voice::Transcription {};
        };
        return seams;
    }
    // Has no time limit, so an analysis using these seams must already have been asked for. On
    // return the job is known to be inside the transcriber.
    void waitUntilEntered()
    {
        std::unique_lock<std::mutex> lock(gate->mutex);
        gate->changed.wait(lock, [&] { return gate->entered; });
    }
    // The flag stays set, so a release that comes before the job starts waiting is not lost, and
    // later jobs on the same gate pass straight through.
    void release()
    {
        const std::lock_guard<std::mutex> lock(gate->mutex);
        gate->released = true;
        gate->changed.notify_all();
    }
};

using EditorWindow = TemporaryHomeTest;

TEST_F(EditorWindow, OpensAtItsFirstSizeWithEveryRegionInItsPlaceInBothModes)
{
    for (const bool fileMode : { true, false })
    {
        SCOPED_TRACE(fileMode ? "the app (file mode)" : "a DAW");
        SorvaneVorizProcessor p(filemodetest::noModels());
        // Set before the window opens, so that the window is built for the mode under test.
        p.fileMode = fileMode;
        auto w = openWindow(p);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->getWidth(), 1100);
        EXPECT_EQ(w->getHeight(), 620);
        auto* limits = w->getConstrainer();
        ASSERT_NE(limits, nullptr);
        EXPECT_EQ(limits->getMinimumWidth(), 960);
        EXPECT_EQ(limits->getMinimumHeight(), 480);
        EXPECT_EQ(limits->getMaximumWidth(), 3000);
        EXPECT_EQ(limits->getMaximumHeight(), 2000);
        EXPECT_NE(dynamic_cast<ChipLook*>(&w->getLookAndFeel()), nullptr);
        EXPECT_TRUE(p.analysis.prepareWanted.load()) << "the window asks for the models";

        auto* open = button(*w, juce::String::fromUTF8("Open audio\xe2\x80\xa6"));
        ASSERT_NE(open, nullptr);
        // `isVisible()` reads the component's own flag, so it gives an answer although the window
        // is never put on a desktop.
        EXPECT_EQ(open->isVisible(), fileMode);
        EXPECT_EQ(child(*w, "Capture")->isVisible(), !fileMode);
        EXPECT_FALSE(button(*w, "Transcribe")->isVisible());
        EXPECT_TRUE(button(*w, "Edited")->getToggleState());
        EXPECT_FALSE(button(*w, "Original")->getToggleState());
        EXPECT_EQ(w->playButtonForTests().getTooltip().startsWith("Play / pause: through ARA"), !fileMode);
        EXPECT_EQ(w->gearForTests().getTooltip(), "Settings (Ctrl+,)");
        EXPECT_FALSE(w->overviewComponent().isVisible()) << "no notes yet";
        expectLaidOut(*w);

        // Paint the whole window headless and probe its solid fills: the
        // ground behind the roll, and the accent underline of "Edited",
        // which is on (its top 10 px below the header row's centre).
        const auto image = w->createComponentSnapshot(w->getLocalBounds());
        const auto edited = button(*w, "Edited")->getBounds();
        // The roll's own ground shows on a black key's row between two grid
        // lines (its first second, C#4).
        const auto& rollGeometry = w->noteView().geometry();
        // The geometry counts from the roll's corner while the snapshot counts from the window's,
        // so the roll's position is added.
        const auto rollGround =
            w->roll().getBounds().getTopLeft() +
            juce::Point<int>(static_cast<int>(rollGeometry.xOf(0.5)), static_cast<int>(rollGeometry.yOf(61.0)));
        EXPECT_EQ(image.getPixelAt(rollGround.x, rollGround.y).getARGB(), palette::ground);
        EXPECT_EQ(image.getPixelAt(edited.getCentreX(), edited.getCentreY() + 10).getARGB(), palette::accent);
        // Probed at the same height as the "Edited" underline, so the accent there belongs to the
        // button that is on and is not a line across the whole row.
        EXPECT_NE(
            image.getPixelAt(button(*w, "Original")->getBounds().getCentreX(), edited.getCentreY() + 10).getARGB(),
            palette::accent);
    }
}

TEST_F(EditorWindow, ResizedToTheMinimumAndLargerEveryRegionFollows)
{
    SorvaneVorizProcessor p(filemodetest::noModels());
    p.fileMode = true;
    p.spectrumShown = true;
    auto w = openWindow(p);
    // The first size is the window's minimum and the last its maximum, so both ends of the
    // permitted range are laid out.
    for (const auto& size : { juce::Point<int>(960, 480), juce::Point<int>(1600, 900), juce::Point<int>(3000, 2000) })
    {
        SCOPED_TRACE(size.toString());
        w->setSize(size.x, size.y);
        expectLaidOut(*w);
        EXPECT_TRUE(w->spectrumComponent().isVisible());
        // The strip is not in the table of `expectLaidOut()`, so it is compared here.
        EXPECT_EQ(w->spectrumComponent().getBounds(), layOutEditor(w->layoutInput()).spectrumStrip);
    }
}

TEST_F(EditorWindow, AHostThatSizesItBelowItsLimitsGetsItAtItsSmallestLaidOutThere)
{
    // A host's frame that gives the window its own size without asking the
    // window's limits, as JUCE's VST3 wrapper does with the size Ardour's
    // X11 view hands it.
    SorvaneVorizProcessor p(filemodetest::noModels());
    auto w = openWindow(p);
    juce::Component frame;
    frame.addAndMakeVisible(*w);
    struct Case
    {
        juce::Point<int> asked, kept;
    };
    // Each axis is held to its minimum separately: 700 x 366 is raised on both, 1200 x 400 only in
    // height to 480, 900 x 700 only in width to 960. The last two already fit and must come back
    // unchanged.
    const Case cases[] = {
        { { 700, 366 }, { 960, 480 } },   { { 800, 416 }, { 960, 480 } },  { { 1200, 400 }, { 1200, 480 } },
        { { 900, 700 }, { 960, 700 } },   { { 1100, 620 }, { 1100, 620 } }, { { 960, 480 }, { 960, 480 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.asked.toString());
        frame.setSize(c.asked.x, c.asked.y);
        // A plain `setBounds()` does not consult the constrainer, so the window has to correct the
        // size itself.
        w->setBounds(frame.getLocalBounds());
        EXPECT_EQ(w->getBounds(), juce::Rectangle<int>(0, 0, c.kept.x, c.kept.y));
        // The layout must work from the kept size; using the asked one would place regions for a
        // window smaller than the real one.
        EXPECT_EQ(w->layoutInput().width, c.kept.x);
        EXPECT_EQ(w->layoutInput().height, c.kept.y);
        expectLaidOut(*w);
    }
    // The frame only points at the window, which `w` owns, so the two are parted while both are
    // alive.
    frame.removeChildComponent(w.get());
}

TEST_F(EditorWindow, TheOverviewStripFollowsTheShownTakesNotes)
{
    const auto take = svtest::makeSyntheticTake({}, { { 0.2, 0.5, 60.0 }, { 0.8, 0.5, 62.0 } });
    harness::TruthTranscriber truth(take);
    SorvaneVorizProcessor p(truth.seams());
    p.fileMode = true;
    auto w = openWindow(p);
    EXPECT_FALSE(w->overviewComponent().isVisible());

    p.analysis.analyse(std::make_shared<std::vector<float>>(take.samples), take.sampleRate, 0.0, "take");
    // The analysis ends on another thread and its result arrives through the message queue, so
    // messages must be pumped before the window can show it.
    ASSERT_TRUE(harness::pumpUntil([&] { return w->shownResultForTests() != nullptr; }))
        << "the analysis's completion reaches the open window";
    EXPECT_TRUE(w->overviewComponent().isVisible());
    // Fixed numbers for the opening size of 1100 x 620: the strip covers x 0 to 800 and y 528 to
    // 546. `expectLaidOut()` does not cover it.
    EXPECT_EQ(w->overviewComponent().getBounds(), juce::Rectangle<int>(0, 528, 800, 18));
    expectLaidOut(*w);
}

TEST_F(EditorWindow, TheRollShowsTheTracksTakeFittedAndItsEdits)
{
    const auto take = svtest::makeSyntheticTake({}, { { 0.2, 0.5, 60.0 }, { 0.8, 0.5, 62.0 }, { 1.4, 0.4, 67.0 } });
    harness::TruthTranscriber truth(take);
    SorvaneVorizProcessor p(truth.seams());
    p.fileMode = true;
    auto w = openWindow(p);
    EXPECT_EQ(w->noteView().result(), nullptr);

    p.analysis.analyse(std::make_shared<std::vector<float>>(take.samples), take.sampleRate, 0.0, "take");
    // The first condition matters: before the analysis ends the roll's result is null, and two
    // nulls would compare equal and end the wait at once.
    ASSERT_TRUE(harness::pumpUntil([&] {
        return p.leadResult() != nullptr && w->noteView().result() == p.leadResult();
    })) << "the roll shows what the lead renders";
    auto& roll = w->noteView();
    // The part of the roll right of the keys and below the ruler; a note beneath either would not
    // count as in view.
    const juce::Rectangle<float> noteArea(RollGeometry::keysWidth, RollGeometry::rulerHeight,
                                          roll.getWidth() - RollGeometry::keysWidth,
                                          roll.getHeight() - RollGeometry::rulerHeight);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(noteArea.contains(roll.noteRect(i))) << "note " << i << " fitted into view";

    // An edit the track takes reaches the roll with the window's next tick.
    NoteEdit up;
    // A hundred cents is one semitone, so the third note, sung at 67, must be drawn at 68.
    up.cents = 100.0;
    p.setLeadEdits({ { 2, up } });
    // Called directly, so the test does not depend on when the real timer fires.
    w->timerCallback();
    EXPECT_NEAR(roll.editOf(2), 100.0, 1e-9);
    EXPECT_NEAR(roll.noteRect(2).getCentreY(), roll.geometry().yOf(68.0), 0.5f);
}

TEST_F(EditorWindow, TheRollDrawsTheLiveLineWhileACaptureRuns)
{
    SorvaneVorizProcessor p(filemodetest::noModels());
    p.fileMode = false;
    auto w = openWindow(p);
    auto& roll = w->noteView();
    const auto& g = roll.geometry();
    // No take yet: the capture thread writes 440 Hz into slots 1 s .. 3 s,
    // publishing the block as it does.
    {
        auto& line = p.liveLine;
        line.blocks[0] = std::make_unique<float[]>(LiveLine::kBlockSlots);
        for (int slot = 100; slot < 300; ++slot)
            line.blocks[0][slot] = 440.0f;
        // Published with release order after the slots are filled, so a reader that acquires the
        // pointer also sees the pitches. The generation is raised last, once there is something to
        // read.
        line.published[0].store(line.blocks[0].get(), std::memory_order_release);
        line.generation.fetch_add(1);
    }
    w->timerCallback();
    const auto image = roll.createComponentSnapshot(roll.getLocalBounds());
    // 440 Hz is MIDI 69. Half a pixel is taken off because a pixel's centre lies half a pixel
    // below its top edge.
    const int y = static_cast<int>(std::lround(g.yOf(69.0) - 0.5f));
    // Takes the brightest of three neighbouring rows, so a line that falls between two pixel rows
    // is still found.
    auto lit = [&](double seconds) {
        const int x = static_cast<int>(g.xOf(seconds));
        float most = 0.0f;
        for (int dy = -1; dy <= 1; ++dy)
            most = std::max(most, image.getPixelAt(x, y + dy).getBrightness());
        return most;
    };
    EXPECT_GT(lit(2.0), 0.3f) << "the line at A4 while the capture runs";
    EXPECT_LT(lit(3.5), 0.15f) << "nothing where nothing was heard";

    // A file-mode track captures nothing: no line is handed in.
    SorvaneVorizProcessor app(filemodetest::noModels());
    app.fileMode = true;
    EXPECT_EQ(static_cast<TrackDoor&>(app).liveCaptureLine(), nullptr);
}

TEST_F(EditorWindow, BuiltAndDestroyedFiftyTimesOverOneProcessor)
{
    SorvaneVorizProcessor p(filemodetest::noModels());
    for (int round = 0; round < 50; ++round)
    {
        auto w = openWindow(p);
        // Opening the window installs this callback and closing it must clear it; one left set
        // would call into a destroyed window. Repeating the cycle also shows that a closed window
        // does not hinder the next.
        ASSERT_TRUE(p.analysis.onEditorChanged != nullptr);
        w.reset();
        ASSERT_TRUE(p.analysis.onEditorChanged == nullptr) << "round " << round;
    }
    // The request for the models outlives the windows that made it.
    EXPECT_TRUE(p.analysis.prepareWanted.load());
}

// The window opens while the analysis thread is busy (the constructor never
// waits on it) and closes mid-transcription; the job's completion and its
// notification then run with no window. Half the rounds destroy the
// processor before its queued notification is delivered. Under the
// sanitizer build any call into the dead window fails the test.
TEST_F(EditorWindow, ClosedMidTranscriptionLeavesNothingPointingAtIt)
{
    const auto audio = std::make_shared<std::vector<float>>(4800, 0.1f);
    for (int round = 0; round < 50; ++round)
    {
        SCOPED_TRACE(round);
        HeldTranscriber held;
        // Held by pointer so that the processor can be destroyed partway through a round.
        auto p = std::make_unique<SorvaneVorizProcessor>(held.seams());
        p->fileMode = true;
        p->analysis.analyse(audio, 48000.0, 0.0, "take");
        // Without this the window might open and close before the job had begun, and the round
        // would not test a closing mid-transcription.
        held.waitUntilEntered();

        auto w = openWindow(*p);
        w.reset();
        // Must come before the processor is destroyed, which waits for the job; a job still held
        // would never end.
        held.release();
        if (round % 2 == 0)
        {
            auto& analysis = p->analysis;
            // Here the processor is still alive when the notification is delivered, so it runs
            // against a live analysis with no window.
            ASSERT_TRUE(harness::pumpUntil([&] { return analysis.jobsEnded.load() >= 1; }));
            ASSERT_TRUE(drainMessages());
            p.reset();
        }
        else
        {
            p.reset(); // waits for the job; its notification is still queued
            ASSERT_TRUE(drainMessages());
        }
    }
}

TEST_F(EditorWindow, AsksForNoUpdateCheckWithoutAnUpdateAddress)
{
    auto& updater = Updater::instance();
    // The updater is one object for the whole process, so a check asked for by an earlier test
    // would make the later expectations meaningless.
    ASSERT_FALSE(updater.checkAsked());
    {
        SorvaneVorizProcessor p(filemodetest::noModels());
        auto w = openWindow(p); // no stamp: a check would be due

        // Nothing to offer: the notice stays hidden and opens no card.
        auto* notice = w->findChildWithID("sorvane.updateNotice");
        ASSERT_NE(notice, nullptr);
        EXPECT_FALSE(notice->isVisible());
        const int children = w->getNumChildComponents();
        w->headerArea().showUpdateCard();
        ASSERT_TRUE(drainMessages());
        // An unchanged child count after the queue has drained shows that no card was added, at
        // once or by a queued message.
        EXPECT_EQ(w->getNumChildComponents(), children);
    }
    EXPECT_FALSE(updater.checkAsked());
    EXPECT_FALSE(updater.isThreadRunning());
    // With an address and a key the window's call only asks; the updater's
    // own tests serve that check from 127.0.0.1.
}

TEST(UpdateStamp, DueTable)
{
    // A fixed time keeps the table independent of the clock. A check is due with no stamp, with a
    // stamp later than now, or once a full 86400 s have passed; one second less is not enough.
    const int64_t now = 1'800'000'000;
    struct Case
    {
        const char* name;
        int64_t stamp;
        bool due;
    };
    const Case cases[] = {
        { "no stamp", 0, true },
        { "in the future", now + 5, true },
        { "86400 s old", now - 86400, true },
        { "86399 s old", now - 86399, false },
        { "just checked", now, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Updater::isDue(c.stamp, now), c.due);
    }
}

TEST(UpdateStamp, ReadsOnlyWhatAStampCanBe)
{
    // This only picks an unused name; the directory is created by the next step.
    const auto folder = juce::File::createTempFile("stamps");
    ASSERT_TRUE(folder.createDirectory());
    struct Case
    {
        const char* name;
        const char* text;
        int64_t want;
    };
    // Unusable text reads as 0, which counts as no stamp. Leading digits are kept, so "123abc"
    // gives 123, and a number too large for 64 bits gives 0 rather than the nearest limit.
    const Case cases[] = {
        { "a stamp", "1700000000", 1700000000 },
        { "trimmed", " 42\n", 42 },
        { "empty", "", 0 },
        { "not a number", "tomorrow", 0 },
        { "negative (so a check is due)", "-5", -5 },
        { "the leading integer", "123abc", 123 },
        { "with a sign", "+42", 42 },
        { "past 64 bits", "99999999999999999999", 0 },
        { "the largest", "9223372036854775807", 9223372036854775807 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = folder.getChildFile("update-checked");
        ASSERT_TRUE(file.replaceWithText(c.text));
        EXPECT_EQ(Updater::readStamp(file), c.want);
    }
    EXPECT_EQ(Updater::readStamp(folder.getChildFile("missing")), 0);

    // A huge file at the stamp's path is not read at all (a sparse 8 GB file
    // would take the host's message thread minutes to read).
    const auto huge = folder.getChildFile("huge");
    // The content is a valid stamp before the file is stretched, so a result of 0 instead of 1
    // shows that the size turned it away.
    ASSERT_TRUE(huge.replaceWithText("1"));
    std::filesystem::resize_file(huge.getFullPathName().toStdString(), 8ull << 30);
    EXPECT_EQ(Updater::readStamp(huge), 0);
    folder.deleteRecursively();
}

TEST(ShortcutText, MacKeysBecomeThisSystemsNames)
{
    // Symbols are written as UTF-8 bytes. Adjoining keys are joined with a plus, and a space after
    // a key becomes a plus only before a whole gesture or key word: "click" gives "Ctrl+click",
    // while "clicks" stays apart as "Ctrl clicks".
    const struct
    {
        const char* mac;
        const char* shown;
    } cases[] = {
        { "\xe2\x8c\x98\xe2\x87\xa7Z, \xe2\x8c\xa5-drag, \xe2\x8c\xab", "Ctrl+Shift+Z, Alt+-drag, Backspace" },
        // Held with a gesture or key named after a space: joined as one.
        { "Shift / \xe2\x8c\x98 click", "Shift / Ctrl+click" },
        { "\xe2\x8c\x98 Delete", "Ctrl+Delete" },
        { "Middle / \xe2\x8c\x98\xe2\x8c\xa5 drag", "Middle / Ctrl+Alt+drag" },
        { "\xe2\x87\xa7 drag", "Shift+drag" },
        { "\xe2\x8c\x98+ / \xe2\x8c\x98\xe2\x88\x92", "Ctrl++ / Ctrl+\xe2\x88\x92" },
        // The key alone, before any other word; and at the end of the text.
        { "notes; \xe2\x8c\xa5 moves it freely", "notes; Alt moves it freely" },
        { "\xe2\x87\xa7 keeps it, \xe2\x8c\xa5 rubs it out", "Shift keeps it, Alt rubs it out" },
        { "\xe2\x8c\x98 clicks", "Ctrl clicks" },
        { "hold \xe2\x8c\x98", "hold Ctrl" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(shortcutText(juce::String::fromUTF8(c.mac)), juce::String::fromUTF8(c.shown)) << c.shown;
}
} // namespace

} // namespace sorvane_voriz_editor_test
