// The app's window on a real (virtual) display: JUCE's Standalone window, as
// the "Sorvane Voriz" executable builds it, makes its instance through the
// Standalone wrapper and shows the product's window over it, in file mode.
#include "editor/SorvaneVorizEditor.h"
#include "plugin/TrackDoor.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <gtest/gtest.h>

namespace
{
TEST(AppWindow, ShowsTheProductsWindowOverAFileModeInstance)
{
    juce::StandaloneFilterWindow window("Sorvane Voriz", juce::Colours::black, nullptr, false);
    window.setVisible(true);
    ASSERT_NE(window.getPeer(), nullptr) << "on the display";

    auto* processor = window.getAudioProcessor();
    ASSERT_NE(processor, nullptr);
    auto* door = dynamic_cast<TrackDoor*>(processor);
    ASSERT_NE(door, nullptr);
    EXPECT_TRUE(door->isFileMode()) << "the app's instance works on files";

    SorvaneVorizEditor* editor = nullptr;
    for (auto* c = window.getContentComponent(); c != nullptr && editor == nullptr;)
    {
        editor = dynamic_cast<SorvaneVorizEditor*>(c);
        c = c->getNumChildComponents() > 0 ? c->getChildComponent(0) : nullptr;
    }
    if (editor == nullptr)
        editor = dynamic_cast<SorvaneVorizEditor*>(processor->getActiveEditor());
    ASSERT_NE(editor, nullptr) << "the product's window, not the generic one";
    EXPECT_EQ(editor->getWidth(), 1100);
    EXPECT_EQ(editor->getHeight(), 620);
    EXPECT_TRUE(editor->isShowing());

    bool openShown = false;
    for (auto* c : editor->getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*>(c))
            openShown = openShown || (b->getButtonText().startsWith("Open audio") && b->isVisible());
    EXPECT_TRUE(openShown);
    window.setVisible(false);
}
} // namespace
