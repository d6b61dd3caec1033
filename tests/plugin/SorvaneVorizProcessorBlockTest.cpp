// The processor in a scripted host: a take played through processBlock is
// captured, transcribed once the DAW stops and adopted; its rendered edits
// play over the input; the bounce, the match detector, the own transport,
// file mode and the ARA waits, block by block on a manual clock.
#include "plugin/SorvaneVorizProcessor.h"

#include "render/RenderLookup.h"
#include "plugin/SorvaneDocumentController.h"
#include "tests/plugin/ProcessorHarness.h"
#include "tests/render/RenderFixture.h"
#include "tests/support/juce/AraScript.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

namespace sorvane_voriz_processor_block_test
{

namespace
{
constexpr double kRate = 48000.0;
constexpr int64_t kStart = 96000; // the take begins 2 s into the song

svtest::SynthTake twentySeconds()
{
    svtest::SynthConfig config;
    config.sampleRate = kRate;
    config.lengthSeconds = 20.0;
    return svtest::makeSyntheticTake(config, rendertest::melody(13));
}

/** A processor that has captured and transcribed the twenty-second take. */
class TranscribedTake : public ::testing::Test
{
protected:
    TranscribedTake() : take(twentySeconds()), transcriber(take), p(transcriber.seams()), d(p, kRate, 512) {}

    /** The DAW plays the take, stops, and the analysis's result is adopted. */
    void captureAndTranscribe()
    {
        d.stand(200); // loaded: the first ticks make the capture chunks ahead
        d.play({ take.samples }, kStart);
        d.stand(1500);
        ASSERT_TRUE(harness::pumpUntil([&] {
            const auto r = p.analysis.result();
            return r != nullptr && p.snapshots.adopted() == r;
        }));
    }

    std::map<int, NoteEdit> everyNote(double cents) const
    {
        std::map<int, NoteEdit> edits;
        for (size_t i = 0; i < take.notes.size(); ++i)
            edits[static_cast<int>(i)] = rendertest::cents(cents);
        return edits;
    }

    /** The take plus the playing render's difference, sample by sample. */
    std::vector<float> edited(const std::vector<float>& input)
    {
        const auto render = p.snapshots.playing();
        std::vector<float> out = input;
        size_t hint = 0;
        for (size_t i = 0; i < out.size(); ++i)
        {
            float d0 = 0.0f, d1 = 0.0f;
            renderedSamplesAt(*render, static_cast<int64_t>(i), hint, d0, d1);
            out[i] += d0;
        }
        return out;
    }

    svtest::SynthTake take;
    harness::TruthTranscriber transcriber;
    SorvaneVorizProcessor p;
    harness::Driver d;
};

float largestDifference(const std::vector<float>& a, const std::vector<float>& b, size_t from = 0)
{
    float largest = 0.0f;
    for (size_t i = from; i < a.size(); ++i)
        largest = std::max(largest, std::abs(a[i] - b[i]));
    return largest;
}
} // namespace

TEST_F(TranscribedTake, IsCapturedExactlyAndTranscribedOnceTheDawStops)
{
    d.head.bpm = 100.0;
    d.head.numerator = 3;
    harness::LogMark log;
    d.stand(200);
    const auto out = d.play({ take.samples }, kStart);
    EXPECT_EQ(out[0], take.samples) << "without edits the DAW's sound passes";

    const auto length = static_cast<int64_t>(take.samples.size());
    EXPECT_EQ(p.chunks.read(0, kStart, length), take.samples);
    EXPECT_EQ(p.heard.heardStart.load(), kStart);
    EXPECT_EQ(p.heard.heardEnd.load(), kStart + length);
    const auto tempo = p.tempoMap.changes();
    ASSERT_EQ(tempo.size(), 1u);
    EXPECT_NEAR(tempo[0].time, 2.0, 0.1);
    EXPECT_EQ(tempo[0].bpm, 100.0);
    EXPECT_EQ(tempo[0].numerator, 3);
    EXPECT_TRUE(p.feed.timelineValid.load());
    EXPECT_EQ(p.feed.blocks.load(), (length + 511) / 512);
    EXPECT_EQ(p.feed.saidPlayingBlocks.load(), p.feed.blocks.load());
    EXPECT_FALSE(log.with("blocks: ").empty()) << "the status line every 5 s while blocks come";

    // The transcription waits until the DAW has stood for 1.5 s.
    ASSERT_TRUE(p.transcriptionWanted.load());
    while (p.transcriptionWanted.load())
    {
        const uint32_t stood = Clock::elapsed(d.clock.millis(), p.lastBlockMs.load());
        ASSERT_LT(stood, 1600u);
        d.tick();
        if (p.transcriptionWanted.load())
        {
            EXPECT_TRUE(p.transcriptionWaits);
        }
    }
    EXPECT_GE(Clock::elapsed(d.clock.millis(), p.lastBlockMs.load()), 1500u);

    ASSERT_TRUE(harness::pumpUntil([&] { return p.snapshots.adopted() != nullptr; }));
    const auto r = p.analysis.result();
    ASSERT_NE(r, nullptr);
    {
        const std::lock_guard<std::mutex> lock(transcriber.seen->mutex);
        EXPECT_EQ(transcriber.seen->jobs, 1);
        EXPECT_EQ(transcriber.seen->samples, take.samples.size());
        EXPECT_EQ(transcriber.seen->rate, kRate);
    }
    EXPECT_EQ(r->name, "playback");
    EXPECT_DOUBLE_EQ(r->offset, 2.0);
    EXPECT_DOUBLE_EQ(r->length, static_cast<double>(length) / kRate);
    EXPECT_EQ(p.snapshots.adopted(), r);
    EXPECT_EQ(p.retuner.result(), r);
    EXPECT_EQ(*p.retuner.audio(), take.samples);
    EXPECT_TRUE(p.takeAudioPresent.load());
    EXPECT_FALSE(p.captureOn.load()) << "a transcription with notes ends the capture";
    EXPECT_EQ(log.with("13 notes from playback (20.0 s, transcribed in ").size(), 1u);
}

TEST_F(TranscribedTake, IsCapturedFromItsFirstBlockWhenTheDawPlaysBeforeAnyTick)
{
    // The DAW starts its transport right after preparing, before the
    // housekeeping's first tick (a loaded message thread).
    const auto length = static_cast<int64_t>(take.samples.size());
    d.play({ take.samples }, kStart);
    EXPECT_EQ(p.chunks.read(0, kStart, length), take.samples);
    EXPECT_EQ(p.heard.heardStart.load(), kStart);
}

TEST_F(TranscribedTake, TheRenderedDifferencePlaysOverTheInput)
{
    captureAndTranscribe();
    ASSERT_TRUE(harness::renderEdits(p.retuner, everyNote(100.0)));
    d.tick();
    ASSERT_EQ(p.snapshots.playing(), p.retuner.rendered());
    const auto expected = edited(take.samples);
    ASSERT_GT(largestDifference(expected, take.samples), 0.01f) << "the render changes the take";

    // Output = input + difference, at lag 0 and full level. (The match
    // detector's sub-sample lag wanders by a few hundredths of a sample at
    // note onsets, where the correlation peak is lopsided: 1e-4 at most here,
    // on differences of 0.1.)
    auto out = d.play({ take.samples }, kStart);
    EXPECT_LT(largestDifference(out[0], expected), 2e-4f);
    EXPECT_LE(std::abs(p.engine.renderLag), 0.001) << "read sample by sample";
    EXPECT_NEAR(p.engine.renderGain, 1.0f, 1e-6f);

    // "Original" takes it out in real time ...
    p.playOriginal = true;
    out = d.play({ take.samples }, kStart);
    EXPECT_EQ(out[0], take.samples);

    // ... but not in an offline bounce.
    p.setNonRealtime(true);
    out = d.play({ take.samples }, kStart);
    p.setNonRealtime(false);
    EXPECT_LT(largestDifference(out[0], expected), 2e-4f);
    EXPECT_FALSE(p.bounceWithoutEdits.load());
}

TEST_F(TranscribedTake, AnInputThatIsNotTheTakeFadesTheEditsOut)
{
    captureAndTranscribe();
    ASSERT_TRUE(harness::renderEdits(p.retuner, everyNote(100.0)));
    d.tick();

    // The DAW plays the take 20 ms late.
    const size_t shift = static_cast<size_t>(0.02 * kRate);
    std::vector<float> late(take.samples.size(), 0.0f);
    std::copy(take.samples.begin(), take.samples.end() - static_cast<std::ptrdiff_t>(shift), late.begin() + shift);
    const auto out = d.play({ late }, kStart);

    EXPECT_TRUE(p.takeMatch.isMismatch());
    EXPECT_LT(p.engine.renderGain, 1e-3f) << "the render faded out";
    EXPECT_LT(largestDifference(out[0], late, late.size() - static_cast<size_t>(kRate)), 1e-4f)
        << "the last second is the input as it came";
    EXPECT_TRUE(p.statusLine().contains("(does not match the take: edits off)")) << p.statusLine();
}

TEST(ProcessorBlock, TransportCountersAndTheOwnTransport)
{
    SorvaneVorizProcessor p;
    harness::Driver d(p, kRate, 512);
    const std::vector<float> ones(512, 0.25f);

    // Sound is an input peak above 0.00032 (-70 dBFS): the feed's diagnosis
    // says no sound reaches the plug-in until one comes.
    d.play({ std::vector<float>(512, 0.00032f) }, 5000);
    EXPECT_EQ(p.feed.lastSoundMs.load(), 0u) << "a peak of 0.00032 is no sound";
    d.play({ std::vector<float>(512, 0.00033f) }, 5512);
    EXPECT_EQ(p.feed.lastSoundMs.load(), p.lastBlockMs.load()) << "a peak of 0.00033 is";

    // Offline: a block at the same timeline sample as the last offline block
    // is not played; one that moves on is.
    d.head.playing = false;
    p.setNonRealtime(true);
    d.play({ ones }, 4800);
    EXPECT_TRUE(p.hostPlaying.load()) << "a bounce moving along the timeline plays";
    d.play({ ones }, 4800);
    EXPECT_FALSE(p.hostPlaying.load());
    p.setNonRealtime(false);
    d.play({ ones }, 9600);
    EXPECT_FALSE(p.hostPlaying.load()) << "in real time only the play head says so";
    EXPECT_DOUBLE_EQ(p.playPosition.load(), 0.2) << "standing: the block's start";
    EXPECT_EQ(p.feed.offlineBlocks.load(), 2);
    EXPECT_EQ(p.feed.lowestTimelineStart.load(), 4800);
    EXPECT_EQ(p.feed.highestTimelineEnd.load(), 9600 + 512);

    // The own transport carried by the DAW's blocks while it stands: it plays
    // the capture, advances, and stops at its stop time.
    ASSERT_TRUE(p.ensureLiveChunk(0));
    d.head.playing = true;
    d.play({ std::vector<float>(4800, 0.5f) }, 0); // captured: mid 0.5
    d.head.playing = false;
    p.ownTransport.position = 0.05;
    p.ownTransport.stopTime = 0.06;
    p.ownTransport.playing = true;
    auto out = d.play({ ones }, 48000);
    EXPECT_TRUE(p.ownCarried.load());
    EXPECT_FLOAT_EQ(out[0][0], 0.5f) << "the kept take, not the input";
    EXPECT_FLOAT_EQ(out[0][200], 0.5f);
    EXPECT_NEAR(p.ownTransport.position.load(), 0.05 + 512.0 / kRate, 1e-12);
    EXPECT_FALSE(p.ownTransport.playing.load()) << "past its stop time";

    // While the own output device plays it, the DAW's blocks do not.
    p.ownTransport.playing = true;
    p.ownDevice.deviceOpen = true;
    out = d.play({ ones }, 48000);
    EXPECT_FALSE(p.ownCarried.load());
    EXPECT_FLOAT_EQ(out[0][0], 0.25f);

    // The DAW playing switches the own transport off.
    d.head.playing = true;
    d.play({ ones }, 48000);
    EXPECT_FALSE(p.ownTransport.playing.load());

    // No play head position: nothing captured, the own position shown while
    // in force.
    d.head.hasPosition = false;
    p.ownTransport.positionInForce = true;
    p.ownTransport.position = 3.5;
    p.ownDevice.deviceOpen = false;
    out = d.play({ ones }, 96000);
    EXPECT_FLOAT_EQ(out[0][0], 0.25f);
    EXPECT_DOUBLE_EQ(p.playPosition.load(), 3.5);
    EXPECT_EQ(p.chunks.sampleAt(0, 96000), 0.0f);
}

TEST(ProcessorBlock, MixHiddenTrackAndSolo)
{
    SorvaneVorizProcessor p;
    harness::Driver d(p, kRate, 512);
    const std::vector<float> ones(512, 1.0f);
    p.captureOn = false;

    // Mix 0.75: the track at half level (after the ramp from full).
    p.mix = 0.75f;
    auto out = d.play({ ones }, 0);
    EXPECT_FLOAT_EQ(out[0][0], 1.0f);
    EXPECT_FLOAT_EQ(out[0][256], 0.75f);
    out = d.play({ ones }, 512);
    EXPECT_FLOAT_EQ(out[0][100], 0.5f);
    // Offline the whole track, always.
    p.mix = 1.0f;
    p.setNonRealtime(true);
    out = d.play({ ones }, 1024);
    EXPECT_FLOAT_EQ(out[0][100], 1.0f);
    p.setNonRealtime(false);
    p.mix = 0.0f;
    d.play({ ones }, 1536);

    // A track another window hides is silent in real time.
    p.trackHidden = true;
    out = d.play({ ones }, 2048);
    EXPECT_EQ(out[0][100], 0.0f);
    p.setNonRealtime(true);
    out = d.play({ ones }, 2560);
    EXPECT_EQ(out[0][100], 1.0f);
    p.setNonRealtime(false);
    p.trackHidden = false;

    // A soloed harmony voice silences the track in real time.
    auto mix = std::make_shared<HarmonyMix>();
    mix->solo = true;
    mix->voices.resize(1);
    {
        const juce::SpinLock::ScopedLockType held(p.snapshots.publishLock);
        p.snapshots.harmonyMix = mix;
    }
    out = d.play({ ones }, 3072);
    EXPECT_EQ(out[0][100], 0.0f);
    p.setNonRealtime(true);
    out = d.play({ ones }, 3584);
    p.setNonRealtime(false);
    EXPECT_EQ(out[0][100], 1.0f) << "a bounce keeps the track";
}

TEST(ProcessorBlock, FileModeOwnTransportTrackGainAndTheLimitedMix)
{
    SorvaneVorizProcessor main;
    main.fileMode = true;
    const auto constantTake = [](float value, size_t samples) {
        ComposedTake t;
        t.rate = kRate;
        t.mid = std::make_shared<const std::vector<float>>(samples, value);
        return t;
    };
    for (int k = 0; k < 2; ++k)
    {
        auto track = std::make_unique<SorvaneVorizProcessor>();
        track->fileMode = true;
        track->isFileTrack = true;
        track->snapshots.setComposed(constantTake(0.977f, 48000));
        track->takeLength = 1.0;
        main.fileTracks.push_back(std::move(track));
    }
    harness::Driver d(main, kRate, 512);
    main.ownTransport.playing = true;
    const std::vector<float> zeros(512, 0.0f);

    // Two tracks at 0.977 peak at 1.954: the block ramps from 1 to 0.5.
    auto out = d.play({ zeros }, 0);
    EXPECT_FLOAT_EQ(out[0][0], 1.954f);
    EXPECT_NEAR(out[0][511], 1.954 * (1.0 - 0.5 * 511.0 / 512.0), 1e-5);
    EXPECT_FLOAT_EQ(main.mixLimiterGain, 0.5f);
    out = d.play({ zeros }, 0);
    EXPECT_NEAR(out[0][0], 0.977, 1e-6) << "then it recovers from 0.5";
    EXPECT_NEAR(main.ownTransport.position.load(), 1024.0 / kRate, 1e-12);

    // The main track's own take, at -100 dB: silent; its own transport ends
    // with the longest take.
    main.snapshots.setComposed(constantTake(0.1f, 4800));
    main.fileTracks.clear();
    main.trackLevelDb = -100.0f;
    d.play({ zeros }, 0);
    out = d.play({ zeros }, 0);
    EXPECT_EQ(out[0][100], 0.0f);
    main.trackLevelDb = 0.0f;
    d.play({ zeros }, 0);
    main.ownTransport.position = 0.09;
    main.ownTransport.playing = true;
    out = d.play({ zeros }, 0);
    EXPECT_FLOAT_EQ(out[0][0], 0.1f) << "at 0 dB after 0 dB the track is untouched";
    EXPECT_DOUBLE_EQ(main.ownTransport.position.load(), 0.1);
    EXPECT_FALSE(main.ownTransport.playing.load()) << "the take ended";
}

// The DAW's loop and meter, given in quarters, reach the feed in seconds of
// the timeline.
TEST(ProcessorBlock, TheDawsLoopAndMeterReachTheFeed)
{
    SorvaneVorizProcessor p;
    harness::Driver d(p, kRate, 512);
    d.head.numerator = 6;
    d.head.denominator = 8;
    d.head.looping = true;
    d.head.loopStartPpq = 8.0; // at 120 bpm: 4 s
    d.head.loopEndPpq = 16.0;  // 8 s
    d.play({ std::vector<float>(512, 0.0f) }, 2 * static_cast<int64_t>(kRate));
    EXPECT_TRUE(p.feed.hostLooping.load());
    EXPECT_DOUBLE_EQ(p.feed.hostLoopStart.load(), 4.0);
    EXPECT_DOUBLE_EQ(p.feed.hostLoopEnd.load(), 8.0);
    EXPECT_DOUBLE_EQ(p.feed.timelineOrigin.load(), 0.0);
    EXPECT_EQ(p.feed.meterNumerator.load(), 6);
    EXPECT_EQ(p.feed.meterDenominator.load(), 8);
    EXPECT_DOUBLE_EQ(p.feed.hostTempo.load(), 120.0);
}

// A publisher holding the snapshot lock: the block plays the input plain and
// nothing that reads the snapshots moves on, so the own transport carried by
// the DAW's blocks stands until a block gets the lock.
TEST(ProcessorBlock, ABusySnapshotLockLeavesTheBlockPlain)
{
    SorvaneVorizProcessor p;
    harness::Driver d(p, kRate, 512);
    ASSERT_TRUE(p.ensureLiveChunk(0));
    d.play({ std::vector<float>(4800, 0.5f) }, 0); // captured: mid 0.5
    d.head.playing = false;
    d.head.timelineSample = 48000;
    p.ownTransport.position = 0.02;
    p.ownTransport.stopTime = 1.0;
    p.ownTransport.playing = true;

    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    const auto block = [&] {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(ch), 0.25f, 512);
        p.processBlock(buffer, midi);
    };
    {
        const juce::SpinLock::ScopedLockType held(p.snapshots.publishLock);
        block();
    }
    EXPECT_EQ(buffer.getSample(0, 0), 0.25f) << "the input, not the kept take";
    EXPECT_EQ(buffer.getSample(1, 511), 0.25f);
    EXPECT_TRUE(p.ownCarried.load());
    EXPECT_DOUBLE_EQ(p.ownTransport.position.load(), 0.02) << "the own transport stands";

    block();
    EXPECT_FLOAT_EQ(buffer.getSample(0, 0), 0.5f) << "the kept take";
    EXPECT_NEAR(p.ownTransport.position.load(), 0.02 + 512.0 / kRate, 1e-12);
}

// The guide voice sings the adopted notes over a block the DAW plays, at the
// window's mix; never while it stands, and never in a bounce.
TEST(ProcessorBlock, TheGuideSingsOnlyOverPlayedRealTimeBlocks)
{
    svtest::SynthConfig config;
    config.sampleRate = kRate;
    const auto take = rendertest::makeTake(config, rendertest::melody(2));
    struct Case
    {
        const char* name;
        bool playing, offline;
        float mix;
        bool heard;
    };
    const Case cases[] = {
        { "played, the mix halfway", true, false, 0.5f, true },
        { "played, the mix on the track", true, false, 0.0f, false },
        { "standing", false, false, 0.5f, false },
        { "a bounce", true, true, 0.5f, false },
    };
    const std::vector<float> silence(static_cast<size_t>(0.5 * kRate), 0.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SorvaneVorizProcessor p;
        harness::Driver d(p, kRate, 512);
        p.captureOn = false;
        p.snapshots.setAdopted(take.result);
        p.mix = c.mix;
        d.head.playing = c.playing;
        p.setNonRealtime(c.offline);
        const auto out = d.play({ silence }, static_cast<int64_t>(0.6 * kRate)); // inside the first note
        float peak = 0.0f;
        for (const auto& channel : out)
            for (float x : channel)
                peak = std::max(peak, std::abs(x));
        EXPECT_EQ(peak > 0.01f, c.heard) << peak;
        EXPECT_EQ(p.engine.guideSounded, c.heard);
    }
}

// The guide kept its next note's index from block to block and found it again
// only on a seek: notes changed under the playhead (two notes before it
// joined, one removed, one split) left the index pointing past the note due
// next, which was never sung, or at a note already sung, started again at
// once. In the staged order: played into the second note, the notes changed
// there, played on without a seek: the note at 1.5 s starts on time and no
// other starts again.
TEST(ProcessorBlock, TheGuideSingsTheNextNoteAfterTheNotesChangeWhilePlaying)
{
    const auto note = [](double start, double length, int key) {
        voice::Note n;
        n.start = start;
        n.length = length;
        n.key = key;
        n.pitch = key;
        return n;
    };
    const voice::Note a = note(1.0, 0.2, 60), b = note(1.2, 0.2, 62), c = note(1.5, 0.3, 64);
    struct Case
    {
        const char* name;
        std::vector<voice::Note> after;
    };
    const Case cases[] = {
        { "the notes at 1.0 s and 1.2 s joined", { note(1.0, 0.4, 60), c } },
        { "the note at 1.0 s removed", { b, c } },
        { "the note at 1.0 s split", { note(1.0, 0.1, 60), note(1.1, 0.1, 60), b, c } },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        SorvaneVorizProcessor p;
        harness::Driver d(p, kRate, 512);
        p.captureOn = false;
        p.mix = 0.5f;
        d.head.playing = true;
        const auto install = [&p](std::vector<voice::Note> notes) {
            auto r = std::make_shared<AnalysisResult>();
            r->id = AnalysisResult::nextId();
            r->length = 3.0;
            r->notes = std::move(notes);
            r->notesEdited = true;
            p.setResult(r, nullptr, {});
            ASSERT_TRUE(drainMessages());
            ASSERT_EQ(p.snapshots.adopted(), r);
        };
        install({ a, b, c });

        // Played from 1.25 s to 1.35 s, inside the second note.
        const int64_t from = static_cast<int64_t>(1.25 * kRate), edit = static_cast<int64_t>(1.35 * kRate);
        d.play({ std::vector<float>(static_cast<size_t>(edit - from), 0.0f) }, from);
        install(k.after);
        // On without a seek, to 1.6 s.
        d.play({ std::vector<float>(static_cast<size_t>(0.25 * kRate), 0.0f) }, edit);

        int sung = 0;
        for (const auto& v : p.guide.getVoices())
        {
            if (!v.active)
                continue;
            if (v.notePitch == 64.0 && !v.releasing)
            {
                ++sung;
                EXPECT_NEAR(v.age, 0.1, 0.002) << "started at 1.5 s";
            }
            else
            {
                EXPECT_GT(v.age, 0.3) << "no note of before 1.35 s starts again: " << v.notePitch;
            }
        }
        EXPECT_EQ(sung, 1);
    }
}

//==============================================================================
// The offline waits, on a worker thread (a bouncing thread): each 10 ms
// pause moves the clock, and every tenth one ticks the housekeeping's
// counter as the message thread would.

namespace
{
class Bounce
{
public:
    explicit Bounce(SorvaneVorizProcessor& processor) : p(processor), d(processor, kRate, 512)
    {
        p.setOfflinePause([this](int ms) {
            d.clock.advance(static_cast<uint32_t>(ms));
            if (++pauses % 10 == 0)
                ++p.timerProgress;
        });
        p.setNonRealtime(true);
    }

    /** Plays one offline block on a worker thread; the pauses it made. */
    int block()
    {
        const int before = pauses.load();
        std::thread worker([this] {
            juce::AudioBuffer<float> buffer(2, 512);
            buffer.clear();
            juce::MidiBuffer midi;
            d.head.timelineSample += 512;
            p.processBlock(buffer, midi);
        });
        worker.join();
        return pauses.load() - before;
    }

    SorvaneVorizProcessor& p;
    harness::Driver d;
    std::atomic<int> pauses { 0 };
};
} // namespace

TEST(ProcessorBlock, AnOfflineBounceWaitsForTheComposition)
{
    SorvaneDocumentController controller;
    auto& dc = *controller.getDocumentController();
    auto* source = dc.createAudioSource("take", "src", arascript::sineSamples(kRate, 1, 1.0, 220.0));
    auto* region = dc.createPlaybackRegion(dc.createAudioModification(source, "mod"), dc.createRegionSequence("Lead"),
                                           arascript::place(0.0, 0.0, 1.0));
    SorvaneVorizProcessor p;
    ASSERT_TRUE(dc.bind(p.araExtension(), araPlaybackRendererRole));
    p.getPlaybackRenderer()->addPlaybackRegion(region);
    Bounce bounce(p);

    // Composed 300 ms ago: two housekeeping ticks.
    p.takeComposed = true;
    p.composeCount = 1;
    p.composeTime = bounce.d.clock.millis() - 300;
    EXPECT_EQ(bounce.block(), 20);
    EXPECT_EQ(bounce.block(), 0) << "then no more";

    // Composed 2 s ago: no wait.
    p.composeCount = 2;
    p.composeTime = bounce.d.clock.millis() - 2000;
    EXPECT_EQ(bounce.block(), 0);

    // Being read: 5 s at most, once, and never again.
    p.araReadPending = true;
    EXPECT_EQ(bounce.block(), 500);
    EXPECT_TRUE(p.offlineWaitStalled);
    EXPECT_EQ(bounce.block(), 0);
    p.setNonRealtime(false);
    p.setNonRealtime(true);
    EXPECT_EQ(bounce.block(), 0) << "not even in the next bounce";

    // The message thread never waits.
    SorvaneVorizProcessor q;
    ASSERT_TRUE(dc.bind(q.araExtension(), araPlaybackRendererRole));
    q.getPlaybackRenderer()->addPlaybackRegion(region);
    int pauses = 0;
    q.setOfflinePause([&pauses](int) { ++pauses; });
    harness::Driver onMessageThread(q, kRate, 512);
    q.setNonRealtime(true);
    q.araReadPending = true;
    onMessageThread.play({ std::vector<float>(512, 0.0f) }, 0);
    EXPECT_EQ(pauses, 0);
}

TEST(ProcessorBlock, AStalledRenderHoldsABounceOnlyOnce)
{
    // A lead Retuner held busy: its render waits inside a piece until the
    // test lets it go.
    svtest::SynthConfig config;
    config.sampleRate = kRate;
    config.lengthSeconds = 2.0;
    auto take = rendertest::makeTake(config, rendertest::melody(1));
    std::latch release(1);
    std::atomic<bool> holding { false };
    SorvaneVorizProcessor p;
    auto watcher = std::make_shared<Retuner::Watcher>();
    watcher->taken = [&release, &holding](int64_t, int64_t, double) {
        if (!holding.exchange(true))
            release.wait();
    };
    p.retuner.setWatcher(watcher);
    p.retuner.setTake(take.result, take.audio, {}, kRate);
    p.retuner.setEdits({ { 0, rendertest::cents(50.0) } });
    ASSERT_TRUE(harness::pumpUntil([&] { return holding.load(); }));

    Bounce bounce(p);
    EXPECT_EQ(bounce.block(), 6000) << "60 s at most";
    EXPECT_TRUE(p.bounceWithoutEdits.load());
    EXPECT_EQ(bounce.block(), 0) << "the rest of the bounce does not wait";
    EXPECT_EQ(bounce.block(), 0);
    p.setNonRealtime(false);
    p.setNonRealtime(true);
    EXPECT_EQ(bounce.block(), 6000) << "a new bounce waits again";

    release.count_down();
    p.retuner.setWatcher(nullptr);
}

TEST(ProcessorBlock, TheMessageThreadPlaysRegionsBeforeTheTakeIsComposed)
{
    SorvaneDocumentController controller;
    auto& dc = *controller.getDocumentController();
    auto* source = dc.createAudioSource("take", "src", arascript::sineSamples(kRate, 2, 2.0, 440.0));
    auto* region = dc.createPlaybackRegion(dc.createAudioModification(source, "mod"), dc.createRegionSequence("Lead"),
                                           arascript::place(0.5, 0.0, 1.5));
    SorvaneVorizProcessor p;
    ASSERT_TRUE(dc.bind(p.araExtension(), araPlaybackRendererRole));
    p.getPlaybackRenderer()->addPlaybackRegion(region);
    harness::Driver d(p, kRate, 512);
    p.setNonRealtime(true);
    const auto out = d.play({ std::vector<float>(512, 0.0f) }, 48000);
    for (int j : { 0, 300 })
        EXPECT_NEAR(out[0][static_cast<size_t>(j)],
                    0.5 * std::sin(2.0 * juce::MathConstants<double>::pi * 440.0 * (0.5 + j / kRate)), 1e-5);
    EXPECT_EQ(p.sourceReaders.size(), 1u);
}

} // namespace sorvane_voriz_processor_block_test
