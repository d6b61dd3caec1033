// A take's data reaches its track in stages (tests/editor/StagedTake.h): the
// notes, then the drawing layers, then the words and syllables. The window's
// edit model is open from the first stage on, and what the user does after a
// later stage must carry what that stage brought: a note operation, its undo
// step, an undo and redo, a track shown again, and the project saved and
// reopened.
//
// The processor and its analysis thread are real: the analysis publishes the
// notes (from a transcriber given in its seams: this test needs known notes,
// not the models' guesses) and draws the layers itself.
#include "editor/DoorEditTrack.h"

#include "editing/EditModel.h"
#include "plugin/SorvaneVorizProcessor.h"
#include "tests/editor/StagedTake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace
{
constexpr double kRate = 44100.0;
constexpr double kTakeSeconds = 1.4;

/** The analysis's transcriber: three notes, whatever the take. */
Analysis::Seams threeNotes()
{
    Analysis::Seams seams;
    seams.transcribe = [](const std::vector<float>&, double, const std::function<void(double)>& progress) {
        progress(0.5);
        voice::Transcription t;
        t.notes = { { 0.1, 0.3, 60, 90, 60.0 }, { 0.5, 0.3, 64, 90, 64.0 }, { 0.9, 0.3, 67, 90, 67.0 } };
        return t;
    };
    return seams;
}

/** A sung-like tone for the layers to be drawn from. */
std::shared_ptr<const std::vector<float>> tone()
{
    auto samples = std::make_shared<std::vector<float>>(static_cast<size_t>(kTakeSeconds * kRate));
    for (size_t i = 0; i < samples->size(); ++i)
        (*samples)[i] = 0.3f * static_cast<float>(std::sin(2.0 * M_PI * 261.6 * static_cast<double>(i) / kRate));
    return samples;
}

using stagedtake::pumpUntil;

/** One track whose take arrives in stages. */
struct StagedTrack
{
    StagedTrack() { p.stopHousekeepingTimer(); }

    /** The analysis publishes the notes and the track adopts them; the job
        runs on through the layers (held by the analysis until the track's
        tick takes them) and its words stage, which ends without a model. */
    testing::AssertionResult notesArrive(const std::function<void()>& windowTick)
    {
        p.analysis.analyse(tone(), kRate, 0.0, "take");
        if (!pumpUntil([&] {
                windowTick();
                return p.analysis.jobsEnded.load() > 0 && p.leadResult() != nullptr;
            }))
            return testing::AssertionFailure() << "the notes were not adopted";
        windowTick();
        return testing::AssertionSuccess();
    }

    testing::AssertionResult layersArrive() { return stagedtake::layersArrive(p); }
    void wordsArrive(std::vector<voice::Word> words, const std::vector<juce::String>& texts, bool delivered = true)
    {
        stagedtake::wordsArrive(p, std::move(words), texts, -1.0, delivered);
    }
    void adopt() { stagedtake::adopt(p); }
    std::vector<juce::String> texts() const { return stagedtake::texts(p); }
    std::vector<juce::String> stepTexts() { return stagedtake::stepTexts(p); }

    SorvaneVorizProcessor p { threeNotes() };
    DoorEditTrack door { p };
};

using Texts = std::vector<juce::String>;
const Texts kHeard { "sol", "fa", "mi" };

using StagedTakeData = TemporaryHomeTest;
} // namespace

// The window was open while the words were heard: each note operation reads
// the syllables the track holds as it starts, and its step holds what it
// made. (They were read once, when the take came in, before the words: the
// rebuilt take had none, the track made some again from the words alone, and
// the step held none.)
TEST_F(StagedTakeData, ANoteOperationCarriesTheSyllablesThatCameAfterTheTake)
{
    struct Case
    {
        const char* name;
        std::vector<int> selection;
        std::function<void(EditModel&)> run;
        Texts texts;
    };
    const std::vector<Case> cases {
        { "split", {}, [](EditModel& m) { m.splitNote(0, 0.25); }, { "sol", "-", "fa", "mi" } },
        { "join", { 1, 2 }, [](EditModel& m) { m.joinSelectedNotes(); }, { "sol", "fa" } },
        { "move", {}, [](EditModel& m) { m.setNoteSpan(2, 1.0, 1.25); }, { "sol", "fa", "mi" } },
        { "shift", { 1 }, [](EditModel& m) { m.shiftSelectedNotes(0.05); }, { "sol", "fa", "mi" } },
        { "draw", {}, [](EditModel& m) { m.drawNote(1.25, 1.38, 62.0); }, { "sol", "fa", "mi", "" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        StagedTrack track;
        EditModel model(&track.door);
        const auto tick = [&] { model.syncWithTrack(); };
        ASSERT_TRUE(track.notesArrive(tick));
        ASSERT_TRUE(track.layersArrive());
        tick();
        // Words on record: the track would make syllables from them again,
        // but not the ones the phones gave.
        track.wordsArrive({ { 0.1, 0.4, 0.9, "la" } }, kHeard);
        tick();

        model.setSelection(c.selection);
        c.run(model);
        track.adopt();
        tick();
        EXPECT_EQ(track.texts(), c.texts) << "the track's syllables";
        EXPECT_EQ(track.stepTexts(), c.texts) << "the operation's step";
        model.stepHistory(false);
        track.adopt();
        EXPECT_EQ(track.texts(), kHeard) << "undone";
    }
}

// The real order with the user at work between the stages: the notes, a
// track switch during which the layers come, the words and syllables (the
// recogniser heard no words: the phones gave the syllables, and nothing can
// make them again), a note operation, an undo and a redo, and the project
// saved and reopened.
TEST_F(StagedTakeData, EveryStepKeepsWhatCameLaterThroughSwitchesUndoAndAReopenedProject)
{
    StagedTrack a, b;
    EditModel model(&a.door);
    const auto tick = [&] { model.syncWithTrack(); };
    ASSERT_TRUE(a.notesArrive(tick));
    ASSERT_TRUE(b.notesArrive([] {}));

    model.setTrack(&b.door);
    ASSERT_TRUE(a.layersArrive()); // while the other track is shown
    model.setTrack(&a.door);
    a.wordsArrive({}, kHeard);
    tick();
    EXPECT_EQ(a.stepTexts(), kHeard) << "the take's first step, recorded before its pictures and words";

    model.splitNote(0, 0.25);
    a.adopt();
    tick();
    const Texts split { "sol", "-", "fa", "mi" };
    EXPECT_EQ(a.texts(), split);
    model.stepHistory(false);
    a.adopt();
    tick();
    EXPECT_EQ(a.texts(), kHeard) << "undone";
    model.stepHistory(true);
    a.adopt();
    tick();
    EXPECT_EQ(a.texts(), split) << "redone";

    // Saved, and reopened as a host reopens the project.
    juce::MemoryBlock saved;
    a.p.getStateInformation(saved);
    StagedTrack reopened;
    reopened.p.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    ASSERT_TRUE(pumpUntil([&] { return reopened.p.leadResult() != nullptr; }));
    model.setTrack(&reopened.door);
    EXPECT_EQ(reopened.texts(), split);
    EXPECT_EQ(reopened.stepTexts(), split);
    model.setSelection({ 0, 1 });
    model.joinSelectedNotes();
    reopened.adopt();
    tick();
    EXPECT_EQ(reopened.texts(), kHeard);
    model.stepHistory(false);
    reopened.adopt();
    EXPECT_EQ(reopened.texts(), split) << "undone after the reopening";
    model.setTrack(nullptr);
}

// The words stage heard on while the track had not yet taken a split take
// in (it makes syllables for the result now current, the split one), and the
// user set a value before the notices of both came: the edit goes to the
// track with that take and the syllables the track holds for it now, not the
// ones the split made before the words came.
TEST_F(StagedTakeData, AnEditBeforeTheTrackTookASplitTakeInKeepsTheWordsHeardForIt)
{
    StagedTrack track;
    EditModel model(&track.door);
    const auto tick = [&] { model.syncWithTrack(); };
    ASSERT_TRUE(track.notesArrive(tick));
    ASSERT_TRUE(track.layersArrive());
    tick();
    track.wordsArrive({}, kHeard);
    tick();

    model.splitNote(0, 0.25);
    const Texts heardOnSplit { "so", "l", "fa", "mi" };
    track.wordsArrive({}, heardOnSplit, false);
    model.setSelection({ 1 });
    model.setLevel(-3.0, true);
    track.adopt();
    tick();
    EXPECT_EQ(track.texts(), heardOnSplit);
    ASSERT_EQ(track.p.leadEdits().size(), 1u);
    EXPECT_EQ(track.p.leadEdits().at(1).level, -3.0);
}
