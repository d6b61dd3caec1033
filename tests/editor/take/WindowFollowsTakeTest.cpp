// The window open while a DAW plays a real sung take through the processor:
// it follows the capture as it grows, then the notes the analysis finds
// (the generated models), then the render of an edit. The DAW's blocks and
// the processor's clock are driven by hand; only the worker threads'
// transcription and render are waited for, through the message loop.
#include "editor/SorvaneVorizEditor.h"

#include "tests/editor/take/TakeWindow.h"
#include "tests/plugin/ProcessorHarness.h"
#include "tests/support/WavFile.h"
#include "tests/support/juce/TestHome.h"

#include <gtest/gtest.h>


namespace windowfollowstest
{
constexpr int64_t takeStart = 44100; // the take begins 1 s into the song

template <typename Done>
bool tickUntil(SorvaneVorizEditor& w, Done&& done)
{
    for (int turn = 0; turn < 40000; ++turn)
    {
        w.timerCallback();
        if (done())
            return true;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return false;
}

using WindowOverRealTake = TemporaryHomeTest;

TEST_F(WindowOverRealTake, ShowsTheCaptureGrowingThenTheNotesThenTheRender)
{
    if (!juce::File(SV_BINARY_DIR "/models/ctx.onnx").existsAsFile())
        GTEST_SKIP() << "no models folder";
    takewindow::useBuiltModels();

    svtest::WavData wav;
    std::string error;
    ASSERT_TRUE(svtest::readWav(SV_SHARED_DIR "/fixtures/takes/vocadito_14.wav", wav, &error)) << error;
    SorvaneVorizProcessor p;
    harness::Driver daw(p, wav.sampleRate, 512, 1);
    std::unique_ptr<SorvaneVorizEditor> w(dynamic_cast<SorvaneVorizEditor*>(p.createEditor()));
    ASSERT_NE(w, nullptr);
    auto& steps = w->timerSteps();
    w->timerCallback();
    EXPECT_EQ(steps.capturedSeconds(), 0.0);
    EXPECT_TRUE(steps.placeholder().title.startsWith("The DAW sends this plugin no audio yet"))
        << "the DAW's feed comes first";
    EXPECT_EQ(steps.placeholder().line, bounceHint(steps.host)) << "under it, how to hand the take over";
    EXPECT_FALSE(w->headerArea().audioChip().isEnabled()) << "nothing to drag out yet";

    // The DAW plays the take a second at a time; the window's capture time
    // follows in half-second steps.
    daw.stand(200);
    const auto second = static_cast<size_t>(wav.sampleRate);
    double shown = 0.0;
    for (size_t at = 0; at < wav.samples.size(); at += second)
    {
        const auto end = std::min(at + second, wav.samples.size());
        daw.play({ std::vector<float>(wav.samples.begin() + static_cast<std::ptrdiff_t>(at),
                                      wav.samples.begin() + static_cast<std::ptrdiff_t>(end)) },
                 takeStart + static_cast<int64_t>(at));
        w->timerCallback();
        if (end - at == second)
        {
            EXPECT_GT(steps.capturedSeconds(), shown) << "at " << at / second << " s";
            EXPECT_NEAR(steps.capturedSeconds(), static_cast<double>(end) / wav.sampleRate, 0.5);
        }
        shown = steps.capturedSeconds();
    }

    // The DAW stops; the take is transcribed and its notes reach the window.
    daw.stand(1600);
    ASSERT_TRUE(tickUntil(*w, [&] {
        const auto shownResult = w->edits().shownResult();
        return shownResult != nullptr && shownResult->notes.size() > 10;
    }));
    EXPECT_EQ(w->shownResultForTests(), w->edits().shownResult());
    EXPECT_TRUE(w->overviewComponent().isVisible());
    EXPECT_EQ(static_cast<TrackDoor&>(p).editHistory().size(), 1u) << "the take's history starts with it";
    EXPECT_EQ(steps.doubts().size(), w->edits().shownResult()->notes.size());

    // An edit of every note: the render is not ready until it sings it.
    auto& model = w->edits();
    model.applyEdits(model.editsForSelection([](NoteEdit& e, int) { e.correction = 1.0; }), true);
    w->timerCallback();
    EXPECT_FALSE(w->headerArea().renderReady());
    EXPECT_FALSE(w->headerArea().audioChip().isEnabled());
    ASSERT_TRUE(tickUntil(*w, [&] { return w->headerArea().renderReady(); }));
    EXPECT_TRUE(w->headerArea().audioChip().isEnabled());
    EXPECT_TRUE(static_cast<TrackDoor&>(p).exportRendered(false));
}

// Keys pressed on the notes the roll has just shown, before the window's
// next tick, edit those notes: the window's edit model takes the
// transcription in with the roll. (It took it in at its next tick only, and
// Ctrl+A then Up in between raised nothing: the arrow's edit was dropped as
// one made on the take before.)
TEST_F(WindowOverRealTake, KeysPressedAsTheNotesArriveEditThem)
{
    const juce::File take(SV_SHARED_DIR "/fixtures/takes/vocadito_14.wav");
    if (!juce::File(SV_BINARY_DIR "/models/ctx.onnx").existsAsFile() || !take.existsAsFile())
        GTEST_SKIP() << "no models folder or take";
    takewindow::useBuiltModels();
    SorvaneVorizProcessor p;
    p.fileMode = true;
    p.prepareToPlay(44100.0, 512);
    std::unique_ptr<SorvaneVorizEditor> w(dynamic_cast<SorvaneVorizEditor*>(p.createEditor()));
    ASSERT_NE(w, nullptr);
    // The window hears of the notes as ever; the user's keys come in the
    // same message, right after it, before any tick of the window.
    size_t notes = 0;
    p.setEditorRefresh([&] {
        w->analysisFinished();
        const auto r = p.currentResult();
        if (notes > 0 || r == nullptr || r->notes.empty())
            return;
        notes = r->notes.size();
        w->keyPressed(juce::KeyPress('a', juce::ModifierKeys::commandModifier, 0));
        w->keyPressed(juce::KeyPress(juce::KeyPress::upKey));
    });
    ASSERT_TRUE(p.loadAudioFile(take));
    ASSERT_TRUE(takewindow::pumpUntil([&] { return notes > 0; }));
    const auto edits = static_cast<TrackDoor&>(p).leadEdits();
    EXPECT_EQ(edits.size(), notes) << "every note raised";
    for (const auto& [note, edit] : edits)
        EXPECT_EQ(edit.cents, 100.0) << "note " << note;
}

} // namespace windowfollowstest
