/*
 * Tests the tone card from the pure rules up to the saved profile. The rule tests feed hand-built
 * ladders and profiles to the verdict and to the choice of comparison. The card tests fill a
 * LaneMeasures, draw the card into an image and check pixels, recorded glyphs or the button
 * rectangles that drawing returns. Those rectangles go on to clickToneCard, so a draw has to come
 * before each click, and the outcome is read back from the profile file in the fixture's temporary
 * folder.
 */
#include "views/ToneCard.h"

#include "analysis/VoiceProfileFile.h"
#include "base/Settings.h"
#include "tests/analysis/TraitsFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Shifts the two ends of a flat -10 ladder: `low` goes to steps 0 to 2, `high` to steps 5 to 9,
// and steps 3 and 4 stay put. ladderOf(-4, 5) gives -14 three times, -10 twice, then -5 five
// times. The common -10 cancels when two such ladders are compared.
TakeTraits::Ladder ladderOf(float low, float high)
{
    TakeTraits::Ladder l;
    for (size_t n = 0; n < 10; ++n)
        l[n] = -10.0f + (n < 3 ? low : n >= 5 ? high : 0.0f);
    return l;
}

/** Draws as the software renderer does and keeps each glyph drawn, in
    order, with its font, so that a test can ask which texts were drawn. */
class GlyphRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

    void drawGlyph(int glyph, const juce::AffineTransform& t) override
    {
        // A glyph number has meaning only within its font, so the font current at this moment is
        // stored beside it.
        drawn.push_back({ glyph, getFont() });
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph(glyph, t);
    }

    /** `text` was drawn whole in one font: its glyphs (spaces are not
        drawn) one after another. */
    bool drew(const juce::String& text) const
    {
        // Each recorded glyph is tried as the start of the text. The text is shaped anew in that
        // glyph's own font, since the same letters have other numbers in another font. Positions
        // are not compared, so a text also counts as drawn when it is only the beginning of a
        // longer one.
        for (size_t i = 0; i < drawn.size(); ++i)
        {
            juce::Array<int> numbers;
            juce::Array<float> offsets;
            drawn[i].font.getGlyphPositions(text, numbers, offsets);
            std::vector<int> glyphs;
            for (int k = 0; k < numbers.size() && k < text.length(); ++k)
                if (!juce::CharacterFunctions::isWhitespace(text[k]))
                    glyphs.push_back(numbers[k]);
            // A text of nothing but spaces is never found, and a text longer than what is left of
            // the recording cannot match from here.
            if (glyphs.empty() || i + glyphs.size() > drawn.size())
                continue;
            bool all = true;
            for (size_t k = 0; k < glyphs.size() && all; ++k)
                all = drawn[i + k].glyph == glyphs[k] && drawn[i + k].font == drawn[i].font;
            if (all)
                return true;
        }
        return false;
    }

private:
    struct Drawn
    {
        int glyph;
        juce::Font font;
    };
    std::vector<Drawn> drawn;
};

/** A measured take named "Lead v1.2.wav" in a strip whose profile lives in
    a temporary folder. */
class ToneCardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name, so the folder still has to be made. The
        // profile itself is not created: each test starts without one.
        folder = juce::File::createTempFile("card");
        ASSERT_TRUE(folder.createDirectory());
        file = folder.getChildFile("voice-profile.json");
    }
    void TearDown() override { folder.deleteRecursively(); }

    // Fills the take's fields directly instead of going through setResult and setTraits, so no
    // take is learnt and the profile stays as it was. The single note lasts from 0 to 1 s;
    // noteLadders is left for the tests that point at the note.
    void measure(LaneMeasures& lanes) const
    {
        auto r = std::make_shared<AnalysisResult>();
        r->name = "Lead v1.2.wav";
        r->notes.push_back({ .start = 0.0, .length = 1.0 });
        lanes.take.result = r;
        lanes.take.measured = true;
        lanes.take.means = { 1.0, 2.0, 3.0, 0.5, 4.0 };
        lanes.take.airMean = 0.3;
        lanes.take.ladder = ladderOf(0.0f, 0.0f);
    }

    // Returns the button rectangles by index: 0 this take, 1 the usual, 2 the reference, 3 use
    // this take as reference. An empty rectangle means the button is not offered. The default
    // pointer of -1, -1 lies outside the card.
    ToneCardButtons draw(LaneMeasures& lanes, float width, juce::Point<float> pointer = { -1.0f, -1.0f },
                         juce::Image* into = nullptr) const
    {
        // The image starts fully transparent, so a pixel with alpha 0 afterwards is one the card
        // did not paint.
        juce::Image image(juce::Image::ARGB, static_cast<int>(width), 200, true);
        juce::Graphics g(image);
        const auto buttons =
            drawToneComparison(lanes, ToneCardView { {}, {} }, g, 0.0f, 2.0f, width, 196.0f, pointer.x, pointer.y);
        if (into != nullptr)
            *into = image;
        return buttons;
    }

    juce::File folder, file;
};
} // namespace

TEST(ToneCardRules, TheVerdictNamesWhatMovedMost)
{
    struct Case
    {
        float low, high;
        const char* word;
    };
    // The low and high shifts compete and the larger one picks the word. At equal size the high
    // end wins: -4 and 4 is "brighter", not "thinner". Shifts of -2.5 and 2 are too small for
    // either and stay "alike".
    const Case cases[] = {
        { -4.0f, 5.0f, "brighter" }, { -2.5f, 2.0f, "alike" }, { -4.0f, 4.0f, "brighter" },
        { 4.0f, -4.0f, "darker" },   { 5.0f, 1.0f, "fuller" }, { -5.0f, 0.0f, "thinner" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(toneVerdict(ladderOf(c.low, c.high), ladderOf(0.0f, 0.0f)), c.word) << c.low << " " << c.high;
    // Without a measured ladder there is no verdict at all, which differs from "alike".
    EXPECT_EQ(toneVerdict(TakeTraits::unmeasuredLadder(), ladderOf(0.0f, 0.0f)), "");
}

TEST(ToneCardRules, TheComparisonFallsBackToWhatExists)
{
    struct Case
    {
        int compare, toneTakes;
        bool reference;
        int mode;
    };
    // Mode 1 needs at least one learnt tone take and mode 2 a reference. A wish for 2 without a
    // reference drops to 1 if takes were learnt, else to 0. A wish for 0 is kept even when both
    // others exist.
    const Case cases[] = {
        { 1, 0, false, 0 }, { 1, 2, false, 1 }, { 2, 2, false, 1 },
        { 2, 0, false, 0 }, { 2, 0, true, 2 },  { 0, 5, true, 0 },
    };
    for (const auto& c : cases)
    {
        VoiceProfile p;
        p.compare = c.compare;
        p.toneTakes = c.toneTakes;
        p.hasReference = c.reference;
        EXPECT_EQ(toneCompareMode(p), c.mode) << c.compare << " " << c.toneTakes << " " << c.reference;
    }
}

TEST_F(ToneCardTest, TheTakeBecomesTheReferenceNamedWithoutItsLastExtension)
{
    LaneMeasures lanes(file);
    measure(lanes);
    auto buttons = draw(lanes, 1100.0f);
    EXPECT_TRUE(buttons[1].isEmpty()) << "no usual before a learnt take";
    EXPECT_TRUE(buttons[2].isEmpty()) << "no reference yet";
    ASSERT_FALSE(buttons[3].isEmpty());
    // A button that was not offered must not react, not even at its rectangle's centre.
    EXPECT_FALSE(clickToneCard(lanes, buttons, buttons[1].getCentre()));

    ASSERT_TRUE(clickToneCard(lanes, buttons, buttons[3].getCentre()));
    // Reading through a fresh VoiceProfileFile shows that the click has already reached the disk,
    // not just the profile in memory.
    const VoiceProfile saved = VoiceProfileFile(file).read();
    EXPECT_TRUE(saved.hasReference);
    // Only ".wav" goes; cutting at the first dot would leave "Lead v1".
    EXPECT_EQ(saved.referenceName, "Lead v1.2");
    EXPECT_EQ(saved.compare, 2);
    EXPECT_DOUBLE_EQ(saved.reference[4], 4.0);
    EXPECT_EQ(toneCompareMode(lanes.profile), 2);

    // Another window on the same profile picks "This take": the reference
    // it did not make stays.
    LaneMeasures other(file);
    measure(other);
    // measure() does not touch the profile, so the second window has to load it to learn of the
    // reference and offer button 2.
    other.loadVoiceProfile();
    buttons = draw(other, 1100.0f);
    ASSERT_FALSE(buttons[2].isEmpty());
    ASSERT_TRUE(clickToneCard(other, buttons, buttons[0].getCentre()));
    const VoiceProfile after = VoiceProfileFile(file).read();
    EXPECT_EQ(after.compare, 0);
    EXPECT_TRUE(after.hasReference);
    EXPECT_EQ(after.referenceName, "Lead v1.2");
}

TEST_F(ToneCardTest, ANarrowCardLeavesOutTheReferenceButtonAndAnUnmeasuredTakeHasNone)
{
    LaneMeasures lanes(file);
    measure(lanes);
    EXPECT_TRUE(draw(lanes, 480.0f)[3].isEmpty());
    // Back at full width, the missing button can only be due to the unmeasured take. Button 0
    // stays.
    lanes.take.measured = false;
    const auto buttons = draw(lanes, 1100.0f);
    EXPECT_TRUE(buttons[3].isEmpty());
    EXPECT_FALSE(buttons[0].isEmpty());
    EXPECT_FALSE(file.existsAsFile()) << "drawing never writes the profile";
}

TEST_F(ToneCardTest, PointingAtANoteOpensItsPanelBesideItsLines)
{
    // The note spans x 56..136 at the default 80 px per second; its lines
    // end at x 127.75, so the panel's box starts at 135.75.
    LaneMeasures lanes(file);
    measure(lanes);
    lanes.take.noteLadders = { ladderOf(-4.0f, 5.0f) };
    juce::Image image;
    draw(lanes, 1100.0f, { 95.0f, 100.0f }, &image);
    // Pixel x 139 lies just over 3 px inside the panel's left edge and beyond the note's end at
    // 136. The card itself paints nothing there, so the colour can only come from the panel.
    EXPECT_EQ(image.getPixelAt(139, 40).getARGB(), 0xff2a2a2au);
    draw(lanes, 1100.0f, { 95.0f, 20.0f }, &image);
    EXPECT_EQ(image.getPixelAt(139, 40).getAlpha(), 0) << "the header row is no note's";
    draw(lanes, 1100.0f, { 300.0f, 100.0f }, &image);
    EXPECT_EQ(image.getPixelAt(139, 40).getAlpha(), 0) << "beside the note";
}

TEST_F(ToneCardTest, TheCardSaysWhatItShows)
{
    // A card of `height` px, the pointer on the note or nowhere.
    const auto texts = [](LaneMeasures& lanes, int height, bool pointed) {
        juce::Image image(juce::Image::ARGB, 1100, height + 4, true);
        // Held on the heap so that the Graphics can refer to it while drawing and the caller can
        // still question it once the Graphics is gone.
        auto recorder = std::make_unique<GlyphRecorder>(image);
        juce::Graphics g(*recorder);
        drawToneComparison(lanes, ToneCardView { {}, {} }, g, 0.0f, 2.0f, 1100.0f, static_cast<float>(height),
                           pointed ? 95.0f : -1.0f, pointed ? 100.0f : -1.0f);
        return recorder;
    };
    const auto dragUp = juce::String::fromUTF8("Drag the strip\xe2\x80\x99s top edge up to see the tone rows");
    const auto measuring = juce::String::fromUTF8("measuring\xe2\x80\xa6");
    {
        SCOPED_TRACE("a take not measured yet");
        LaneMeasures lanes(file);
        measure(lanes);
        lanes.take.measured = false;
        const auto drawn = texts(lanes, 196, false);
        EXPECT_TRUE(drawn->drew(measuring));
        EXPECT_FALSE(drawn->drew("lines: this note"));
    }
    {
        SCOPED_TRACE("rows area of 54 px");
        LaneMeasures lanes(file);
        measure(lanes);
        // A card of 90 px leaves 54 px for the rows, 36 px less than its height. That is too
        // little, and the hint takes their place; the 60 px of the next block are enough.
        const auto drawn = texts(lanes, 90, false);
        EXPECT_TRUE(drawn->drew(dragUp));
        EXPECT_FALSE(drawn->drew(measuring));
    }
    {
        SCOPED_TRACE("rows area of 60 px");
        LaneMeasures lanes(file);
        measure(lanes);
        const auto drawn = texts(lanes, 96, false);
        EXPECT_FALSE(drawn->drew(dragUp));
        EXPECT_TRUE(drawn->drew("lines: this note"));
        EXPECT_TRUE(drawn->drew("ticks: this take"));
        // The shorter text would also be found at the start of this longer one, so its absence has
        // to be checked separately.
        EXPECT_FALSE(drawn->drew("ticks: this take, same vowel"));
    }
    {
        SCOPED_TRACE("the panel of a pointed note with every measure");
        LaneMeasures lanes(file);
        measure(lanes);
        lanes.take.noteLadders = { ladderOf(-4.0f, 5.0f) };
        // At 10 ms a frame, 101 values cover the note from 0 to 1 s with both ends. Being
        // constant, they make the note's average equal the value given.
        const auto curve = [](float v) { return std::vector<float>(101, v); };
        // Chosen to differ from the means by known amounts: ringing 2.0 - 1.0 is "+1.0", pressed
        // 1.5 - 2.0 is "-0.5", bright 0.75 - 0.5 is "+0.25", and air 0.25 - 0.3 is "-5" in
        // percent.
        lanes.take.smooth.ringing = curve(2.0f);
        lanes.take.smooth.pressed = curve(1.5f);
        lanes.take.smooth.clear = curve(3.3f);
        lanes.take.smooth.bright = curve(0.75f);
        lanes.take.air = curve(0.25f);
        lanes.take.jitter = curve(12.3f);
        lanes.take.shimmer = curve(0.45f);
        lanes.take.noteVibrato = { { 5.5, 30.0 } };
        const auto drawn = texts(lanes, 296, true);
        EXPECT_TRUE(drawn->drew("Overtones against this take"));
        const std::pair<const char*, const char*> rows[] = {
            { "Ringing", "2.0 dB" },
            { "Pressed", "1.5 dB" },
            { "Clear", "3.3 dB" },
            { "Breathy", "25 % air" },
            { "Bright", "0.75 oct" },
            { "Steady", "12.3 c \xc2\xb7 0.45 dB" },
            { "Vibrato", "5.5 Hz \xc2\xb7 30 c" },
        };
        for (const auto& [name, value] : rows)
        {
            EXPECT_TRUE(drawn->drew(name)) << name;
            EXPECT_TRUE(drawn->drew(juce::String::fromUTF8(value))) << value;
        }
        // The differences from the take's means (1, 2, 3, 0.5; air 0.3).
        for (const auto* diff : { "+1.0", "-0.5", "+0.25", "-5", "+0 c" })
            EXPECT_TRUE(drawn->drew(diff)) << diff;
    }
}

TEST_F(ToneCardTest, TwoWindowsLearningAndUsingTheCardKeepEveryTakeAndChoice)
{
    // Two solo takes of 6 s that teach, told apart by their last note.
    const auto teach = [](LaneMeasures& lanes, int lastKey) {
        auto r = traitstest::makeResult(
            6.0, [](size_t) { return 200.0; }, traitstest::tiltedHarmonics(-15.0, 2),
            traitstest::spectrumColumn(-40.0, -57.5));
        r->name = "Verse.take.wav";
        r->notes = { traitstest::note(0.5, 1.0, 60), traitstest::note(2.0, 1.0, lastKey) };
        lanes.setResult(r);
        lanes.setTraits(traitstest::constantTraits(*r, 16.0f));
    };
    // Learning must be switched on for the counts below to hold; a changed setting fails here,
    // where the cause is plain.
    ASSERT_TRUE(Settings::instance().file->getBoolValue("learnProfile", true));
    LaneMeasures a(file), b(file);
    // Both windows teach before either clicks, so b's teaching ran when the file held no reference
    // yet.
    teach(a, 62);
    teach(b, 63);
    ASSERT_TRUE(a.take.measured);
    auto buttons = draw(a, 1100.0f);
    ASSERT_TRUE(clickToneCard(a, buttons, buttons[3].getCentre())) << "Use this take as reference";
    buttons = draw(b, 1100.0f);
    ASSERT_FALSE(buttons[1].isEmpty()) << "both takes taught the card's traits";
    ASSERT_TRUE(clickToneCard(b, buttons, buttons[0].getCentre())) << "This take";

    const VoiceProfile saved = VoiceProfileFile(file).read();
    // Had the second window written back a stale copy, the first one's take or reference would be
    // lost here.
    EXPECT_EQ(saved.takes, 2);
    EXPECT_EQ(saved.seen.size(), 2);
    EXPECT_TRUE(saved.hasReference);
    EXPECT_EQ(saved.referenceName, "Verse.take");
    // Making the reference set this to 2; the later choice in the other window wins, while the
    // reference stays.
    EXPECT_EQ(saved.compare, 0);
}
