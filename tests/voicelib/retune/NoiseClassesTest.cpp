#include "voicelib/retune/NoiseClasses.h"

#include "tests/support/SyntheticTake.h"

#include <gtest/gtest.h>

#include <string>

using namespace voice::retune;

namespace
{
// Frames described by measures: a quiet unvoiced background at -80 dB (the
// floor) into which runs of other frames are painted.
struct Frames
{
    std::vector<double> level;
    std::vector<double> share;
    std::vector<double> pitch;

    explicit Frames(size_t n) : level(n, -80.0), share(n, 0.3), pitch(n, 0.0) {}

    Frames& paint(size_t first, size_t end, double dbAboveFloor, double highShare)
    {
        for (size_t i = first; i < end; ++i)
            level[i] = -80.0 + dbAboveFloor, share[i] = highShare;
        return *this;
    }
    Frames& voice(size_t first, size_t end)
    {
        for (size_t i = first; i < end; ++i)
            pitch[i] = 200.0, level[i] = -30.0, share[i] = 0.05;
        return *this;
    }
    std::vector<unsigned char> classes(const NoisePhones* phones = nullptr) const
    {
        return classifyNoise(level, share, pitch, phones);
    }
};

// The classes as a string ('.', 's', 'b') over [first, end).
std::string text(const std::vector<unsigned char>& c, size_t first, size_t end)
{
    std::string s;
    for (size_t i = first; i < end; ++i)
        s += c[i] == 0 ? '.' : c[i] == 1 ? 's' : 'b';
    return s;
}
} // namespace

TEST(NoiseClasses, ThresholdsAgainstTheFloor)
{
    struct Case
    {
        double db;
        double share;
        unsigned char expected;
        size_t quieter = 0; // frames 10 dB under the background, at the take's start
    };
    const Case cases[] = {
        { 4.1, 0.6, 2 },                     // breath: a little up, dull
        { 3.9, 0.6, 0 },  { 10.1, 0.61, 1 }, // sibilant: well up, bright
        { 9.0, 0.61, 0 },                    // bright but not loud enough for a sibilant, too bright for a breath
        { 10.1, 0.6, 2 },
        // The floor is the 2 % quantile of the levels: 5 quieter frames of
        // 300 stay under it, 7 bring it down to theirs (9 dB is then 19 dB up).
        { 9.0, 0.61, 0, 5 },
        { 9.0, 0.61, 1, 7 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.db) + " dB, share " + std::to_string(c.share) + ", " + std::to_string(c.quieter) +
                     " quieter frames");
        Frames frames(300);
        frames.paint(0, c.quieter, -10.0, 0.3);
        const auto classes = frames.paint(100, 130, c.db, c.share).classes();
        for (size_t i = 100; i < 130; ++i)
            ASSERT_EQ(classes[i], c.expected) << i;
        if (c.quieter == 0)
        {
            EXPECT_EQ(classes[99], 0);
            EXPECT_EQ(classes[130], 0);
        }
    }
    EXPECT_EQ(text(Frames(300).classes(), 0, 300), std::string(300, '.')) << "nothing above the floor";
}

TEST(NoiseClasses, RunLengthsReleaseAndBridging)
{
    // A voice's release: six frames after a voiced run are no breath.
    auto c = Frames(300).voice(50, 100).paint(100, 130, 6.0, 0.3).classes();
    EXPECT_EQ(text(c, 98, 108), "........bb");

    // Minimum runs: sibilant 3 frames, breath 15.
    c = Frames(300)
            .paint(10, 12, 12.0, 0.9)
            .paint(20, 23, 12.0, 0.9)
            .paint(40, 54, 6.0, 0.3)
            .paint(70, 85, 6.0, 0.3)
            .classes();
    EXPECT_EQ(text(c, 9, 13), "....");
    EXPECT_EQ(text(c, 19, 24), ".sss.");
    EXPECT_EQ(text(c, 39, 55), std::string(16, '.'));
    EXPECT_EQ(text(c, 69, 86), "." + std::string(15, 'b') + ".");

    // A dull frame between sibilant frames one or two frames apart joins them.
    c = Frames(300)
            .paint(10, 12, 12.0, 0.9)
            .paint(12, 13, 6.0, 0.3)
            .paint(13, 14, 12.0, 0.9)
            .paint(30, 31, 12.0, 0.9)
            .paint(31, 33, 6.0, 0.3)
            .paint(33, 34, 12.0, 0.9)
            .classes();
    EXPECT_EQ(text(c, 9, 15), ".ssss.");
    EXPECT_EQ(text(c, 29, 35), ".ssss.");
}

TEST(NoiseClasses, PhoneTimesConfirmAddAndClear)
{
    const Frames frames = [] {
        Frames f(400);
        f.paint(20, 26, 12.0, 0.9);  // a measured sibilant
        f.paint(60, 64, 5.0, 0.4);   // faint and moderately bright: only a phone can make it a sibilant
        f.paint(100, 120, 6.0, 0.3); // breath of 20 frames
        f.paint(200, 220, 6.0, 0.3); // breath of 20 frames
        return f;
    }();

    NoisePhones none;
    auto c = frames.classes(&none);
    EXPECT_EQ(text(c, 19, 27), "........") << "no sibilant heard: measured ones go";
    EXPECT_EQ(text(c, 100, 120), std::string(20, 'b')) << "no noise phones: breaths stay";

    NoisePhones phones;
    phones.sibilant = { 0.28, 0.62, 3.0 }; // near the measured run, inside the faint one, over silence
    phones.noise = { 0.28, 0.62, 1.05, 2.08 };
    c = frames.classes(&phones);
    EXPECT_EQ(text(c, 19, 27), ".ssssss.") << "confirmed within 50 ms of its end";
    EXPECT_EQ(text(c, 59, 65), ".ssss.") << "added from the phone time";
    EXPECT_EQ(text(c, 295, 305), "..........") << "no candidate frame near the time";
    EXPECT_EQ(text(c, 100, 120), std::string(20, 'b')) << "noise phone 5 frames in: still a breath";
    EXPECT_EQ(text(c, 200, 220), std::string(20, '.')) << "noise phone 8 frames in: a consonant";
}

TEST(NoiseClasses, DropShortRunsClearsOnlyTheGivenKind)
{
    std::vector<unsigned char> c = { 1, 1, 0, 2, 2, 1, 1, 1, 2 };
    dropShortRuns(c, 1, 3);
    EXPECT_EQ(c, (std::vector<unsigned char> { 0, 0, 0, 2, 2, 1, 1, 1, 2 }));
    dropShortRuns(c, 2, 2);
    EXPECT_EQ(c, (std::vector<unsigned char> { 0, 0, 0, 2, 2, 1, 1, 1, 0 }));
}

TEST(NoiseClasses, MeasuredOnASyntheticTake)
{
    svtest::SynthConfig config;
    config.consonantSeconds = 0.09;
    config.consonantLevel = 0.03;
    config.breaths = { { .start = 1.2, .length = 0.5, .level = 0.01 } };
    std::vector<svtest::SynthNote> notes(2);
    notes[0] = { .start = 0.3, .length = 0.6, .midi = 62.0 };
    notes[1] = { .start = 2.2, .length = 0.6, .midi = 64.0, .consonantBefore = true };
    const svtest::SynthTake take = svtest::makeSyntheticTake(config, notes);
    const std::vector<double> pitch(take.f0.begin(), take.f0.end());

    const auto c = noiseClasses(take.samples.data(), take.samples.size(), pitch, nullptr, {}, take.sampleRate);
    ASSERT_EQ(c.size(), pitch.size());
    for (size_t i = 135; i < 155; ++i)
        EXPECT_EQ(c[i], 2) << "breath frame " << i;
    for (size_t i = 213; i < 219; ++i)
        EXPECT_EQ(c[i], 1) << "consonant frame " << i;
    for (size_t i = 30; i < 90; ++i)
        EXPECT_EQ(c[i], 0) << "sung frame " << i;

    EXPECT_TRUE(noiseClasses(take.samples.data(), take.samples.size(), {}, nullptr, {}, take.sampleRate).empty());
    EXPECT_EQ(noiseClasses(nullptr, 0, pitch, nullptr, {}, take.sampleRate),
              std::vector<unsigned char>(pitch.size(), 0));
    int polls = 0;
    const auto stopped = noiseClasses(
        take.samples.data(), take.samples.size(), pitch, nullptr, [&] { return ++polls > 0; }, take.sampleRate);
    EXPECT_EQ(polls, 1);
    EXPECT_EQ(stopped, std::vector<unsigned char>(pitch.size(), 0));
}
