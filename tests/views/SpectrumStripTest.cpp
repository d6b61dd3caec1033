/*
 * Checks the spectrum strip by drawing it off screen and reading pixels back, and by sending it
 * mouse events and watching what changes. A test builds a small made-up result, hands it over with
 * setResult, sets the time scale with followRoll where that matters, and takes a snapshot. The
 * mouse tests draw first too, because chips, card buttons and the help marker get their places
 * while the strip is painted. The Tone view is a setting shared by the process, so tests with
 * harmonic levels hold it in a guard. The last two tests compare pixel for pixel with what
 * juce::Graphics draws.
 */
#include "views/SpectrumStrip.h"

#include "analysis/VoiceProfileFile.h"
#include "base/Settings.h"
#include "editor/ToneCardWiring.h"
#include "tests/views/ViewTestSupport.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

#include <cmath>

using viewtest::argb;

namespace
{
/** The setting "spectrumTone" for one test, put back after it. */
struct ToneSetting
{
    // The old value is read in the initialiser, before the body overwrites it. As the destructor
    // restores it, a test that leaves early on a failed ASSERT restores it too.
    explicit ToneSetting(bool on) : before(SpectrumStrip::toneView()) { Settings::instance().set("spectrumTone", on); }
    ~ToneSetting() { Settings::instance().set("spectrumTone", before); }
    bool before;
};

/** 3 s of spectrum, silent but for three 0.1 s bands of bytes 255, 128 and
    64 at 0.5, 1.0 and 2.0 s. */
std::shared_ptr<AnalysisResult> bandedTake()
{
    // There are 600 columns of 200 bins for 3 s, so a column is 5 ms: column 100 is 0.5 s and 20
    // columns make 0.1 s. The bytes of one column lie next to each other.
    auto r = std::make_shared<AnalysisResult>();
    r->length = 3.0;
    auto spectrum = std::make_shared<std::vector<uint8_t>>(600 * 200, uint8_t { 0 });
    for (const auto& [column, byte] : { std::pair { 100, 255 }, std::pair { 200, 128 }, std::pair { 400, 64 } })
        for (int c = column; c < column + 20; ++c)
            std::fill_n(spectrum->begin() + c * 200, 200, static_cast<uint8_t>(byte));
    r->spectrum = spectrum;
    return r;
}

// The alpha expected in a spectrogram image for a spectrum byte. The power 1.6 darkens the middle:
// 255 stays 255, 128 becomes 85 and 64 becomes 28.
int imagePixel(int byte)
{
    return static_cast<int>(std::lround(255.0 * std::pow(byte / 255.0, 1.6)));
}
} // namespace

TEST(SpectrumStrip, ImagesHoldTheLayersBytesColumnByColumn)
{
    // At 2100 columns the spectrum is longer than one image's 2048, so a second image holds the
    // remaining 52. Column 2090 is then x = 42 of the second.
    std::vector<uint8_t> spectrum(2100 * 200);
    for (size_t i = 0; i < spectrum.size(); ++i)
        spectrum[i] = static_cast<uint8_t>((i * 7 + i / 200) % 256);
    const auto images = SpectrumStrip::spectrogramImages(spectrum);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].getWidth(), 2048);
    EXPECT_EQ(images[1].getWidth(), 52);
    for (const int column : { 0, 1000, 2090 })
        for (const int bin : { 0, 77, 199 })
        {
            const auto& image = images[static_cast<size_t>(column / 2048)];
            const int byte = spectrum[static_cast<size_t>(column * 200 + bin)];
            // Rows run down while bins run up, so bin 0 is on the bottom row, 199.
            EXPECT_EQ(image.getPixelAt(column % 2048, 199 - bin).getAlpha(), imagePixel(byte)) << column << " " << bin;
        }
}

TEST(SpectrumStrip, DrawnOnTheRollsTimeAxisAtTheBytesStrength)
{
    SpectrumStrip strip;
    strip.setSize(700, 204); // drawing area 200 px: one row per bin
    strip.setResult(bandedTake(), {});
    RollViewState roll;
    roll.axis.pxPerSec = 100.0;
    // A playhead at -10 s is far left of the view, so its line cannot cross the pixels read below.
    roll.axis.playhead = -10.0;
    strip.followRoll(roll);
    const auto image = viewtest::snapshot(strip);
    // Without harmonic levels the spectrogram shows at 0.85 over 0x111111.
    for (const auto& [seconds, byte] : { std::pair { 0.55, 255 }, std::pair { 1.05, 128 }, std::pair { 2.05, 64 } })
    {
        const int x = 56 + static_cast<int>(seconds * 100.0);
        const double alpha = 217.0 / 255.0 * imagePixel(byte) / 255.0;
        // White at that alpha over ground 17 gives about 220, 85 and 39 for the three bands. Row
        // 150 lies between the 100 Hz and 1 kHz grid lines, so the ground beside a band can be
        // compared exactly.
        const int want = static_cast<int>(std::lround(17.0 + (255.0 - 17.0) * alpha));
        EXPECT_NEAR(image.getPixelAt(x, 150).getRed(), want, 3) << seconds;
        EXPECT_EQ(argb(image, x - 8, 150), 0xff111111u) << "before the band at " << seconds;
    }
    EXPECT_EQ(strip.harmonicsChip, juce::Rectangle<float>()) << "no chips without harmonic levels";
}

TEST(SpectrumStrip, TheOuterFrequencyLinesNeedNinetyPixels)
{
    SpectrumStrip strip;
    // Counts bright pixels in ten rows about the 100 Hz line, within the left 48 px where its
    // label stands. No result is set, so nothing but the labels can light them.
    const auto labelPixels = [&](int height) {
        strip.setSize(400, height);
        const auto image = viewtest::snapshot(strip);
        const float y = SpectrumStrip::yOfFrequency(100.0, height - 2.0f, height - 4.0f);
        int n = 0;
        for (int yy = static_cast<int>(y) - 5; yy < static_cast<int>(y) + 5; ++yy)
            for (int x = 0; x < 48; ++x)
                n += image.getPixelAt(x, yy).getBrightness() > 0.2f ? 1 : 0;
        return n;
    };
    // The drawing area is 4 px less than the height: 93 leaves 89 px and 94 leaves exactly the 90
    // needed.
    EXPECT_EQ(labelPixels(93), 0);
    EXPECT_GT(labelPixels(94), 3);
}

TEST(SpectrumStrip, ChipsSwitchTheViewOnceAndLeaveTheToneSettingWhenChosen)
{
    ToneSetting tone(false);
    // Declared before the strip that is wired to it, so it is destroyed after the strip.
    LaneMeasures lanes(juce::File::createTempFile("profile"));
    SpectrumStrip strip;
    showToneCardIn(strip, lanes);
    strip.setSize(800, 200);
    auto r = bandedTake();
    // There are 300 frames of 10 ms for the 3 s, with 32 harmonic levels a frame. Without these
    // levels the strip would place no chips.
    r->f0.assign(300, 220.0f);
    r->harmonics = std::make_shared<std::vector<uint8_t>>(300 * 32, uint8_t { 200 });
    strip.setResult(r, {});
    std::vector<bool> told;
    strip.onShow = [&](bool envelope) { told.push_back(envelope); };
    viewtest::snapshot(strip); // places the chips
    ASSERT_FALSE(strip.harmonicsChip.isEmpty());
    ASSERT_FALSE(strip.toneChip.isEmpty());

    const auto click = [&](const juce::Rectangle<float>& chip) {
        strip.mouseDown(viewtest::mouseAt(strip, chip.getCentre()));
    };
    // The strip starts in the envelope view, so this press changes nothing and must not call
    // onShow.
    click(strip.envelopeChip);
    EXPECT_TRUE(told.empty()) << "the view already shown";
    click(strip.harmonicsChip);
    EXPECT_EQ(told, std::vector<bool>({ false }));
    EXPECT_FALSE(strip.envelopeView);

    click(strip.toneChip);
    EXPECT_TRUE(SpectrumStrip::toneView());
    EXPECT_EQ(told.size(), 1u) << "the Tone view is the process's setting, not the track's";
    // envelopeView is already false here, but the Tone view was covering it. The press therefore
    // has to switch the setting off and call onShow again, unlike a press on the view already
    // shown.
    click(strip.harmonicsChip);
    EXPECT_FALSE(SpectrumStrip::toneView()) << "Harmonics chosen from the Tone view";
    EXPECT_EQ(told, std::vector<bool>({ false, false }));
}

TEST(SpectrumStrip, TheToneViewIsTheCardTheWindowWiresInAndItsPressesActOnTheMeasures)
{
    ToneSetting tone(true);
    const juce::TemporaryFile profile;
    LaneMeasures lanes(profile.getFile());
    auto measured = std::make_shared<AnalysisResult>();
    // The reference takes its name from this with the last extension removed, so the dot inside
    // "v1.2" has to survive.
    measured->name = "Lead v1.2.wav";
    measured->notes.push_back({ .start = 0.0, .length = 1.0 });
    lanes.take.result = measured;
    lanes.take.measured = true;
    lanes.take.means = { 1.0, 2.0, 3.0, 0.5, 4.0 };
    lanes.take.airMean = 0.3;

    SpectrumStrip strip;
    strip.setSize(1100, 204);
    // The strip's result and the measured take are separate objects. This one has the harmonic
    // levels that the chips need; the other gives the card its name and means.
    auto r = bandedTake();
    r->f0.assign(300, 220.0f);
    r->harmonics = std::make_shared<std::vector<uint8_t>>(300 * 32, uint8_t { 200 });
    strip.setResult(r, {});
    viewtest::snapshot(strip);
    // The setting is on and the levels are there, so the missing wiring is the one thing that
    // keeps the chip away.
    EXPECT_TRUE(strip.toneChip.isEmpty()) << "unwired, the strip offers no Tone view";
    EXPECT_TRUE(strip.cardButtons[3].isEmpty());

    showToneCardIn(strip, lanes);
    viewtest::snapshot(strip);
    ASSERT_FALSE(strip.toneChip.isEmpty());
    // Copied before the press, so the place clicked is the one just drawn, whatever the press does
    // to the buttons.
    const auto useAsReference = strip.cardButtons[3];
    ASSERT_FALSE(useAsReference.isEmpty()) << "the card drew its buttons";
    strip.mouseDown(viewtest::mouseAt(strip, useAsReference.getCentre()));
    EXPECT_TRUE(lanes.profile.hasReference);
    EXPECT_EQ(lanes.profile.referenceName, "Lead v1.2");
    // Read through a new VoiceProfileFile, so the answer comes from the disk and not from the
    // profile held in lanes.
    EXPECT_TRUE(VoiceProfileFile(profile.getFile()).read().hasReference) << "saved at once";
}

TEST(SpectrumStrip, HelpWhileThePointerIsNearTheMarker)
{
    ToneSetting tone(false);
    SpectrumStrip strip;
    strip.setSize(800, 200);
    auto r = bandedTake();
    r->f0.assign(300, 220.0f);
    r->harmonics = std::make_shared<std::vector<uint8_t>>(300 * 32, uint8_t { 200 });
    strip.setResult(r, {});
    std::vector<juce::String> titles;
    strip.onHelp = [&](const juce::String& title, const juce::String&, juce::Rectangle<int>) {
        titles.push_back(title);
    };
    viewtest::snapshot(strip);
    const auto marker = strip.helpMarker;
    ASSERT_FALSE(marker.isEmpty());
    // 2.5 px left of the marker still counts as near and 4 px does not. The move to the centre
    // stays near, so it must not report again: two titles come from three moves, the empty one for
    // leaving.
    strip.mouseMove(viewtest::mouseAt(strip, { marker.getX() - 2.5f, marker.getCentreY() }));
    strip.mouseMove(viewtest::mouseAt(strip, { marker.getCentreX(), marker.getCentreY() }));
    strip.mouseMove(viewtest::mouseAt(strip, { marker.getX() - 4.0f, marker.getCentreY() }));
    EXPECT_EQ(titles, std::vector<juce::String>({ "Harmonics and envelope", "" }));
}

TEST(SpectrumStrip, BeforeATranscriptionItSaysSo)
{
    SpectrumStrip strip;
    strip.setSize(500, 120);
    const auto image = viewtest::snapshot(strip);
    int text = 0;
    // The area searched is about the middle of the 500 by 120 strip, where the message stands. The
    // count asks for some text there without tying the test to its wording or font.
    for (int y = 50; y < 70; ++y)
        for (int x = 150; x < 400; ++x)
            text += image.getPixelAt(x, y).getBrightness() > 0.2f ? 1 : 0;
    EXPECT_GT(text, 20);
    EXPECT_TRUE(strip.helpMarker.isEmpty());
}

TEST(SpectrumStrip, HarmonicLinesStopWhereTheyCrowdAndTheFundamentalIsOchre)
{
    // At every zoom: each frame's segment stroked (100 px/s), the lines
    // thinned to the columns (50) and drawn a column at a time (20, and 4: a
    // 5-minute take fitted into the window).
    ToneSetting tone(false);
    SpectrumStrip strip;
    strip.envelopeView = false;
    strip.setSize(600, 104); // d = 100: harmonics 7 and 8 lie within 2.3 px of each other
    auto r = std::make_shared<AnalysisResult>();
    r->length = 3.0;
    // A silent spectrum leaves the ground at exactly 0x11, so whatever differs from it was drawn
    // by the harmonic lines or the grid.
    r->spectrum = std::make_shared<std::vector<uint8_t>>(600 * 200, uint8_t { 0 });
    r->f0.assign(300, 200.0f);
    r->harmonics = std::make_shared<std::vector<uint8_t>>(300 * 32, uint8_t { 255 });
    strip.setResult(r, {});
    // A frame is 10 ms, so it is 1 px wide at 100, half a pixel at 50, a fifth at 20 and 1/25 at
    // 4.
    for (const double zoom : { 100.0, 50.0, 20.0, 4.0 })
    {
        SCOPED_TRACE(zoom);
        RollViewState roll;
        roll.axis.pxPerSec = zoom;
        roll.axis.playhead = -10.0;
        strip.followRoll(roll);
        const auto image = viewtest::snapshot(strip);
        const int x = 56 + juce::roundToInt(1.5 * zoom);
        const auto rowOf = [](double hz) { return juce::roundToInt(SpectrumStrip::yOfFrequency(hz, 102.0f, 100.0f)); };
        // A line's colour summed over the rows about its own (a line between
        // two rows shares itself between them), less the ground's.
        struct Line
        {
            int red = 0, green = 0, blue = 0;
        };
        const auto lineAt = [&](int y) {
            Line sum;
            for (int yy = y - 1; yy <= y + 1; ++yy)
            {
                const auto c = image.getPixelAt(x, yy);
                sum.red += c.getRed() - 0x11;
                sum.green += c.getGreen() - 0x11;
                sum.blue += c.getBlue() - 0x11;
            }
            return sum;
        };
        // With d = 100 the rows are 78 for 200 Hz, 71 for 300 Hz and 66 for 400 Hz. The three-row
        // sums taken about them do not overlap, so one line cannot leak into another's sum.
        const auto fundamental = lineAt(rowOf(200.0));
        EXPECT_GT(fundamental.red - fundamental.blue, 25) << "ochre";
        const auto second = lineAt(rowOf(400.0));
        EXPECT_GT(second.green, 150) << "bright";
        EXPECT_LT(std::abs(second.red - second.blue), 12) << "white";
        const auto none = lineAt(rowOf(4000.0));
        EXPECT_EQ(none.red + none.green + none.blue, 0) << "harmonic 20 is past the crowded ones";
        const auto between = lineAt(rowOf(300.0));
        EXPECT_EQ(between.red + between.green + between.blue, 0) << "nothing between the lines";
        // At 4 px/s the take ends at x = 68 and this reads x = 69, so a line running on by a pixel
        // fails.
        EXPECT_EQ(image.getPixelAt(56 + juce::roundToInt(3.2 * zoom), rowOf(200.0)).getARGB(), 0xff111111u)
            << "nothing after the take";
    }
}

TEST(SpectrumStrip, AHarmonicIsDrawnOnlyAtLeast2Point5PxFromTheOneBelowAndUnder16kHz)
{
    // One harmonic's level alone in the take, so its line is the only one:
    // drawn or not at the spacing's figure (the strip's height sets d, the
    // px from 50 Hz to 16 kHz) and at the ceiling's.
    ToneSetting tone(false);
    const struct
    {
        const char* name;
        int height; ///< d = height - 4
        float f0;
        int harmonic;
        bool drawn;
    } rows[] = {
        { "d 100: harmonic 7 lies 2.67 px above the 6th", 104, 200.0f, 7, true },
        { "d 100: harmonic 8 lies 2.31 px above the 7th", 104, 200.0f, 8, false },
        { "d 94: harmonic 7 at 2.512 px", 98, 200.0f, 7, true },
        { "d 93: harmonic 7 at 2.486 px", 97, 200.0f, 7, false },
        { "d 300: harmonic 16 of 999 Hz, 15,984 Hz", 304, 999.0f, 16, true },
        { "d 300: harmonic 16 of 1 kHz, 16 kHz", 304, 1000.0f, 16, false },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        SpectrumStrip strip;
        strip.envelopeView = false;
        strip.setSize(600, row.height);
        auto r = std::make_shared<AnalysisResult>();
        r->length = 3.0;
        r->spectrum = std::make_shared<std::vector<uint8_t>>(600 * 200, uint8_t { 0 });
        r->f0.assign(300, row.f0);
        r->harmonics = std::make_shared<std::vector<uint8_t>>(300 * 32, uint8_t { 0 });
        for (size_t j = 0; j < 300; ++j)
            (*r->harmonics)[j * 32 + static_cast<size_t>(row.harmonic - 1)] = 255;
        strip.setResult(r, {});
        RollViewState roll;
        roll.axis.pxPerSec = 100.0;
        roll.axis.playhead = -10.0;
        strip.followRoll(roll);
        const auto image = viewtest::snapshot(strip);
        const float c = static_cast<float>(row.height - 2), d = static_cast<float>(row.height - 4);
        const int y = juce::roundToInt(SpectrumStrip::yOfFrequency(row.harmonic * double(row.f0), c, d));
        int green = 0;
        // Three rows are summed because a line between two rows shares itself between them. x =
        // 206 is 1.5 s, the middle of the take. The silent spectrum makes an undrawn line sum to
        // exactly 0.
        for (int yy = std::max(y - 1, 0); yy <= y + 1; ++yy)
            green += image.getPixelAt(206, yy).getGreen() - 0x11;
        if (row.drawn)
            EXPECT_GT(green, 100);
        else
            EXPECT_EQ(green, 0);
    }
}

TEST(SpectrumStrip, MovedNotesStretchTheSpectrumBetweenTheAnchors)
{
    // Transcribed 1..2 s is shown over current 1..3 s: the band at 1.0 s
    // stays, the one at 2.0 s moves to 3.0 s, and 0.5 s is left alone.
    SpectrumStrip strip;
    strip.setSize(700, 204);
    // In a pair the current time comes first and the transcribed time second, so { 3.0, 2.0 }
    // shows the sound of 2.0 s at 3.0 s.
    strip.setResult(bandedTake(), { { 0.0, 0.0 }, { 1.0, 1.0 }, { 3.0, 2.0 }, { 4.0, 3.0 } });
    RollViewState roll;
    roll.axis.pxPerSec = 100.0;
    roll.axis.playhead = -10.0;
    strip.followRoll(roll);
    const auto image = viewtest::snapshot(strip);
    const auto lit = [&](double seconds) {
        // The ground is 17 and the faintest band about 39, so 25 tells them apart.
        return image.getPixelAt(56 + juce::roundToInt(seconds * 100.0), 150).getRed() > 25;
    };
    EXPECT_TRUE(lit(0.55));
    EXPECT_TRUE(lit(1.1)) << "1.0..1.1 s stretched to 1.0..1.2 s";
    EXPECT_FALSE(lit(1.3));
    // Current 2.05 s lies in the stretched part and shows transcribed 1 + 1.05 / 2 = 1.525 s,
    // which is silent.
    EXPECT_FALSE(lit(2.05)) << "where the band was transcribed";
    EXPECT_TRUE(lit(3.05));
}

namespace
{
/** An ARGB picture whose every pixel differs from its neighbours, so that
    each blend shows in the result. */
juce::Image variedGround(int w, int h)
{
    // The picture is created uncleared, as the loops set every pixel. It is opaque, so a blend
    // changes the colours and leaves the alpha at 255.
    juce::Image image(juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt(x, y,
                             juce::Colour(static_cast<juce::uint8>(x * 7 % 256), static_cast<juce::uint8>(y * 13 % 256),
                                          static_cast<juce::uint8>((x + y) * 5 % 256), static_cast<juce::uint8>(255)));
    return image;
}

// Compares all four channels exactly, with no tolerance. The area must lie within both pictures.
int differingPixels(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += a.getPixelAt(x, y).getARGB() != b.getPixelAt(x, y).getARGB() ? 1 : 0;
    return n;
}
} // namespace

TEST(SpectrumStrip, AlphaImagesDrawnIntoPixelsAreTheRenderersOwn)
{
    // A mask with sharp steps and smooth ramps, drawn through the strip's
    // kinds of transform: squeezed many columns to a pixel (zoomed out),
    // stretched (zoomed in), its edges inside the clip and past it, rows
    // partly covered, moved by nearly whole pixels and by fractions.
    juce::Image alpha(juce::Image::SingleChannel, 37, 23, false);
    for (int y = 0; y < alpha.getHeight(); ++y)
        for (int x = 0; x < alpha.getWidth(); ++x)
            alpha.setPixelAt(x, y, juce::Colour::fromRGBA(0, 0, 0, static_cast<juce::uint8>((x * 37 + y * 91 + x * y) % 256)));
    struct Case
    {
        const char* what;
        juce::AffineTransform t;
        juce::Rectangle<int> clip;
    };
    const Case cases[] {
        { "squeezed", juce::AffineTransform::scale(0.43f, 2.7f).translated(20.3f, 2.0f), { 10, 2, 100, 60 } },
        { "stretched", juce::AffineTransform::scale(3.3f, 1.4f).translated(-7.6f, 5.25f), { 0, 0, 120, 70 } },
        { "past the clip", juce::AffineTransform::scale(4.1f, 3.9f).translated(3.2f, -6.4f), { 30, 8, 41, 30 } },
        { "a pixel a column", juce::AffineTransform::scale(1.0f, 2.0f).translated(40.5f, 1.3f), { 0, 0, 120, 70 } },
        { "moved whole", juce::AffineTransform::translation(12.06f, 7.0f), { 0, 0, 120, 70 } },
        { "moved by a fraction", juce::AffineTransform::translation(12.4f, 7.7f), { 14, 9, 20, 12 } },
    };
    for (const auto& c : cases)
        for (const auto colour : { juce::Colour(0x4dffffffu), juce::Colour(0xffd2b48cu) })
        {
            SCOPED_TRACE(juce::String(c.what) + " " + colour.toString());
            // createCopy is needed because a juce::Image shares its pixels when assigned: with a
            // plain copy both drawings would land in one picture and the test would compare it
            // with itself.
            auto want = variedGround(120, 70), got = want.createCopy();
            {
                // The inner block ends the Graphics before the pixels are compared, so its drawing
                // is finished by then.
                juce::Graphics g(want);
                g.reduceClipRegion(c.clip);
                g.setColour(colour);
                g.drawImageTransformed(alpha, c.t, true);
            }
            SpectrumStrip::drawAlphaImage(got, c.clip, alpha, c.t, colour);
            // The whole picture is compared, not just the clip, so a pixel written outside the
            // clip counts as a difference.
            EXPECT_EQ(differingPixels(want, got, want.getBounds()), 0);
        }
}

TEST(SpectrumStrip, ASpectrogramComposedInPixelsIsItsImagesAsTheRendererDrawsThem)
{
    // Two images of varied columns (an image's edge inside the view), at
    // zooms from many columns a pixel to several pixels a column: the
    // drawing area as the images drawn through the graphics, column by
    // column in their own clips, would leave it.
    auto r = std::make_shared<AnalysisResult>();
    // 14 s are 2800 columns, which makes images of 2048 and 752 columns. They meet at 2048 * 0.005
    // = 10.24 s, moved on by the offset of 0.37 s.
    r->length = 14.0;
    r->offset = 0.37;
    auto spectrum = std::make_shared<std::vector<uint8_t>>(2800 * 200);
    for (size_t i = 0; i < spectrum->size(); ++i)
        (*spectrum)[i] = static_cast<uint8_t>((i * 7 + i / 200 * 3 + (i / 200) * (i % 200)) % 256);
    r->spectrum = spectrum;
    SpectrumStrip strip;
    strip.setSize(640, 131);
    strip.setResult(r, {});
    const auto images = SpectrumStrip::spectrogramImages(*spectrum);
    for (const double zoom : { 45.0, 97.3, 310.0 })
    {
        SCOPED_TRACE(zoom);
        RollViewState roll;
        roll.axis.pxPerSec = zoom;
        // Starting 300 px before the seam puts it at about x = 356 at each zoom, well inside the
        // 584 px drawing area.
        roll.axis.startSec = 10.24 + 0.37 - 300.0 / zoom; // the images meet mid-view
        roll.axis.playhead = -100.0;
        strip.followRoll(roll);
        const auto got = viewtest::snapshot(strip);

        const float d = 127.0f;
        const juce::Rectangle<int> area(56, 2, 640 - 56, 127);
        // Starts from the strip's own picture and repaints just the drawing area, so labels and
        // margins are equal from the outset and play no part in the comparison.
        auto want = got.createCopy();
        {
            juce::Graphics g(want);
            g.reduceClipRegion(area);
            g.fillAll(juce::Colour(0xff111111u));
            g.setColour(palette::colour(palette::spectrumGrid));
            for (const double hz : { 100.0, 1000.0, 10000.0 })
            {
                // A grid line sits at the middle of the bin nearest its frequency: 1 kHz is bin
                // 103 of 0 to 199, at y = 129 - 127 * 103.5 / 200 = 63.28. The lines go down
                // before the images, so the spectrogram is blended over them.
                const double row = std::floor(199.0 * std::log(hz / 50.0) / std::log(320.0) + 0.5);
                g.fillRect(56.0f, 129.0f - d * static_cast<float>((row + 0.5) / 200.0), 640.0f - 56.0f, 1.0f);
            }
            for (size_t i = 0; i < images.size(); ++i)
            {
                // The left edge is half a column, 2.5 ms, early, so that a column is centred on
                // its time.
                const float left = roll.axis.xOf(0.37 + static_cast<double>(i) * 2048 * 0.005 - 0.0025);
                const float columnWidth = static_cast<float>(0.005 * zoom);
                const float right = left + columnWidth * static_cast<float>(images[i].getWidth());
                // Undoes the image's clip before the next one. Without it the second image would
                // be cut to the first one's columns and all but vanish.
                const juce::Graphics::ScopedSaveState save(g);
                g.reduceClipRegion(juce::Rectangle<float>(left, 0.0f, right - left, 131.0f).getSmallestIntegerContainer());
                g.setColour(juce::Colour(0xffffffffu).withAlpha(static_cast<juce::uint8>(217)));
                g.drawImageTransformed(images[i],
                                       juce::AffineTransform::scale(columnWidth, d / 200.0f).translated(left, 2.0f),
                                       true);
            }
        }
        EXPECT_EQ(differingPixels(want, got, area), 0);
    }
}
