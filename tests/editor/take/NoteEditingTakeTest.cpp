// Note editing on a real sung take, through a track's door: a file-mode
// processor opens the take and transcribes it with the generated models;
// each note operation is checked for its notes, edits, syllables and voices,
// then undone and redone to the identical state; and each value setter ends
// in a render of its edits, a pitch change heard within 5 cents. The take
// corrected to its scale, and split again at another separation, undoes and
// redoes exactly; the new split keeps the edits of the notes that stay.
#include "editor/DoorEditTrack.h"

#include "editing/EditModel.h"
#include "plugin/SorvaneVorizProcessor.h"
#include "render/RenderLookup.h"
#include "tests/support/PitchProbe.h"
#include "tests/editor/take/TakeWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace
{
const char* const kTake = SV_SHARED_DIR "/fixtures/takes/vocadito_14.wav";

/** Runs the message loop (the processor's timer adopts results there) until
    `done`; false when it never came. */
using takewindow::pumpUntil;

/** Everything an undo step must put back, as values. */
struct TrackState
{
    // Compared note by note with sameNote, so an undo that recomputed a note instead of restoring
    // it would show.
    std::vector<voice::Note> notes;
    // Where each note was sung in the take. Empty while there is no such record, otherwise in step
    // with notes: after a shift by a second the moved note's entry still holds its old start.
    std::vector<double> sungStarts, sungEnds;
    // Keyed by the note's index, with no entry for a note without edits. Any operation that adds
    // or removes a note must therefore renumber the records after it.
    std::map<int, NoteEdit> edits;
    // One entry per note, or empty when the processor's syllables belong to another result than
    // the one captured.
    std::vector<juce::String> words;
    std::vector<bool> fromWords;
    std::vector<int> selection;
    std::vector<HarmonyVoice> voices;
    // The root, plus 12 for a minor key, as the scale test expects; -1 stands only until state()
    // fills it in.
    int32_t scale = -1;
};

// Exact comparison without a tolerance, because undo and redo have to bring back the same values,
// not close ones. A field added to voice::Note must be added here too, or a difference in it
// passes unnoticed.
bool sameNote(const voice::Note& a, const voice::Note& b)
{
    return a.start == b.start && a.length == b.length && a.key == b.key && a.velocity == b.velocity &&
           a.pitch == b.pitch && a.attack == b.attack && a.kind == b.kind && a.confidence == b.confidence &&
           a.settle == b.settle && a.drift == b.drift && a.vibratoDepth == b.vibratoDepth &&
           a.vibratoRate == b.vibratoRate && a.vibrato == b.vibrato;
}

// The ASSERT on the sizes keeps the loop within both lists. It leaves only this function, so a
// mismatch marks the test as failed but the caller runs on.
void expectIdentical(const TrackState& a, const TrackState& b)
{
    ASSERT_EQ(a.notes.size(), b.notes.size());
    for (size_t i = 0; i < a.notes.size(); ++i)
        EXPECT_TRUE(sameNote(a.notes[i], b.notes[i])) << "note " << i;
    EXPECT_EQ(a.sungStarts, b.sungStarts);
    EXPECT_EQ(a.sungEnds, b.sungEnds);
    EXPECT_EQ(a.edits, b.edits);
    EXPECT_EQ(a.words, b.words);
    EXPECT_EQ(a.fromWords, b.fromWords);
    EXPECT_EQ(a.selection, b.selection);
    EXPECT_TRUE(sameVoices(a.voices, b.voices));
    EXPECT_EQ(a.scale, b.scale);
}

// One processor, with its transcription, serves the whole suite, while each test gets its own door
// and model. The tests share the processor's history, so SetUp undoes all of it before a test
// starts.
class NoteEditingTake : public ::testing::Test
{
protected:
    // Each early return leaves ready false, and SetUp then skips every test instead of failing it.
    static void SetUpTestSuite()
    {
        if (!juce::File(SV_BINARY_DIR "/models/ctx.onnx").existsAsFile() || !juce::File(kTake).existsAsFile())
            return;
        // The plug-in reads its models from the user's models folder.
        takewindow::useBuiltModels();

        p = new SorvaneVorizProcessor();
        p->fileMode = true;
        p->prepareToPlay(44100.0, 512);
        // The analysis has its result before the track takes it over, so the wait ends only when
        // both hold the same object and that object has notes.
        if (!p->loadAudioFile(juce::File(kTake)) || !pumpUntil([] {
                const auto r = p->analysis.result();
                return r != nullptr && !r->notes.empty() && p->leadResult() == r;
            }))
            return;

        // Syllables on every note (the models folder has no word model), so
        // that their travel with the notes is seen.
        const auto r = p->leadResult();
        auto words = std::make_shared<Syllables>();
        // Ties the syllables to this very result object; state() compares the pointer and ignores
        // syllables that belong to another one.
        words->result = r.get();
        for (size_t i = 0; i < r->notes.size(); ++i)
        {
            // A different word on each note, and a flag that alternates, make a list that slipped
            // by one note differ from the expected one.
            words->perNote.push_back("w" + juce::String(static_cast<int>(i)));
            words->fromWords.push_back(i % 2 == 0);
        }
        {
            // Held only while the pointer is replaced; the block ends before setVoices is called.
            const std::lock_guard<std::mutex> lock(p->analysis.jobMutex);
            p->analysis.currentSyllables = words;
        }
        // A voice singing a third over everything, a fifth over one note.
        HarmonyVoice third;
        // The interval is keyed by the note's start in rounded milliseconds, not by its index: a
        // start of 1.234 s gives the key 1234. The 4 counts scale steps, so a fifth is 4 as a
        // third is 2.
        third.noteIntervals[std::llround(r->notes[3].start * 1000.0)] = 4;
        p->setVoices({ third });
        // Set last, so that it holds only once the take, the syllables and the voice are all in
        // place.
        ready = true;
    }

    static void TearDownTestSuite()
    {
        delete p;
        p = nullptr;
    }

    // The model needs its door before the history can be stepped through it. A failed wait at the
    // end is a fatal failure, and GoogleTest then doesn't run the test's body.
    void SetUp() override
    {
        if (!ready)
            GTEST_SKIP() << "no models folder or take, or the take was not transcribed";
        door = std::make_unique<DoorEditTrack>(*p);
        model.setTrack(door.get());
        // Back to the take as transcribed.
        while (p->history.canUndo())
            model.stepHistory(false);
        ASSERT_TRUE(adopted());
    }

    // Detaches the model while the door still exists. It also runs after a skipped SetUp, when no
    // track was set.
    void TearDown() override { model.setTrack(nullptr); }

    /** The track adopted what the model handed it, and the model follows the
        track as the window's timer makes it: once the analysis has drawn the
        take's pictures, the track adopts the result it holds again as a copy
        with them (the same transcription, a new object), and a wait for the
        very object handed would never end. */
    bool adopted()
    {
        // The results are compared as pointers. The model is synced on every round because the
        // track may swap its object between two rounds; false means the two never met in time.
        return pumpUntil([this] {
            model.syncWithTrack();
            return p->leadResult() == model.shownResult();
        });
    }

    // Call it after adopted(). Everything but the selection is read from the processor, so the
    // snapshot shows what reached the track and not merely what the model believes.
    TrackState state() const
    {
        TrackState s;
        const auto r = p->leadResult();
        s.notes = r->notes;
        s.sungStarts = r->sungStarts;
        s.sungEnds = r->sungEnds;
        s.edits = p->leadEdits();
        // Syllables left behind on an older result count as lost: words stays empty, and the
        // comparison with the number of notes fails.
        if (const auto words = p->currentSyllables(); words != nullptr && words->result == r.get())
        {
            s.words = words->perNote;
            s.fromWords = words->fromWords;
        }
        s.selection = model.selection();
        s.voices = p->harmonyVoices();
        s.scale = p->currentValues().scale;
        return s;
    }

    /** A note in the middle of the take longer than 0.3 s, with a longer
        next note. */
    int middleNote() const
    {
        // The search runs from the middle towards the end and stops while two more notes follow,
        // so k - 1 to k + 2 are valid indices for the callers. With 10 notes it tries 5, 6 and 7.
        // The next note needs only more than 0.2 s; -1 means no note fits.
        const auto& notes = p->leadResult()->notes;
        for (size_t i = notes.size() / 2; i + 2 < notes.size(); ++i)
            if (notes[i].length > 0.3 && notes[i + 1].length > 0.2)
                return static_cast<int>(i);
        return -1;
    }

    static inline SorvaneVorizProcessor* p = nullptr;
    static inline bool ready = false;
    std::unique_ptr<DoorEditTrack> door;
    // Declared after the door, so it is destroyed before it.
    EditModel model;
};
} // namespace

// Every case starts from the same edited take, since each one is undone at the end of its round.
// The number of notes, the history and the voices are checked alike for all; check holds what is
// particular to the operation.
TEST_F(NoteEditingTake, EachOperationIsOneStepThatUndoesAndRedoesExactly)
{
    const int k = middleNote();
    ASSERT_GE(k, 0);
    // Edits on the notes around k, so that they are seen to travel.
    model.setSelection({ k - 1, k, k + 1, k + 2 });
    // Four neighbours get the same level and k alone a formant as well, so k's record can be told
    // from the one after it.
    model.setLevel(-2.0, true);
    model.setSelection({ k });
    model.setFormant(1.5, true);
    // A copy, so that n and next keep the values from before the operation after the track has
    // moved on to another result.
    const auto at = p->leadResult()->notes;
    const auto& n = at[static_cast<size_t>(k)];
    const auto& next = at[static_cast<size_t>(k + 1)];

    struct Case
    {
        const char* name;
        std::vector<int> selection;
        std::function<void()> run;
        // Notes gained or lost. A -1 cast to size_t wraps round, and adding it to the old size
        // still gives one less.
        int countChange;
        std::function<void(const TrackState& before, const TrackState& after)> check;
    };
    const std::vector<Case> cases {
        { "split at a point",
          {},
          [&] { model.splitNote(k, n.start + n.length / 2); },
          1,
          [&](const TrackState& b, const TrackState& a) {
        const auto uk = static_cast<size_t>(k);
        EXPECT_NEAR(a.notes[uk].length, n.length / 2, 1e-9);
        EXPECT_NEAR(a.notes[uk + 1].start, n.start + n.length / 2, 1e-9);
        // Both halves keep the whole record of the note they came from.
        EXPECT_TRUE(a.edits.at(k) == b.edits.at(k) && a.edits.at(k + 1) == b.edits.at(k));
        EXPECT_TRUE(a.edits.at(k + 2) == b.edits.at(k + 1)) << "the next note's record moved with it";
        EXPECT_EQ(a.words[uk], b.words[uk]);
        // The word stays on the first half; the second carries only a dash.
        EXPECT_EQ(a.words[uk + 1], "-");
        EXPECT_EQ(a.words[uk + 2], b.words[uk + 1]);
         } },
        { "join two",
          { k, k + 1 },
          [&] { model.joinSelectedNotes(); },
          -1,
          [&](const TrackState& b, const TrackState& a) {
        const auto uk = static_cast<size_t>(k);
        EXPECT_NEAR(a.notes[uk].start + a.notes[uk].length, next.start + next.length, 1e-9);
        // The joined note takes the record and the word of the first note; the second note's are
        // dropped, and the word after them moves up from k + 2 to k + 1.
        EXPECT_TRUE(a.edits.at(k) == b.edits.at(k));
        EXPECT_EQ(a.words[uk], b.words[uk]);
        EXPECT_EQ(a.words[uk + 1], b.words[uk + 2]);
        EXPECT_EQ(a.selection, std::vector<int> { k });
         } },
        { "remove one of three",
          { k },
          [&] { model.removeSelectedNotes(); },
          -1,
          [&](const TrackState& b, const TrackState& a) {
        const auto uk = static_cast<size_t>(k);
        EXPECT_TRUE(sameNote(a.notes[uk], b.notes[uk + 1]));
        EXPECT_TRUE(a.edits.at(k) == b.edits.at(k + 1));
        // Before the removal the last record sat on k + 2 and nothing followed it, so that index
        // must now be free.
        EXPECT_EQ(a.edits.count(k + 2), 0u) << "the records after it moved down one";
        EXPECT_EQ(a.words[uk], b.words[uk + 1]);
        EXPECT_TRUE(a.selection.empty());
         } },
        { "draw over two notes",
          {},
          [&] { model.drawNote(n.start + n.length / 2, next.start + next.length / 2, 50.0); },
          1,
          [&](const TrackState&, const TrackState& a) {
        // Guards the index taken from the selection. The ASSERT leaves only this lambda, so the
        // loop still goes on to undo the case.
        ASSERT_EQ(a.selection.size(), 1u);
        const auto& drawn = a.notes[static_cast<size_t>(a.selection[0])];
        EXPECT_NEAR(drawn.start, n.start + n.length / 2, 1e-9);
        EXPECT_NEAR(drawn.length, next.start + next.length / 2 - drawn.start, 1e-9);
        EXPECT_GT(drawn.pitch, 55.0) << "the sung pitch, not the pointer's";
        // The drawn note starts without edits, although both notes it covers had a record.
        EXPECT_EQ(a.edits.count(a.selection[0]), 0u);
         } },
        { "shift by a semitone",
          { k },
          [&] {
        auto edits = model.edits();
        edits[k].cents += 100.0;
        // The first call passes the edits as unfinished, the second as final. Only the second may
        // add to the history, which the loop's check for one step confirms, although the edits no
        // longer differ between the two calls.
        model.rollEdited(edits, false);
        model.rollEdited(edits, true);
         },
          0,
          [&](const TrackState& b, const TrackState& a) {
        EXPECT_EQ(a.edits.at(k).cents, b.edits.at(k).cents + 100.0);
        // The shift lives in the edit record alone; the transcribed note keeps its pitch.
        EXPECT_TRUE(sameNote(a.notes[static_cast<size_t>(k)], b.notes[static_cast<size_t>(k)]));
        } },
        { "shift by a second",
          { k },
          [&] { model.shiftSelectedNotes(1.0); },
          0,
          [&](const TrackState& b, const TrackState& a) {
        ASSERT_EQ(a.selection.size(), 1u);
        // A second's move can carry the note past others and change its index, so it is found
        // through the selection and not through k.
        const auto m = static_cast<size_t>(a.selection[0]);
        EXPECT_NEAR(a.notes[m].start, n.start + 1.0, 1e-9);
        EXPECT_TRUE(a.edits.at(a.selection[0]) == b.edits.at(k));
        EXPECT_EQ(a.words[m], b.words[static_cast<size_t>(k)]);
        ASSERT_FALSE(a.sungStarts.empty()) << "the audio stays where it was sung";
        EXPECT_EQ(a.sungStarts[m], n.start);
         } },
        };

    // The selection is set before the snapshot, so that both before and the operation see it.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        model.setSelection(c.selection);
        const auto before = state();
        const auto step = p->history.index();
        c.run();
        ASSERT_TRUE(adopted());
        const auto after = state();
        EXPECT_EQ(p->history.index(), step + 1) << "one step";
        // With step 5 the new entry is number 6 and the history holds 7. The entry the last case
        // left undone was also number 6 and must have been replaced, not kept behind the new one.
        EXPECT_EQ(p->history.size(), step + 2) << "the redo tail of the last case went";
        EXPECT_EQ(after.notes.size(), before.notes.size() + static_cast<size_t>(c.countChange));
        EXPECT_EQ(after.words.size(), after.notes.size()) << "the syllables stay with the notes";
        EXPECT_TRUE(sameVoices(after.voices, before.voices));
        c.check(before, after);

        model.stepHistory(false);
        ASSERT_TRUE(adopted());
        // The selection comes back as the step before recorded it.
        auto undone = before;
        // The selection was set by hand after that history entry was made, so undo brings back the
        // entry's own selection and not the one in before.
        undone.selection = p->history.at(step).selection;
        expectIdentical(state(), undone);
        model.stepHistory(true);
        ASSERT_TRUE(adopted());
        expectIdentical(state(), after);
        // Leaves the take as the next case expects it, with one undone entry for the next check of
        // the redo tail.
        model.stepHistory(false);
        ASSERT_TRUE(adopted());
    }
}

TEST_F(NoteEditingTake, EveryValueSetterEndsInARenderOfItsEdits)
{
    const int k = middleNote();
    ASSERT_GE(k, 0);
    // A finished render is not enough: its edits must equal the model's, or the render of the
    // previous setter would end the wait.
    const auto waitForRender = [this] {
        return pumpUntil([this] {
            const auto r = p->leadRender();
            return p->retuner.rendersCurrentEdits() && r != nullptr && r->edits == model.edits();
        });
    };
    struct Setter
    {
        const char* name;
        std::function<void()> set;
    };
    // The order matters, as the edits pile up on one note: natural follows hard tune so that it
    // has something to change, and reset comes last so that there are edits to clear.
    const std::vector<Setter> setters {
        { "vibrato", [&] { model.setVibrato(0.5, true); } },
        { "drift", [&] { model.setDrift(0.5, true); } },
        { "formant", [&] { model.setFormant(-1.0, true); } },
        { "level", [&] { model.setLevel(-3.0, true); } },
        { "level evening", [&] { model.setLevelEven(0.5, true); } },
        { "fade in", [&] { model.setFadeIn(20.0, true); } },
        { "fade out", [&] { model.setFadeOut(20.0, true); } },
        { "hard tune", [&] { model.setHardTune(true); } },
        { "natural", [&] { model.setHardTune(false); } },
        { "correction", [&] { model.setCorrection(1.0, true); } },
        { "reset", [&] { model.resetSelectedEdits(); } },
    };
    model.setSelection({ k });
    for (const auto& s : setters)
    {
        SCOPED_TRACE(s.name);
        const auto request = p->editRequestNumber();
        s.set();
        EXPECT_GT(p->editRequestNumber(), request);
        // Checked without a wait: the track must hold the edits as soon as the setter returns.
        EXPECT_EQ(p->leadEdits(), model.edits());
        ASSERT_TRUE(waitForRender());
    }

    // A semitone up on the longest note: the render sings it 100 cents above
    // the take.
    const auto& notes = p->leadResult()->notes;
    const auto longest = static_cast<int>(
        std::max_element(notes.begin(), notes.end(), [](const auto& a, const auto& b) { return a.length < b.length; }) -
        notes.begin());
    auto edits = model.edits();
    edits[longest].cents = 100.0;
    model.rollEdited(edits, true);
    ASSERT_TRUE(waitForRender());
    const auto render = p->leadRender();
    const auto& take = *render->working;
    std::vector<float> out(take.size());
    // Carried from one call to the next while the samples are asked for in rising order.
    size_t hint = 0;
    for (size_t i = 0; i < take.size(); ++i)
    {
        float first = 0.0f, second = 0.0f;
        renderedSamplesAt(*render, static_cast<int64_t>(i), hint, first, second);
        out[i] = take[i] + first;
    }
    const double rate = p->retuner.sampleRate();
    const auto& n = notes[static_cast<size_t>(longest)];
    // One frame per 10 ms, so a take of 20 s gives 2000.
    const auto frames = static_cast<size_t>(p->leadResult()->length / 0.01);
    const auto sung = svtest::probePitch(take, rate, frames);
    const auto heard = svtest::probePitch(out, rate, frames);
    std::vector<double> cents;
    // Only the note's middle half counts, away from the glides at its ends: a note at 4.0 s
    // lasting 0.8 s is judged from 4.2 to 4.6 s. Frames where the take has no pitch are left out.
    for (const size_t f : svtest::steadyFrames(heard, 2, 30.0))
        if (f * 0.01 >= n.start + 0.25 * n.length && f * 0.01 <= n.start + 0.75 * n.length && sung[f] > 0.0)
            cents.push_back(svtest::centsBetween(heard[f], sung[f]));
    ASSERT_GE(cents.size(), 3u);
    // The median, so a few misread frames can't decide the result; of an even number it takes the
    // upper middle one, index 2 of 4.
    std::nth_element(cents.begin(), cents.begin() + static_cast<std::ptrdiff_t>(cents.size() / 2), cents.end());
    EXPECT_NEAR(cents[cents.size() / 2], 100.0, 5.0);
}

TEST_F(NoteEditingTake, CorrectedToItsScaleUndoesAndRedoesToTheIdenticalState)
{
    ASSERT_TRUE(p->leadResult()->keyFound) << "the take's key was found";
    const auto key = p->leadResult()->key;
    // With nothing selected the correction must reach every note, as the number of edits below
    // shows.
    model.setSelection({});
    const auto before = state();
    const auto step = p->history.index();
    model.correctToScale();
    ASSERT_TRUE(adopted());
    const auto after = state();
    // A root of 9 gives 9 for the major key and 21 for the minor.
    EXPECT_EQ(after.scale, key.root + (key.minor ? 12 : 0));
    EXPECT_EQ(p->history.index(), step + 2) << "the scale, then the correction";
    ASSERT_EQ(after.edits.size(), after.notes.size());
    for (const auto& [note, e] : after.edits)
        EXPECT_TRUE(e.correction == 1.0 && e.scale == after.scale) << note;

    // The second round shows that a redo leaves the history fit to be undone again. Both steps are
    // taken before the wait, so the state between them, with the scale set but nothing corrected,
    // is not compared.
    for (int round = 0; round < 2; ++round)
    {
        model.stepHistory(false);
        model.stepHistory(false);
        ASSERT_TRUE(adopted());
        expectIdentical(state(), before);
        model.stepHistory(true);
        model.stepHistory(true);
        ASSERT_TRUE(adopted());
        expectIdentical(state(), after);
    }
}

TEST_F(NoteEditingTake, SplitAgainTheNotesThatStayKeepTheirEdits)
{
    const auto old = p->leadResult();
    ASSERT_FALSE(old->segmenterProbs.empty());
    // A level of its own on every other note, so that each record is known.
    auto edits = model.edits();
    // The level encodes the note's index: note 0 gets -1, note 2 gets -3, note 4 gets -5. Odd
    // notes get no record, so a record that appears on one of them is seen too.
    for (size_t i = 0; i < old->notes.size(); i += 2)
        edits[static_cast<int>(i)].level = -1.0 - static_cast<double>(i);
    model.rollEdited(edits, true);
    const auto before = state();

    model.setSeparation(0.9, true);
    ASSERT_TRUE(adopted());
    const auto after = state();
    const auto now = p->leadResult();
    EXPECT_EQ(now->separation, 0.9);
    EXPECT_GT(after.notes.size(), before.notes.size()) << "a higher separation splits more";
    // The new split starts with no record of moved notes.
    EXPECT_TRUE(after.sungStarts.empty());

    // Every note found again where it was keeps its record; every record
    // carried is one the take had.
    int stayed = 0;
    for (size_t i = 0; i < after.notes.size(); ++i)
    {
        const auto& n = after.notes[i];
        // A note counts as the same when both start and length agree within 1e-9 s. Its index may
        // have changed, so the whole old list is searched.
        for (size_t k = 0; k < before.notes.size(); ++k)
            if (std::abs(before.notes[k].start - n.start) < 1e-9 && std::abs(before.notes[k].length - n.length) < 1e-9)
            {
                ++stayed;
                const auto had = before.edits.find(static_cast<int>(k));
                // Works both ways: a note that had a record keeps it, and one that had none must
                // not gain one.
                ASSERT_EQ(after.edits.count(static_cast<int>(i)), had != before.edits.end() ? 1u : 0u) << i;
                if (had != before.edits.end())
                {
                    EXPECT_TRUE(after.edits.at(static_cast<int>(i)) == had->second) << i;
                }
            }
    }
    // Without this the loop above could pass without having compared a single note.
    EXPECT_GT(stayed, static_cast<int>(before.notes.size()) / 2);
    for (const auto& [note, e] : after.edits)
    {
        // Reads the old index back from the level: -5 gives 4. A level above the range used, such
        // as 0, gives -1, which wraps to a huge size_t and fails the next check.
        const auto k = static_cast<size_t>(std::llround(-1.0 - e.level));
        ASSERT_LT(k, before.notes.size());
        EXPECT_TRUE(before.edits.count(static_cast<int>(k)) == 1 && before.edits.at(static_cast<int>(k)) == e);
    }

    model.stepHistory(false);
    ASSERT_TRUE(adopted());
    expectIdentical(state(), before);
    model.stepHistory(true);
    ASSERT_TRUE(adopted());
    expectIdentical(state(), after);
}
