// The tracks the app keeps between runs (its state file, a session) as the
// app reads them back: damaged in any field, set aside, with a level that is
// no level, named again on the command line. Nothing the file held is lost,
// and whatever was damaged is said in the window and the product's log.
#include "app/AppInstance.h"
#include "app/StartWaitWindow.h"
#include "base/Folders.h"
#include "base/Settings.h"
#include "editor/SorvaneVorizEditor.h"
#include "editor/StatusTexts.h"
#include "plugin/SorvaneVorizProcessor.h"
#include "plugin/TrackDoor.h"
#include "project/AudioExport.h"
#include "project/ProjectStateReader.h"
#include "project/ProjectStateWriter.h"
#include "project/SessionFile.h"
#include "project/StateIndex.h"
#include "tests/app/AppProcess.h"
#include "tests/app/AppTestFiles.h"
#include "tests/editor/take/TakeWindow.h"
#include "tests/plugin/FileModeTestSupport.h"
#include "tests/plugin/NullAudioDevice.h"
#include "tests/support/HomeVariables.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/XWindows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <limits>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// (A namespace of its own: the program is built as one unit with the other
// app tests, whose helpers have these names too.)
namespace keptapp
{
namespace
{
using appprocess::runUntil;

/** The null device type, keeping the device it made so a test can run
    blocks through the app's output. */
class KeptDeviceType : public NullAudioDeviceType
{
public:
    using NullAudioDeviceType::NullAudioDeviceType;
    juce::AudioIODevice* createDevice(const juce::String& out, const juce::String& in) override
    {
        auto* d = NullAudioDeviceType::createDevice(out, in);
        device = dynamic_cast<NullAudioDevice*>(d);
        return d;
    }
    std::atomic<NullAudioDevice*> device { nullptr };
};

struct Devices
{
    std::atomic<KeptDeviceType*> made { nullptr };
    AppOutput::DeviceTypes types()
    {
        return [this](juce::AudioDeviceManager& m) {
            auto type = std::make_unique<KeptDeviceType>(std::vector<NullAudioDeviceType::Device> { { "Null out", {} } });
            made = type.get();
            m.addAudioDeviceType(std::move(type));
        };
    }
};

/** A scratch folder of this program's tests. */
struct TempFolder : apptest::TempFolder
{
    TempFolder() : apptest::TempFolder("app-kept") {}
};

using apptest::writeTake;

using apptest::windowOf;

/** The lines the product's log gained since it was `before` bytes long. */
juce::String logSince(juce::int64 before)
{
    juce::FileInputStream in(logFolder().getChildFile("ara.log"));
    if (!in.openedOk())
        return {};
    in.setPosition(before);
    return in.readEntireStreamAsString();
}

juce::int64 logSize()
{
    return logFolder().getChildFile("ara.log").getSize();
}

/** Where each record of a sound session lies. */
struct RecordPlace
{
    size_t start = 0, sizeAt = 0, stateAt = 0, stateSize = 0, levelAt = 0, end = 0;
};

std::vector<RecordPlace> recordPlaces(const juce::MemoryBlock& bytes)
{
    std::vector<RecordPlace> places;
    const auto* d = static_cast<const uint8_t*>(bytes.getData());
    size_t p = 12;
    // (The file ends with a checksum: "SVCK" and four bytes.)
    const size_t end = bytes.getSize() - 8;
    const auto nulFrom = [&](size_t at) { return static_cast<size_t>(
                                              static_cast<const uint8_t*>(std::memchr(d + at, 0, bytes.getSize() - at)) - d); };
    while (p < end)
    {
        RecordPlace r;
        r.start = p;
        r.sizeAt = nulFrom(p) + 1;
        uint32_t size = 0;
        std::memcpy(&size, d + r.sizeAt, 4);
        r.stateAt = r.sizeAt + 4;
        r.stateSize = size;
        r.levelAt = nulFrom(r.stateAt + size) + 1;
        r.end = r.levelAt + 5;
        places.push_back(r);
        p = r.end;
    }
    return places;
}

/** An app of the test's own on `state`, its dialogs scripted. */
class App
{
public:
    App(Devices& devices, const juce::File& state, juce::StringArray files = {})
    {
        AppInstance::Options options;
        options.deviceTypes = devices.types();
        options.stateFile = state;
        options.files = std::move(files);
        app = std::make_unique<AppInstance>(std::move(options));
        auto scripted = std::make_unique<filemodetest::ScriptedDialogs>();
        told = scripted.get();
        windowOf(*app).setDialogs(std::move(scripted));
    }

    bool start() { return runUntil([&] { return app->started(); }); }
    AppInstance& operator*() { return *app; }
    AppInstance* operator->() { return app.get(); }

    juce::StringArray paths()
    {
        juce::StringArray out;
        for (auto* t : app->track().tracks())
            out.add(t->openedFilePath());
        return out;
    }
    juce::StringArray names()
    {
        juce::StringArray out;
        for (auto* t : app->track().tracks())
            out.add(t->getTrackName());
        return out;
    }

    std::unique_ptr<AppInstance> app;
    filemodetest::ScriptedDialogs* told = nullptr;
};

/** Three short takes kept by the app itself: named "One", "Two", "Three",
    the third at -3 dB. */
struct KeptThree
{
    explicit KeptThree(const juce::File& folder)
    {
        for (const char* name : { "One.wav", "Two.wav", "Three.wav" })
            files.add(writeTake(folder, name).getFullPathName());
        state = folder.getChildFile("App.state");
        App app(devices, state, files);
        EXPECT_TRUE(app.start());
        const auto tracks = app->track().tracks();
        EXPECT_EQ(tracks.size(), 3u);
        const char* names[] = { "One", "Two", "Three" };
        for (size_t i = 0; i < tracks.size() && i < 3; ++i)
            tracks[i]->setTrackName(names[i]);
        if (tracks.size() == 3)
            tracks[2]->setTrackMix({ -3.0f, false });
        app.app.reset();
        EXPECT_TRUE(state.loadFileAsData(bytes));
    }
    Devices devices;
    juce::StringArray files;
    juce::File state;
    juce::MemoryBlock bytes;
};


using appprocess::AppProcess;

void setByte(juce::MemoryBlock& bytes, size_t at, uint8_t value)
{
    static_cast<uint8_t*>(bytes.getData())[at] = value;
}
} // namespace

// One changed byte of the kept tracks' file, or a file cut short: a count
// that says fewer tracks (or none, or fewer than none) than the file holds
// dropped the rest with nothing said, and the quit wrote the file again
// without them; a changed magic read the file as one track's project; a
// changed version or size held every track after it unopened, said to have
// its file gone while it was there. Now every record is read, what was
// damaged is said in the window and the log, the file as it came is kept
// beside it (the quit writes over what was not read whole), and the quit
// writes every track back.
TEST(AppKeptTracks, ADamagedFileIsReadAsFarAsItGoesSaidAndNothingIsLost)
{
    TempFolder temp;
    const KeptThree kept(temp.folder);
    const auto places = recordPlaces(kept.bytes);
    ASSERT_EQ(places.size(), 3u);
    const juce::StringArray allNames { "One", "Two", "Three" };

    struct Case
    {
        const char* name;
        std::function<void(juce::MemoryBlock&)> damage;
        int tracks;            // tracks that open
        const char* said;      // in the window and the log
    };
    const auto cutInSecondState = [&](juce::MemoryBlock& b) { b.setSize(places[1].stateAt + places[1].stateSize / 2); };
    const Case cases[] = {
        { "the count 3 made 2", [](juce::MemoryBlock& b) { setByte(b, 8, 2); }, 3, "says it holds 2 tracks and holds 3" },
        { "the count made 0", [](juce::MemoryBlock& b) { setByte(b, 8, 0); }, 3, "says it holds 0 tracks and holds 3" },
        { "the count made negative", [](juce::MemoryBlock& b) { setByte(b, 11, 0x80); }, 3, "and holds 3" },
        { "the magic one byte off (XVSN)", [](juce::MemoryBlock& b) { setByte(b, 0, 'X'); }, 3, "first bytes were damaged" },
        { "the version 2 made 1", [](juce::MemoryBlock& b) { setByte(b, 4, 1); }, 3, "version field was damaged" },
        { "the version 2 made 0", [](juce::MemoryBlock& b) { setByte(b, 4, 0); }, 3, "version field was damaged" },
        { "the second record's size one larger",
          [&](juce::MemoryBlock& b) { setByte(b, places[1].sizeAt, static_cast<uint8_t>(kept.bytes[places[1].sizeAt] + 1)); },
          3, "The record of Two.wav had a damaged size" },
        { "the second record's size far too large",
          [&](juce::MemoryBlock& b) { setByte(b, places[1].sizeAt + 3, 0x40); }, 3,
          "The record of Two.wav had a damaged size" },
        { "the second record's size smaller",
          [&](juce::MemoryBlock& b) { setByte(b, places[1].sizeAt + 1, static_cast<uint8_t>(kept.bytes[places[1].sizeAt + 1] - 1)); },
          3, "The record of Two.wav had a damaged size" },
        { "cut inside the second record's notes", cutInSecondState, 2,
          "The record of Two.wav was cut short inside its notes" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto bytes = kept.bytes;
        c.damage(bytes);
        const auto aside = temp.folder.getChildFile("App.state.set-aside");
        aside.deleteFile();
        ASSERT_TRUE(kept.state.replaceWithData(bytes.getData(), bytes.getSize()));
        const auto before = logSize();
        Devices devices;
        {
            App app(devices, kept.state);
            ASSERT_TRUE(app.start());
            juce::StringArray expectPaths, expectNames;
            for (int i = 0; i < c.tracks; ++i)
            {
                expectPaths.add(kept.files[i]);
                // (A record cut inside its notes has lost its name with them.)
                expectNames.add(c.tracks == 3 || i + 1 < c.tracks ? allNames[i] : juce::String());
            }
            EXPECT_EQ(app.paths(), expectPaths);
            if (c.tracks == 3)
                EXPECT_EQ(app.names(), expectNames);
            ASSERT_EQ(app.told->told.size(), 1u);
            EXPECT_TRUE(app.told->told[0].message.contains(c.said)) << app.told->told[0].message;
            if (c.tracks < 3) // what went with the cut is said too
                EXPECT_TRUE(app.told->told[0].message.contains("its name, level and quiet switch, kept after them, "
                                                               "were lost with the cut"))
                    << app.told->told[0].message;
            juce::MemoryBlock asideBytes;
            EXPECT_TRUE(aside.loadFileAsData(asideBytes));
            EXPECT_TRUE(asideBytes == bytes) << "kept as it came";
        }
        EXPECT_TRUE(logSince(before).contains(c.said)) << logSince(before);

        // The quit wrote every track it read back, sound.
        juce::FileInputStream in(kept.state);
        const auto again = readSessionContents(in);
        ASSERT_TRUE(again.valid);
        EXPECT_TRUE(again.problems.isEmpty()) << again.problems.joinIntoString(" / ");
        juce::StringArray savedPaths;
        for (const auto& r : again.records)
            savedPaths.add(r.path);
        for (int i = 0; i < c.tracks; ++i)
            EXPECT_TRUE(savedPaths.contains(kept.files[i])) << kept.files[i];
        EXPECT_EQ(again.count, static_cast<int>(again.records.size()));
    }
}

// A kept tracks' file the app cannot read (a newer version's, one cut
// inside its header, a folder in its place) was said only in the log, the
// window opening empty. It is said over the roll, as a settings file set
// aside is, and the file is kept.
TEST(AppKeptTracks, AFileSetAsideIsSaidOverTheRoll)
{
    struct Case
    {
        const char* name;
        std::function<void(const juce::File&)> make;
        const char* said;
    };
    const auto bytes = [](std::vector<uint8_t> b) {
        return [b](const juce::File& f) { ASSERT_TRUE(f.replaceWithData(b.data(), b.size())); };
    };
    const Case cases[] = {
        { "a newer version", bytes({ 'S', 'V', 'S', 'N', 3, 0, 0, 0, 1, 0, 0, 0, 'x', 0 }),
          "is the tracks of a newer Sorvane Voriz (version 3). It was kept beside it as App.state.set-aside" },
        { "cut in its header", bytes({ 'S', 'V', 'S', 'N', 2, 0 }),
          "is cut short inside its header. It was kept beside it as App.state.set-aside" },
        { "a folder in its place", [](const juce::File& f) { ASSERT_TRUE(f.createDirectory()); }, "is a folder" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const auto state = temp.folder.getChildFile("App.state");
        c.make(state);
        Devices devices;
        App app(devices, state);
        ASSERT_TRUE(app.start());
        auto& notice = windowOf(*app).headerArea().notice();
        ASSERT_TRUE(runUntil([&] { return notice.isVisible(); })) << "said over the roll";
        EXPECT_EQ(notice.title, "Your kept tracks could not be put back: the app started without them");
        EXPECT_TRUE(notice.text.contains(c.said)) << notice.text;
    }
}

// One changed byte of a level made +32 dB (the mix row showing +32.0 dB,
// the output far past full scale), and one more 1.7e38 dB (every sample not
// a number). A level read from the file is brought into the mix row's range,
// what the app plays stays within full scale, and the quit keeps the level
// it plays.
TEST(AppKeptTracks, ALevelThatIsNoLevelIsBroughtIntoTheMixAndNothingPlaysPastFullScale)
{
    TempFolder temp;
    const auto take = writeTake(temp.folder, "Verse.wav", 0.5);
    const auto state = temp.folder.getChildFile("App.state");
    {
        Devices devices;
        App app(devices, state, { take.getFullPathName() });
        ASSERT_TRUE(app.start());
    }
    juce::MemoryBlock kept;
    ASSERT_TRUE(state.loadFileAsData(kept));
    const auto places = recordPlaces(kept);
    ASSERT_EQ(places.size(), 1u);

    // 0 dB is four zero bytes; its top byte alone made 0x42 is +32 dB, made
    // 0x7f it is 1.7e38 dB.
    for (const uint8_t top : { uint8_t(0x42), uint8_t(0x7f) })
    {
        SCOPED_TRACE(static_cast<int>(top));
        auto bytes = kept;
        setByte(bytes, places[0].levelAt + 3, top);
        ASSERT_TRUE(state.replaceWithData(bytes.getData(), bytes.getSize()));
        Devices devices;
        {
            App app(devices, state);
            ASSERT_TRUE(app.start());
            EXPECT_EQ(app->track().trackMix().levelDb, session::maxLevelDb);
            ASSERT_TRUE(runUntil([&] {
                auto* type = devices.made.load();
                return type != nullptr && type->device.load() != nullptr && app->output().lastReport().has_value();
            }));
            ASSERT_TRUE(app->output().lastReport()->open);
            auto* device = devices.made.load()->device.load();
            app->track().togglePlayback();
            ASSERT_TRUE(runUntil([&] { return app->track().ownPlaying(); }));
            float peak = 0.0f;
            int notNumbers = 0;
            for (int block = 0; block < 60; ++block)
                for (const auto& channel : device->run(512))
                    for (const float s : channel)
                    {
                        notNumbers += std::isfinite(s) ? 0 : 1;
                        peak = std::max(peak, std::abs(s));
                    }
            EXPECT_EQ(notNumbers, 0);
            EXPECT_GT(peak, 0.2f) << "the take plays";
            EXPECT_LE(peak, 1.0f);
        }
        juce::FileInputStream in(state);
        const auto again = readSessionContents(in);
        ASSERT_EQ(again.records.size(), 1u);
        EXPECT_EQ(again.records[0].levelDb, session::maxLevelDb) << "kept as it plays";
    }
}

// A name whose NUL was changed read on into the next record (the track
// muted by the next path's '/', the next track held as "its file is gone"
// and written back without it); a byte of a path that is not UTF-8 held its
// track "without a file", written back with no path, and one in a name made
// it ""; the checksum's mark with one byte changed made a phantom track,
// said at every start and written back with the count 4 and no checksum.
// Each is read where its record lies, said, and kept by the quit.
TEST(AppKeptTracks, ADamagedStringOrMarkNeitherMovesNorEmptiesATrack)
{
    TempFolder temp;
    const KeptThree kept(temp.folder);
    const auto places = recordPlaces(kept.bytes);
    ASSERT_EQ(places.size(), 3u);
    // (The 'T' of "Two.wav" ends the second path; "Three" begins the third name.)
    const size_t twoInPath = places[1].sizeAt - 1 - 7;
    const size_t threeInName = places[2].stateAt + places[2].stateSize;
    ASSERT_EQ(kept.bytes[twoInPath], 'T');
    ASSERT_EQ(kept.bytes[threeInName], 'T');
    const auto notUtf8 = juce::String::fromUTF8("\xef\xbf\xbd");

    struct Case
    {
        const char* name;
        size_t at;
        uint8_t into;
        std::vector<int> open; // the tracks that open, by their file
        juce::StringArray names;
        const char* said;
    };
    const Case cases[] = {
        { "One's name lost its NUL", places[0].levelAt - 1, '!', { 0, 1, 2 }, { "One", "Two", "Three" },
          "The record of One.wav had a damaged name" },
        { "a byte of Two's path not UTF-8", twoInPath, 0xff, { 0, 2 }, { "One", "Three" },
          "names its file by bytes that are not all UTF-8" },
        { "a byte of Three's name not UTF-8", threeInName, 0xfe, { 0, 1, 2 }, { "One", "Two", notUtf8 + "hree" },
          "The record of Three.wav had bytes in its name that are not UTF-8" },
        { "the checksum's mark one byte off", kept.bytes.getSize() - 5, 'X', { 0, 1, 2 }, { "One", "Two", "Three" },
          "Its last bytes, which tell whether it was changed since it was saved, were damaged" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto bytes = kept.bytes;
        setByte(bytes, c.at, c.into);
        ASSERT_TRUE(kept.state.replaceWithData(bytes.getData(), bytes.getSize()));
        const auto before = logSize();
        Devices devices;
        {
            App app(devices, kept.state);
            ASSERT_TRUE(app.start());
            juce::StringArray expectPaths;
            for (const int i : c.open)
                expectPaths.add(kept.files[i]);
            EXPECT_EQ(app.paths(), expectPaths);
            EXPECT_EQ(app.names(), c.names);
            for (auto* t : app->track().tracks())
                EXPECT_FALSE(t->trackMix().quiet) << t->getTrackName();
            ASSERT_EQ(app.told->told.size(), 1u);
            const auto& message = app.told->told[0].message;
            EXPECT_TRUE(message.contains(c.said)) << message;
            EXPECT_FALSE(message.contains("holds 4")) << message;
            // A path the damage changed is said as the damage, never as a
            // file that is gone (it is there).
            EXPECT_FALSE(message.contains("its file is gone")) << message;
        }
        EXPECT_TRUE(logSince(before).contains(c.said)) << logSince(before);

        // The quit kept every track where it lies, by its file.
        juce::FileInputStream in(kept.state);
        const auto again = readSessionContents(in);
        ASSERT_TRUE(again.valid);
        ASSERT_EQ(again.records.size(), 3u);
        EXPECT_EQ(again.count, 3);
        for (const int i : c.open)
            EXPECT_TRUE(std::any_of(again.records.begin(), again.records.end(),
                                    [&](const SessionTrack& r) { return r.path == kept.files[i]; }))
                << kept.files[i];
        if (c.open.size() == 3)
        {
            EXPECT_TRUE(again.problems.isEmpty()) << again.problems.joinIntoString(" / ");
            continue;
        }
        // The path that is not UTF-8 went back as it came; in a file as the
        // quit wrote it, it is what the file holds, no damage (said as a held
        // track is).
        const auto held = std::find_if(again.records.begin(), again.records.end(),
                                       [](const SessionTrack& r) { return r.pathBytes.getSize() > 0; });
        ASSERT_NE(held, again.records.end());
        EXPECT_EQ(held->pathBytes, juce::MemoryBlock(static_cast<const char*>(bytes.getData()) + places[1].start,
                                                     places[1].sizeAt - 1 - places[1].start));
        EXPECT_TRUE(held->damage.isEmpty()) << held->damage;
    }
}

// A kept tracks' file of a newer Sorvane Voriz, sound by its checksum, was
// opened as this version's (its records read as version 2's), said to have
// a damaged version and rewritten as version 2 at the quit. It opens
// nothing, is said over the roll and is set aside as it came.
TEST(AppKeptTracks, ANewerVersionsTracksAreSetAsideUntouched)
{
    TempFolder temp;
    const KeptThree kept(temp.folder);
    for (const int32_t version : { 3, 1000 })
    {
        SCOPED_TRACE(version);
        auto bytes = kept.bytes;
        std::memcpy(static_cast<char*>(bytes.getData()) + 4, &version, 4);
        const auto body = bytes.getSize() - 8;
        const auto crc = stateindex::crc32(static_cast<const uint8_t*>(bytes.getData()), body);
        std::memcpy(static_cast<char*>(bytes.getData()) + body + 4, &crc, 4);
        ASSERT_TRUE(kept.state.replaceWithData(bytes.getData(), bytes.getSize()));
        const auto aside = temp.folder.getChildFile("App.state.set-aside");
        aside.deleteFile();
        Devices devices;
        {
            App app(devices, kept.state);
            ASSERT_TRUE(app.start());
            for (const auto& f : kept.files)
                EXPECT_FALSE(app.paths().contains(f)) << f;
            auto& notice = windowOf(*app).headerArea().notice();
            ASSERT_TRUE(runUntil([&] { return notice.isVisible(); })) << "said over the roll";
            EXPECT_TRUE(notice.text.contains("is the tracks of a newer Sorvane Voriz (version " +
                                             juce::String(version) + ")"))
                << notice.text;
        }
        juce::MemoryBlock asideBytes;
        ASSERT_TRUE(aside.loadFileAsData(asideBytes));
        EXPECT_TRUE(asideBytes == bytes) << "set aside as it came";
    }
}

// What the app sends its output device is sound whatever reaches it.
TEST(AppOutput, TheGuardSilencesWhatIsNoNumberAndHoldsFullScale)
{
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> left { 0.5f, std::nanf(""), inf, -inf, 3.0f, -1e30f, -0.25f, 1.0f };
    std::vector<float> right(left.rbegin(), left.rend());
    float* channels[] = { left.data(), right.data() };
    EXPECT_EQ(guardOutput(channels, 2, static_cast<int>(left.size())), 10);
    const std::vector<float> want { 0.5f, 0.0f, 0.0f, 0.0f, 1.0f, -1.0f, -0.25f, 1.0f };
    EXPECT_EQ(left, want);
    EXPECT_EQ(right, std::vector<float>(want.rbegin(), want.rend()));
}

// A file named on the command line at every start, the app keeping its
// track between starts, was added as another copy of that track each time
// (the kept file doubling with it). A file that is a track already opens as
// that track.
TEST(AppKeptTracks, AFileNamedAtEveryStartOpensAsTheTrackItIs)
{
    TempFolder temp;
    const auto take = writeTake(temp.folder, "Verse.wav");
    const auto state = temp.folder.getChildFile("App.state");
    // (Named as a shell in another folder names it: through "..".)
    const auto named = temp.folder.getChildFile("sub").getFullPathName() + "/../Verse.wav";
    ASSERT_TRUE(temp.folder.getChildFile("sub").createDirectory());
    juce::int64 firstSize = 0;
    for (int start = 1; start <= 3; ++start)
    {
        SCOPED_TRACE("start " + std::to_string(start));
        Devices devices;
        {
            App app(devices, state, { start == 2 ? named : take.getFullPathName() });
            ASSERT_TRUE(app.start());
            EXPECT_EQ(app->track().tracks().size(), 1u);
        }
        if (start == 1)
            firstSize = state.getSize();
        EXPECT_EQ(state.getSize(), firstSize);
    }
}

// The "shorter than its header says" remark was made part of the take's
// name, which the header and the saved transcription then showed. It is
// said in the notice; the name is the file's.
TEST(AppKeptTracks, ATakesDamageIsNoPartOfItsName)
{
    if (!takewindow::modelsAndTakeHere(SV_SHARED_DIR "/fixtures/takes/vocadito_10.wav"))
        GTEST_SKIP() << "no models folder";
    takewindow::useBuiltModels();
    TempFolder temp;
    const auto take = writeTake(temp.folder, "Short.wav", 1.0);
    {
        // Its header made to claim twice what it holds.
        juce::MemoryBlock bytes;
        ASSERT_TRUE(take.loadFileAsData(bytes));
        auto* data = static_cast<char*>(bytes.getData());
        const auto at = std::search(data, data + bytes.getSize(), "data", "data" + 4) - data;
        uint32_t held = 0;
        std::memcpy(&held, data + at + 4, 4);
        const uint32_t claimed = held * 2;
        std::memcpy(data + at + 4, &claimed, 4);
        ASSERT_TRUE(take.replaceWithData(bytes.getData(), bytes.getSize()));
    }
    Devices devices;
    App app(devices, {}, { take.getFullPathName() });
    ASSERT_TRUE(app.start());
    auto& track = app->track();
    ASSERT_TRUE(takewindow::pumpUntil([&] { return track.currentResult() != nullptr; }));
    EXPECT_EQ(juce::String::fromUTF8(track.currentResult()->name.c_str()), "Short.wav");
    auto& notice = windowOf(*app).headerArea().notice();
    ASSERT_TRUE(runUntil([&] { return notice.isVisible(); }));
    EXPECT_TRUE(notice.text.startsWith("Shorter than its header says")) << notice.text;
}
// A second start of the app (a file opened from the desktop, the launcher
// clicked again) opened a second window on the same kept tracks; the one
// closed last wrote its tracks over the other's (an empty window's: 12
// bytes, every track gone). A second start hands its files to the app
// running, which opens them as if dropped on its window, and ends without a
// window of its own; closed, the app keeps every track.
TEST(AppKeptTracks, ASecondStartHandsItsFilesToTheAppRunning)
{
    TempFolder home;
    const auto verse = writeTake(home.folder, "Verse.wav");
    const auto chorus = writeTake(home.folder, "Chorus.wav");
    AppProcess first(home.folder, { verse.getFullPathName().toStdString() }, "first.txt", false);
    ASSERT_GT(first.pid, 0);
    const auto window = first.window();
    ASSERT_NE(window, 0u) << first.printed();
    const auto titled = [&](const char* take) {
        return runUntil([&] { return xWindowTitle(window).rfind(take, 0) == 0 || !first.running(); }) &&
               first.running();
    };
    ASSERT_TRUE(titled("Verse.wav")) << xWindowTitle(window) << "\n" << first.printed();

    // Started again with another file, and once more with none.
    for (const std::string& named : { chorus.getFullPathName().toStdString(), std::string() })
    {
        SCOPED_TRACE(named.empty() ? "no file" : named);
        AppProcess second(home.folder, named.empty() ? std::vector<std::string>() : std::vector<std::string> { named },
                          "second.txt", false);
        ASSERT_GT(second.pid, 0);
        ASSERT_TRUE(runUntil([&] { return !second.running(); })) << "the second start ends by itself";
        EXPECT_TRUE(WIFEXITED(second.endStatus()) && WEXITSTATUS(second.endStatus()) == 0) << second.printed();
        EXPECT_TRUE(first.running());
    }
    // The running app opened the file as a drop would, and shows it.
    ASSERT_TRUE(titled("Chorus.wav")) << xWindowTitle(window) << "\n" << first.printed();

    ASSERT_EQ(::kill(first.pid, SIGTERM), 0);
    const int status = first.waitForEnd();
    ASSERT_TRUE(WIFEXITED(status)) << first.printed();
    juce::FileInputStream in(home.folder.getChildFile("xdg-config/Sorvane Voriz/App.state"));
    ASSERT_TRUE(in.openedOk());
    const auto kept = readSessionContents(in);
    juce::StringArray paths;
    for (const auto& r : kept.records)
        paths.add(juce::File(r.path).getFileName());
    EXPECT_EQ(paths, juce::StringArray({ "Verse.wav", "Chorus.wav" }));
}

// Where two apps run on the same kept tracks all the same (the one-app lock
// could not be had), the one that quits last keeps the other's tracks with
// its own: an empty window's quit wrote 12 bytes over them.
TEST(AppKeptTracks, TwoAppsAtOnceKeepEachOthersTracks)
{
    TempFolder temp;
    const auto verse = writeTake(temp.folder, "Verse.wav");
    const auto chorus = writeTake(temp.folder, "Chorus.wav");
    const auto state = temp.folder.getChildFile("App.state");
    Devices devices;
    {
        App old(devices, state, { chorus.getFullPathName() });
        ASSERT_TRUE(old.start());
    }
    App first(devices, state, { verse.getFullPathName() });
    ASSERT_TRUE(first.start());
    App second(devices, state);
    ASSERT_TRUE(second.start());
    // The second has the kept track alone; the first has another as well.
    ASSERT_EQ(second.paths(), juce::StringArray(chorus.getFullPathName()));
    first->track().tracks()[1]->setTrackName("Verse, edited");
    first.app.reset();
    second.app.reset();

    juce::FileInputStream in(state);
    const auto kept = readSessionContents(in);
    juce::StringArray paths, names;
    for (const auto& r : kept.records)
    {
        paths.add(r.path);
        names.add(r.name);
    }
    EXPECT_EQ(paths, juce::StringArray(chorus.getFullPathName(), verse.getFullPathName()));
    EXPECT_TRUE(names.contains("Verse, edited"));
}
// A kept track that did not open was named by its file alone and had no tab
// to show it was there; the choice of other tracks drawn behind was gone at
// the next start. The track's tab shows it, a click on it says why with its
// folder, and the choice is kept.
TEST(AppKeptTracks, AHeldTrackHasATabAndTheTracksBehindAreKept)
{
    TempFolder temp;
    const auto one = writeTake(temp.folder, "One.wav");
    const auto two = writeTake(temp.folder, "Two.wav");
    const auto state = temp.folder.getChildFile("App.state");
    Devices devices;
    {
        App app(devices, state, { one.getFullPathName(), two.getFullPathName() });
        ASSERT_TRUE(app.start());
        auto& tabs = windowOf(*app).trackArea().tabs();
        ASSERT_TRUE(runUntil([&] { return tabs.isShowing() && tabs.contents().tabs.size() == 2; }));
        ASSERT_FALSE(tabs.contents().behind);
        tabs.onBehindMenu(true); // the behind button, with two tracks a switch
        ASSERT_TRUE(tabs.contents().behind);
    }
    ASSERT_TRUE(two.moveFileTo(temp.folder.getChildFile("Two.away")));

    App app(devices, state);
    ASSERT_TRUE(app.start());
    ASSERT_EQ(app->track().tracks().size(), 1u);
    ASSERT_EQ(app.told->told.size(), 1u);
    EXPECT_TRUE(app.told->told[0].message.startsWith(two.getFullPathName() + ": its file is gone"))
        << app.told->told[0].message;
    auto& w = windowOf(*app);
    auto& tabs = w.trackArea().tabs();
    ASSERT_TRUE(runUntil([&] { return tabs.isShowing() && tabs.contents().tabs.size() == 2; })) << "a tab each";
    const auto held = tabs.contents().tabs[1];
    EXPECT_EQ(held.track, nullptr);
    EXPECT_EQ(held.name, "Two.wav");
    EXPECT_EQ(held.state, "not open");
    EXPECT_TRUE(tabs.contents().behind) << "as the last run left it";

    // A click on its tab says why it is not open.
    auto* peer = tabs.getPeer();
    ASSERT_NE(peer, nullptr);
    ASSERT_EQ(tabs.tabAreas().size(), 2u);
    const auto at = peer->getComponent().getLocalPoint(&tabs, tabs.tabAreas()[1].getCentre()).toFloat();
    const auto now = juce::Time::currentTimeMillis();
    using Source = juce::MouseInputSource::InputSourceType;
    peer->handleMouseEvent(Source::mouse, at, juce::ModifierKeys(), juce::MouseInputSource::defaultPressure,
                           juce::MouseInputSource::defaultOrientation, now);
    peer->handleMouseEvent(Source::mouse, at, juce::ModifierKeys::leftButtonModifier,
                           juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now + 1);
    peer->handleMouseEvent(Source::mouse, at, juce::ModifierKeys(), juce::MouseInputSource::defaultPressure,
                           juce::MouseInputSource::defaultOrientation, now + 2);
    ASSERT_EQ(app.told->told.size(), 2u);
    EXPECT_TRUE(app.told->told[1].message.startsWith(two.getFullPathName() + ": its file is gone"))
        << app.told->told[1].message;
    ASSERT_TRUE(Settings::instance().set("appTracksBehind", ""));
}

namespace
{
/** What lies beside `state` set aside: "App.state.set-aside" and its
    numbered siblings, by name. */
juce::Array<juce::File> setAsideBeside(const juce::File& state)
{
    auto found = state.getParentDirectory().findChildFiles(juce::File::findFiles, false,
                                                           state.getFileName() + "*.set-aside");
    found.sort();
    return found;
}

bool holds(const juce::File& file, const juce::MemoryBlock& bytes)
{
    juce::MemoryBlock now;
    return file.loadFileAsData(now) && now == bytes;
}

juce::StringArray keptPaths(const juce::File& state)
{
    juce::FileInputStream in(state);
    juce::StringArray paths;
    for (const auto& r : readSessionContents(in).records)
        paths.add(r.path);
    return paths;
}
} // namespace

// Kept tracks holding a record whose path is a text of 16 MiB with no file
// there (and whose name is of 1 MB): the window drew the whole path as its
// tab's name and died at every start until the user deleted the file, and
// the start's message and its log line carried the whole path. Each now
// shows it shortened, its start and its file's name; the file keeps it
// byte for byte.
TEST(AppKeptTracks, AHeldTrackWithAPathOfSixteenMebibytesStartsAndShowsItShortened)
{
    TempFolder temp;
    const auto one = writeTake(temp.folder, "One.wav");
    const auto two = writeTake(temp.folder, "Two.wav");
    const auto state = temp.folder.getChildFile("App.state");
    Devices devices;
    {
        App app(devices, state, { one.getFullPathName(), two.getFullPathName() });
        ASSERT_TRUE(app.start());
    }
    const size_t limit = 16777216;
    std::string longPath = "/take " + std::string(limit - 14, 'a') + " end.wav";
    {
        juce::FileInputStream in(state);
        auto records = readSessionContents(in).records;
        ASSERT_EQ(records.size(), 2u);
        SessionTrack held;
        held.path = juce::String::fromUTF8(longPath.data(), static_cast<int>(longPath.size()));
        held.state = records[1].state;
        held.name = juce::String::repeatedString("b", 1000000);
        records.insert(records.begin() + 1, held);
        juce::MemoryOutputStream out;
        writeSessionContents(out, records, {});
        ASSERT_TRUE(state.replaceWithData(out.getData(), out.getDataSize()));
    }

    const auto before = logSize();
    {
        App app(devices, state);
        ASSERT_TRUE(app.start());
        EXPECT_EQ(app.paths(), juce::StringArray(one.getFullPathName(), two.getFullPathName()));
        auto& w = windowOf(*app);
        auto& tabs = w.trackArea().tabs();
        ASSERT_TRUE(runUntil([&] { return tabs.isShowing() && tabs.tabAreas().size() == 3; })) << "a tab each";
        const auto image = w.createComponentSnapshot(w.getLocalBounds());
        EXPECT_GT(image.getWidth(), 0);
        for (const auto& area : tabs.tabAreas())
            EXPECT_LT(area.getRight(), tabs.mixArea().getX()) << "clear of the Mix and Solo buttons";

        ASSERT_EQ(app.told->told.size(), 1u);
        const auto& message = app.told->told[0].message;
        EXPECT_LT(message.length(), 1000);
        EXPECT_TRUE(message.startsWith("/take aaa")) << message.substring(0, 200);
        EXPECT_TRUE(message.contains("aaa end.wav: its file is gone")) << message.substring(0, 400);
        const auto log = logSince(before);
        EXPECT_LT(log.length(), 20000) << "the log's lines shortened too";
        EXPECT_TRUE(log.contains("aaa end.wav: its file is gone")) << log.substring(0, 400);
    }
    const auto paths = keptPaths(state);
    ASSERT_EQ(paths.size(), 3);
    EXPECT_EQ(paths[2].getNumBytesAsUTF8(), limit) << "kept whole for the next start, after the open tracks";
}

// A kept tracks' file whose first bytes were damaged beyond one byte (two
// bytes of its magic changed, a disk block of zeros at its head) was read as
// one track's saved project: "This track's saved project could not be
// read", the files named on the command line or handed over by a later
// start dropped with nothing said, and the quit wrote the window's one
// track over the file: three tracks and their edits were on disk nowhere.
// A file that is neither kept tracks nor a sound project state of an
// earlier app is set aside whole and said over the roll; the app starts
// without it and takes files as usual, and the set-aside file stays as it
// came. (A sound single project state, as an earlier app kept it, is still
// put back.)
TEST(AppKeptTracks, AFileThatIsNoKeptTracksIsSetAsideWholeAndTheAppTakesFilesAsUsual)
{
    TempFolder temp;
    const KeptThree kept(temp.folder);
    const auto verse = writeTake(temp.folder, "Verse.wav");
    const auto chorus = writeTake(temp.folder, "Chorus.wav");
    struct Case
    {
        const char* name;
        std::function<void(juce::MemoryBlock&)> damage;
    };
    const Case cases[] = {
        { "the magic two bytes off (XVSX)",
          [](juce::MemoryBlock& b) {
              setByte(b, 0, 'X');
              setByte(b, 3, 'X');
          } },
        { "a disk block of zeros at its head",
          [](juce::MemoryBlock& b) { std::memset(b.getData(), 0, std::min<size_t>(4096, b.getSize())); } },
        { "its first twelve bytes zeros", [](juce::MemoryBlock& b) { std::memset(b.getData(), 0, 12); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const auto& f : setAsideBeside(kept.state))
            f.deleteFile();
        auto bytes = kept.bytes;
        c.damage(bytes);
        ASSERT_TRUE(kept.state.replaceWithData(bytes.getData(), bytes.getSize()));
        Devices devices;
        {
            App app(devices, kept.state, { verse.getFullPathName() });
            ASSERT_TRUE(app.start());
            EXPECT_EQ(app.paths(), juce::StringArray(verse.getFullPathName())) << "the named file opened";
            auto& notice = windowOf(*app).headerArea().notice();
            ASSERT_TRUE(runUntil([&] { return notice.isVisible(); })) << "said over the roll";
            EXPECT_EQ(notice.title, "Your kept tracks could not be put back: the app started without them");
            EXPECT_TRUE(notice.text.contains("It was kept beside it as App.state.set-aside")) << notice.text;
            EXPECT_TRUE(notice.text.contains("no kept tracks this Sorvane Voriz can read")) << notice.text;
            // A later start hands a file over: it opens too.
            app->openHandedFiles({ chorus.getFullPathName() });
            EXPECT_EQ(app.paths(), juce::StringArray(verse.getFullPathName(), chorus.getFullPathName()));
        }
        EXPECT_EQ(keptPaths(kept.state), juce::StringArray(verse.getFullPathName(), chorus.getFullPathName()));
        const auto aside = setAsideBeside(kept.state);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(holds(aside[0], bytes)) << "set aside as it came";
    }

    // What an earlier app kept, one sound project state, is put back.
    juce::MemoryBlock single;
    {
        Devices devices;
        App app(devices, {}, { verse.getFullPathName() });
        ASSERT_TRUE(app.start());
        app->track().setTrackName("Verse, kept alone");
        single = app->track().projectState();
    }
    for (const auto& f : setAsideBeside(kept.state))
        f.deleteFile();
    ASSERT_TRUE(kept.state.replaceWithData(single.getData(), single.getSize()));
    Devices devices;
    App app(devices, kept.state);
    ASSERT_TRUE(app.start());
    EXPECT_EQ(app->track().tracks().size(), 1u);
    EXPECT_TRUE(setAsideBeside(kept.state).isEmpty());
}

// A kept tracks' file whose check ending failed was read, the loss said by
// a sentence naming no track, and the quit wrote what was read over it: no
// copy of the file as it came was anywhere. It is kept beside the file
// before anything is written over it, a later one beside the earlier (never
// over it), and the start names each track with what may have changed.
TEST(AppKeptTracks, AFileWhoseCheckFailsIsKeptAsItCameAndEachTrackIsNamed)
{
    TempFolder temp;
    const KeptThree kept(temp.folder);
    const auto places = recordPlaces(kept.bytes);
    ASSERT_EQ(places.size(), 3u);
    const auto at = [&](size_t p) { return static_cast<uint8_t>(kept.bytes[p]); };
    struct Case
    {
        const char* name;
        size_t place;
        uint8_t value;
        const char* said; // a line of the window's message
    };
    // (The second record's name "Two" lies just before its level.)
    const Case cases[] = {
        { "a letter of a name", places[1].levelAt - 3, 'x', "Two.wav: named \"Txo\", at 0.0 dB" },
        { "a level's lowest byte", places[2].levelAt, static_cast<uint8_t>(at(places[2].levelAt) ^ 0x10),
          "Three.wav: named \"Three\", at -3.0 dB" },
        { "a byte of the checksum", kept.bytes.getSize() - 1, static_cast<uint8_t>(at(kept.bytes.getSize() - 1) ^ 1),
          "One.wav: named \"One\", at 0.0 dB" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const auto& f : setAsideBeside(kept.state))
            f.deleteFile();
        auto bytes = kept.bytes;
        setByte(bytes, c.place, c.value);
        // Twice: a second start on a file damaged again sets it aside too.
        for (int start = 1; start <= 2; ++start)
        {
            SCOPED_TRACE("start " + std::to_string(start));
            if (start == 2)
                setByte(bytes, places[1].levelAt + 4, 1); // the second made quiet
            ASSERT_TRUE(kept.state.replaceWithData(bytes.getData(), bytes.getSize()));
            const auto before = logSize();
            Devices devices;
            {
                App app(devices, kept.state);
                ASSERT_TRUE(app.start());
                EXPECT_EQ(app.paths(), kept.files);
                ASSERT_EQ(app.told->told.size(), 1u);
                const auto& message = app.told->told[0].message;
                EXPECT_TRUE(message.contains(c.said)) << message;
                EXPECT_TRUE(message.contains("may not be as they were saved")) << message;
                const auto asideName = start == 1 ? "App.state.set-aside" : "App.state (2).set-aside";
                EXPECT_TRUE(message.contains("The file as it came is kept beside it as " + juce::String(asideName)))
                    << message;
                const auto aside = setAsideBeside(kept.state);
                ASSERT_EQ(aside.size(), start) << "one more, none written over";
                EXPECT_TRUE(holds(kept.state.getSiblingFile(asideName), bytes)) << "kept as it came";
            }
            EXPECT_TRUE(logSince(before).contains(c.said)) << logSince(before);
        }
        // The first set-aside is the file as it first came.
        auto first = kept.bytes;
        setByte(first, c.place, c.value);
        EXPECT_TRUE(holds(kept.state.getSiblingFile("App.state.set-aside"), first));
    }

    // A sound file sets nothing aside, and a start on a damaged file whose
    // copy is beside it already adds none.
    for (const auto& f : setAsideBeside(kept.state))
        f.deleteFile();
    auto bytes = kept.bytes;
    setByte(bytes, places[1].levelAt - 3, 'x');
    for (int start = 1; start <= 2; ++start)
    {
        ASSERT_TRUE(kept.state.replaceWithData(bytes.getData(), bytes.getSize()));
        Devices devices;
        App app(devices, kept.state);
        ASSERT_TRUE(app.start());
    }
    EXPECT_EQ(setAsideBeside(kept.state).size(), 1);
    Devices devices;
    {
        App app(devices, kept.state);
        ASSERT_TRUE(app.start());
        EXPECT_TRUE(app.told->told.empty());
    }
    EXPECT_EQ(setAsideBeside(kept.state).size(), 1);
}

// A kept tracks' file cut after its first track, or whose head was zeroed,
// lost tracks nothing in the file could name any more ("It says it holds 3
// tracks and holds 1"), and a changed byte of a name was said by a sentence
// naming no track. The quit lists its tracks in an index beside the file:
// a start on a damaged file names each track the file lost, and each name
// or level it reads otherwise than it was kept.
TEST(AppKeptTracks, WhatADamagedFileLostIsNamedFromTheIndexBesideIt)
{
    TempFolder temp;
    const KeptThree kept(temp.folder);
    const auto places = recordPlaces(kept.bytes);
    ASSERT_EQ(places.size(), 3u);
    ASSERT_TRUE(kept.state.getSiblingFile("App.state.index").existsAsFile()) << "written by the quit";
    const auto lost = [&](int i, const char* name, const char* level) {
        return juce::File(kept.files[i]).getFileName() + ", named \"" + name + "\", at " + level + ", its file " +
               kept.files[i];
    };
    struct Case
    {
        const char* name;
        std::function<void(juce::MemoryBlock&)> damage;
        juce::StringArray said; // in the window's message, or over the roll
        bool overTheRoll;
    };
    const Case cases[] = {
        // (Its end gone, nothing tells the index is of this file: what it
        // lists is said as what may have been lost.)
        { "cut after the first track", [&](juce::MemoryBlock& b) { b.setSize(places[1].start); },
          { "It says it holds 3 tracks and holds 1: its end is gone, and with it 2 tracks (each with its file's "
            "path, notes, edits, name and level)",
            lost(1, "Two", "0.0 dB") + ", with its notes and edits: the list kept beside the file names it, and the "
                                       "file as read does not hold it",
            lost(2, "Three", "-3.0 dB") + ", with its notes and edits: the list kept beside the file names it",
            "if it is, the track was lost with the cut" },
          false },
        { "a letter of a name changed", [&](juce::MemoryBlock& b) { setByte(b, places[1].levelAt - 3, 'x'); },
          { "Two.wav: named \"Txo\" as read, \"Two\" when it was kept" }, false },
        { "its head zeroed", [](juce::MemoryBlock& b) { std::memset(b.getData(), 0, 16); },
          { lost(0, "One", "0.0 dB") + ", with its notes and edits, is in the file set aside, not open",
            lost(2, "Three", "-3.0 dB") + ", with its notes and edits, is in the file set aside" },
          true },
        // (Two bytes of the version field read as a newer version's file.)
        { "two bytes of its version changed",
          [](juce::MemoryBlock& b) {
              setByte(b, 6, 0x29);
              setByte(b, 7, 0x07);
          },
          { lost(0, "One", "0.0 dB") + ", with its notes and edits, is in the file set aside, not open",
            lost(2, "Three", "-3.0 dB") + ", with its notes and edits, is in the file set aside" },
          true },
        { "cut inside its header", [](juce::MemoryBlock& b) { b.setSize(8); },
          { lost(1, "Two", "0.0 dB") + ": the list kept beside the file names it",
            "if it is, the track is in the file set aside, not open" },
          true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto bytes = kept.bytes;
        c.damage(bytes);
        ASSERT_TRUE(kept.state.replaceWithData(bytes.getData(), bytes.getSize()));
        Devices devices;
        App app(devices, kept.state);
        ASSERT_TRUE(app.start());
        juce::String text;
        if (c.overTheRoll)
        {
            auto& notice = windowOf(*app).headerArea().notice();
            ASSERT_TRUE(runUntil([&] { return notice.isVisible(); }));
            text = notice.text;
        }
        else
        {
            ASSERT_EQ(app.told->told.size(), 1u);
            text = app.told->told[0].message;
        }
        for (const auto& line : c.said)
            EXPECT_TRUE(text.contains(line)) << line << "\n in: " << text;
        app.app.reset();
        // Back as the first quit left it, the index with it, for the next
        // case.
        ASSERT_TRUE(kept.state.replaceWithData(kept.bytes.getData(), kept.bytes.getSize()));
        for (const auto& f : setAsideBeside(kept.state))
            f.deleteFile();
        App again(devices, kept.state);
        ASSERT_TRUE(again.start());
    }
}

// The folder the app keeps its tracks in taking no new files (a read-only
// file system), the tracks opened in a run were lost at its quit, said only
// in the log. The window says so over the roll: at the start when tracks
// were put back or named, or as the first track is added.
TEST(AppKeptTracks, AKeptTracksFolderThatTakesNoFilesIsSaidOverTheRoll)
{
    TempFolder temp;
    const auto folder = temp.folder.getChildFile("kept");
    ASSERT_TRUE(folder.createDirectory());
    const auto take = writeTake(temp.folder, "Verse.wav");
    const auto state = folder.getChildFile("App.state");
    const juce::String title = "This window's tracks cannot be kept";
    for (const bool keptBefore : { true, false })
    {
        SCOPED_TRACE(keptBefore ? "tracks kept before" : "nothing kept before");
        state.deleteFile();
        Devices devices;
        if (keptBefore)
        {
            App app(devices, state, { take.getFullPathName() });
            ASSERT_TRUE(app.start());
        }
        juce::MemoryBlock was;
        state.loadFileAsData(was);
        ReadOnlyFolder readOnly(folder);
        if (!readOnly.readOnly())
            GTEST_SKIP() << readOnly.why;
        {
            App app(devices, state);
            ASSERT_TRUE(app.start());
            auto& notice = windowOf(*app).headerArea().notice();
            if (!keptBefore)
            {
                ASSERT_TRUE(app.paths().isEmpty() || app.paths()[0].isEmpty());
                app->openHandedFiles({ take.getFullPathName() });
            }
            ASSERT_TRUE(runUntil([&] { return notice.isVisible() && notice.title == title; }))
                << notice.title << " / " << notice.text;
            EXPECT_TRUE(notice.text.contains(folder.getFullPathName())) << notice.text;
            EXPECT_TRUE(notice.text.contains("Read-only file system")) << notice.text;
        }
        juce::MemoryBlock now;
        state.loadFileAsData(now);
        EXPECT_TRUE(now == was);
    }
}

// After a damaged head the app started empty and named the tracks once; the
// copy it set aside, opened by hand (Ctrl+Shift+O), said "Nothing opened
// ... (moved, from a newer Sorvane Voriz, or not a session)": the edits
// were on disk and out of reach. The notice naming the tracks says how to
// have them back, and the copy opened by hand is read as far as it goes,
// each repair said in the user's words.
TEST(AppKeptTracks, ACopySetAsideOpensByHandWithEveryTrackThatCanBeRead)
{
    TempFolder temp;
    const KeptThree kept(temp.folder);
    struct Case
    {
        const char* name;
        std::function<void(juce::MemoryBlock&)> damage;
        juce::StringArray opened; ///< the files that open, in order
    };
    const Case cases[] = {
        { "the magic two bytes off (XVSX)",
          [](juce::MemoryBlock& b) {
              setByte(b, 0, 'X');
              setByte(b, 3, 'X');
          },
          kept.files },
        { "its first twelve bytes zeros", [](juce::MemoryBlock& b) { std::memset(b.getData(), 0, 12); }, kept.files },
        // (The rest of One's path, after its first bytes, names no file:
        // One is held with its notes, the others open.)
        { "zeros into the first track's path",
          [](juce::MemoryBlock& b) { std::memset(b.getData(), 0, 14); },
          { kept.files[1], kept.files[2] } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const auto& f : setAsideBeside(kept.state))
            f.deleteFile();
        auto bytes = kept.bytes;
        c.damage(bytes);
        ASSERT_TRUE(kept.state.replaceWithData(bytes.getData(), bytes.getSize()));
        Devices devices;
        App app(devices, kept.state);
        ASSERT_TRUE(app.start());
        const auto aside = kept.state.getSiblingFile("App.state.set-aside");
        ASSERT_TRUE(holds(aside, bytes));
        auto& notice = windowOf(*app).headerArea().notice();
        ASSERT_TRUE(runUntil([&] { return notice.isVisible(); }));
        EXPECT_TRUE(notice.text.contains("To have its tracks back, press Ctrl+Shift+O (Open a session) and choose " +
                                         aside.getFullPathName()))
            << notice.text;

        windowOf(*app).openSession();
        ASSERT_EQ(app.told->choosers.size(), 1u);
        EXPECT_TRUE(app.told->choosers[0].pattern.contains("*.set-aside")) << "offered in the chooser";
        app.told->choosers[0].chosen(aside);
        EXPECT_EQ(app.paths(), c.opened);
        if (c.opened.size() == 3)
        {
            EXPECT_EQ(app.names(), juce::StringArray("One", "Two", "Three"));
            EXPECT_EQ(app->track().tracks()[2]->trackMix().levelDb, -3.0f);
        }
        ASSERT_EQ(app.told->told.size(), 1u);
        const auto& said = app.told->told[0];
        EXPECT_EQ(said.title, "The session was damaged: every track that could be read is open");
        EXPECT_TRUE(said.message.contains(c.opened.size() == 3 ? "Its first bytes were damaged: it did not read as a "
                                                                 "session. Its 3 tracks were read all the same"
                                                               : " bytes were damaged past reading"))
            << said.message;
        for (const char* words : { "named \"\"", "checksum", "line frames" })
            EXPECT_FALSE(said.message.contains(words)) << words << " in: " << said.message;
    }
}

// SIGTERM while a track was being transcribed held the app 9.7 to 33 s
// before it went: its quit waited for the transcription's next stop test,
// seconds away (a model loading, one model call), and a desktop kills an
// app a few seconds after asking it to go, every edit since its start lost.
// The quit asks every transcription and render to stop, keeps every track
// with what it has, and waits for none: here it is done while both tracks'
// transcriptions are held open (a test double: the transcriber waits for
// the test, a moment no real take holds for sure).
TEST(AppQuit, KeepsEveryTrackWithoutWaitingForARunningTranscription)
{
    TempFolder temp;
    const auto one = writeTake(temp.folder, "One.wav").getFullPathName();
    const auto two = writeTake(temp.folder, "Two.wav").getFullPathName();
    const auto state = temp.folder.getChildFile("App.state");
    struct Held
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        int entered = 0;
    };
    auto held = std::make_shared<Held>();
    const auto entered = [held] {
        const std::lock_guard<std::mutex> lock(held->mutex);
        return held->entered;
    };
    Devices devices;
    AppInstance::Options options;
    options.deviceTypes = devices.types();
    options.stateFile = state;
    options.files = { one, two };
    options.makeProcessor = [held] {
        Analysis::Seams seams;
        seams.transcribe = [held](const std::vector<float>&, double, const std::function<void(double)>& progress) {
            {
                std::unique_lock<std::mutex> lock(held->mutex);
                ++held->entered;
                held->changed.wait(lock, [&] { return held->released; });
            }
            progress(0.5); // gives up here when asked to stop
            return voice::Transcription {};
        };
        return createAppProcessor(std::move(seams));
    };
    auto app = std::make_unique<AppInstance>(std::move(options));
    ASSERT_TRUE(runUntil([&] { return app->started() && entered() == 2; }));
    const auto tracks = app->track().tracks();
    ASSERT_EQ(tracks.size(), 2u);
    tracks[1]->setTrackName("Two, renamed");

    EXPECT_TRUE(app->quit());
    EXPECT_TRUE(app->track().workRunning()) << "the transcriptions are still held open";
    juce::FileInputStream in(state);
    const auto kept = readSessionContents(in);
    ASSERT_TRUE(kept.valid);
    ASSERT_EQ(kept.records.size(), 2u);
    EXPECT_EQ(kept.records[0].path, one);
    EXPECT_EQ(kept.records[1].path, two);
    EXPECT_EQ(kept.records[1].name, "Two, renamed");

    {
        const std::lock_guard<std::mutex> lock(held->mutex);
        held->released = true;
    }
    held->changed.notify_all();
    juce::MemoryBlock atQuit;
    ASSERT_TRUE(state.loadFileAsData(atQuit));
    app.reset();
    EXPECT_TRUE(holds(state, atQuit)) << "kept once, by the quit";
}

// The window said one warning at a time, in a fixed order: in a folder that
// takes no files the settings' "could not be saved" never showed behind the
// tracks' notice; with a damaged head there as well, the notice said the
// file "could not be moved aside", then that each track "is in the file set
// aside", and "This window's tracks cannot be kept" never showed that run,
// so a file opened then was lost, said only in the log. Every warning in
// force is said, each in true words.
TEST(AppKeptTracks, InAFolderThatTakesNoFilesEveryWarningInForceIsSaid)
{
    const juce::String notKept = "This window's tracks cannot be kept";
    {
        SCOPED_TRACE("the settings and the tracks in one folder");
        TempFolder temp;
        const auto take = writeTake(temp.folder, "Verse.wav");
        auto& settings = Settings::instance();
        ASSERT_TRUE(settings.set("language", "de"));
        // (No lock file yet, as in a folder the store never wrote into.)
        settings.lock.getLockFile().deleteFile();
        const auto folder = settings.settingsFile.getParentDirectory();
        const auto state = folder.getChildFile("App.state");
        ReadOnlyFolder readOnly(folder);
        if (!readOnly.readOnly())
            GTEST_SKIP() << readOnly.why;
        Devices devices;
        App app(devices, state, { take.getFullPathName() });
        ASSERT_TRUE(app.start());
        EXPECT_FALSE(settings.set("language", "fr"));
        auto& notice = windowOf(*app).headerArea().notice();
        ASSERT_TRUE(runUntil([&] { return notice.isVisible() && notice.text.contains("Your settings"); }))
            << notice.title << " / " << notice.text;
        EXPECT_EQ(notice.title, notKept);
        EXPECT_TRUE(notice.text.contains("\n\nYour settings could not be saved\n")) << notice.text;
        EXPECT_TRUE(notice.text.contains("Sorvane Voriz.xml could not be written")) << notice.text;
        EXPECT_EQ(notice.headings, juce::StringArray("Your settings could not be saved"));
        app.app.reset();
        readOnly.writable();
        ASSERT_TRUE(settings.set("language", "de"));
        EXPECT_FALSE(state.exists());
    }
    {
        SCOPED_TRACE("a damaged head in a folder that takes no files");
        TempFolder temp;
        const KeptThree kept(temp.folder);
        const auto verse = writeTake(temp.folder, "Verse.wav");
        auto bytes = kept.bytes;
        std::memset(bytes.getData(), 0, 16);
        ASSERT_TRUE(kept.state.replaceWithData(bytes.getData(), bytes.getSize()));
        ReadOnlyFolder readOnly(temp.folder);
        if (!readOnly.readOnly())
            GTEST_SKIP() << readOnly.why;
        Devices devices;
        {
            App app(devices, kept.state);
            ASSERT_TRUE(app.start());
            auto& notice = windowOf(*app).headerArea().notice();
            ASSERT_TRUE(runUntil([&] { return notice.isVisible() && notice.text.contains(notKept); }))
                << notice.title << " / " << notice.text;
            EXPECT_EQ(notice.title, "Your kept tracks could not be put back: the app started without them");
            EXPECT_TRUE(notice.text.contains("It could not be moved aside (Read-only file system): it stays where "
                                             "it is, and the app started without its tracks"))
                << notice.text;
            EXPECT_TRUE(notice.text.contains("One.wav, named \"One\", at 0.0 dB, its file " + kept.files[0] +
                                             ", with its notes and edits, is in that file, not open"))
                << notice.text;
            EXPECT_FALSE(notice.text.contains("set aside")) << "nothing was set aside\n" << notice.text;
            EXPECT_TRUE(notice.text.contains("\n\n" + notKept + "\n")) << notice.text;
            EXPECT_EQ(notice.headings, juce::StringArray(notKept));
            app->openHandedFiles({ verse.getFullPathName() });
        }
        EXPECT_TRUE(holds(kept.state, bytes)) << "the file stays as it came";
    }
}

// Two apps on the same kept tracks without the one-app lock (a folder
// others may write into): the one closed last wrote its unchanged copy of a
// track over the other's edits, which survived only in a file set aside and
// said in the log. A track one app did not change takes the other's copy;
// only a track both changed sets the other's file aside, and the next start
// says so in the window.
TEST(AppKeptTracks, TwoAppsAtOnceTakeEachOthersChangesAndOnlyWhatBothChangedIsSetAside)
{
    TempFolder temp;
    const auto one = writeTake(temp.folder, "One.wav");
    const auto two = writeTake(temp.folder, "Two.wav");
    const auto three = writeTake(temp.folder, "Three.wav");
    const auto state = temp.folder.getChildFile("App.state");
    // The models are in the user's folder for every run of this test or for
    // none: another test may have put them there, and then each app
    // transcribes its takes.
    const bool transcribes = takewindow::modelsAndTakeHere(SV_SHARED_DIR "/fixtures/takes/vocadito_10.wav");
    if (transcribes)
        takewindow::useBuiltModels();
    struct Case
    {
        const char* name;
        bool bothChangeThree;
    };
    for (const Case c : { Case { "each changes a track of its own", false },
                          Case { "both change the third", true } })
    {
        SCOPED_TRACE(c.name);
        state.deleteFile();
        for (const auto& f : setAsideBeside(state))
            f.deleteFile();
        Devices devices;
        {
            App old(devices, state, { one.getFullPathName(), two.getFullPathName(), three.getFullPathName() });
            ASSERT_TRUE(old.start());
            // Kept transcribed: a take kept before its transcription ended
            // is transcribed again by each app, a change of each of its own
            // (whether one ended before its quit was a race with the other's).
            if (transcribes)
                ASSERT_TRUE(runUntil([&] {
                    for (auto* t : old->track().tracks())
                        if (t->isTranscribing() || t->currentResult() == nullptr)
                            return false;
                    return true;
                })) << "each take transcribed";
        }
        juce::FileInputStream baseIn(state);
        const auto base = readSessionContents(baseIn);
        ASSERT_EQ(base.records.size(), 3u);
        App first(devices, state);
        ASSERT_TRUE(first.start());
        App second(devices, state);
        ASSERT_TRUE(second.start());
        ASSERT_EQ(first->track().tracks().size(), 3u);
        ASSERT_EQ(second->track().tracks().size(), 3u);
        first->track().tracks()[0]->setTrackName("One, by the first");
        second->track().tracks()[1]->setTrackMix({ -6.0f, false });
        if (c.bothChangeThree)
        {
            first->track().tracks()[2]->setTrackName("Three, by the first");
            second->track().tracks()[2]->setTrackName("Three, by the second");
        }
        first.app.reset();
        second.app.reset();

        juce::FileInputStream in(state);
        const auto kept = readSessionContents(in);
        ASSERT_EQ(kept.records.size(), 3u);
        EXPECT_EQ(kept.records[0].name, "One, by the first") << "the second did not change it";
        EXPECT_EQ(kept.records[1].levelDb, -6.0f) << "the first did not change it";
        EXPECT_EQ(kept.records[2].name, c.bothChangeThree ? juce::String("Three, by the second") : base.records[2].name);
        const auto aside = setAsideBeside(state);
        ASSERT_EQ(aside.size(), c.bothChangeThree ? 1 : 0);

        // The next start says what was set aside, once.
        for (int start = 1; start <= 2; ++start)
        {
            App next(devices, state);
            ASSERT_TRUE(next.start());
            if (!c.bothChangeThree || start == 2)
            {
                EXPECT_TRUE(next.told->told.empty());
                continue;
            }
            ASSERT_EQ(next.told->told.size(), 1u);
            const auto& message = next.told->told[0].message;
            EXPECT_TRUE(message.contains(three.getFullPathName() + ": changed in two Sorvane Voriz windows at once"))
                << message;
            EXPECT_TRUE(message.contains("App.state.set-aside")) << message;
            juce::FileInputStream asideIn(aside[0]);
            const auto theirs = readSessionContents(asideIn);
            ASSERT_EQ(theirs.records.size(), 3u);
            EXPECT_EQ(theirs.records[2].name, "Three, by the first") << "the other's copy kept";
        }
    }
}

// A track transcribed and put back draws its pictures again from its take,
// at the rate the app's output runs at, and its saved pictures change with
// nothing else (the overviews' rate 44,100 Hz made 48,000): the app closed
// last counted that a change of its own and set the other's edits of the
// track aside. A track whose work is as it was (every part of its state but
// the pictures, its name and mix) takes the other's copy.
TEST(AppKeptTracks, ATrackWhosePicturesAloneWereDrawnAgainTakesTheOtherAppsCopy)
{
    auto result = std::make_shared<AnalysisResult>();
    result->length = 2.0;
    voice::Note note;
    note.start = 0.5;
    note.length = 0.5;
    note.key = 60;
    note.pitch = 60.0;
    result->notes.push_back(note);
    result->overviewRate = 44100.0;
    ProjectState work;
    work.result = result;
    EmbeddedTakeCache cache;
    SessionTrack before;
    before.path = "/takes/Verse.wav";
    before.name = "Verse";
    before.state = writeProjectState(work, cache);
    // Its pictures drawn again here, nothing else changed.
    auto redrawn = std::make_shared<AnalysisResult>(*result);
    redrawn->overviewRate = 48000.0;
    work.result = redrawn;
    auto mine = before;
    mine.state = writeProjectState(work, cache);
    ASSERT_FALSE(mine.state == before.state);
    // The other app renamed it.
    auto theirs = before;
    theirs.name = "Verse, by the other";

    const auto merged = KeptTracksFile::merge({ before }, { mine }, { theirs });
    ASSERT_EQ(merged.records.size(), 1u);
    EXPECT_EQ(merged.records[0].name, "Verse, by the other");
    EXPECT_TRUE(merged.bothChanged.isEmpty());

    // An edit here too: both changed it, this app's copy is kept and said.
    work.edits[0].cents = 100.0;
    mine.state = writeProjectState(work, cache);
    const auto both = KeptTracksFile::merge({ before }, { mine }, { theirs });
    ASSERT_EQ(both.records.size(), 1u);
    EXPECT_TRUE(both.records[0].state == mine.state);
    EXPECT_EQ(both.bothChanged, juce::StringArray("/takes/Verse.wav"));
}
} // namespace keptapp


namespace keptapp
{
namespace
{
/** `bytes` with its check ending made to hold again, as a quit writes it. */
juce::MemoryBlock withSoundCheck(juce::MemoryBlock bytes)
{
    const auto n = bytes.getSize();
    const auto crc = stateindex::crc32(static_cast<const uint8_t*>(bytes.getData()), n - 4 - 4);
    for (int i = 0; i < 4; ++i)
        setByte(bytes, n - 4 + static_cast<size_t>(i), static_cast<uint8_t>(crc >> (8 * i)));
    return bytes;
}

/** The path bytes of each record of a session file, as it holds them. */
std::vector<std::string> pathBytesOf(const juce::File& state)
{
    juce::MemoryBlock bytes;
    state.loadFileAsData(bytes);
    std::vector<std::string> out;
    for (const auto& p : recordPlaces(bytes))
        out.emplace_back(static_cast<const char*>(bytes.getData()) + p.start, p.sizeAt - 1 - p.start);
    return out;
}
} // namespace

// A kept path whose bytes are not all UTF-8 is written back by the quit as
// it came, with a sound check: each start read that file as damage and set
// a copy aside (31 copies after 33 starts, until no more could be made and
// the quit wrote nothing). A file as the quit wrote it is set aside no more:
// its track that cannot open is said as a held track is, and the file is
// kept as it is.
TEST(AppKeptTracks, AFileAsTheQuitWroteItIsNeverSetAsideAgainForWhatItHolds)
{
    TempFolder temp;
    const KeptThree kept(temp.folder);
    const auto places = recordPlaces(kept.bytes);
    ASSERT_EQ(places.size(), 3u);
    struct Case
    {
        const char* name;
        size_t at;
        uint8_t value;
        bool soundCheck; // written as a quit writes it
        const char* held; // how the held track is said at a later start
    };
    // (The 'T' of "Two.wav" ends the second path.)
    const size_t twoInPath = places[1].sizeAt - 1 - 7;
    const Case cases[] = {
        { "a byte of Two's path not UTF-8, the check failing", twoInPath, 0xff, false, "not all UTF-8" },
        { "a byte of Two's path not UTF-8, the check sound", twoInPath, 0xff, true, "not all UTF-8" },
        { "Two's leading slash changed, the check sound", places[1].start, 'x', true, "not a full one" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const auto& f : setAsideBeside(kept.state))
            f.deleteFile();
        auto bytes = kept.bytes;
        setByte(bytes, c.at, c.value);
        if (c.soundCheck)
            bytes = withSoundCheck(bytes);
        ASSERT_TRUE(kept.state.replaceWithData(bytes.getData(), bytes.getSize()));
        const std::string damagedPath = pathBytesOf(kept.state)[1];
        for (int start = 1; start <= 3; ++start)
        {
            SCOPED_TRACE("start " + std::to_string(start));
            Devices devices;
            {
                App app(devices, kept.state);
                ASSERT_TRUE(app.start());
                EXPECT_EQ(app->track().tracks().size(), 2u) << "One and Three open";
                ASSERT_EQ(app.told->told.size(), 1u);
                const auto& message = app.told->told[0].message;
                const bool damageSaid = message.contains("was damaged");
                EXPECT_EQ(damageSaid, start == 1 && !c.soundCheck) << message;
                EXPECT_TRUE(message.contains(c.held)) << message;
            }
            // The bytes go back as they came, and no copy is made of a file
            // as the quit wrote it.
            const auto paths = pathBytesOf(kept.state);
            EXPECT_TRUE(std::find(paths.begin(), paths.end(), damagedPath) != paths.end());
            EXPECT_EQ(setAsideBeside(kept.state).size(), c.soundCheck ? 0 : 1);
        }
    }
}

// A file set aside whole (its head damaged) took "App.state(2).set-aside"
// beside the copies "App.state (2).set-aside" the start makes: two name
// schemes. And where no copy could be made (999 beside it), the quit wrote
// nothing and what the run opened was lost, said only in the log. One
// scheme; and a run whose tracks cannot be kept says so over the roll from
// its start, as a folder that takes no files does.
TEST(AppKeptTracks, CopiesTakeOneNameSchemeAndARunWhoseTracksCannotBeKeptSaysSoFromTheStart)
{
    TempFolder temp;
    const KeptThree kept(temp.folder);
    const auto take = writeTake(temp.folder, "Verse.wav");
    const auto aside = [&](const char* name) { return kept.state.getSiblingFile(name); };

    // Set aside whole with the first name taken.
    ASSERT_TRUE(aside("App.state.set-aside").replaceWithText("an earlier copy"));
    auto zeroed = kept.bytes;
    std::memset(zeroed.getData(), 0, 16);
    ASSERT_TRUE(kept.state.replaceWithData(zeroed.getData(), zeroed.getSize()));
    Devices devices;
    {
        App app(devices, kept.state);
        ASSERT_TRUE(app.start());
    }
    EXPECT_TRUE(holds(aside("App.state (2).set-aside"), zeroed));
    EXPECT_FALSE(aside("App.state(2).set-aside").exists());
    for (const auto& f : setAsideBeside(kept.state))
        f.deleteFile();

    // 999 copies beside it: a damaged file cannot be kept as it came.
    for (int number = 1; number <= 999; ++number)
        ASSERT_TRUE(aside(number == 1 ? "App.state.set-aside"
                                      : ("App.state (" + std::to_string(number) + ").set-aside").c_str())
                        .replaceWithText("x"));
    auto damaged = kept.bytes;
    setByte(damaged, recordPlaces(kept.bytes)[1].levelAt - 3, 'x');
    ASSERT_TRUE(kept.state.replaceWithData(damaged.getData(), damaged.getSize()));
    {
        App app(devices, kept.state);
        ASSERT_TRUE(app.start());
        auto& notice = windowOf(*app).headerArea().notice();
        // (Said at the window's first tick after the start, as every
        // warning in force is.)
        EXPECT_TRUE(
            runUntil([&] { return notice.isVisible() && notice.title == "This window's tracks cannot be kept"; }))
            << notice.title << " / " << notice.text;
        EXPECT_TRUE(notice.text.contains("999 copies")) << notice.text;
        app->openHandedFiles({ take.getFullPathName() });
    }
    EXPECT_TRUE(holds(kept.state, damaged)) << "left as it is";
    EXPECT_EQ(setAsideBeside(kept.state).size(), 999);
}

// The first kept track was put back over its file through its decoded path:
// a byte that is not UTF-8 came back as U+FFFD (its file then said to be
// gone though it is there) and a damaged leading "/" as no path at all. The
// first track keeps its bytes as every other does.
TEST(AppKeptTracks, TheFirstTracksPathKeepsItsBytes)
{
    TempFolder temp;
    const KeptThree kept(temp.folder);
    const auto places = recordPlaces(kept.bytes);
    ASSERT_EQ(places.size(), 3u);
    struct Case
    {
        const char* name;
        size_t at;
        uint8_t value;
    };
    // (The 'O' of "One.wav" ends the first path.)
    const Case cases[] = {
        { "a byte of One's path not UTF-8", places[0].sizeAt - 1 - 7, 0xff },
        { "One's leading slash changed", places[0].start, 'x' },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto bytes = kept.bytes;
        setByte(bytes, c.at, c.value);
        ASSERT_TRUE(kept.state.replaceWithData(bytes.getData(), bytes.getSize()));
        const std::string damagedPath = pathBytesOf(kept.state)[0];
        for (int start = 1; start <= 2; ++start)
        {
            SCOPED_TRACE("start " + std::to_string(start));
            Devices devices;
            {
                App app(devices, kept.state);
                ASSERT_TRUE(app.start());
                const auto open = app.paths();
                EXPECT_TRUE(open.contains(kept.files[1]) && open.contains(kept.files[2])) << open.joinIntoString(", ");
                EXPECT_FALSE(open.contains(kept.files[0]));
            }
            const auto paths = pathBytesOf(kept.state);
            ASSERT_EQ(paths.size(), 3u);
            EXPECT_TRUE(std::find(paths.begin(), paths.end(), damagedPath) != paths.end())
                << "kept as it came: " << paths[0] << " / " << paths[1] << " / " << paths[2];
        }
        for (const auto& f : setAsideBeside(kept.state))
            f.deleteFile();
    }
}
} // namespace keptapp

namespace keptapp
{
// An index from an earlier quit beside a damaged file made the start say
// "named "Lead verse" as read, "One" when it was kept" of a name the user
// gave since, and an index of another file said a track this file never
// held was lost. The index names what it lists as fact only beside the
// file it was written with; beside a file whose end is gone (nothing tells)
// it says what may have been lost as such; an index of another save names
// nothing.
TEST(AppKeptTracks, AnIndexOfAnotherSaveNamesNothingAsFact)
{
    TempFolder temp;
    const KeptThree kept(temp.folder);
    const auto index = kept.state.getSiblingFile("App.state.index");
    juce::MemoryBlock earlierIndex;
    ASSERT_TRUE(index.loadFileAsData(earlierIndex));
    const auto four = writeTake(temp.folder, "Four.wav");

    // The index of another file: one that held One and Four.
    const auto other = temp.folder.getChildFile("other").getChildFile("App.state");
    ASSERT_TRUE(other.getParentDirectory().createDirectory());
    Devices devices;
    {
        App app(devices, other, { kept.files[0], four.getFullPathName() });
        ASSERT_TRUE(app.start());
    }
    juce::MemoryBlock otherIndex;
    ASSERT_TRUE(other.getSiblingFile("App.state.index").loadFileAsData(otherIndex));

    // Renamed since the earlier index was written.
    {
        App app(devices, kept.state);
        ASSERT_TRUE(app.start());
        const char* names[] = { "Lead verse", "Second verse", "Third verse" };
        const auto tracks = app->track().tracks();
        ASSERT_EQ(tracks.size(), 3u);
        for (size_t i = 0; i < 3; ++i)
            tracks[i]->setTrackName(names[i]);
    }
    juce::MemoryBlock renamed, freshIndex;
    ASSERT_TRUE(kept.state.loadFileAsData(renamed));
    ASSERT_TRUE(index.loadFileAsData(freshIndex));
    const auto places = recordPlaces(renamed);
    ASSERT_EQ(places.size(), 3u);
    const auto letterChanged = [&] {
        auto b = renamed;
        setByte(b, places[1].levelAt - 3, 'x'); // "Second verse" reads "Second verxe"
        return b;
    }();
    auto cut = renamed;
    cut.setSize(places[1].start);

    struct Case
    {
        const char* name;
        const juce::MemoryBlock* file;
        const juce::MemoryBlock* beside;
        juce::StringArray said, notSaid;
    };
    const Case cases[] = {
        { "the earlier index beside a changed letter", &letterChanged, &earlierIndex, {},
          { "when it was kept", "\"One\"", "\"Two\"" } },
        { "another file's index beside a changed letter", &letterChanged, &otherIndex, {}, { "Four.wav" } },
        { "its own index beside a changed letter", &letterChanged, &freshIndex,
          { "Two.wav: named \"Second verxe\" as read, \"Second verse\" when it was kept" }, {} },
        { "another file's index beside the file cut after its first track", &cut, &otherIndex, {}, { "Four.wav" } },
        { "its own index beside the file cut after its first track", &cut, &freshIndex,
          { "Two.wav, named \"Second verse\", at 0.0 dB, its file " + kept.files[1] +
                ", with its notes and edits: the list kept beside the file names it",
            "if it is, the track was lost with the cut" },
          { "kept at the last quit" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(kept.state.replaceWithData(c.file->getData(), c.file->getSize()));
        ASSERT_TRUE(index.replaceWithData(c.beside->getData(), c.beside->getSize()));
        for (const auto& f : setAsideBeside(kept.state))
            f.deleteFile();
        const auto before = logSize();
        {
            App app(devices, kept.state);
            ASSERT_TRUE(app.start());
            ASSERT_EQ(app.told->told.size(), 1u);
            const auto& message = app.told->told[0].message;
            for (const auto& line : c.said)
                EXPECT_TRUE(message.contains(line)) << line << "\n in: " << message;
            for (const auto& line : c.notSaid)
                EXPECT_FALSE(message.contains(line)) << line << "\n in: " << message;
        }
        const auto logged = logSince(before);
        for (const auto& line : c.notSaid)
            EXPECT_FALSE(logged.contains(line)) << line << "\n in: " << logged;
    }
}

// A file cut inside its eight-byte ending (what an in-place write killed in
// its last bytes leaves): the ending's first bytes read as a fourth track
// ("SVCKC."), written back by the quit, and every later start said it could
// not be opened, "cut short before its notes". They are the ending cut
// short: the three tracks open, the cut is said, the file as it came is kept
// beside it, and the quit writes the three back alone.
TEST(AppKeptTracks, AFileCutInsideItsEndingHoldsNoTrackOfItsBytes)
{
    TempFolder temp;
    const KeptThree kept(temp.folder);
    const juce::StringArray names { "One", "Two", "Three" };
    for (size_t left = 1; left < 8; ++left)
    {
        SCOPED_TRACE(std::to_string(left) + " byte(s) of the ending left");
        auto bytes = kept.bytes;
        bytes.setSize(kept.bytes.getSize() - 8 + left);
        for (const auto& f : setAsideBeside(kept.state))
            f.deleteFile();
        ASSERT_TRUE(kept.state.replaceWithData(bytes.getData(), bytes.getSize()));
        Devices devices;
        {
            App app(devices, kept.state);
            ASSERT_TRUE(app.start());
            EXPECT_EQ(app.paths(), kept.files);
            EXPECT_EQ(app.names(), names);
            ASSERT_EQ(app.told->told.size(), 1u);
            const auto& told = app.told->told[0];
            EXPECT_FALSE(told.title.contains("did not open")) << told.title;
            EXPECT_FALSE(told.message.contains("SVC")) << told.message;
            EXPECT_TRUE(told.message.contains("Its last bytes, which tell whether it was changed since it was saved, "
                                              "were cut short"))
                << told.message;
            const auto aside = setAsideBeside(kept.state);
            ASSERT_EQ(aside.size(), 1);
            EXPECT_TRUE(holds(aside[0], bytes)) << "kept as it came";
        }
        EXPECT_EQ(keptPaths(kept.state), kept.files);
        App again(devices, kept.state);
        ASSERT_TRUE(again.start());
        EXPECT_EQ(again.paths(), kept.files);
        EXPECT_TRUE(again.told->told.empty()) << again.told->told[0].message;
    }
}

// A take held twice (a file named twice on the command line, then one of
// its tracks renamed and relevelled) and one damaged byte: the start said
// `Take.wav: named "Track 1" as read, "Track 2" when it was kept` and the
// same of its level, the index matched to the records by path alone. Each
// entry of the index is matched to its own record.
TEST(AppKeptTracks, ATakeHeldTwiceIsMatchedToItsOwnEntryOfTheIndex)
{
    TempFolder temp;
    const auto take = writeTake(temp.folder, "Take.wav");
    const auto state = temp.folder.getChildFile("App.state");
    Devices devices;
    {
        App app(devices, state, { take.getFullPathName(), take.getFullPathName() });
        ASSERT_TRUE(app.start());
        const auto tracks = app->track().tracks();
        ASSERT_EQ(tracks.size(), 2u);
        tracks[0]->setTrackName("Track 1");
        tracks[1]->setTrackName("Track 2");
        tracks[1]->setTrackMix({ -3.0f, false });
    }
    juce::MemoryBlock saved;
    ASSERT_TRUE(state.loadFileAsData(saved));
    const auto places = recordPlaces(saved);
    ASSERT_EQ(places.size(), 2u);
    struct Case
    {
        const char* name;
        size_t at;
        uint8_t value;
        juce::StringArray said, notSaid;
    };
    // (levelAt - 4 is the "k" of a name "Track N".)
    const Case cases[] = {
        { "the count changed", 8, 3, { "says it holds 3 tracks and holds 2" }, { "when it was kept" } },
        { "a letter of the first name changed", places[0].levelAt - 4, 'x',
          { "Take.wav: named \"Tracx 1\" as read, \"Track 1\" when it was kept" },
          { "\"Track 2\" when it was kept", "its level" } },
        { "a letter of the second name changed", places[1].levelAt - 4, 'x',
          { "Take.wav: named \"Tracx 2\" as read, \"Track 2\" when it was kept" },
          { "\"Track 1\" as read", "its level" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto bytes = saved;
        setByte(bytes, c.at, c.value);
        ASSERT_TRUE(state.replaceWithData(bytes.getData(), bytes.getSize()));
        for (const auto& f : setAsideBeside(state))
            f.deleteFile();
        const auto before = logSize();
        {
            App app(devices, state);
            ASSERT_TRUE(app.start());
            ASSERT_EQ(app.told->told.size(), 1u);
            const auto& message = app.told->told[0].message;
            for (const auto& line : c.said)
                EXPECT_TRUE(message.contains(line)) << line << "\n in: " << message;
            for (const auto& line : c.notSaid)
                EXPECT_FALSE(message.contains(line)) << line << "\n in: " << message;
            app.app.reset();
        }
        const auto logged = logSince(before);
        for (const auto& line : c.notSaid)
            EXPECT_FALSE(logged.contains(line)) << line << "\n in: " << logged;
        // Back as the first quit left it, the index with it.
        ASSERT_TRUE(state.replaceWithData(saved.getData(), saved.getSize()));
        App again(devices, state);
        ASSERT_TRUE(again.start());
    }
}

// Kept tracks cut after their first track, or with a letter of a name
// changed, with no index beside them of that file: "It says it holds 3
// tracks and holds 1: every one is kept" was all that was said of the two
// tracks gone with the cut, and nothing of the name, though a copy set aside
// at an earlier start held them. The start says how many went with the cut,
// and names what a copy beside it holds otherwise.
TEST(AppKeptTracks, WhatADamagedFileLostIsCountedAndNamedByAnEarlierCopy)
{
    TempFolder temp;
    const KeptThree kept(temp.folder);
    const auto places = recordPlaces(kept.bytes);
    ASSERT_EQ(places.size(), 3u);
    ASSERT_TRUE(kept.state.getSiblingFile("App.state.index").deleteFile());
    // An earlier copy: the file as kept, a byte of its count changed.
    auto earlier = kept.bytes;
    setByte(earlier, 8, 4);
    const auto copy = kept.state.getSiblingFile("App.state.set-aside");
    const auto inCopy = juce::String("a copy of the file kept beside it earlier, App.state.set-aside, ");
    const auto named = [&](int i, const char* name, const char* level) {
        return juce::File(kept.files[i]).getFileName() + ", named \"" + name + "\", at " + level + ", its file " +
               kept.files[i] + ": " + inCopy + "holds it with its notes and edits, and the file as read does not";
    };
    struct Case
    {
        const char* name;
        std::function<void(juce::MemoryBlock&)> damage;
        juce::StringArray said;
    };
    const Case cases[] = {
        { "cut after the first track", [&](juce::MemoryBlock& b) { b.setSize(places[1].start); },
          { "It says it holds 3 tracks and holds 1: its end is gone, and with it 2 tracks", named(1, "Two", "0.0 dB"),
            named(2, "Three", "-3.0 dB") } },
        { "a letter of a name changed", [&](juce::MemoryBlock& b) { setByte(b, places[1].levelAt - 3, 'x'); },
          { "Two.wav: named \"Txo\" as read; " + inCopy + "has it named \"Two\"" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const auto& f : setAsideBeside(kept.state))
            f.deleteFile();
        ASSERT_TRUE(copy.replaceWithData(earlier.getData(), earlier.getSize()));
        auto bytes = kept.bytes;
        c.damage(bytes);
        ASSERT_TRUE(kept.state.replaceWithData(bytes.getData(), bytes.getSize()));
        Devices devices;
        {
            App app(devices, kept.state);
            ASSERT_TRUE(app.start());
            ASSERT_EQ(app.told->told.size(), 1u);
            const auto& message = app.told->told[0].message;
            for (const auto& line : c.said)
                EXPECT_TRUE(message.contains(line)) << line << "\n in: " << message;
            EXPECT_FALSE(message.contains("One.wav, named")) << "held by the file: " << message;
        }
        EXPECT_TRUE(holds(copy, earlier)) << "the earlier copy stays as it was";
        EXPECT_EQ(setAsideBeside(kept.state).size(), 2) << "and the file as it came beside it";
    }
}

// Kept tracks of more records than open at once: a record past them, whose
// file is a sound file that is there, was held with "its file could not be
// opened as audio". It is said as what holds it: it lies past the tracks
// that open at once.
TEST(AppKeptTracks, ATrackPastTheOnesThatOpenAtOnceIsSaidAsSuch)
{
    TempFolder temp;
    const auto take = writeTake(temp.folder, "Take.wav");
    const auto past = writeTake(temp.folder, "Past.wav");
    const auto state = temp.folder.getChildFile("App.state");
    Devices devices;
    {
        App app(devices, state, { take.getFullPathName() });
        ASSERT_TRUE(app.start());
    }
    juce::FileInputStream in(state);
    auto contents = readSessionContents(in);
    ASSERT_EQ(contents.records.size(), 1u);
    // The own track, then 64 tracks whose files are gone (held without
    // being tried), then one whose file is there.
    std::vector<SessionTrack> records { contents.records[0] };
    for (int i = 0; i < session::maxOpened; ++i)
    {
        auto gone = contents.records[0];
        gone.path = temp.folder.getChildFile("Gone " + juce::String(i) + ".wav").getFullPathName();
        records.push_back(gone);
    }
    auto last = contents.records[0];
    last.path = past.getFullPathName();
    records.push_back(last);
    juce::MemoryOutputStream out;
    writeSessionContents(out, {}, records);
    ASSERT_TRUE(state.replaceWithData(out.getData(), out.getDataSize()));

    const auto before = logSize();
    {
        App app(devices, state);
        ASSERT_TRUE(app.start());
        EXPECT_EQ(app.paths(), juce::StringArray(take.getFullPathName()));
    }
    const auto logged = logSince(before);
    EXPECT_TRUE(logged.contains(past.getFullPathName() + ": it lies past the first 65 tracks of the kept tracks, the "
                                                         "most that open at once"))
        << logged;
    EXPECT_FALSE(logged.contains("could not be opened as audio")) << logged;
    EXPECT_TRUE(keptPaths(state).contains(past.getFullPathName())) << "kept";
}

// App.state.unsaid over 64 KiB was deleted at the start with nothing said,
// and an index over its limit was dropped the same way; an index of 20,000
// tracks beside a damaged file held the start for 14 s, the window's
// message naming every one. A file over its limit is said and kept as it
// is; the window names the first tracks of a long list and says how many
// more the log names.
TEST(AppKeptTracks, AFileBesideOverItsLimitIsSaidAndKeptAndALongListIsShortInTheWindow)
{
    TempFolder temp;
    const KeptThree kept(temp.folder);
    const auto unsaid = kept.state.getSiblingFile("App.state.unsaid");
    const auto index = kept.state.getSiblingFile("App.state.index");
    juce::MemoryBlock freshIndex;
    ASSERT_TRUE(index.loadFileAsData(freshIndex));
    auto damaged = kept.bytes;
    setByte(damaged, recordPlaces(kept.bytes)[1].levelAt - 3, 'x');
    Devices devices;

    // What an earlier run left to say, one byte over its limit.
    {
        juce::MemoryBlock large;
        large.setSize(static_cast<size_t>(KeptTracksFile::maxUnsaidBytes) + 1);
        large.fillWith('a');
        ASSERT_TRUE(unsaid.replaceWithData(large.getData(), large.getSize()));
        {
            App app(devices, kept.state);
            ASSERT_TRUE(app.start());
            ASSERT_EQ(app.told->told.size(), 1u);
            EXPECT_EQ(app.told->told[0].title, "What an earlier window left to say was not read");
            EXPECT_TRUE(app.told->told[0].message.contains("more than is read")) << app.told->told[0].message;
        }
        EXPECT_TRUE(holds(kept.state.getSiblingFile("App.state.unsaid.set-aside"), large));
    }

    // An index over its limit beside a damaged file.
    {
        juce::MemoryBlock large;
        large.setSize(static_cast<size_t>(KeptTracksFile::maxIndexBytes) + 1);
        large.fillWith(' ');
        ASSERT_TRUE(index.replaceWithData(large.getData(), large.getSize()));
        ASSERT_TRUE(kept.state.replaceWithData(damaged.getData(), damaged.getSize()));
        {
            App app(devices, kept.state);
            ASSERT_TRUE(app.start());
            ASSERT_EQ(app.told->told.size(), 1u);
            EXPECT_TRUE(app.told->told[0].message.contains("App.state.index, is " + juce::String(large.getSize()) +
                                                           " bytes, more than is read"))
                << app.told->told[0].message;
        }
        EXPECT_TRUE(holds(kept.state.getSiblingFile("App.state.index.set-aside"), large));
    }

    // The index of the file beside it listing 5,000 tracks more than it
    // holds: each named in the log, the first in the window.
    {
        juce::var parsed;
        // (Its text, then a line of its checksum.)
        const auto text = juce::String::fromUTF8(static_cast<const char*>(freshIndex.getData()),
                                                 static_cast<int>(freshIndex.getSize()))
                              .trimEnd();
        ASSERT_TRUE(juce::JSON::parse(text.upToLastOccurrenceOf("\n", false, false), parsed).wasOk());
        auto* tracks = parsed["tracks"].getArray();
        ASSERT_NE(tracks, nullptr);
        for (int i = 1; i <= 5000; ++i)
        {
            auto* o = new juce::DynamicObject();
            o->setProperty("path", "/takes/Extra " + juce::String(i) + ".wav");
            o->setProperty("name", "Extra " + juce::String(i));
            o->setProperty("level", 0.0);
            o->setProperty("quiet", false);
            tracks->add(juce::var(o));
        }
        const auto body = juce::JSON::toString(parsed, true);
        const auto crc = stateindex::crc32(reinterpret_cast<const uint8_t*>(body.toRawUTF8()), body.getNumBytesAsUTF8());
        ASSERT_TRUE(index.replaceWithText(body + "\n" +
                                          juce::String::toHexString(static_cast<juce::int64>(crc)).paddedLeft('0', 8) +
                                              "\n",
                                          false, false, "\n"));
        ASSERT_TRUE(kept.state.replaceWithData(damaged.getData(), damaged.getSize()));
        const auto before = logSize();
        {
            App app(devices, kept.state);
            ASSERT_TRUE(app.start());
            ASSERT_EQ(app.told->told.size(), 1u);
            const auto& message = app.told->told[0].message;
            EXPECT_TRUE(message.contains("Extra 1.wav, named \"Extra 1\"")) << message.substring(0, 2000);
            EXPECT_FALSE(message.contains("Extra 5000.wav")) << message.substring(0, 2000);
            EXPECT_TRUE(message.contains("more, each named in the log")) << message.substring(0, 2000);
            EXPECT_LT(message.length(), 20000);
        }
        const auto logged = logSince(before);
        EXPECT_TRUE(logged.contains("Extra 5000.wav, named \"Extra 5000\""));
    }
}

// Two starts at the same moment while the lock was held by an app that was
// quitting (its socket gone, its tracks being saved) each gave up asking
// after 5 s and then found the other's lock: both ran as the app (2 of 20
// pairs), each keeping its own track. Here the test holds the lock as such
// an app: each start waits for it (said in the log), however long; once the
// lock is free one start is the app and the other hands its file to it.
TEST(AppKeptTracks, TwoStartsAtOnceBesideALockHeldRunAsOneApp)
{
    TempFolder home;
    const auto verse = writeTake(home.folder, "Verse.wav");
    const auto chorus = writeTake(home.folder, "Chorus.wav");
    const auto folder = home.folder.getChildFile("xdg-config/Sorvane Voriz");
    ASSERT_TRUE(folder.createDirectory());
    ASSERT_EQ(::chmod(folder.getFullPathName().toRawUTF8(), 0700), 0);
    // (Not handed to the starts: a lock they held with it would stay held.)
    const int lock =
        ::open(folder.getChildFile("app.lock").getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

    const auto log = home.folder.getChildFile("xdg-state/Sorvane Voriz/ara.log");
    AppProcess first(home.folder, { verse.getFullPathName().toStdString() }, "first.txt", false);
    AppProcess second(home.folder, { chorus.getFullPathName().toStdString() }, "second.txt", false);
    ASSERT_GT(first.pid, 0);
    ASSERT_GT(second.pid, 0);
    const auto waitingCount = [&] {
        const auto text = log.loadFileAsString();
        int n = 0;
        for (int at = text.indexOf("holds the one-app lock and does not answer yet"); at >= 0;
             at = text.indexOf(at + 1, "holds the one-app lock and does not answer yet"))
            ++n;
        return n;
    };
    // (A window saying that the start waits is no app's.)
    const auto ranAlone = [&](AppProcess& p) {
        const auto w = xWindowOfProcess(p.pid);
        return !p.running() || (w != 0 && xWindowTitle(w) != StartWaitWindow::title);
    };
    ASSERT_TRUE(runUntil([&] { return waitingCount() == 2 || ranAlone(first) || ranAlone(second); }));
    ASSERT_EQ(waitingCount(), 2) << first.printed() << second.printed();
    ASSERT_FALSE(ranAlone(first) || ranAlone(second)) << "ran as an app while another held the lock";

    // The app quit: its lock is free.
    ::close(lock);
    ASSERT_TRUE(runUntil([&] { return !first.running() || !second.running(); })) << "one hands over and ends";
    AppProcess& handed = first.running() ? second : first;
    AppProcess& app = first.running() ? first : second;
    EXPECT_TRUE(WIFEXITED(handed.endStatus()) && WEXITSTATUS(handed.endStatus()) == 0) << handed.printed();
    ASSERT_NE(app.window(), 0u) << app.printed();
    const auto state = folder.getChildFile("App.state");
    // Both files open in the one app, kept by its quit.
    ASSERT_TRUE(runUntil([&] {
        return juce::String(xWindowTitle(app.window())).contains(&handed == &first ? "Verse.wav" : "Chorus.wav");
    })) << xWindowTitle(app.window());
    ASSERT_EQ(::kill(app.pid, SIGTERM), 0);
    ASSERT_TRUE(WIFEXITED(app.waitForEnd())) << app.printed();
    auto paths = keptPaths(state);
    paths.sort(false);
    EXPECT_EQ(paths, juce::StringArray(chorus.getFullPathName(), verse.getFullPathName()));
}
} // namespace keptapp

namespace keptapp
{
namespace
{
/** The numbers the text says as "N of its M" (what is missing of what). */
std::vector<juce::int64> ofItsCounts(const juce::String& text)
{
    std::vector<juce::int64> counts;
    for (int at = text.indexOf(" of its "); at >= 0; at = text.indexOf(at + 1, " of its "))
        counts.push_back(text.substring(at + 8).getLargeIntValue());
    return counts;
}
} // namespace

// A few bytes put in or taken out in the first 120 bytes of a kept track's
// state: the roll's paint crashed (a pitch line's or a "?" badge's
// coordinates far outside the roll overflowed JUCE's edge table), at every
// start, since the input was kept; 13 bytes taken out showed 487 notes of a
// 27-note take and said "Missing: 1546123737 of its 1546125339 notes", and
// the quit wrote the phantom notes back. Now the window opens and paints
// whatever the bytes hold, what is damaged is said, no count said or shown
// is more than the take held, and the quit writes no phantom note back.
TEST(AppKeptTracks, AStateWithBytesPutInOrTakenOutNearItsHeadOpensAndPaints)
{
    const char* const take = SV_SHARED_DIR "/fixtures/takes/vocadito_14.wav";
    if (!takewindow::modelsAndTakeHere(take))
        GTEST_SKIP() << "no models folder";
    takewindow::useBuiltModels();
    TempFolder temp;
    const auto state = temp.folder.getChildFile("App.state");
    size_t notes = 0;
    {
        Devices devices;
        App app(devices, state, { take });
        ASSERT_TRUE(app.start());
        ASSERT_TRUE(takewindow::pumpUntil([&] {
            const auto r = app->track().currentResult();
            return r != nullptr && !r->notes.empty();
        }));
        notes = app->track().currentResult()->notes.size();
    }
    juce::MemoryBlock keptFile;
    ASSERT_TRUE(state.loadFileAsData(keptFile));
    SessionContents kept;
    {
        juce::FileInputStream in(state);
        kept = readSessionContents(in);
    }
    ASSERT_EQ(kept.records.size(), 1u);
    const juce::MemoryBlock sound = kept.records[0].state;
    ASSERT_GT(sound.getSize(), 200u);

    // Where the first note's pitch and the pitch line's first values lie.
    const auto index = stateindex::findIndex(static_cast<const uint8_t*>(sound.getData()), sound.getSize());
    ASSERT_TRUE(index.present);
    const size_t firstNotePitch = index.starts[stateindex::notes] + 4 + 24;
    const size_t firstRunValues = index.starts[stateindex::pictures] + 8;

    const struct
    {
        size_t at;
        int change; // bytes put in (> 0) or taken out (< 0); 0: `value` written at `at`
        double value = 0.0;
        int values = 0; // how many float32 values from `at` (else one float64)
    } cases[] = { { 93, -3 }, { 9, 2 },   { 15, 2 },  { 25, 1 }, // (the paint crashed; phantom notes)
                  { 12, 3 },  { 21, -3 }, { 30, 1 },  { 39, -13 }, { 48, 13 }, { 57, -1 }, { 66, 5 },
                  { 75, -5 }, { 84, 2 },  { 93, -2 }, { 102, 7 },  { 111, -7 }, { 119, 3 },
                  // What such bytes read as, had they fallen there: a note a
                  // billion rows up, a pitch line leaping across every row.
                  { firstNotePitch, 0, 3e7 }, { firstRunValues, 0, 3e7, 40 },
                  { firstRunValues, 0, std::numeric_limits<double>::quiet_NaN(), 40 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.change) + " byte(s) at " + juce::String(static_cast<int>(c.at)) + ", value " +
                     juce::String(c.value));
        juce::MemoryBlock bytes;
        const auto* d = static_cast<const char*>(sound.getData());
        bytes.append(d, c.at);
        if (c.change > 0)
            for (int i = 0; i < c.change; ++i)
                bytes.append("\x5a", 1);
        const size_t from = c.change > 0 ? c.at : c.at - static_cast<size_t>(c.change);
        bytes.append(d + from, sound.getSize() - from);
        if (c.change == 0 && c.values == 0)
            std::memcpy(static_cast<char*>(bytes.getData()) + c.at, &c.value, 8);
        for (int i = 1; i < c.values; i += 2) // the pitches of (time, pitch) pairs
        {
            const auto v = static_cast<float>(i % 4 == 1 ? c.value : -c.value);
            std::memcpy(static_cast<char*>(bytes.getData()) + c.at + 4 * static_cast<size_t>(i), &v, 4);
        }
        {
            // In the file as the app kept it, the record's size as it was:
            // what a copy that dropped or doubled a few bytes leaves.
            const auto place = recordPlaces(keptFile)[0];
            const auto* f = static_cast<const char*>(keptFile.getData());
            juce::MemoryBlock file;
            file.append(f, place.stateAt);
            file.append(bytes.getData(), bytes.getSize());
            file.append(f + place.stateAt + place.stateSize, keptFile.getSize() - place.stateAt - place.stateSize);
            ASSERT_TRUE(state.replaceWithData(file.getData(), file.getSize()));
        }

        Devices devices;
        {
            App app(devices, state);
            ASSERT_TRUE(app.start());
            auto& w = windowOf(*app);
            // Painted on the display with the take it holds, and once more whole.
            runUntil([&] { return w.noteView().result() != nullptr; });
            const auto image = w.createComponentSnapshot(w.getLocalBounds());
            EXPECT_GT(image.getWidth(), 0);
            const auto r = app->track().currentResult();
            if (r != nullptr)
                EXPECT_LE(r->notes.size(), notes) << "no phantom note";
            const auto& notice = w.headerArea().notice();
            for (const auto count : ofItsCounts(notice.text))
                EXPECT_LE(count, static_cast<juce::int64>(notes)) << notice.text;
        }
        // The quit wrote back no more notes than the take held.
        juce::FileInputStream in(state);
        const auto again = readSessionContents(in);
        ASSERT_FALSE(again.records.empty());
        for (const auto& record : again.records)
        {
            const auto read = readProjectState(record.state.getData(), record.state.getSize(), ProjectValues {});
            if (read.state.result != nullptr)
                EXPECT_LE(read.state.result->notes.size(), notes);
        }
    }
}
} // namespace keptapp

namespace keptapp
{
// A kept-tracks folder that takes no new files and holds no app.lock (a
// read-only file system, a folder made read-only): no start could ever hold
// the lock, and every start waited for ever with no window, its log saying
// that "another start ... does not answer yet". The app runs without the
// lock, and says so.
TEST(AppKeptTracks, WhereTheOneAppLockCannotBeMadeTheAppRunsWithoutItAndSaysSo)
{
    TempFolder home;
    const auto folder = home.folder.getChildFile("xdg-config/Sorvane Voriz");
    ASSERT_TRUE(folder.createDirectory());
    ASSERT_EQ(::chmod(folder.getFullPathName().toRawUTF8(), 0700), 0);
    ReadOnlyFolder readOnly(folder);
    if (!readOnly.readOnly())
        GTEST_SKIP() << readOnly.why;
    const auto log = home.folder.getChildFile("xdg-state/Sorvane Voriz/ara.log");
    AppProcess app(home.folder, {}, "app.txt", false);
    ASSERT_GT(app.pid, 0);
    ASSERT_NE(app.window(), 0u) << app.printed() << log.loadFileAsString();
    const auto said = log.loadFileAsString();
    EXPECT_TRUE(said.contains("runs without the one-app lock")) << said;
    EXPECT_TRUE(said.contains("Read-only file system")) << said;
    EXPECT_FALSE(said.contains("does not answer yet")) << said;
    ASSERT_EQ(::kill(app.pid, SIGTERM), 0);
    EXPECT_TRUE(WIFEXITED(app.waitForEnd())) << app.printed();
}

// The window says it too, over the roll, for the run.
TEST(AppKeptTracks, AnAppWithoutItsOneAppLockSaysSoOverTheRoll)
{
    TempFolder temp;
    Devices devices;
    AppInstance::Options options;
    options.deviceTypes = devices.types();
    options.stateFile = temp.folder.getChildFile("App.state");
    options.noOneAppLock = "Its lock cannot be had: /x/app.lock cannot be made or opened for writing (Read-only file "
                           "system)";
    AppInstance app(std::move(options));
    ASSERT_TRUE(runUntil([&] { return app.started(); }));
    auto& notice = windowOf(app).headerArea().notice();
    ASSERT_TRUE(runUntil([&] { return notice.isVisible(); }));
    EXPECT_EQ(notice.title, "Sorvane Voriz runs without its one-app lock");
    EXPECT_TRUE(notice.text.contains("(Read-only file system)")) << notice.text;
}

// An app stopped (SIGSTOP, a debugger) holds the lock and answers nobody: a
// new start showed nothing for as long as that lasted (45 s watched). It
// says that it waits in a window of its own within seconds, and once the
// app answers hands its file over and ends.
TEST(AppKeptTracks, AStartWaitingForAStoppedAppSaysSoInAWindowOfItsOwn)
{
    TempFolder home;
    const auto verse = writeTake(home.folder, "Verse.wav");
    const auto chorus = writeTake(home.folder, "Chorus.wav");
    AppProcess first(home.folder, { verse.getFullPathName().toStdString() }, "first.txt", false);
    ASSERT_NE(first.window(), 0u) << first.printed();
    ASSERT_EQ(::kill(first.pid, SIGSTOP), 0);
    AppProcess second(home.folder, { chorus.getFullPathName().toStdString() }, "second.txt", false);
    unsigned long waiting = 0;
    const bool shown = runUntil([&] {
        waiting = xWindowOfProcess(second.pid);
        return waiting != 0 || !second.running();
    });
    ::kill(first.pid, SIGCONT);
    ASSERT_TRUE(shown && waiting != 0) << second.printed();
    EXPECT_EQ(xWindowTitle(waiting), StartWaitWindow::title);

    ASSERT_TRUE(runUntil([&] { return !second.running(); })) << "the app answered: the start hands over and ends";
    EXPECT_TRUE(WIFEXITED(second.endStatus()) && WEXITSTATUS(second.endStatus()) == 0) << second.printed();
    EXPECT_TRUE(runUntil([&] { return juce::String(xWindowTitle(first.window())).contains("Chorus.wav"); }))
        << xWindowTitle(first.window());
    ASSERT_EQ(::kill(first.pid, SIGTERM), 0);
    EXPECT_TRUE(WIFEXITED(first.waitForEnd())) << first.printed();
}

// Every quit took the at-once exit and logged "quit with a transcription or
// render still running; it was stopped and not waited for", an empty window
// 10 s after its start too: the transcription's thread, woken by the quit to
// end, ended marked as working, and a render asked for and never taken stayed
// busy. The at-once exit is taken only where work runs (a transcription held
// running: AppQuit.KeepsEveryTrackWithoutWaitingForARunningTranscription).
TEST(AppQuit, AnIdleAppQuitsWithTheNormalShutdownAndSaysSoTruly)
{
    {
        TempFolder temp;
        Devices devices;
        App app(devices, temp.folder.getChildFile("App.state"));
        ASSERT_TRUE(app.start());
        EXPECT_TRUE(app->quit());
        EXPECT_TRUE(runUntil([&] { return !app->track().workRunning(); })) << "no work runs after an idle app's quit";
    }

    TempFolder home;
    const auto log = home.folder.getChildFile("xdg-state/Sorvane Voriz/ara.log");
    AppProcess app(home.folder, {}, "app.txt", false);
    ASSERT_NE(app.window(), 0u) << app.printed();
    ASSERT_EQ(::kill(app.pid, SIGTERM), 0);
    EXPECT_TRUE(WIFEXITED(app.waitForEnd())) << app.printed();
    const auto said = log.loadFileAsString();
    EXPECT_TRUE(said.contains("quit with no transcription or render running; it shut down normally")) << said;
    EXPECT_FALSE(said.contains("still running")) << said;
}
} // namespace keptapp
