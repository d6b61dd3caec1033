#include "plugin/AuditionPlayback.h"

#include "render/AuditionRequest.h"

#include "tests/plugin/BlockTable.h"
#include "tests/render/RenderTestTake.h"

#include "voicelib/notes/Units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <thread>

namespace
{
using Sound = Audition::Sound;

std::unique_ptr<Sound> sound(int length, double sampleRate, std::function<float(int)> value, double holdPosition = 0.0,
                             double toneHz = 0.0, std::vector<float> harmonics = {})
{
    auto s = std::make_unique<Sound>();
    s->samples.resize((size_t)length);
    for (int i = 0; i < length; ++i)
        s->samples[(size_t)i] = value(i);
    s->sampleRate = sampleRate;
    s->holdPosition = holdPosition;
    s->toneHz = toneHz;
    s->harmonics = std::move(harmonics);
    return s;
}

/** The editor's and the Audition thread's side, played by hand: sounds
    are published straight into latestSound (the test owns them). */
struct Rig
{
    explicit Rig(double projectRate) : rate(projectRate) {}

    /** A new click: a new audition id, its sound, the mouse down. */
    void click(Sound& s)
    {
        s.requestId = ++audition.auditionCounter;
        audition.latestSound.store(&s);
        audition.auditionActive = true;
    }

    /** The note prepared again for the same click. */
    void again(Sound& s)
    {
        s.requestId = audition.auditionCounter;
        audition.latestSound.store(&s);
    }

    void release() { audition.auditionActive = false; }

    /** Plays `total` samples in the pattern's blocks, running the events due
        at a sample before the block that starts there (blocks are cut at
        events). Returns channel 0; every channel must hold the same. */
    std::vector<float> play(int total, const blocktable::Pattern& pattern,
                            const std::map<int, std::function<void()>>& events = {},
                            std::function<void(int end)> afterBlock = {})
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer(2, blocktable::largestBlock(pattern, total));
        bool sameOnBoth = true;
        int from = 0;
        auto event = events.begin();
        while (from < total)
        {
            while (event != events.end() && event->first <= from)
                (event++)->second();
            const int to = event != events.end() ? std::min(event->first, total) : total;
            blocktable::forEachBlock(to - from, pattern, [&](int, int n) {
                buffer.clear();
                playback.run(buffer, 2, n, rate, audition, holdOn, level);
                for (int i = 0; i < n; ++i)
                {
                    sameOnBoth = sameOnBoth && buffer.getSample(0, i) == buffer.getSample(1, i);
                    out.push_back(buffer.getSample(0, i));
                }
                if (afterBlock)
                    afterBlock((int)out.size());
            });
            from = to;
        }
        EXPECT_TRUE(sameOnBoth) << "every channel gets the same";
        return out;
    }

    double rate;
    bool holdOn = true;
    float level = 1.0f;
    Audition audition; // its thread is not started
    AuditionPlayback playback;
};

/** Amplitude of the partial at `hz` over x[from, to). */
double partialAmplitude(const std::vector<float>& x, size_t from, size_t to, double hz, double rate)
{
    double re = 0.0, im = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        const double w = 2.0 * voice::kPi * hz * (double)i / rate;
        re += x[i] * std::cos(w);
        im += x[i] * std::sin(w);
    }
    return 2.0 * std::hypot(re, im) / (double)(to - from);
}
} // namespace

// Level 0.5, envelope 1, sample 1.0: 0.45 on every channel. The envelope
// rises over 4 ms and falls over 30 ms after the release.
TEST(AuditionPlayback, LevelAndEnvelopeOnEveryChannel)
{
    const double rate = 48000.0;
    const int release = 4800;
    for (const auto& p : blocktable::patterns())
    {
        SCOPED_TRACE(p.name);
        Rig rig(rate);
        rig.level = 0.5f;
        auto s = sound(48000, rate, [](int) { return 1.0f; });
        rig.click(*s);
        const auto out = rig.play(8000, p, { { release, [&] { rig.release(); } } });

        for (int i = 0; i < 8000; ++i)
        {
            double envelope = std::min((i + 1) / (rate * 0.004), 1.0);
            if (i >= release)
                envelope = std::max(1.0 - (i - release + 1) / (rate * 0.03), 0.0);
            ASSERT_NEAR(out[(size_t)i], 0.45 * envelope, 2e-5) << i;
        }
    }

    // Added to what the channels hold, all of them.
    Rig rig(rate);
    rig.level = 0.5f;
    auto s = sound(48000, rate, [](int) { return 1.0f; });
    rig.click(*s);
    juce::AudioBuffer<float> buffer(3, 512);
    for (int b = 0; b < 2; ++b)
    {
        for (int c = 0; c < 3; ++c)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 0.1f, 512);
        rig.playback.run(buffer, 3, 512, rate, rig.audition, true, 0.5f);
    }
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(buffer.getSample(c, 511), 0.55f, 1e-6f) << c;
}

// A new click restarts from nothing; until its sound comes, nothing plays.
TEST(AuditionPlayback, NewClickStartsAfresh)
{
    const double rate = 48000.0;
    for (const auto& p : blocktable::patterns())
    {
        SCOPED_TRACE(p.name);
        Rig rig(rate);
        auto a = sound(48000, rate, [](int) { return 0.5f; });
        auto b = sound(48000, rate, [](int i) { return -1.0f - 1e-5f * (float)i; });
        rig.click(*a);
        const auto out = rig.play(6000, p,
                                  {
                                      { 2400, [&] { rig.click(*b); } },
                                      { 4000, [&] { ++rig.audition.auditionCounter; } }, // its sound still to come
                                  });
        EXPECT_NEAR(out[2399], 0.45f, 1e-5f);
        for (int k = 0; k < 1600; ++k)
        {
            const double envelope = std::min((k + 1) / (rate * 0.004), 1.0);
            ASSERT_NEAR(out[(size_t)(2400 + k)], 0.9 * envelope * (-1.0 - 1e-5 * k), 2e-5) << k;
        }
        for (int k = 4000; k < 6000; ++k)
            ASSERT_EQ(out[(size_t)k], 0.0f) << k;
        EXPECT_EQ(rig.playback.getCurrentSound(), nullptr);
        EXPECT_EQ(rig.audition.playingSound.load(), nullptr);
        EXPECT_EQ(rig.audition.fadingSound.load(), nullptr);
    }
}

// The note prepared again during the same click takes over at the same
// position, crossfading over 15 ms; both sounds stay marked meanwhile.
TEST(AuditionPlayback, SameClickCrossfadesFromTheSamePosition)
{
    const double rate = 48000.0;
    const int switchAt = 3000;
    for (const auto& p : blocktable::patterns())
    {
        SCOPED_TRACE(p.name);
        Rig rig(rate);
        auto a = sound(48000, rate, [](int i) { return 1e-5f * (float)i; });
        auto b = sound(48000, rate, [](int i) { return 1.0f + 1e-5f * (float)i; });
        rig.click(*a);
        bool marked = true;
        const auto out = rig.play(6000, p, { { switchAt, [&] { rig.again(*b); } } }, [&](int end) {
            if (end > switchAt)
            {
                const Sound* m[] = { rig.audition.playingSound.load(), rig.audition.fadingSound.load() };
                marked = marked && ((m[0] == b.get() && m[1] == a.get()) || (m[0] == a.get() && m[1] == b.get()));
            }
        });
        EXPECT_TRUE(marked);
        EXPECT_EQ(rig.playback.getCurrentSound(), b.get());
        EXPECT_EQ(rig.playback.getPreviousSound(), a.get());

        // Same position: a(p) = 1e-5 p and b(p) = 1 + 1e-5 p, so the output
        // is 0.9 (1e-5 p + crossfade).
        for (int k = 0; k < 3000; ++k)
        {
            const double position = switchAt + k;
            const double crossfade = std::min(k / (rate * 0.015), 1.0);
            ASSERT_NEAR(out[(size_t)(switchAt + k)], 0.9 * (1e-5 * position + crossfade), 2e-5) << k;
        }
    }
}

// A sound made at another rate is played at its own: 24 kHz at 48 kHz moves
// half a sample a block sample, interpolated, and ends at its last sample.
TEST(AuditionPlayback, SoundPlaysAtItsOwnRate)
{
    const double rate = 48000.0;
    Rig rig(rate);
    auto s = sound(1000, 24000.0, [](int i) { return 1e-3f * (float)i; });
    rig.click(*s);
    const auto out = rig.play(2400, blocktable::patterns()[2]);
    for (int k = 192; k < 1998; ++k)
        ASSERT_NEAR(out[(size_t)k], 0.9 * 1e-3 * 0.5 * k, 1e-5) << k;
    for (int k = 1998; k < 2400; ++k)
        ASSERT_EQ(out[(size_t)k], 0.0f) << "past the last sample: " << k;
}

// Holding: from the hold point the samples give way over 80 ms to the held
// tone (the sound's partials at its pitch); after 8 s of tone the request
// ends by itself and the tone fades out. With holding off, or a release
// before the hold point, the samples play and nothing else.
TEST(AuditionPlayback, HoldingAndReleasing)
{
    const double rate = 8000.0; // a low rate keeps 9 s of blocks quick under the sanitizers
    const int holdPoint = 2400;
    const double toneHz = 300.0;
    struct Case
    {
        const char* name;
        bool holdOn;
        int releaseAt; // -1 = held until the request ends by itself
    };
    const Case cases[] = {
        { "held 9 s", true, -1 },
        { "hold off", false, -1 },
        { "released before the hold point", true, 1200 },
    };
    for (const auto& c : cases)
        for (const auto& p : blocktable::patterns())
        {
            SCOPED_TRACE(std::string(c.name) + ", " + p.name);
            if (c.releaseAt < 0 && c.holdOn && p.sizes[0] == 0)
                continue; // one 9 s block: the tone is never full at a block's start
            Rig rig(rate);
            rig.holdOn = c.holdOn;
            auto s = sound(12000, rate, [](int) { return 0.2f; }, holdPoint, toneHz, { 0.4f, 0.2f });
            rig.click(*s);
            const int total = c.releaseAt < 0 && c.holdOn ? (int)(9.0 * rate) : 14000;
            std::map<int, std::function<void()>> events;
            if (c.releaseAt >= 0)
                events[c.releaseAt] = [&] { rig.release(); };
            int endedAt = -1;
            const auto out = rig.play(total, p, events, [&](int end) {
                if (endedAt < 0 && !rig.audition.auditionActive)
                    endedAt = end;
            });

            // Before the hold point: the samples.
            ASSERT_NEAR(out[1000], 0.18f, 1e-5f);
            if (c.releaseAt >= 0)
            {
                for (int k = 0; k < 800; ++k)
                    ASSERT_NEAR(out[(size_t)(c.releaseAt + k)], 0.18 * std::max(1.0 - (k + 1) / (rate * 0.03), 0.0),
                                1e-5)
                        << k;
                EXPECT_EQ(rig.playback.getHoldMix(), 0.0f);
                continue;
            }
            if (!c.holdOn)
            {
                ASSERT_NEAR(out[11000], 0.18f, 1e-5f);
                for (int k = 11999; k < total; ++k)
                    ASSERT_EQ(out[(size_t)k], 0.0f) << "the samples are over: " << k;
                EXPECT_TRUE(rig.audition.auditionActive) << "still held";
                continue;
            }

            // Held: the tone, at 0.9 times its partials.
            const size_t second = (size_t)rate;
            EXPECT_NEAR(partialAmplitude(out, 2 * second, 3 * second, toneHz, rate), 0.9 * 0.4, 2e-3);
            EXPECT_NEAR(partialAmplitude(out, 2 * second, 3 * second, 2 * toneHz, rate), 0.9 * 0.2, 2e-3);
            EXPECT_LT(partialAmplitude(out, 2 * second, 3 * second, 3 * toneHz, rate), 1e-3);

            // 8 s of full tone from the end of the 80 ms crossfade, to the
            // block; then 30 ms of fade and silence.
            const int fullTone = holdPoint + (int)std::ceil(0.08 * rate);
            const int largest = blocktable::largestBlock(p, total);
            EXPECT_GE(endedAt, fullTone + (int)(8.0 * rate)) << endedAt;
            EXPECT_LE(endedAt, fullTone + (int)(8.0 * rate) + 2 * largest) << endedAt;
            ASSERT_GT(endedAt, 0);
            const size_t silentFrom = (size_t)(endedAt + largest + (int)(0.03 * rate) + 1);
            for (size_t k = silentFrom; k < out.size(); ++k)
                ASSERT_EQ(out[k], 0.0f) << k;
        }
}

// Whatever the host's blocks, a click, a take-over, the held tone and the
// release sound the same.
TEST(AuditionPlayback, OutputDoesNotDependOnTheBlocks)
{
    const double rate = 48000.0;
    std::vector<float> reference;
    for (const auto& p : blocktable::patterns())
    {
        SCOPED_TRACE(p.name);
        Rig rig(rate);
        auto a =
            sound(20000, rate, [](int i) { return (float)std::sin(i * 0.01); }, 4000.0, 220.0, { 0.3f, 0.2f, 0.1f });
        auto b = sound(20000, rate, [](int i) { return (float)std::sin(i * 0.011); }, 4000.0, 233.0,
                       { 0.2f, 0.3f, 0.05f, 0.05f });
        rig.click(*a);
        const auto out = rig.play(24000, p,
                                  {
                                      { 3000, [&] { rig.again(*b); } },
                                      { 20000, [&] { rig.release(); } },
                                  });
        if (reference.empty())
        {
            reference = out;
            continue;
        }
        ASSERT_EQ(out.size(), reference.size());
        double worst = 0.0;
        for (size_t i = 0; i < out.size(); ++i)
            worst = std::max(worst, (double)std::abs(out[i] - reference[i]));
        EXPECT_LT(worst, 1e-6);
    }
}

namespace
{
/** One click's playback written out sample by sample, with a phase per
    partial and the library's sine: what the fast pass must sound like. */
struct NaivePlayback
{
    const Sound* current = nullptr;
    const Sound* previous = nullptr;
    double position = 0, previousPosition = 0, heldPitch = 0, phases[64] = {};
    double amplitudes[64] = {}; // in double: a float one stalls short of its target, 1e-5 off
    float crossfade = 0, envelope = 0, holdMix = 0;

    void takeOver(const Sound& s)
    {
        if (current == nullptr)
        {
            position = 0;
        }
        else
        {
            previous = current;
            previousPosition = position;
            crossfade = 0;
        }
        current = &s;
    }

    static double at(const Sound& s, double x)
    {
        const auto k = (size_t)x;
        return x < 0 || k + 1 >= s.samples.size() ? 0.0
                                                  : s.samples[k] + (x - (double)k) * (s.samples[k + 1] - s.samples[k]);
    }

    /** The next sample (before the level), with the mouse down or up. */
    float next(double rate, bool active, bool hold)
    {
        const double pi = voice::kPi, c = std::exp(-1 / (rate * 0.04));
        if (!active)
        {
            envelope = std::max(envelope - (float)(1 / (rate * 0.03)), 0.0f);
            if (envelope <= 0)
                return 0;
        }
        else
        {
            envelope = std::min(envelope + (float)(1 / (rate * 0.004)), 1.0f);
            if (hold && current->toneHz > 0 && position >= current->holdPosition)
                holdMix = std::min(holdMix + (float)(1 / (rate * 0.08)), 1.0f);
        }
        double v = 0;
        if (holdMix < 1)
        {
            v = at(*current, position);
            if (previous != nullptr && crossfade < 1)
                v = at(*previous, previousPosition) * (1 - crossfade) + v * crossfade;
            v *= 1 - holdMix;
        }
        if (holdMix > 0 && current->toneHz > 0)
        {
            const size_t count = std::min<size_t>(current->harmonics.size(), 64);
            if (heldPitch <= 0)
            {
                heldPitch = current->toneHz;
                for (size_t k = 0; k < 64; ++k)
                    amplitudes[k] = k < count ? current->harmonics[k] : 0.0f;
            }
            heldPitch += (1 - c) * (current->toneHz - heldPitch);
            double tone = 0;
            for (size_t k = 0; k < 64; ++k)
            {
                amplitudes[k] += (1 - c) * ((k < count ? current->harmonics[k] : 0.0f) - amplitudes[k]);
                if (amplitudes[k] >= 1e-6)
                {
                    phases[k] += 2 * pi * heldPitch * (double)(k + 1) / rate;
                    phases[k] -= 2 * pi * std::floor(phases[k] / (2 * pi));
                    tone += std::sin(phases[k]) * amplitudes[k];
                }
            }
            v += holdMix * tone;
        }
        const double step = current->sampleRate / rate;
        if (previous != nullptr && crossfade < 1)
        {
            crossfade = std::min(crossfade + (float)(1 / (rate * 0.015)), 1.0f);
            previousPosition += step;
        }
        position += step;
        return (float)(envelope * v) * 0.9f;
    }
};
} // namespace

// The fast held tone (partials turned as phasors in vector lanes, steady
// ones apart from those crossing the silence threshold) sounds as the
// algorithm written out: a click, the hold, a new sound for the same click
// whose pitch and partials the tone glides to (one partial rising out of
// silence, one falling into it), and the release.
TEST(AuditionPlayback, SoundsAsTheAlgorithmWrittenOut)
{
    const double rate = 48000.0;
    auto a = sound(30000, rate, [](int i) { return 0.3f * (float)std::sin(i * 0.02); }, 2000.0, 220.0,
                   { 0.3f, 0.2f, 0.1f, 0.0f, 4e-6f, 0.05f });
    auto b = sound(30000, 44100.0, [](int i) { return 0.2f * (float)std::sin(i * 0.03); }, 2000.0, 233.0,
                   { 0.2f, 0.3f, 0.05f, 0.05f, 0.0f, 0.05f, 0.0f, 0.02f });
    for (const auto& p : blocktable::patterns())
    {
        SCOPED_TRACE(p.name);
        Rig rig(rate);
        rig.level = 0.7f;
        rig.click(*a);
        const auto out = rig.play(60000, p,
                                  {
                                      { 12000, [&] { rig.again(*b); } },
                                      { 50000, [&] { rig.release(); } },
                                  });
        NaivePlayback naive;
        naive.takeOver(*a);
        double worst = 0.0;
        for (int i = 0; i < 60000; ++i)
        {
            if (i == 12000)
                naive.takeOver(*b);
            const float expected = naive.next(rate, i < 50000, true) * 0.7f;
            worst = std::max(worst, (double)std::abs(out[(size_t)i] - expected));
        }
        EXPECT_LT(worst, 1e-6);
    }
}

// The Audition thread writes its ring while the audio thread plays: the
// sounds the playback holds (the current one and the one it fades from) are
// marked after every block, and none is freed while it is read (the
// sanitizer builds see any read of a freed sound).
TEST(AuditionPlayback, SoundsInUseAreNeverFreed)
{
    svtest::SynthNote a;
    a.start = 0.2;
    a.length = 0.3;
    a.midi = 57.0;
    svtest::SynthNote b = a;
    b.start = 0.7;
    b.midi = 62.0;
    const auto take = rendertest::makeTake({ a, b });
    Audition audition;
    audition.setTake(std::shared_ptr<const AnalysisResult>(take.result),
                     std::shared_ptr<const std::vector<float>>(take.audio), take.sampleRate);
    audition.startThread();

    std::atomic<bool> stop { false };
    std::atomic<const Sound*> picked { nullptr }; // compared, never read, by this thread
    std::atomic<int> unmarked { 0 }, takeOvers { 0 };
    juce::WaitableEvent played;
    std::thread audio([&] {
        AuditionPlayback playback;
        juce::AudioBuffer<float> buffer(2, 256);
        while (!stop)
        {
            playback.run(buffer, 2, 256, take.sampleRate, audition, true, 1.0f);
            const Sound* marks[] = { audition.playingSound.load(), audition.fadingSound.load() };
            for (const Sound* held : { playback.getCurrentSound(), playback.getPreviousSound() })
                if (held != nullptr && held != marks[0] && held != marks[1])
                    ++unmarked;
            if (playback.getPreviousSound() != nullptr)
                ++takeOvers;
            picked = playback.getCurrentSound();
            played.signal();
        }
    });

    // Requests as the editor makes them: the same note again while held
    // keeps the click (a take-over), another note starts a new one. Each
    // waits until the audio thread plays the sound it brought.
    for (int i = 0; i < 24; ++i)
    {
        const Sound* before = audition.latestSound.load();
        const int note = (i / 4) % 2;
        ASSERT_TRUE(requestAudition(audition, note, NoteEdit {}));

        bool playing = false;
        for (int blocks = 0; blocks < 100000 && !playing; ++blocks)
        {
            ASSERT_TRUE(played.wait(20000));
            const Sound* latest = audition.latestSound.load();
            playing = latest != before && picked.load() == latest;
        }
        ASSERT_TRUE(playing) << i;
    }
    stop = true;
    audio.join();

    EXPECT_EQ(unmarked.load(), 0);
    EXPECT_GT(takeOvers.load(), 0);
}
