// The app's window on a real (virtual) display, as the "Sorvane Voriz"
// executable builds it: its instance made as the Standalone wrapper makes
// it, in file mode, with the product's window in it.
#include "app/AppInstance.h"
#include "editor/tracks/MixPanel.h"
#include "editor/SorvaneVorizEditor.h"
#include "plugin/TrackDoor.h"
#include "project/AudioExport.h"
#include "ui/DialogLook.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include "tests/plugin/NullAudioDevice.h"
#include "tests/support/XWindows.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
/** The app as its executable starts it, with a silent output of its own. */
std::unique_ptr<AppInstance> startApp()
{
    AppInstance::Options options;
    options.deviceTypes = [](juce::AudioDeviceManager& m) {
        m.addAudioDeviceType(
            std::make_unique<NullAudioDeviceType>(std::vector<NullAudioDeviceType::Device> { { "Null out", {} } }));
    };
    return std::make_unique<AppInstance>(std::move(options));
}

/** The display's window of `window`; 0 while it has none. */
unsigned long xHandle(const juce::Component& window)
{
    auto* peer = window.getPeer();
    return peer != nullptr ? reinterpret_cast<unsigned long>(peer->getNativeHandle()) : 0ul;
}

TEST(AppWindow, ShowsTheProductsWindowOverAFileModeInstance)
{
    auto app = startApp();
    auto& window = app->window();
    ASSERT_NE(window.getPeer(), nullptr) << "on the display";

    auto* door = &app->track();
    EXPECT_TRUE(door->isFileMode()) << "the app's instance works on files";

    auto* editor = dynamic_cast<SorvaneVorizEditor*>(window.editor());
    ASSERT_NE(editor, nullptr) << "the product's window, not the generic one";
    EXPECT_EQ(editor->getWidth(), 1100);
    EXPECT_EQ(editor->getHeight(), 620);
    EXPECT_TRUE(editor->isShowing());

    bool openShown = false;
    for (auto* c : editor->getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*>(c))
            openShown = openShown || (b->getButtonText().startsWith("Open audio") && b->isVisible());
    EXPECT_TRUE(openShown);
}

SorvaneVorizEditor* productWindow(AppInstance& app)
{
    return dynamic_cast<SorvaneVorizEditor*>(app.window().editor());
}

/** Half a second of silence in each of `names`, written into `folder`. */
std::vector<juce::File> silentWavs(const juce::File& folder, std::initializer_list<const char*> names)
{
    std::vector<juce::File> files;
    for (auto name : names)
    {
        juce::AudioBuffer<float> b(1, 24000);
        b.clear();
        files.push_back(folder.getChildFile(name));
        EXPECT_TRUE(writeWav(files.back(), b, 48000.0).wasOk());
    }
    return files;
}

/** Runs the message loop until `done` holds (at most ten seconds). */
template <typename Done>
bool pumpUntil(Done&& done)
{
    for (int turn = 0; turn < 1000 && !done(); ++turn)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    return done();
}

TEST(AppWindow, ThreeFilesBecomeThreeTabsThatSwitchAndMixAtThePanelsLevels)
{
    const auto folder = juce::File::createTempFile("app-tracks");
    ASSERT_TRUE(folder.createDirectory().wasOk());
    const auto files = silentWavs(folder, { "Verse.wav", "Harmony.wav", "Double.wav" });
    ASSERT_FALSE(::testing::Test::HasFailure());

    auto app = startApp();
    auto* own = &app->track();
    auto* editor = productWindow(*app);
    ASSERT_TRUE(own != nullptr && editor != nullptr);
    ASSERT_TRUE(own->loadAudioFile(files[0]));
    ASSERT_NE(own->openFileTrack(files[1], nullptr), nullptr);
    ASSERT_NE(own->openFileTrack(files[2], nullptr), nullptr);

    // The window's timer brings the tabs.
    auto& tabs = editor->trackArea().tabs();
    ASSERT_TRUE(pumpUntil([&] { return tabs.isShowing() && tabs.contents().tabs.size() == 3; }));
    std::vector<juce::String> names;
    for (const auto& tab : tabs.contents().tabs)
        names.push_back(tab.name);
    EXPECT_EQ(names, (std::vector<juce::String> { "Verse", "Harmony", "Double" }));

    // A real click on the third tab shows that track.
    ASSERT_TRUE(pumpUntil([&] { return tabs.tabAreas().size() == 3; })); // painted
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    const auto at = tabs.localPointToGlobal(tabs.tabAreas()[2].getCentre()).toFloat();
    mouse.setScreenPosition(at);
    const auto now = juce::Time::getCurrentTime();
    tabs.mouseDown(juce::MouseEvent(mouse, tabs.tabAreas()[2].getCentre().toFloat(), {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                    &tabs, &tabs, now, tabs.tabAreas()[2].getCentre().toFloat(), now, 1, false));
    const auto tracks = editor->trackArea().tracks();
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(editor->shownTrackDoor(), tracks[2]);

    // The mix panel in its call-out: the levels reach the tracks.
    editor->trackArea().showMixPanel(tabs.mixArea());
    auto* box = dynamic_cast<juce::CallOutBox*>(editor->trackArea().openCallOutForTests());
    ASSERT_NE(box, nullptr);
    auto* panel = dynamic_cast<MixPanel*>(box->getChildComponent(0));
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->rowList().size(), 3u);
    auto& gain = panel->rowList()[1]->gain;
    gain.beginTyping();
    gain.textEditor()->setText("-12", false);
    gain.parseTyped(true);
    EXPECT_EQ(tracks[1]->trackMix().levelDb, -12.0f);
    box->dismiss();
    juce::Component::SafePointer<juce::Component> gone(box);
    ASSERT_TRUE(pumpUntil([&] { return gone == nullptr; })) << "the call-out is gone before the test ends";

    // Rename… through its dialog: the typed name, trimmed, names the tab.
    editor->trackArea().renameTrack(tracks[1]);
    auto* alert = dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->getTextEditorContents("text"), "Harmony");
    alert->getTextEditor("text")->setText("  High harmony ");
    alert->exitModalState(1);
    ASSERT_TRUE(pumpUntil([&] { return tracks[1]->getTrackName() == "High harmony"; }));
    editor->trackArea().refreshTrackTabs();
    EXPECT_EQ(tabs.contents().tabs[1].name, "High harmony");

    // A dialog still open when the window closes neither renames nor draws
    // in the window's gone look.
    editor->trackArea().renameTrack(tracks[2]);
    juce::Component::SafePointer<juce::Component> open(juce::Component::getCurrentlyModalComponent());
    ASSERT_NE(open, nullptr);
    app->window().clearContentComponent(); // the app's window lets its editor go
    ASSERT_TRUE(pumpUntil([&] { return open == nullptr; }));
    EXPECT_TRUE(tracks[2]->getTrackName().isEmpty());
    folder.deleteRecursively();
}
/** The first component of type T in `parent`'s tree, else null. */
template <typename T>
T* findIn(juce::Component& parent)
{
    for (auto* c : parent.getChildren())
    {
        if (auto* t = dynamic_cast<T*>(c))
            return t;
        if (auto* t = findIn<T>(*c))
            return t;
    }
    return nullptr;
}

TEST(AppWindow, ATakeArrivesByADropThroughTheDisplayAndByTheOpenChooser)
{
    const auto folder = juce::File::createTempFile("app-drops");
    ASSERT_TRUE(folder.createDirectory().wasOk());
    const auto files = silentWavs(folder, { "Verse.wav", "Chorus.wav" });
    ASSERT_FALSE(::testing::Test::HasFailure());

    auto app = startApp();
    auto* own = &app->track();
    auto* editor = productWindow(*app);
    ASSERT_TRUE(own != nullptr && editor != nullptr);
    auto* peer = app->window().getPeer();
    ASSERT_NE(peer, nullptr);

    // A drop from the file manager reaches the window through its peer (as
    // the display hands it over), over the roll.
    juce::ComponentPeer::DragInfo drop;
    drop.files.add(files[0].getFullPathName());
    drop.position = peer->getComponent().getLocalPoint(editor, editor->roll().getBounds().getCentre());
    EXPECT_TRUE(peer->handleDragMove(drop)) << "the window takes drags of audio";
    EXPECT_TRUE(peer->handleDragDrop(drop));
    ASSERT_TRUE(pumpUntil([&] { return own->openedFilePath() == files[0].getFullPathName(); }));
    ASSERT_TRUE(pumpUntil([&] { return editor->addButtonForTests().isShowing(); })) << "one more track: + Add audio";

    // "Replace audio…" (over the take) and its chooser (JUCE's own dialog
    // without a desktop's).
    // (The window's timer brings the open button's text up to the take
    // twice a second.)
    juce::TextButton* open = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        for (auto* c : editor->getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*>(c);
                b != nullptr && b->getButtonText().startsWith("Replace audio"))
                open = b;
        return open != nullptr;
    })) << "the open button says Replace audio over the take";
    // The window stays where the window manager put it while a chooser
    // opens and closes (under a simple window manager each one moved it
    // down by its title bar).
    const auto xPlace = [&] {
        int x = -1, y = -1;
        EXPECT_TRUE(xWindowPlace(reinterpret_cast<unsigned long>(peer->getNativeHandle()), x, y));
        return juce::Point<int>(x, y);
    };
    // (Where the window manager put it, once the window knows it.)
    ASSERT_TRUE(pumpUntil([&] { return xPlace() == app->window().getScreenPosition(); }));
    const auto placed = xPlace();
    open->triggerClick();
    ASSERT_TRUE(pumpUntil([] {
        return dynamic_cast<juce::FileChooserDialogBox*>(juce::Component::getCurrentlyModalComponent()) != nullptr;
    }));
    auto* dialog = dynamic_cast<juce::FileChooserDialogBox*>(juce::Component::getCurrentlyModalComponent());
    auto* browser = findIn<juce::FileBrowserComponent>(*dialog);
    ASSERT_NE(browser, nullptr);
    // In the product's look and typefaces, not JUCE's stock ones.
    EXPECT_NE(dynamic_cast<DialogLook*>(&dialog->getLookAndFeel()), nullptr);
    auto* name = findIn<juce::TextEditor>(*browser);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->getFont().getTypefaceName(), sansFont(14.0f).getTypefaceName()) << "the file name's box";
    EXPECT_EQ(dialog->getLookAndFeel().getAlertWindowMessageFont().getTypefaceName(),
              sansFont(13.0f).getTypefaceName());
    const auto shot = dialog->createComponentSnapshot(dialog->getLocalBounds());
    EXPECT_EQ(shot.getPixelAt(4, dialog->getHeight() / 2), juce::Colour(palette::sheet)) << "the dialog's ground";
    browser->setRoot(folder);
    browser->setFileName("Chorus.wav");
    std::function<juce::TextButton*(juce::Component&)> openIn = [&](juce::Component& parent) -> juce::TextButton* {
        for (auto* c : parent.getChildren())
        {
            if (auto* b = dynamic_cast<juce::TextButton*>(c); b != nullptr && b->getButtonText() == "Open")
                return b;
            if (auto* b = openIn(*c))
                return b;
        }
        return nullptr;
    };
    auto* ok = openIn(*dialog);
    ASSERT_NE(ok, nullptr);
    ok->triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return own->openedFilePath() == files[1].getFullPathName(); }));
    ASSERT_TRUE(pumpUntil([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
    for (int turn = 0; turn < 30; ++turn)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        ASSERT_EQ(xPlace(), placed) << "after turn " << turn;
    }
    folder.deleteRecursively();
}

// One window from the start: the app's window is made once, with its title
// bar, its content and its limits, and shown; nothing later (its limits
// taken, its first paint, the files opened) makes it again. A window made
// again after its content was set was shown, destroyed about 0.14 s later
// and replaced by another in most starts.
TEST(AppWindow, AStartMakesOneTopLevelWindowAndKeepsIt)
{
    for (int start = 1; start <= 3; ++start)
    {
        SCOPED_TRACE("start " + std::to_string(start));
        // (JUCE's connection to the display, with its own hidden window,
        // is there before the watch.)
        ASSERT_NE(juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr);
        TopLevelWatch watch;
        ASSERT_TRUE(watch.open());
        auto app = startApp();
        auto& window = app->window();
        auto* editor = productWindow(*app);
        ASSERT_NE(editor, nullptr);
        // Started, with the limits the window keeps (960 x 480 at least),
        // and shown by the X server.
        const auto handle = [&] { return xHandle(window); };
        ASSERT_TRUE(pumpUntil([&] {
            const auto* limits = window.getConstrainer();
            return app->started() && limits != nullptr &&
                   limits->getMinimumWidth() == window.getWidth() - editor->getWidth() + 960 && handle() != 0 &&
                   xWindowViewable(handle());
        }));
        // (Ticks of the window's timer after it, as a user's first second.)
        for (int turn = 0; turn < 30; ++turn)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        ASSERT_TRUE(xWindowViewable(handle()));
        const auto made = watch.madeBySameClient(handle());
        ASSERT_EQ(made.size(), 1u) << "top-level windows made";
        EXPECT_EQ(made.front(), handle());
        EXPECT_TRUE(window.isResizable());
        EXPECT_TRUE(window.isUsingNativeTitleBar());
    }
}

// The display's focus, when it first comes, goes to the product's window, and
// so do the keys, also where the window's own request for them took nothing
// (made before the window manager had mapped it): the window's frame took
// it, and the keys reached nothing until a first click.
TEST(AppWindow, TheDisplaysFirstFocusGoesToTheProductsWindow)
{
    auto app = startApp();
    auto& window = app->window();
    auto* editor = productWindow(*app);
    ASSERT_NE(editor, nullptr);
    const auto handle = [&] { return xHandle(window); };
    ASSERT_TRUE(pumpUntil([&] { return app->started() && handle() != 0 && xWindowViewable(handle()); }));
    // The window's request made (a tick of its own), and taking nothing: no
    // component of the app's holds the keys. The request, made on a window
    // the window manager has mapped already, took the display's focus, and
    // a window that holds the focus hears of no new one: the focus goes to
    // another client's window first, and the app has heard of that (a close
    // sent after it reached the window, which hears the display's events in
    // order).
    editor->timerCallback();
    juce::Component::unfocusAllComponents();
    HostSide elsewhere;
    ASSERT_TRUE(elsewhere.open());
    elsewhere.focusWindow();
    bool marker = false;
    window.onClose = [&marker] { marker = true; };
    ASSERT_TRUE(sendCloseRequest(handle()));
    ASSERT_TRUE(pumpUntil([&] { return marker; })) << "the focus gone, heard";
    window.onClose = nullptr;
    ASSERT_FALSE(xHasInputFocus(handle())) << "the focus stays away";
    ASSERT_EQ(juce::Component::getCurrentlyFocusedComponent(), nullptr);

    giveInputFocus(handle());
    ASSERT_TRUE(pumpUntil([&] { return juce::Component::getCurrentlyFocusedComponent() != nullptr; }))
        << "the display's focus heard";
    EXPECT_TRUE(editor->hasKeyboardFocus(false)) << "the keys are the product's window's";
}
} // namespace
