#include "render/Audition.h"
#include "render/AuditionRequest.h"
#include "voicelib/notes/Units.h"

#include "tests/render/RenderTestTake.h"
#include "tests/support/PitchProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
// How long a test waits for the Audition thread before it gives up; far
// beyond any render, so it fails only when a sound never comes.
constexpr int patienceMs = 20000;

/** An Audition fed with a take, not yet started. */
struct AuditionFixture
{
    explicit AuditionFixture(rendertest::Take t) : take(std::move(t))
    {
        audition.setTake(std::shared_ptr<const AnalysisResult>(take.result),
                         std::shared_ptr<const std::vector<float>>(take.audio), take.sampleRate);
    }

    /** The editor's request: a new audition unless the same note is held.
        The id of the request, or -1 when the note is not the take's. */
    int request(int note, const NoteEdit& edit)
    {
        return requestAudition(audition, note, edit) ? audition.auditionCounter.load() : -1;
    }

    /** Waits until the latest sound answers request `id`. */
    const Audition::Sound* waitFor(int id)
    {
        for (;;)
        {
            if (auto* s = audition.latestSound.load(); s != nullptr && s->requestId == id)
                return s;
            if (!audition.soundReady.wait(patienceMs))
                return nullptr;
        }
    }

    /** Asks for `note` as a new audition and waits for its sound. */
    const Audition::Sound* play(int note, const NoteEdit& edit = {})
    {
        audition.auditionActive = false;
        return waitFor(request(note, edit));
    }

    rendertest::Take take;
    Audition audition;
};

std::vector<svtest::SynthNote> twoNotes()
{
    svtest::SynthNote a;
    a.start = 0.3;
    a.length = 1.0;
    a.midi = 57.0;
    svtest::SynthNote b;
    b.start = 1.5;
    b.length = 0.1;
    b.midi = 62.0;
    return { a, b };
}
} // namespace

TEST(Audition, UneditedNoteIsTheTakeWithFades)
{
    struct Case
    {
        int note;
        double holdShare; // where the held tone continues, share of the note's length
    };
    const Case cases[] = { { 0, 0.6 }, { 1, 0.5 } };

    AuditionFixture f(rendertest::makeTake(twoNotes()));
    f.audition.startThread();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.note);
        const auto* sound = f.play(c.note);
        ASSERT_NE(sound, nullptr);

        const auto& n = f.take.result->notes[(size_t)c.note];
        const double rate = f.take.sampleRate;
        const auto first = (int64_t)std::floor((n.start - 0.05) / 0.01);
        const auto last = (int64_t)std::ceil((n.start + n.length + 0.05) / 0.01);
        const auto s = std::llround(rate * first * 0.01);
        const auto e = std::llround(rate * last * 0.01);
        ASSERT_EQ((int64_t)sound->samples.size(), e - s);

        const auto fade = (size_t)(rate * 0.005);
        const auto size = sound->samples.size();
        for (size_t j = 0; j < size; ++j)
        {
            float expected = (*f.take.audio)[(size_t)s + j];
            if (j < fade)
                expected *= (float)((double)j / (double)fade);
            if (size - 1 - j < fade)
                expected *= (float)((double)(size - 1 - j) / (double)fade);
            ASSERT_EQ(sound->samples[j], expected) << j;
        }

        EXPECT_DOUBLE_EQ(sound->holdPosition, rate * (n.start - first * 0.01) + c.holdShare * rate * n.length);
        EXPECT_NEAR(svtest::centsBetween(sound->toneHz, voice::midiToHz(n.pitch)), 0.0, 1.0);
        ASSERT_FALSE(sound->harmonics.empty());
        EXPECT_GT(sound->harmonics[0], 0.01f) << "the fundamental is heard";
    }
}

TEST(Audition, PitchOffsetRendersTheNoteHigher)
{
    AuditionFixture f(rendertest::makeTake(twoNotes()));
    f.audition.startThread();

    NoteEdit edit;
    edit.cents = 100.0;
    const auto* sound = f.play(0, edit);
    ASSERT_NE(sound, nullptr);

    const double expectedHz = 220.0 * std::pow(2.0, 1.0 / 12.0);
    EXPECT_NEAR(svtest::centsBetween(sound->toneHz, expectedHz), 0.0, 1.0);

    // The rendered note itself sounds a semitone up in its steady middle.
    const auto pitch = svtest::probePitch(sound->samples, sound->sampleRate,
                                          (size_t)((double)sound->samples.size() / (sound->sampleRate * 0.01)));
    int measured = 0;
    for (size_t k = 30; k + 30 < pitch.size(); ++k)
        if (pitch[k] > 0.0)
        {
            ++measured;
            EXPECT_NEAR(svtest::centsBetween(pitch[k], expectedHz), 0.0, 15.0) << k;
        }
    EXPECT_GE(measured, 50);
}

TEST(Audition, HarmonicCountFollowsRateAndTone)
{
    struct Case
    {
        double rate;
        double midi;
        size_t harmonics;
        double sine = 0.0; // the take is a sine of this amplitude at the note's pitch (0: sung)
    };
    // 200 Hz at 48 kHz: min(0.45 * 48000, 9000) / 200 = 45; below 140.6 Hz
    // the count stops at 64 at any rate.
    const double midi200 = voice::hzToMidi(200.0);
    const Case cases[] = { { 48000.0, midi200, 45 },
                           { 96000.0, midi200, 45 },
                           { 96000.0, 45.0, 64 },
                           { 44100.0, 45.0, 64 },
                           // The held tone's level: a sine of amplitude a reads a.
                           { 48000.0, midi200, 45, 0.5 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, MIDI " << c.midi << ", sine " << c.sine);
        svtest::SynthNote n;
        n.start = 0.3;
        n.length = 0.8;
        n.midi = c.midi;
        auto take = rendertest::makeTake({ n }, c.rate);
        if (c.sine > 0.0)
            for (size_t j = 0; j < take.audio->size(); ++j)
                (*take.audio)[j] = static_cast<float>(
                    c.sine * std::sin(2.0 * voice::kPi * voice::midiToHz(c.midi) * static_cast<double>(j) / c.rate));
        AuditionFixture f(std::move(take));
        f.audition.startThread();
        const auto* sound = f.play(0);
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(sound->harmonics.size(), c.harmonics);
        EXPECT_GT(sound->harmonics[0], sound->harmonics.back()) << "the source falls with frequency";
        if (c.sine > 0.0)
            EXPECT_NEAR(sound->harmonics[0], c.sine, 0.02 * c.sine);
    }
}

TEST(Audition, UnservableRequestsAreDropped)
{
    AuditionFixture f(rendertest::makeTake(twoNotes()));
    f.audition.startThread();
    const auto* before = f.play(0);
    ASSERT_NE(before, nullptr);

    // A note outside the take never reaches the thread from the editor; one
    // that does anyway (a take replaced meanwhile) is skipped.
    auto r = std::make_unique<Audition::Request>();
    r->note = 7;
    r->requestId = 99;
    {
        const std::lock_guard<std::mutex> lock(f.audition.requestMutex);
        f.audition.pending = std::move(r);
    }
    f.audition.wake.signal();
    const auto* after = f.play(1);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->requestId, f.audition.auditionCounter.load());
    EXPECT_EQ(f.request(2, {}), -1);
}

TEST(Audition, NewestRequestReplacesAnUnreadOne)
{
    AuditionFixture f(rendertest::makeTake(twoNotes()));
    const int firstId = f.request(0, {});
    const int secondId = f.request(1, {});
    EXPECT_NE(firstId, secondId) << "another note is another audition";
    EXPECT_EQ(f.request(1, {}), secondId) << "the same held note keeps its id";
    {
        const std::lock_guard<std::mutex> lock(f.audition.requestMutex);
        ASSERT_NE(f.audition.pending, nullptr);
        EXPECT_EQ(f.audition.pending->note, 1) << "the unread request was replaced";
    }

    f.audition.startThread();
    const auto* sound = f.waitFor(secondId);
    ASSERT_NE(sound, nullptr);
    EXPECT_LT(sound->samples.size(), (size_t)(f.take.sampleRate * 0.3)) << "the second note's span";

    f.audition.setTake(nullptr, nullptr, 0.0);
    EXPECT_FALSE(f.audition.auditionActive) << "a new take ends the audition";
}

// The audio thread keeps two sounds marked while requests stream in: those
// are never freed (AddressSanitizer would see the reads below), and every
// sound it reads through markLatest stays whole while it reads it.
TEST(Audition, MarkedSoundsSurviveTheRing)
{
    AuditionFixture f(rendertest::makeTake(twoNotes()));
    f.audition.startThread();

    const auto* playing = f.play(1);
    ASSERT_NE(playing, nullptr);
    const auto* fading = f.play(0);
    ASSERT_NE(fading, nullptr);
    const std::vector<float> playingCopy = playing->samples;
    const std::vector<float> fadingCopy = fading->samples;

    std::atomic<bool> stop { false };
    std::atomic<int> reads { 0 };
    juce::WaitableEvent marked;
    std::thread audio([&] {
        // Marks are stored before any use, every block.
        Audition::Sound* held[2] = { const_cast<Audition::Sound*>(playing), const_cast<Audition::Sound*>(fading) };
        while (!stop)
        {
            f.audition.playingSound.store(held[0]);
            f.audition.fadingSound.store(held[1]);
            marked.signal();
            float sum = 0.0f;
            for (float x : held[0]->samples)
                sum += x;
            for (float x : held[1]->samples)
                sum += x;
            if (std::isfinite(sum))
                ++reads;
        }
    });

    ASSERT_TRUE(marked.wait(patienceMs));
    for (int i = 0; i < 12; ++i)
        ASSERT_NE(f.play(i % 2), nullptr) << i;
    stop = true;
    audio.join();

    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(playing->samples, playingCopy);
    EXPECT_EQ(fading->samples, fadingCopy);
}

// markLatest: a sound marked through it is still alive while it is read,
// however fast new sounds arrive.
TEST(Audition, MarkLatestNeverHandsOutAFreedSound)
{
    AuditionFixture f(rendertest::makeTake(twoNotes()));
    f.audition.startThread();
    ASSERT_NE(f.play(1), nullptr);

    std::atomic<bool> stop { false };
    std::atomic<int> reads { 0 };
    juce::WaitableEvent reading;
    std::thread audio([&] {
        while (!stop)
        {
            if (auto* s = f.audition.markLatest(f.audition.playingSound))
            {
                float sum = 0.0f;
                for (float x : s->samples)
                    sum += x;
                if (std::isfinite(sum) && s->sampleRate == f.take.sampleRate)
                    ++reads;
                reading.signal();
            }
        }
        f.audition.playingSound.store(nullptr);
    });

    ASSERT_TRUE(reading.wait(patienceMs));
    for (int i = 0; i < 20; ++i)
        ASSERT_NE(f.play(1), nullptr) << i;
    stop = true;
    audio.join();
    EXPECT_GT(reads.load(), 0);
}
