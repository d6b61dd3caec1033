// The edit model over a real processor's door: edits reach the lead, a
// committed change reaches the host as a project change, the history stays on
// the track when the window goes, note operations and their undo are adopted
// by the track, and an audition request reaches the track's Audition.
#include "editor/DoorEditTrack.h"

#include "editing/EditModel.h"
#include "plugin/SorvaneVorizProcessor.h"
#include "tests/plugin/FileModeTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using filemodetest::HostListener;
using filemodetest::noModels;

class DoorEditTrackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto r = std::make_shared<AnalysisResult>();
        r->id = AnalysisResult::nextId();
        r->length = 1.0;
        r->notes = { { 0.1, 0.3, 60, 90, 60.0 }, { 0.5, 0.3, 64, 90, 64.0 } };
        p.setResult(r, nullptr, {});
        p.adoptResult();
        ASSERT_EQ(p.leadResult(), r);
        p.addListener(&host);
    }
    void TearDown() override { p.removeListener(&host); }

    /** The host hears of changes through JUCE's message loop. */
    int hostChanges()
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        return host.changes;
    }

    SorvaneVorizProcessor p { noModels() };
    HostListener host;
};
} // namespace

TEST_F(DoorEditTrackTest, CommittedEditsReachTheLeadAndTheHostAndTheHistoryStaysWithTheTrack)
{
    {
        DoorEditTrack door(p);
        EditModel model(&door);
        EXPECT_EQ(p.history.size(), 1u);
        model.setLevel(-3.0, false);
        EXPECT_EQ(p.leadEdits().size(), 2u);
        EXPECT_EQ(p.leadEdits().at(1).level, -3.0);
        EXPECT_EQ(hostChanges(), 0) << "a drag is not yet a change to save";
        model.setLevel(-4.0, true);
        EXPECT_EQ(hostChanges(), 1);
        EXPECT_EQ(p.takeProjectState().edits, p.leadEdits()) << "a save holds what the lead sings";
    }

    // The window closed and opened again: the track's history goes on.
    DoorEditTrack door(p);
    EditModel model(&door);
    EXPECT_EQ(p.history.size(), 2u);
    EXPECT_EQ(model.edits(), p.leadEdits());
    model.stepHistory(false);
    EXPECT_TRUE(p.leadEdits().empty());
    EXPECT_EQ(hostChanges(), 2) << "an undo is a change to save too";
}

TEST_F(DoorEditTrackTest, ANoteOperationAndItsUndoAreAdoptedByTheTrack)
{
    DoorEditTrack door(p);
    EditModel model(&door);
    model.setCorrection(1.0, true);
    model.setSelection({ 0 });
    model.splitNote(0, 0.25);
    p.adoptResult(); // the processor's tick
    ASSERT_EQ(p.leadResult()->notes.size(), 3u);
    EXPECT_EQ(p.leadResult(), model.shownResult());
    EXPECT_EQ(p.leadEdits().size(), 3u);
    EXPECT_FALSE(model.syncWithTrack()) << "the model's own result, taken in";
    EXPECT_EQ(model.selection(), (std::vector<int> { 0, 1 }));

    model.stepHistory(false);
    p.adoptResult();
    ASSERT_EQ(p.leadResult()->notes.size(), 2u);
    EXPECT_EQ(p.leadEdits().size(), 2u);
    EXPECT_EQ(p.history.index(), 1u);
    EXPECT_EQ(hostChanges(), 3);
}

TEST_F(DoorEditTrackTest, EditsMadeBeforeTheTrackAdoptedANoteOperationAreKept)
{
    DoorEditTrack door(p);
    EditModel model(&door);
    model.splitNote(1, 0.65);
    model.setLevel(-5.0, true); // before the processor's tick
    p.adoptResult();
    ASSERT_EQ(p.leadResult()->notes.size(), 3u);
    ASSERT_EQ(p.leadEdits().size(), 3u) << "the level is not lost to the split's own edits";
    EXPECT_EQ(p.leadEdits().at(2).level, -5.0);
    model.syncWithTrack();
    EXPECT_EQ(model.edits(), p.leadEdits());
}

// A host saves on a thread of its own while the window edits, undoes and sets
// voices: the save copies the edits and voices under the track's state lock
// and never reads the history (the ThreadSanitizer pass checks the two
// threads).
TEST_F(DoorEditTrackTest, AHostSavesOnItsOwnThreadWhileTheWindowEdits)
{
    DoorEditTrack door(p);
    EditModel model(&door);
    std::atomic<bool> editing { true };
    std::atomic<int> saves { 0 };
    std::thread host([&] {
        while (editing || saves < 5)
        {
            juce::MemoryBlock state;
            p.getStateInformation(state);
            ++saves;
        }
    });
    for (int i = 0; i < 20; ++i)
    {
        model.setLevel(-1.0 - i, true);
        HarmonyVoice voice;
        voice.interval = i % 5;
        p.setVoices({ voice });
        model.pushUndo(door, UndoStep { model.shownResult(), model.shownSyllables(), model.edits(), {}, {}, -1 });
        model.stepHistory(false);
    }
    editing = false;
    host.join();
    EXPECT_GE(saves.load(), 5);
    EXPECT_EQ(p.takeProjectState().edits, p.leadEdits());
}

TEST_F(DoorEditTrackTest, AnAuditionReachesTheTracksAudition)
{
    DoorEditTrack door(p);
    EditModel model(&door);
    const auto counter = p.audition.auditionCounter.load();
    model.auditionNote(1, 50.0);
    EXPECT_TRUE(p.audition.auditionActive);
    EXPECT_EQ(p.audition.lastNote, 1);
    EXPECT_EQ(p.audition.auditionCounter.load(), counter + 1);
    model.auditionNote(1, -20.0);
    EXPECT_EQ(p.audition.auditionCounter.load(), counter + 1) << "the same note at another pitch";
    model.auditionNote(0, 0.0);
    EXPECT_EQ(p.audition.auditionCounter.load(), counter + 2);
    p.endAudition(); // as the window lets it go
    EXPECT_FALSE(p.audition.auditionActive);
    model.auditionNote(0, 0.0);
    EXPECT_EQ(p.audition.auditionCounter.load(), counter + 3) << "the same note after the audition ended";
    model.auditionNote(2, 0.0);
    EXPECT_EQ(p.audition.lastNote, 0) << "not one of the take's notes";
    EXPECT_EQ(p.audition.auditionCounter.load(), counter + 3);
}
