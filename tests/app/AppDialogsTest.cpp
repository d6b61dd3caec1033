// The app's dialogs and menus on a real (virtual) display under a window
// manager, driven by the display's own pointer and keys (XTest), as a user
// meets them: the audio chip's "Save as WAV file..." chooser closes once the
// file is written; its question before replacing a file, the Add-audio
// chooser and the rename dialog wear the window's look inside the window,
// with no frame of the window manager's; a chooser resized by its corner
// stays where it opened; the rename field takes the typed name at once, and
// so does a chooser's file-name field, with no key lost as it opens; the
// window is drawn again where a harmony menu was before its choice acts; the
// help sheet scrolls with the wheel; a track removed from its tab's menu
// leaves the next track its undo and redo; a save waiting while its track is
// removed writes nothing and says so.
#include "app/AppInstance.h"
#include "editor/EditPanelBody.h"
#include "editor/SorvaneVorizEditor.h"
#include "editor/header/HeaderArea.h"
#include "plugin/TrackDoor.h"
#include "project/ExportWaiter.h"
#include "project/AudioExport.h"
#include "sheets/ShortcutSheet.h"
#include "tests/editor/census/WindowOnTake.h"
#include "tests/editor/take/TakeWindow.h"
#include "tests/plugin/NullAudioDevice.h"
#include "tests/support/XWindows.h"
#include "tests/support/juce/TestHome.h"
#include "ui/DialogLook.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace
{
const char* const kTake = SV_SHARED_DIR "/fixtures/takes/vocadito_14.wav";

unsigned long nativeWindow(juce::ComponentPeer& peer)
{
    return static_cast<unsigned long>(reinterpret_cast<juce::pointer_sized_uint>(peer.getNativeHandle()));
}

/** Where `local` (in `c`) is on the screen, as the X server places the
    window `c` is drawn in. */
juce::Point<int> onScreen(juce::Component& c, juce::Point<int> local)
{
    auto* peer = c.getPeer();
    if (peer == nullptr)
        return {};
    int x = 0, y = 0;
    if (!xWindowPlace(nativeWindow(*peer), x, y))
        return {};
    return peer->getComponent().getLocalPoint(&c, local) + juce::Point<int>(x, y);
}

/** A click of the display's pointer on the middle of `c`. */
bool xClickOn(juce::Component& c, int button = 1)
{
    const auto at = onScreen(c, c.getLocalBounds().getCentre());
    return xClick(at.x, at.y, button);
}

/** The first component in `parent`'s tree that `is` accepts. */
juce::Component* findIn(juce::Component& parent, const std::function<bool(juce::Component&)>& is)
{
    for (auto* c : parent.getChildren())
    {
        if (is(*c))
            return c;
        if (auto* found = findIn(*c, is))
            return found;
    }
    return nullptr;
}

juce::Button* buttonIn(juce::Component& parent, const juce::String& text)
{
    return dynamic_cast<juce::Button*>(findIn(parent, [&](juce::Component& c) {
        auto* b = dynamic_cast<juce::Button*>(&c);
        return b != nullptr && b->isShowing() && b->getButtonText() == text;
    }));
}

/** The open pop-up menu's item titled `text` (on the desktop, or in `window`). */
juce::Component* menuItem(juce::Component& window, const juce::String& text)
{
    juce::Array<juce::Component*> menus;
    auto& desktop = juce::Desktop::getInstance();
    for (int k = 0; k < desktop.getNumComponents(); ++k)
        menus.add(desktop.getComponent(k));
    menus.addArray(window.getChildren());
    for (auto* menu : menus)
        if (menu != nullptr && menu->getName() == "menu" && menu->isShowing())
            for (auto* item : menu->getChildren())
                if (auto* h = item->getAccessibilityHandler();
                    h != nullptr && item->isShowing() && h->getTitle() == text)
                    return item;
    return nullptr;
}

/** A menu's item chosen by the display's pointer: the pointer onto it,
    then clicks until the menu answers (a JUCE menu takes no click in its
    first quarter second, as a user who clicks too soon finds). */
bool xChoose(juce::Component& item)
{
    const auto at = onScreen(item, item.getLocalBounds().getCentre());
    if (!xPointerTo(at.x, at.y))
        return false;
    const juce::Component::SafePointer<juce::Component> safe(&item);
    for (int click = 0; click < 200 && safe != nullptr; ++click)
    {
        if (!xClick(at.x, at.y))
            return false;
        for (int turn = 0; turn < 10 && safe != nullptr; ++turn)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return safe == nullptr;
}

/** A file chooser shown anywhere: on the desktop, or in `window`. */
juce::Component* shownChooser(juce::Component& window)
{
    const auto shown = [](juce::Component& c) {
        return dynamic_cast<juce::FileChooserDialogBox*>(&c) != nullptr && c.isShowing();
    };
    auto& desktop = juce::Desktop::getInstance();
    for (int k = 0; k < desktop.getNumComponents(); ++k)
        if (auto* c = desktop.getComponent(k); c != nullptr && shown(*c))
            return c;
    return findIn(window, shown);
}

template <typename T>
T* modal()
{
    return dynamic_cast<T*>(juce::Component::getCurrentlyModalComponent());
}

/** A short tone as a WAV file `name` in `folder`. */
juce::File writeTone(const juce::File& folder, const juce::String& name)
{
    juce::AudioBuffer<float> b(1, 24000);
    for (int i = 0; i < b.getNumSamples(); ++i)
        b.setSample(0, i, 0.2f * std::sin(2.0f * juce::MathConstants<float>::pi * 220.0f * i / 48000.0f));
    const auto file = folder.getChildFile(name);
    EXPECT_TRUE(writeWav(file, b, 48000.0).wasOk());
    return file;
}

class AppDialogs : public TemporaryHomeTest
{
protected:
    /** The app with `files` on its command line and a silent output. */
    void start(const juce::StringArray& files)
    {
        AppInstance::Options options;
        options.files = files;
        options.deviceTypes = [](juce::AudioDeviceManager& m) {
            m.addAudioDeviceType(
                std::make_unique<NullAudioDeviceType>(std::vector<NullAudioDeviceType::Device> { { "Null out", {} } }));
        };
        app = std::make_unique<AppInstance>(std::move(options));
        w = dynamic_cast<SorvaneVorizEditor*>(app->window().editor());
        ASSERT_NE(w, nullptr);
        hands = windowontake::Hands(*w);
        auto* peer = app->window().getPeer();
        ASSERT_NE(peer, nullptr);
        // Where the window manager put it, once the window knows it.
        ASSERT_TRUE(takewindow::pumpUntil([&] {
            int x = 0, y = 0;
            return xWindowPlace(nativeWindow(*peer), x, y) &&
                   juce::Point<int>(x, y) == app->window().getScreenPosition();
        }));
    }

    /** The app over the real take, transcribed. */
    bool startOnTake()
    {
        takewindow::useBuiltModels();
        start({ kTake });
        return !HasFatalFailure() && takewindow::pumpUntil([&] {
            const auto r = w->noteView().result();
            return r != nullptr && !r->notes.empty() && w->edits().shownResult() == r;
        });
    }

    void TearDown() override
    {
        // A dialog left open goes with the window, before the test ends.
        app.reset();
        takewindow::pumpUntil([] { return juce::Component::getCurrentlyModalComponent() == nullptr; });
        TemporaryHomeTest::TearDown();
    }

    /** The audio chip's arrow clicked, then the menu's "Save as WAV file...". */
    testing::AssertionResult chooseSaveAsWav()
    {
        juce::Component* chip = nullptr;
        if (!takewindow::pumpUntil([&] {
                hands.tick();
                chip = findIn(*w, [](juce::Component& c) {
                    return c.getName() == "audio chip" && c.isShowing() && c.isEnabled();
                });
                return chip != nullptr;
            }))
            return testing::AssertionFailure() << "no audio chip to click";
        hands.focusWindow();
        const auto arrow = onScreen(*chip, { chip->getWidth() - 12, chip->getHeight() / 2 });
        if (!xClick(arrow.x, arrow.y))
            return testing::AssertionFailure() << "no XTest";
        juce::Component* item = nullptr;
        if (!takewindow::pumpUntil([&] { return (item = menuItem(*w, "Save as WAV file...")) != nullptr; }))
            return testing::AssertionFailure() << "the chip's menu offers no \"Save as WAV file...\"";
        xChoose(*item);
        if (!takewindow::pumpUntil([] { return modal<juce::FileChooserDialogBox>() != nullptr; }))
            return testing::AssertionFailure() << "no chooser";
        return testing::AssertionSuccess();
    }

    std::unique_ptr<AppInstance> app;
    SorvaneVorizEditor* w = nullptr;
    windowontake::Hands hands;
};

// The chooser opens in a folder that is there: the home where there is no
// desktop folder (it opened in the desktop folder all the same, a list of
// nothing), then the folder the last file was saved in.
TEST_F(AppDialogs, SaveAsWavClosesItsChooserOnceWrittenAndAsksBeforeReplacingInTheWindowsLook)
{
    if (!takewindow::modelsAndTakeHere(kTake))
        GTEST_SKIP() << "no models folder or take";
    ASSERT_TRUE(startOnTake());
    ASSERT_TRUE(chooseSaveAsWav());
    auto* box = modal<juce::FileChooserDialogBox>();
    EXPECT_EQ(box->getPeer(), app->window().getPeer())
        << "drawn in the window: no window of its own, which the window manager would frame with a title bar";
    EXPECT_NE(dynamic_cast<DialogLook*>(&box->getLookAndFeel()), nullptr);

    // Its corner dragged by the pointer: it grows where it is.
    const auto topLeft = onScreen(*box, {});
    const auto size = box->getBounds().getBottomRight() - box->getPosition();
    const auto corner = onScreen(*box, { box->getWidth() - 4, box->getHeight() - 4 });
    ASSERT_TRUE(xPointerDrag(corner.x, corner.y, corner.x + 40, corner.y + 30, 8));
    ASSERT_TRUE(takewindow::pumpUntil([&] { return box->getWidth() > size.x; })) << "the corner resizes it";
    for (int turn = 0; turn < 20; ++turn)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    EXPECT_EQ(onScreen(*box, {}), topLeft) << "the chooser stays where it opened";

    // Saved into a folder of the test's own: the file is written and the
    // chooser goes.
    auto* browser = dynamic_cast<juce::FileBrowserComponent*>(
        findIn(*box, [](juce::Component& c) { return dynamic_cast<juce::FileBrowserComponent*>(&c) != nullptr; }));
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->getRoot().getFullPathName(), home.getFullPathName())
        << "no desktop folder here: the home, not a list of nothing";
    const auto folder = home.getChildFile("exports");
    ASSERT_TRUE(folder.createDirectory());
    const auto file = folder.getChildFile("edited.wav");
    browser->setRoot(folder);
    browser->setFileName(file.getFileName());
    auto* save = buttonIn(*box, "Save");
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(xClickOn(*save));
    ASSERT_TRUE(takewindow::pumpUntil([&] { return file.getSize() > 44; })) << "the file is written";
    ASSERT_TRUE(takewindow::pumpUntil([&] { return modal<juce::Component>() == nullptr; }));
    EXPECT_TRUE(takewindow::pumpUntil([&] { return shownChooser(app->window()) == nullptr; }))
        << "the chooser is gone from the screen once the file is written";

    // Saved again onto that file (something else by now): the question
    // before replacing it is the window's own, in its look, inside it.
    ASSERT_TRUE(file.replaceWithText("not the take"));
    ASSERT_TRUE(chooseSaveAsWav());
    box = modal<juce::FileChooserDialogBox>();
    browser = dynamic_cast<juce::FileBrowserComponent*>(
        findIn(*box, [](juce::Component& c) { return dynamic_cast<juce::FileBrowserComponent*>(&c) != nullptr; }));
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->getRoot().getFullPathName(), folder.getFullPathName())
        << "the chooser opens where the last file was saved";
    browser->setRoot(folder);
    browser->setFileName(file.getFileName());
    save = buttonIn(*box, "Save");
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(xClickOn(*save));
    ASSERT_TRUE(takewindow::pumpUntil([] { return modal<juce::AlertWindow>() != nullptr; })) << "a question";
    auto* question = modal<juce::AlertWindow>();
    EXPECT_NE(dynamic_cast<DialogLook*>(&question->getLookAndFeel()), nullptr) << "the window's look, not JUCE's";
    EXPECT_EQ(question->getPeer(), app->window().getPeer()) << "drawn in the window";
    auto* replace = buttonIn(*question, "Replace");
    ASSERT_NE(replace, nullptr);
    ASSERT_TRUE(xClickOn(*replace));
    EXPECT_TRUE(takewindow::pumpUntil([&] {
        return modal<juce::Component>() == nullptr && file.loadFileAsString().startsWith("RIFF");
    })) << "replaced once the question is answered";
}

TEST_F(AppDialogs, AddAudioAndRenameAreDialogsOfTheWindowAndTheNameIsTypedAtOnce)
{
    // Two short tones as two tracks (no transcription needed).
    const auto folder = home.getChildFile("takes");
    ASSERT_TRUE(folder.createDirectory());
    juce::StringArray files;
    for (const auto* name : { "Verse.wav", "Harmony.wav" })
    {
        juce::AudioBuffer<float> b(1, 24000);
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample(0, i, 0.2f * std::sin(2.0f * juce::MathConstants<float>::pi * 220.0f * i / 48000.0f));
        const auto file = folder.getChildFile(name);
        ASSERT_TRUE(writeWav(file, b, 48000.0).wasOk());
        files.add(file.getFullPathName());
    }
    start(files);
    auto& tabs = w->trackArea().tabs();
    ASSERT_TRUE(takewindow::pumpUntil([&] {
        hands.tick();
        return tabs.isShowing() && tabs.tabAreas().size() == 2 && w->addButtonForTests().isShowing();
    }));

    // "+ Add audio": its chooser in the window, no second frame; Escape
    // closes it.
    hands.focusWindow();
    ASSERT_TRUE(xClickOn(w->addButtonForTests()));
    ASSERT_TRUE(takewindow::pumpUntil([] { return modal<juce::FileChooserDialogBox>() != nullptr; }));
    auto* box = modal<juce::FileChooserDialogBox>();
    EXPECT_EQ(box->getPeer(), app->window().getPeer())
        << "one title bar, the chooser's own: no window of its own, which the window manager frames with another";
    ASSERT_TRUE(xType({}, "Escape"));
    ASSERT_TRUE(takewindow::pumpUntil([] { return modal<juce::Component>() == nullptr; })) << "Escape cancels";

    // The second tab's menu (a right click), Rename…, a name typed and
    // Return, with no click into the field.
    const auto tab = onScreen(tabs, tabs.tabAreas()[1].getCentre());
    ASSERT_TRUE(xClick(tab.x, tab.y, 3));
    juce::Component* rename = nullptr;
    ASSERT_TRUE(takewindow::pumpUntil(
        [&] { return (rename = menuItem(*w, juce::String::fromUTF8("Rename\xe2\x80\xa6"))) != nullptr; }));
    ASSERT_TRUE(xChoose(*rename));
    ASSERT_TRUE(takewindow::pumpUntil([] { return modal<juce::AlertWindow>() != nullptr; }));
    auto* dialog = modal<juce::AlertWindow>();
    EXPECT_NE(dynamic_cast<DialogLook*>(&dialog->getLookAndFeel()), nullptr) << "the window's look, not JUCE's";
    EXPECT_EQ(dialog->getPeer(), app->window().getPeer()) << "drawn in the window";
    auto* field = findIn(*dialog, [](juce::Component& c) { return dynamic_cast<juce::TextEditor*>(&c) != nullptr; });
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(takewindow::pumpUntil([&] { return field->hasKeyboardFocus(false); })) << "the field has the focus";
    ASSERT_TRUE(xType("Lead vocal", "Return"));
    const auto tracks = w->trackArea().tracks();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_TRUE(takewindow::pumpUntil([&] { return tracks[1]->getTrackName() == "Lead vocal"; }))
        << "named \"" << tracks[1]->getTrackName() << "\"";
    EXPECT_TRUE(takewindow::pumpUntil([] { return modal<juce::Component>() == nullptr; }));
}

TEST_F(AppDialogs, TheWindowIsDrawnAgainWhereAHarmonyMenuWasBeforeItsChoiceActs)
{
    if (!takewindow::modelsAndTakeHere(kTake))
        GTEST_SKIP() << "no models folder or take";
    ASSERT_TRUE(startOnTake());
    ASSERT_TRUE(hands.click("tab:Harmony"));
    auto& add = w->editPanel().body().addHarmonyButton;
    ASSERT_TRUE(takewindow::pumpUntil([&] { return add.isShowing(); }));

    hands.focusWindow();
    ASSERT_TRUE(xClickOn(add));
    juce::Component* third = nullptr;
    ASSERT_TRUE(takewindow::pumpUntil([&] { return (third = menuItem(*w, "3rd above")) != nullptr; }));
    auto* menu = third->getParentComponent();
    ASSERT_NE(menu, nullptr);
    const auto menuArea = menu->getScreenBounds();
    // (What the window shows there is compared where the menu lay over it.)
    const auto windowArea = w->getScreenBounds();
    const auto area = menuArea.getIntersection(windowArea);
    ASSERT_FALSE(area.isEmpty()) << "the menu lies over the window";

    // At the moment the choice acts (the voice is added), the screen shows
    // the window there, not the menu.
    std::vector<uint32_t> screenThen;
    juce::Image windowThen;
    auto refresh = w->edits().refreshHarmonies;
    w->edits().refreshHarmonies = [&] {
        if (screenThen.empty())
        {
            xScreenPixels(area.getX(), area.getY(), area.getWidth(), area.getHeight(), screenThen);
            windowThen = w->createComponentSnapshot(w->getLocalArea(nullptr, area), true, 1.0f);
        }
        if (refresh)
            refresh();
    };
    ASSERT_TRUE(xChoose(*third));
    ASSERT_TRUE(takewindow::pumpUntil([&] { return !screenThen.empty(); })) << "the voice was added";
    w->edits().refreshHarmonies = refresh;
    ASSERT_EQ(screenThen.size(), static_cast<size_t>(area.getWidth() * area.getHeight()));
    size_t differing = 0;
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            if ((windowThen.getPixelAt(x, y).getARGB() & 0xffffff) !=
                screenThen[static_cast<size_t>(y * area.getWidth() + x)])
                ++differing;
    EXPECT_LT(differing, screenThen.size() / 50)
        << differing << " of " << screenThen.size() << " pixels where the menu was are not the window's";
}

// A chooser's file-name field has the keys as the chooser opens, as the
// rename field does: a name typed at once, with no click into the field,
// lands there whole, from its first key. The Add-audio chooser (a button of
// the window; JUCE keeps the field of a chooser of several files read-only)
// and the Save-as-WAV chooser (a pop-up menu's item: the menu's own window
// takes the display's focus at the click). A whole path is typed: one
// Return opens or saves it (it took two: the first only went to its folder).
TEST_F(AppDialogs, AChoosersFileNameFieldTakesTheKeysTypedAsItOpens)
{
    if (!takewindow::modelsAndTakeHere(kTake))
        GTEST_SKIP() << "no models folder or take";
    const auto folder = home.getChildFile("takes");
    ASSERT_TRUE(folder.createDirectory());
    const auto chorus = writeTone(folder, "Chorus.wav");
    ASSERT_TRUE(startOnTake());
    ASSERT_TRUE(takewindow::pumpUntil([&] {
        hands.tick();
        return w->addButtonForTests().isShowing();
    }));

    struct Case
    {
        const char* name;
        std::function<testing::AssertionResult()> open;
        juce::File typed;
        std::function<bool()> done;
    };
    const auto exported = home.getChildFile("exports").getChildFile("typed-name.wav");
    ASSERT_TRUE(exported.getParentDirectory().createDirectory());
    const Case cases[] = {
        { "+ Add audio",
          [&] {
              hands.focusWindow();
              if (!xClickOn(w->addButtonForTests()))
                  return testing::AssertionFailure() << "no XTest";
              if (!takewindow::pumpUntil([] { return modal<juce::FileChooserDialogBox>() != nullptr; }))
                  return testing::AssertionFailure() << "no chooser";
              return testing::AssertionSuccess();
          },
          chorus,
          [&] {
              hands.tick();
              const auto tracks = w->trackArea().tracks();
              return tracks.size() == 2 && w->trackArea().trackName(tracks[1], 1) == "Chorus";
          } },
        { "Save as WAV file...", [&] { return chooseSaveAsWav(); }, exported,
          [&] { return exported.getSize() > 44; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.open());
        // Typed the moment the chooser is there.
        ASSERT_TRUE(xType(c.typed.getFullPathName().toStdString(), "Return"));
        EXPECT_TRUE(takewindow::pumpUntil([&] { return modal<juce::Component>() == nullptr && c.done(); }))
            << "the typed file taken";
        if (auto* box = modal<juce::FileChooserDialogBox>())
        {
            auto* field =
                findIn(*box, [](juce::Component& f) { return dynamic_cast<juce::TextEditor*>(&f) != nullptr; });
            ADD_FAILURE() << "the chooser still open, its field holding \""
                          << (field != nullptr ? dynamic_cast<juce::TextEditor*>(field)->getText() : juce::String())
                          << "\"";
            box->exitModalState(0);
            takewindow::pumpUntil([] { return modal<juce::Component>() == nullptr; });
        }
    }
}

// The help sheet's text moves under the wheel on each of its tabs, wherever
// on its card the pointer is; only its scroll bar moved it.
TEST_F(AppDialogs, TheHelpSheetScrollsWithTheWheelOnEachTab)
{
    start({});
    ASSERT_TRUE(takewindow::pumpUntil([&] {
        hands.tick();
        return buttonIn(*w, "?") != nullptr;
    }));
    hands.focusWindow();
    ASSERT_TRUE(xClickOn(*buttonIn(*w, "?")));
    auto& sheet = w->shortcutSheet();
    ASSERT_TRUE(takewindow::pumpUntil([&] { return sheet.isShowing(); }));
    for (int tab = 0; tab < ShortcutSheet::tabCount; ++tab)
    {
        SCOPED_TRACE(ShortcutSheet::tabLabel(tab));
        const auto label = onScreen(sheet, sheet.tabBounds(tab).getCentre().toInt());
        ASSERT_TRUE(xClick(label.x, label.y));
        ASSERT_TRUE(takewindow::pumpUntil([&] { return sheet.getTab() == tab; }));
        auto& view = sheet.viewport(tab);
        ASSERT_GT(view.getViewedComponent()->getHeight(), view.getHeight()) << "more text than the card shows";
        // The wheel (buttons 5 and 4 of the display) over the middle of the
        // text, then over its top-left corner.
        for (const auto& at : { view.getLocalBounds().getCentre(), juce::Point<int>(12, 12) })
        {
            const auto p = onScreen(view, at);
            ASSERT_EQ(view.getViewPositionY(), 0);
            ASSERT_TRUE(xClick(p.x, p.y, 5));
            EXPECT_TRUE(takewindow::pumpUntil([&] { return view.getViewPositionY() > 0; })) << "down the text";
            ASSERT_TRUE(xClick(p.x, p.y, 4));
            EXPECT_TRUE(takewindow::pumpUntil([&] { return view.getViewPositionY() == 0; })) << "back to its top";
            view.setViewPosition(0, 0);
        }
    }
}

// Two tracks, the notes of the second raised twice, the first removed from
// its tab's menu: the second track's file, notes and edits move into the
// first's place, and its undo steps go with them. (They were dropped there:
// the window took the track in with a history started afresh, the raised
// notes its only step, undo and redo grey.)
TEST_F(AppDialogs, RemovingTheFirstTrackLeavesTheNextItsUndoAndRedo)
{
    if (!takewindow::modelsAndTakeHere(windowontake::kTake) || !juce::File(windowontake::kSecondTake).existsAsFile())
        GTEST_SKIP() << "no models folder or takes";
    takewindow::useBuiltModels();
    start({ windowontake::kTake, windowontake::kSecondTake });
    auto& tabs = w->trackArea().tabs();
    // Transcribed, and the transcription adopted (the lead renders it).
    const auto transcribed = [](TrackDoor* t) {
        const auto r = t->currentResult();
        return r != nullptr && !r->notes.empty() && t->leadResult() == r;
    };
    ASSERT_TRUE(takewindow::pumpUntil([&] {
        hands.tick();
        const auto t = w->trackArea().tracks();
        return tabs.isShowing() && tabs.tabAreas().size() == 2 && t.size() == 2 && transcribed(t[1]);
    }));
    auto* second = w->trackArea().tracks()[1];

    // The second tab clicked, its notes selected and raised on the keys.
    hands.focusWindow();
    const auto tab = onScreen(tabs, tabs.tabAreas()[1].getCentre());
    ASSERT_TRUE(xClick(tab.x, tab.y));
    ASSERT_TRUE(takewindow::pumpUntil([&] {
        hands.tick();
        // (Once the take's pictures are drawn: the transcription they come
        // with replaces the one shown, and with it the selection.)
        const auto r = second->currentResult();
        return w->shownTrackDoor() == second && transcribed(second) && w->edits().shownResult() == r &&
               !r->spectrum->empty() && w->hasKeyboardFocus(true);
    })) << "the second track shown, transcribed, with the keys: shown " << (w->shownTrackDoor() == second)
        << ", transcribed " << transcribed(second) << ", taken in "
        << (w->edits().shownResult() == second->currentResult()) << ", keys " << w->hasKeyboardFocus(true);
    ASSERT_TRUE(xKeyChord({ "Control_L", "a" }));
    ASSERT_TRUE(takewindow::pumpUntil([&] { return !w->edits().selection().empty(); })) << "the notes selected";
    // Raised twice: two steps to undo.
    ASSERT_TRUE(xKeyChord({ "Up" }));
    ASSERT_TRUE(takewindow::pumpUntil([&] { return !second->leadEdits().empty(); })) << "the notes raised";
    const auto once = second->leadEdits();
    ASSERT_TRUE(xKeyChord({ "Up" }));
    ASSERT_TRUE(takewindow::pumpUntil([&] { return second->leadEdits() != once; })) << "raised again";
    const auto twice = second->leadEdits();
    auto& undo = w->editPanel().undoButton();
    auto& redo = w->editPanel().redoButton();
    ASSERT_TRUE(takewindow::pumpUntil([&] {
        hands.tick();
        return undo.isEnabled();
    }));

    // The first tab's menu (a right click): "Remove this track".
    const auto first = onScreen(tabs, tabs.tabAreas()[0].getCentre());
    ASSERT_TRUE(xClick(first.x, first.y, 3));
    juce::Component* remove = nullptr;
    ASSERT_TRUE(takewindow::pumpUntil([&] { return (remove = menuItem(*w, "Remove this track")) != nullptr; }));
    ASSERT_TRUE(xChoose(*remove));
    ASSERT_TRUE(takewindow::pumpUntil([&] {
        hands.tick();
        return w->trackArea().tracks().size() == 1;
    })) << "removed";
    auto* left = w->trackArea().tracks()[0];
    ASSERT_TRUE(takewindow::pumpUntil([&] {
        hands.tick();
        return w->shownTrackDoor() == left && w->edits().shownResult() == left->currentResult();
    }));
    EXPECT_EQ(left->leadEdits(), twice) << "the raised notes are the shown track's";
    for (int k = 0; k < 4; ++k)
        hands.tick();
    ASSERT_TRUE(undo.isEnabled()) << "the raise can be undone";
    EXPECT_FALSE(redo.isEnabled());

    // Undo clicked: the second raise is undone, the first stays (a history
    // started afresh with the raised notes would take both back, or none);
    // redo raises them again.
    hands.focusWindow();
    ASSERT_TRUE(xClickOn(undo));
    ASSERT_TRUE(takewindow::pumpUntil([&] {
        hands.tick();
        return left->leadEdits() != twice;
    })) << "undone";
    EXPECT_EQ(left->leadEdits(), once) << "one step back";
    EXPECT_TRUE(takewindow::pumpUntil([&] {
        hands.tick();
        return redo.isEnabled();
    }));
    ASSERT_TRUE(xClickOn(redo));
    EXPECT_TRUE(takewindow::pumpUntil([&] {
        hands.tick();
        return left->leadEdits() == twice;
    })) << "redone";
}

// Two tracks; "Save as WAV file..." on the first, its file typed and
// Return, then, while the save waits for the render, the first track
// removed from its tab's menu (the second takes its place): nothing is
// written, and the window says so. (The waiter held the track by its
// address, which the own track keeps: once the render of the second take was
// current it wrote that take under the first one's name, without a word.)
TEST_F(AppDialogs, ASaveWaitingWhileItsTrackIsRemovedWritesNothingAndSaysSo)
{
    if (!takewindow::modelsAndTakeHere(windowontake::kTake) || !juce::File(windowontake::kSecondTake).existsAsFile())
        GTEST_SKIP() << "no models folder or takes";
    takewindow::useBuiltModels();
    start({ windowontake::kTake, windowontake::kSecondTake });
    auto& tabs = w->trackArea().tabs();
    const auto transcribed = [](TrackDoor* t) {
        const auto r = t->currentResult();
        return r != nullptr && !r->notes.empty() && t->leadResult() == r;
    };
    ASSERT_TRUE(takewindow::pumpUntil([&] {
        hands.tick();
        const auto t = w->trackArea().tracks();
        return tabs.isShowing() && tabs.tabAreas().size() == 2 && t.size() == 2 && transcribed(t[0]) &&
               transcribed(t[1]);
    }));

    // The save's waiter is held until the track is gone: the render it
    // waits for is as slow as the test needs (a long take's is minutes).
    std::vector<ExportWaiter::Calls> waiting;
    w->headerArea().exportCommands().startWaiter = [&](ExportWaiter::Calls calls) {
        waiting.push_back(std::move(calls));
    };
    const auto file = home.getChildFile("exports").getChildFile("first (edited).wav");
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    ASSERT_TRUE(chooseSaveAsWav());
    ASSERT_TRUE(xType(file.getFullPathName().toStdString(), "Return"));
    ASSERT_TRUE(takewindow::pumpUntil([&] { return modal<juce::Component>() == nullptr && waiting.size() == 1; }))
        << "the save waits";

    // The first tab's menu: "Remove this track" (it holds no work: no
    // question).
    const auto first = onScreen(tabs, tabs.tabAreas()[0].getCentre());
    ASSERT_TRUE(xClick(first.x, first.y, 3));
    juce::Component* remove = nullptr;
    ASSERT_TRUE(takewindow::pumpUntil([&] { return (remove = menuItem(*w, "Remove this track")) != nullptr; }));
    ASSERT_TRUE(xChoose(*remove));
    ASSERT_TRUE(takewindow::pumpUntil([&] {
        hands.tick();
        return w->trackArea().tracks().size() == 1;
    })) << "removed";

    // The wait goes on, as it would have: every 50 ms on the message thread.
    ExportWaiter::launch(Clock::system(), std::move(waiting[0]));
    juce::AlertWindow* told = nullptr;
    ASSERT_TRUE(takewindow::pumpUntil([&] {
        hands.tick();
        told = modal<juce::AlertWindow>();
        return told != nullptr || file.exists();
    }));
    EXPECT_FALSE(file.exists()) << "written: " << file.getSize() << " bytes of the second track's take";
    ASSERT_NE(told, nullptr) << "nothing said";
    EXPECT_EQ(told->getName(), "Not saved");
    // (Its OK clicked: the keys go wherever the display's focus is.)
    auto* ok = buttonIn(*told, "OK");
    ASSERT_NE(ok, nullptr);
    ASSERT_TRUE(xClickOn(*ok));
    EXPECT_TRUE(takewindow::pumpUntil([] { return modal<juce::Component>() == nullptr; }));
    EXPECT_FALSE(file.exists());
}
} // namespace
