// The settings sheet in a window on a real (virtual) display: opening and
// closing it, with its language menu shown each time (dismissed, or left open
// as the sheet closes), leaves nothing behind on the desktop.
#include "editor/SorvaneVorizEditor.h"
#include "base/Folders.h"
#include "tests/plugin/FileModeTestSupport.h"
#include "tests/support/juce/SyntheticMouse.h"
#include "tests/support/juce/TestHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
/** Runs the message loop until `done` holds (at most a few seconds). */
bool pumpUntil(const std::function<bool()>& done)
{
    for (int turn = 0; turn < 500 && !done(); ++turn)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    return done();
}

using SettingsSheetWindow = TemporaryHomeTest;

TEST_F(SettingsSheetWindow, OpenedAndClosedTwentyTimesLeavesNothingOnTheDesktop)
{
    SorvaneVorizProcessor p(filemodetest::noModels());
    p.fileMode = true;
    {
        std::unique_ptr<SorvaneVorizEditor> window(dynamic_cast<SorvaneVorizEditor*>(p.createEditor()));
        ASSERT_NE(window, nullptr);
        window->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        window->setVisible(true);
        ASSERT_TRUE(pumpUntil([&] { return window->isShowing(); }));
        auto& desktop = juce::Desktop::getInstance();
        const int before = desktop.getNumComponents();
        auto& sheet = window->settingsComponent();

        for (int round = 0; round < 20; ++round)
        {
            SCOPED_TRACE(round);
            window->toggleSettings();
            ASSERT_TRUE(sheet.isShowing());
            sheet.selectSection(0);
            svtest::click(sheet.languageChip, { 20, 11 });
            ASSERT_TRUE(pumpUntil([&] { return desktop.getNumComponents() > before; })) << "the menu is shown";
            // Every other round the menu is dismissed first; else the sheet
            // is closed under the open menu, which must go with it.
            if (round % 2 == 0)
            {
                juce::PopupMenu::dismissAllActiveMenus();
                ASSERT_TRUE(pumpUntil([&] { return desktop.getNumComponents() == before; })) << "and gone";
            }
            if (round % 4 < 2)
                window->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
            else
                svtest::click(sheet, sheet.closeBox.getCentre());
            EXPECT_FALSE(sheet.isVisible());
            ASSERT_TRUE(pumpUntil([&] { return desktop.getNumComponents() == before; })) << "nothing left";
        }
        EXPECT_EQ(sheet.languageChip.text, "Detect") << "a dismissed menu chose nothing";
        window->setVisible(false);
        window->removeFromDesktop();
    }
    EXPECT_TRUE(pumpUntil([] { return juce::Desktop::getInstance().getNumComponents() == 0; }))
        << "the window gone, nothing of it left";
}

// The sheet says what the window has: without a word model the Words
// section says which file to add where (and its own note once there is
// one); in the app the bars come from the singing, as the status line says.
TEST_F(SettingsSheetWindow, SaysWhereTheWordsAndTheBarsComeFrom)
{
    for (const bool app : { true, false })
    {
        SCOPED_TRACE(app ? "the app" : "a DAW");
        SorvaneVorizProcessor p(filemodetest::noModels());
        p.fileMode = app;
        std::unique_ptr<SorvaneVorizEditor> window(dynamic_cast<SorvaneVorizEditor*>(p.createEditor()));
        ASSERT_NE(window, nullptr);
        auto& sheet = window->settingsComponent();
        int words = -1, project = -1;
        for (int i = 0; i < static_cast<int>(sheet.sections.size()); ++i)
        {
            if (sheet.sections[static_cast<size_t>(i)].navLabel == "Words")
                words = i;
            if (sheet.sections[static_cast<size_t>(i)].navLabel == "Project")
                project = i;
        }
        ASSERT_GE(words, 0);
        ASSERT_GE(project, 0);

        window->toggleSettings();
        ASSERT_TRUE(sheet.isVisible());
        EXPECT_EQ(sheet.noteFor(words),
                  "No word model: put a whisper.cpp model file named whisper.bin in ~/xdg-data/Sorvane Voriz/Models");
        EXPECT_EQ(sheet.barsFromChoice.items[0], app ? "Singing" : "DAW");
        EXPECT_EQ(sheet.barsFromChoice.items[1], app ? "Moving" : "Singing");
        EXPECT_EQ(sheet.barsFromChoice.getTooltip().contains("no DAW here"), app);

        // A model put in place is found the next time the sheet opens.
        const auto model = modelsFolder().getChildFile("whisper.bin");
        ASSERT_TRUE(model.create());
        window->toggleSettings();
        window->toggleSettings();
        EXPECT_EQ(sheet.noteFor(words), sheet.sections[static_cast<size_t>(words)].note);
        EXPECT_FALSE(sheet.noteFor(words).contains("whisper.bin"));
        ASSERT_TRUE(model.deleteFile());
    }
}
} // namespace
