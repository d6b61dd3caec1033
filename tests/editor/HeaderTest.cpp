#include "base/Clock.h"
#include "base/Folders.h"
#include "editor/EditorLayout.h"
#include "editor/SorvaneVorizEditor.h"
#include "tests/plugin/FileModeTestSupport.h"
#include "tests/plugin/ProcessorHarness.h"
#include "tests/support/SyntheticTake.h"
#include "tests/support/juce/TestHome.h"
#include "ui/Fonts.h"

#include <gtest/gtest.h>

#include <memory>

namespace header_test
{

// The header, the status line and the bottom row's widgets over a real
// processor: what reaches the track through its door, and what the user
// reads at the window's first size.

namespace
{
std::unique_ptr<SorvaneVorizEditor> openWindow(SorvaneVorizProcessor& p)
{
    return std::unique_ptr<SorvaneVorizEditor>(dynamic_cast<SorvaneVorizEditor*>(p.createEditor()));
}

void setStatus(SorvaneVorizProcessor& p, const juce::String& text)
{
    const std::lock_guard<std::mutex> lock(p.analysis.jobMutex);
    p.analysis.status = text;
}

juce::MouseEvent mouse(juce::Component& c, juce::Point<float> at, juce::Point<float> down)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at,
                            juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f,
                            0.0f, 0.0f, &c, &c, now, down, now, 1, at != down);
}

/** True when some pixel of `area` is bright (text), not a dark fill. */
bool holdsText(const juce::Image& image, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt(x, y).getBrightness() > 0.5f)
                return true;
    return false;
}

/** A processor whose analysis transcribed a two-note synthetic take. */
struct TranscribedTrack
{
    svtest::SynthTake take = svtest::makeSyntheticTake({}, { { 0.2, 0.5, 60.0 }, { 0.8, 0.5, 62.0 } });
    harness::TruthTranscriber truth { take };
    SorvaneVorizProcessor p { truth.seams() };

    bool transcribe(SorvaneVorizEditor& w)
    {
        p.analysis.analyse(std::make_shared<std::vector<float>>(take.samples), take.sampleRate, 0.0, "take.wav");
        return harness::pumpUntil([&] { return w.shownResultForTests() != nullptr; });
    }
};
} // namespace

using Header = TemporaryHomeTest;

// At 1100 px the header has no room for its status text, so a failure of
// the transcription is kept in the status line, whole, at every width.
TEST_F(Header, EachTranscriptionFailureIsReadableAtTheFirstSize)
{
    SorvaneVorizProcessor p; // the real model loader
    p.fileMode = true;
    auto w = openWindow(p);
    ASSERT_EQ(w->getWidth(), 1100);

    // The real thing first: the window asks for the models, and this home
    // has none.
    ASSERT_TRUE(harness::pumpUntil([&] { return p.analysisStatus().startsWith("Missing model: "); }))
        << p.analysisStatus();
    const auto missing = p.analysisStatus();

    for (const auto& failure :
         { missing, juce::String("Could not load the models: ctx.onnx: the file is not a model"),
           juce::String("Transcription failed: decodeLearned: the probabilities and the line differ in frames") })
    {
        SCOPED_TRACE(failure);
        setStatus(p, failure);
        w->timerCallback();
        ASSERT_EQ(w->headerArea().statusText(), failure);

        HeaderInput header;
        header.width = w->getWidth();
        header.height = w->getHeight();
        header.statusText = failure;
        header.find = layOutEditor(w->layoutInput()).find;
        EXPECT_FALSE(headerStatus(header).drawn) << "the header has no room for it at this width";

        for (const auto& size : { juce::Point<int>(1100, 620), juce::Point<int>(960, 480) })
        {
            w->setSize(size.x, size.y);
            const auto runs = statusLineRuns(w->headerArea().statusLine().input());
            ASSERT_FALSE(runs.empty());
            const auto& run = runs.front();
            EXPECT_EQ(run.text, withFileName(failure)) << "a path by its file's name";
            EXPECT_GE(run.area.getWidth(), runTextWidth(run.font, run.text)) << "the whole text has room";
            EXPECT_GE(run.area.getX(), 20.0f);
            EXPECT_LE(run.area.getRight(), static_cast<float>(w->getWidth() - 20));
            EXPECT_GE(run.area.getY(), static_cast<float>(w->getHeight() - EditorLayout::statusHeight));

            const auto image = w->createComponentSnapshot(w->getLocalBounds());
            EXPECT_TRUE(holdsText(image, run.area.getSmallestIntegerContainer()))
                << "painted where the run lies, at " << size.toString();
        }
        w->setSize(1100, 620);
    }

    setStatus(p, "27 notes from take (from the project)");
    w->timerCallback();
    const auto runs = statusLineRuns(w->headerArea().statusLine().input());
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.front().text, statusLineHint()) << "other texts stay in the header";
}

TEST_F(Header, PlayCaptureAndTheMixReachTheTrack)
{
    ManualClock clock; // outlives the processor
    SorvaneVorizProcessor p(filemodetest::noModels());
    p.fileMode = false;
    p.captureOn = true;
    auto w = openWindow(p);
    auto& capture = w->captureButtonForTests();
    ASSERT_TRUE(capture.isVisible());
    EXPECT_TRUE(capture.getToggleState());

    capture.triggerClick();
    ASSERT_TRUE(harness::pumpUntil([&] { return !p.currentValues().captureOn; })) << "a click turns capture off";
    EXPECT_FALSE(capture.getToggleState());
    capture.triggerClick();
    ASSERT_TRUE(harness::pumpUntil([&] { return p.currentValues().captureOn; }));

    // The track's flag changed elsewhere (a restored project): the timer follows.
    auto values = p.currentValues();
    values.captureOn = false;
    values.mix = 0.5f;
    p.setValues(values);
    w->timerCallback();
    EXPECT_FALSE(capture.getToggleState());
    EXPECT_FLOAT_EQ(w->mixSliderForTests().getValue(), 0.5f);

    w->setMix(1.0f);
    EXPECT_FLOAT_EQ(p.currentValues().mix, 1.0f);

    // While the DAW plays with capture on, the light pulses on the track's
    // clock and the button shows what was kept.
    p.setClock(clock);
    values.captureOn = true;
    p.setValues(values);
    p.projectRate = 48000.0;
    p.heard.heardStart = 48000;
    p.heard.heardEnd = 48000 * 76;
    clock.set(1600 * 10 + 1200); // three quarters of a pulse: the halo at its faintest
    p.hostPlaying = true;
    p.lastBlockMs = clock.millis(); // a block played just now
    w->timerCallback();
    EXPECT_TRUE(capture.recording);
    EXPECT_DOUBLE_EQ(capture.seconds, 75.0);
    EXPECT_NEAR(capture.pulse, 0.2f, 1e-4f);
    // A tick that moves the time by less than a second, the light all but
    // unchanged: the button still shows the second it reached.
    p.heard.heardEnd = 48000 * 76 + 38400;
    w->timerCallback();
    p.heard.heardEnd = 48000 * 77;
    clock.set(1600 * 10 + 1201);
    w->timerCallback();
    EXPECT_DOUBLE_EQ(capture.seconds, 76.0) << "what the button paints";
    p.hostPlaying = false;
    w->timerCallback();
    EXPECT_FALSE(capture.recording);
    EXPECT_DOUBLE_EQ(capture.seconds, 0.0) << "no run is under way while the DAW stands";
    EXPECT_FLOAT_EQ(capture.pulse, 1.0f);

    // Play: the app's own transport over a take.
    SorvaneVorizProcessor app(filemodetest::noModels());
    app.fileMode = true;
    auto appWindow = openWindow(app);
    auto& play = appWindow->playButtonForTests();
    appWindow->timerCallback();
    EXPECT_FALSE(play.isEnabled()) << "nothing to play yet";
    app.takeLength = 2.0;
    appWindow->timerCallback();
    ASSERT_TRUE(play.isEnabled());
    play.triggerClick();
    ASSERT_TRUE(harness::pumpUntil([&] { return app.ownPlaying(); })) << "the click reaches the transport";
    appWindow->timerCallback();
    EXPECT_TRUE(play.playing) << "the button shows pause while it plays";
    play.triggerClick();
    ASSERT_TRUE(harness::pumpUntil([&] { return !app.ownPlaying(); }));
    appWindow->timerCallback();
    EXPECT_FALSE(play.playing);
}

// In a DAW, Play shows Pause while the DAW plays the blocks it sends. A host
// that stops sending them without a last stopped one leaves that flag set:
// 1.5 s after the last block the window reads the DAW as standing and shows
// Play, and a click starts the instance's own transport. (Pause stayed, and
// a click did nothing.)
TEST_F(Header, PlayShowsPlayAgainWhenTheDawStopsSendingBlocks)
{
    SorvaneVorizProcessor p(filemodetest::noModels());
    harness::Driver daw(p, 48000.0, 512);
    auto result = std::make_shared<AnalysisResult>();
    result->offset = 0.5;
    result->length = 5.0;
    voice::Note note;
    note.start = 1.0;
    note.length = 1.0;
    note.key = 60;
    note.pitch = 60.0;
    result->notes.push_back(note);
    p.analysis.restoreFromProject(result, nullptr);
    ASSERT_TRUE(harness::pumpUntil([&] { return p.analysis.result() != nullptr; }));
    auto w = openWindow(p);
    auto& play = w->playButtonForTests();

    daw.head.playing = true;
    daw.play({ std::vector<float>(512, 0.0f) }, 48000);
    w->timerCallback();
    EXPECT_TRUE(play.playing) << "the DAW plays";
    daw.clock.set(p.lastBlockMs.load() + 1499);
    w->timerCallback();
    EXPECT_TRUE(play.playing) << "the last block 1.499 s ago";
    daw.clock.set(p.lastBlockMs.load() + 1500);
    w->timerCallback();
    EXPECT_FALSE(play.playing) << "no block for 1.5 s";
    ASSERT_TRUE(play.isEnabled());
    play.triggerClick();
    ASSERT_TRUE(harness::pumpUntil([&] { return p.ownPlaying(); })) << "the click starts the own transport";
    w->timerCallback();
    EXPECT_TRUE(play.playing) << "Pause while it plays";
}

TEST_F(Header, TheNotesChipDragsTheTakesNotesFromTheUsersDragFolder)
{
    TranscribedTrack track;
    track.p.fileMode = true;
    auto w = openWindow(track.p);
    ASSERT_TRUE(track.transcribe(*w));

    auto& chip = w->headerArea().notesChip();
    juce::StringArray dragged;
    std::function<void()> endDrag;
    int drags = 0;
    bool systemStarts = false;
    chip.startDrag = [&](const juce::StringArray& files, std::function<void()> done) {
        ++drags;
        dragged = files;
        endDrag = std::move(done);
        return systemStarts;
    };
    const juce::Point<float> body(40.0f, 15.0f);
    chip.mouseDrag(mouse(chip, body + juce::Point<float>(3.0f, 0.0f), body));
    EXPECT_EQ(drags, 0) << "3 px is not yet a drag";
    const juce::Point<float> arrow(static_cast<float>(chip.getWidth() - 10), 15.0f);
    chip.mouseDrag(mouse(chip, arrow + juce::Point<float>(-40.0f, 0.0f), arrow));
    EXPECT_EQ(drags, 0) << "a drag from the arrow drags nothing";

    // The system refuses the first drag (no window on a display here): the
    // chip does not wait for an end that never comes. 4 px start it.
    chip.mouseDrag(mouse(chip, body + juce::Point<float>(0.0f, 4.0f), body));
    ASSERT_EQ(drags, 1);
    EXPECT_FALSE(chip.isDragging());
    systemStarts = true;
    chip.mouseDrag(mouse(chip, body + juce::Point<float>(0.0f, 12.0f), body));
    ASSERT_EQ(drags, 2);
    EXPECT_TRUE(chip.isDragging());
    ASSERT_EQ(dragged.size(), 1);
    const juce::File file(dragged[0]);
    EXPECT_EQ(file.getParentDirectory(), dragFolder().folder) << "the user's own drag folder";
    EXPECT_EQ(file.getFileExtension(), ".mid");

    juce::FileInputStream in(file);
    juce::MidiFile midi;
    ASSERT_TRUE(in.openedOk() && midi.readFrom(in));
    int notes = 0;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* e : *midi.getTrack(t))
            notes += e->message.isNoteOn() ? 1 : 0;
    EXPECT_EQ(notes, 2) << "the take's two notes";

    chip.mouseDrag(mouse(chip, body + juce::Point<float>(0.0f, 20.0f), body));
    EXPECT_EQ(drags, 2) << "one drag at a time";
    ASSERT_TRUE(endDrag != nullptr);
    endDrag();
    EXPECT_FALSE(chip.isDragging());
}

// A drag folder that is a link is never written into; the drag gives
// nothing, and the roll says why instead of the chip doing nothing silently.
TEST_F(Header, ADragIntoAnUnfitFolderSaysWhyOnTheRoll)
{
    TranscribedTrack track;
    track.p.fileMode = true;
    auto w = openWindow(track.p);
    ASSERT_TRUE(track.transcribe(*w));

    const auto elsewhere = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("elsewhere");
    ASSERT_TRUE(elsewhere.createDirectory());
    const auto dragsFolder = dragFolder().folder;
    ASSERT_TRUE(dragsFolder.deleteRecursively());
    ASSERT_TRUE(elsewhere.createSymbolicLink(dragsFolder, true));

    auto& chip = w->headerArea().notesChip();
    int started = 0;
    chip.startDrag = [&](const juce::StringArray&, std::function<void()>) { return ++started > 0; };
    const juce::Point<float> body(40.0f, 15.0f);
    chip.mouseDrag(mouse(chip, body + juce::Point<float>(0.0f, 12.0f), body));
    EXPECT_EQ(started, 0) << "nothing to drag";
    EXPECT_TRUE(w->noteView().flashText().startsWith("Nothing to drag: ")) << w->noteView().flashText();
    EXPECT_TRUE(w->noteView().flashText().contains("is a link")) << w->noteView().flashText();
    EXPECT_EQ(elsewhere.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0) << "nothing written there";
}

TEST_F(Header, TheBarGridReadsTheDawsTempoLogThroughTheDoor)
{
    SorvaneVorizProcessor p(filemodetest::noModels());
    p.fileMode = false;
    p.tempoSource = 0;
    p.tempoMap.write({ 0.0, 8.0, 120.0, 8.0, 4, 4 });
    auto w = openWindow(p);

    const auto grid = w->headerArea().barGrid();
    ASSERT_TRUE(grid.valid);
    ASSERT_FALSE(grid.bars.empty()) << "bars laid over the log";
    EXPECT_EQ(grid.bars.front().number, 3);
    const auto at = barPositionAt(grid, 2.6);
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(at->bar, 4);

    p.fileMode = true;
    EXPECT_TRUE(w->headerArea().barGrid().bars.empty()) << "the app has no DAW: the log plays no part";
}

// The bars are those of the shown track's log: another track's log, or the
// track's own after a saved one was loaded, may count as many writes as the
// log the bars were laid over (each here holds one entry).
TEST_F(Header, TheBarsFollowTheShownTracksLogAtAnEqualWriteCount)
{
    SorvaneVorizProcessor a(filemodetest::noModels()), b(filemodetest::noModels());
    for (auto* p : { &a, &b })
    {
        p->fileMode = false;
        p->tempoSource = 0;
    }
    a.tempoMap.write({ 0.0, 0.0, 120.0, 0.0, 4, 4 }); // bars of 2 s
    b.tempoMap.write({ 0.0, 0.0, 90.0, 0.0, 4, 4 });  // bars of 2.67 s
    ASSERT_EQ(a.tempoLogWrites(), b.tempoLogWrites());
    auto w = openWindow(a);
    const auto barAt = [&](double t) {
        const auto at = barPositionAt(w->headerArea().barGrid(), t);
        return at.has_value() ? at->bar : 0;
    };
    EXPECT_EQ(barAt(5.0), 3) << "120 bpm";

    w->trackArea().showTrack(&b);
    ASSERT_EQ(w->shownTrackDoor(), &b);
    EXPECT_EQ(barAt(5.0), 2) << "the other track's 90 bpm";
    w->trackArea().showTrack(nullptr);
    EXPECT_EQ(barAt(5.0), 3) << "the own track's 120 bpm again";

    // The own track's project loaded again as the other's was saved.
    juce::MemoryBlock saved;
    b.getStateInformation(saved);
    a.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    drainMessages();
    ASSERT_EQ(a.tempoLogWrites(), 1);
    EXPECT_EQ(barAt(5.0), 2) << "the loaded log's 90 bpm";
    w.reset();
}

TEST_F(Header, TheGearAndTheChipsMenusReachTheirCommands)
{
    SorvaneVorizProcessor p(filemodetest::noModels());
    p.fileMode = true;
    auto w = openWindow(p);

    auto& gear = w->gearForTests();
    gear.mouseUp(mouse(gear, { 15.0f, 15.0f }, { 15.0f, 15.0f }));
    EXPECT_TRUE(gear.open) << "the sheet is shown and the gear lit";
    gear.mouseUp(mouse(gear, { 45.0f, 15.0f }, { 15.0f, 15.0f }));
    EXPECT_TRUE(gear.open) << "a release outside the gear is no click";
    gear.mouseUp(mouse(gear, { 15.0f, 15.0f }, { 15.0f, 15.0f }));
    EXPECT_FALSE(gear.open);

    // The menus' items run by their ids (the actions).
    auto& audio = w->headerArea().audioChip();
    EXPECT_EQ(audio.getLabel(), "Drag audio");
    w->headerArea().runExportAction(ExportAction::dragHarmoniesMixed);
    EXPECT_EQ(audio.getLabel(), "Drag harmony");
    w->headerArea().runExportAction(ExportAction::dragEachAlone);
    EXPECT_EQ(audio.getLabel(), "Drag harmonies");
    w->headerArea().runExportAction(ExportAction::dragSinging);
    EXPECT_EQ(audio.getLabel(), "Drag audio");

    const bool snap = p.midiSnap.load();
    w->headerArea().runExportAction(ExportAction::toggleSnap);
    EXPECT_EQ(p.midiSnap.load(), !snap) << "the notes chip's toggle flips the track's flag";
}

} // namespace header_test
