// The edit model over a track of the test's own: which calls reach the track
// and its history, the value setters' rules, undo and redo, and a take that
// changes under the model.
#include "editing/EditModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
constexpr int kCustom = 1 << 24;

voice::Note note(double start, double length, double pitch)
{
    voice::Note n;
    n.start = start;
    n.length = length;
    n.pitch = pitch;
    n.key = static_cast<int32_t>(std::round(pitch));
    n.velocity = 80;
    return n;
}

std::shared_ptr<const AnalysisResult> threeNotes(int64_t id)
{
    auto r = std::make_shared<AnalysisResult>();
    r->id = id;
    r->length = 2.0;
    r->notes = { note(0.0, 0.5, 60), note(0.6, 0.4, 62), note(1.2, 0.4, 64) };
    return r;
}

/** A track that adopts what it is given at once and counts the notices. */
struct FakeTrack : EditTrack
{
    std::shared_ptr<const AnalysisResult> result;
    std::shared_ptr<const Syllables> syllables;
    std::map<int, NoteEdit> trackEdits;
    int64_t requests = 0;
    std::vector<HarmonyVoice> trackVoices;
    int32_t trackScale = -1;
    EditHistory trackHistory;
    int notices = 0;
    int setResults = 0;
    struct Heard
    {
        int note;
        NoteEdit edit;
    };
    std::vector<Heard> auditions;

    std::shared_ptr<const AnalysisResult> currentResult() const override { return result; }
    std::shared_ptr<const Syllables> currentSyllables() const override { return syllables; }
    WordsHeard wordsHeard() const override { return {}; } // no words stored
    std::map<int, NoteEdit> edits() const override { return trackEdits; }
    int64_t editRequestNumber() const override { return requests; }
    std::vector<HarmonyVoice> voices() const override { return trackVoices; }
    int32_t scale() const override { return trackScale; }
    void setEdits(std::map<int, NoteEdit> e) override
    {
        trackEdits = std::move(e);
        ++requests;
    }
    void setResult(std::shared_ptr<const AnalysisResult> r, std::shared_ptr<Syllables> s,
                   std::map<int, NoteEdit> e) override
    {
        if (s != nullptr)
            s->result = r.get();
        result = std::move(r);
        syllables = std::move(s);
        setEdits(std::move(e));
        ++setResults;
    }
    void setVoices(std::vector<HarmonyVoice> v) override { trackVoices = std::move(v); }
    void setScale(int32_t code) override { trackScale = code; }
    void projectChanged() override { ++notices; }
    EditHistory& history() override { return trackHistory; }
    bool audition(int n, const NoteEdit& e) override
    {
        auditions.push_back({ n, e });
        return true;
    }
};

class EditModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        track.result = threeNotes(AnalysisResult::nextId());
        auto s = std::make_shared<Syllables>();
        s->result = track.result.get();
        s->perNote = { "la", "li", "lo" };
        s->fromWords = { true, true, true };
        track.syllables = s;
        model.setTrack(&track);
        model.showEdits = [this](const auto& e) { shownEdits = e; };
    }

    FakeTrack track;
    EditModel model;
    std::map<int, NoteEdit> shownEdits;
};
} // namespace

TEST_F(EditModelTest, TakingInATakeStartsItsHistoryWithoutANotice)
{
    EXPECT_EQ(track.trackHistory.size(), 1u);
    EXPECT_EQ(track.trackHistory.base(), track.result);
    EXPECT_EQ(track.notices, 0);

    // The window opened again over the same track: its history goes on.
    EditModel again(&track);
    EXPECT_EQ(track.trackHistory.size(), 1u);
}

TEST_F(EditModelTest, ApplyEditsDropsDefaultRecordsAndRecordsOnlyCommittedChanges)
{
    std::map<int, NoteEdit> edits;
    edits[0].scale = 5;              // nothing heard: dropped
    edits[1].hardTune = true;        // Hard tune alone is an edit
    edits[2].penLine = { NAN, NAN }; // a drawn line with nothing drawn is still a line
    model.applyEdits(edits, false);
    EXPECT_EQ(track.trackEdits.size(), 2u);
    EXPECT_EQ(track.trackEdits.count(0), 0u);
    EXPECT_EQ(shownEdits, track.trackEdits);
    EXPECT_EQ(track.trackHistory.size(), 1u) << "a drag makes no step";

    model.applyEdits(edits, true);
    EXPECT_EQ(track.trackHistory.size(), 2u);
    EXPECT_EQ(track.notices, 1);
    model.applyEdits(edits, true);
    EXPECT_EQ(track.trackHistory.size(), 2u) << "released on the value it already had";
    EXPECT_EQ(track.notices, 1);
}

TEST_F(EditModelTest, ARowDraggedOnTheSelectionIsOneStepOnRelease)
{
    model.setSelection({ 2, 0 });
    EXPECT_EQ(model.notesToEdit(), (std::vector<int> { 0, 2 }));
    model.setVibrato(1.2, false);
    model.setVibrato(1.5, false);
    EXPECT_EQ(track.trackEdits.size(), 2u);
    EXPECT_EQ(track.trackEdits.at(2).vibrato, 1.5);
    EXPECT_EQ(track.trackHistory.size(), 1u);
    model.setVibrato(1.5, true);
    EXPECT_EQ(track.trackHistory.size(), 2u);

    // Each setter writes its own field on every note to edit.
    struct Setter
    {
        void (EditModel::*set)(double, bool);
        double NoteEdit::*field;
    };
    for (const auto& s :
         { Setter { &EditModel::setDrift, &NoteEdit::drift }, Setter { &EditModel::setFormant, &NoteEdit::formant },
           Setter { &EditModel::setLevel, &NoteEdit::level }, Setter { &EditModel::setLevelEven, &NoteEdit::levelEven },
           Setter { &EditModel::setFadeIn, &NoteEdit::fadeIn }, Setter { &EditModel::setFadeOut, &NoteEdit::fadeOut },
           Setter { &EditModel::setSibilants, &NoteEdit::sibilants },
           Setter { &EditModel::setBreaths, &NoteEdit::breaths }, Setter { &EditModel::setSpeed, &NoteEdit::speed },
           Setter { &EditModel::setHumanize, &NoteEdit::humanize },
           Setter { &EditModel::setAddVibrato, &NoteEdit::addVibrato },
           Setter { &EditModel::setVibratoRate, &NoteEdit::vibratoRate } })
    {
        (model.*s.set)(0.25, true);
        EXPECT_EQ(track.trackEdits.at(0).*s.field, 0.25);
        EXPECT_EQ(track.trackEdits.at(2).*s.field, 0.25);
        EXPECT_EQ(track.trackEdits.count(1), 0u);
    }
    EXPECT_EQ(track.trackHistory.size(), 14u);

    // Soften: both at -12 dB on every note to edit, one step.
    model.setSelection({});
    model.softenSibilantsAndBreaths();
    EXPECT_EQ(track.trackHistory.size(), 15u);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(track.trackEdits.at(i).sibilants == -12.0 && track.trackEdits.at(i).breaths == -12.0) << i;
}

TEST_F(EditModelTest, CorrectionAndHardTuneStampTheScaleAndHardTuneSetsItsSpeed)
{
    track.trackScale = 7;
    model.setCorrection(0.8, true);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(track.trackEdits.at(i).scale, 7) << "nothing selected: every note";

    std::map<int, NoteEdit> edits = model.edits();
    edits[1].speed = 150.0;
    edits[2].humanize = 0.5;
    edits[2].formant = 2.0;
    model.applyEdits(edits, true);
    const auto steps = track.trackHistory.size();
    track.trackScale = 9;
    model.setHardTune(true);
    EXPECT_EQ(track.trackHistory.size(), steps + 1) << "always committed";
    EXPECT_EQ(track.trackEdits.at(0).speed, 20.0);
    EXPECT_EQ(track.trackEdits.at(1).speed, 150.0) << "a speed of its own stays";
    EXPECT_TRUE(track.trackEdits.at(0).hardTune);
    EXPECT_EQ(track.trackEdits.at(0).scale, 9);
    model.setHardTune(true);
    EXPECT_EQ(track.trackEdits.at(0).speed, 20.0);

    model.setHardTune(false);
    EXPECT_FALSE(track.trackEdits.at(2).hardTune);
    EXPECT_EQ(track.trackEdits.at(2).speed, 0.0);
    EXPECT_EQ(track.trackEdits.at(2).humanize, 0.0);
    EXPECT_EQ(track.trackEdits.at(2).formant, 2.0) << "Natural keeps the other values";
    EXPECT_EQ(track.trackEdits.at(2).correction, 0.8);
}

TEST_F(EditModelTest, ResetRemovesTheRecordsOfTheNotesToEdit)
{
    model.setLevel(-3.0, true);
    model.setSelection({ 0, 2 });
    model.resetSelectedEdits();
    EXPECT_EQ(track.trackEdits.size(), 1u);
    EXPECT_EQ(track.trackEdits.count(1), 1u);
    model.setSelection({});
    model.resetSelectedEdits();
    EXPECT_TRUE(track.trackEdits.empty());
}

TEST_F(EditModelTest, ARollStrokeReachesTheTrackOnlyWithItsFinalReport)
{
    std::map<int, NoteEdit> stroke;
    stroke[1].cents = 40.0;
    const auto requests = track.requests;
    model.rollEdited(stroke, false);
    EXPECT_EQ(track.requests, requests);
    EXPECT_TRUE(track.trackEdits.empty());
    model.rollEdited(stroke, true);
    EXPECT_EQ(track.trackEdits, stroke);
    EXPECT_EQ(track.trackHistory.size(), 2u);
}

TEST_F(EditModelTest, WithoutATakeThereIsNothingToEdit)
{
    FakeTrack empty;
    EditModel none(&empty);
    EXPECT_TRUE(none.notesToEdit().empty());
    none.setLevel(-6.0, true);
    EXPECT_TRUE(empty.trackEdits.empty());
    none.splitNote(0, 0.2);
    EXPECT_EQ(empty.setResults, 0);
}

TEST_F(EditModelTest, UndoAndRedoPutEachStepBackWholly)
{
    int harmonies = 0;
    model.refreshHarmonies = [&] { ++harmonies; };
    const auto first = track.result;

    model.setLevel(-3.0, true);
    model.setSelection({ 1 });
    // A scale and a voice chosen (their commands record a step as this).
    track.setScale(4);
    HarmonyVoice third;
    third.interval = 2;
    track.setVoices({ third });
    model.pushUndo(track,
                   UndoStep { model.shownResult(), model.shownSyllables(), model.edits(), model.selection(), {}, -1 });
    model.splitNote(1, 0.8); // a note operation: a new result of the same take
    ASSERT_EQ(track.result->notes.size(), 4u);
    const auto split = track.result;
    EXPECT_EQ(model.selection(), (std::vector<int> { 1, 2 }));
    EXPECT_EQ(track.syllables->perNote, (std::vector<juce::String> { "la", "li", "-", "lo" }));
    EXPECT_EQ(track.trackEdits.size(), 4u) << "both halves keep the level";
    EXPECT_EQ(track.trackHistory.size(), 4u);

    // Words gathered since the split are kept by an undo of it.
    auto later = std::make_shared<AnalysisResult>(*track.result);
    later->name = "with words";
    track.result = later;
    model.syncWithTrack();
    const int noticesBefore = track.notices;

    model.stepHistory(false);
    EXPECT_EQ(track.notices, noticesBefore + 1);
    ASSERT_EQ(track.result->notes.size(), 3u);
    EXPECT_EQ(track.result->name, "with words");
    EXPECT_EQ(track.result->id, first->id);
    EXPECT_EQ(model.selection(), std::vector<int> { 1 });
    EXPECT_EQ(track.syllables->perNote, (std::vector<juce::String> { "la", "li", "lo" }));
    EXPECT_EQ(track.syllables->result, track.result.get());
    EXPECT_EQ(track.trackEdits.size(), 3u);
    EXPECT_EQ(track.trackScale, 4);
    EXPECT_EQ(track.trackVoices.size(), 1u);
    EXPECT_EQ(harmonies, 0) << "the voices did not change";

    model.stepHistory(false); // before the scale and the voice
    EXPECT_TRUE(track.trackEdits.size() == 3u && track.trackEdits.at(0).level == -3.0);
    EXPECT_EQ(track.trackScale, -1);
    EXPECT_TRUE(track.trackVoices.empty());
    EXPECT_EQ(harmonies, 1);
    model.stepHistory(false);
    EXPECT_TRUE(track.trackEdits.empty());
    const int atStart = track.notices;
    model.stepHistory(false);
    EXPECT_EQ(track.notices, atStart) << "nothing before the first step";

    for (int i = 0; i < 3; ++i)
        model.stepHistory(true);
    ASSERT_EQ(track.result->notes.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(track.result->notes[i].start, split->notes[i].start);
        EXPECT_EQ(track.result->notes[i].pitch, split->notes[i].pitch);
    }
    EXPECT_EQ(track.result->sungStarts, split->sungStarts);
    EXPECT_EQ(model.selection(), (std::vector<int> { 1, 2 }));
    const int atEnd = track.notices;
    model.stepHistory(true);
    EXPECT_EQ(track.notices, atEnd) << "nothing after the last step";

    // The step now in place is the track's result: pushing it again is no change.
    model.applyEdits(model.edits(), true);
    EXPECT_EQ(track.notices, atEnd);
}

TEST_F(EditModelTest, ACommandForTheOldTakeIsDroppedWhenAnotherTakeArrived)
{
    model.setLevel(-3.0, true);
    const auto edits = model.editsForSelection([](NoteEdit& e, int) { e.cents = 100.0; });

    // A new transcription is adopted before the window's timer took it in.
    track.result = threeNotes(AnalysisResult::nextId());
    track.syllables = nullptr;
    track.trackEdits.clear();
    ++track.requests;
    model.applyEdits(edits, true);
    EXPECT_TRUE(track.trackEdits.empty()) << "the old take's edits stay off the new take";
    ASSERT_EQ(track.trackHistory.size(), 1u) << "the new take's history, alone";
    EXPECT_EQ(track.trackHistory.at(0).result, track.result);
    EXPECT_EQ(track.trackHistory.base(), track.result);
    EXPECT_TRUE(model.edits().empty());

    model.setLevel(-6.0, true);
    EXPECT_EQ(track.trackEdits.size(), 3u);
    EXPECT_EQ(track.trackHistory.size(), 2u);
}

// The track adopts the shown notes again as a new object (the take's pictures
// drawn since): that is the state the history holds, so a commit that changes
// nothing makes no step and tells the host nothing, and undo hands only the
// edits. A copy with a note moved is another state and leaves the steps alone.
TEST_F(EditModelTest, TheSelectionStaysOnNotesMovedByLessThanATenthOfAMillisecond)
{
    struct Case
    {
        double shift;
        bool kept;
    };
    for (const auto& c : { Case { 0.0, true }, Case { 0.00009, true }, Case { 0.0001, false }, Case { 0.01, false } })
    {
        SCOPED_TRACE(c.shift);
        track.result = threeNotes(AnalysisResult::nextId());
        model.syncWithTrack();
        model.setSelection({ 0 });
        const auto before = track.result;
        auto moved = std::make_shared<AnalysisResult>(*track.result);
        moved->notes[0].start += c.shift; // from 0: the shift exactly
        track.result = moved;
        model.syncWithTrack();
        const auto expected = c.kept ? std::vector<int> { 0 } : std::vector<int> {};
        EXPECT_EQ(model.selection(), expected);
        // So does a selection kept aside on the notes before (a track's tab
        // left, and shown again).
        EXPECT_EQ(selectionStillThere(before.get(), moved.get(), { 0 }), expected) << "kept aside";
    }
    // Kept aside on another transcription, it selects nothing.
    const auto other = threeNotes(AnalysisResult::nextId());
    EXPECT_TRUE(selectionStillThere(other.get(), track.result.get(), { 0, 1 }).empty());
}

TEST_F(EditModelTest, TheSameNotesAdoptedAgainAreTheStateTheHistoryHolds)
{
    NoteEdit up;
    up.cents = 100.0;
    model.applyEdits({ { 1, up } }, true);
    ASSERT_EQ(track.trackHistory.size(), 2u);

    const auto adoptAgain = [&](const std::function<void(AnalysisResult&)>& change) {
        auto copy = std::make_shared<AnalysisResult>(*track.result);
        change(*copy);
        auto s = std::make_shared<Syllables>(*track.syllables);
        s->result = copy.get();
        track.result = copy;
        track.syllables = s;
        ++track.requests; // the track's adoption hands its edits again
        model.syncWithTrack();
        ASSERT_EQ(model.shownResult(), track.result);
    };

    adoptAgain([](AnalysisResult& r) { r.spectrum = std::make_shared<std::vector<uint8_t>>(16, 1); });
    const auto pictures = track.result;
    EXPECT_EQ(track.trackHistory.base().get(), pictures.get());
    EXPECT_EQ(track.trackHistory.at(1).result.get(), pictures.get());
    EXPECT_EQ(track.trackHistory.at(1).syllables->result, pictures.get());
    const int notices = track.notices;
    model.applyEdits(model.edits(), true);
    EXPECT_EQ(track.trackHistory.size(), 2u) << "nothing changed";
    EXPECT_EQ(track.notices, notices);
    const int handed = track.setResults;
    model.stepHistory(false);
    EXPECT_EQ(track.setResults, handed) << "the same notes: only the edits go back";
    EXPECT_EQ(track.result.get(), pictures.get());
    EXPECT_TRUE(track.trackEdits.empty());
    model.stepHistory(true);

    adoptAgain([](AnalysisResult& r) { r.notes[2].start += 0.05; });
    EXPECT_EQ(track.trackHistory.at(1).result.get(), pictures.get()) << "other notes are another state";
    model.applyEdits(model.edits(), true);
    EXPECT_EQ(track.trackHistory.size(), 3u);
}

TEST_F(EditModelTest, ANoteOperationThatDeclinesChangesNothing)
{
    model.setSelection({ 0, 2 });
    model.joinSelectedNotes(); // not adjacent
    model.shiftSelectedNotes(0.00005);
    model.splitNote(1, 0.61);
    EXPECT_EQ(track.setResults, 0);
    EXPECT_EQ(track.trackHistory.size(), 1u);
    EXPECT_EQ(track.notices, 0);
}

TEST_F(EditModelTest, SelectedSpansAreTheSelectedNotesAsSung)
{
    model.setSelection({ 0, 1 });
    const auto spans = model.selectedSpans();
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0], std::make_pair(0.0, 1.0));
}

TEST_F(EditModelTest, AnAuditionPlaysTheTrialPitchExactly)
{
    NoteEdit corrected;
    corrected.correction = 1.0;
    corrected.scale = 0;
    corrected.penLine = { 61.0f };
    model.applyEdits({ { 1, corrected } }, true);
    model.auditionNote(1, 35.0);
    model.auditionNote(2, -10.0);
    ASSERT_EQ(track.auditions.size(), 2u);
    EXPECT_EQ(track.auditions[0].note, 1);
    EXPECT_EQ(track.auditions[0].edit.cents, 35.0);
    EXPECT_EQ(track.auditions[0].edit.correction, 0.0) << "not pulled to the scale";
    EXPECT_EQ(track.auditions[0].edit.penLine, corrected.penLine);
    EXPECT_TRUE(track.auditions[1].edit.penLine.empty()) << "a note without a record starts from the default";
}

TEST_F(EditModelTest, TheNoteAtATimeIsTheOneNearestInEditedPitch)
{
    FakeTrack other;
    auto r = std::make_shared<AnalysisResult>();
    r->id = AnalysisResult::nextId();
    r->offset = 10.0;
    r->notes = { note(0.0, 1.0, 60.0), note(0.2, 1.0, 64.0), note(2.0, 1.0, 61.0), note(2.0, 1.0, 63.0) };
    other.result = r;
    NoteEdit up; // 64 sung, shown two semitones lower
    up.cents = -200.0;
    other.trackEdits[1] = up;
    model.setTrack(&other);

    struct Case
    {
        double seconds, pitch;
        std::vector<int> selected;
    };
    const Case cases[] = {
        { 10.5, 61.5, { 1 } },  // inside notes 0 and 1: 60 against 62 as edited (64 sung)
        { 10.5, 60.9, { 0 } },
        { 12.5, 62.0, { 2 } },  // as near to both: the earlier
        { 11.5, 61.0, {} },     // no note there
        { 10.1, 64.0, { 0 } },  // note 1 starts 0.2 s into the take
        { 13.0, 62.0, {} },     // a note's end is not in it
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.seconds << " s, " << c.pitch);
        model.setSelection({ 3 });
        model.selectNoteAt(c.seconds, c.pitch);
        EXPECT_EQ(model.selection(), c.selected);
    }

    // A newer transcription of the track than the one shown: nothing chosen.
    model.setSelection({ 3 });
    auto newer = std::make_shared<AnalysisResult>(*r);
    newer->id = AnalysisResult::nextId();
    other.result = newer;
    model.selectNoteAt(10.5, 61.5);
    EXPECT_EQ(model.selection(), std::vector<int> { 3 });
}

TEST_F(EditModelTest, EveryScaleChangeIsAStepAndAProjectChangeAndTheTunedNotesFollow)
{
    constexpr int dMajor = 2, eMajor = 4, fMajor = 5;
    track.trackScale = dMajor;
    model.setSelection({ 0 });
    model.setCorrection(1.0, true); // note 0 tuned under D major
    model.setSelection({ 1 });
    model.setLevel(-3.0, true); // note 1 not tuned
    const auto steps = track.trackHistory.size();
    const auto notices = track.notices;

    EXPECT_TRUE(model.setScale(eMajor));
    EXPECT_EQ(track.trackScale, eMajor);
    EXPECT_EQ(track.trackEdits.at(0).scale, eMajor);
    EXPECT_EQ(track.trackEdits.at(1).scale, -1);
    EXPECT_EQ(model.edits(), track.trackEdits);
    EXPECT_EQ(track.trackHistory.size(), steps + 1);
    EXPECT_EQ(track.notices, notices + 1);

    // No note tuned under E major now ... still a step and a notice.
    model.setSelection({ 0 });
    model.resetSelectedEdits();
    const auto edits = track.trackEdits;
    EXPECT_TRUE(model.setScale(fMajor));
    EXPECT_EQ(track.trackHistory.size(), steps + 3);
    EXPECT_EQ(track.notices, notices + 3);
    EXPECT_EQ(track.trackEdits, edits);
    EXPECT_TRUE(model.setScale(fMajor));
    EXPECT_EQ(track.trackHistory.size(), steps + 3) << "the same scale again";

    // ... that undoes on its own.
    model.stepHistory(false);
    EXPECT_EQ(track.trackScale, eMajor);
    EXPECT_EQ(track.trackEdits, edits);
    model.stepHistory(true);
    EXPECT_EQ(track.trackScale, fMajor);

    // Codes that are no scale change nothing.
    for (const int bad : { 24, 0x2000000, kCustom | 0x4000000 })
    {
        EXPECT_FALSE(model.setScale(bad)) << bad;
        EXPECT_EQ(track.trackScale, fMajor);
    }
    EXPECT_EQ(track.trackHistory.size(), steps + 3);

    // Without a take there is no history, but the host still hears of it.
    FakeTrack empty;
    EditModel none(&empty);
    EXPECT_TRUE(none.setScale(7));
    EXPECT_EQ(empty.trackScale, 7);
    EXPECT_EQ(empty.notices, 1);
}

TEST_F(EditModelTest, TheTakesKeyBecomesTheScaleOnlyWhenOneWasFound)
{
    auto r = std::make_shared<AnalysisResult>(*track.result);
    track.result = r;
    model.syncWithTrack();
    model.useTakeKey();
    EXPECT_EQ(track.trackScale, -1);
    r->key = { 4, true };
    r->keyFound = true;
    model.useTakeKey();
    EXPECT_EQ(track.trackScale, 16);

    // Correct to the scale: a chromatic track takes the key first.
    track.trackScale = -1;
    model.correctToScale();
    EXPECT_EQ(track.trackScale, 16);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(track.trackEdits.at(i).correction == 1.0 && track.trackEdits.at(i).scale == 16) << i;
}

TEST_F(EditModelTest, SplitAtThePlayheadOnlyInsideANote)
{
    auto r = std::make_shared<AnalysisResult>(*track.result);
    r->offset = 10.0;
    track.result = r; // notes 0..0.5, 0.6..1.0, 1.2..1.6 of take time
    model.syncWithTrack();
    const struct
    {
        double playhead;
        size_t notes;
    } cases[] = {
        { 10.01, 3 },  // 10 ms after a start
        { 10.02, 3 },  // 20 ms after a start
        { 10.021, 3 }, // just past the 20 ms, still within the split's own 30 ms
        { 10.031, 4 }, // just past both
        { 10.49, 3 },  // 10 ms before an end
        { 10.469, 4 }, // just over 30 ms before an end
        { 10.55, 3 },  // between notes
        { 9.0, 3 },    // before the take
        { 10.25, 4 },  // inside
    };
    for (const auto& c : cases)
    {
        track.result = std::make_shared<AnalysisResult>(*r); // each from the take's three notes
        model.syncWithTrack();
        model.splitAtPlayhead(c.playhead);
        EXPECT_EQ(track.result->notes.size(), c.notes) << c.playhead;
    }
    EXPECT_NEAR(track.result->notes[1].start, 0.25, 1e-9);
}

TEST_F(EditModelTest, SeparationActsOnlyOnReleaseAtANewValueOfATakeWithStoredNotes)
{
    // No stored note model output: nothing to re-split.
    model.setSeparation(0.9, true);
    EXPECT_EQ(track.setResults, 0);

    // Stored output of another length than the line: refused, no throw.
    auto r = std::make_shared<AnalysisResult>(*track.result);
    r->line.frames.resize(100);
    r->segmenterProbs.assign(3 * 50, 0.1f);
    track.result = r;
    model.syncWithTrack();
    model.setSeparation(0.9, true);
    EXPECT_EQ(track.setResults, 0);

    auto fits = std::make_shared<AnalysisResult>(*r);
    fits->segmenterProbs.assign(3 * 100, 0.0f);
    track.result = fits;
    model.syncWithTrack();
    const auto steps = track.trackHistory.size();
    model.setSeparation(0.9, false);
    model.setSeparation(0.5 + 1e-7, true);
    EXPECT_EQ(track.setResults, 0) << "dragging, or released at the value it has";
    model.setSeparation(0.9, true);
    EXPECT_EQ(track.setResults, 1);
    EXPECT_EQ(track.result->separation, 0.9);
    EXPECT_TRUE(track.result->notesEdited);
    EXPECT_EQ(track.trackHistory.size(), steps + 1);
    model.stepHistory(false);
    EXPECT_EQ(track.result->separation, 0.5);
    EXPECT_EQ(track.result->notes.size(), 3u);
}
