// The window's door to a track, over real processors: what a command changes
// is what the reads and a save then see, the host hears of a project change,
// and file tracks come and go in order.
#include "plugin/SorvaneVorizProcessor.h"

#include "project/AudioExport.h"
#include "tests/plugin/FileModeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using filemodetest::HostListener;
using filemodetest::noModels;

// Each test works in its own temporary folder. The processors are locals of the test body, so they
// are destroyed before TearDown deletes the files they had opened.
class TrackDoorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name and creates nothing on disk, so the folder has
        // to be made before wav() can write into it.
        folder = juce::File::createTempFile("track-door");
        ASSERT_TRUE(folder.createDirectory().wasOk());
    }
    void TearDown() override { folder.deleteRecursively(); }

    // Writes a mono 48 kHz sine and returns its path: 0.2 s gives 9600 samples, and 0.05 radians a
    // sample is about 382 Hz. The write is checked with EXPECT because the ASSERT macros return
    // without a value, which a function returning a File cannot do.
    juce::File wav(const juce::String& name, double seconds)
    {
        const int n = static_cast<int>(seconds * 48000.0);
        juce::AudioBuffer<float> b(1, n);
        for (int k = 0; k < n; ++k)
            b.setSample(0, k, 0.2f * std::sin(0.05f * static_cast<float>(k)));
        const auto f = folder.getChildFile(name);
        EXPECT_TRUE(writeWav(f, b, 48000.0).wasOk());
        return f;
    }

    /** A transcription of two notes (60 and 64) over one second. */
    static std::shared_ptr<AnalysisResult> twoNotes()
    {
        auto r = std::make_shared<AnalysisResult>();
        r->id = AnalysisResult::nextId();
        r->length = 1.0;
        r->notes = { { 0.1, 0.3, 60, 90, 60.0 }, { 0.5, 0.3, 64, 90, 64.0 } };
        return r;
    }

    juce::File folder;
};
} // namespace

TEST_F(TrackDoorTest, CommandsAreWhatTheReadsAndASaveSee)
{
    SorvaneVorizProcessor p(noModels());
    // Commands go in through the base reference, while the save and the listener use the processor
    // itself, so the test covers both sides of the same object.
    TrackDoor& door = p;
    HostListener host;
    p.addListener(&host);

    // The request number is only compared with its earlier value: it must grow, by however much.
    const auto before = door.editRequestNumber();
    std::map<int, NoteEdit> edits;
    // Indexing creates a default edit for note 1 and changes only its pitch, by two semitones. The
    // whole map is compared afterwards.
    edits[1].cents = 200.0;
    door.setLeadEdits(edits);
    EXPECT_GT(door.editRequestNumber(), before);
    EXPECT_EQ(door.leadEdits(), edits);

    const auto version = door.harmonyVoicesVersion();
    HarmonyVoice third;
    third.interval = 4;
    door.setVoices({ third });
    EXPECT_GT(door.harmonyVoicesVersion(), version);
    ASSERT_EQ(door.harmonyVoices().size(), 1u);
    EXPECT_EQ(door.harmonyVoices()[0].interval, 4);
    EXPECT_EQ(p.takeProjectState().voices.size(), 1u) << "a save reads the voices the door set";

    door.setScale(14);
    auto values = door.currentValues();
    EXPECT_EQ(values.scale, 14);
    values.tempoSource = 2;
    values.fixedTempo = 93.0;
    // Differs from the 14 set above, so the read after setValues can tell an ignored scale from a
    // copied one.
    values.scale = 3; // the scale goes through setScale only
    door.setValues(values);
    EXPECT_EQ(door.currentValues().tempoSource, 2);
    EXPECT_EQ(door.currentValues().fixedTempo, 93.0);
    EXPECT_EQ(door.currentValues().scale, 14);
    EXPECT_EQ(door.tempoReading().tempoSource, 2) << "the grid and the MIDI export read the choice";

    door.setTrackMix({ -6.0f, true });
    EXPECT_EQ(door.trackMix().levelDb, -6.0f);
    EXPECT_TRUE(door.trackMix().quiet);

    // The last flag differs from the first two, so mixing it up with either of them would show.
    door.setMidiFlags(true, true, false);
    EXPECT_TRUE(door.currentValues().midiSnap);
    EXPECT_TRUE(door.currentValues().midiBend);
    EXPECT_FALSE(door.currentValues().midiVelocity);

    door.projectChanged();
    // JUCE tells the host's listeners asynchronously or at once depending on
    // the thread: the message loop runs the posted notice.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    // The count runs from addListener on, so a notice from an earlier command would be in it too;
    // hence at least one rather than exactly one.
    EXPECT_GE(host.changes, 1) << "the host marks the project unsaved";
    // The listener is declared after the processor and so destroyed first; it must be removed
    // before then, or the processor would keep a pointer to a dead object.
    p.removeListener(&host);
}

TEST_F(TrackDoorTest, TheTempoReadingIsTheOneTheMidiExportUses)
{
    SorvaneVorizProcessor p(noModels());
    p.setResult(twoNotes(), nullptr, {});
    p.fixedTempo = 100.0;
    p.tempoSource = 2;
    // The two readings are compared with each other, field by field, and not with fixed numbers:
    // what matters is that the window and the export agree.
    const auto reading = p.tempoReading();
    const auto source = p.midiSource();
    EXPECT_EQ(reading.tempoSource, source.tempo.tempoSource);
    EXPECT_EQ(reading.grid.valid, source.tempo.grid.valid);
    EXPECT_EQ(reading.grid.origin, source.tempo.grid.origin);
    EXPECT_EQ(reading.grid.beatLength, source.tempo.grid.beatLength);
    EXPECT_EQ(reading.grid.beatsPerBar, source.tempo.grid.beatsPerBar);
}

TEST_F(TrackDoorTest, FileTracksComeAndGoInOrder)
{
    SorvaneVorizProcessor p(noModels());
    p.fileMode = true;
    p.prepareToPlay(44100.0, 256);
    ASSERT_TRUE(p.loadAudioFile(wav("own.wav", 0.2)));
    TrackDoor& door = p;
    // The track's own door is part of the list and comes first, even with no file track open.
    EXPECT_EQ(door.tracks(), std::vector<TrackDoor*> { &p });

    auto* a = door.openFileTrack(wav("a.wav", 0.2), nullptr);
    auto* b = door.openFileTrack(wav("b.wav", 0.3), nullptr);
    auto* c = door.openFileTrack(wav("c.wav", 0.4), nullptr);
    ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr);
    EXPECT_TRUE(a->isAddedFileTrack());
    EXPECT_FALSE(door.isAddedFileTrack());
    EXPECT_EQ(door.tracks(), (std::vector<TrackDoor*> { &p, a, b, c }));

    // The indices count only the added tracks, not the own one: a, b, c are 0, 1, 2, so moving 2
    // to 0 gives c, a, b.
    EXPECT_TRUE(door.moveFileTrack(2, 0));
    EXPECT_EQ(door.tracks(), (std::vector<TrackDoor*> { &p, c, a, b }));
    // The target is the place the track ends up in: c goes from 0 to 2, which restores a, b, c.
    // The tracks are compared by address, so a move must keep the same objects.
    EXPECT_TRUE(door.moveFileTrack(0, 2));
    EXPECT_EQ(door.tracks(), (std::vector<TrackDoor*> { &p, a, b, c }));
    EXPECT_FALSE(door.moveFileTrack(0, 3)) << "no such place";
    EXPECT_FALSE(door.moveFileTrack(-1, 0));

    // From here on b is not used again; the remaining tracks keep their order.
    EXPECT_TRUE(door.removeFileTrack(b));
    EXPECT_EQ(door.tracks(), (std::vector<TrackDoor*> { &p, a, c }));
    EXPECT_FALSE(door.removeFileTrack(&p)) << "the window's own track is no file track";

    door.closeFileTracks();
    EXPECT_EQ(door.tracks(), std::vector<TrackDoor*> { &p });
}

// The window's readings are the track's own facts, each from its source.
TEST_F(TrackDoorTest, TheWindowsReadingsAreTheTracksFacts)
{
    // Declared before the processor, so it is destroyed after it: the readings still follow this
    // clock once it is advanced.
    ManualClock clock;
    SorvaneVorizProcessor p(noModels());
    p.setClock(clock);
    auto& door = static_cast<TrackDoor&>(p);
    TrackDoor::WindowReadings r;
    // A fresh processor gives the baseline: each flag expected true further down is false here, so
    // the state set in between must be what turns it on.
    ASSERT_TRUE(door.readWindowReadings(r));
    EXPECT_FALSE(r.newerStateKept || r.editsOff || r.takeMissing || r.bounceWithoutEdits || r.deviceOutOpen ||
                 r.deviceOutFailed || r.araBound || r.busy || r.jobOpen);
    EXPECT_EQ(r.current, nullptr);
    EXPECT_EQ(r.wordsProgress, -1.0);

    clock.advance(1234);
    p.lastBlockMs = 77;
    p.ownDevice.openingFailed = true;
    p.linkWarped = 2;
    p.bounceWithoutEdits = true;
    {
        // The inner scope releases the mutex before the readings are taken; a std::mutex must not
        // be locked again by the thread that holds it.
        const std::lock_guard<std::mutex> lock(p.analysis.jobMutex);
        p.analysis.status = "Transcribing Lead...";
    }
    {
        const std::lock_guard<std::mutex> lock(p.stateMutex);
        p.newerState = std::make_shared<const juce::MemoryBlock>(16);
    }
    // A lead take whose audio did not come back with the project.
    p.retuner.setTake(twoNotes(), std::make_shared<std::vector<float>>(48000, 0.0f), {}, 48000.0);
    // The take above does have a buffer, one second of silence at 48 kHz, so the loss is told by
    // this flag and not by an empty buffer.
    p.takeAudioPresent = false;

    ASSERT_TRUE(door.readWindowReadings(r));
    EXPECT_EQ(r.nowMs, clock.millis());
    EXPECT_EQ(r.lastBlockMs, 77u);
    EXPECT_TRUE(r.deviceOutFailed);
    EXPECT_EQ(r.linkWarpedClips, 2);
    EXPECT_TRUE(r.bounceWithoutEdits);
    EXPECT_TRUE(r.newerStateKept);
    EXPECT_TRUE(r.takeMissing);
    EXPECT_EQ(r.status, "Transcribing Lead...");
    EXPECT_TRUE(r.settledStatus.isEmpty());
}

TEST_F(TrackDoorTest, TheOwnTrackTakesItsFirstFileTracksPlaceOrSaysWhyNot)
{
    SorvaneVorizProcessor daw(noModels()), app(noModels());
    app.fileMode = true;
    ASSERT_TRUE(app.loadAudioFile(wav("own.wav", 0.2)));
    TrackDoor& door = app;

    EXPECT_TRUE(static_cast<TrackDoor&>(daw).takeOverFirstFileTrack().failed()) << "a DAW's instance";
    // The app has its own file loaded but no added track, so there is nothing to take over.
    const auto none = door.takeOverFirstFileTrack();
    EXPECT_TRUE(none.failed());
    EXPECT_TRUE(none.getErrorMessage().contains("no other track")) << none.getErrorMessage();

    const auto second = wav("second.wav", 0.3);
    auto* next = door.openFileTrack(second, nullptr);
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(next->takeOverFirstFileTrack().failed()) << "a file track holds none";
    const auto away = folder.getChildFile("away.wav");
    // With the file moved, the path the track was opened from leads nowhere, and the take-over
    // must fail before it alters the list or the own file.
    ASSERT_TRUE(second.moveFileTo(away));
    const auto gone = door.takeOverFirstFileTrack();
    EXPECT_TRUE(gone.getErrorMessage().contains("no longer there")) << gone.getErrorMessage();
    EXPECT_EQ(door.tracks().size(), 2u) << "a failure changes nothing";
    EXPECT_EQ(door.openedFilePath(), folder.getChildFile("own.wav").getFullPathName());

    // Putting the file back lets the same call succeed, which shows that the missing file was the
    // only obstacle.
    ASSERT_TRUE(away.moveFileTo(second));
    // The name and mix are set on the added track only; finding them on the own track afterwards
    // shows that they move along with the audio file.
    next->setTrackName("Second");
    next->setTrackMix({ -7.0f, true });
    EXPECT_TRUE(door.takeOverFirstFileTrack().wasOk());
    EXPECT_EQ(door.tracks(), std::vector<TrackDoor*> { &app });
    EXPECT_EQ(door.openedFilePath(), second.getFullPathName());
    EXPECT_EQ(door.getTrackName(), "Second");
    EXPECT_EQ(door.trackMix().levelDb, -7.0f);
    EXPECT_TRUE(door.trackMix().quiet);
}
