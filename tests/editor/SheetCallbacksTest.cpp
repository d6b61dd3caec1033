#include "analysis/VoiceProfile.h"
#include "base/Folders.h"
#include "editor/SheetCallbacks.h"
#include "editor/SorvaneVorizEditor.h"
#include "tests/analysis/TraitsFixture.h"
#include "tests/plugin/FileModeTestSupport.h"
#include "tests/support/juce/SyntheticMouse.h"
#include "tests/support/juce/TestHome.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
std::shared_ptr<AnalysisResult> takeWithTempo(bool found, double bpm, size_t beatTimes)
{
    auto r = std::make_shared<AnalysisResult>();
    voice::Note note;
    note.start = 0.5;
    note.length = 0.4;
    note.key = 60;
    note.pitch = 60.0;
    r->notes = { note };
    r->tempo.found = found;
    r->tempo.bpm = bpm;
    r->tempo.beatsInBar = 4;
    r->tempo.beatUnit = 4;
    for (size_t i = 0; i < beatTimes; ++i)
        r->beats.push_back(0.5 + 60.0 / bpm * static_cast<double>(i));
    return r;
}

/** A solo take of 6 s that teaches the voice profile, its tempo read at
    `bpm`, lands on `p` shown in `window`: its transcription, then its trait
    curves as the lead Retuner's job publishes them; the window ticks until
    its lanes have taken both in. */
void landTeachingTake(SorvaneVorizProcessor& p, SorvaneVorizEditor& window, double bpm, int lastKey)
{
    auto r = traitstest::makeResult(
        6.0, [](size_t) { return 200.0; }, traitstest::tiltedHarmonics(-15.0, 2),
        traitstest::spectrumColumn(-40.0, -57.5));
    r->notes = { traitstest::note(0.5, 1.0, 60), traitstest::note(2.0, 1.0, lastKey) };
    r->tempo.found = true;
    r->tempo.bpm = bpm;
    r->tempo.beatsInBar = 4;
    r->tempo.beatUnit = 4;
    p.analysis.restoreFromProject(r, nullptr);
    const auto shown = p.currentResult();
    ASSERT_NE(shown, nullptr);
    p.retuner.traits_.store(traitstest::constantTraits(*shown, 16.0f));
    for (int tick = 0; tick < 10 && window.lanesMeasures().profile.lastLearned != shown->id; ++tick)
        window.timerCallback();
    ASSERT_EQ(window.lanesMeasures().profile.lastLearned, shown->id) << "the lanes learnt the take";
}

juce::String voiceNote(const char* learnt)
{
    return juce::String("The dotted \"you, usually\" line in the lanes: ") + learnt + ".";
}

/** The window over a file-mode processor with its settings sheet open. */
class SettingsInWindow : public TemporaryHomeTest
{
protected:
    void SetUp() override
    {
        TemporaryHomeTest::SetUp();
        p = std::make_unique<SorvaneVorizProcessor>(filemodetest::noModels());
        p->fileMode = true;
    }

    void TearDown() override
    {
        window.reset();
        p.reset();
        TemporaryHomeTest::TearDown();
    }

    SettingsSheet& openSheet()
    {
        window.reset(dynamic_cast<SorvaneVorizEditor*>(p->createEditor()));
        EXPECT_NE(window, nullptr);
        window->toggleSettings();
        EXPECT_TRUE(window->settingsComponent().isVisible());
        return window->settingsComponent();
    }

    /** The BPM the bar grid (and the MIDI export with it) runs at. */
    double gridTempo() const
    {
        const auto reading = p->tempoReading();
        EXPECT_TRUE(reading.grid.valid);
        return 60.0 / reading.grid.beatLength;
    }

    std::unique_ptr<SorvaneVorizProcessor> p;
    std::unique_ptr<SorvaneVorizEditor> window;
};
} // namespace

TEST_F(SettingsInWindow, TheTempoShownIsTheTempoUsedAndEveryValueCanBeChosen)
{
    // Before, a stored 120 with a tempo read from the singing showed the
    // singing's (93) while the grid ran at 120, and 120 could not be chosen.
    struct Case
    {
        const char* what;
        bool found;
        double stored;
    };
    const Case cases[] = {
        { "the first 120, a tempo read at 92.6", true, 120.0 },
        { "121 stored, a tempo read", true, 121.0 },
        { "the first 120, no tempo read", false, 120.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        p->analysis.restoreFromProject(takeWithTempo(c.found, 92.6, 8), nullptr);
        p->fixedTempo = c.stored;
        p->tempoSource = 0;
        auto& sheet = openSheet();
        sheet.selectSection(6);
        for (const int source : { 0, 1, 2 })
        {
            SCOPED_TRACE(source);
            svtest::click(sheet.barsFromChoice, { static_cast<float>(source * 77 + 30), 11.0f });
            EXPECT_EQ(p->tempoSource.load(), source);
            EXPECT_EQ(sheet.tempoNumber.disabled, source != 2);
            EXPECT_EQ(sheet.tempoNumber.value, c.stored);
        }
        EXPECT_NEAR(gridTempo(), sheet.tempoNumber.value, 1e-9);

        // One down and back: each value, the first 120 too, is stored, shown and used.
        for (const double want : { c.stored - 1.0, c.stored })
        {
            svtest::click(sheet.tempoNumber, { 102.0f, want < sheet.tempoNumber.value ? 15.0f : 5.0f });
            sheet.refresh();
            EXPECT_EQ(p->fixedTempo.load(), want);
            EXPECT_EQ(sheet.tempoNumber.value, want);
            EXPECT_NEAR(gridTempo(), want, 1e-9);
        }
    }
}

TEST_F(SettingsInWindow, ProjectRowsChangeTheShownTrackAndItsGrid)
{
    p->analysis.restoreFromProject(takeWithTempo(true, 100.0, 8), nullptr);
    auto& sheet = openSheet();
    sheet.selectSection(6);
    filemodetest::HostListener host;
    p->addListener(&host);

    svtest::click(sheet.barsFromChoice, { 200, 11 });  // "Fixed"
    svtest::click(sheet.beatsChoice, { 92 + 20, 11 }); // "3"
    svtest::click(sheet.followSwitch, { 20, 11 });     // off
    const auto values = p->currentValues();
    EXPECT_EQ(values.tempoSource, 2);
    EXPECT_EQ(values.beatsPerBar, 3);
    EXPECT_FALSE(values.followPlayhead);
    EXPECT_EQ(host.changes, 3) << "each change marks the project unsaved";
    EXPECT_EQ(p->tempoReading().grid.beatsPerBar, 3);
    EXPECT_NEAR(gridTempo(), 120.0, 1e-9);

    // The F key's way: the flag changes elsewhere and the open sheet follows.
    window->followPlayheadChanged(true);
    EXPECT_TRUE(p->currentValues().followPlayhead);
    EXPECT_TRUE(sheet.followSwitch.on);

    // The MIDI switches' project half (the store half is the sheet's own test).
    sheet.callbacks.setProjectMidi(true, true, false);
    const auto midi = p->midiSource();
    EXPECT_TRUE(midi.options.snap);
    EXPECT_TRUE(midi.options.bend);
    EXPECT_FALSE(midi.options.velocity);
    p->removeListener(&host);
}

TEST_F(SettingsInWindow, TheReadTempoNamesAMovingTempoFromFourBeats)
{
    auto& sheet = openSheet();
    EXPECT_EQ(sheet.tempoText, "") << "no transcription";
    p->analysis.restoreFromProject(takeWithTempo(true, 92.6, 3), nullptr);
    sheet.refresh();
    EXPECT_EQ(sheet.tempoText, "92.6 BPM, 4/4");
    p->analysis.restoreFromProject(takeWithTempo(true, 92.6, 4), nullptr);
    sheet.refresh();
    EXPECT_EQ(sheet.tempoText, "92.6 BPM, 4/4 (its tempo moving with the singer)");
}

TEST_F(SettingsInWindow, ForgetRemovesAStoredProfileThisWindowNeverLoaded)
{
    // Learnt in another window or session: this one has not read the file.
    VoiceProfile learnt;
    learnt.takes = 3;
    learnt.air = 0.4;
    const auto file = supportFolder().getChildFile("voice-profile.json");
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    ASSERT_TRUE(file.replaceWithText(juce::String::fromUTF8(voiceProfileText(learnt).c_str())));

    auto& sheet = openSheet();
    sheet.selectSection(4);
    EXPECT_EQ(sheet.noteFor(4), "The dotted \"you, usually\" line in the lanes: 3 takes learnt.");
    svtest::click(sheet.forgetChip, { 50, 11 });
    EXPECT_FALSE(file.exists());
    EXPECT_EQ(sheet.noteFor(4), "The dotted \"you, usually\" line in the lanes: nothing learnt yet.");

    // Nothing learnt: the button changes nothing and writes nothing.
    svtest::click(sheet.forgetChip, { 50, 11 });
    EXPECT_FALSE(file.exists());
}

TEST_F(SettingsInWindow, OpenedByGearAndKeysClosedByEscTheCloseBoxAndTheVeil)
{
    window.reset(dynamic_cast<SorvaneVorizEditor*>(p->createEditor()));
    auto& sheet = window->settingsComponent();
    EXPECT_FALSE(sheet.isVisible());
    const juce::KeyPress ctrlComma(',', juce::ModifierKeys::commandModifier, 0);

    EXPECT_TRUE(window->keyPressed(ctrlComma));
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.getBounds(), window->getLocalBounds());
    EXPECT_TRUE(window->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_FALSE(window->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey))) << "Esc is not the sheet's when shut";

    window->toggleSettings();
    svtest::click(sheet, sheet.closeBox.getCentre());
    EXPECT_FALSE(sheet.isVisible());
    window->toggleSettings();
    svtest::click(sheet, { 3, 3 });
    EXPECT_FALSE(sheet.isVisible());

    // Resized while open, it keeps covering the window.
    window->toggleSettings();
    window->setSize(960, 480);
    EXPECT_EQ(sheet.getBounds(), window->getLocalBounds());
    EXPECT_EQ(sheet.panel.getWidth(), 660.0f);
}

// Each window answered from the copy of the profile it read first: window A
// read the file, window B (over another processor) learnt a take, and A still
// said "nothing learnt yet" and its Forget did nothing. The count is read from
// the file when asked.
TEST_F(SettingsInWindow, AProfileAnotherWindowLearntIsShownAndForgotten)
{
    auto& sheet = openSheet();
    EXPECT_EQ(sheet.noteFor(4), voiceNote("nothing learnt yet"));
    window->toggleSettings();
    ASSERT_FALSE(sheet.isVisible());

    SorvaneVorizProcessor other(filemodetest::noModels());
    other.fileMode = true;
    {
        const std::unique_ptr<SorvaneVorizEditor> windowB(dynamic_cast<SorvaneVorizEditor*>(other.createEditor()));
        ASSERT_NE(windowB, nullptr);
        landTeachingTake(other, *windowB, 100.0, 62);
    }
    const auto file = supportFolder().getChildFile("voice-profile.json");
    ASSERT_TRUE(file.existsAsFile());

    window->toggleSettings();
    ASSERT_TRUE(sheet.isVisible());
    sheet.selectSection(4);
    EXPECT_EQ(sheet.noteFor(4), voiceNote("1 take learnt"));
    svtest::click(sheet.forgetChip, { 50, 11 });
    EXPECT_FALSE(file.exists());
    EXPECT_EQ(sheet.noteFor(4), voiceNote("nothing learnt yet"));
}

// The sheet left open while a take's transcription landed never showed the
// tempo read from it nor the take it taught (closing and opening it did).
TEST_F(SettingsInWindow, TheOpenSheetFollowsAResultThatLandsAndTheTakeItTeaches)
{
    auto& sheet = openSheet();
    const auto projectNote = sheet.noteFor(6);
    EXPECT_FALSE(projectNote.startsWith("Read from the singing")) << projectNote;
    EXPECT_EQ(sheet.noteFor(4), voiceNote("nothing learnt yet"));

    landTeachingTake(*p, *window, 122.4, 62);
    ASSERT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.noteFor(6), "Read from the singing: 122.4 BPM, 4/4. " + projectNote);
    EXPECT_EQ(sheet.noteFor(4), voiceNote("1 take learnt"));
}
