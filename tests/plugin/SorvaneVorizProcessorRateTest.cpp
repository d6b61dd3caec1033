// The processor following a new project rate: a captured take keeps its
// notes and edits in place, is laid into the capture again at its place and
// the status says so; a newer change wins over an older one; a following
// thread that cannot be started stays inside the timer; a composed take is
// swapped in the composed store.
#include "plugin/SorvaneVorizProcessor.h"

#include "tests/plugin/ProcessorHarness.h"
#include "tests/plugin/SungNotes.h"
#include "tests/support/WavFile.h"
#include "voicelib/frontend/Resample.h"

#include <gtest/gtest.h>

#include <system_error>

namespace
{
constexpr double kOffset = 1.0; ///< s: where the take starts on the timeline

/** " · the project runs at <new> kHz now: the take (heard at <old> kHz) ..." */
juce::String rateWords(const char* newKHz, const char* oldKHz)
{
    return juce::String::fromUTF8(" \xc2\xb7 the project runs at ") + newKHz + " kHz now: the take (heard at " +
           oldKHz + " kHz) resampled, its edits sung again";
}

/** The final render at `rate` of `editCount` edits after `start`. */
std::shared_ptr<const Retuned> renderAfter(Retuner& retuner, double rate, size_t editCount,
                                           const std::function<void()>& start)
{
    return sungnotes::finalRender(
        retuner, [rate, editCount](const Retuned& r) { return r.sampleRate == rate && r.edits.size() == editCount; },
        start);
}

/** A processor at `rate` that has captured and transcribed the take. */
struct Captured
{
    explicit Captured(double rate)
        : take(sungnotes::twoNotes(rate)), transcriber(take), p(transcriber.seams()), d(p, rate, 512)
    {
        d.stand(200);
        d.play({ take.samples }, static_cast<int64_t>(kOffset * rate));
        d.stand(1600);
    }

    /** Runs the message loop until the analysis's result is adopted and its
        last step (the words, which this test has no models for) has ended. */
    bool transcribed()
    {
        return harness::pumpUntil([&] {
            const auto r = p.analysis.result();
            return r != nullptr && p.snapshots.adopted() == r && status().contains("no word models");
        });
    }

    /** The DAW's project rate becomes `rate`; one tick starts the following. */
    void changeRate(double rate)
    {
        d.head.rate = rate;
        p.prepareToPlay(rate, 512);
        d.tick();
    }

    /** The following ends and its message runs. */
    bool followed(double rate)
    {
        p.resampler.join();
        return harness::pumpUntil([&] { return p.retuner.sampleRate() == rate; });
    }

    juce::String status()
    {
        const std::lock_guard<std::mutex> lock(p.analysis.jobMutex);
        return p.analysis.status;
    }

    svtest::SynthTake take;
    harness::TruthTranscriber transcriber;
    SorvaneVorizProcessor p;
    harness::Driver d;
};
} // namespace

TEST(ProcessorRate, ACapturedTakeKeepsItsNotesAndEditsInPlaceAtTheNewRate)
{
    struct Case
    {
        double from, to;
        const char *fromKHz, *toKHz;
    };
    for (const auto& c : { Case { 48000.0, 44100.0, "48.0", "44.1" }, Case { 44100.0, 48000.0, "44.1", "48.0" } })
    {
        SCOPED_TRACE(c.fromKHz);
        Captured t(c.from);
        ASSERT_TRUE(t.transcribed());
        EXPECT_FALSE(t.p.rateChanged.load()) << "the first preparation is no change";
        const auto result = t.p.retuner.result();
        std::map<int, NoteEdit> edits;
        for (int i = 0; i < 2; ++i)
            edits[i] = rendertest::cents(100.0);
        const auto before = renderAfter(t.p.retuner, c.from, edits.size(), [&] { t.p.retuner.setEdits(edits); });
        ASSERT_NE(before, nullptr);

        const auto after = renderAfter(t.p.retuner, c.to, edits.size(), [&] {
            t.changeRate(c.to);
            ASSERT_TRUE(t.followed(c.to));
        });
        ASSERT_NE(after, nullptr);

        // The same transcription and edits, the take at the new rate.
        // (The result object may be new: the analysis's pictures come in a
        // copy of the same transcription.)
        EXPECT_EQ(t.p.retuner.result()->id, result->id);
        EXPECT_EQ(t.p.retuner.result()->notes.size(), result->notes.size());
        EXPECT_EQ(t.p.retuner.edits(), edits);
        EXPECT_TRUE(t.p.takeAudioPresent.load());
        const auto& audio = *t.p.retuner.audio();
        EXPECT_EQ(audio, voice::resampleHq(t.take.samples.data(), t.take.samples.size(), c.from, c.to));

        // Laid into the capture at its place, heard exactly there.
        const auto first = static_cast<int64_t>(std::llround(kOffset * c.to));
        const auto n = static_cast<int64_t>(audio.size());
        EXPECT_EQ(t.p.chunks.read(0, first, n), audio);
        EXPECT_EQ(t.p.chunks.sampleAt(0, first - 1), 0.0f);
        EXPECT_EQ(t.p.heard.heardStart.load(), first);
        EXPECT_EQ(t.p.heard.heardEnd.load(), first + n);
        EXPECT_TRUE(t.p.heardCompletely(kOffset, kOffset + static_cast<double>(n) / c.to));
        EXPECT_FALSE(t.p.heardCompletely(kOffset - 0.02, kOffset));
        EXPECT_TRUE(t.status().endsWith(rateWords(c.toKHz, c.fromKHz))) << t.status();

        // Every edited note sounds where and how it did: a semitone up.
        const auto sung = sungnotes::pitchLine(t.take.samples, c.from);
        const auto heardBefore = sungnotes::pitchLine(rendertest::played(*before), c.from);
        const auto heardAfter = sungnotes::pitchLine(rendertest::played(*after), c.to);
        for (const auto& note : t.take.notes)
        {
            SCOPED_TRACE(note.start);
            const double is = sungnotes::notePitch(heardAfter, note);
            EXPECT_NEAR(is, sungnotes::notePitch(heardBefore, note), 0.1);
            EXPECT_NEAR(is, sungnotes::notePitch(sung, note) + 1.0, 0.15);
        }
    }
}

TEST(ProcessorRate, OnlyTheLastOfTwoQuickChangesIsInstalled)
{
    Captured t(44100.0);
    ASSERT_TRUE(t.transcribed());
    const auto original = t.p.retuner.audio();

    t.changeRate(48000.0); // its message waits in the queue ...
    t.changeRate(96000.0); // ... while this following starts after it ended
    ASSERT_TRUE(t.followed(96000.0));
    ASSERT_TRUE(drainMessages()); // anything else queued runs too

    EXPECT_EQ(t.p.retuner.sampleRate(), 96000.0);
    EXPECT_EQ(*t.p.retuner.audio(), voice::resampleHq(original->data(), original->size(), 44100.0, 96000.0));
    EXPECT_EQ(t.p.chunks.read(0, 96000, 10),
              std::vector<float>(t.p.retuner.audio()->begin(), t.p.retuner.audio()->begin() + 10));
    EXPECT_TRUE(t.status().endsWith(rateWords("96.0", "44.1"))) << t.status();
    EXPECT_EQ(t.status().indexOf(juce::String::fromUTF8("\xc2\xb7 the project")),
              t.status().lastIndexOf(juce::String::fromUTF8("\xc2\xb7 the project")));
}

TEST(ProcessorRate, AFollowingThreadThatCannotBeStartedStaysInsideTheTimer)
{
    Captured t(44100.0);
    ASSERT_TRUE(t.transcribed());
    harness::LogMark log;
    int starts = 0;
    t.p.resampler.setStarter([&](std::function<void()>) -> std::thread {
        ++starts;
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "thread constructor failed");
    });
    EXPECT_NO_THROW(t.changeRate(48000.0));
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(t.p.rateChanged.load()) << "kept for the next tick";
    EXPECT_EQ(log.with("the take cannot follow the project rate yet: ").size(), 1u);
    EXPECT_EQ(t.p.retuner.sampleRate(), 44100.0);

    // Once threads can be made again the next tick follows.
    t.p.resampler.setStarter([](std::function<void()> body) { return std::thread(std::move(body)); });
    t.d.tick();
    ASSERT_TRUE(t.followed(48000.0));
    EXPECT_FALSE(t.p.rateChanged.load());
}

TEST(ProcessorRate, ATakeWhoseAudioIsMissingIsResampledButNotLaidIntoTheCapture)
{
    Captured t(44100.0);
    ASSERT_TRUE(t.transcribed());
    t.p.takeAudioPresent = false;
    t.p.restoreTriedFor = t.p.retuner.result(); // (the take cache would bring it back)
    t.changeRate(48000.0);
    ASSERT_TRUE(t.followed(48000.0));
    const auto n = t.p.retuner.audio()->size();
    EXPECT_EQ(n, static_cast<size_t>(std::llround(static_cast<double>(t.take.samples.size()) * 48000.0 / 44100.0)));
    EXPECT_EQ(t.p.chunks.read(0, 48000, static_cast<int64_t>(n)), std::vector<float>(n, 0.0f));
    EXPECT_EQ(t.p.heard.heardStart.load(), -1);
}

TEST(ProcessorRate, AComposedTakeIsSwappedInTheComposedStore)
{
    SorvaneVorizProcessor p;
    p.fileMode = true;
    harness::Driver d(p, 44100.0, 512);
    const auto tone = svtest::makeTone(330.0, 0.5, 44100.0, 44100);
    const auto file = juce::File::createTempFile(".wav"); // (a name of its own, beside any other run)
    ASSERT_TRUE(svtest::writeWav(file.getFullPathName().toStdString(), tone, 44100.0));
    ASSERT_TRUE(p.readAudioFile(file.getFullPathName()));
    file.deleteFile();

    int starts = 0;
    p.resampler.setStarter([&](std::function<void()> body) {
        ++starts;
        return std::thread(std::move(body));
    });
    d.head.rate = 48000.0;
    p.prepareToPlay(48000.0, 512);
    d.tick();
    p.resampler.join();
    ASSERT_TRUE(harness::pumpUntil([&] { return p.snapshots.composedTake().rate == 48000.0; }));
    const auto composed = p.snapshots.composedTake();
    EXPECT_EQ(*composed.mid, voice::resampleHq(tone.data(), tone.size(), 44100.0, 48000.0));
    EXPECT_EQ(composed.side, nullptr) << "a mono file has none, and gets none";
    EXPECT_EQ(starts, 1);

    // A composed take already at the new rate starts no thread.
    p.snapshots.setComposed({ composed.mid, nullptr, 96000.0 });
    p.prepareToPlay(96000.0, 512);
    d.tick();
    EXPECT_EQ(starts, 1);
    EXPECT_FALSE(p.rateChanged.load());
}
