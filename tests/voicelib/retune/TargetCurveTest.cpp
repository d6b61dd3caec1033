#include "voicelib/notes/Units.h"
#include "voicelib/retune/TargetCurve.h"

#include "TargetCurveFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

using namespace voice::retune;
using namespace targettest;

namespace
{
using voice::kPi;
}

TEST(TargetCurve, NeutralShapesReproduceTheSungPitch)
{
    // Random sung lines (scoops, vibrato, drift, noise, runs of every length)
    // under shapes that change only the formant, level or fades: the pitch
    // taken apart into attack, centre, vibrato and jitter and put back together
    // must come out as sung.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    for (int trial = 0; trial < 40; ++trial)
    {
        SCOPED_TRACE(trial);
        std::vector<double> midi;
        std::vector<int> gapMiddles { 0 };
        while (midi.size() < 1500)
        {
            const int gap = 1 + static_cast<int>(uni(rng) * 12);
            gapMiddles.push_back(static_cast<int>(midi.size()) + gap / 2);
            midi.insert(midi.end(), static_cast<size_t>(gap), 0.0);
            const int length = 2 + static_cast<int>(uni(rng) * 150);
            const double base = 50 + 25 * uni(rng);
            const double scoop = -4 * uni(rng);
            const double rate = 3 + 5 * uni(rng);
            const double depth = 0.8 * uni(rng);
            const double drift = uni(rng) - 0.5;
            for (int q = 0; q < length; ++q)
            {
                const double t = q * 0.01;
                midi.push_back(base + scoop * std::exp(-q / 3.0) + depth * std::sin(2 * kPi * rate * t) +
                               drift * q / length + 0.05 * (uni(rng) - 0.5));
            }
        }
        gapMiddles.push_back(static_cast<int>(midi.size()));

        // Shapes over groups of runs, their edges inside the gaps; some runs
        // are left alone.
        std::vector<NoteShape> shapes;
        for (size_t g = 0; g + 1 < gapMiddles.size();)
        {
            const size_t next = std::min(gapMiddles.size() - 1, g + 1 + static_cast<size_t>(uni(rng) * 3));
            if (uni(rng) < 0.8)
            {
                NoteShape s = span(gapMiddles[g], gapMiddles[next]);
                s.formant = uni(rng) < 0.7 ? 0.5 + uni(rng) : 0.0;
                s.level = -6 * uni(rng);
                s.fadeIn = uni(rng) < 0.3 ? 40 : 0;
                s.speed = uni(rng) < 0.5 ? 300 * uni(rng) : 0;
                s.humanize = uni(rng);
                s.nextStart = uni(rng) < 0.5 ? -1 : gapMiddles[next] * 0.01;
                shapes.push_back(s);
            }
            g = next;
        }

        const Curve c(midi, shapes);
        ASSERT_EQ(c.curve.size(), midi.size());
        for (size_t f = 0; f < midi.size(); ++f)
            ASSERT_NEAR(c.curve[f], c.hz[f], 1e-9 * std::max(c.hz[f], 1.0)) << f;
    }
}

TEST(TargetCurve, NoShapesGiveNeutralOutputs)
{
    std::vector<double> hz = { 0, 220, 230, -1, 240 };
    std::vector<double> curve = { 9 }, keep = { 9 }, formant = { 9 }, level = { 9 };
    std::vector<unsigned char> edited = { 9 };
    targetCurve(hz, {}, curve, edited, keep, formant, level);
    EXPECT_EQ(curve, hz);
    EXPECT_EQ(edited, std::vector<unsigned char>(5, 0));
    EXPECT_EQ(keep, std::vector<double>(5, 1.0));
    EXPECT_EQ(formant, std::vector<double>(5, 0.0));
    EXPECT_EQ(level, std::vector<double>(5, 0.0));
}

TEST(TargetCurve, LevelOnlyShapeLeavesThePitchAlone)
{
    std::vector<double> midi = silence(100);
    fill(midi, 30, 70, [](int f) { return 60 + 0.3 * std::sin(f * 0.4); });
    NoteShape s = span(25, 60);
    s.level = -6;
    const Curve c(midi, { s });
    EXPECT_EQ(c.curve, c.hz);
    EXPECT_EQ(std::count(c.edited.begin(), c.edited.end(), 1), 0);
    for (size_t f = 0; f < 100; ++f)
        // The note's frames and up to 8 unvoiced frames before its span start.
        EXPECT_EQ(c.levelChange[f], f >= 17 && f < 60 ? -6.0 : 0.0) << f;
}

TEST(TargetCurve, ShortNoteCentreIsTheLeastSquaresLine)
{
    std::vector<double> midi = silence(30);
    fill(midi, 10, 20, [](int f) { return 60 + 0.1 * (f - 10) + ((f % 2) ? 0.05 : -0.05) + (f == 13 ? 0.2 : 0.0); });
    NoteShape s = span(10, 20);
    s.drift = 0;

    // The line fitted independently: slope and mean about the mean index.
    double meanY = 0, sxy = 0, sxx = 0;
    for (int f = 10; f < 20; ++f)
        meanY += midi[f] / 10;
    for (int f = 10; f < 20; ++f)
    {
        sxy += (f - 14.5) * (midi[f] - meanY);
        sxx += (f - 14.5) * (f - 14.5);
    }
    const auto line = [&](int f) { return meanY + sxy / sxx * (f - 14.5); };

    const Curve c(midi, { s });
    // drift 0 puts the note's median centre (the line at its middle, the mean)
    // in place of the line; the deviations from the line stay.
    for (int f = 10; f < 20; ++f)
        EXPECT_NEAR(c.midi(f), meanY + midi[f] - line(f), 1e-9) << f;
}

TEST(TargetCurve, AttackAndReleaseAreKeptAndBlendIntoTheSteadyPart)
{
    // A 120-frame note on 60 with a gentle 5.5 Hz vibrato, its vibrato and
    // drift taken out and shifted up a semitone: the scoop into the note and
    // the fall out of it stay as sung (shifted), at most 15 frames of each.
    const std::vector<double> scoop = { 57.0, 57.5, 58.0, 58.5, 58.9 };
    const std::vector<double> fall = { 58.9, 58.2, 57.5, 56.8, 56.0 };
    const auto linearFall = [](int frames) {
        std::vector<double> v;
        for (int j = 0; j < frames; ++j)
            v.push_back(58.9 - 2.9 * j / (frames - 1));
        return v;
    };
    const auto linearRise = [&](int frames) {
        std::vector<double> v = linearFall(frames);
        std::reverse(v.begin(), v.end());
        return v;
    };
    const struct
    {
        const char* what;
        std::vector<double> attack, release;
        int keptAttack, keptRelease;
        double blendWithin; // the steady part's fast jitter, larger where it still leans into a slope
    } cases[] = {
        { "a 5-frame scoop from 3 below", scoop, {}, 5, 0, 0.03 },
        { "a 5-frame fall to 56 where the singer lets go", {}, fall, 0, 5, 0.03 },
        { "a 15-frame fall: kept whole", {}, linearFall(15), 0, 15, 0.03 },
        { "a 20-frame fall: its last 15 frames kept", {}, linearFall(20), 0, 15, 0.05 },
        { "a 20-frame scoop: its first 15 frames kept", linearRise(20), {}, 15, 0, 0.05 },
    };
    const int first = 10, stop = 130, length = stop - first;
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.what);
        std::vector<double> midi = silence(140);
        fill(midi, first, stop, [&](int f) {
            const int q = f - first;
            if (q < static_cast<int>(k.attack.size()))
                return k.attack[static_cast<size_t>(q)];
            const int fromEnd = length - 1 - q;
            if (fromEnd < static_cast<int>(k.release.size()))
                return k.release[k.release.size() - 1 - static_cast<size_t>(fromEnd)];
            return 60 + 0.25 * std::sin(2 * kPi * 5.5 * q * 0.01);
        });
        NoteShape s = span(first, stop);
        s.shift = 100;
        s.vibrato = 0;
        s.drift = 0;
        const Curve c(midi, { s });

        const int steadyFirst = first + k.keptAttack, steadyStop = stop - k.keptRelease;
        for (int f = first; f < steadyFirst; ++f)
            EXPECT_NEAR(c.midi(f), midi[f] + 1, 1e-9) << "attack as sung, frame " << f;
        for (int f = steadyStop; f < stop; ++f)
            EXPECT_NEAR(c.midi(f), midi[f] + 1, 1e-9) << "release as sung, frame " << f;
        // Inside the steady part the vibrato is gone: the target sits on the
        // shifted centre.
        double flat = 0;
        for (int f = steadyFirst + 12; f < steadyStop - 12; ++f)
            flat = std::max(flat, std::abs(c.midi(f) - 61.0));
        EXPECT_LT(flat, 0.05);
        // The three frames after the attack and before the release blend from
        // the sung pitch: weights 0.75, 0.5, 0.25 of the sung pitch.
        const double weights[] = { 0.75, 0.5, 0.25 };
        for (int j = 0; j < 3; ++j)
        {
            if (k.keptAttack > 0)
            {
                const int f = steadyFirst + j;
                EXPECT_NEAR(c.midi(f), weights[j] * (midi[f] + 1) + (1 - weights[j]) * 61.0, k.blendWithin) << f;
            }
            if (k.keptRelease > 0)
            {
                const int f = steadyStop - 1 - j;
                EXPECT_NEAR(c.midi(f), weights[j] * (midi[f] + 1) + (1 - weights[j]) * 61.0, k.blendWithin) << f;
            }
        }
    }
}

TEST(TargetCurve, VibratoScale)
{
    std::vector<double> midi = silence(140);
    fill(midi, 10, 130, [](int f) { return 62 + 0.5 * std::sin(2 * kPi * 6.0 * (f - 10) * 0.01); });
    for (double scale : { 0.0, 2.0 })
    {
        SCOPED_TRACE(scale);
        NoteShape s = span(10, 130);
        s.vibrato = scale;
        const Curve c(midi, { s });
        double worst = 0;
        for (int f = 30; f < 110; ++f)
            worst = std::max(worst, std::abs((c.midi(f) - 62) - scale * (midi[f] - 62)));
        EXPECT_LT(worst, 0.06);
        EXPECT_DOUBLE_EQ(c.vibratoKeep[70], scale);
        EXPECT_EQ(c.vibratoKeep[5], 1.0);
    }
}

TEST(TargetCurve, RetuneSpeedGlidesIn)
{
    const struct
    {
        const char* what;
        double speed, humanize;
        int length;
        double tau;
    } cases[] = {
        { "speed 300: tau 0.1 s", 300, 0, 50, 0.1 },
        { "humanize on a 1.2 s span: four times slower", 300, 1, 120, 0.4 },
        { "humanize on a 0.2 s span: not slowed", 300, 1, 20, 0.1 },
        { "speed 0: at once", 0, 0, 50, 0 },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.what);
        std::vector<double> midi = silence(static_cast<size_t>(k.length) + 20);
        fill(midi, 10, 10 + k.length, [](int) { return 60.0; });
        NoteShape s = span(10, 10 + k.length);
        s.shift = 100;
        s.speed = k.speed;
        s.humanize = k.humanize;
        const Curve c(midi, { s });
        for (int q = 0; q < k.length; ++q)
        {
            const double reached = k.tau > 0 ? 1 - std::pow(std::exp(-0.01 / k.tau), q + 1) : 1.0;
            ASSERT_NEAR(c.midi(10 + q) - 60, reached, 1e-9) << q;
        }
        if (k.length == 50 && k.tau == 0.1)
        {
            EXPECT_NEAR(c.midi(19) - 60, 1 - std::exp(-1.0), 1e-9) << "about 63 % after 10 frames";
        }
    }
}

TEST(TargetCurve, DrawnSpeedOverridesTheShapesSpeed)
{
    std::vector<double> midi = silence(60);
    fill(midi, 10, 50, [](int) { return 60.0; });
    NoteShape s = span(10, 50);
    s.shift = 100;
    s.speed = 300;
    s.speedLine = std::vector<double>(10, 0.0);                // frames 10..19 at once
    s.speedLine[5] = std::numeric_limits<double>::quiet_NaN(); // frame 15: the shape's speed
    s.speedStart = 10;
    const Curve c(midi, { s });
    EXPECT_NEAR(c.midi(14), 61, 1e-9);
    EXPECT_NEAR(c.midi(15), 61, 1e-9) << "already there";
    EXPECT_NEAR(c.midi(20), 61, 1e-9);
}

TEST(TargetCurve, AdjacentNotesCrossfadeTheirOffsets)
{
    std::vector<double> midi = silence(120);
    fill(midi, 10, 110, [](int) { return 60.0; });
    NoteShape a = span(20, 60);
    a.formant = 1; // edited, no pitch change
    NoteShape b = span(60, 100);
    b.shift = 100;
    const Curve c(midi, { a, b });

    std::vector<double> offset(120, 0.0);
    fill(offset, 60, 110, [](int) { return 1.0; }); // the unowned tail follows b
    fill(offset, 53, 67, [](int f) { return 0.5 - 0.5 * std::cos(kPi * (f - 53 + 0.5) / 14); });
    for (int f = 10; f < 110; ++f)
    {
        double expected = offset[f];
        if (f == 59 || f == 60) // the owner changes: a three-frame mean
            expected = (offset[f - 1] + offset[f] + offset[f + 1]) / 3;
        EXPECT_NEAR(c.midi(f) - 60, expected, 1e-9) << f;
    }
    EXPECT_EQ(c.edited[105], 1);
    EXPECT_EQ(c.edited[4], 0);
    EXPECT_EQ(c.formantShift[15], 1.0) << "a's formant reaches back over the frames before it";
}

TEST(TargetCurve, UncoveredStretchBetweenEditedNotesIsBridged)
{
    std::vector<double> midi = silence(110);
    fill(midi, 10, 100, [](int) { return 60.0; });
    NoteShape a = span(10, 40);
    a.shift = 100;
    a.vibrato = 0.5;
    NoteShape b = span(60, 100);
    b.shift = 300;
    const Curve c(midi, { a, b });
    // A straight line in offset from a's to b's, clear of the crossfades at
    // its ends (5 frames, a quarter of the 20-frame stretch).
    for (int f = 45; f < 55; ++f)
    {
        EXPECT_NEAR(c.midi(f) - midi[f], 1 + 2 * (f - 40 + 0.5) / 20, 1e-9) << f;
        EXPECT_EQ(c.edited[f], 1);
        EXPECT_EQ(c.vibratoKeep[f], 1.0);
    }
    EXPECT_EQ(c.vibratoKeep[30], 0.5);
}

TEST(TargetCurve, FadesAndTheTailToTheNextNote)
{
    std::vector<double> midi = silence(100);
    fill(midi, 20, 50, [](int) { return 60.0; });
    fill(midi, 70, 100, [](int) { return 62.0; });
    NoteShape s = span(20, 50);
    s.fadeIn = 50;
    s.fadeOut = 100;
    s.nextStart = 0.70;
    const Curve c(midi, { s });
    const auto db = [](double h) { return 20 * std::log10(std::max(h, 0.001)); };
    const auto rc = [](double x) { return x < 0 ? 0 : 0.5 - 0.5 * std::cos(kPi * std::min(x, 1.0)); };

    EXPECT_EQ(c.levelChange[11], 0.0);
    EXPECT_NEAR(c.levelChange[12], -60, 1e-9) << "the fade-in starts at the unvoiced frames before the note";
    EXPECT_NEAR(c.levelChange[15], db(rc(0.03 / 0.05)), 1e-9);
    EXPECT_NEAR(c.levelChange[30], 0, 1e-9);
    EXPECT_NEAR(c.levelChange[45], db(rc(0.05 / 0.1)), 1e-9);
    // The tail: up to the frame before the next note, less at most 8 trailing
    // unvoiced frames; silent after the span, climbing back at its end.
    for (int f = 50; f < 58; ++f)
        EXPECT_NEAR(c.levelChange[f], -60, 1e-9) << f;
    EXPECT_NEAR(c.levelChange[58], -16.7, 0.05);
    EXPECT_NEAR(c.levelChange[59], -6.0, 0.05);
    EXPECT_NEAR(c.levelChange[60], -1.4, 0.05);
    EXPECT_EQ(c.levelChange[61], 0.0);
    EXPECT_EQ(c.curve, c.hz) << "fades alone change no pitch";

    // Without a next note the tail walks over the silence up to the next
    // sound (frame 70), then gives back the trailing 8 unvoiced frames.
    s.nextStart = -1;
    const Curve open(midi, { s });
    EXPECT_NEAR(open.levelChange[58], -60, 1e-9);
    EXPECT_NEAR(open.levelChange[61], -1.4, 0.05);
    EXPECT_EQ(open.levelChange[62], 0.0);

    // Nothing after the note: a tail of 30 frames into the silence.
    std::vector<double> alone = silence(100);
    fill(alone, 20, 50, [](int) { return 60.0; });
    const Curve last(alone, { s });
    EXPECT_NEAR(last.levelChange[76], -60, 1e-9);
    EXPECT_NEAR(last.levelChange[79], -1.4, 0.05);
    EXPECT_EQ(last.levelChange[80], 0.0);
}

TEST(TargetCurve, AddedVibrato)
{
    std::vector<double> midi = silence(90);
    fill(midi, 20, 80, [](int) { return 60.0; });
    NoteShape s = span(20, 80);
    s.addVibrato = 50;
    s.vibratoRate = 5;
    const Curve c(midi, { s });
    for (int f = 20; f < 80; ++f)
    {
        const double t = f * 0.01;
        const double u = t - 0.2 - 0.15;
        const double expected = std::clamp((0.8 - t) / 0.06, 0.0, 1.0) * std::clamp(u / 0.15, 0.0, 1.0) * 0.5 *
                                std::sin(2 * kPi * 5 * std::max(u, 0.0));
        EXPECT_NEAR(c.midi(f) - 60, expected, 1e-9) << f;
    }
    EXPECT_NEAR(c.midi(30), 60, 1e-9) << "nothing before 0.15 s after the span start";
}

TEST(TargetCurve, BadShapeValuesAreRepaired)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> midi = silence(60);
    fill(midi, 10, 50, [](int f) { return 60 + 0.1 * std::sin(f); });

    NoteShape inverted = span(40, 20);
    inverted.shift = 500;
    NoteShape infinite = span(0, 10);
    infinite.end = inf;
    infinite.shift = 500;
    const Curve none(midi, { inverted, infinite });
    EXPECT_EQ(none.curve, none.hz);
    EXPECT_EQ(std::count(none.edited.begin(), none.edited.end(), 1), 0);

    NoteShape bad = span(10, 50);
    bad.shift = nan;
    bad.vibrato = inf; // not finite: as sung
    bad.drift = nan;
    bad.formant = 99;
    bad.level = -inf;
    bad.speed = -5;
    bad.fadeIn = nan;
    bad.vibratoRate = nan;
    bad.penLine = { inf, inf };
    const Curve c(midi, { bad });
    EXPECT_EQ(c.formantShift[30], 24.0);
    EXPECT_EQ(c.vibratoKeep[30], 1.0);
    EXPECT_EQ(c.levelChange[30], 0.0);
    for (size_t f = 0; f < 60; ++f)
        EXPECT_TRUE(std::isfinite(c.curve[f])) << f;
}

TEST(SplitVibrato, CentreLineAndVibrato)
{
    std::vector<double> vib = { 9 };
    const double two[] = { 60, 61 };
    EXPECT_EQ(splitVibrato(two, 2, &vib), std::vector<double>({ 60, 61 }));
    EXPECT_EQ(vib, std::vector<double>({ 0, 0 }));

    const double line[] = { 1, 3, 2, 4, 3, 5 }; // least squares: 1.3 + 0.6 x ... checked by symmetry
    const std::vector<double> fit = splitVibrato(line, 6, &vib);
    EXPECT_NEAR(fit[5] - fit[0], 5 * (fit[1] - fit[0]), 1e-12) << "a straight line";
    double residual = 0, weighted = 0;
    for (int j = 0; j < 6; ++j)
    {
        residual += line[j] - fit[j];
        weighted += j * (line[j] - fit[j]);
    }
    EXPECT_NEAR(residual, 0, 1e-12) << "normal equations";
    EXPECT_NEAR(weighted, 0, 1e-12);
    EXPECT_EQ(vib, std::vector<double>(6, 0.0));

    // A slow rise carrying a 6 Hz vibrato whose depth grows.
    std::vector<double> sung(200);
    for (int j = 0; j < 200; ++j)
        sung[j] = 60 + j * 0.002 + (0.3 + 0.002 * j) * std::sin(2 * kPi * 6 * j * 0.01 + 0.4);
    const std::vector<double> centre = splitVibrato(sung.data(), sung.size(), &vib);
    ASSERT_EQ(vib.size(), 200u);
    for (int j = 30; j < 170; ++j)
    {
        EXPECT_NEAR(centre[j], 60 + j * 0.002, 0.03) << j;
        EXPECT_NEAR(vib[j], sung[j] - (60 + j * 0.002), 0.05) << j;
    }
}
