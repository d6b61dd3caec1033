// The processor's take: what the audio path captures and plays, and the take
// upkeep of every timer tick.
#include "plugin/SorvaneVorizProcessor.h"

#include "tests/support/juce/TestHome.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

namespace
{
class ScriptedPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying(playing);
        if (timelineSample >= 0)
            info.setTimeInSamples(timelineSample);
        return info;
    }

    bool playing = true;
    int64_t timelineSample = 0;
};

/** A stereo block: left a ramp from `base`, right half of it. */
juce::AudioBuffer<float> block(int n, float base)
{
    juce::AudioBuffer<float> buffer(2, n);
    for (int i = 0; i < n; ++i)
    {
        buffer.setSample(0, i, base + 0.001f * static_cast<float>(i));
        buffer.setSample(1, i, 0.5f * (base + 0.001f * static_cast<float>(i)));
    }
    return buffer;
}

/** A one-second transcription with one note, C4 from 0.2 s to 0.7 s. */
std::shared_ptr<AnalysisResult> oneNoteResult(int64_t id)
{
    auto result = std::make_shared<AnalysisResult>();
    result->id = id;
    result->length = 1.0;
    voice::Note note;
    note.start = 0.2;
    note.length = 0.5;
    note.pitch = 60.0;
    note.key = 60;
    result->notes = { note };
    return result;
}

class ProcessorTake : public ::testing::Test
{
protected:
    void SetUp() override
    {
        p.setPlayHead(&head);
        p.prepareToPlay(rate, 512);
    }

    void TearDown() override { p.setPlayHead(nullptr); }

    /** Plays one block at a timeline sample; returns what came out. */
    juce::AudioBuffer<float> play(int64_t at, juce::AudioBuffer<float> buffer)
    {
        head.timelineSample = at;
        juce::MidiBuffer midi;
        p.processBlock(buffer, midi);
        return buffer;
    }

    const double rate = 48000.0;
    ScriptedPlayHead head;
    SorvaneVorizProcessor p;
};
} // namespace

TEST_F(ProcessorTake, CaptureKeepsMidAndSideAndMarksWhatWasHeard)
{
    ASSERT_TRUE(p.ensureLiveChunk(0));
    const auto in = block(512, 0.2f);
    const auto out = play(1000, in);

    for (int i : { 0, 1, 511 })
    {
        EXPECT_FLOAT_EQ(p.chunks.sampleAt(0, 1000 + i), (in.getSample(0, i) + in.getSample(1, i)) / 2) << i;
        EXPECT_FLOAT_EQ(p.chunks.sampleAt(1, 1000 + i), (in.getSample(0, i) - in.getSample(1, i)) / 2) << i;
        EXPECT_EQ(out.getSample(0, i), in.getSample(0, i)) << "without a render the DAW's sound passes";
    }
    EXPECT_EQ(p.heard.heardStart.load(), 1000);
    EXPECT_EQ(p.heard.heardEnd.load(), 1512);
    EXPECT_TRUE(p.heard.secondHeard(0));
    EXPECT_TRUE(p.transcriptionWanted.load());
    EXPECT_TRUE(p.hostPlaying.load());
    EXPECT_DOUBLE_EQ(p.playPosition.load(), 1512.0 / rate);
    EXPECT_EQ(p.keptRange(), (std::pair<int64_t, int64_t> { 1000, 1512 }));

    // In real time a missing chunk loses its samples and its second is not
    // heard; offline the chunk is made.
    const int64_t slot3 = 3 * p.chunks.chunkLength.load();
    play(slot3 + 10, block(512, 0.3f));
    EXPECT_EQ(p.chunks.chunk(0, 3), nullptr);
    EXPECT_FALSE(p.heard.secondHeard(slot3 / 48000));
    p.setNonRealtime(true);
    play(slot3 + 10, block(512, 0.3f));
    ASSERT_NE(p.chunks.chunk(0, 3), nullptr);
    EXPECT_FLOAT_EQ(p.chunks.sampleAt(0, slot3 + 10), 0.225f);
    EXPECT_TRUE(p.heard.secondHeard(slot3 / 48000));

    // Capture off and the take's audio here: nothing is kept.
    p.setNonRealtime(false);
    p.captureOn = false;
    p.transcriptionWanted = false;
    play(2000, block(512, 0.9f));
    EXPECT_EQ(p.chunks.sampleAt(0, 2000), 0.0f);
    EXPECT_FALSE(p.transcriptionWanted.load());

    // A stopped DAW captures nothing either.
    p.captureOn = true;
    head.playing = false;
    play(4000, block(512, 0.9f));
    EXPECT_EQ(p.chunks.sampleAt(0, 4000), 0.0f);
    EXPECT_FALSE(p.hostPlaying.load());
    EXPECT_DOUBLE_EQ(p.playPosition.load(), 4000.0 / rate);
}

TEST_F(ProcessorTake, ThePlayingRenderIsAddedToTheInput)
{
    auto render = std::make_shared<Retuned>();
    render->sampleRate = rate;
    render->takeOffset = 1.0; // the take starts at 48,000 on the timeline
    auto piece = std::make_shared<Retuned::Piece>();
    piece->start = 100;
    piece->samples.assign(50, 0.25f);
    piece->other.assign(50, -0.25f);
    render->pieces = { piece };
    {
        const juce::SpinLock::ScopedLockType held(p.snapshots.publishLock);
        p.snapshots.playingRender = render;
    }

    const auto in = block(512, 0.1f);
    const auto out = play(48000 + 64, in);
    // Take samples 64..575: the piece covers 100..149, block samples 36..85.
    for (int i : { 0, 35, 36, 85, 86, 511 })
    {
        const bool inPiece = i >= 36 && i < 86;
        EXPECT_FLOAT_EQ(out.getSample(0, i), in.getSample(0, i) + (inPiece ? 0.25f : 0.0f)) << i;
        EXPECT_FLOAT_EQ(out.getSample(1, i), in.getSample(1, i) + (inPiece ? -0.25f : 0.0f)) << i;
    }

    // While a publisher holds the lock the block goes out as it came.
    {
        const juce::SpinLock::ScopedLockType held(p.snapshots.publishLock);
        const auto plain = play(48000 + 64, in);
        EXPECT_EQ(plain.getSample(0, 50), in.getSample(0, 50));
    }
    // A held render is not played.
    p.snapshots.renderHeld = true;
    EXPECT_EQ(play(48000 + 64, in).getSample(0, 50), in.getSample(0, 50));
}

TEST_F(ProcessorTake, CaptureTakeAudioAndSide)
{
    ASSERT_TRUE(p.ensureLiveChunk(0));
    play(48000, block(512, 0.2f));
    AnalysisResult result;
    result.offset = 1.0 + 10.0 / rate;
    result.length = 600.0 / rate;
    double takeRate = 0.0;
    const auto audio = p.captureTakeAudio(result, takeRate);
    const auto side = p.captureTakeSide(result);
    EXPECT_EQ(takeRate, rate);
    ASSERT_EQ(audio.size(), 600u);
    ASSERT_EQ(side.size(), 600u);
    EXPECT_FLOAT_EQ(audio[0], 0.75f * (0.2f + 0.010f));
    EXPECT_FLOAT_EQ(side[0], 0.25f * (0.2f + 0.010f));
    EXPECT_EQ(audio[502], 0.0f) << "past what was captured: silence";

    // A composed take comes from the composed store, at its own rate.
    p.takeComposed = true;
    ComposedTake composed;
    composed.mid = std::make_shared<const std::vector<float>>(3, 0.5f);
    composed.rate = 22050.0;
    p.snapshots.setComposed(composed);
    EXPECT_EQ(p.captureTakeAudio(result, takeRate), std::vector<float>(3, 0.5f));
    EXPECT_EQ(takeRate, 22050.0);
    EXPECT_TRUE(p.captureTakeSide(result).empty());
}

TEST_F(ProcessorTake, ReadAudioFileIsTheComposedTake)
{
    const auto file =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("sv-open", ".wav");
    {
        auto stream = file.createOutputStream();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), 48000.0, 2, 32, {}, 0));
        stream.release();
        writer->writeFromAudioSampleBuffer(block(4800, 0.1f), 0, 4800);
    }
    EXPECT_FALSE(p.readAudioFile("/nonexistent/take.wav"));
    EXPECT_TRUE(p.fileName.isEmpty());

    ASSERT_TRUE(p.readAudioFile(file.getFullPathName()));
    EXPECT_EQ(p.fileName, file.getFileName());
    EXPECT_EQ(p.filePath.get(), file.getFullPathName());
    EXPECT_NE(p.fileFingerprint, 0u);
    EXPECT_TRUE(p.fileTakeRemark.isEmpty());
    EXPECT_DOUBLE_EQ(p.takeLength.load(), 0.1);
    const auto composed = p.snapshots.composedTake();
    ASSERT_NE(composed.mid, nullptr);
    ASSERT_NE(composed.side, nullptr);
    EXPECT_EQ(composed.mid->size(), 4800u);
    EXPECT_EQ(composed.rate, 48000.0);
    EXPECT_FLOAT_EQ((*composed.mid)[0], 0.075f);

    file.deleteFile();
}

// A WAV file cut short (its header still saying its whole length) opens as
// long as it is, and the take's name says so before its extension, where the
// window's header and tab show it.
TEST_F(ProcessorTake, AFileCutShortIsSaidInTheTakesName)
{
    const auto file =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("sv-cut", ".wav");
    {
        auto stream = file.createOutputStream();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), 48000.0, 2, 16, {}, 0));
        stream.release();
        writer->writeFromAudioSampleBuffer(block(48000, 0.1f), 0, 48000);
    }
    juce::MemoryBlock bytes;
    ASSERT_TRUE(file.loadFileAsData(bytes));
    ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize() - 48000 * 4 / 2)); // half the samples

    ASSERT_TRUE(p.readAudioFile(file.getFullPathName()));
    EXPECT_DOUBLE_EQ(p.takeLength.load(), 0.5);
    EXPECT_EQ(p.fileTakeRemark, "shorter than its header says: it holds 0.5 s of 1.0 s");
    file.deleteFile();
}

TEST_F(ProcessorTake, TheUpkeepHandsTheRenderedTakeToAudition)
{
    const auto result = oneNoteResult(3);
    auto audio = std::make_shared<std::vector<float>>(48000, 0.01f);

    // The first render of the take arrives: followTake makes it the playing
    // one and hands its audio to Audition.
    juce::WaitableEvent rendered;
    auto watcher = std::make_shared<Retuner::Watcher>();
    watcher->published = [&rendered](const std::shared_ptr<const Retuned>&, bool final) {
        if (final)
            rendered.signal();
    };
    p.retuner.setWatcher(watcher);
    p.retuner.setTake(result, audio, {}, rate);
    ASSERT_TRUE(rendered.wait(60000));
    p.retuner.setWatcher(nullptr);

    p.followTake();
    EXPECT_EQ(p.snapshots.playing(), p.retuner.rendered());
    EXPECT_EQ(p.auditionAudio, p.retuner.rendered()->audio);
    EXPECT_EQ(p.audition.takeResult, std::shared_ptr<const AnalysisResult>(result));
    EXPECT_EQ(p.audition.takeSampleRate, rate);
    EXPECT_TRUE(p.harmoniesRendered());
    EXPECT_FALSE(p.takeAudioMissing.load());

    // A voice added is not rendered before the upkeep has even set up its
    // renderer (a mix or an export then would leave it out); the voices
    // followed again, with none left, all is rendered.
    HarmonyVoice third;
    third.interval = 2;
    static_cast<TrackDoor&>(p).setVoices({ third });
    EXPECT_FALSE(p.harmoniesRendered()) << "before the upkeep follows the voice";
    static_cast<TrackDoor&>(p).setVoices({});
    p.followTake();
    EXPECT_TRUE(p.harmoniesRendered());

    // The analysis's noise phones reach the lead once, and only those found
    // for its result.
    const int64_t sent = p.retuner.editCount();
    p.analysis.restorePhones({ result->id + 1, std::make_shared<voice::retune::NoisePhones>(), nullptr });
    p.followTake();
    EXPECT_EQ(p.retuner.editCount(), sent);
    p.analysis.restorePhones({ result->id, std::make_shared<voice::retune::NoisePhones>(), nullptr });
    p.followTake();
    p.followTake();
    EXPECT_EQ(p.retuner.editCount(), sent + 1) << "the edits go out again once, with the phones";

    // The take's audio went missing (a project reopened without it) and
    // something needs it: the user is told until the capture brings it back.
    p.takeAudioPresent = false;
    p.voices.push_back({});
    p.followTake();
    EXPECT_TRUE(p.takeAudioMissing.load());

    // Played through once (with the host stopped afterwards): the capture
    // becomes the take's audio.
    ASSERT_TRUE(p.ensureLiveChunk(0));
    for (int64_t at = 0; at < 48000; at += 512)
        play(at, block(512, 0.1f));
    head.playing = false;
    play(48000, block(512, 0.0f));
    p.voices.clear();
    p.followTake();
    EXPECT_TRUE(p.takeAudioPresent.load());
    EXPECT_FALSE(p.takeAudioMissing.load());
    ASSERT_NE(p.retuner.audio(), nullptr);
    ASSERT_EQ(p.retuner.audio()->size(), 48000u);
    EXPECT_FLOAT_EQ((*p.retuner.audio())[0], 0.075f);
}

// A harmony voice sings the lead's edits as the upkeep last handed them over:
// after the lead's edits change, and until the upkeep follows them, a mix or
// an export would sing the voice as it was (an export then wrote a harmony
// that differed from the one written again after reopening the project).
TEST_F(ProcessorTake, HarmoniesAreNotRenderedUntilTheUpkeepFollowsTheLeadsEdits)
{
    const auto result = oneNoteResult(5);
    auto& door = static_cast<TrackDoor&>(p);
    p.retuner.setTake(result, std::make_shared<std::vector<float>>(48000, 0.01f), {}, rate);

    HarmonyVoice third;
    third.interval = 2;
    door.setVoices({ third });
    p.followTake();
    ASSERT_EQ(p.harmonies.harmonyRenders.size(), 1u);
    auto& voiceRetuner = p.harmonies.harmonyRenders[0]->retuner;
    // A final publication may be of the map before the last one sent, and the
    // renderer counts as busy for a moment after publishing: woken by each
    // publication, or every 50 ms, until it sings the current map (60 s at
    // most).
    auto waitUntilSung = [](Retuner& retuner) {
        juce::WaitableEvent rendered;
        auto watcher = std::make_shared<Retuner::Watcher>();
        watcher->published = [&rendered](const std::shared_ptr<const Retuned>&, bool final) {
            if (final)
                rendered.signal();
        };
        retuner.setWatcher(watcher);
        for (int i = 0; i < 1200 && !retuner.rendersCurrentEdits(); ++i)
            rendered.wait(50);
        retuner.setWatcher(nullptr);
        return retuner.rendersCurrentEdits();
    };
    auto waitForTheVoice = [&] { return waitUntilSung(voiceRetuner); };
    // The export waits for the lead's own render as well as the voice's.
    ASSERT_TRUE(waitUntilSung(p.retuner));
    ASSERT_TRUE(waitForTheVoice());
    ASSERT_TRUE(p.harmoniesRendered());
    ASSERT_TRUE(door.exportRendered(true));

    NoteEdit up;
    up.cents = 100.0;
    door.setLeadEdits({ { 0, up } });
    EXPECT_FALSE(p.harmoniesRendered()) << "the voice still sings the lead as it was";
    EXPECT_FALSE(door.exportRendered(true));
    const auto file = juce::File::createTempFile(".wav");
    EXPECT_FALSE(door.renderEditedTake(true, file).wasOk());
    file.deleteFile();

    p.followTake();
    ASSERT_TRUE(waitForTheVoice());
    EXPECT_TRUE(p.harmoniesRendered());
}

TEST(ProcessorTranscription, TheKeptRangeGoesToTheAnalysisAsPlayback)
{
    // The analysis's own thread with a transcriber that keeps what it got
    // and finds one note.
    struct Seen
    {
        std::mutex mutex;
        size_t samples = 0;
        double rate = 0.0;
        float first = 0.0f;
    };
    auto seen = std::make_shared<Seen>();
    Analysis::Seams seams;
    seams.transcribe = [seen](const std::vector<float>& samples, double rate, const std::function<void(double)>&) {
        const std::lock_guard<std::mutex> lock(seen->mutex);
        seen->samples = samples.size();
        seen->rate = rate;
        seen->first = samples.empty() ? 0.0f : samples.front();
        voice::Transcription t;
        voice::Note note;
        note.start = 0.01;
        note.length = 0.005;
        note.key = 60;
        note.pitch = 60.0;
        t.notes.push_back(note);
        return t;
    };
    SorvaneVorizProcessor p(seams);
    bool changed = false;
    p.analysis.onChanged = [&changed] { changed = true; };
    ScriptedPlayHead head;
    p.setPlayHead(&head);
    p.prepareToPlay(48000.0, 512);

    // Nothing heard: nothing is sent.
    p.transcriptionWanted = true;
    p.transcribeKept();
    EXPECT_FALSE(p.analysis.shouldStop()) << "no job waits";
    EXPECT_TRUE(p.transcriptionWanted.load());

    ASSERT_TRUE(p.ensureLiveChunk(3));
    juce::MidiBuffer midi;
    for (int64_t at = 3 * 1440000 + 480; at < 3 * 1440000 + 480 + 4 * 512; at += 512)
    {
        auto buffer = block(512, 0.25f);
        head.timelineSample = at;
        p.processBlock(buffer, midi);
    }
    ASSERT_TRUE(p.transcriptionWanted.load());
    p.transcribeKept();
    EXPECT_FALSE(p.transcriptionWanted.load());

    for (int turn = 0; turn < 2000 && p.analysis.result() == nullptr; ++turn)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    const auto result = p.analysis.result();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->name, "playback");
    EXPECT_DOUBLE_EQ(result->offset, (3.0 * 1440000 + 480) / 48000.0);
    EXPECT_DOUBLE_EQ(result->length, 2048.0 / 48000.0);
    {
        const std::lock_guard<std::mutex> lock(seen->mutex);
        EXPECT_EQ(seen->samples, 2048u);
        EXPECT_EQ(seen->rate, 48000.0);
        EXPECT_FLOAT_EQ(seen->first, 0.75f * 0.25f) << "the capture's mid signal";
    }
    EXPECT_TRUE(drainMessages());
    EXPECT_TRUE(changed) << "the analysis told the message thread";
    p.setPlayHead(nullptr);
}

TEST_F(ProcessorTake, TheMatchVerdictIsWithdrawnWhenTheTakesAudioComesBack)
{
    // Sound where the captured take is silent: after 0.25 s of playback the
    // detector says the track does not play the take.
    ASSERT_TRUE(p.ensureLiveChunk(0));
    TakeMatch::Take take;
    take.capture = &p.chunks;
    take.heardStart = 0;
    take.heardEnd = 48000 * 10;
    const auto judgeLoudBlocks = [&](int64_t from) {
        auto loud = block(512, 0.5f);
        for (int64_t at = from; at < from + 48000; at += 512)
            p.takeMatch.run(loud.getArrayOfReadPointers(), 2, 512, at, take);
    };
    judgeLoudBlocks(0);
    ASSERT_TRUE(p.takeMatch.isMismatch());

    p.takeAudioPresent = false;
    p.followTake();
    EXPECT_TRUE(p.takeMatch.isMismatch()) << "while the audio is missing the verdict stands";
    p.takeAudioPresent = true;
    p.followTake();
    EXPECT_FALSE(p.takeMatch.isMismatch()) << "withdrawn when the audio comes back";

    // A new verdict with the audio present is not cut short by the upkeep.
    judgeLoudBlocks(48000 * 2);
    ASSERT_TRUE(p.takeMatch.isMismatch());
    p.followTake();
    EXPECT_TRUE(p.takeMatch.isMismatch());
}
