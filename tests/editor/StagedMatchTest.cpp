// Match onto a lead while the shown take's data is still arriving in stages
// (tests/editor/StagedTake.h): the notes, the drawing layers, the words and
// syllables. Two file tracks in the window, the lead a synthetic take and the
// shown track the same take 60 ms later; the shown track's processor and its
// analysis thread are real, its tick held. Whatever a command keeps from one
// gesture to the next (what Tighten and Follow start from, the estimate
// Tighten's row shows, the voices' hand-over), data that came between two
// gestures is what the second one hands the track, and undo and redo keep it.
#include "editor/DoorEditTrack.h"
#include "editor/EditCommands.h"
#include "editor/EditPanelBody.h"
#include "editor/SorvaneVorizEditor.h"
#include "editor/tracks/TrackMenus.h"
#include "project/AudioExport.h"
#include "tests/editing/WarpedDouble.h"
#include "tests/editor/StagedTake.h"
#include "tests/plugin/ProcessorHarness.h"
#include "tests/support/SyntheticTake.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <memory>
#include <vector>

namespace stagedmatchtest
{
using stagedtake::Texts;

constexpr double kLate = 0.06; ///< s the double sings behind its lead

const Texts kFirstHeard { "one", "two", "", "" }; ///< the words stage has heard the first two notes
const Texts kAllHeard { "one", "two", "three", "four" };
/** The words on record for the whole take (each note's), the first two
    heard by 1.2 s. */
const std::vector<voice::Word> kWords {
    { 0.3, 0.7, 0.9, "one" }, { 0.9, 1.2, 0.9, "two" }, { 1.4, 1.9, 0.9, "three" }, { 2.1, 2.5, 0.9, "four" }
};
const std::vector<voice::Word> kFirstWords(kWords.begin(), kWords.begin() + 2);

class StagedMatch : public TemporaryHomeTest
{
protected:
    juce::File wav(const juce::String& name, const std::vector<float>& samples)
    {
        juce::AudioBuffer<float> b(1, static_cast<int>(samples.size()));
        for (int k = 0; k < b.getNumSamples(); ++k)
            b.setSample(0, k, samples[static_cast<size_t>(k)]);
        const auto f = home.getChildFile(name);
        EXPECT_TRUE(writeWav(f, b, take.sampleRate).wasOk());
        return f;
    }

    /** The window over the double, the lead chosen, the double's notes in
        (its layers held by the analysis until its tick takes them); the
        lead fully analysed. */
    testing::AssertionResult open()
    {
        w.reset();
        own = std::make_unique<SorvaneVorizProcessor>(truth.seams());
        own->stopHousekeepingTimer();
        own->fileMode = true;
        if (!own->loadAudioFile(wav("Double.wav", svtest::warpedDouble(take.samples, take.sampleRate, 1.0, kLate))))
            return testing::AssertionFailure() << "the double did not open";
        lead = own->openFileTrack(wav("Lead.wav", take.samples), nullptr);
        if (lead == nullptr)
            return testing::AssertionFailure() << "the lead did not open";
        w.reset(dynamic_cast<SorvaneVorizEditor*>(own->createEditor()));
        if (!harness::pumpUntil([&] {
                const auto l = lead->currentResult();
                return own->analysis.jobsEnded.load() > 0 && own->leadResult() != nullptr &&
                       w->edits().shownResult() != nullptr && l != nullptr && !l->spectrum->empty();
            }))
            return testing::AssertionFailure() << "the takes were not transcribed";
        w->matchArea().leadChosen(1);
        tick();
        if (w->trackArea().leadTrack() != lead || !w->editPanel().body().matchOffered)
            return testing::AssertionFailure() << "the Match step is not offered";
        return testing::AssertionSuccess();
    }

    void TearDown() override
    {
        w.reset();
        own.reset();
        TemporaryHomeTest::TearDown();
    }

    void tick() { w->timerCallback(); }

    /** The track takes in what the window handed it, and the window looks. */
    void settle()
    {
        stagedtake::adopt(*own);
        tick();
    }

    std::vector<double> starts() const
    {
        std::vector<double> out;
        for (const auto& n : own->currentResult()->notes)
            out.push_back(n.start);
        return out;
    }

    svtest::SynthTake take =
        svtest::makeSyntheticTake({},
                                  { { 0.3, 0.4, 60.0 }, { 0.9, 0.3, 64.0 }, { 1.4, 0.5, 62.0 }, { 2.1, 0.4, 67.0 } });
    harness::TruthTranscriber truth { take };
    std::unique_ptr<SorvaneVorizProcessor> own;
    TrackDoor* lead = nullptr;
    std::unique_ptr<SorvaneVorizEditor> w;
};

// The words stage heard the rest of the take between two moves of Tighten
// timing: the second move hands the track every syllable, whether they came
// from recognised words or from the per-note phones alone (nothing can make
// those again). Its base was made before, with the first two; it kept them
// and handed them back, and the rest was lost (the phones' for good).
TEST_F(StagedMatch, TightenCarriesTheSyllablesHeardAfterItsBase)
{
    struct Case
    {
        const char* name;
        std::vector<voice::Word> words;
    };
    const std::vector<Case> cases {
        { "words on record", { { 0.3, 0.7, 0.9, "one" }, { 0.9, 1.2, 0.9, "two" } } },
        { "phones alone", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(open());
        ASSERT_TRUE(stagedtake::layersArrive(*own));
        tick();
        stagedtake::wordsArrive(*own, c.words, kFirstHeard, 1.2);
        tick();
        const auto sung = starts();

        w->matchArea().tightenTiming(0.5, true);
        settle();
        ASSERT_EQ(stagedtake::texts(*own), kFirstHeard);
        stagedtake::wordsArrive(*own, c.words, kAllHeard);
        tick();
        w->matchArea().tightenTiming(0.7, true);
        settle();

        const auto now = starts();
        ASSERT_EQ(now.size(), sung.size());
        for (size_t k = 0; k < now.size(); ++k)
            EXPECT_NEAR(now[k], sung[k] - 0.7 * kLate, 0.02) << "note " << k;
        EXPECT_EQ(stagedtake::texts(*own), kAllHeard);
        EXPECT_EQ(stagedtake::stepTexts(*own), kAllHeard) << "the second move's step";
        w->edits().stepHistory(false);
        settle();
        EXPECT_NEAR(starts()[0], sung[0] - 0.5 * kLate, 0.02) << "undone to the first move";
        EXPECT_EQ(stagedtake::texts(*own), kAllHeard) << "undone";
        w->edits().stepHistory(true);
        settle();
        EXPECT_EQ(stagedtake::texts(*own), kAllHeard) << "redone";
    }
}

// Every base or cache a command keeps from one gesture to the next, and
// every history step, with the take's next stage arriving between two
// gestures (the layers, or the rest of the words) or between a gesture and
// its undo (the rest of the words), taken in by the window before the next
// gesture or not yet: what comes next hands the track nothing older than
// what came, and undo, redo and an edit after the undo keep it. (Tighten
// kept the syllables its base was made with; a move before the window's next
// look started from the result without the layers, so it found no time map
// and handed the track that result back; an undo across Tighten or a note
// operation put back the syllables of the step's own time, and the words
// heard since were gone for good at the next edit; where no words were heard
// and the syllables came from the per-note phones alone, it still did.)
TEST_F(StagedMatch, NoGestureHandsBackWhatCameBeforeTheTakesNextStage)
{
    enum class Stage
    {
        layers,
        words
    };
    enum class Then
    {
        secondGesture, ///< the stage arrives between two gestures
        undo           ///< the stage arrives between the gesture and its undo
    };
    struct Command
    {
        std::function<void()> before, first, second;
        std::function<void(const std::vector<double>& sung)> check;      ///< the second gesture did its work
        std::function<void(const std::vector<double>& sung)> firstCheck; ///< the first gesture's work is in place
        std::function<void(const std::vector<double>& sung)> undone;     ///< nothing of the first gesture's is
        bool steps = true; ///< the gestures leave history steps (the estimate only shows a value)
    };
    const auto startsMoved = [&](const std::vector<double>& sung, double by) {
        const auto now = starts();
        ASSERT_EQ(now.size(), sung.size());
        for (size_t k = 0; k < now.size(); ++k)
            EXPECT_NEAR(now[k], sung[k] + by, 0.02) << "note " << k;
    };
    const auto penLines = [&](size_t count) {
        const auto edits = own->leadEdits();
        size_t drawn = 0;
        for (const auto& [k, e] : edits)
            drawn += e.penLine.empty() ? 0 : 1;
        EXPECT_EQ(drawn, count);
    };
    std::map<std::string, Command> commands;
    auto& tighten = commands["Tighten"];
    tighten.first = [&] { w->matchArea().tightenTiming(0.5, true); };
    tighten.second = [&] { w->matchArea().tightenTiming(0.7, true); };
    tighten.check = [&](const std::vector<double>& sung) { startsMoved(sung, -0.7 * kLate); };
    tighten.firstCheck = [&](const std::vector<double>& sung) { startsMoved(sung, -0.5 * kLate); };
    tighten.undone = [&](const std::vector<double>& sung) { startsMoved(sung, 0.0); };
    auto& follow = commands["Follow"];
    follow.first = [&] { w->matchArea().followLeadPitch(0.5, true); };
    follow.second = [&] { w->matchArea().followLeadPitch(1.0, true); };
    follow.check = [&](const std::vector<double>&) {
        ASSERT_EQ(own->leadEdits().size(), 4u);
        penLines(4);
    };
    follow.firstCheck = follow.check;
    follow.undone = [&](const std::vector<double>&) { penLines(0); };
    // A note operation: every note moved 40 ms later.
    auto& shift = commands["a shift"];
    shift.before = [&] { w->edits().setSelection({ 0, 1, 2, 3 }); };
    shift.first = [&] { w->edits().shiftSelectedNotes(0.04); };
    shift.firstCheck = [&](const std::vector<double>& sung) { startsMoved(sung, 0.04); };
    shift.undone = [&](const std::vector<double>& sung) { startsMoved(sung, 0.0); };
    // The row's estimate reads how far the notes already went: the user
    // moved them the whole way to the lead. It is made as the window looks.
    auto& estimate = commands["the tighten estimate"];
    estimate.before = [&] {
        w->edits().setSelection({ 0, 1, 2, 3 });
        w->edits().shiftSelectedNotes(-kLate);
        settle();
    };
    estimate.first = [&] { tick(); };
    estimate.second = [&] { tick(); };
    estimate.check = [&](const std::vector<double>&) {
        const auto shown = w->editPanel().body().tightenShown;
        EXPECT_EQ(shown, editcommands::tightenEstimate(w->edits().shownResult().get(), lead->currentResult().get()));
        EXPECT_NEAR(shown, 1.0, 0.2);
    };
    estimate.steps = false;
    auto& voices = commands["the voices' hand-over"];
    voices.first = [&] { w->harmonyArea().commands().addVoice(4); };
    voices.second = [&] { w->harmonyArea().commands().setLevel(0, -3.0, true); };
    voices.check = [&](const std::vector<double>&) {
        const auto now = own->harmonyVoices();
        ASSERT_EQ(now.size(), 1u);
        EXPECT_EQ(now[0].level, -3.0);
    };

    struct Row
    {
        const char* command;
        Stage between;
        bool looked; ///< the window looked at the track between the stage and what comes next
        Then then = Then::secondGesture;
        bool phonesAlone = false; ///< the recogniser heard no words: the syllables come from the per-note phones
    };
    const std::vector<Row> rows {
        { "Tighten", Stage::layers, true },
        { "Tighten", Stage::layers, false },
        { "Tighten", Stage::words, true },
        { "Tighten", Stage::words, false },
        { "Follow", Stage::layers, true },
        { "Follow", Stage::layers, false },
        { "Follow", Stage::words, true },
        { "Follow", Stage::words, false },
        // The window's look is the estimate's gesture.
        { "the tighten estimate", Stage::layers, true },
        { "the tighten estimate", Stage::words, true },
        { "the voices' hand-over", Stage::layers, true },
        { "the voices' hand-over", Stage::layers, false },
        { "the voices' hand-over", Stage::words, true },
        { "the voices' hand-over", Stage::words, false },
        { "Tighten", Stage::words, true, Then::undo },
        { "Tighten", Stage::words, false, Then::undo },
        { "Follow", Stage::words, true, Then::undo },
        { "Follow", Stage::words, false, Then::undo },
        { "a shift", Stage::words, true, Then::undo },
        { "a shift", Stage::words, false, Then::undo },
        { "Tighten", Stage::words, true, Then::undo, true },
        { "Tighten", Stage::words, false, Then::undo, true },
        { "a shift", Stage::words, true, Then::undo, true },
        { "a shift", Stage::words, false, Then::undo, true },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(std::string(row.command) + (row.between == Stage::layers ? ", the layers" : ", the words") +
                     (row.looked ? " the window took in" : " before the window looked") +
                     (row.then == Then::undo ? ", then undo" : "") + (row.phonesAlone ? ", phones alone" : ""));
        const auto& command = commands.at(row.command);
        ASSERT_TRUE(open());
        // Words on record where an undo is to derive the syllables from
        // them; else the per-note phones alone.
        const bool onRecord = row.then == Then::undo && !row.phonesAlone;
        if (row.between == Stage::words)
        {
            ASSERT_TRUE(stagedtake::layersArrive(*own));
            tick();
            stagedtake::wordsArrive(*own, onRecord ? kFirstWords : std::vector<voice::Word> {}, kFirstHeard, 1.2);
            tick();
        }
        const auto sung = starts();
        if (command.before)
            command.before();
        command.first();
        settle();

        // The stage arrives and the track takes it in (its tick adopts the
        // layers, the words stage stores the syllables); the window sees it
        // when it next looks.
        if (row.between == Stage::layers)
        {
            own->timerCallback();
            own->adoptResult();
        }
        else
            stagedtake::wordsArrive(*own, onRecord ? kWords : std::vector<voice::Word> {}, kAllHeard, -1.0, false);
        if (row.looked)
            tick();

        const auto newest = [&](const char* when, const Texts& heard = kAllHeard) {
            const auto result = own->currentResult();
            ASSERT_NE(result, nullptr) << when;
            EXPECT_FALSE(result->spectrum->empty()) << when << ": the layers";
            if (row.between == Stage::words)
            {
                EXPECT_EQ(stagedtake::texts(*own), heard) << when;
                EXPECT_EQ(stagedtake::stepTexts(*own), heard) << when << ", its step";
            }
        };
        // Back on notes other than the ones the track's syllables were made
        // for, with no words to lay on them: none, as for any result handed
        // over without syllables, rather than the step's, heard less far.
        const Texts backHeard = row.phonesAlone ? Texts {} : kAllHeard;
        if (row.then == Then::undo)
        {
            w->edits().stepHistory(false);
            settle();
            command.undone(sung);
            newest("undone", backHeard);
            w->edits().stepHistory(true);
            settle();
            command.firstCheck(sung);
            newest("redone");
            w->edits().stepHistory(false);
            settle();
            w->edits().setLevel(-3.0, true);
            settle();
            command.undone(sung);
            newest("an edit after the undo", backHeard);
            continue;
        }

        command.second();
        settle();
        command.check(sung);
        newest("the second gesture");
        if (!command.steps)
            continue;
        w->edits().stepHistory(false);
        settle();
        newest("undone");
        w->edits().stepHistory(true);
        settle();
        newest("redone");
        command.check(sung);
    }
}
// What a menu or a value setter took as it opened, or when the window last
// looked, against what changed before its answer: a track removed or moved
// while the lead menu or the behind menu was open, the track the scale menu
// opened for gone, edits set on the shown track since the window's last look
// (by another window over the same track, or a host's restore). The answer
// names the track chosen, or leaves the lead as it was when that track went;
// the scale goes to no other track; the setter changes the track's edits as
// they are now. (The menus answered with a place in the list as it stood
// when they opened: another track, or the shown one, whose lead then fell
// back to the first other track; the scale went to the track shown instead;
// the setters copied the roll's edits before taking in the track's.)
TEST_F(StagedMatch, NoMenuOrSetterAnswersWithWhatStoodBeforeItsAnswer)
{
    enum class Question
    {
        leadMenu,
        behindMenu,
        scaleMenu,  ///< (and the scale editor: the same answer)
        valueSetter ///< opens at the window's last look
    };
    enum class Arrival
    {
        aTrackBeforeTheChosenRemoved,
        theChosenRemoved,
        theShownMovedToTheChosenPlace,
        theShownRemoved,    ///< the window shows the own track instead
        anotherWindowsEdit, ///< of the shown track, by a second edit model over it
        aHostsRestore,
    };
    struct Row
    {
        const char* name;
        Question question;
        Arrival arrival;
    };
    const std::vector<Row> rows {
        { "the lead menu, a track before the chosen one removed", Question::leadMenu,
          Arrival::aTrackBeforeTheChosenRemoved },
        { "the lead menu, the chosen track removed", Question::leadMenu, Arrival::theChosenRemoved },
        { "the lead menu, the shown track moved to the chosen place", Question::leadMenu,
          Arrival::theShownMovedToTheChosenPlace },
        { "the behind menu, a track before the chosen one removed", Question::behindMenu,
          Arrival::aTrackBeforeTheChosenRemoved },
        { "the behind menu, the chosen track removed", Question::behindMenu, Arrival::theChosenRemoved },
        { "the behind menu, the shown track moved to the chosen place", Question::behindMenu,
          Arrival::theShownMovedToTheChosenPlace },
        { "the scale menu, the track it opened for removed", Question::scaleMenu, Arrival::theShownRemoved },
        { "a value setter, another window's edit of the track since the window looked", Question::valueSetter,
          Arrival::anotherWindowsEdit },
        { "a value setter, a host's restore since the window looked", Question::valueSetter, Arrival::aHostsRestore },
    };
    const auto edit = [&](int note) {
        const auto edits = own->leadEdits();
        const auto found = edits.find(note);
        return found == edits.end() ? NoteEdit {} : found->second;
    };
    const auto setLevel = [](EditModel& model, int note, double dB) {
        model.setSelection({ note });
        model.setLevel(dB, true);
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(open());
        auto* second = own->openFileTrack(wav("Second.wav", take.samples), nullptr);
        auto* third = own->openFileTrack(wav("Third.wav", take.samples), nullptr);
        ASSERT_NE(second, nullptr);
        ASSERT_NE(third, nullptr);
        ASSERT_TRUE(harness::pumpUntil([&] {
            return second->currentResult() != nullptr && third->currentResult() != nullptr;
        })) << "the other tracks were not transcribed";
        tick();
        ASSERT_EQ(w->trackArea().tracks(), (std::vector<TrackDoor*> { own.get(), lead, second, third }));
        ASSERT_EQ(w->trackArea().leadTrack(), lead);

        // The question opens: the second file track chosen, or the third
        // while the second is shown.
        const bool shownMoves = row.arrival == Arrival::theShownMovedToTheChosenPlace;
        if (shownMoves || row.arrival == Arrival::theShownRemoved)
            w->trackArea().showTrack(second);
        const int chosen = shownMoves ? 3 : 2;
        std::function<void(int position)> answer;
        if (row.question == Question::leadMenu)
            answer = w->matchArea().leadMenuAnswer();
        else if (row.question == Question::scaleMenu)
            answer = [set = w->scaleSetter()](int) { set(5); }; // F major
        else if (row.question == Question::behindMenu)
            answer = [menu = w->trackArea().behindMenuAnswer()](int position) {
                menu(trackmenu::trackBase + position);
            };
        juce::MemoryBlock saved; // the track with note 0 at -6 dB
        if (row.arrival == Arrival::aHostsRestore)
        {
            setLevel(w->edits(), 0, -6.0);
            settle();
            own->getStateInformation(saved);
            setLevel(w->edits(), 0, -2.0);
            settle();
            tick();
        }

        switch (row.arrival)
        {
        case Arrival::aTrackBeforeTheChosenRemoved: own->removeFileTrack(lead); break;
        case Arrival::theChosenRemoved:
        case Arrival::theShownRemoved: own->removeFileTrack(second); break;
        case Arrival::theShownMovedToTheChosenPlace: own->moveFileTrack(1, 2); break;
        case Arrival::anotherWindowsEdit:
        {
            DoorEditTrack track(*own);
            EditModel otherWindow(&track);
            setLevel(otherWindow, 0, -6.0);
            break;
        }
        case Arrival::aHostsRestore:
            own->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
            stagedtake::adopt(*own);
            break;
        }

        if (row.question == Question::valueSetter)
        {
            w->edits().setSelection({ 1 });
            w->edits().setFormant(2.0, true);
            settle();
            EXPECT_EQ(edit(0).level, -6.0) << "the edit that came";
            if (row.arrival == Arrival::anotherWindowsEdit)
                EXPECT_EQ(edit(1).formant, 2.0);
            continue;
        }
        answer(chosen);
        settle();
        if (row.question == Question::scaleMenu)
        {
            ASSERT_EQ(w->shownTrackDoor(), own.get());
            EXPECT_EQ(own->currentValues().scale, -1) << "the track shown instead keeps its scale";
            continue;
        }
        auto* const expected = row.arrival == Arrival::aTrackBeforeTheChosenRemoved ? second
                               : row.arrival == Arrival::theChosenRemoved           ? lead // as it was
                                                                                    : third;
        EXPECT_EQ(w->trackArea().leadTrack(), expected);
    }
}
} // namespace stagedmatchtest
