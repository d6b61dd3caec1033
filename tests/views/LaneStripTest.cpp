#include "views/LaneStrip.h"

#include "tests/views/ViewTestSupport.h"
#include "ui/Palette.h"
#include "views/LineThinning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using viewtest::argb;

namespace
{
constexpr float noValue = std::numeric_limits<float>::quiet_NaN();

/** The labels' band over the lanes: every lane's rows lie this much lower. */
constexpr int b = LaneStrip::labelBand;

/** A strip 600 x 81 + b (two lanes of 40 px under the labels' band) over a
    take at 1 s on the timeline with one note from 0.5 s to 1.5 s of take
    time, drawn at 100 px per second from timeline 0: the note spans x
    206..306, take frame i lies at x 156 + i. */
class LaneStripTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile("lanes");
        ASSERT_TRUE(folder.createDirectory());
        measures = std::make_unique<LaneMeasures>(folder.getChildFile("voice-profile.json"));
        strip = std::make_unique<LaneStrip>(*measures);
        auto r = std::make_shared<AnalysisResult>();
        r->offset = 1.0;
        r->length = 3.0;
        r->notes.push_back({ .start = 0.5, .length = 1.0 });
        measures->take.result = r;
        measures->take.noteDeviations = { std::vector<double>(100, 50.0) };
        measures->take.noteVibrato = { { 5.6, 42.0 } };
        roll.axis.startSec = 0.0;
        roll.axis.pxPerSec = 100.0;
        strip->followRoll(roll);
        strip->setSize(600, 81 + b);
    }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder;
    std::unique_ptr<LaneMeasures> measures;
    std::unique_ptr<LaneStrip> strip;
    RollViewState roll; ///< what the roll shows: the strip follows it
};

bool lit(juce::uint32 argb)
{
    return juce::Colour(argb).getBrightness() > 0.25f;
}
} // namespace

TEST(LaneStripRules, LaneCountsFallBackForLowStripsAndTheLabelsBandTakesOnlyRoomToSpare)
{
    struct Case
    {
        int height;
        bool all;
        int lanes, band;
    };
    // (The heights count the strip's 1 px top edge.)
    const Case cases[] = {
        { 64, true, 2, b },     // (64 - 1) / 4 is under 16; two of 23 px keep a band
        { 65, true, 4, 0 },     // four of 16 px: no room for the band
        { 65 + b, true, 4, b }, // four of 16 px under the band
        { 32, false, 0, 0 },    { 33, false, 2, 0 }, { 38, false, 2, 0 }, { 48, false, 2, 0 },
        { 49, false, 2, b },    { 200, false, 2, b }, { 1, false, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.height << (c.all ? " all" : ""));
        const int lanes = LaneStrip::laneCount(c.height, c.all);
        EXPECT_EQ(lanes, c.lanes);
        EXPECT_EQ(LaneStrip::bandFor(c.height, lanes), c.band);
        if (lanes > 0)
        {
            EXPECT_EQ(LaneStrip::laneRows(c.height, lanes, 0, 10.0f).getY(), 1.0f + static_cast<float>(c.band));
            EXPECT_EQ(LaneStrip::laneRows(c.height, lanes, lanes - 1, 10.0f).getBottom(),
                      static_cast<float>(c.height));
        }
    }
    // Every area the window allows under the roll (96 px and up) has the
    // two lanes, and four with every lane on from the height four need.
    for (int area = 96; area <= 400; ++area)
    {
        SCOPED_TRACE(area);
        EXPECT_EQ(LaneStrip::laneCount(LaneStrip::heightIn(area, false), false), 2);
        EXPECT_GE(LaneStrip::laneCount(LaneStrip::heightIn(area, true), true), 2);
    }
}

TEST(LaneStripRules, VibratoReadout)
{
    EXPECT_EQ(LaneStrip::vibratoReadout(5.6, 42.0), juce::String::fromUTF8("5.6 Hz  \xc2\xb1"
                                                                           "42 c"));
    EXPECT_EQ(LaneStrip::vibratoReadout(0.0, 41.6), juce::String::fromUTF8("\xc2\xb1"
                                                                           "42 c"));
}

TEST_F(LaneStripTest, VibratoLineScaledByTheNoteEditAndClippedAtAHundredCents)
{
    // Lane 0: mid y b + 20.5, amplitude 16.5 px per 100 cents.
    struct Case
    {
        double vibrato;
        int y;
    };
    const Case cases[] = { { 1.0, b + 12 }, { 0.0, b + 20 }, { 2.0, b + 4 }, { 4.0, b + 4 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.vibrato);
        roll.edits.clear();
        roll.edits[0].vibrato = c.vibrato;
        strip->followRoll(roll);
        const auto image = viewtest::snapshot(*strip);
        EXPECT_TRUE(lit(argb(image, 300, c.y)) || lit(argb(image, 300, c.y + 1)));
        for (const int other : { b + 4, b + 12, b + 20 })
        {
            if (std::abs(other - c.y) > 2)
            {
                EXPECT_FALSE(lit(argb(image, 300, other))) << other;
            }
        }
        EXPECT_FALSE(lit(argb(image, 320, c.y))) << "right of the note";
    }
}

TEST_F(LaneStripTest, ReadoutOnlyOverNotesWithRoom)
{
    // The readout's text lies in the labels' band, over its note.
    const auto textPixels = [&] {
        const auto image = viewtest::snapshot(*strip);
        int n = 0;
        for (int y = 6; y <= 13; ++y)
            for (int x = 160; x < 300; ++x)
                n += lit(argb(image, x, y)) ? 1 : 0;
        return n;
    };
    EXPECT_GT(textPixels(), 10);
    roll.edits[0].vibrato = 0.15; // 6.3 cents
    strip->followRoll(roll);
    EXPECT_EQ(textPixels(), 0) << "a scaled depth under 8 cents";
    roll.edits.clear();
    roll.axis.pxPerSec = 74.0; // the note is 74 px wide
    strip->followRoll(roll);
    EXPECT_EQ(textPixels(), 0) << "a note 74 px wide";
    roll.axis.pxPerSec = 75.0;
    strip->followRoll(roll);
    EXPECT_GT(textPixels(), 10);
}

TEST_F(LaneStripTest, TheLabelsHaveABandOfTheirOwnAndHideNoData)
{
    // The readout over the note and the legend at the right lie in the band
    // over the lanes: the vibrato swings up to the Vibrato lane's top under
    // the readout, and the Air curve at its highest reaches its lane's top
    // under the legend's columns, both drawn whole.
    measures->take.noteDeviations = { std::vector<double>(100, 100.0) }; // the lane's top, y b + 4
    measures->take.air.assign(500, 1.0f);                                // y b + 44
    measures->take.airMean = 0.5;
    measures->profile.takes = 1; // the legend's both samples, to x 592
    const auto image = viewtest::snapshot(*strip);
    int readout = 0, legend = 0;
    for (int y = 2; y < b; ++y)
    {
        for (int x = 210; x < 300; ++x)
            readout += lit(argb(image, x, y)) ? 1 : 0;
        for (int x = 450; x < 592; ++x)
            legend += lit(argb(image, x, y)) ? 1 : 0;
    }
    EXPECT_GT(readout, 10) << "the readout, in the band";
    EXPECT_GT(legend, 10) << "the legend, in the band";
    for (const int x : { 220, 260, 300 })
        EXPECT_TRUE(lit(argb(image, x, b + 4)) || lit(argb(image, x, b + 5))) << "the vibrato at x " << x;
    for (const int x : { 460, 520, 580 })
        EXPECT_NE(argb(image, x, b + 45), 0xff111111u) << "the Air curve at x " << x;

    // The note at the band's right end (x 456..556): its readout keeps its
    // place, and the legend moves left of it.
    roll.axis.startSec = -2.5;
    strip->followRoll(roll);
    const auto moved = viewtest::snapshot(*strip);
    const auto litIn = [&](int from, int to) {
        int n = 0;
        for (int y = 2; y < b; ++y)
            for (int x = from; x < to; ++x)
                n += lit(argb(moved, x, y)) ? 1 : 0;
        return n;
    };
    EXPECT_GT(litIn(462, 540), 10) << "the readout";
    EXPECT_GT(litIn(300, 452), 10) << "the legend, left of it";
    EXPECT_EQ(litIn(560, 600), 0) << "nothing where the legend stood";
}

TEST_F(LaneStripTest, ALowStripKeepsItsLanesWithTheLabelsOverTheDataOnTheirBackdrops)
{
    // The share of the lowest area under the roll, 96 px: 38 px, two lanes
    // of 18.5 px from y 1, no band. The vibrato swings in lane 0 (its
    // middle at 9.75, 5.75 px per 100 cents), the Air curve at its highest
    // in lane 1 under the legend, the "?" in lane 0 right of the names.
    strip->setSize(600, LaneStrip::heightIn(96, false));
    ASSERT_EQ(strip->getHeight(), 38);
    measures->take.noteDeviations = { std::vector<double>(100, 100.0) }; // y 4
    measures->take.air.assign(500, 1.0f);                                // y 22.5
    measures->take.airMean = 0.5;
    measures->profile.takes = 1;
    const auto image = viewtest::snapshot(*strip);
    for (const int x : { 220, 260, 300 })
        EXPECT_TRUE(lit(argb(image, x, 4)) || lit(argb(image, x, 5))) << "the vibrato at x " << x;
    EXPECT_NE(argb(image, 300, 30), 0xff111111u) << "the Air lane's area";
    const auto namePixels = [&](int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < 48; ++x)
                n += argb(image, x, y) != 0xff181818u ? 1 : 0;
        return n;
    };
    EXPECT_GT(namePixels(2, 18), 10) << "Vibrato";
    EXPECT_GT(namePixels(21, 35), 10) << "Air";
    // The legend: its backdrop over the curve (dark where the curve's area
    // would be lit), its samples and texts on it.
    const auto legendY = 1 + 18.5f + 2.0f + 7.0f;
    int legend = 0, dark = 0;
    for (int x = 450; x < 592; ++x)
    {
        legend += lit(argb(image, x, static_cast<int>(legendY))) ? 1 : 0;
        dark += juce::Colour(argb(image, x, static_cast<int>(legendY))).getBrightness() < 0.15f ? 1 : 0;
    }
    EXPECT_GT(legend, 5);
    EXPECT_GT(dark, 20);
    const auto marker = LaneStrip::helpMarkerBox(38, 2);
    EXPECT_EQ(marker, juce::Rectangle<float>(62.0f, 1.0f + 9.25f - 5.5f, 11.0f, 11.0f));
    juce::Rectangle<int> asked;
    EXPECT_EQ(LaneStrip::helpAt(marker.getCentre(), 38, false, asked), 5) << "the \"?\" answers where it is drawn";
    EXPECT_EQ(LaneStrip::helpAt({ 20.0f, 28.0f }, 38, false, asked), 1) << "the Air lane's name";
}

TEST_F(LaneStripTest, AirLaneFillsRunsBetweenGapsAndTheUsualLineWaitsForALearntTake)
{
    // Lane 1 (Air): top b + 41, values map from y b + 78 (0) to b + 44 (1).
    std::vector<float> air(300, 0.5f);
    std::fill(air.begin() + 100, air.begin() + 150, noValue);
    measures->take.air = air;
    measures->take.airMean = 0.5;
    measures->profile.air = 0.9; // y b + 47.4
    auto image = viewtest::snapshot(*strip);
    EXPECT_NE(argb(image, 200, b + 70), 0xff111111u) << "frame 44 filled to the bottom";
    EXPECT_EQ(argb(image, 281, b + 70), 0xff111111u) << "frame 125 has no value";
    EXPECT_NE(argb(image, 350, b + 70), 0xff111111u) << "the next run";
    int usual = 0;
    for (int x = 300; x < 420; ++x)
        usual += argb(image, x, b + 47) != 0xff111111u ? 1 : 0;
    EXPECT_EQ(usual, 0) << "no dotted line before a take is learnt";

    measures->profile.takes = 1;
    image = viewtest::snapshot(*strip);
    for (int x = 300; x < 420; ++x)
        usual += argb(image, x, b + 47) != 0xff111111u ? 1 : 0;
    EXPECT_GT(usual, 20);

    measures->take.air.clear();
    image = viewtest::snapshot(*strip);
    EXPECT_EQ(argb(image, 200, b + 70), 0xff111111u) << "an empty lane says it is measuring, nothing more";
}

TEST_F(LaneStripTest, CurvesFollowMovedNotesThroughTheAnchors)
{
    // Take time 0..1 s shown where it was; 1..3 s drawn 0.5 s later.
    measures->take.air.assign(300, 0.5f);
    std::fill(measures->take.air.begin() + 150, measures->take.air.end(), noValue);
    strip->anchors = { { 0.0, 0.0 }, { 1.0, 1.0 }, { 3.5, 3.0 } };
    const auto image = viewtest::snapshot(*strip);
    // Frame 149 (transcribed 1.49 s) is shown at current 1.6125 s: x 317.
    EXPECT_NE(argb(image, 314, b + 70), 0xff111111u);
    EXPECT_EQ(argb(image, 322, b + 70), 0xff111111u);
}

TEST_F(LaneStripTest, ZoomedOutCurvesKeepTheirWholeSwingAndEndWhereTheyEnd)
{
    // A note over take time 0..2 s whose vibrato swings +-50 cents from one
    // 10 ms point to the next, and an Air curve over the same 2 s swinging
    // between 0.75 and 0.25: each frame's segment stroked (200 px/s), the
    // lines thinned to the columns (50) and drawn a column at a time (20,
    // and 4: a 5-minute take fitted into the window). Around take time 0.5 s
    // the lines reach both ends of their swing and the Air curve's area
    // reaches the lane's foot; past 2 s nothing is drawn.
    auto r = std::make_shared<AnalysisResult>();
    r->offset = 1.0;
    r->length = 3.0;
    r->notes.push_back({ .start = 0.0, .length = 2.0 });
    measures->take.result = r;
    std::vector<double> swing(200);
    for (size_t i = 0; i < swing.size(); ++i)
        swing[i] = i % 2 == 0 ? 50.0 : -50.0;
    measures->take.noteDeviations = { swing };
    measures->take.noteVibrato = { { 5.6, 0.0 } }; // no readout over the line
    measures->take.air.assign(300, noValue);
    for (size_t i = 0; i < 200; ++i)
        measures->take.air[i] = i % 2 == 0 ? 0.75f : 0.25f;
    // Lane 0 (Vibrato): +-50 cents at y b + 12.25 and b + 28.75. Lane 1 (Air):
    // 0.75 at y b + 52.5, 0.25 at y b + 69.5, the foot at b + 78.
    for (const double zoom : { 200.0, 50.0, 20.0, 4.0 })
    {
        SCOPED_TRACE(zoom);
        roll.axis.pxPerSec = zoom;
        strip->followRoll(roll);
        const auto image = viewtest::snapshot(*strip);
        const int x = 56 + juce::roundToInt(1.5 * zoom);
        const auto litRows = [&](int x0, int x1, int y0, int y1) {
            juce::Range<int> rows;
            for (int xx = x0; xx <= x1; ++xx)
                for (int y = y0; y <= y1; ++y)
                    if (lit(argb(image, xx, y)))
                        rows = rows.isEmpty() ? juce::Range<int>(y, y + 1) : rows.getUnionWith({ y, y + 1 });
            return rows;
        };
        const auto vibrato = litRows(x - 2, x + 2, b + 2, b + 38);
        EXPECT_LE(vibrato.getStart(), b + 13);
        EXPECT_GE(vibrato.getEnd() - 1, b + 28);
        EXPECT_GE(vibrato.getStart(), b + 10) << "nothing beyond the swing";
        EXPECT_LE(vibrato.getEnd() - 1, b + 31) << "nothing beyond the swing";
        const auto air = litRows(x - 2, x + 2, b + 42, b + 66);
        EXPECT_LE(air.getStart(), b + 53);
        EXPECT_GE(air.getStart(), b + 50) << "nothing above 0.75";
        EXPECT_NE(argb(image, x, b + 76), 0xff111111u) << "the area reaches the foot";
        const int after = std::max(56 + juce::roundToInt(3.1 * zoom), 80); // right of the lanes' "?"
        for (int y = b + 2; y <= b + 77 && after < strip->getWidth(); ++y)
            if ((y < b + 20 || y > b + 21) && (y < b + 39 || y > b + 42)) // the vibrato's midline, the line between the lanes
                EXPECT_EQ(argb(image, after, y), 0xff111111u) << "after the curves, y " << y;
    }
}

TEST_F(LaneStripTest, CurvesDrawnAsAStrokeWithRoundJoinsAndEndsWouldDrawThem)
{
    // A note's vibrato and an Air curve (with a gap) jumping irregularly
    // from point to point, so that their lines turn at every angle: at 150
    // px/s each point, at 60 and 40 thinned to the columns. Each lane is
    // compared with the same points stroked by juce::PathStrokeType (curved
    // joins, rounded ends) over the lane's ground and midline, the Air
    // curve's area filled under them and its level lines dashed over them:
    // at most a few levels apart anywhere (the lanes outline round joins in
    // fewer chords), so no side, join, end or dash may be missing, doubled
    // or misplaced.
    auto r = std::make_shared<AnalysisResult>();
    r->offset = 1.0;
    r->length = 3.0;
    r->notes.push_back({ .start = 0.0, .length = 2.0 });
    measures->take.result = r;
    juce::Random random(7);
    std::vector<double> deviation(200);
    for (auto& d : deviation)
        d = random.nextDouble() * 240.0 - 120.0; // some clipped at +-100 cents
    measures->take.noteDeviations = { deviation };
    measures->take.noteVibrato = { { 5.6, 0.0 } }; // no readout over the line
    measures->take.air.assign(300, noValue);
    for (size_t i = 0; i < 200; ++i)
        measures->take.air[i] = i >= 90 && i < 95 ? noValue : random.nextFloat();
    measures->take.airMean = 0.5;
    measures->profile.air = 0.3;
    measures->profile.takes = 1;

    // The lanes' rows (40 px each under the band) as the strip draws them.
    const float vibratoTop = 1.0f + b, airTop = vibratoTop + 40.0f, s = 39.0f;
    const float mid = vibratoTop + s / 2.0f, amplitude = s / 2.0f - 3.0f;
    const float yTop = airTop + 3.0f, bottom = airTop + s - 2.0f;
    // (And at 40 px/s on a display of twice the pixels.)
    for (const auto [zoom, scale] : { std::pair(150.0, 1), std::pair(60.0, 1), std::pair(40.0, 1), std::pair(40.0, 2) })
    {
        SCOPED_TRACE(zoom);
        SCOPED_TRACE(scale);
        roll.axis.pxPerSec = zoom;
        strip->followRoll(roll);
        const auto image = strip->createComponentSnapshot(strip->getLocalBounds(), true, static_cast<float>(scale));

        const bool thin = zoom * 0.01 < 1.0;
        std::vector<LinePoint> vibrato;
        for (size_t k = 0; k < deviation.size(); ++k)
            vibrato.push_back({ roll.axis.xOf(1.0 + static_cast<double>(k) * 0.01),
                                mid - static_cast<float>(std::clamp(deviation[k], -100.0, 100.0) / 100.0) * amplitude });
        juce::Path area, line, vibratoLine;
        addPolyline(vibratoLine, thin ? thinToColumns(vibrato) : vibrato);
        std::vector<LinePoint> run;
        const auto closeRun = [&] {
            if (thin)
                run = thinToColumns(run);
            area.startNewSubPath(run.front().x, bottom);
            for (const auto& p : run)
                area.lineTo(p.x, p.y);
            area.lineTo(run.back().x, bottom);
            area.closeSubPath();
            addPolyline(line, run);
            run.clear();
        };
        for (size_t i = 0; i < 200; ++i)
        {
            if (i == 90)
                closeRun();
            if (!std::isnan(measures->take.air[i]))
                run.push_back({ roll.axis.xOf(1.0 + static_cast<double>(i) * 0.01),
                                bottom - measures->take.air[i] * (bottom - yTop) });
        }
        closeRun();

        juce::Image expected(juce::Image::ARGB, strip->getWidth() * scale, strip->getHeight() * scale, true);
        {
            juce::Graphics g(expected);
            g.addTransform(juce::AffineTransform::scale(static_cast<float>(scale)));
            g.fillAll(palette::colour(palette::ground));
            g.setColour(palette::colour(palette::laneMidline));
            g.fillRect(TimeAxis::namesWidth, mid, static_cast<float>(strip->getWidth()) - TimeAxis::namesWidth, 1.0f);
            const juce::PathStrokeType stroke(1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
            g.setColour(palette::colour(palette::laneCurveIdle));
            g.strokePath(vibratoLine, stroke);
            const juce::Colour air(palette::inkMuted);
            g.setColour(air.withAlpha(static_cast<uint8_t>(0x66)));
            g.fillPath(area);
            g.setColour(air.withAlpha(static_cast<uint8_t>(0xd9)));
            g.strokePath(line, stroke);
            const float width = static_cast<float>(strip->getWidth());
            const float average[] = { 4.0f, 3.0f }, usual[] = { 1.5f, 2.5f };
            g.setColour(palette::colour(palette::levelAverage));
            g.drawDashedLine({ TimeAxis::namesWidth, bottom - 0.5f * (bottom - yTop), width, bottom - 0.5f * (bottom - yTop) },
                             average, 2);
            g.setColour(palette::colour(palette::levelUsual));
            g.drawDashedLine({ TimeAxis::namesWidth, bottom - 0.3f * (bottom - yTop), width, bottom - 0.3f * (bottom - yTop) },
                             usual, 2);
        }
        int most = 0, differing = 0, lit = 0;
        // The lanes' rows but their foot lines, right of the names.
        for (int y = static_cast<int>(vibratoTop) * scale; y < static_cast<int>(airTop + s) * scale; ++y)
        {
            if (y / scale == static_cast<int>(vibratoTop + s))
                continue;
            for (int x = 57 * scale; x < image.getWidth(); ++x)
            {
                const auto a = image.getPixelAt(x, y), e = expected.getPixelAt(x, y);
                const int d = std::max({ std::abs(a.getRed() - e.getRed()), std::abs(a.getGreen() - e.getGreen()),
                                         std::abs(a.getBlue() - e.getBlue()) });
                most = std::max(most, d);
                differing += d > 0 ? 1 : 0;
                lit += e.getARGB() != palette::ground ? 1 : 0;
            }
        }
        EXPECT_GT(lit, 2000 * scale) << "the curves are drawn";
        EXPECT_LE(most, 6);
        EXPECT_LT(differing, lit / 10);
    }
}

TEST_F(LaneStripTest, DraggingTheTopEdgeAsksForATallerArea)
{
    std::vector<int> asked;
    strip->onHeightChanged = [&](int h) { asked.push_back(h); };
    strip->areaHeight = [] { return 250; };
    strip->mouseDown(viewtest::mouseAt(*strip, { 100.0f, 3.0f }));
    strip->mouseDrag(viewtest::mouseAt(*strip, { 100.0f, -37.0f }));
    strip->mouseUp(viewtest::mouseAt(*strip, { 100.0f, -37.0f }));
    strip->mouseDrag(viewtest::mouseAt(*strip, { 100.0f, -50.0f }));
    strip->mouseDown(viewtest::mouseAt(*strip, { 100.0f, 6.0f }));
    strip->mouseDrag(viewtest::mouseAt(*strip, { 100.0f, -50.0f }));
    EXPECT_EQ(asked, std::vector<int>({ 290 })) << "only a press within 5 px of the edge drags";
}

TEST_F(LaneStripTest, WithoutAResultOnlyTheFrameIsDrawn)
{
    measures->take.result = nullptr;
    const auto image = viewtest::snapshot(*strip);
    EXPECT_EQ(argb(image, 300, b + 12), 0xff111111u);
    EXPECT_EQ(argb(image, 10, b + 30), 0xff181818u);
    EXPECT_EQ(argb(image, 300, b + 40), 0xff222222u) << "the line under the first lane";
    EXPECT_EQ(argb(image, 300, b + 80), 0xff2b2b2bu) << "the line under the last";
}

TEST_F(LaneStripTest, DrawsAgainForTheRollsViewEditsAndSelectionButNotThePlayhead)
{
    // Each step is the roll's shared state as the window writes it; the
    // strip draws again (and tells its owner, whose spectrum strip draws
    // the tone card over the same measures) only when what it shows moved.
    int told = 0;
    strip->onRepaint = [&] { ++told; };
    const std::map<int, NoteEdit> none;
    std::map<int, NoteEdit> edited;
    edited[2].cents = 50.0;
    const struct
    {
        double start, zoom, playhead;
        const std::map<int, NoteEdit>* edits;
        std::vector<int> selection;
        bool draws;
    } steps[] = {
        { 0.0, 100.0, 1.5, &none, {}, false },     // playhead only
        { 0.0, 100.0, 1.5, &none, {}, false },     // nothing
        { 0.5, 100.0, 1.5, &none, {}, true },      // view start
        { 0.5, 120.0, 1.6, &none, {}, true },      // zoom
        { 0.5, 120.0, 1.6, &edited, {}, true },    // an edit
        { 0.5, 120.0, 1.6, &edited, { 2 }, true }, // the selection
        { 0.5, 120.0, 1.7, &edited, { 2 }, false },
    };
    for (size_t i = 0; i < std::size(steps); ++i)
    {
        const auto& s = steps[i];
        roll.axis.startSec = s.start;
        roll.axis.pxPerSec = s.zoom;
        roll.axis.playhead = s.playhead;
        roll.edits = *s.edits;
        roll.selection = s.selection;
        const int before = told;
        EXPECT_EQ(strip->followRoll(roll), s.draws) << "step " << i;
        EXPECT_EQ(told - before, s.draws ? 1 : 0) << "step " << i;
        EXPECT_EQ(strip->drawnRoll().axis.playhead, s.playhead) << "step " << i;
        EXPECT_EQ(strip->drawnRoll().selection, s.selection) << "step " << i;
    }

    LaneStrip fresh(*measures);
    EXPECT_TRUE(fresh.followRoll(RollViewState {})) << "the first roll followed is drawn, whatever it shows";
}

TEST(TimeAxisRules, AnchorsMapLinearlyBetweenAndWithSlopeOneOutside)
{
    const TimeAnchors anchors = { { 1.0, 1.0 }, { 3.0, 2.0 }, { 4.0, 4.0 } }; // (current, transcribed)
    struct Case
    {
        double current, transcribed;
    };
    const Case cases[] = { { 0.5, 0.5 }, { 2.0, 1.5 }, { 3.0, 2.0 }, { 3.5, 3.0 }, { 5.0, 5.0 } };
    for (const auto& c : cases)
    {
        EXPECT_DOUBLE_EQ(toTranscribedTime(anchors, c.current), c.transcribed) << c.current;
        EXPECT_DOUBLE_EQ(toCurrentTime(anchors, c.transcribed), c.current) << c.transcribed;
    }
    EXPECT_DOUBLE_EQ(toTranscribedTime({ { 1.0, 3.0 } }, 2.0), 2.0) << "one anchor maps nothing";

    // A long take's moved notes: a thousand anchors, every other span
    // stretched to twice its length. Each span's middle maps to the middle
    // of the span it came from, both ways.
    TimeAnchors many;
    double current = 0.0;
    for (int i = 0; i <= 1000; ++i)
    {
        many.emplace_back(current, 0.5 * i);
        current += i % 2 == 0 ? 1.0 : 0.5;
    }
    for (const size_t i : { size_t { 0 }, size_t { 1 }, size_t { 499 }, size_t { 998 }, size_t { 999 } })
    {
        const double c = (many[i].first + many[i + 1].first) / 2.0, t = (many[i].second + many[i + 1].second) / 2.0;
        EXPECT_DOUBLE_EQ(toTranscribedTime(many, c), t) << i;
        EXPECT_DOUBLE_EQ(toCurrentTime(many, t), c) << i;
        EXPECT_DOUBLE_EQ(toTranscribedTime(many, many[i + 1].first), many[i + 1].second) << "anchor " << i + 1;
    }
}
