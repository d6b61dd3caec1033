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
#include "plugin/TrackDoor.h"
#include "project/AudioExport.h"
#include "tests/plugin/FileModeTestSupport.h"
#include "tests/plugin/NullAudioDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
/** Runs the message loop until `done` holds (at most ten seconds). */
template <typename Done>
bool runUntil(Done&& done)
{
    for (int turn = 0; turn < 1000 && !done(); ++turn)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    return done();
}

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

juce::File writeTake(const juce::File& folder, const juce::String& name, double seconds = 0.5)
{
    juce::AudioBuffer<float> b(1, static_cast<int>(seconds * 48000.0));
    for (int i = 0; i < b.getNumSamples(); ++i)
        b.setSample(0, i, 0.2f * std::sin(2.0 * juce::MathConstants<double>::pi * 220.0 * i / 48000.0));
    const auto file = folder.getChildFile(name);
    EXPECT_TRUE(writeWav(file, b, 48000.0).wasOk());
    return file;
}

struct TempFolder
{
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
    juce::File folder = juce::File::createTempFile("app-start");
};

SorvaneVorizEditor& windowOf(AppInstance& app)
{
    auto* editor = dynamic_cast<SorvaneVorizEditor*>(app.window().editor());
    EXPECT_NE(editor, nullptr);
    return *editor;
}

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
    const auto said = noOutputText("Headset", "Device or resource busy");
    ASSERT_TRUE(runUntil([&] { return editor.headerArea().statusText() == said; })) << editor.headerArea().statusText();

    auto& play = editor.playButtonForTests();
    ASSERT_TRUE(runUntil([&] { return play.isEnabled() && play.isShowing(); })) << "a take to play";
    click(play);
    for (int tick = 0; tick < 10; ++tick)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_FALSE(app.track().ownPlaying()) << "nothing plays unheard";
    EXPECT_FALSE(play.playing) << "the button stays Play";
    EXPECT_EQ(editor.headerArea().statusText(), said);

    // Another output chosen (as the settings sheet's Output menu writes it).
    ASSERT_TRUE(Settings::instance().set("outputDevice", "Speakers"));
    ASSERT_TRUE(runUntil([&] { return app.output().lastReport()->open; }));
    EXPECT_EQ(app.output().lastReport()->device, "Speakers");
    ASSERT_TRUE(runUntil([&] { return editor.headerArea().statusText() != said; }));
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
    ASSERT_TRUE(runUntil([&] { return editor.headerArea().statusText().startsWith("No sound"); }));
    const auto said = editor.headerArea().statusText();
    EXPECT_TRUE(said.startsWith("No sound: the system has no output device, not even a default one")) << said;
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
} // namespace
