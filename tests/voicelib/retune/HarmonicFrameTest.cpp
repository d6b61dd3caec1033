#include "voicelib/retune/HarmonicFrame.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

constexpr double kDbPerNeper = 8.685889638;

voice::retune::FormantCurve twoClassCurve()
{
    voice::retune::FormantCurve curve;
    curve.bandHz = { 1000.0, 2000.0, 3000.0 };
    curve.centroids = { std::vector<double>(6, 0.0), std::vector<double>(6, 0.0) };
    curve.slopes = { { 6.0, 12.0, 0.0 }, { -3.0, -3.0, -3.0 } };
    curve.lowNote = { 55.0, 50.0 };
    curve.highNote = { 67.0, 70.0 };
    return curve;
}

} // namespace

TEST(EnvelopeAt, ReadsALocalLineAndFallsAboveTheLastPoint)
{
    using voice::retune::envelopeAt;
    EXPECT_EQ(envelopeAt({}, {}, 500.0, 80.0), 0.0);

    // One point: its value at or below it, then -12 dB per octave.
    EXPECT_DOUBLE_EQ(envelopeAt({ 200.0 }, { -1.0 }, 50.0, 80.0), -1.0);
    EXPECT_DOUBLE_EQ(envelopeAt({ 200.0 }, { -1.0 }, 200.0, 80.0), -1.0);
    EXPECT_NEAR(envelopeAt({ 200.0 }, { -1.0 }, 800.0, 80.0), -1.0 - 24.0 / kDbPerNeper, 1e-12);

    // Points on a straight line are read back exactly between them.
    const std::vector<double> hz = { 100, 200, 300, 400, 500, 600 };
    std::vector<double> level;
    for (const double f : hz)
        level.push_back(2.0 - 0.004 * f);
    EXPECT_NEAR(envelopeAt(hz, level, 350.0, 40.0), 2.0 - 0.004 * 350.0, 1e-9);
    // A peak is never overshot: the value stays within the levels seen.
    const std::vector<double> peaked = { 0.0, 0.0, 3.0, 0.0, 0.0, 0.0 };
    const double atPeak = envelopeAt(hz, peaked, 300.0, 40.0);
    EXPECT_LE(atPeak, 3.0);
    EXPECT_GE(atPeak, 0.0);
}

TEST(FormantClass, NearestCentroidWithTiesToTheLowerClass)
{
    auto curve = twoClassCurve();
    const std::vector<double> hz = { 200, 400, 600, 800 };
    const std::vector<double> flat = { 0, 0, 0, 0 };
    EXPECT_EQ(voice::retune::formantClass(curve, hz, flat), 0); // equal distances
    curve.centroids[0][0] = 50.0;
    EXPECT_EQ(voice::retune::formantClass(curve, hz, flat), 1);
    EXPECT_EQ(voice::retune::formantClass(curve, {}, {}), -1);
    curve.centroids.clear();
    EXPECT_EQ(voice::retune::formantClass(curve, hz, flat), -1);
}

TEST(FormantCorrection, SlopeTimesTheClampedMoveInOctaves)
{
    const auto curve = twoClassCurve();
    using voice::retune::formantCorrection;
    struct Case
    {
        const char* what;
        int cls;
        double hz, source, target, db;
    } cases[] = {
        { "an octave up inside the range", 0, 1000.0, 55.0, 67.0, 12.0 * 0.75 * 6.0 / 12.0 },
        { "between two bands", 0, 1500.0, 55.0, 67.0, 0.75 * 9.0 },
        { "below the first band holds it", 0, 10.0, 55.0, 67.0, 0.75 * 6.0 },
        { "notes clamped into the class range", 0, 1000.0, 40.0, 90.0, 0.75 * 6.0 },
        { "both notes above the range: no move", 0, 1000.0, 80.0, 90.0, 0.0 },
        { "second class", 1, 2000.0, 60.0, 54.0, -6.0 * 0.75 * -3.0 / 12.0 },
        { "no class", -1, 1000.0, 55.0, 67.0, 0.0 },
        { "class beyond the table", 2, 1000.0, 55.0, 67.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(formantCorrection(curve, c.cls, c.hz, c.source, c.target), c.db, 1e-12);
    }
}
