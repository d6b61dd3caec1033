#include "editor/SorvaneVorizEditor.h"
#include "base/Folders.h"
#include "editor/WordModel.h"
#include "tests/plugin/FileModeTestSupport.h"
#include "tests/plugin/ProcessorHarness.h"
#include "tests/support/SyntheticTake.h"
#include "tests/support/WavFile.h"
#include "tests/support/juce/TestHome.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace editortimertest
{
std::unique_ptr<SorvaneVorizEditor> openWindow(SorvaneVorizProcessor& p)
{
    auto* editor = dynamic_cast<SorvaneVorizEditor*>(p.createEditor());
    EXPECT_NE(editor, nullptr);
    return std::unique_ptr<SorvaneVorizEditor>(editor);
}

/** Counts the repaints the window's timer asks for. */
struct RepaintSpy
{
    explicit RepaintSpy(EditorTimer& t)
    {
        t.onRepaint = [this](juce::Component& c, juce::Rectangle<int> area) {
            ++count;
            last = c.getName() + " " + area.toString();
            names.addIfNotAlreadyThere(c.getName());
        };
    }
    int count = 0;
    juce::String last;
    juce::StringArray names; ///< of the components repainted
};

/** Holds a mutex on a thread of its own until told to let go. */
class LockHolder
{
public:
    explicit LockHolder(std::mutex& m)
        : thread([this, &m] {
              const std::lock_guard<std::mutex> held(m);
              std::unique_lock<std::mutex> lock(gate);
              locked = true;
              changed.notify_all();
              changed.wait(lock, [this] { return released; });
          })
    {
        std::unique_lock<std::mutex> lock(gate);
        changed.wait(lock, [this] { return locked; });
    }
    ~LockHolder()
    {
        {
            const std::lock_guard<std::mutex> lock(gate);
            released = true;
        }
        changed.notify_all();
        thread.join();
    }

private:
    std::mutex gate;
    std::condition_variable changed;
    bool locked = false, released = false;
    std::thread thread;
};

void analyse(SorvaneVorizProcessor& p, const svtest::SynthTake& take, const char* name)
{
    p.analysis.analyse(std::make_shared<std::vector<float>>(take.samples), take.sampleRate, 0.0, name);
}

using EditorTimerWindow = TemporaryHomeTest;

// At 60 Hz the timer must cost nothing while nothing changes: no repaint,
// and no wait on a lock the analysis or a host's save may hold.
TEST_F(EditorTimerWindow, AQuietTickRepaintsNothingAndWaitsOnNoLock)
{
    // The app with a take transcribed (the roll and the step panel show its
    // notes), and a DAW before the take.
    const auto take = svtest::makeSyntheticTake({}, { { 0.2, 0.4, 60.0 }, { 0.8, 0.4, 62.0 } });
    for (const bool fileMode : { true, false })
    {
        SCOPED_TRACE(fileMode ? "the app" : "a DAW");
        ManualClock clock;
        harness::TruthTranscriber truth(take);
        SorvaneVorizProcessor p(fileMode ? truth.seams() : filemodetest::noModels());
        p.fileMode = fileMode;
        p.setClock(clock);
        auto w = openWindow(p);
        auto& steps = w->timerSteps();
        if (fileMode)
        {
            analyse(p, take, "take");
            ASSERT_TRUE(harness::pumpUntil([&] { return p.leadResult() != nullptr && !p.analysis.jobOpen.load(); }));
            ASSERT_TRUE(harness::pumpUntil([&] {
                w->timerCallback();
                return w->edits().shownResult() != nullptr;
            }));
            ASSERT_TRUE(w->stepPanelComponent().isVisible());
            // The take's render finishing enables the audio chip: a change,
            // not a quiet tick (under a thread sanitizer it can take longer
            // than the ticks below).
            ASSERT_TRUE(harness::pumpUntil([&] { return p.retuner.rendersCurrentEdits(); }));
        }
        for (int i = 0; i < 30; ++i)
            w->timerCallback(); // brings every cache up to the track (the open button's twice a second)

        RepaintSpy spy(steps);
        for (int i = 0; i < 90; ++i)
        {
            clock.advance(16);
            w->timerCallback();
        }
        EXPECT_EQ(spy.count, 0) << spy.last;

        // The analysis publishing and a host saving hold their locks for a
        // moment; a tick that meets either goes on with what it read last.
        // Held over a quarter of a second of ticks, so that the tabs' refresh
        // (four times a second; it names the tracks from their
        // transcriptions under that lock) falls due while it is held.
        for (auto* held : { &p.analysis.jobMutex, &p.stateMutex })
        {
            LockHolder holder(*held);
            TrackDoor::WindowReadings r;
            EXPECT_FALSE(static_cast<TrackDoor&>(p).readWindowReadings(r));
            for (int i = 0; i < 16; ++i)
            {
                clock.advance(16);
                w->timerCallback();
            }
        }
        EXPECT_EQ(spy.count, 0) << spy.last;
    }
}

// The roll follows its track's transport: the loop playback follows (the
// app's own ruler loop, or the DAW's cycle range, not only one drawn on the
// ruler), and while playing with following on, a playhead leaving the view's
// first 88 % brings the view's start to 10 % of the span before it, never
// while the user has moved the view during this playback.
TEST_F(EditorTimerWindow, TheRollFollowsTheTracksLoopAndPlayhead)
{
    for (const bool fileMode : { true, false })
    {
        SCOPED_TRACE(fileMode ? "the app" : "a DAW");
        SorvaneVorizProcessor p(filemodetest::noModels());
        ManualClock clock;
        p.setClock(clock);
        p.fileMode = fileMode;
        auto w = openWindow(p);
        auto& roll = w->noteView();
        for (int i = 0; i < 3; ++i)
            w->timerCallback();
        RepaintSpy spy(w->timerSteps());

        if (fileMode)
            static_cast<TrackDoor&>(p).setLoop(true, 1.0, 2.5);
        else
        {
            p.feed.hostLoopStart = 1.0;
            p.feed.hostLoopEnd = 2.5;
            p.feed.hostLooping = true;
        }
        w->timerCallback();
        EXPECT_EQ(roll.loop(), std::make_tuple(1.0, 2.5, true));
        EXPECT_EQ(spy.count, 1);
        w->timerCallback();
        EXPECT_EQ(spy.count, 1) << "an unchanged loop repaints nothing";

        roll.setView(0.0, 100.0, 72.0);
        const double span = (roll.getWidth() - 56) / 100.0;
        ASSERT_GT(span, 1.0);
        const auto playAt = [&](double t, bool playing) {
            p.playPosition = t;
            if (fileMode)
                p.ownTransport.playing = playing;
            else
            {
                p.hostPlaying = playing; // as a block played just now leaves it
                p.lastBlockMs = clock.millis();
            }
            w->timerCallback();
            return roll.geometry().targetView().startSec;
        };
        EXPECT_EQ(playAt(0.5 * span, true), 0.0) << "inside the span: no scroll";
        EXPECT_NEAR(playAt(0.9 * span, true), 0.8 * span, 1e-9) << "past 88 %: the start 10 % before it";
        roll.followSuspended = true; // the user scrolled during this playback
        EXPECT_NEAR(playAt(2.0 * span, true), 0.8 * span, 1e-9);
        playAt(2.0 * span, false);
        EXPECT_NEAR(playAt(2.0 * span + 0.01, true), 1.9 * span + 0.01, 1e-9) << "a new playback follows again";
        static_cast<TrackDoor&>(p).setValues([&] {
            auto v = static_cast<TrackDoor&>(p).currentValues();
            v.followPlayhead = false;
            return v;
        }());
        EXPECT_NEAR(playAt(4.0 * span, true), 1.9 * span + 0.01, 1e-9) << "following off";
    }
}

// The roll is a cached picture with the playhead drawn over it: a playhead
// moving at 60 Hz repaints the 15-px columns it left and entered, cut to the
// roll, never the whole roll.
TEST_F(EditorTimerWindow, AMovingPlayheadRepaintsTheColumnsItLeftAndEntered)
{
    SorvaneVorizProcessor p(filemodetest::noModels());
    p.fileMode = true;
    static_cast<TrackDoor&>(p).setValues([&] {
        auto v = static_cast<TrackDoor&>(p).currentValues();
        v.followPlayhead = false;
        return v;
    }());
    auto w = openWindow(p);
    auto& roll = w->noteView();
    for (int i = 0; i < 3; ++i)
        w->timerCallback();
    roll.setView(0.0, 100.0, 72.0);
    const int width = roll.getWidth(), height = roll.getHeight();
    ASSERT_GT(width, 300);
    std::vector<std::string> areas; // of the roll, "x y w h"
    w->timerSteps().onRepaint = [&](juce::Component& c, juce::Rectangle<int> area) {
        if (&c == &roll)
            areas.push_back(area.toString().toStdString());
    };
    const auto column = [&](int first, int end) {
        return juce::Rectangle<int>(first, 0, end - first, height).toString().toStdString();
    };
    // At 100 px/s from 0 s a playhead at t is drawn at x = t * 100 + 56.
    const double nearRightEdge = (width - 59 + 0.5) / 100.0; // x = width - 3
    struct Move
    {
        const char* what;
        double to;
        bool playing;
        std::vector<std::string> columns;
    };
    p.playPosition = 1.0;
    w->timerCallback();
    const Move moves[] = {
        { "playing, on to 1.5 s", 1.5, true, { column(149, 164), column(199, 214) } },
        { "stopped where it is (another colour)", 1.5, false, { column(199, 214), column(199, 214) } },
        { "by the roll's right edge", nearRightEdge, true, { column(199, 214), column(width - 10, width) } },
        { "past the roll's end", 100.0, true, { column(width - 10, width) } },
        { "back by the keys", -0.55, true, { column(0, 9) } },
    };
    for (const auto& m : moves)
    {
        SCOPED_TRACE(m.what);
        areas.clear();
        p.playPosition = m.to;
        p.ownTransport.playing = m.playing;
        w->timerCallback();
        EXPECT_EQ(areas, m.columns);
    }
    EXPECT_EQ(roll.geometry().view().startSec, 0.0) << "the view stayed where it was";
}

// The roll's texts of work under way: the progress card while the notes are
// found, and the render notice while edited notes wait for their render.
TEST_F(EditorTimerWindow, TheRollShowsTheWorkUnderWay)
{
    struct Case
    {
        int notes;
        double progress;
        const char* text;
    };
    for (const auto& c :
         { Case { 1, 0.4, "Singing 1 note\xe2\x80\xa6 40%" }, Case { 3, 0.125, "Singing 3 notes\xe2\x80\xa6 12%" },
           Case { 2, 0.625, "Singing 2 notes\xe2\x80\xa6 62%" },
           Case { 12, 1.0, "Singing 12 notes\xe2\x80\xa6 100%" } })
        EXPECT_EQ(EditorTimer::singingText(c.notes, c.progress), juce::String::fromUTF8(c.text));

    const auto take = svtest::makeSyntheticTake({}, { { 0.2, 0.4, 60.0 }, { 0.8, 0.4, 62.0 }, { 1.4, 0.4, 64.0 } });
    harness::TruthTranscriber truth(take);
    SorvaneVorizProcessor p(truth.seams());
    p.fileMode = true;
    auto w = openWindow(p);
    auto& roll = w->noteView();
    w->timerCallback();
    EXPECT_LT(roll.progress(), 0.0) << "no card before a transcription";

    // The analysis at work (its readings set by hand: no job runs).
    p.analysis.busy = true;
    p.analysis.progress = 0.3;
    w->timerCallback();
    EXPECT_EQ(roll.progressTitle(), "Finding the notes");
    EXPECT_DOUBLE_EQ(roll.progress(), 0.3);
    p.analysis.busy = false;
    w->timerCallback();
    EXPECT_LT(roll.progress(), 0.0) << "the card goes with the work";

    analyse(p, take, "take");
    ASSERT_TRUE(harness::pumpUntil([&] {
        w->timerCallback();
        return w->edits().shownResult() != nullptr && !p.analysis.jobOpen.load() && !p.leadRendering();
    }));
    w->timerCallback();
    EXPECT_TRUE(roll.renderNotice().isEmpty());

    // Two notes moved while the render thread is held: the notice counts
    // them until the render sings them, then goes.
    ASSERT_TRUE(p.retuner.stopThread(5000));
    NoteEdit up;
    up.cents = 100.0;
    w->edits().applyEdits({ { 0, up }, { 2, up } }, true);
    RepaintSpy spy(w->timerSteps());
    w->timerCallback();
    // (The percentage is the render's own, from its last run until the next
    // one begins.)
    EXPECT_TRUE(roll.renderNotice().startsWith(juce::String::fromUTF8("Singing 2 notes\xe2\x80\xa6 ")))
        << roll.renderNotice();
    EXPECT_GE(spy.count, 1);
    p.retuner.startThread(juce::Thread::Priority::normal);
    // (The notice follows the render's own progress; whether the render
    // sings the current edits comes with the next tick whose reading found
    // the track's locks free, which may be a tick later.)
    ASSERT_TRUE(harness::pumpUntil([&] {
        w->timerCallback();
        return roll.renderNotice().isEmpty() && w->headerArea().renderReady();
    }));
    // The audio chip, enabled again, is drawn again.
    EXPECT_TRUE(w->headerArea().audioChip().isEnabled());
    EXPECT_TRUE(spy.names.contains("audio chip")) << spy.names.joinIntoString(", ");
}

// A new transcription starts the track's history afresh (one step, nothing
// selected); a rebuild of the same transcription keeps it.
TEST_F(EditorTimerWindow, ANewTranscriptionResetsTheHistoryAndSelection)
{
    const auto take = svtest::makeSyntheticTake({}, { { 0.2, 0.4, 60.0 }, { 0.8, 0.4, 62.0 }, { 1.4, 0.4, 64.0 } });
    harness::TruthTranscriber truth(take);
    SorvaneVorizProcessor p(truth.seams());
    p.fileMode = true;
    auto w = openWindow(p);
    auto& steps = w->timerSteps();
    auto& model = w->edits();
    auto& history = static_cast<TrackDoor&>(p).editHistory();

    const auto adopt = [&](const char* name) {
        const auto before = p.leadResult();
        analyse(p, take, name);
        // The track adopts the transcription, then adopts it again as a copy
        // with its pictures once the analysis has drawn them (the window's
        // timer takes both in): wait for the pictures, and for the words
        // not to be listened for.
        ASSERT_TRUE(harness::pumpUntil([&] {
            const auto r = p.leadResult();
            const auto progress = static_cast<TrackDoor&>(p).analysisProgress();
            return r != nullptr && r != before && !r->spectrum->empty() && !progress.busy && progress.words < 0.0;
        }));
        steps.tick();
    };

    adopt("first");
    const auto first = p.leadResult();
    EXPECT_EQ(w->shownResultForTests(), first);
    EXPECT_EQ(history.size(), 1u);
    EXPECT_EQ(history.base().get(), first.get());

    model.setSelection({ 1, 2 });
    NoteEdit pulled;
    pulled.correction = 0.5;
    model.applyEdits({ { 1, pulled } }, true);
    ASSERT_EQ(history.size(), 2u);

    // The same transcription rebuilt by a note operation: history and the
    // notes still there stay.
    auto rebuilt = std::make_shared<AnalysisResult>(*first);
    rebuilt->notesEdited = true;
    static_cast<TrackDoor&>(p).setResult(rebuilt, nullptr, model.edits());
    ASSERT_TRUE(harness::pumpUntil([&] { return p.leadResult() == rebuilt; }));
    steps.tick();
    EXPECT_EQ(w->shownResultForTests(), rebuilt);
    EXPECT_GE(history.size(), 2u);
    EXPECT_EQ(model.selection(), (std::vector<int> { 1, 2 }));

    // A new transcription, even of the same take.
    adopt("again");
    EXPECT_NE(p.leadResult()->id, first->id);
    EXPECT_EQ(history.size(), 1u);
    EXPECT_EQ(history.base().get(), p.leadResult().get());
    EXPECT_TRUE(history.at(0).selection.empty());
    EXPECT_TRUE(model.selection().empty());
}

// What goes wrong reaches the window: the header's text for a missing model
// or a failed transcription, the notice for a track that does not play the
// take.
TEST_F(EditorTimerWindow, FailuresReachTheWindowsTexts)
{
    {
        SCOPED_TRACE("a missing model");
        SorvaneVorizProcessor p(Analysis::Seams {}); // the models folder of an empty home
        p.fileMode = true;
        auto w = openWindow(p);
        analyse(p, svtest::makeSyntheticTake({}, { { 0.2, 0.4, 60.0 } }), "take");
        ASSERT_TRUE(harness::pumpUntil([&] { return w->headerArea().statusText().startsWith("Missing model: "); }))
            << w->headerArea().statusText();
        // The status line names the missing file; its full path is the tooltip.
        const auto in = w->headerArea().statusLine().input();
        ASSERT_TRUE(in.failure.contains("/Models/")) << in.failure;
        const auto runs = statusLineRuns(in);
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(runs[0].text,
                  "Missing model: " + juce::File(in.failure.fromFirstOccurrenceOf(": ", false, false)).getFileName());
        EXPECT_FALSE(runs[0].text.containsChar('/'));
        const auto over = runs[0].area.getCentre().toInt();
        EXPECT_EQ(w->headerArea().statusLine().tooltip(over), in.failure);
        EXPECT_EQ(w->headerArea().statusLine().tooltip({ over.x, in.area.getY() - 40 }), "") << "above the status line";
    }
    {
        // In the app, over a file it opened: the take keeps its name, and
        // the roll says which model is missing and where it goes instead
        // of asking for a file.
        SCOPED_TRACE("a missing model, in the app");
        SorvaneVorizProcessor p(Analysis::Seams {});
        p.fileMode = true;
        p.prepareToPlay(44100.0, 512);
        const auto take = svtest::makeSyntheticTake({}, { { 0.2, 0.4, 60.0 } });
        const auto file =
            juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("Verse", ".wav");
        ASSERT_TRUE(svtest::writeWav(file.getFullPathName().toStdString(), take.samples, take.sampleRate));
        ASSERT_TRUE(p.loadAudioFile(file));
        auto w = openWindow(p);
        ASSERT_TRUE(harness::pumpUntil([&] {
            w->timerCallback();
            return w->headerArea().statusText().startsWith("Missing model: ");
        }));
        w->timerCallback();
        const auto missing = juce::File(w->headerArea().statusText().fromFirstOccurrenceOf(": ", false, false));
        auto& roll = w->noteView();
        EXPECT_EQ(roll.emptyTitle(), "No notes without the model " + missing.getFileName());
        EXPECT_EQ(roll.emptyLine(), "The models go in " + homeRelativePath(supportFolder().getChildFile("Models")));
        const auto header = w->headerInput();
        EXPECT_EQ(headerTakeName(header.result, header.fileMode, header.dawTrackName, header.openedFile), "Verse");
        file.deleteFile();
    }
    {
        SCOPED_TRACE("a failed transcription");
        Analysis::Seams seams;
        seams.transcribe = [](const std::vector<float>&, double,
                              const std::function<void(double)>&) -> voice::Transcription {
            throw std::runtime_error("the segmenter gave up");
        };
        SorvaneVorizProcessor p(seams);
        p.fileMode = true;
        auto w = openWindow(p);
        analyse(p, svtest::makeSyntheticTake({}, { { 0.2, 0.4, 60.0 } }), "take");
        ASSERT_TRUE(harness::pumpUntil([&] { return !p.analysis.jobOpen.load(); }));
        ASSERT_TRUE(harness::pumpUntil([&] {
            w->timerSteps().tick();
            return w->headerArea().statusText() == "Transcription failed: the segmenter gave up";
        })) << w->headerArea().statusText();
    }
    {
        SCOPED_TRACE("the track does not play the take");
        ManualClock clock;
        SorvaneVorizProcessor p(filemodetest::noModels());
        p.setClock(clock);
        p.prepareToPlay(48000.0, 512);
        auto w = openWindow(p);
        w->timerSteps().tick();
        EXPECT_FALSE(w->headerArea().notice().isVisible());

        // Sound where the captured take is silent, for a second of playback.
        ASSERT_TRUE(p.ensureLiveChunk(0));
        TakeMatch::Take take;
        take.capture = &p.chunks;
        take.heardStart = 0;
        take.heardEnd = 48000 * 10;
        juce::AudioBuffer<float> loud(2, 512);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                loud.setSample(ch, i, 0.5f + 0.001f * static_cast<float>(i));
        for (int64_t at = 0; at < 48000; at += 512)
            p.takeMatch.run(loud.getArrayOfReadPointers(), 2, 512, at, take);
        ASSERT_TRUE(p.takeMatch.isMismatch());

        w->timerSteps().tick();
        EXPECT_TRUE(w->headerArea().notice().isVisible());
        EXPECT_EQ(w->headerArea().warningTexts().title, "What the track plays is not the take: the edits are off");
        const auto roll = w->roll().getBounds();
        EXPECT_EQ(w->headerArea().notice().getY(), roll.getY() + 34);
        EXPECT_EQ(w->headerArea().notice().getWidth(), std::min(roll.getWidth() - 240, 560));

        p.takeMatch.clearMismatch();
        w->timerSteps().tick();
        EXPECT_FALSE(w->headerArea().notice().isVisible());
    }
}

// The open button: text by what the track holds, and the arm that runs out
// by the track's clock.
TEST_F(EditorTimerWindow, TheOpenButtonsArmRunsOutOnTheTracksClock)
{
    ManualClock clock;
    const auto take = svtest::makeSyntheticTake({}, { { 0.2, 0.4, 60.0 } });
    harness::TruthTranscriber truth(take);
    SorvaneVorizProcessor p(truth.seams());
    p.fileMode = true;
    p.setClock(clock);
    auto w = openWindow(p);
    auto& steps = w->timerSteps();
    auto& button = w->openAudioButton();
    analyse(p, take, "take");
    ASSERT_TRUE(harness::pumpUntil([&] { return p.currentResult() != nullptr; }));
    for (int i = 0; i < 30; ++i)
        steps.tick();
    EXPECT_EQ(button.getButtonText(), juce::String::fromUTF8("Replace audio\xe2\x80\xa6"));

    EXPECT_FALSE(steps.armOpenButton()) << "the first click arms it";
    steps.tick();
    EXPECT_EQ(button.getButtonText(), "Click again to replace: the edits go");
    clock.advance(3999);
    steps.tick();
    EXPECT_EQ(button.getButtonText(), "Click again to replace: the edits go");
    clock.advance(1);
    steps.tick();
    EXPECT_EQ(button.getButtonText(), juce::String::fromUTF8("Replace audio\xe2\x80\xa6"));
    EXPECT_FALSE(steps.armOpenButton()) << "disarmed: a click arms it again";
    EXPECT_TRUE(steps.armOpenButton()) << "armed: the second click replaces";
    EXPECT_EQ(button.getButtonText(), juce::String::fromUTF8("Replace audio\xe2\x80\xa6"))
        << "the second click takes the warning back at once, as the chooser opens";
}

// The words failed (no word models here) while the DAW's feed diagnosis
// holds the header: the words panel still says no words were heard, rather
// than listening for ever.
TEST_F(EditorTimerWindow, NoWordsHeardEvenWhenTheHeaderShowsTheFeed)
{
    const auto take = svtest::makeSyntheticTake({}, { { 0.2, 0.4, 60.0 }, { 0.8, 0.4, 62.0 } });
    harness::TruthTranscriber truth(take);
    SorvaneVorizProcessor p(truth.seams());
    harness::Driver daw(p, take.sampleRate, 512);
    auto w = openWindow(p);
    auto& steps = w->timerSteps();
    daw.stand(200);
    analyse(p, take, "take");
    ASSERT_TRUE(harness::pumpUntil([&] {
        return p.currentResult() != nullptr && !p.analysis.jobOpen.load() && w->headerArea().statusText().isNotEmpty();
    }));
    // Capture on again for another pass: the DAW's feed is diagnosed anew.
    p.captureOn = true;
    steps.refreshFromAnalysis();
    EXPECT_TRUE(p.analysisStatus().contains("no syllables")) << p.analysisStatus();
    EXPECT_TRUE(static_cast<TrackDoor&>(p).dawFeedDiagnosis().isNotEmpty());
    EXPECT_FALSE(w->headerArea().statusText().contains("no syllables")) << "the feed's diagnosis stands in the header";
    // No words were heard for want of a word model: the panel and the find
    // box say which file to add where.
    const auto line = missingWordModelLine(modelsFolder());
    EXPECT_EQ(line, "No word model: put a whisper.cpp model file named whisper.bin in ~/xdg-data/Sorvane Voriz/Models");
    EXPECT_EQ(steps.wordsMessage(), line);
    EXPECT_EQ(w->findArea().box().getTextToShowWhenEmpty(), "No word model");
    EXPECT_EQ(w->findArea().box().getTooltip(), line);
    // Nothing could match: the box takes no typing, and counts nothing.
    auto& box = w->findArea().box();
    EXPECT_FALSE(w->findArea().takesTyping());
    EXPECT_FALSE(box.keyPressed(juce::KeyPress('l', 0, 'l')));
    EXPECT_EQ(box.getText(), "");
    EXPECT_EQ(findCountText(w->headerInput()), "");

    // With the model in its place the next news of the analysis finds it.
    ASSERT_TRUE(modelsFolder().getChildFile("whisper.bin").create());
    steps.refreshFromAnalysis();
    EXPECT_EQ(steps.wordsMessage(), "No words heard in this take.");
    EXPECT_EQ(w->findArea().box().getTextToShowWhenEmpty(), "Find words");
    EXPECT_EQ(w->findArea().box().getTooltip(), "");
    EXPECT_TRUE(w->findArea().takesTyping());
}

// A project state the host restores while the window is open brings its own
// Spectrum switch: the strip and the button under it follow it together.
TEST_F(EditorTimerWindow, TheSpectrumButtonFollowsAProjectRestoredUnderIt)
{
    SorvaneVorizProcessor p(filemodetest::noModels());
    auto w = openWindow(p);
    w->setSize(1100, 620);
    for (const bool shown : { true, false })
    {
        SCOPED_TRACE(shown);
        SorvaneVorizProcessor saved(filemodetest::noModels());
        saved.spectrumShown = shown;
        juce::MemoryBlock state;
        saved.getStateInformation(state);
        p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        ASSERT_EQ(p.spectrumShown.load(), shown);
        for (int i = 0; i < 3; ++i)
            w->timerCallback();
        EXPECT_EQ(w->spectrumStripComponent().isVisible(), shown);
        EXPECT_EQ(w->spectrumButtonForTests().getToggleState(), shown) << "the button says what the strip shows";
    }
}

} // namespace editortimertest
