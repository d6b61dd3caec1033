// File mode on the processor: file tracks, and sessions written from and
// read into processors. (The block engine's tests cover the track level and
// the file tracks' mix.)
#include "plugin/SorvaneVorizProcessor.h"

#include "project/AudioExport.h"
#include "tests/plugin/FileModeTestSupport.h"
#include "tests/plugin/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

namespace
{
using filemodetest::noModels;

bool sameBytes(const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return a.getSize() == b.getSize() && (a.getSize() == 0 || std::memcmp(a.getData(), b.getData(), a.getSize()) == 0);
}

class ProcessorFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile("file-tracks");
        ASSERT_TRUE(folder.createDirectory().wasOk());
    }
    void TearDown() override { folder.deleteRecursively(); }

    /** A generated mono WAV file of `seconds` at 48 kHz. */
    juce::File wav(const juce::String& name, double seconds, float level = 0.2f)
    {
        const int n = static_cast<int>(seconds * 48000.0);
        juce::AudioBuffer<float> b(1, n);
        for (int k = 0; k < n; ++k)
            b.setSample(0, k, level * std::sin(0.05f * static_cast<float>(k)));
        const auto f = folder.getChildFile(name);
        EXPECT_TRUE(writeWav(f, b, 48000.0).wasOk());
        return f;
    }

    std::unique_ptr<SorvaneVorizProcessor> fileModeProcessor()
    {
        auto p = std::make_unique<SorvaneVorizProcessor>(noModels());
        p->fileMode = true;
        return p;
    }

    juce::File folder;
};
} // namespace

TEST_F(ProcessorFiles, FileTracksOnlyInFileModeAndOnlyForFilesThatRead)
{
    const auto a = wav("a.wav", 0.2), b = wav("b.wav", 0.3);
    const auto notAudio = folder.getChildFile("notes.txt");
    ASSERT_TRUE(notAudio.replaceWithText("not audio"));

    SorvaneVorizProcessor daw(noModels());
    EXPECT_EQ(daw.addFileTrack(b, nullptr), nullptr) << "a DAW's instance opens no file tracks";

    auto p = fileModeProcessor();
    p->prepareToPlay(44100.0, 256);
    ASSERT_TRUE(p->loadAudioFile(a));
    EXPECT_EQ(p->filePath.get(), a.getFullPathName());

    EXPECT_EQ(p->addFileTrack(folder.getChildFile("missing.wav"), nullptr), nullptr);
    EXPECT_EQ(p->addFileTrack(folder, nullptr), nullptr) << "a folder";
    EXPECT_EQ(p->addFileTrack(notAudio, nullptr), nullptr) << "a file that is no audio";
    EXPECT_TRUE(p->fileTracks.empty());

    auto* track = p->addFileTrack(b, nullptr);
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(p->fileTracks.size(), 1u);
    EXPECT_EQ(p->fileTracks[0].get(), track);
    EXPECT_TRUE(track->fileMode);
    EXPECT_TRUE(track->isFileTrack);
    EXPECT_EQ(track->getSampleRate(), 44100.0) << "prepared at its owner's rate";
    EXPECT_EQ(track->getBlockSize(), 256);
    EXPECT_EQ(track->getTotalNumOutputChannels(), p->getTotalNumOutputChannels());
    EXPECT_NEAR(track->takeLength.load(), 0.3, 1e-9);
    EXPECT_EQ(track->addFileTrack(a, nullptr), nullptr) << "a file track has no file tracks of its own";

    const auto taken = p->takeFileTracks();
    EXPECT_EQ(taken.size(), 1u);
    EXPECT_TRUE(p->fileTracks.empty());
}

TEST_F(ProcessorFiles, ASessionComesBackWithItsMixAndKeepsATrackWhoseFileWentMissing)
{
    const auto a = wav("a.wav", 0.2), b = wav("b.wav", 0.3), c = wav("c.wav", 0.25);
    const auto session = folder.getChildFile("song.sorvane");
    juce::MemoryBlock stateOfC;
    {
        auto p = fileModeProcessor();
        ASSERT_TRUE(p->loadAudioFile(a));
        p->trackName.exchange("Lead");
        p->trackLevelDb = -3.0f;
        auto* tb = p->addFileTrack(b, nullptr);
        auto* tc = p->addFileTrack(c, nullptr);
        ASSERT_NE(tb, nullptr);
        ASSERT_NE(tc, nullptr);
        tb->trackName.exchange(juce::String::fromUTF8("Höhe"));
        tb->trackLevelDb = -12.5f;
        tb->trackQuiet = true;
        tc->trackName.exchange("Double");
        ASSERT_TRUE(p->writeSessionFile(session).wasOk());
    }
    {
        juce::FileInputStream saved(session);
        const auto contents = readSessionContents(saved);
        ASSERT_EQ(contents.records.size(), 3u);
        stateOfC = contents.records[2].state;
        EXPECT_GT(stateOfC.getSize(), 0u);
    }
    ASSERT_TRUE(c.deleteFile());

    auto q = fileModeProcessor();
    juce::FileInputStream in(session);
    ASSERT_TRUE(in.openedOk());
    EXPECT_EQ(q->readSession(in), 2);
    EXPECT_EQ(q->filePath.get(), a.getFullPathName()) << "the first file opens in the main processor";
    EXPECT_EQ(q->trackName.get(), "Lead");
    EXPECT_EQ(q->trackLevelDb.load(), -3.0f);
    ASSERT_EQ(q->fileTracks.size(), 1u);
    const auto& tb = *q->fileTracks[0];
    EXPECT_EQ(tb.filePath.get(), b.getFullPathName());
    EXPECT_EQ(tb.trackName.get(), juce::String::fromUTF8("Höhe"));
    EXPECT_EQ(tb.trackLevelDb.load(), -12.5f);
    EXPECT_TRUE(tb.trackQuiet.load());
    ASSERT_EQ(q->sessionTracks.size(), 1u) << "the missing file's track is held";
    EXPECT_EQ(q->sessionTracks[0].path, c.getFullPathName());

    // Saved again, the held track goes back unchanged after the open ones.
    juce::MemoryOutputStream out;
    q->writeSession(out);
    juce::MemoryInputStream back(out.getData(), out.getDataSize(), false);
    const auto contents = readSessionContents(back);
    ASSERT_TRUE(contents.valid);
    ASSERT_EQ(contents.records.size(), 3u);
    EXPECT_EQ(contents.records[0].path, a.getFullPathName());
    EXPECT_EQ(contents.records[1].path, b.getFullPathName());
    EXPECT_EQ(contents.records[2].path, c.getFullPathName());
    EXPECT_EQ(contents.records[2].name, "Double");
    EXPECT_TRUE(sameBytes(contents.records[2].state, stateOfC));

    // Something that is no session changes nothing, not even the held tracks.
    juce::MemoryInputStream junk("SVSX and more bytes", 19, false);
    EXPECT_EQ(q->readSession(junk), 0);
    EXPECT_EQ(q->sessionTracks.size(), 1u);
    EXPECT_EQ(q->fileTracks.size(), 1u);
}

TEST_F(ProcessorFiles, ASaveThatFailsKeepsTheOldSessionAndSaysWhy)
{
    const auto a = wav("a.wav", 0.2);
    auto p = fileModeProcessor();
    ASSERT_TRUE(p->loadAudioFile(a));
    const auto session = folder.getChildFile("song.sorvane");
    ASSERT_TRUE(session.replaceWithText("the session as it was"));

    // A folder named like the temporary sibling cannot be replaced by a file.
    ASSERT_TRUE(folder.getChildFile("song.saving").createDirectory().wasOk());
    ASSERT_TRUE(folder.getChildFile("song.saving").getChildFile("x").replaceWithText("x"));
    const auto failed = p->writeSessionFile(session);
    EXPECT_TRUE(failed.failed());
    EXPECT_FALSE(failed.getErrorMessage().isEmpty());
    EXPECT_EQ(session.loadFileAsString(), "the session as it was");
}

// The one hand-off of file mode: the audio thread mixes the file tracks while
// the message thread adds them and takes them out (and destroys them outside
// the lock).
TEST_F(ProcessorFiles, TheAudioThreadMixesWhileTheMessageThreadAddsAndTakesTracks)
{
    auto p = fileModeProcessor();
    p->prepareToPlay(48000.0, 256);
    ASSERT_TRUE(p->loadAudioFile(wav("a.wav", 0.1)));
    const auto b = wav("b.wav", 0.1);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio([&] {
        juce::AudioBuffer<float> block(2, 256);
        juce::MidiBuffer midi;
        while (!stop.load())
        {
            block.clear();
            p->processBlock(block, midi);
            blocks.fetch_add(1);
        }
    });
    while (blocks.load() == 0)
        std::this_thread::yield();
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_NE(p->addFileTrack(b, nullptr), nullptr);
        const int seen = blocks.load();
        while (blocks.load() < seen + 2) // the track was mixed at least once
            std::this_thread::yield();
        auto taken = p->takeFileTracks();
        EXPECT_EQ(taken.size(), 1u);
    }
    stop = true;
    audio.join();
    EXPECT_TRUE(p->fileTracks.empty());
}

// An opened file with its saved state: the saved transcription stays when it
// is of this file; otherwise the file is transcribed again and the saved
// edits wait, by where their notes were sung, for the new notes.
TEST_F(ProcessorFiles, ASavedTranscriptionStaysOnlyWithItsOwnFile)
{
    const auto a = wav("a.wav", 1.0);
    juce::MemoryBlock state;
    int64_t savedId = 0;
    {
        auto p = fileModeProcessor();
        ASSERT_TRUE(p->readAudioFile(a.getFullPathName())); // the file, without transcribing it
        auto result = std::make_shared<AnalysisResult>();
        result->id = 7;
        result->length = 1.0;
        voice::Note n;
        n.start = 0.25;
        n.length = 0.5;
        n.key = 60;
        n.pitch = 60.0;
        result->notes = { n };
        NoteEdit edit;
        edit.cents = 50.0;
        p->setResult(result, nullptr, {});
        p->adoptResult();
        ASSERT_EQ(p->retuner.result(), p->analysis.result());
        {
            const std::lock_guard<std::mutex> held(p->stateMutex);
            p->retuner.setEdits({ { 0, edit } });
        }
        savedId = p->analysis.result()->id;
        ASSERT_NE(savedId, 0);
        p->getStateInformation(state);
    }

    struct Case
    {
        const char* what;
        juce::File file;
        bool stays;
    };
    const Case cases[] = {
        { "the same file", a, true },
        { "a file of another length", wav("longer.wav", 2.0), false },
        { "another file of the same length", wav("other.wav", 1.0, 0.3f), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto q = fileModeProcessor();
        ASSERT_TRUE(q->loadAudioFileWithState(c.file, state));
        if (c.stays)
        {
            EXPECT_TRUE(q->editCarries.empty());
            EXPECT_EQ(q->restoredEdits.size(), 1u) << "the edits go to the lead with the saved transcription";
        }
        else
        {
            ASSERT_EQ(q->editCarries.size(), 1u);
            EXPECT_DOUBLE_EQ(q->editCarries[0].start, 0.25);
            EXPECT_DOUBLE_EQ(q->editCarries[0].end, 0.75);
            EXPECT_EQ(q->editCarries[0].edit.cents, 50.0);
            EXPECT_TRUE(q->restoredEdits.empty());
            EXPECT_EQ(q->carriedRestore, q->restoredSerial) << "carries never go back to the old notes";
        }
    }
}

// Another file opened on the track: the harmony voices keep their settings,
// but what they held of the old take's notes (the spans they sing, their
// own intervals, the notes taken out) goes; the voices' version moves only
// when something went.
TEST_F(ProcessorFiles, AnotherFileKeepsTheVoicesButNotWhatTheyHeldOfTheOldNotes)
{
    auto p = fileModeProcessor();
    ASSERT_TRUE(p->loadAudioFile(wav("a.wav", 0.5)));
    {
        const std::lock_guard<std::mutex> held(p->stateMutex);
        p->voices.resize(2);
        p->voices[0].spans = { { 0.1, 0.3 } };
        p->voices[0].noteIntervals = { { 100, 4 } };
        p->voices[1].takenOut = { 200 };
        p->voices[1].interval = -3;
        p->voices[1].pan = 0.5;
    }
    const uint64_t version = p->voicesVersion;

    ASSERT_TRUE(p->loadAudioFile(wav("b.wav", 0.5)));
    ASSERT_EQ(p->voices.size(), 2u);
    for (const auto& v : p->voices)
    {
        EXPECT_TRUE(v.spans.empty());
        EXPECT_TRUE(v.noteIntervals.empty());
        EXPECT_TRUE(v.takenOut.empty());
    }
    EXPECT_EQ(p->voices[1].interval, -3);
    EXPECT_EQ(p->voices[1].pan, 0.5);
    EXPECT_EQ(p->voicesVersion, version + 1);

    ASSERT_TRUE(p->loadAudioFile(wav("c.wav", 0.5)));
    EXPECT_EQ(p->voicesVersion, version + 1) << "nothing went";
}

// Replace audio (or a file dropped on the track) while the take plays: the
// own playback stops and goes back to 0, and plays the new file from its
// beginning when the user plays it again.
TEST_F(ProcessorFiles, OpeningAnotherFileStopsThePlaybackAtTheStart)
{
    auto p = fileModeProcessor();
    harness::Driver d(*p, 48000.0, 512);
    ASSERT_TRUE(p->loadAudioFile(wav("first.wav", 2.0)));
    p->togglePlayback();
    ASSERT_TRUE(p->ownTransport.playing.load());
    const std::vector<float> halfASecond(24064, 0.0f); // 47 blocks
    d.play({ halfASecond }, 0);
    ASSERT_DOUBLE_EQ(p->ownTransport.position.load(), 24064.0 / 48000.0);

    ASSERT_TRUE(p->loadAudioFile(wav("second.wav", 2.0, 0.3f)));
    EXPECT_FALSE(p->ownTransport.playing.load());
    EXPECT_EQ(p->ownTransport.position.load(), 0.0);
    auto out = d.play({ halfASecond }, 0);
    EXPECT_EQ(p->ownTransport.position.load(), 0.0) << "it stands";
    float largest = 0.0f;
    for (const float v : out[0])
        largest = std::max(largest, std::abs(v));
    EXPECT_EQ(largest, 0.0f) << "nothing plays";

    p->togglePlayback();
    out = d.play({ std::vector<float>(512, 0.0f) }, 0);
    for (const int k : { 100, 300, 511 })
        EXPECT_NEAR(out[0][static_cast<size_t>(k)], 0.3f * std::sin(0.05f * static_cast<float>(k)), 1e-4f) << k;
}
