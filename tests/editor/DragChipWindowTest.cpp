// The notes chip's drag on a real (virtual) display: the drag the chip
// starts is the system's, it holds the pointer until the button is let go,
// and its end readies the chip for the next one.
#include "base/Folders.h"
#include "editor/SorvaneVorizEditor.h"
#include "tests/plugin/ProcessorHarness.h"
#include "tests/support/SyntheticTake.h"
#include "tests/support/XWindows.h"
#include "tests/support/juce/TestHome.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
juce::MouseEvent mouse(juce::Component& c, juce::Point<float> at, juce::Point<float> down)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at,
                            juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f,
                            0.0f, 0.0f, &c, &c, now, down, now, 1, true);
}
} // namespace

using DragChipWindow = TemporaryHomeTest;

TEST_F(DragChipWindow, TheNotesDragIsTheSystemsAndEndsWhenTheButtonIsLetGo)
{
    const auto take = svtest::makeSyntheticTake({}, { { 0.2, 0.5, 60.0 }, { 0.8, 0.5, 62.0 } });
    harness::TruthTranscriber truth(take);
    SorvaneVorizProcessor p(truth.seams());
    p.fileMode = true;
    std::unique_ptr<SorvaneVorizEditor> w(dynamic_cast<SorvaneVorizEditor*>(p.createEditor()));
    ASSERT_NE(w, nullptr);
    w->addToDesktop(juce::ComponentPeer::windowIsTemporary);
    w->setVisible(true);
    ASSERT_TRUE(harness::pumpUntil([&] { return w->getPeer() != nullptr && w->isShowing(); }));

    p.analysis.analyse(std::make_shared<std::vector<float>>(take.samples), take.sampleRate, 0.0, "take.wav");
    ASSERT_TRUE(harness::pumpUntil([&] { return w->shownResultForTests() != nullptr; }));

    auto& chip = w->headerArea().notesChip();
    const juce::Point<float> body(40.0f, 15.0f);
    // The pointer can be grabbed once the window is mapped; until then the
    // system refuses the drag and the chip stays ready.
    ASSERT_TRUE(harness::pumpUntil([&] {
        chip.mouseDrag(mouse(chip, body + juce::Point<float>(0.0f, 12.0f), body));
        return chip.isDragging();
    })) << "the system's drag started";
    const auto files = dragFolder().folder.findChildFiles(juce::File::findFiles, false, "*.mid");
    EXPECT_FALSE(files.isEmpty()) << "its file is in the user's drag folder";

    ASSERT_TRUE(sendLeftButtonRelease(reinterpret_cast<unsigned long>(w->getPeer()->getNativeHandle())));
    EXPECT_TRUE(harness::pumpUntil([&] { return !chip.isDragging(); })) << "the release ends the drag";

    w->removeFromDesktop();
    ASSERT_TRUE(harness::pumpUntil([&] { return w->getPeer() == nullptr; }));
    w.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
}
