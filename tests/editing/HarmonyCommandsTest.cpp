// The harmony commands over the edit model and a track of the test's own:
// what reaches the track's voices, the history steps they push, and the
// per-note choices made on the roll's harmony notes.
#include "editing/HarmonyCommands.h"

#include <gtest/gtest.h>

#include <cmath>

namespace harmonycommandstest
{
voice::Note note(double start, double length, double pitch)
{
    voice::Note n;
    n.start = start;
    n.length = length;
    n.pitch = pitch;
    n.key = static_cast<int32_t>(std::round(pitch));
    return n;
}

// Keeps in plain fields whatever the model and the commands hand over, so the tests can read it
// back. It has no syllables or words to offer, and its request number stays 0.
struct VoicesTrack : EditTrack
{
    std::shared_ptr<const AnalysisResult> result;
    std::map<int, NoteEdit> trackEdits;
    std::vector<HarmonyVoice> trackVoices;
    int32_t trackScale = 0; // C major
    EditHistory trackHistory;
    // Counts setVoices calls, equal lists included, so a command that sends the same voices again
    // is told apart from one that sends nothing.
    int voiceHandOvers = 0;

    std::shared_ptr<const AnalysisResult> currentResult() const override { return result; }
    std::shared_ptr<const Syllables> currentSyllables() const override { return nullptr; }
    WordsHeard wordsHeard() const override { return {}; } // no words stored
    std::map<int, NoteEdit> edits() const override { return trackEdits; }
    int64_t editRequestNumber() const override { return 0; }
    std::vector<HarmonyVoice> voices() const override { return trackVoices; }
    int32_t scale() const override { return trackScale; }
    void setEdits(std::map<int, NoteEdit> e) override { trackEdits = std::move(e); }
    void setResult(std::shared_ptr<const AnalysisResult> r, std::shared_ptr<Syllables>,
                   std::map<int, NoteEdit> e) override
    {
        result = std::move(r);
        trackEdits = std::move(e);
    }
    void setVoices(std::vector<HarmonyVoice> v) override
    {
        trackVoices = std::move(v);
        ++voiceHandOvers;
    }
    void setScale(int32_t code) override { trackScale = code; }
    void projectChanged() override {}
    EditHistory& history() override { return trackHistory; }
    bool audition(int, const NoteEdit&) override { return true; }
};

class HarmonyCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto r = std::make_shared<AnalysisResult>();
        r->id = AnalysisResult::nextId();
        r->length = 3.0;
        r->notes = { note(0.0, 0.5, 60), note(1.0004, 0.4, 62), note(2.0, 0.5, 64) };
        track.result = r;
        model.setTrack(&track);
        model.refreshHarmonies = [this] { ++refreshes; };
    }

    VoicesTrack track;
    EditModel model;
    HarmonyCommands commands { model };
    int refreshes = 0;
};

TEST_F(HarmonyCommandsTest, AddingVoicesStopsAtFourAndUndoes)
{
    const size_t stepsBefore = track.trackHistory.size();
    for (int interval : { 2, -2, 4 })
        ASSERT_TRUE(commands.addVoice(interval));
    // A new voice takes its level from the first one, so this has to come before the fourth voice
    // is added: -3 less 2 gives the -5 checked below.
    commands.setLevel(0, -3.0, true);
    ASSERT_TRUE(commands.addVoice(7));
    ASSERT_EQ(track.trackVoices.size(), 4u);
    EXPECT_EQ(track.trackVoices[3].level, -5.0) << "2 dB below the first voice";
    EXPECT_FALSE(commands.addVoice(0)) << "a fifth voice is refused";
    EXPECT_EQ(track.trackVoices.size(), 4u);
    // Three voices, one finished level change and the fourth voice make five steps and five
    // refreshes; the refused voice adds neither.
    EXPECT_EQ(track.trackHistory.size(), stepsBefore + 5);
    EXPECT_EQ(refreshes, 5);

    // Undo takes back the fourth voice alone. The level change is an earlier step of its own, so
    // the first voice stays at -3.
    model.stepHistory(false);
    EXPECT_EQ(track.trackVoices.size(), 3u);
    EXPECT_EQ(track.trackVoices[0].level, -3.0);

    commands.applyHarmonySet(harmony::harmonySets()[2]);
    ASSERT_EQ(track.trackVoices.size(), 2u) << "a set replaces every voice";
    EXPECT_EQ(track.trackVoices[1].pan, 0.75);
}

TEST_F(HarmonyCommandsTest, ADragIsOneHistoryStep)
{
    commands.addVoice(2);
    const size_t steps = track.trackHistory.size();
    // The false marks a drag still under way: the pan reaches the track at once, but no history
    // step is pushed until the call with true.
    for (double pan : { 0.1, 0.2, 0.3 })
        commands.setPan(0, pan, false);
    EXPECT_EQ(track.trackVoices[0].pan, 0.3) << "heard while dragged";
    EXPECT_EQ(track.trackHistory.size(), steps);
    commands.setPan(0, 0.4, true);
    EXPECT_EQ(track.trackHistory.size(), steps + 1);

    commands.setCharacter(0.8, false);
    commands.setCharacter(0.9, true);
    EXPECT_EQ(track.trackVoices[0].character, 0.9);
    EXPECT_EQ(track.trackHistory.size(), steps + 2);
}

TEST_F(HarmonyCommandsTest, SelectedNotesAndEveryNote)
{
    model.setSelection({ 0, 2 });
    commands.addVoice(2);
    EXPECT_FALSE(track.trackVoices[0].spans.empty()) << "the new voice sings the selection";
    commands.takeNoteOutOfVoice(0, 0);
    EXPECT_EQ(track.trackVoices[0].takenOut.size(), 1u);
    // Both lists have to be emptied: clearing the spans alone would leave note 0 silent through
    // its taken-out key.
    commands.everyNote(0);
    EXPECT_TRUE(track.trackVoices[0].spans.empty());
    EXPECT_TRUE(track.trackVoices[0].takenOut.empty()) << "every note, taken-out ones included";
}

TEST_F(HarmonyCommandsTest, PerNoteChoices)
{
    commands.addVoice(2);
    // Lead E4 (note 2, 64) in C major: a third above is G4; dragged to A4 it
    // becomes a fourth.
    commands.setVoiceNotePitch(0, 2, 69.2);
    // 69.2 lies nearest A4 (69), and from E that is three scale steps: F, G, A.
    EXPECT_EQ(commands.voiceNoteInterval(0, 2), 3);
    EXPECT_EQ(track.trackVoices[0].noteIntervals.begin()->first, 2000);

    // Note 1 has no interval of its own yet, so the nudge starts from the voice's 2 and stores 2 +
    // 1 = 3.
    commands.nudgeVoiceNote(0, 1, 1);
    EXPECT_EQ(commands.voiceNoteInterval(0, 1), 3);
    EXPECT_EQ(track.trackVoices[0].noteIntervals.count(1000), 1u) << "keyed by the sung start, 1.0004 s";
    commands.setVoiceNote(0, 1, 9, false);
    commands.nudgeVoiceNote(0, 1, 1);
    EXPECT_EQ(commands.voiceNoteInterval(0, 1), 9) << "limited to 9";

    commands.setVoiceInterval(0, 4);
    EXPECT_TRUE(track.trackVoices[0].noteIntervals.empty()) << "the voice's interval drops per-note ones";

    const auto before = track.trackVoices;
    // There is one voice and there are three notes, so voices -1, 1 and 2 and note 3 are all out
    // of range. Comparing the call count also catches a needless hand-over of unchanged voices.
    const int handOvers = track.voiceHandOvers;
    commands.setVoiceNote(0, 3, 5, false);
    commands.setVoiceNote(1, 0, 5, false);
    commands.nudgeVoiceNote(-1, 0, 1);
    commands.setVoiceNotePitch(2, 0, 70.0);
    commands.toggleMute(1);
    commands.removeVoice(1);
    EXPECT_EQ(track.voiceHandOvers, handOvers) << "indices out of range do nothing";
}
TEST_F(HarmonyCommandsTest, ADraggedVoiceNoteCountsFromWhereTheLeadSounds)
{
    // Lead note 1 sung at C#4 +40 c under Hard tune in C major sounds at D4
    // (62): a voice note dragged to a pitch gets the interval counted from D,
    // where counting from the sung C# would give another.
    auto r = std::make_shared<AnalysisResult>(*track.result);
    r->notes[1].pitch = 61.4;
    track.result = r;
    // The result was replaced on the track directly, so the model has to catch up before the
    // commands run; the assertion then makes sure the note at 61.4 is in the result shown.
    model.syncWithTrack();
    ASSERT_EQ(model.shownResult(), track.result);
    NoteEdit hard;
    hard.hardTune = true;
    hard.scale = 0;
    track.trackEdits = { { 1, hard } };
    // Finds the first pitch from 55 up for which a lead at 61 and a lead at 62 give different
    // intervals. Without that difference the last check would pass even if the interval were
    // counted from the sung C#.
    int target = 55;
    while (target < 75 && harmony::intervalForPitch(61, 0, 0, target) == harmony::intervalForPitch(62, 0, 0, target))
        ++target;
    ASSERT_LT(target, 75) << "a pitch the two leads tell apart";

    // The 0 matches the current interval passed to intervalForPitch in the search and in the
    // check. That argument can decide between two equally near scale notes, so a different one
    // could change the expected answer.
    commands.addVoice(0);
    commands.setVoiceNotePitch(0, 1, target);
    EXPECT_EQ(commands.voiceNoteInterval(0, 1), harmony::intervalForPitch(62, 0, 0, target)) << target;
}

} // namespace harmonycommandstest
