// The app as it starts, on a real (virtual) display: its own window around
// the product's window, shown before any audio device is looked at, every
// time; the files its command line names; its output, and what it says when
// there is none.
#include "app/AppInstance.h"
#include "base/Folders.h"
#include "base/OutsideFile.h"
#include "base/Settings.h"
#include "editor/SorvaneVorizEditor.h"
#include "editor/StatusTexts.h"
#include "plugin/SorvaneVorizProcessor.h"
#include "plugin/TrackDoor.h"
#include "project/AudioExport.h"
#include "project/ProjectStateReader.h"
#include "project/TakePictures.h"
#include "tests/app/AppProcess.h"
#include "tests/app/AppTestFiles.h"
#include "tests/editor/census/WindowOnTake.h"
#include "tests/editor/take/TakeWindow.h"
#include "tests/plugin/FileModeTestSupport.h"
#include "tests/plugin/NullAudioDevice.h"
#include "tests/support/FlacMetadata.h"
#include "tests/support/FullDisk.h"
#include "tests/support/HomeVariables.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/XWindows.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <future>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
using appprocess::runUntil;

/** The null device type, watching when and where its devices are looked for. */
class WatchedDeviceType : public NullAudioDeviceType
{
public:
    WatchedDeviceType(std::vector<Device> devices, std::function<bool()> painted_)
        : NullAudioDeviceType(std::move(devices)), painted(std::move(painted_))
    {}

    void scanForDevices() override
    {
        ++scans;
        onMessageThread = onMessageThread || juce::MessageManager::getInstance()->isThisTheMessageThread();
        beforePaint = beforePaint || !painted();
    }

    std::function<bool()> painted;
    // Written by the output's thread; read after its report arrived.
    std::atomic<int> scans { 0 };
    std::atomic<bool> onMessageThread { false }, beforePaint { false };
};

/** Device types for an app under test: the watched null type only. */
struct Devices
{
    std::vector<NullAudioDeviceType::Device> list { { "Null out", {} } };
    std::atomic<WatchedDeviceType*> made { nullptr };
    std::function<bool()> painted = [] { return true; };

    AppOutput::DeviceTypes types()
    {
        return [this](juce::AudioDeviceManager& m) {
            auto type = std::make_unique<WatchedDeviceType>(list, painted);
            made = type.get();
            m.addAudioDeviceType(std::move(type));
        };
    }
};

using apptest::writeTake;

/** A scratch folder of this program's tests. */
struct TempFolder : apptest::TempFolder
{
    TempFolder() : apptest::TempFolder("app-start") {}
};

using apptest::windowOf;

/** A click through the display's own path: the window's peer is handed a
    press and a release at the centre of `target`. */
void click(juce::Component& target)
{
    auto* peer = target.getPeer();
    ASSERT_NE(peer, nullptr);
    const auto at = peer->getComponent().getLocalPoint(&target, target.getLocalBounds().getCentre()).toFloat();
    const auto now = juce::Time::currentTimeMillis();
    using Source = juce::MouseInputSource::InputSourceType;
    peer->handleMouseEvent(Source::mouse, at, juce::ModifierKeys(), juce::MouseInputSource::defaultPressure,
                           juce::MouseInputSource::defaultOrientation, now);
    peer->handleMouseEvent(Source::mouse, at, juce::ModifierKeys::leftButtonModifier,
                           juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now + 1);
    peer->handleMouseEvent(Source::mouse, at, juce::ModifierKeys(), juce::MouseInputSource::defaultPressure,
                           juce::MouseInputSource::defaultOrientation, now + 2);
}

/** A user's click through the display (XTest) at the centre of `place`, a
    place in the app's product window; false when it is not on the display. */
bool xClickIn(AppInstance& app, juce::Rectangle<int> place)
{
    auto& window = app.window();
    auto* peer = window.getPeer();
    if (peer == nullptr || place.isEmpty() || window.editor() == nullptr)
        return false;
    int x = 0, y = 0;
    if (!xWindowPlace(reinterpret_cast<unsigned long>(peer->getNativeHandle()), x, y))
        return false;
    const auto at = window.getLocalPoint(window.editor(), place.getCentre());
    return xClick(x + at.x, y + at.y);
}

using appprocess::AppProcess;

/** Where a window shows a selected note's fill: one flag a pixel, row by
    row, `width` to a row. */
struct SelectedFill
{
    int width = 0;
    std::vector<bool> at;

    size_t count() const { return static_cast<size_t>(std::count(at.begin(), at.end(), true)); }

    /** How many rows up the fill moved from `before`: the shift that lays
        the most of it onto this one (0 when it stayed where it was). */
    int raisedFrom(const SelectedFill& before) const
    {
        if (width != before.width || at.size() != before.at.size())
            return 0;
        int best = 0;
        size_t bestOverlap = 0;
        for (int rows = 0; rows <= 60; ++rows)
        {
            const size_t offset = static_cast<size_t>(rows) * static_cast<size_t>(width);
            size_t overlap = 0;
            for (size_t i = offset; i < at.size(); ++i)
                overlap += before.at[i] && at[i - offset] ? 1 : 0;
            if (overlap > bestOverlap)
            {
                bestOverlap = overlap;
                best = rows;
            }
        }
        return best;
    }
};

SelectedFill selectedNoteFill(unsigned long window)
{
    SelectedFill fill;
    int h = 0;
    std::vector<uint32_t> pixels;
    if (!xWindowSize(window, fill.width, h) || !xWindowPixels(window, 0, 0, fill.width, h, pixels))
        return {};
    fill.at.resize(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i)
        fill.at[i] = pixels[i] == (palette::noteFillSelected & 0xffffffu);
    return fill;
}

/** On the display's keys, on the focused window (`window`, the app's): the
    take transcribed and shown, every note selected (Ctrl+A, as often as it
    takes the notes to come) and raised a semitone (Up); each seen on the
    display. (Raised on the display: the key was handled, and whatever
    follows cannot overtake it.) */
testing::AssertionResult raiseEveryNoteByKeys(AppProcess& app, unsigned long window)
{
    SelectedFill selected;
    bool allSelected = false;
    for (int turn = 0; turn < 4000 && !allSelected && app.running(); ++turn)
    {
        if (!xKeyChord({ "Control_L", "a" }))
            return testing::AssertionFailure() << "no keys on the display";
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        selected = selectedNoteFill(window);
        allSelected = selected.count() > 200;
    }
    if (!allSelected)
        return testing::AssertionFailure() << "every note selected: " << selected.count() << " pixels of them\n"
                                           << app.printed();
    if (!xKeyChord({ "Up" }))
        return testing::AssertionFailure() << "no keys on the display";
    SelectedFill now;
    const bool raised = runUntil([&] {
        now = selectedNoteFill(window);
        return !app.running() || (now.count() > 200 && now.raisedFrom(selected) >= 4);
    });
    if (!raised || !app.running())
        return testing::AssertionFailure() << "the notes raised, still selected: " << now.count() << " pixels, "
                                           << now.raisedFrom(selected) << " rows up\n"
                                           << app.printed();
    return testing::AssertionSuccess();
}

// The stock Standalone window missed its first paint in one start of five
// (it probed every device type, JACK's waiting for a server, before its
// window existed). Twenty starts in a row: each shows its window, painted,
// before any device type is scanned, and scans them off the message thread.
TEST(AppStart, TheWindowShowsOnEachOfTwentyStartsBeforeAnyDeviceIsProbed)
{
    for (int start = 1; start <= 20; ++start)
    {
        SCOPED_TRACE("start " + std::to_string(start));
        Devices devices;
        AppInstance* running = nullptr;
        devices.painted = [&running] { return running != nullptr && running->window().hasBeenPainted(); };
        AppInstance::Options options;
        options.deviceTypes = devices.types();
        AppInstance app(std::move(options));
        running = &app;

        EXPECT_EQ(devices.made.load(), nullptr) << "no device type exists before the window is painted";
        ASSERT_TRUE(runUntil([&] { return app.window().hasBeenPainted(); })) << "the window is painted";
        EXPECT_TRUE(app.window().isShowing());
        ASSERT_NE(app.window().getPeer(), nullptr);
        ASSERT_TRUE(runUntil([&] { return app.output().lastReport().has_value(); })) << "the output reports";
        EXPECT_TRUE(app.output().lastReport()->open);
        EXPECT_EQ(app.output().lastReport()->device, "Null out");
        auto* type = devices.made.load();
        ASSERT_NE(type, nullptr);
        EXPECT_GE(type->scans.load(), 1);
        EXPECT_FALSE(type->beforePaint.load()) << "scanned only once the window was painted";
        EXPECT_FALSE(type->onMessageThread.load()) << "scanned off the message thread";

        // The window is the product's own, with nothing of JUCE's stock
        // wrapper around it: the content is the product's window, alone.
        auto& editor = windowOf(app);
        EXPECT_EQ(app.window().getContentComponent(), &editor);
        EXPECT_EQ(app.window().getName(), "Sorvane Voriz");
        EXPECT_TRUE(app.window().isUsingNativeTitleBar());
        EXPECT_TRUE(app.track().isFileMode());
    }
}

TEST(AppStart, CommandLineArgumentsNameFiles)
{
    const juce::File folder("/home/u/music");
    const auto files = AppInstance::commandLineFiles(
        { "take.wav", "-psn_0_1", "/data/Other take.flac", "\"quoted.wav\"", "--", "-dash.wav", "" }, folder);
    EXPECT_EQ(files, juce::StringArray({ "/home/u/music/take.wav", "/data/Other take.flac",
                                         "/home/u/music/quoted.wav", "/home/u/music/-dash.wav" }));
}

// Files named on the command line open as a drop would: the first onto the
// empty own track, every further one as a file track, the window showing the
// last; what cannot be opened is said, and the app still starts.
TEST(AppStart, CommandLineFilesOpenAsADrop)
{
    TempFolder temp;
    const auto verse = writeTake(temp.folder, "Verse.wav");
    const auto chorus = writeTake(temp.folder, "Chorus.wav");
    const auto bridge = writeTake(temp.folder, "BRIDGE.WAV");
    const auto notes = temp.folder.getChildFile("notes.txt");
    ASSERT_TRUE(notes.replaceWithText("not audio"));
    const auto gone = temp.folder.getChildFile("Gone.wav");

    Devices devices;
    AppInstance::Options options;
    options.deviceTypes = devices.types();
    options.files = { verse.getFullPathName(), gone.getFullPathName(), chorus.getFullPathName(),
                      notes.getFullPathName(), bridge.getFullPathName() };
    AppInstance app(std::move(options));
    auto dialogs = std::make_unique<filemodetest::ScriptedDialogs>();
    auto* told = dialogs.get();
    windowOf(app).setDialogs(std::move(dialogs));

    ASSERT_TRUE(runUntil([&] { return app.started(); }));
    EXPECT_EQ(app.track().openedFilePath(), verse.getFullPathName()) << "the first replaced the empty own track";
    const auto tracks = app.track().tracks();
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[1]->openedFilePath(), chorus.getFullPathName());
    EXPECT_EQ(tracks[2]->openedFilePath(), bridge.getFullPathName());
    EXPECT_EQ(app.window().shownTrack(), tracks[2]) << "the window shows the last";

    ASSERT_EQ(told->told.size(), 2u);
    EXPECT_EQ(told->told[0].title, "Can't open notes.txt") << "what is not audio is said first";
    EXPECT_EQ(told->told[1].title, "Can't open Gone.wav");
    EXPECT_EQ(told->told[1].message, "It has no audio in it, or it is in a format Sorvane can't read. Try a wav, "
                                     "aiff, flac, mp3 or m4a with sound in it.");

    // The title names the take the window shows.
    ASSERT_TRUE(runUntil([&] { return app.window().getName().startsWith("BRIDGE.WAV"); }));
    EXPECT_EQ(app.window().getName(), appWindowTitle(bridge.getFullPathName()));
}

// With no output to play through, Play says so and stays Play; choosing
// another output in Settings mends it without a restart.
TEST(AppOutput, NoOutputIsSaidPlayStaysPlayAndAnotherOutputMendsIt)
{
    TempFolder temp;
    const auto take = writeTake(temp.folder, "Verse.wav", 2.0);
    ASSERT_TRUE(Settings::instance().set("outputDevice", "Headset"));

    Devices devices;
    NullAudioDevice::Config broken;
    broken.openError = "Device or resource busy";
    devices.list = { { "Headset", broken }, { "Speakers", {} } };
    AppInstance::Options options;
    options.deviceTypes = devices.types();
    options.files = { take.getFullPathName() };
    AppInstance app(std::move(options));
    auto& editor = windowOf(app);

    ASSERT_TRUE(runUntil([&] { return app.started() && app.output().lastReport().has_value(); }));
    ASSERT_FALSE(app.output().lastReport()->open);
    // Said over the roll (and not again in the header).
    auto& notice = editor.headerArea().notice();
    const auto said = [&] {
        return notice.isVisible() && notice.title == "No sound: nothing can play" &&
               notice.text.startsWith("The output \"Headset\" could not be opened (Device or resource busy).");
    };
    ASSERT_TRUE(runUntil(said)) << notice.title << " / " << notice.text;
    EXPECT_FALSE(editor.headerArea().statusText().contains("No sound")) << editor.headerArea().statusText();

    auto& play = editor.playButtonForTests();
    ASSERT_TRUE(runUntil([&] { return play.isEnabled() && play.isShowing(); })) << "a take to play";
    click(play);
    for (int tick = 0; tick < 10; ++tick)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_FALSE(app.track().ownPlaying()) << "nothing plays unheard";
    EXPECT_FALSE(play.playing) << "the button stays Play";
    EXPECT_TRUE(said());

    // Another output chosen (as the settings sheet's Output menu writes it).
    ASSERT_TRUE(Settings::instance().set("outputDevice", "Speakers"));
    ASSERT_TRUE(runUntil([&] { return app.output().lastReport()->open; }));
    EXPECT_EQ(app.output().lastReport()->device, "Speakers");
    ASSERT_TRUE(runUntil([&] { return !notice.isVisible(); }));
    click(play);
    ASSERT_TRUE(runUntil([&] { return app.track().ownPlaying() && play.playing; })) << "plays now";
    click(play);
    ASSERT_TRUE(runUntil([&] { return !app.track().ownPlaying(); }));
    ASSERT_TRUE(Settings::instance().set("outputDevice", ""));
}

// Where the system lists no output device at all (the Output menu offers
// only "System default"), the words say so and what the user can do, rather
// than send them to that menu.
TEST(AppOutput, WithNoOutputDeviceAtAllTheNoticeSaysWhatTheUserCanDo)
{
    TempFolder temp;
    const auto take = writeTake(temp.folder, "Verse.wav", 2.0);
    ASSERT_TRUE(Settings::instance().set("outputDevice", ""));
    Devices devices;
    devices.list.clear();
    AppInstance::Options options;
    options.deviceTypes = devices.types();
    options.files = { take.getFullPathName() };
    AppInstance app(std::move(options));
    auto& editor = windowOf(app);

    ASSERT_TRUE(runUntil([&] { return app.started() && app.output().lastReport().has_value(); }));
    ASSERT_FALSE(app.output().lastReport()->open);
    // (Said over the roll, which the header then leaves to it.)
    auto& notice = editor.headerArea().notice();
    ASSERT_TRUE(runUntil([&] { return notice.isVisible() && notice.title == "No sound: nothing can play"; }));
    const auto said = notice.text;
    EXPECT_TRUE(said.startsWith("The system has no output device, not even a default one")) << said;
    EXPECT_TRUE(said.contains("Plug in or switch on a sound card")) << said;
    EXPECT_FALSE(said.contains("Choose another")) << "the menu has nothing else to choose: " << said;
}

// Closing saves the project state; the next start puts it back with the
// take's file, before the command line's files are added as tracks.
TEST(AppStart, StartedAgainTheAppOpensTheFileItHadOpen)
{
    TempFolder temp;
    const auto verse = writeTake(temp.folder, "Verse.wav");
    const auto chorus = writeTake(temp.folder, "Chorus.wav");
    const auto state = temp.folder.getChildFile("App.state");
    Devices devices;
    {
        AppInstance::Options options;
        options.deviceTypes = devices.types();
        options.stateFile = state;
        options.files = { verse.getFullPathName() };
        AppInstance app(std::move(options));
        ASSERT_TRUE(runUntil([&] { return app.started(); }));
        ASSERT_EQ(app.track().openedFilePath(), verse.getFullPathName());
    }
    ASSERT_TRUE(state.existsAsFile()) << "saved as the app closed";

    AppInstance::Options options;
    options.deviceTypes = devices.types();
    options.stateFile = state;
    options.files = { chorus.getFullPathName() };
    AppInstance app(std::move(options));
    ASSERT_TRUE(runUntil([&] { return app.started(); }));
    EXPECT_EQ(app.track().openedFilePath(), verse.getFullPathName());
    const auto tracks = app.track().tracks();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[1]->openedFilePath(), chorus.getFullPathName());
}
// Closing the app with several tracks keeps every one for the next start, as
// a session file keeps them: each track's file, notes and edits, its name
// and its mix. (Only the first came back: every other track and its edits
// were gone.)
TEST(AppStart, ClosedWithSeveralTracksItStartsAgainWithEveryTrackAndItsEdits)
{
    if (!takewindow::modelsAndTakeHere(windowontake::kTake) || !juce::File(windowontake::kSecondTake).existsAsFile())
        GTEST_SKIP() << "no models folder or takes";
    takewindow::useBuiltModels();
    TempFolder temp;
    const auto bridge = writeTake(temp.folder, "Bridge.wav", 1.0);
    const juce::StringArray files { windowontake::kTake, windowontake::kSecondTake, bridge.getFullPathName() };
    const auto state = temp.folder.getChildFile("App.state");
    Devices devices;
    const auto startApp = [&](juce::StringArray named, bool& closed) {
        AppInstance::Options options;
        options.deviceTypes = devices.types();
        options.stateFile = state;
        options.files = std::move(named);
        options.onClose = [&closed] { closed = true; };
        return std::make_unique<AppInstance>(std::move(options));
    };
    // Transcribed, and the transcription adopted (the lead renders it): a
    // selection made before would go with the view it indexed.
    const auto transcribed = [](TrackDoor* t) {
        const auto r = t->currentResult();
        return r != nullptr && !r->notes.empty() && t->leadResult() == r;
    };

    bool closed = false;
    auto app = startApp(files, closed);
    auto* w = &windowOf(*app);
    std::vector<TrackDoor*> tracks;
    ASSERT_TRUE(takewindow::pumpUntil([&] {
        tracks = app->track().tracks();
        return app->started() && tracks.size() == 3 && transcribed(tracks[0]) && transcribed(tracks[1]);
    }));

    // The user shows the second track, raises its second note a semitone,
    // names the track and sets the third one's level.
    windowontake::Hands hands(*w);
    // (Once the take's pictures are drawn: the transcription they come
    // with replaces the one shown, and with it the selection.)
    ASSERT_TRUE(hands.click("track:" + w->trackArea().trackName(tracks[1], 1)));
    ASSERT_TRUE(takewindow::pumpUntil([&] {
        hands.tick();
        const auto r = tracks[1]->currentResult();
        return w->shownTrackDoor() == tracks[1] && w->edits().shownResult() == r && !r->spectrum->empty() &&
               hands.place("note:1").getWidth() > 0;
    }));
    ASSERT_TRUE(hands.click("note:1"));
    ASSERT_EQ(w->selection(), std::vector<int>({ 1 }));
    ASSERT_TRUE(w->keyPressed(juce::KeyPress(juce::KeyPress::upKey)));
    ASSERT_TRUE(takewindow::pumpUntil([&] { return tracks[1]->leadEdits().count(1) == 1; }));
    const auto edits = tracks[1]->leadEdits();
    EXPECT_EQ(edits.at(1).cents, 100.0);
    w->trackArea().applyRename(tracks[1], "Second verse");
    tracks[2]->setTrackMix({ -9.0f, true });
    const auto notes = tracks[1]->currentResult()->notes.size();

    // Closed by its window's close button.
    app->window().closeButtonPressed();
    ASSERT_TRUE(closed);
    app.reset();
    ASSERT_TRUE(state.existsAsFile());
    EXPECT_FALSE(temp.folder.getChildFile("App.saving").exists()) << "no half-written file left";

    app = startApp({}, closed);
    w = &windowOf(*app);
    ASSERT_TRUE(takewindow::pumpUntil([&] {
        tracks = app->track().tracks();
        return app->started() && tracks.size() == 3 && transcribed(tracks[0]) && transcribed(tracks[1]);
    })) << "every track back";
    // (The same file, however its path was written: "a/../b" is b.)
    const auto samePath = [](const juce::String& a, const juce::String& b) {
        return std::filesystem::weakly_canonical(a.toStdString()) == std::filesystem::weakly_canonical(b.toStdString());
    };
    for (int i = 0; i < 3; ++i)
        EXPECT_PRED2(samePath, tracks[static_cast<size_t>(i)]->openedFilePath(), files[i]);
    EXPECT_EQ(tracks[1]->currentResult()->notes.size(), notes);
    EXPECT_EQ(tracks[1]->leadEdits(), edits) << "the second track's edits";
    EXPECT_EQ(tracks[1]->getTrackName(), "Second verse");
    EXPECT_EQ(tracks[2]->trackMix().levelDb, -9.0f);
    EXPECT_TRUE(tracks[2]->trackMix().quiet);
    auto& tabs = w->trackArea().tabs();
    ASSERT_TRUE(takewindow::pumpUntil([&] { return tabs.isShowing() && tabs.contents().tabs.size() == 3; }))
        << "a tab each";
}

// A desktop session ends the app with a signal: SIGTERM at logout or
// shutdown (SIGKILL a few seconds later), SIGHUP when its terminal goes,
// SIGINT from Ctrl+C. Each quits it as its close button does, keeping the
// tracks and their edits; a second one while it quits changes nothing.
// (SIGTERM and SIGHUP ended it on the spot, every edit since its start
// gone.) The real app, its edit made on the display's keys; then the next
// start, here, puts the take back with it.
TEST(AppStart, EndedByASignalItKeepsTheEditsForTheNextStart)
{
    if (!takewindow::modelsAndTakeHere(windowontake::kTake))
        GTEST_SKIP() << "no models folder or take";
    takewindow::useBuiltModels();
    struct Case
    {
        const char* name;
        std::vector<int> signals;
    };
    const Case cases[] = {
        { "SIGTERM, twice", { SIGTERM, SIGTERM } },
        { "SIGHUP", { SIGHUP } },
        { "SIGINT", { SIGINT } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder home;
        AppProcess app(home.folder, { windowontake::kTake });
        ASSERT_GT(app.pid, 0);
        const unsigned long window = app.window();
        ASSERT_NE(window, 0u) << app.printed();

        // The take transcribed and shown, the user selects every note and
        // raises them a semitone on the display's keys.
        // (First a click into the window, as a user's, on an empty spot of
        // its header: the window then has the keys.)
        int x = 0, y = 0;
        ASSERT_TRUE(xWindowPlace(window, x, y));
        ASSERT_TRUE(xClick(x + 380, y + 15));
        ASSERT_TRUE(raiseEveryNoteByKeys(app, window));

        for (const int sig : c.signals)
            ASSERT_EQ(::kill(app.pid, sig), 0);
        const int status = app.waitForEnd();
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        const auto state = home.folder.getChildFile("xdg-config/Sorvane Voriz/App.state");
        ASSERT_TRUE(state.existsAsFile());
        EXPECT_FALSE(state.getSiblingFile("App.saving").exists()) << "no half-written file left";
        // The own track's record holds the edit of every note.
        juce::FileInputStream in(state);
        const auto kept = readSessionContents(in);
        ASSERT_TRUE(kept.valid && !kept.records.empty());
        const auto& own = kept.records.front().state;
        const auto read = readProjectState(own.getData(), own.getSize(), ProjectValues {});
        ASSERT_EQ(read.outcome, ProjectStateRead::Outcome::read);
        ASSERT_NE(read.state.result, nullptr);
        EXPECT_EQ(read.state.edits.size(), read.state.result->notes.size()) << "every note's edit kept";

        Devices devices;
        AppInstance::Options options;
        options.deviceTypes = devices.types();
        options.stateFile = state;
        AppInstance again(std::move(options));
        std::shared_ptr<const AnalysisResult> notes;
        ASSERT_TRUE(takewindow::pumpUntil([&] {
            notes = again.track().leadResult();
            return again.started() && notes != nullptr && !notes->notes.empty();
        }));
        EXPECT_EQ(std::filesystem::weakly_canonical(again.track().openedFilePath().toStdString()),
                  std::filesystem::weakly_canonical(windowontake::kTake));
        const auto edits = again.track().leadEdits();
        EXPECT_EQ(edits.size(), notes->notes.size()) << "every note's edit";
        for (const auto& [note, edit] : edits)
            EXPECT_EQ(edit.cents, 100.0) << "note " << note;
    }
}

// The keys act on the roll from the moment the window has the display's
// keyboard focus, before any click into it: given by a window manager that
// focuses a window as it maps it, or as the pointer comes over it (twm's
// way). (The window's own first request for the keys comes before; the
// display's focus arriving after it handed the keys from the roll to the
// window's frame, where they reached nothing until a first click.)
TEST(AppStart, KeysActOnTheRollOnceTheWindowHasTheFocusBeforeAnyClick)
{
    if (!takewindow::modelsAndTakeHere(windowontake::kTake))
        GTEST_SKIP() << "no models folder or take";
    takewindow::useBuiltModels();
    struct Case
    {
        const char* name;
        std::function<void(unsigned long window, int x, int y)> focus;
    };
    const Case cases[] = {
        { "the focus given to the window", [](unsigned long window, int, int) { giveInputFocus(window); } },
        // (twm's way: with the focus left to the pointer, twm gives it to
        // the window the pointer comes over.)
        { "the pointer over the window",
          [](unsigned long window, int x, int y) {
              leaveInputFocusToPointer();
              EXPECT_FALSE(xHasInputFocus(window));
              xPointerTo(x + 380, y + 15);
          } },
    };
    const auto takeName = juce::File(windowontake::kTake).getFileName().toStdString();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The pointer away from where the window comes.
        ASSERT_TRUE(xPointerTo(1919, 1199));
        TempFolder home;
        AppProcess app(home.folder, { windowontake::kTake });
        ASSERT_GT(app.pid, 0);
        const unsigned long window = app.window();
        ASSERT_NE(window, 0u) << app.printed();
        // The window shows, named after the take it opened once painted:
        // its own ticks, and its request for the keys, came before. (The
        // title whole, its dash too, which the "C" character type dropped.)
        ASSERT_TRUE(runUntil([&] { return xWindowTitle(window).rfind(takeName, 0) == 0 || !app.running(); }))
            << xWindowTitle(window) << "\n"
            << app.printed();
        EXPECT_EQ(xWindowTitle(window), takeName + " \xe2\x80\x94 Sorvane Voriz");

        int x = 0, y = 0;
        ASSERT_TRUE(xWindowPlace(window, x, y));
        c.focus(window, x, y);
        ASSERT_TRUE(runUntil([&] { return xHasInputFocus(window); })) << "the window has the focus";
        ASSERT_TRUE(raiseEveryNoteByKeys(app, window));
    }
}

// A quit before the start has put the kept tracks back (a logout while the
// window is first drawn) leaves the state file as it was: it replaced every
// kept track with an empty window.
TEST(AppStart, AQuitBeforeTheStartLeavesTheKeptTracksAsTheyWere)
{
    TempFolder temp;
    const auto verse = writeTake(temp.folder, "Verse.wav");
    const auto state = temp.folder.getChildFile("App.state");
    Devices devices;
    const auto options = [&](juce::StringArray files) {
        AppInstance::Options o;
        o.deviceTypes = devices.types();
        o.stateFile = state;
        o.files = std::move(files);
        return o;
    };
    {
        AppInstance app(options({ verse.getFullPathName() }));
        ASSERT_TRUE(runUntil([&] { return app.started(); }));
    }
    juce::MemoryBlock kept;
    ASSERT_TRUE(state.loadFileAsData(kept));

    {
        AppInstance app(options({})); // gone before its first paint
        EXPECT_FALSE(app.started());
    }
    juce::MemoryBlock now;
    ASSERT_TRUE(state.loadFileAsData(now));
    EXPECT_TRUE(now == kept) << kept.getSize() << " bytes kept, " << now.getSize() << " now";

    AppInstance app(options({}));
    ASSERT_TRUE(runUntil([&] { return app.started(); }));
    EXPECT_EQ(app.track().openedFilePath(), verse.getFullPathName());
}

// A file track's notes selected while its pictures are still being drawn
// stay selected when the pictures arrive, for the edit the user makes next,
// and so they do when the pictures arrive while another track's tab is
// shown and the user comes back to the track's tab. (The transcription they
// come with replaced the one shown, and the window let the selection go with
// it; coming back, it kept the selection only for the very result it was
// made on: either way the arrow key then raised nothing.) The user's clicks
// and keys go through the display.
TEST(AppStart, ATracksSelectionOutlivesItsPicturesArriving)
{
    if (!takewindow::modelsAndTakeHere(windowontake::kTake) || !juce::File(windowontake::kSecondTake).existsAsFile())
        GTEST_SKIP() << "no models folder or takes";
    takewindow::useBuiltModels();
    TempFolder temp;
    const auto state = temp.folder.getChildFile("App.state");
    Devices devices;
    const auto transcribed = [](TrackDoor* t) {
        const auto r = t->currentResult();
        return r != nullptr && !r->notes.empty() && t->leadResult() == r;
    };
    {
        AppInstance::Options options;
        options.deviceTypes = devices.types();
        options.stateFile = state;
        options.files = { windowontake::kTake, windowontake::kSecondTake };
        AppInstance app(std::move(options));
        ASSERT_TRUE(takewindow::pumpUntil([&] {
            const auto tracks = app.track().tracks();
            return app.started() && tracks.size() == 2 && transcribed(tracks[0]) && transcribed(tracks[1]);
        }));
    }
    // (Each case starts from the tracks as kept here, without the edit the
    // case before made.)
    juce::MemoryBlock kept;
    ASSERT_TRUE(state.loadFileAsData(kept));

    for (const bool away : { false, true })
    {
        SCOPED_TRACE(away ? "the pictures arriving while another track is shown" : "the pictures arriving in view");
        ASSERT_TRUE(state.replaceWithData(kept.getData(), kept.getSize()));
        // Started again, the tracks come back without their pictures, which
        // are drawn again from the audio. A test double for the one timing no
        // input can set: each drawing waits for the selection to be made.
        std::promise<void> selectionMade;
        const auto go = selectionMade.get_future().share();
        AppInstance* running = nullptr;
        AppInstance::Options options;
        options.deviceTypes = devices.types();
        options.stateFile = state;
        options.onStarted = [&running, go] {
            for (auto* t : running->track().tracks())
                if (auto* p = dynamic_cast<SorvaneVorizProcessor*>(t))
                    p->drawPictures = [go](const std::vector<float>& samples, double rate, AnalysisResult& copy,
                                           const std::function<bool()>& stop) {
                        go.wait();
                        redrawJob(samples, rate, copy, stop);
                    };
        };
        auto app = std::make_unique<AppInstance>(std::move(options));
        running = app.get();
        // (Let go however the case ends, before the app goes: its workers wait.)
        struct LetGo
        {
            std::promise<void>& made;
            std::shared_future<void> go;
            ~LetGo()
            {
                if (go.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                    made.set_value();
            }
        } letGo { selectionMade, go };
        auto* w = &windowOf(*app);
        std::vector<TrackDoor*> tracks;
        ASSERT_TRUE(takewindow::pumpUntil([&] {
            tracks = app->track().tracks();
            return app->started() && tracks.size() == 2 && transcribed(tracks[1]);
        }));
        ASSERT_TRUE(lacksPictures(*tracks[1]->currentResult())) << "the pictures are drawn again";

        windowontake::Hands hands(*w);
        const auto tab = [&](size_t i) { return "track:" + w->trackArea().trackName(tracks[i], static_cast<int>(i)); };
        const auto shows = [&](size_t i) {
            return w->shownTrackDoor() == tracks[i] && w->edits().shownResult() == tracks[i]->currentResult();
        };
        ASSERT_TRUE(takewindow::pumpUntil([&] {
            hands.tick();
            return hands.place(tab(1)).getWidth() > 0;
        })) << "the tabs shown";
        ASSERT_TRUE(xClickIn(*app, hands.place(tab(1))));
        ASSERT_TRUE(takewindow::pumpUntil([&] {
            hands.tick();
            return shows(1) && hands.place("note:1").getWidth() > 0;
        }));
        ASSERT_TRUE(xClickIn(*app, hands.place("note:1")));
        ASSERT_TRUE(takewindow::pumpUntil([&] { return w->selection() == std::vector<int>({ 1 }); }))
            << "the note selected";

        if (away)
        {
            ASSERT_TRUE(xClickIn(*app, hands.place(tab(0))));
            ASSERT_TRUE(takewindow::pumpUntil([&] {
                hands.tick();
                return shows(0);
            })) << "the other track shown";
        }
        selectionMade.set_value();
        ASSERT_TRUE(takewindow::pumpUntil([&] {
            hands.tick();
            const auto r = tracks[1]->currentResult();
            return !lacksPictures(*r) && tracks[1]->leadResult() == r;
        })) << "the pictures arrived";
        if (away)
        {
            hands.settle();
            ASSERT_TRUE(xClickIn(*app, hands.place(tab(1))));
        }
        ASSERT_TRUE(takewindow::pumpUntil([&] {
            hands.tick();
            return shows(1);
        })) << "the track shown with its pictures";
        hands.settle();
        ASSERT_EQ(w->selection(), std::vector<int>({ 1 })) << "still selected";
        ASSERT_TRUE(xKeyChord({ "Up" }));
        ASSERT_TRUE(takewindow::pumpUntil([&] { return tracks[1]->leadEdits().count(1) == 1; })) << "the note raised";
        const auto edits = tracks[1]->leadEdits();
        EXPECT_EQ(edits.size(), 1u);
        EXPECT_EQ(edits.at(1).cents, 100.0);
    }
}

// What the state file keeps that cannot be put back is never lost: a track
// whose file is gone at a start is held, said in the window and the log,
// and written back at quit, so it opens again once its file is back; a
// project state alone, as the app kept it before, is put back; a state file
// of a newer version, or cut inside its header, is set aside rather than
// replaced at quit.
TEST(AppStart, KeptTracksThatCannotOpenAreHeldAndSaidAndAStateFileItCannotReadIsSetAside)
{
    TempFolder temp;
    const auto verse = writeTake(temp.folder, "Verse.wav");
    const auto chorus = writeTake(temp.folder, "Chorus.wav");
    const auto away = temp.folder.getChildFile("Chorus.away");
    const auto state = temp.folder.getChildFile("App.state");
    Devices devices;
    const auto run = [&](juce::StringArray files, filemodetest::ScriptedDialogs** told, auto&& check) {
        AppInstance::Options options;
        options.deviceTypes = devices.types();
        options.stateFile = state;
        options.files = std::move(files);
        AppInstance app(std::move(options));
        auto dialogs = std::make_unique<filemodetest::ScriptedDialogs>();
        if (told != nullptr)
            *told = dialogs.get();
        windowOf(app).setDialogs(std::move(dialogs));
        ASSERT_TRUE(runUntil([&] { return app.started(); }));
        check(app);
    };
    const auto paths = [](AppInstance& app) {
        juce::StringArray out;
        for (auto* t : app.track().tracks())
            out.add(t->openedFilePath());
        return out;
    };
    run({ verse.getFullPathName(), chorus.getFullPathName() }, nullptr, [](AppInstance&) {});

    // The second track's file gone: held, said, and kept at quit.
    ASSERT_TRUE(chorus.moveFileTo(away));
    const auto log = logFolder().getChildFile("ara.log");
    const auto logBefore = log.getSize();
    filemodetest::ScriptedDialogs* told = nullptr;
    run({}, &told, [&](AppInstance& app) {
        EXPECT_EQ(paths(app), juce::StringArray(verse.getFullPathName()));
        ASSERT_EQ(told->told.size(), 1u);
        EXPECT_EQ(told->told[0].title, "A track did not open");
        // Named with its folder, and its real cause.
        EXPECT_TRUE(told->told[0].message.startsWith(chorus.getFullPathName() + ": its file is gone"))
            << told->told[0].message;
    });
    juce::FileInputStream in(log);
    ASSERT_TRUE(in.openedOk());
    in.setPosition(logBefore);
    const auto said = "could not be opened: " + chorus.getFullPathName() + ": its file is gone";
    EXPECT_TRUE(in.readEntireStreamAsString().contains(said));
    ASSERT_TRUE(away.moveFileTo(chorus));
    run({}, nullptr, [&](AppInstance& app) {
        EXPECT_EQ(paths(app), juce::StringArray(verse.getFullPathName(), chorus.getFullPathName()));
    });

    // What the app kept before it kept every track (its own track's project
    // state alone) is still put back, over the file the settings remember.
    juce::MemoryBlock ownState;
    run({}, nullptr, [&](AppInstance& app) { ownState = app.track().projectState(); });
    ASSERT_TRUE(state.replaceWithData(ownState.getData(), ownState.getSize()));
    run({}, nullptr, [&](AppInstance& app) {
        EXPECT_EQ(paths(app), juce::StringArray(verse.getFullPathName()));
    });

    // A newer version's tracks, and a header cut short: set aside whole.
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* said;
    } unreadable[] = {
        { "a newer version", { 'S', 'V', 'S', 'N', 3, 0, 0, 0, 1, 0, 0, 0, 'x', 0 }, "the tracks of a newer" },
        { "cut in its header", { 'S', 'V', 'S', 'N', 2, 0 }, "cut short inside its header" },
    };
    for (const auto& c : unreadable)
    {
        SCOPED_TRACE(c.name);
        const auto aside = temp.folder.getChildFile("App.state.set-aside");
        aside.deleteFile();
        ASSERT_TRUE(state.replaceWithData(c.bytes.data(), c.bytes.size()));
        const auto before = log.getSize();
        run({}, nullptr, [&](AppInstance& app) {
            EXPECT_TRUE(paths(app).joinIntoString("").isEmpty()) << "started without it";
            juce::MemoryBlock kept;
            ASSERT_TRUE(aside.loadFileAsData(kept));
            EXPECT_EQ(kept, juce::MemoryBlock(c.bytes.data(), c.bytes.size())) << "set aside as it was";
        });
        juce::FileInputStream lines(log);
        ASSERT_TRUE(lines.openedOk());
        lines.setPosition(before);
        EXPECT_TRUE(lines.readEntireStreamAsString().contains(c.said));
    }
}

// The state file is outside input too: a pipe at its path held the message
// thread in open() (the window drawn, nothing more), and a file of
// gigabytes was read whole. Neither is opened: each is set aside with a
// line in the log, the app starts without it, and quitting saves a new one.
TEST(AppStart, AStateFileThatIsAPipeOrOverItsLimitIsSetAsideNotRead)
{
    struct Case
    {
        const char* name;
        std::function<void(const juce::File&)> make;
        const char* said;
    };
    const Case cases[] = {
        { "a named pipe",
          [](const juce::File& f) { ASSERT_EQ(::mkfifo(f.getFullPathName().toRawUTF8(), 0600), 0); }, "not a file" },
        { "one byte over the limit (sparse)",
          [](const juce::File& f) {
              ASSERT_TRUE(f.create());
              ASSERT_EQ(::truncate(f.getFullPathName().toRawUTF8(), AppInstance::maxStateFileBytes + 1), 0);
          },
          "268435457 bytes" },
    };
    const auto log = logFolder().getChildFile("ara.log");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const auto state = temp.folder.getChildFile("App.state");
        c.make(state);
        const auto logBefore = log.getSize();
        Devices devices;
        {
            AppInstance::Options options;
            options.deviceTypes = devices.types();
            options.stateFile = state;
            AppInstance app(std::move(options));
            ASSERT_TRUE(runUntil([&] { return app.started(); }));
            EXPECT_TRUE(temp.folder.getChildFile("App.state.set-aside").exists());
            EXPECT_FALSE(state.exists());
        }
        juce::FileInputStream in(log);
        ASSERT_TRUE(in.openedOk());
        in.setPosition(logBefore);
        const auto lines = in.readEntireStreamAsString();
        EXPECT_TRUE(lines.contains(state.getFullPathName() + " is " + c.said)) << lines;
        EXPECT_TRUE(lines.contains("set aside as App.state.set-aside")) << lines;
        EXPECT_TRUE(isRegularFile(state)) << "saved as the app closed";
    }
}

/** The lines the log gained since it was `before` bytes long. */
juce::String logSince(juce::int64 before)
{
    juce::FileInputStream in(logFolder().getChildFile("ara.log"));
    if (!in.openedOk())
        return {};
    in.setPosition(before);
    return in.readEntireStreamAsString();
}

// A settings file that does not parse (a bare "&" in a value) was read as
// empty, and the app's first save (the file it opened) wrote that one value
// over every setting the user had, with nothing said but on stderr. It is
// set aside whole and said in the product's log; the defaults apply, and
// the app's save starts a new file.
TEST(AppStart, ASettingsFileThatDoesNotParseIsSetAsideAndSaid)
{
    TempFolder temp;
    const auto take = writeTake(temp.folder, "Verse.wav");
    const auto& settingsFile = Settings::instance().settingsFile;
    const juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                              "  <VALUE name=\"language\" val=\"de\"/>\n  <VALUE name=\"words\" val=\"0\"/>\n"
                              "  <VALUE name=\"outputDevice\" val=\"Mic & Line\"/>\n</PROPERTIES>\n";
    ASSERT_TRUE(settingsFile.getParentDirectory().createDirectory());
    ASSERT_TRUE(settingsFile.replaceWithData(text.toRawUTF8(), text.getNumBytesAsUTF8()));
    const auto log = logFolder().getChildFile("ara.log");
    const auto logBefore = log.getSize();

    Devices devices;
    AppInstance::Options options;
    options.deviceTypes = devices.types();
    options.files = { take.getFullPathName() };
    AppInstance app(std::move(options));
    ASSERT_TRUE(runUntil([&] { return app.started(); }));
    ASSERT_EQ(app.track().openedFilePath(), take.getFullPathName());

    const auto aside = settingsFile.getSiblingFile("Sorvane Voriz.xml.set-aside");
    ASSERT_TRUE(aside.existsAsFile());
    EXPECT_EQ(aside.loadFileAsString(), text) << "kept whole";
    auto& settings = *Settings::instance().file;
    EXPECT_EQ(settings.getValue("language", "auto"), "auto") << "the defaults apply";
    EXPECT_TRUE(settings.getBoolValue("words", true));
    const auto saved = juce::parseXML(settingsFile);
    ASSERT_NE(saved, nullptr) << "the app's save wrote a new file";
    EXPECT_EQ(saved->getNumChildElements(), 1);
    const auto lines = logSince(logBefore);
    EXPECT_TRUE(lines.contains("Settings: " + settingsFile.getFullPathName() + " is not XML that can be read ("))
        << lines;
    EXPECT_TRUE(lines.contains("set aside as Sorvane Voriz.xml.set-aside, the defaults apply")) << lines;

    // Said over the roll too, until the user opens the settings (the gear).
    auto& w = windowOf(app);
    auto& notice = w.headerArea().notice();
    ASSERT_TRUE(runUntil([&] { return notice.isVisible(); })) << "said over the roll";
    EXPECT_EQ(notice.title, "Your settings could not be read: the defaults apply");
    EXPECT_TRUE(notice.text.contains("Sorvane Voriz.xml.set-aside")) << notice.text;
    windowontake::Hands hands(w);
    ASSERT_TRUE(hands.click("gear"));
    EXPECT_TRUE(w.settingsComponent().isVisible());
    EXPECT_TRUE(runUntil([&] { return !notice.isVisible(); })) << "read once the settings are open";
    aside.deleteFile();
}

// A WAV whose header claims an hour while the file holds a tenth of a
// second was padded with silence up to the claim (one of 44 bytes took the
// app to 5 GB and transcribed three hours of nothing). The app reads what
// the file holds, and says that it is shorter than its header says, over
// the roll and in the log.
TEST(AppStart, AWavShorterThanItsHeaderSaysOpensAsLongAsItIsAndIsSaid)
{
    TempFolder temp;
    const auto take = writeTake(temp.folder, "Short.wav", 0.1);
    {
        // Its header made to claim an hour.
        juce::MemoryBlock bytes;
        ASSERT_TRUE(take.loadFileAsData(bytes));
        auto* data = static_cast<char*>(bytes.getData());
        const auto at = std::search(data, data + bytes.getSize(), "data", "data" + 4) - data;
        ASSERT_LE(at + 8, static_cast<std::ptrdiff_t>(bytes.getSize()));
        uint32_t held = 0;
        std::memcpy(&held, data + at + 4, 4);
        const uint32_t claimed = held / 4800u * 48000u * 3600u;
        std::memcpy(data + at + 4, &claimed, 4);
        ASSERT_TRUE(take.replaceWithData(bytes.getData(), bytes.getSize()));
        ASSERT_LT(take.getSize(), 32 * 1024);
    }
    const auto logBefore = logFolder().getChildFile("ara.log").getSize();

    Devices devices;
    AppInstance::Options options;
    options.deviceTypes = devices.types();
    options.files = { take.getFullPathName() };
    AppInstance app(std::move(options));
    ASSERT_TRUE(runUntil([&] { return app.started(); }));
    ASSERT_EQ(app.track().openedFilePath(), take.getFullPathName());
    EXPECT_NEAR(app.track().takeSeconds(), 0.1, 0.001) << "what the file holds, not what its header claims";

    const auto said = juce::String("shorter than its header says: it holds 0.1 s of 3600.0 s");
    auto& notice = windowOf(app).headerArea().notice();
    ASSERT_TRUE(runUntil([&] { return notice.isVisible(); })) << "said over the roll";
    const auto texts = warningTexts(WarningKind::takeDamaged, 0, said);
    EXPECT_EQ(notice.title, texts.title);
    EXPECT_EQ(notice.text, texts.text);
    EXPECT_TRUE(notice.text.startsWith("Shorter than its header says: it holds 0.1 s of 3600.0 s.")) << notice.text;
    const auto lines = logSince(logBefore);
    EXPECT_TRUE(lines.contains("Short.wav: " + said)) << lines;
}

// With the settings folder on a full disk, opening a take (which saves it as
// the file the app opens again) left the settings file empty, with nothing
// said: JUCE's buffered write lost the disk's refusal, and the empty file
// was moved over the user's. The next start applied the defaults. The file
// keeps every value, and the failure is said over the roll and in the log.
TEST(AppStart, OnAFullDiskOpeningATakeKeepsTheSettingsFileAndSaysItCouldNotBeSaved)
{
    TempFolder temp;
    const auto take = writeTake(temp.folder, "Verse.wav");
    auto& settings = Settings::instance();
    ASSERT_TRUE(settings.set("language", "de"));
    ASSERT_TRUE(settings.set("outputDevice", "Speakers"));
    juce::MemoryBlock held;
    ASSERT_TRUE(settings.settingsFile.loadFileAsData(held));

    // The settings folder on a file system of its own, holding the same
    // file, filled to its last byte.
    FullDisk disk(settings.settingsFile.getParentDirectory());
    if (!disk.mounted())
        GTEST_SKIP() << disk.why;
    ASSERT_TRUE(settings.settingsFile.replaceWithData(held.getData(), held.getSize()));
    ASSERT_TRUE(disk.fill());
    const auto logBefore = logFolder().getChildFile("ara.log").getSize();

    Devices devices;
    AppInstance::Options options;
    options.deviceTypes = devices.types();
    options.files = { take.getFullPathName() };
    AppInstance app(std::move(options));
    ASSERT_TRUE(runUntil([&] { return app.started(); }));
    ASSERT_EQ(app.track().openedFilePath(), take.getFullPathName());

    juce::MemoryBlock now;
    ASSERT_TRUE(settings.settingsFile.loadFileAsData(now));
    EXPECT_TRUE(now == held) << "the settings file as it was: " << now.getSize() << " bytes of " << held.getSize();
    EXPECT_EQ(settings.file->getValue("language"), "de") << "memory holds what the file holds";
    const auto lines = logSince(logBefore);
    EXPECT_TRUE(lines.contains("Settings: not saved: " + settings.settingsFile.getFullPathName() +
                               " could not be written: writing it failed (No space left on device)"))
        << lines;

    auto& notice = windowOf(app).headerArea().notice();
    ASSERT_TRUE(runUntil([&] { return notice.isVisible(); })) << "said over the roll";
    EXPECT_EQ(notice.title, "Your settings could not be saved");
    EXPECT_TRUE(notice.text.contains("Sorvane Voriz.xml could not be written")) << notice.text;
    EXPECT_TRUE(notice.text.contains("No space left on device")) << notice.text;

    // Room again: the next save goes through, and the notice goes.
    disk.empty();
    ASSERT_TRUE(settings.set("language", "fr"));
    EXPECT_TRUE(runUntil([&] { return !notice.isVisible(); }));
}

// With the settings folder taking no new files (a read-only file system)
// and no lock file in it yet, a change of the settings (the file the app
// opened, kept to open it again) was dropped with nothing said: the store's
// lock file could not be made, so nothing was stored, saved or told. It is
// said over the roll as a full disk is, naming the folder's refusal.
TEST(AppStart, InASettingsFolderThatTakesNoFilesAChangeIsSaidNotSaved)
{
    TempFolder temp;
    const auto take = writeTake(temp.folder, "Verse.wav");
    auto& settings = Settings::instance();
    ASSERT_TRUE(settings.set("language", "de"));
    juce::MemoryBlock held;
    ASSERT_TRUE(settings.settingsFile.loadFileAsData(held));
    // (No lock file yet, as in a folder the store never wrote into.)
    settings.lock.getLockFile().deleteFile();
    ReadOnlyFolder readOnly(settings.settingsFile.getParentDirectory());
    if (!readOnly.readOnly())
        GTEST_SKIP() << readOnly.why;
    const auto logBefore = logFolder().getChildFile("ara.log").getSize();

    Devices devices;
    AppInstance::Options options;
    options.deviceTypes = devices.types();
    options.files = { take.getFullPathName() };
    AppInstance app(std::move(options));
    ASSERT_TRUE(runUntil([&] { return app.started(); }));
    ASSERT_EQ(app.track().openedFilePath(), take.getFullPathName());

    auto& notice = windowOf(app).headerArea().notice();
    ASSERT_TRUE(runUntil([&] { return notice.isVisible(); })) << "said over the roll";
    EXPECT_EQ(notice.title, "Your settings could not be saved");
    EXPECT_TRUE(notice.text.contains("Sorvane Voriz.xml could not be written")) << notice.text;
    EXPECT_TRUE(notice.text.contains("Read-only file system")) << notice.text;
    const auto lines = logSince(logBefore);
    EXPECT_TRUE(lines.contains("Settings: not saved: " + settings.settingsFile.getFullPathName())) << lines;
    juce::MemoryBlock now;
    ASSERT_TRUE(settings.settingsFile.loadFileAsData(now));
    EXPECT_TRUE(now == held);
    EXPECT_EQ(settings.file->getValue("language"), "de") << "memory holds what the file holds";

    // The folder takes files again: the next change is saved, and the
    // notice goes.
    readOnly.writable();
    ASSERT_TRUE(settings.set("language", "fr"));
    EXPECT_TRUE(runUntil([&] { return !notice.isVisible(); }));
}

// A FLAC take whose frames start 8,322 bytes in (a large metadata block),
// cut before its first frame, opened as the header's length of silence and
// "No notes were heard in this take", with nothing said. It does not open,
// and is said as any file that cannot be read.
TEST(AppStart, AFlacCutBeforeItsFirstFrameIsSaidAsOneThatCannotBeOpened)
{
    TempFolder temp;
    juce::MemoryBlock flac;
    {
        auto* stream = new juce::MemoryOutputStream(flac, false);
        juce::FlacAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(stream, 48000.0, 1, 16, {}, 0));
        ASSERT_NE(writer, nullptr);
        juce::AudioBuffer<float> b(1, 48000);
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample(0, i, 0.2f * std::sin(0.03f * static_cast<float>(i)));
        writer->writeFromAudioSampleBuffer(b, 0, b.getNumSamples());
    }
    const auto whole = withMetadataUpTo(flac, 8322);
    ASSERT_FALSE(whole.isEmpty());
    juce::StringArray files;
    for (const size_t bytes : { size_t { 100 }, size_t { 2000 } })
    {
        const auto file = temp.folder.getChildFile("Cut at " + juce::String(bytes) + ".flac");
        ASSERT_TRUE(file.replaceWithData(whole.getData(), bytes));
        files.add(file.getFullPathName());
    }

    Devices devices;
    AppInstance::Options options;
    options.deviceTypes = devices.types();
    options.files = files;
    AppInstance app(std::move(options));
    auto dialogs = std::make_unique<filemodetest::ScriptedDialogs>();
    auto* told = dialogs.get();
    windowOf(app).setDialogs(std::move(dialogs));
    ASSERT_TRUE(runUntil([&] { return app.started(); }));

    EXPECT_EQ(app.track().openedFilePath(), "") << "nothing opened";
    EXPECT_EQ(app.track().tracks().size(), 1u);
    ASSERT_EQ(told->told.size(), 2u);
    EXPECT_EQ(told->told[0].title, "Can't open Cut at 100.flac");
    EXPECT_EQ(told->told[1].title, "Can't open Cut at 2000.flac");
    for (const auto& said : told->told)
        EXPECT_EQ(said.message, "It has no audio in it, or it is in a format Sorvane can't read. Try a wav, "
                                "aiff, flac, mp3 or m4a with sound in it.");
}
} // namespace
