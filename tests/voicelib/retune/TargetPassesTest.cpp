// Hard tune, pen lines and the formant spread, seen through targetCurve.

#include "voicelib/notes/Units.h"
#include "voicelib/retune/TargetCurve.h"

#include "TargetCurveFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace voice::retune;
using namespace targettest;

namespace
{
constexpr int32_t kCMajor = 0xAB5; // C D E F G A B

NoteShape hardTune(int first, int stop, int32_t scaleNotes = kCMajor, int32_t keptNotes = 0)
{
    NoteShape s = span(first, stop);
    s.hardTune = true;
    s.scaleNotes = scaleNotes;
    s.keptNotes = keptNotes;
    return s;
}
} // namespace

TEST(HardTune, HysteresisBetweenScaleNotes)
{
    // 60.455 rising by 0.01 a frame to 61.595, then falling back.
    std::vector<double> midi = silence(260);
    fill(midi, 10, 125, [](int f) { return 60.455 + 0.01 * (f - 10); });
    fill(midi, 125, 240, [](int f) { return 61.595 - 0.01 * (f - 125); });
    const Curve c(midi, { hardTune(10, 240) });

    bool switchedUp = false;
    bool switchedDown = false;
    for (int f = 10; f < 240; ++f)
    {
        SCOPED_TRACE(f);
        const bool rising = f < 125;
        const double sung = midi[f];
        // A new note is taken only once it is more than 0.2 semitone nearer
        // than the one held: up above 61.1, back down below 60.9.
        if (rising)
            switchedUp = switchedUp || sung > 61.1;
        else
            switchedDown = switchedDown || sung < 60.9;
        const double expected = switchedUp && !switchedDown ? 62.0 : 60.0;
        EXPECT_NEAR(c.midi(f), expected, 1e-9);
        EXPECT_EQ(c.vibratoKeep[f], 0.0) << "speed 0: no vibrato survives";
        EXPECT_EQ(c.edited[f], 1);
    }
    EXPECT_TRUE(switchedUp && switchedDown);
}

TEST(HardTune, KeptClassesAndOffsets)
{
    const int32_t kept = 1 << 4; // E left as sung
    const struct
    {
        const char* what;
        double sung, shift;
        int32_t scale, keep;
        double expected;
    } cases[] = {
        { "a kept class stays as sung", 64.3, 0, kCMajor, kept, 64.3 },
        { "the nearest class that is not kept", 62.9, 0, kCMajor, kept, 62 },
        { "C major, D is nearer than E", 62.9, 0, kCMajor, 0, 62 },
        { "the offset moves the pitch before it snaps", 60.2, 150, kCMajor, 0, 62 },
        { "chromatic", 60.6, 0, 0xfff, 0, 61 },
        { "no usable class: as sung plus offset", 60.6, 20, 0, 0, 60.8 },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.what);
        std::vector<double> midi = silence(40);
        fill(midi, 10, 30, [&](int) { return k.sung; });
        NoteShape s = hardTune(10, 30, k.scale, k.keep);
        s.shift = k.shift;
        const Curve c(midi, { s });
        for (int f = 10; f < 30; ++f)
            EXPECT_NEAR(c.midi(f), k.expected, 1e-9) << f;
    }
}

TEST(HardTune, RetuneSpeedSoftensTheSteps)
{
    std::vector<double> midi = silence(80);
    fill(midi, 10, 70, [](int) { return 60.4; });
    NoteShape s = hardTune(10, 70);
    s.speed = 122;
    const Curve c(midi, { s });
    const double tau = 122.0 / 3000.0;
    const double u = 11 * voice::kPi * tau; // about 1.405
    EXPECT_NEAR(c.vibratoKeep[40], 0.815, 0.001);
    EXPECT_NEAR(c.vibratoKeep[40], u / std::sqrt(u * u + 1), 1e-12);
    for (int q = 0; q < 60; ++q)
        EXPECT_NEAR(c.midi(10 + q), 60.4 - 0.4 * (1 - std::pow(std::exp(-0.01 / tau), q + 1)), 1e-9) << q;
}

TEST(HardTune, UnownedFramesFollowTheNearestHardTuneNote)
{
    // One voiced run sung at 61: a hard-tune note (tuned to 60), an unowned
    // stretch, another hard-tune note moved up 3 semitones (tuned to 64), and
    // an unowned tail.
    std::vector<double> midi = silence(100);
    fill(midi, 10, 90, [](int) { return 61.0; });
    NoteShape c = hardTune(10, 30);
    NoteShape e = hardTune(41, 60);
    e.shift = 300;
    const Curve out(midi, { c, e });
    for (int f = 10; f <= 35; ++f) // frame 35 is 6 from both notes: the left one wins
        EXPECT_NEAR(out.midi(f), 60, 1e-9) << f;
    for (int f = 36; f < 90; ++f) // the tail has only the E note to its left
        EXPECT_NEAR(out.midi(f), 64, 1e-9) << f;

    // Between a hard-tune note and a natural one, the unowned frames take the
    // hard-tune note's settings: only hard-tune notes lend theirs.
    NoteShape natural = span(60, 80);
    natural.shift = 50;
    const Curve mixed(midi, { c, natural });
    EXPECT_NEAR(mixed.midi(45), 60, 1e-9);
    EXPECT_NEAR(mixed.midi(59), 60, 1e-9);
    EXPECT_NEAR(mixed.midi(70), 61.5, 1e-9) << "the natural note is not hard-tuned";
}

TEST(PenLine, DrawnPitchReplacesTheTargetWithSoftEdges)
{
    std::vector<double> midi = silence(100);
    fill(midi, 10, 90, [](int) { return 60.0; });
    NoteShape s = span(10, 90);
    s.penLine = std::vector<double>(20, 65.0);
    s.penStart = 40;
    const Curve c(midi, { s });
    for (int f = 40; f < 60; ++f)
        EXPECT_NEAR(c.midi(f), 65, 1e-9) << f;
    for (int u = 1; u <= 5; ++u)
    {
        const double blend = (1 - u / 6.0) * 65 + (u / 6.0) * 60;
        EXPECT_NEAR(c.midi(40 - u), blend, 1e-9) << u;
        EXPECT_NEAR(c.midi(59 + u), blend, 1e-9) << u;
    }
    EXPECT_NEAR(c.midi(34), 60, 1e-9);
    EXPECT_NEAR(c.midi(65), 60, 1e-9);
}

TEST(PenLine, SmoothsTheDrawingAndSkipsUndrawnFrames)
{
    std::vector<double> midi = silence(60);
    fill(midi, 10, 50, [](int) { return 60.0; });
    NoteShape s = span(10, 50);
    const double nan = std::nan("");
    s.penLine = { 62, 62, 67, 62, 62, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, 64, 64, 64 };
    s.penStart = 20;
    const Curve c(midi, { s });
    EXPECT_NEAR(c.midi(22), (62 + 2 * 62 + 3 * 67 + 2 * 62 + 62) / 9.0, 1e-9);
    EXPECT_NEAR(c.midi(20), (3 * 62 + 2 * 62 + 67) / 6.0, 1e-9) << "only neighbours inside the drawing";
    EXPECT_NEAR(c.midi(30), 60, 1e-9) << "more than 5 frames from any drawn value";
    // Frame 35 is 2 frames before the second drawing: the right side wins.
    EXPECT_NEAR(c.midi(35), (1 - 2 / 6.0) * 64 + (2 / 6.0) * 60, 1e-9);
}

TEST(FormantSpread, CarriesTheShiftOverTheFramesAround)
{
    // Frames 0..9 voiced and unowned, 10..19 unvoiced, note A 20..39 (+3),
    // 20 unvoiced frames, note B 60..79 (+1), then silence.
    std::vector<double> midi = silence(120);
    fill(midi, 0, 10, [](int) { return 58.0; });
    fill(midi, 20, 40, [](int) { return 60.0; });
    fill(midi, 60, 80, [](int) { return 62.0; });
    NoteShape a = span(20, 40);
    a.formant = 3;
    NoteShape b = span(60, 80);
    b.formant = 1;
    const Curve c(midi, { a, b });

    for (int f = 0; f < 5; ++f)
        EXPECT_EQ(c.formantShift[f], 0.0) << f;
    for (int f = 5; f < 20; ++f)
    {
        EXPECT_EQ(c.formantShift[f], 3.0) << f;
        EXPECT_EQ(c.edited[f], 1) << f;
    }
    for (int k = 1; k < 21; ++k)
        EXPECT_NEAR(c.formantShift[39 + k], 3 + (1 - 3) * k / 21.0, 1e-12) << k;
    for (int f = 80; f <= 94; ++f)
        EXPECT_EQ(c.formantShift[f], 1.0) << f;
    EXPECT_EQ(c.formantShift[95], 0.0);
    // The voiced frames the spread reaches keep their pitch.
    for (int f = 0; f < 10; ++f)
        EXPECT_NEAR(c.curve[f], c.hz[f], 1e-9 * c.hz[f]) << f;
}

TEST(FormantSpread, FarApartNotesSpreadFifteenFramesEachWay)
{
    // Note A owns frames 20..39 (-2), note B the 20 frames from 39 + d: from
    // 31 frames apart each note spreads 15 frames into the gap, nearer notes
    // are joined by a ramp.
    struct Case
    {
        const char* name;
        int d;
        double formantB;
        bool ramp;
    };
    const Case cases[] = {
        { "far apart, B level only: owns its frames, spreads nothing", 61, 0.0, false },
        { "31 frames apart: 15 frames each way", 31, 1.0, false },
        { "30 frames apart: a ramp", 30, 1.0, true },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        const int G = 39 + k.d;
        std::vector<double> midi = silence(200);
        fill(midi, 20, 40, [](int) { return 60.0; });
        fill(midi, G, G + 20, [](int) { return 60.0; });
        NoteShape a = span(20, 40);
        a.formant = -2;
        NoteShape b = span(G, G + 20);
        b.formant = k.formantB;
        b.level = -3;
        const Curve c(midi, { a, b });
        for (int f = 40; f < G; ++f)
        {
            const int step = f - 39;
            double expected = 0.0;
            if (k.ramp)
                expected = -2.0 + (k.formantB + 2.0) * step / k.d;
            else if (step <= 15)
                expected = -2.0;
            else if (f >= G - 15)
                expected = k.formantB;
            EXPECT_NEAR(c.formantShift[f], expected, 1e-12) << f;
            EXPECT_EQ(c.edited[f], expected != 0.0 ? 1 : 0) << f;
        }
    }
}
