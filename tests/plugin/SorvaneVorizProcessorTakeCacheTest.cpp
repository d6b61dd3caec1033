// The processor's take cache and pictures: a take cached after its
// transcription comes back in a reopened instance (at the same or another
// rate), gives the same edited notes and gets its pictures drawn once; a
// restore that finds another transcription is logged, not installed; a
// project's embedded take wins over the cache; a cache folder that cannot be
// made is reported; a failed or stale drawing changes nothing.
#include "plugin/SorvaneVorizProcessor.h"

#include "project/ProjectStateReader.h"

#include "tests/plugin/ProcessorHarness.h"
#include "tests/plugin/SungNotes.h"
#include "voicelib/frontend/Resample.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>

namespace sorvane_voriz_processor_take_cache_test
{

namespace
{
constexpr double kOffset = 1.0; ///< s: where the take starts on the timeline

std::map<int, NoteEdit> semitoneUp()
{
    return { { 0, rendertest::cents(100.0) }, { 1, rendertest::cents(100.0) } };
}

/** Renders `edits` again on `retuner` and waits for the final render. */
std::shared_ptr<const Retuned> rendered(Retuner& retuner, const std::map<int, NoteEdit>& edits)
{
    return sungnotes::finalRender(
        retuner, [edits](const Retuned& r) { return r.edits == edits; }, [&] { retuner.setEdits(edits); });
}

/** An instance at `rate` driven by hand, transcribing with the take's truth. */
struct Instance
{
    Instance(const svtest::SynthTake& take, double rate) : transcriber(take), p(transcriber.seams()), d(p, rate, 512) {}

    /** The DAW plays the take and stops; the transcription is adopted. */
    bool captureAndTranscribe(const std::vector<float>& samples)
    {
        d.stand(200);
        d.play({ samples }, static_cast<int64_t>(kOffset * d.rate));
        d.stand(1600);
        return harness::pumpUntil([&] {
            const auto r = p.analysis.result();
            return r != nullptr && p.snapshots.adopted() == r;
        });
    }

    /** The transcription comes back from a project, without its audio and
        its pictures, with `edits`; it is adopted. */
    bool reopen(const AnalysisResult& saved, std::map<int, NoteEdit> edits)
    {
        auto restored = std::make_shared<AnalysisResult>(saved);
        restored->spectrum = std::make_shared<std::vector<uint8_t>>();
        restored->harmonics = std::make_shared<std::vector<uint8_t>>();
        p.restoredFromProject = true;
        p.restoredEdits = std::move(edits);
        p.analysis.restoreFromProject(restored, nullptr);
        return harness::pumpUntil([&] { return p.retuner.result() == p.analysis.result(); });
    }

    /** One tick, its workers ended and what they posted run. */
    void tickAndSettle()
    {
        d.tick();
        ASSERT_TRUE(p.workerJobs.waitIdle(30000));
        ASSERT_TRUE(drainMessages());
    }

    /** The analysis publishes `r` and the processor adopts it at once. */
    void publish(std::shared_ptr<const AnalysisResult> r)
    {
        {
            const std::lock_guard<std::mutex> lock(p.analysis.jobMutex);
            p.analysis.current = std::move(r);
        }
        p.adoptResult();
    }

    harness::TruthTranscriber transcriber;
    SorvaneVorizProcessor p;
    harness::Driver d;
};

class ProcessorTakeCache : public ::testing::Test
{
protected:
    void SetUp() override { takeCacheFolder().deleteRecursively(); }
    void TearDown() override { takeCacheFolder().deleteRecursively(); }
};
} // namespace

TEST_F(ProcessorTakeCache, ACachedTakeComesBackInAReopenedInstanceWithTheSameEditedNotesAndItsPictures)
{
    const auto take = sungnotes::twoNotes(48000.0);
    Instance first(take, 48000.0);
    ASSERT_TRUE(first.captureAndTranscribe(take.samples));
    ASSERT_TRUE(first.p.workerJobs.waitIdle(30000));
    const auto saved = first.p.retuner.result();
    const auto file = cachedTakeFile(*saved);
    ASSERT_TRUE(file.existsAsFile()) << "written after the transcription";
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        const std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->sampleRate, 48000.0);
        EXPECT_EQ(reader->numChannels, 1u) << "the side of a centred take is silent";
        EXPECT_EQ(reader->bitsPerSample, 32u);
        EXPECT_TRUE(reader->usesFloatingPointData);
    }
    const auto edits = semitoneUp();
    const auto editedThen = rendered(first.p.retuner, edits);
    ASSERT_NE(editedThen, nullptr);
    const auto heardThen = sungnotes::pitchLine(rendertest::played(*editedThen), 48000.0);

    for (const double rate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE(rate);
        Instance again(take, rate);
        int drawings = 0;
        again.p.drawPictures = [&drawings](const std::vector<float>& samples, double r, AnalysisResult& copy,
                                           const std::function<bool()>& stop) {
            ++drawings; // on the worker; read after waitIdle
            redrawJob(samples, r, copy, stop);
        };
        harness::LogMark log;
        ASSERT_TRUE(again.reopen(*saved, edits));
        EXPECT_FALSE(again.p.takeAudioPresent.load());

        // One tick asks the cache; its read comes back at this rate.
        again.tickAndSettle();
        ASSERT_TRUE(again.p.takeAudioPresent.load());
        EXPECT_EQ(log.with("the take's audio back from disk").size(), 1u);
        const auto expected = rate == 48000.0 ? *first.p.retuner.audio()
                                              : voice::resampleHq(first.p.retuner.audio()->data(),
                                                                  first.p.retuner.audio()->size(), 48000.0, rate);
        EXPECT_EQ(*again.p.retuner.audio(), expected);
        const auto at = static_cast<int64_t>(std::llround(kOffset * rate));
        EXPECT_EQ(again.p.chunks.read(0, at, static_cast<int64_t>(expected.size())), expected);
        EXPECT_EQ(again.p.heard.heardStart.load(), at);
        EXPECT_EQ(again.p.heard.heardEnd.load(), at + static_cast<int64_t>(expected.size()));

        // The next tick draws the pictures, once, keeping the edits.
        again.tickAndSettle();
        again.tickAndSettle();
        again.tickAndSettle();
        EXPECT_EQ(drawings, 1);
        ASSERT_FALSE(lacksPictures(*again.p.retuner.result()));
        EXPECT_EQ(again.p.retuner.result()->id, saved->id);
        EXPECT_DOUBLE_EQ(again.p.retuner.result()->overviewRate, rate);
        EXPECT_TRUE(log.with("drawn again").empty()) << "only a take from ARA regions says so";
        EXPECT_EQ(again.p.retuner.edits(), edits);

        // The same edited notes as when the take was cached.
        const auto editedNow = rendered(again.p.retuner, edits);
        ASSERT_NE(editedNow, nullptr);
        EXPECT_EQ(editedNow->sampleRate, rate);
        const auto heardNow = sungnotes::pitchLine(rendertest::played(*editedNow), rate);
        for (const auto& note : take.notes)
        {
            SCOPED_TRACE(note.start);
            EXPECT_NEAR(sungnotes::notePitch(heardNow, note), sungnotes::notePitch(heardThen, note), 0.1);
        }
        ASSERT_TRUE(again.p.workerJobs.waitIdle(30000));
    }
}

TEST_F(ProcessorTakeCache, ARestoreThatFindsAnotherTranscriptionIsLoggedNotInstalled)
{
    const auto take = sungnotes::twoNotes(48000.0);
    AnalysisResult saved;
    {
        Instance first(take, 48000.0);
        ASSERT_TRUE(first.captureAndTranscribe(take.samples));
        saved = *first.p.retuner.result();
    }
    Instance again(take, 48000.0);
    ASSERT_TRUE(again.reopen(saved, {}));
    harness::LogMark log;
    again.d.tick(); // the read starts ...
    ASSERT_TRUE(again.p.workerJobs.waitIdle(30000));
    auto other = std::make_shared<AnalysisResult>(saved);
    other->id = AnalysisResult::nextId();
    again.publish(other); // ... and the transcription changes before its result arrives
    ASSERT_TRUE(drainMessages());

    EXPECT_FALSE(again.p.takeAudioPresent.load());
    EXPECT_EQ(again.p.heard.heardStart.load(), -1);
    EXPECT_EQ(log.with("the take's audio from disk not used: the transcription changed while it was read").size(), 1u);
    EXPECT_TRUE(log.with("the take's audio back from disk").empty());
}

TEST_F(ProcessorTakeCache, AProjectsEmbeddedTakeWinsOverTheCacheWhenItLastsAsLongAsTheTake)
{
    const auto take = sungnotes::twoNotes(44100.0);
    AnalysisResult saved;
    {
        Instance first(take, 44100.0);
        ASSERT_TRUE(first.captureAndTranscribe(take.samples));
        saved = *first.p.retuner.result();
    }
    auto embeddedTake = [&](double extraSeconds) {
        auto e = std::make_shared<Embedded>();
        e->channel0 = take.samples;
        e->channel0.resize(take.samples.size() + static_cast<size_t>(extraSeconds * 44100.0), 0.0f);
        e->channel0[0] = 0.25f; // told apart from the cached take
        e->sampleRate = 44100.0;
        return e;
    };

    struct Case
    {
        double extraSeconds;
        const char* line;
        bool fromProject;
    };
    for (const auto& c : { Case { 0.08, "the take's audio back from the project", true },
                           Case { 0.2, "the take's audio back from disk", false } })
    {
        SCOPED_TRACE(c.extraSeconds);
        Instance again(take, 48000.0);
        const auto brought = embeddedTake(c.extraSeconds);
        again.p.embedded = brought;
        ASSERT_TRUE(again.reopen(saved, {}));
        harness::LogMark log;
        again.tickAndSettle();
        ASSERT_TRUE(again.p.takeAudioPresent.load());
        EXPECT_EQ(log.with(c.line).size(), 1u);
        const auto& audio = *again.p.retuner.audio();
        if (c.fromProject)
        {
            EXPECT_EQ(again.p.embedded, nullptr) << "taken out of its slot";
            EXPECT_EQ(audio, voice::resampleHq(brought->channel0.data(), brought->channel0.size(), 44100.0, 48000.0));
        }
        else
        {
            EXPECT_EQ(again.p.embedded, brought) << "left where it was";
            EXPECT_EQ(audio, voice::resampleHq(take.samples.data(), take.samples.size(), 44100.0, 48000.0));
        }
    }
}

// A project's take reopened at its own rate is installed as decoded: the
// decoded channel itself becomes the take (not a copy of it), and the stream
// it came from stays its encoding, so a save right after passes that stream
// on, byte for byte, without encoding the take again. A take the instance
// must resample is encoded anew.
TEST_F(ProcessorTakeCache, AProjectsTakeAtItsOwnRateIsInstalledAsDecodedAndSavedAsItCame)
{
    const auto take = sungnotes::twoNotes(44100.0);
    AnalysisResult saved;
    {
        Instance first(take, 44100.0);
        ASSERT_TRUE(first.captureAndTranscribe(take.samples));
        saved = *first.p.retuner.result();
    }
    // The stream at the FLAC writer's level 5, which a save never makes: a
    // save that carries it passed it on.
    juce::MemoryBlock flac;
    {
        juce::FlacAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            format.createWriterFor(new juce::MemoryOutputStream(flac, false), 44100.0, 1, 24, {}, 5));
        ASSERT_NE(writer, nullptr);
        std::vector<int> values;
        for (float x : take.samples)
            values.push_back(static_cast<int>(std::lround(std::clamp(x * 8388608.0f, -8388607.0f, 8388607.0f))) * 256);
        const int* channels[] = { values.data() };
        ASSERT_TRUE(writer->write(channels, static_cast<int>(values.size())));
    }
    TakeAudio audio;
    audio.channel0 = std::make_shared<const std::vector<float>>(take.samples);
    audio.sampleRate = 44100.0;
    ASSERT_FALSE(*encodeTake(audio).flac == flac) << "not the stream a save makes";
    const EncodedTake stream { std::make_shared<const juce::MemoryBlock>(flac), 1.0f };

    for (const double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE(rate);
        takeCacheFolder().deleteRecursively();
        Instance again(take, rate);
        auto brought = decodeEmbeddedTake(stream.flac->getData(), stream.flac->getSize(), stream.scale,
                                          static_cast<double>(take.samples.size()) / 44100.0);
        ASSERT_NE(brought, nullptr);
        const float* decoded = brought->channel0.data();
        const std::vector<float> decodedSamples = brought->channel0;
        again.p.embedded = std::move(brought);
        ASSERT_TRUE(again.reopen(saved, {}));
        again.tickAndSettle();
        ASSERT_TRUE(again.p.takeAudioPresent.load());

        juce::MemoryBlock state;
        again.p.getStateInformation(state);
        const auto read = readProjectState(state.getData(), state.getSize(), ProjectValues {});
        ASSERT_NE(read.state.embedded, nullptr);
        if (rate == 44100.0)
        {
            EXPECT_EQ(again.p.retuner.audio()->data(), decoded) << "the decoded channel itself";
            EXPECT_EQ(*again.p.retuner.audio(), decodedSamples);
            EXPECT_TRUE(*read.state.embedded->flac == *stream.flac) << "the stream as it came";
        }
        else
        {
            EXPECT_EQ(*again.p.retuner.audio(), voice::resampleHq(decodedSamples.data(), decodedSamples.size(),
                                                                  44100.0, 48000.0));
            EXPECT_EQ(read.state.embedded->sampleRate, 48000.0) << "the resampled take, encoded anew";
        }
    }
}

// A project whose embedded take has one damaged byte (at 43 % of its FLAC
// stream): the damage is found, logged and shown in the status; the take
// comes from the cache when the cache holds it, else from the project with
// only the damaged frames silent. (The damaged take was once installed as
// sound, its end silent or shifted, so the correction was lost there.)
TEST_F(ProcessorTakeCache, ADamagedEmbeddedTakeIsSaidSoAndGivesWayToTheCache)
{
    const auto take = sungnotes::twoNotes(44100.0);
    juce::MemoryBlock state;
    {
        Instance first(take, 44100.0);
        ASSERT_TRUE(first.captureAndTranscribe(take.samples));
        ASSERT_TRUE(first.p.workerJobs.waitIdle(30000));
        first.p.getStateInformation(state);
    }
    auto* bytes = static_cast<uint8_t*>(state.getData());
    const uint8_t marker[] = { 'f', 'L', 'a', 'C' };
    const auto* flac = std::search(bytes, bytes + state.getSize(), std::begin(marker), std::end(marker));
    ASSERT_NE(flac, bytes + state.getSize()) << "the take is embedded";
    uint32_t flacBytes = 0;
    std::memcpy(&flacBytes, flac - 4, 4);
    bytes[(flac - bytes) + flacBytes * 43 / 100] ^= 0x10;

    for (const bool cached : { true, false })
    {
        SCOPED_TRACE(cached ? "with the take cached" : "without the cache");
        if (!cached)
            takeCacheFolder().deleteRecursively();
        Instance again(take, 44100.0);
        harness::LogMark log;
        again.p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        ASSERT_TRUE(harness::pumpUntil([&] {
            return again.p.analysis.result() != nullptr && again.p.retuner.result() == again.p.analysis.result();
        }));
        {
            const std::lock_guard<std::mutex> lock(again.p.analysis.jobMutex);
            EXPECT_TRUE(again.p.analysis.status.contains("(from the project; the take in it is damaged"))
                << again.p.analysis.status;
        }
        EXPECT_EQ(log.with("project: the take's audio in the project is damaged").size(), 1u);

        again.tickAndSettle();
        ASSERT_TRUE(again.p.takeAudioPresent.load());
        EXPECT_EQ(
            log.with(cached ? "the take's audio back from disk" : "the take's audio back from the project").size(), 1u);
        const auto& audio = *again.p.retuner.audio();
        ASSERT_EQ(audio.size(), take.samples.size());
        size_t silent = 0;
        for (size_t i = 0; i < audio.size(); ++i)
            if (std::abs(audio[i] - take.samples[i]) > 2.0f / 8388608.0f)
            {
                ASSERT_EQ(audio[i], 0.0f) << "sample " << i;
                ++silent;
            }
        if (cached)
            EXPECT_EQ(silent, 0u);
        else
            EXPECT_LE(silent, 2u * 4608u) << "at most two frames";
        EXPECT_LT(silent, audio.size() / 10) << "never the rest of the take";
    }
}

TEST_F(ProcessorTakeCache, ACacheFolderThatCannotBeMadeIsReportedAndNothingElseBreaks)
{
    ASSERT_TRUE(takeCacheFolder().getParentDirectory().createDirectory());
    ASSERT_TRUE(takeCacheFolder().replaceWithText("not a folder"));
    const auto take = sungnotes::twoNotes(48000.0);
    Instance first(take, 48000.0);
    harness::LogMark log;
    ASSERT_TRUE(first.captureAndTranscribe(take.samples));
    ASSERT_TRUE(first.p.workerJobs.waitIdle(30000));
    ASSERT_TRUE(drainMessages());
    EXPECT_EQ(log.with("take cache: the folder " + takeCacheFolder().getFullPathName().toStdString() +
                       " cannot be made; the take is not cached")
                  .size(),
              1u);
    EXPECT_EQ(takeCacheFolder().loadFileAsString(), "not a folder");
    EXPECT_TRUE(first.p.takeAudioPresent.load());
    EXPECT_NE(rendered(first.p.retuner, semitoneUp()), nullptr) << "the take renders as ever";
}

TEST_F(ProcessorTakeCache, AFailedOrStaleDrawingChangesNothing)
{
    const auto take = sungnotes::twoNotes(48000.0);
    AnalysisResult saved;
    {
        Instance first(take, 48000.0);
        ASSERT_TRUE(first.captureAndTranscribe(take.samples));
        ASSERT_TRUE(first.p.workerJobs.waitIdle(30000));
        saved = *first.p.retuner.result();
    }

    // A drawing that throws: no pictures, and no second try.
    {
        Instance again(take, 48000.0);
        std::atomic<int> drawings { 0 };
        again.p.drawPictures = [&](const std::vector<float>&, double, AnalysisResult&, const std::function<bool()>&) {
            ++drawings;
            throw std::runtime_error("no pictures today");
        };
        ASSERT_TRUE(again.reopen(saved, {}));
        for (int i = 0; i < 4; ++i)
            again.tickAndSettle();
        ASSERT_TRUE(again.p.takeAudioPresent.load());
        EXPECT_EQ(drawings.load(), 1);
        EXPECT_TRUE(lacksPictures(*again.p.retuner.result()));
    }

    // The take replaced while its pictures are drawn: they are dropped.
    {
        Instance again(take, 48000.0);
        std::promise<void> release;
        auto go = release.get_future().share();
        again.p.drawPictures = [go](const std::vector<float>& samples, double rate, AnalysisResult& copy,
                                    const std::function<bool()>& stop) {
            go.wait();
            redrawJob(samples, rate, copy, stop);
        };
        ASSERT_TRUE(again.reopen(saved, {}));
        again.tickAndSettle(); // the audio comes back
        ASSERT_TRUE(again.p.takeAudioPresent.load());
        again.d.tick(); // the drawing starts and waits
        auto other = std::make_shared<AnalysisResult>(saved);
        other->id = AnalysisResult::nextId();
        other->spectrum = std::make_shared<std::vector<uint8_t>>();
        again.publish(other);
        release.set_value();
        ASSERT_TRUE(again.p.workerJobs.waitIdle(30000));
        ASSERT_TRUE(drainMessages());
        ASSERT_TRUE(drainMessages());
        EXPECT_EQ(again.p.analysis.result(), other) << "nothing was installed over it";
        EXPECT_EQ(again.p.retuner.result(), other);
    }

    // A take from ARA regions gets its pictures with a line in the log.
    {
        Instance again(take, 48000.0);
        ASSERT_TRUE(again.reopen(saved, {}));
        again.tickAndSettle(); // the audio comes back
        again.p.takeComposed = true;
        harness::LogMark log;
        again.tickAndSettle();
        EXPECT_FALSE(lacksPictures(*again.p.analysis.result()));
        EXPECT_EQ(log.with("the take's waveform, spectrum and harmonics drawn again from its audio").size(), 1u);
    }
}

TEST_F(ProcessorTakeCache, EachTranscriptionIsLookedForOnce)
{
    const auto take = sungnotes::twoNotes(48000.0);
    AnalysisResult saved;
    {
        Instance first(take, 48000.0);
        ASSERT_TRUE(first.captureAndTranscribe(take.samples));
        ASSERT_TRUE(first.p.workerJobs.waitIdle(30000));
        saved = *first.p.retuner.result();
    }
    auto uncached = std::make_shared<AnalysisResult>(saved);
    uncached->line.frames.front().f0 += 1.0;
    Instance again(take, 48000.0);
    again.publish(uncached);
    again.tickAndSettle();
    EXPECT_FALSE(again.p.takeAudioPresent.load()) << "no file for it";

    // Its file turns up: the same transcription is not looked for again ...
    ASSERT_TRUE(cachedTakeFile(saved).copyFileTo(cachedTakeFile(*uncached)));
    again.tickAndSettle();
    EXPECT_FALSE(again.p.takeAudioPresent.load());

    // ... a new one is.
    again.publish(std::make_shared<AnalysisResult>(*uncached));
    again.tickAndSettle();
    EXPECT_TRUE(again.p.takeAudioPresent.load());
}

} // namespace sorvane_voriz_processor_take_cache_test
