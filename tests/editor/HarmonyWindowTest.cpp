// Harmony voices in the window over a file-mode processor with a synthetic
// take: the menus' choices reach the track's voices, the panel's voice rows
// and the roll's harmony notes follow, and a menu left open while the voices
// changed elsewhere does nothing.
#include "editor/EditPanelBody.h"
#include "editor/HarmonyMenus.h"
#include "editor/SorvaneVorizEditor.h"
#include "views/NoteView.h"
#include "project/AudioExport.h"
#include "tests/plugin/ProcessorHarness.h"
#include "tests/support/SyntheticTake.h"
#include "tests/support/juce/TestHome.h"

#include <gtest/gtest.h>

#include <memory>

namespace harmonywindowtest
{
using harmonymenus::Choice;
using Kind = Choice::Kind;

class HarmonyWindow : public TemporaryHomeTest
{
protected:
    void SetUp() override
    {
        TemporaryHomeTest::SetUp();
        p = std::make_unique<SorvaneVorizProcessor>(truth.seams());
        p->fileMode = true;
        w.reset(dynamic_cast<SorvaneVorizEditor*>(p->createEditor()));
        ASSERT_NE(w, nullptr);
        // The take from a file, so the track holds its audio and renders voices.
        juce::AudioBuffer<float> b(1, static_cast<int>(take.samples.size()));
        for (int k = 0; k < b.getNumSamples(); ++k)
            b.setSample(0, k, take.samples[static_cast<size_t>(k)]);
        const auto file = home.getChildFile("take.wav");
        ASSERT_TRUE(writeWav(file, b, take.sampleRate).wasOk());
        ASSERT_TRUE(p->readAudioFile(file.getFullPathName()));
        p->analysis.analyse(std::make_shared<std::vector<float>>(take.samples), take.sampleRate, 0.0, "take");
        ASSERT_TRUE(harness::pumpUntil([this] {
            const auto& r = w->edits().shownResult();
            return r != nullptr && r->notes.size() == 3;
        }));
    }
    void TearDown() override
    {
        w.reset();
        p.reset();
        TemporaryHomeTest::TearDown();
    }

    void choose(int voice, Choice choice)
    {
        w->harmonyArea().menuChosen(w->harmonyArea().openMenu(voice, -1), harmonymenus::idOf(choice));
    }

    svtest::SynthTake take =
        svtest::makeSyntheticTake({}, { { 0.2, 0.4, 60.0 }, { 0.8, 0.4, 62.0 }, { 1.4, 0.4, 64.0 } });
    harness::TruthTranscriber truth { take };
    std::unique_ptr<SorvaneVorizProcessor> p;
    std::unique_ptr<SorvaneVorizEditor> w;
};

TEST_F(HarmonyWindow, VoicesAddedChangedAndRemovedThroughTheMenus)
{
    auto& body = w->editPanel().body();
    EXPECT_EQ(body.addHarmonyButton.getButtonText(), "Add a harmony");
    w->setScale(0); // C major

    choose(-1, { Kind::interval, 2 });
    ASSERT_EQ(p->harmonyVoices().size(), 1u);
    EXPECT_EQ(p->harmonyVoices()[0].interval, 2);
    EXPECT_EQ(w->editPanel().currentStep(), EditPanel::harmonyStep) << "adding shows the Harmony step";
    EXPECT_EQ(body.voiceRows, 1);
    EXPECT_EQ(body.harmonyRows[0].intervalButton.getButtonText(), juce::String::fromUTF8("3rd above \xe2\x96\xbe"));
    EXPECT_EQ(body.addHarmonyButton.getButtonText(), "Add another harmony");
    EXPECT_EQ(body.stepSummaries[EditPanel::harmonyStep], juce::String("3rd above"));

    // A note of its own makes the voice's intervals mixed; back with the
    // voice, the row names the interval again.
    const auto chooseForNote = [this](int note, Choice choice) {
        w->harmonyArea().menuChosen(w->harmonyArea().openMenu(0, note), harmonymenus::idOf(choice));
    };
    chooseForNote(1, { Kind::interval, 4 });
    EXPECT_EQ(body.harmonyRows[0].intervalButton.getButtonText(),
              juce::String::fromUTF8("Mixed intervals \xe2\x96\xbe"));
    EXPECT_EQ(body.stepSummaries[EditPanel::harmonyStep], juce::String("Mixed intervals"));
    chooseForNote(1, { Kind::backToVoice });
    EXPECT_EQ(body.harmonyRows[0].intervalButton.getButtonText(), juce::String::fromUTF8("3rd above \xe2\x96\xbe"));

    // The voice is rendered: the roll shows its notes a third above the
    // lead's in C major: E over C, F over D, G over E.
    ASSERT_TRUE(harness::pumpUntil([this] { return w->harmonyArea().notesShown().size() == 3; }))
        << "the roll shows the rendered voice's notes";
    std::vector<double> pitches;
    for (const auto& n : w->harmonyArea().notesShown())
        pitches.push_back(std::round(n.pitch));
    EXPECT_EQ(pitches, (std::vector<double> { 64, 65, 67 }));
    EXPECT_EQ(w->harmonyArea().labelsShown(), juce::StringArray(juce::String::fromUTF8("3rd \xe2\x86\x91")));

    choose(0, { Kind::interval, -7 });
    EXPECT_EQ(p->harmonyVoices()[0].interval, -7);
    EXPECT_EQ(body.harmonyRows[0].intervalButton.getButtonText(), juce::String::fromUTF8("Octave below \xe2\x96\xbe"));
    ASSERT_TRUE(harness::pumpUntil([this] {
        return !w->harmonyArea().notesShown().empty() && std::round(w->harmonyArea().notesShown()[0].pitch) == 48.0;
    })) << "the roll follows the voice's new interval once it is rendered";

    choose(-1, { Kind::set, 2 });
    ASSERT_EQ(p->harmonyVoices().size(), 2u) << "a set in place of the voices";
    EXPECT_EQ(body.voiceRows, 2);
    // The audio chip drags each voice alone; with one voice left it drags
    // the harmony, with none the audio.
    auto& header = w->headerArea();
    header.runExportAction(ExportAction::dragEachAlone);
    EXPECT_EQ(header.audioChip().getLabel(), juce::String("Drag harmonies"));
    choose(1, { Kind::remove });
    EXPECT_EQ(p->harmonyVoices().size(), 1u);
    EXPECT_EQ(p->harmonyVoices()[0].pan, -0.75) << "the second double went";
    EXPECT_EQ(header.audioChip().getLabel(), juce::String("Drag harmony"));
    choose(0, { Kind::remove });
    EXPECT_TRUE(p->harmonyVoices().empty());
    EXPECT_EQ(body.addHarmonyButton.getButtonText(), "Add a harmony");
    EXPECT_EQ(body.characterRow.value, 0.4);
    EXPECT_EQ(body.stepSummaries[EditPanel::harmonyStep], juce::String("none"));
    EXPECT_EQ(header.audioChip().getLabel(), juce::String("Drag audio"));
    EXPECT_FALSE(header.dragMode().harmonies);

    w->edits().stepHistory(false);
    EXPECT_EQ(p->harmonyVoices().size(), 1u) << "undo brings the voice back";
    EXPECT_EQ(body.voiceRows, 1);
}

TEST_F(HarmonyWindow, TheRollsHarmonyNotesReachTheVoice)
{
    w->setScale(0); // C major
    choose(-1, { Kind::interval, 2 });
    ASSERT_EQ(p->harmonyVoices().size(), 1u);
    auto& roll = w->noteView();
    auto& commands = w->harmonyArea().commands();
    ASSERT_TRUE(roll.onVoiceNoteNudge != nullptr && roll.onVoiceNotePitch != nullptr && roll.onVoiceNoteTakeOut != nullptr);
    const int before = commands.voiceNoteInterval(0, 1);
    roll.onVoiceNoteNudge(0, 1, 1);
    EXPECT_EQ(commands.voiceNoteInterval(0, 1), before + 1) << "the arrow key's nudge: one scale step up";
    roll.onVoiceNotePitch(0, 1, 69.0); // A over the lead's D: a fifth above
    EXPECT_EQ(commands.voiceNoteInterval(0, 1), 4);
    roll.onVoiceNoteTakeOut(0, 1);
    EXPECT_EQ(p->harmonyVoices()[0].takenOut.size(), 1u) << "the note is out of the voice";
}

TEST_F(HarmonyWindow, AMenuLeftOpenWhileTheVoicesChangedDoesNothing)
{
    choose(-1, { Kind::interval, 2 });
    choose(-1, { Kind::interval, 4 });
    ASSERT_EQ(p->harmonyVoices().size(), 2u);

    // The second voice's menu opens; meanwhile another window on the track
    // removes the first voice and adds an octave, which now stands at index 1.
    const auto opened = w->harmonyArea().openMenu(1, -1);
    auto voices = p->harmonyVoices();
    voices.erase(voices.begin());
    voices.push_back(harmony::newVoice(voices, 7, {}));
    TrackDoor& door = *p;
    door.setVoices(voices);

    w->harmonyArea().menuChosen(opened, harmonymenus::idOf({ Kind::remove }));
    ASSERT_EQ(p->harmonyVoices().size(), 2u) << "the stale menu removed nothing";
    EXPECT_EQ(p->harmonyVoices()[1].interval, 7);

    const auto note = w->harmonyArea().openMenu(0, 1);
    w->harmonyArea().commands().toggleMute(0);
    w->harmonyArea().menuChosen(note, harmonymenus::idOf({ Kind::takeOut }));
    EXPECT_TRUE(p->harmonyVoices()[0].takenOut.empty()) << "a stale note menu too";

    w->harmonyArea().menuChosen(w->harmonyArea().openMenu(0, 1), harmonymenus::idOf({ Kind::takeOut }));
    EXPECT_EQ(p->harmonyVoices()[0].takenOut.size(), 1u) << "a menu of the voices as they are acts";
}

TEST_F(HarmonyWindow, PanelRowsReachTheVoicesAndSoloSilencesTheOthers)
{
    for (int interval : { 2, -2, 4 })
        choose(-1, { Kind::interval, interval });
    auto& body = w->editPanel().body();
    ASSERT_EQ(body.voiceRows, 3);
    body.harmonyRows[1].soloButton.triggerClick();
    ASSERT_TRUE(harness::pumpUntil([this] { return p->harmonyVoices()[1].solo; }));
    EXPECT_EQ(w->harmonyArea().silentShown(), 0b101u);
    body.harmonyRows[1].levelRow.onChange(-12.0, true);
    EXPECT_EQ(p->harmonyVoices()[1].level, -12.0);
    body.characterRow.onChange(0.7, true);
    for (const auto& v : p->harmonyVoices())
        EXPECT_EQ(v.character, 0.7);
}
} // namespace harmonywindowtest
