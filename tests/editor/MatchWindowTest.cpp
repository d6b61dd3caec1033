// Matching a double onto its lead in the window: two file tracks, the lead a
// synthetic take and the shown track the same take 60 ms later; "Tighten
// timing" moves the double's notes towards the lead's moments by the amount,
// every move from the same base, and a gesture leaves one history step;
// "Follow pitch movement" draws the lead's line, as heard, into its notes.
#include "editor/EditCommands.h"
#include "editor/EditPanelBody.h"
#include "editor/SorvaneVorizEditor.h"
#include "project/AudioExport.h"
#include "tests/editing/WarpedDouble.h"
#include "tests/plugin/ProcessorHarness.h"
#include "tests/support/SyntheticTake.h"
#include "tests/support/juce/TestHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace matchwindowtest
{
class MatchWindow : public TemporaryHomeTest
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

    svtest::SynthTake take =
        svtest::makeSyntheticTake({},
                                  { { 0.3, 0.4, 60.0 }, { 0.9, 0.3, 64.0 }, { 1.4, 0.5, 62.0 }, { 2.1, 0.4, 67.0 } });
    harness::TruthTranscriber truth { take };
};

TEST_F(MatchWindow, TightenTimingMovesTheDoublesNotesByTheAmountFromOneBase)
{
    auto own = std::make_unique<SorvaneVorizProcessor>(truth.seams());
    own->fileMode = true;
    ASSERT_TRUE(own->loadAudioFile(wav("Double.wav", svtest::warpedDouble(take.samples, take.sampleRate, 1.0, 0.06))));
    auto* lead = own->openFileTrack(wav("Lead.wav", take.samples), nullptr);
    ASSERT_NE(lead, nullptr);
    std::unique_ptr<SorvaneVorizEditor> w(dynamic_cast<SorvaneVorizEditor*>(own->createEditor()));
    ASSERT_TRUE(harness::pumpUntil([&] {
        const auto& r = w->edits().shownResult();
        const auto l = lead->currentResult();
        return r != nullptr && r->notes.size() == 4 && !r->spectrum->empty() && l != nullptr && l->notes.size() == 4 &&
               !l->spectrum->empty();
    })) << "both takes transcribed, with their spectrograms";
    w->trackArea().behindMenuChosen(trackmenu::trackBase + 1);
    ASSERT_EQ(w->trackArea().leadTrack(), lead);
    w->timerCallback();
    auto& body = w->editPanel().body();
    EXPECT_TRUE(body.matchOffered) << "the Match step is offered while another track leads";
    EXPECT_EQ(body.tightenShown, 0.0) << "the notes stand where they were sung";

    // The double's notes are transcribed where the take has them; its audio
    // sings each 60 ms later, so the lead sings the same 60 ms earlier.
    const auto sung = w->edits().shownResult()->notes;
    const auto starts = [&] {
        std::vector<double> out;
        for (const auto& n : w->edits().shownResult()->notes)
            out.push_back(n.start);
        return out;
    };
    ManualClock clock;
    own->setClock(clock);
    const size_t steps = own->editHistory().size();
    for (double amount : { 1.0, 0.5, 0.0 })
    {
        w->matchArea().tightenTiming(amount, true);
        const auto now = starts();
        ASSERT_EQ(now.size(), sung.size()) << amount;
        for (size_t k = 0; k < now.size(); ++k)
            EXPECT_NEAR(now[k], sung[k].start - 0.06 * amount, 0.02) << "amount " << amount << " note " << k;
    }
    EXPECT_EQ(own->editHistory().size(), steps + 3) << "one step for each gesture";

    // A drag applies a move at most every 120 ms; its end always.
    clock.advance(200);
    w->matchArea().tightenTiming(1.0, false);
    const auto dragged = starts();
    EXPECT_NEAR(dragged[0], sung[0].start - 0.06, 0.02);
    clock.advance(100);
    w->matchArea().tightenTiming(0.0, false);
    EXPECT_EQ(starts(), dragged) << "within 120 ms of the last move";
    clock.advance(20);
    w->matchArea().tightenTiming(0.0, false);
    EXPECT_NEAR(starts()[0], sung[0].start, 0.02);
    EXPECT_EQ(own->editHistory().size(), steps + 3) << "no step while dragged";
    w->matchArea().tightenTiming(0.5, true);
    EXPECT_NEAR(starts()[0], sung[0].start - 0.03, 0.02);
    EXPECT_EQ(own->editHistory().size(), steps + 4);

    w->timerCallback();
    EXPECT_EQ(body.tightenShown, 0.5) << "the amount last set";
    EXPECT_TRUE(body.stepSummaries[EditPanel::matchStep].startsWith("to ")) << "Match is on";

    // The Match step's estimate reads back how far the notes went.
    EXPECT_NEAR(editcommands::tightenEstimate(w->edits().shownResult().get(), lead->currentResult().get()), 0.5, 0.2);
    w->matchArea().tightenTiming(0.0, true);
    EXPECT_EQ(editcommands::tightenEstimate(w->edits().shownResult().get(), lead->currentResult().get()), 0.0);
    EXPECT_EQ(editcommands::tightenEstimate(nullptr, lead->currentResult().get()), 0.0);

    // Follow pitch movement at 1: each note's pen line is the lead's line
    // moved by the whole semitones between the two (none: the same take).
    w->matchArea().followLeadPitch(1.0, true);
    const auto followed = w->edits().edits();
    EXPECT_TRUE(harness::pumpUntil([&] { return own->leadEdits() == followed; })) << "the track sings them";
    ASSERT_EQ(followed.size(), 4u);
    for (const auto& [k, e] : followed)
    {
        const auto& n = w->edits().shownResult()->notes[static_cast<size_t>(k)];
        ASSERT_FALSE(e.penLine.empty()) << k;
        EXPECT_EQ(e.penStart, static_cast<int32_t>(std::ceil(n.start / 0.01 - 1e-9))) << k;
        const auto middle = e.penLine[e.penLine.size() / 2];
        EXPECT_NEAR(middle, n.pitch, 0.15) << "note " << k;
    }
    w->matchArea().followLeadPitch(0.004, true);
    EXPECT_TRUE(w->edits().edits().empty()) << "at 0 the edits from before Follow come back";

    // The lead's edits sing its third note 40 cents sharp: the double follows
    // the lead as heard (its render's pitch line) on that note, and its
    // transcription on the notes the render leaves alone.
    NoteEdit sharp;
    sharp.cents = 40.0;
    lead->setLeadEdits({ { 2, sharp } });
    ASSERT_TRUE(harness::pumpUntil([&] {
        const auto r = lead->leadRender();
        return r != nullptr && r->complete && r->edits.size() == 1 && r->result == lead->leadResult().get();
    })) << "the lead renders its edit";
    w->matchArea().followLeadPitch(1.0, true);
    const auto heard = w->edits().edits();
    ASSERT_EQ(heard.size(), 4u);
    for (const auto& [k, e] : heard)
    {
        const auto& n = w->edits().shownResult()->notes[static_cast<size_t>(k)];
        ASSERT_FALSE(e.penLine.empty()) << k;
        EXPECT_NEAR(e.penLine[e.penLine.size() / 2], n.pitch + (k == 2 ? 0.4 : 0.0), 0.15) << "note " << k;
    }

    w.reset();
    own->setClock(Clock::system());
}
// The Match step comes with a lead: the roll points it out the first time
// only, and when the lead goes while the step is shown the panel starts over
// at Pitch with the Pitch step's tools.
TEST_F(MatchWindow, TheMatchStepIsPointedOutOnceAndGoesWithItsLead)
{
    auto own = std::make_unique<SorvaneVorizProcessor>(truth.seams());
    own->fileMode = true;
    ASSERT_TRUE(own->loadAudioFile(wav("Double.wav", take.samples)));
    auto* lead = own->openFileTrack(wav("Lead.wav", take.samples), nullptr);
    ASSERT_NE(lead, nullptr);
    std::unique_ptr<SorvaneVorizEditor> w(dynamic_cast<SorvaneVorizEditor*>(own->createEditor()));
    auto& roll = w->noteView();
    ASSERT_TRUE(harness::pumpUntil([&] {
        const auto& r = w->edits().shownResult();
        const auto l = lead->currentResult();
        return r != nullptr && r->notes.size() == 4 && l != nullptr && l->notes.size() == 4;
    }));
    w->timerCallback();
    ASSERT_EQ(w->trackArea().leadTrack(), lead) << "the other transcribed track leads";
    auto& panel = w->editPanel();
    ASSERT_TRUE(panel.body().matchOffered);
    ASSERT_TRUE(panel.body().leadName.isNotEmpty());
    EXPECT_EQ(roll.flashText(), "New step: Match. Tighten this track to \"" + panel.body().leadName + "\".");

    roll.flash("later");
    w->timerCallback();
    EXPECT_EQ(roll.flashText(), "later") << "once in the window's life";

    panel.setStep(EditPanel::matchStep);
    ASSERT_EQ(panel.currentStep(), EditPanel::matchStep);
    EXPECT_EQ(w->toolPicker().offered, std::vector<int> { 0 });
    w->trackArea().removeTrack(lead);
    w->timerCallback();
    EXPECT_FALSE(panel.body().matchOffered);
    EXPECT_EQ(panel.currentStep(), EditPanel::pitchStep);
    EXPECT_EQ(w->toolPicker().offered, (std::vector<int> { 0, 1, 2, 3 }));
    EXPECT_EQ(roll.flashText(), "later");
}
} // namespace matchwindowtest
