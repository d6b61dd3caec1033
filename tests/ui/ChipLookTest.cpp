/*
 * Checks the drawing, timing and sizing of ChipLook against exact numbers and pixels. The Look
 * fixture gives the look a clock that stands still until a test calls advance, so fades can be
 * worked out by hand: animate states a target and returns the present amount, and step moves the
 * amounts on. The drawing tests paint into small images filled with the ground colour and probe
 * single pixels through expectNear, with over giving the blended colour to expect. The last test
 * covers palette::alpha.
 */
#include "ui/ChipLook.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// A canvas of the darkest background, so fills with alpha have a known result.
juce::Image canvas(int w, int h)
{
    juce::Image image(juce::Image::ARGB, w, h, true);
    juce::Graphics(image).fillAll(palette::colour(palette::ground));
    return image;
}

// Allows one level per channel, since blending with alpha rounds; the alpha itself is not
// compared.
void expectNear(juce::Colour got, juce::Colour want, const char* what)
{
    SCOPED_TRACE(what);
    EXPECT_NEAR(got.getRed(), want.getRed(), 1);
    EXPECT_NEAR(got.getGreen(), want.getGreen(), 1);
    EXPECT_NEAR(got.getBlue(), want.getBlue(), 1);
}

// The expected colour of a translucent fill, computed by JUCE's own overlaidWith.
juce::Colour over(uint32_t base, juce::Colour top)
{
    return palette::colour(base).overlaidWith(top);
}

/** The look with a clock the test moves by hand. */
struct Look : ::testing::Test
{
    // Declared before look, so the clock callback has a value to read from the moment look is
    // constructed.
    double nowMs = 1000.0;
    ChipLook look { [this] { return nowMs; } };

    void advance(double ms)
    {
        // Time moves first: a step taken before it would see no time pass.
        nowMs += ms;
        look.step();
    }
};

TEST_F(Look, HoverFadesInOverAboutAFifthOfASecondThenTheTimerStops)
{
    juce::TextButton button("Chip");
    EXPECT_EQ(look.animate(button, 1, 0.0f), 0.0f); // first sight: no fade into the first state
    EXPECT_FALSE(look.animating());

    // A new target only starts the fade. The amount returned is still the old one, as it moves in
    // step and not in animate.
    EXPECT_EQ(look.animate(button, 1, 1.0f), 0.0f);
    EXPECT_TRUE(look.animating());
    advance(8.0);
    // One tick of 8 ms closes 1 - exp(-8/45), about 0.163, of the gap to the target.
    EXPECT_NEAR(look.animate(button, 1, 1.0f), 1.0f - std::exp(-8.0f / 45.0f), 1e-5);
    for (int i = 1; i < 25; ++i) // 200 ms: still short by exp(-200/45) ≈ 0.012
        advance(8.0);
    EXPECT_LT(look.animate(button, 1, 1.0f), 1.0f);
    EXPECT_TRUE(look.animating());
    advance(8.0); // 208 ms: within 0.01, snapped
    EXPECT_EQ(look.animate(button, 1, 1.0f), 1.0f);
    EXPECT_FALSE(look.animating());

    // And out again the same way; a toggle amount of the same button is its own entry.
    EXPECT_EQ(look.animate(button, 0, 1.0f), 1.0f);
    look.animate(button, 1, 0.0f);
    // 26 ticks of 8 ms are the same 208 ms the fade in needed: exp(-208/45) is about 0.0098, just
    // below the 0.01 at which the amount snaps.
    for (int i = 0; i < 26; ++i)
        advance(8.0);
    EXPECT_EQ(look.animate(button, 1, 0.0f), 0.0f);
    EXPECT_EQ(look.animate(button, 0, 1.0f), 1.0f);
    EXPECT_FALSE(look.animating());
}

TEST_F(Look, AButtonDestroyedMidAnimationIsDroppedAtTheNextTick)
{
    // Held by pointer so that the test can destroy it between two ticks, in the middle of its
    // fade.
    auto doomed = std::make_unique<juce::TextButton>("Doomed");
    juce::TextButton kept("Kept");
    look.animate(*doomed, 1, 0.0f);
    look.animate(*doomed, 1, 1.0f);
    // First sight of kept, so it is settled from the start and cannot be what keeps the look
    // animating.
    look.animate(kept, 1, 0.0f);
    advance(8.0);
    doomed.reset();
    // Destroying the button does not remove its entry; the next step does that.
    EXPECT_EQ(look.entryCount(), 2u);
    advance(8.0); // must not touch the dead button (the sanitizer build proves it)
    EXPECT_EQ(look.entryCount(), 1u);
    EXPECT_FALSE(look.animating()); // the one left had settled
}

TEST_F(Look, ToggleUnderlineShowsAtOnceAndFadesOutWithTheTextToDim)
{
    juce::TextButton button("Words");
    button.setClickingTogglesState(true);
    button.setToggleState(true, juce::dontSendNotification);
    button.setSize(66, 30);
    button.setLookAndFeel(&look);
    const juce::Point<int> underline(33, 15 + 10); // 2 px high, its top 10 px below the centre

    auto first = canvas(66, 30);
    {
        juce::Graphics g(first);
        // The first draw sees the button toggled on and starts at the full amount, so the
        // underline needs no tick to show.
        look.drawButtonText(g, button, false, false);
    }
    expectNear(first.getPixelAt(underline.x, underline.y), palette::colour(palette::accent), "underline at once");

    button.setToggleState(false, juce::dontSendNotification);
    {
        auto mid = canvas(66, 30);
        juce::Graphics g(mid);
        look.drawButtonText(g, button, false, false); // sets the new target; still drawn on
    }
    EXPECT_TRUE(look.animating());
    // 30 ticks are 240 ms, past the 208 ms a full fade takes, so the underline's amount has
    // snapped to 0.
    for (int i = 0; i < 30; ++i)
        advance(8.0);
    // A fresh canvas, because an underline painted on an earlier one would stay in its pixels.
    auto after = canvas(66, 30);
    {
        juce::Graphics g(after);
        look.drawButtonText(g, button, false, false);
    }
    expectNear(after.getPixelAt(underline.x, underline.y), palette::colour(palette::ground), "underline gone");
    // The button refers to the look, so the link is cut before either of them goes away.
    button.setLookAndFeel(nullptr);
}

// Solid fills of the look at the coordinates it draws them.
TEST_F(Look, PixelProbesOfTheSolidFills)
{
    {
        SCOPED_TRACE("chip body: hover fill at 0.7, outline only when connected");
        auto image = canvas(200, 30);
        juce::Graphics g(image);
        // Two chips side by side: x 0 to 100 is free and fully hovered, x 100 to 200 is connected
        // on its left and not hovered. The outline follows the connected edges, the fill follows
        // the hover amount.
        ChipLook::drawShape(g, 0, 0, 0, 100, 30, 1.0f);
        ChipLook::drawShape(g, juce::Button::ConnectedOnLeft, 100, 0, 100, 30, 0.0f);
        expectNear(image.getPixelAt(50, 15), over(palette::ground, palette::alpha(palette::chipHover, 0.7f)), "hover");
        // x 0 is the free chip's own left edge, where an outline would show; the hover fill is
        // there instead.
        expectNear(image.getPixelAt(0, 15), over(palette::ground, palette::alpha(palette::chipHover, 0.7f)),
                   "a free chip has no outline");
        expectNear(image.getPixelAt(150, 15), palette::colour(palette::ground), "no hover, no fill");
        expectNear(image.getPixelAt(100, 15), palette::colour(palette::line), "connected: outlined");
        // A rounded corner would leave the ground showing at this pixel.
        expectNear(image.getPixelAt(100, 0), palette::colour(palette::line), "connected left edge: square corner");
    }
    {
        SCOPED_TRACE("a disabled, outlined button drawn as highlighted");
        juce::Component parent;
        juce::TextButton button("Off");
        parent.addAndMakeVisible(button);
        button.setBounds(0, 0, 80, 30);
        // The button has no connected edges, so this property is what asks for the outline.
        button.getProperties().set("outlined", true);
        parent.setEnabled(false); // a disabled parent disables the button
        auto image = canvas(80, 30);
        juce::Graphics g(image);
        // Red is passed as the background colour and must not show. Highlighted is true, yet a
        // disabled button gets no hover fill.
        look.drawButtonBackground(g, button, juce::Colours::red, true, false);
        expectNear(image.getPixelAt(40, 15), palette::colour(palette::ground), "no hover fill");
        expectNear(image.getPixelAt(0, 15), over(palette::ground, juce::Colour(0x80404040)), "dim outline");
    }
    {
        SCOPED_TRACE("popup menu");
        auto image = canvas(200, 100);
        juce::Graphics g(image);
        look.drawPopupMenuBackground(g, 200, 100);
        // The flags after the area are separator, active, highlighted, ticked and submenu. This
        // item spans y 10 to 38, so the probe at y 24 is its middle, and x 150 lies well to the
        // right of its short text.
        look.drawPopupMenuItem(g, { 0, 10, 200, 28 }, false, true, true, false, false, "Item", {}, nullptr, nullptr);
        // This row starts at y 40 and is 9 high, so its line is at 40 + 8 / 2 = 44.
        look.drawPopupMenuItem(g, { 0, 40, 200, 9 }, true, true, false, false, false, {}, {}, nullptr, nullptr);
        expectNear(image.getPixelAt(100, 80), palette::colour(palette::raised), "background");
        expectNear(image.getPixelAt(0, 50), palette::colour(palette::line), "border");
        expectNear(image.getPixelAt(150, 24), palette::colour(palette::raisedHot), "highlighted item");
        expectNear(image.getPixelAt(100, 44), palette::colour(palette::line), "separator at y + (h - 1) / 2");
        expectNear(image.getPixelAt(5, 44), palette::colour(palette::raised), "separator inset by 8");
    }
    {
        SCOPED_TRACE("tooltip");
        auto image = canvas(120, 40);
        juce::Graphics g(image);
        look.drawTooltip(g, "", 120, 40);
        expectNear(image.getPixelAt(60, 20), palette::colour(palette::raised), "background");
        expectNear(image.getPixelAt(0, 20), palette::colour(palette::line), "border");
    }
}

TEST_F(Look, MenuItemSizesIgnoreTheStandardHeight)
{
    int w = 0, h = 0;
    look.getIdealPopupMenuItemSize("Open", false, 100, w, h);
    EXPECT_EQ(h, 28);
    // The text width is cut to whole pixels before the 50 is added.
    EXPECT_EQ(w, static_cast<int>(look.getPopupMenuFont().getStringWidthFloat("Open")) + 50);
    look.getIdealPopupMenuItemSize({}, true, 100, w, h);
    EXPECT_EQ(h, 9);
    EXPECT_EQ(look.getPopupMenuBorderSize(), 5);
}

TEST_F(Look, TooltipPlacement)
{
    const juce::String tip = "Hear the edits";
    // A parent with ample room gives the tip's own size, from which the cases work out their
    // expected places.
    const auto size = look.getTooltipBounds(tip, { 100, 100 }, { 0, 0, 1000, 1000 });
    const int W = size.getWidth(), H = size.getHeight();
    ASSERT_GT(W, 20);
    ASSERT_GT(H, 14);
    struct Case
    {
        const char* name;
        juce::Point<int> at;
        juce::Rectangle<int> parent;
        int x, y;
    };
    // The tip goes 12 right of and 20 below the pointer. If that passes the bottom it goes above:
    // from y 990 the top would be 1010, so it becomes 990 - H - 10. A margin of 4 px is kept at
    // the sides, and the left and top bounds win: in the parent at x 40, 10 wide, the right bound
    // asks for 50 - W - 4, but 40 + 4 = 44 overrides it.
    const Case cases[] = {
        { "below and right of the pointer", { 100, 100 }, { 0, 0, 1000, 1000 }, 112, 120 },
        { "near the bottom: above the pointer", { 100, 990 }, { 0, 0, 1000, 1000 }, 112, 990 - H - 10 },
        { "near the right edge: pushed left", { 995, 100 }, { 0, 0, 1000, 1000 }, 1000 - W - 4, 120 },
        { "a parent narrower than the tip: the left bound wins", { 50, 100 }, { 40, 0, 10, 1000 }, 44, 120 },
        { "a parent lower than the tip: the top bound wins", { 100, 5 }, { 0, 0, 1000, 10 }, 112, 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto r = look.getTooltipBounds(tip, c.at, c.parent);
        EXPECT_EQ(r, juce::Rectangle<int>(c.x, c.y, W, H));
    }
}

TEST(Palette, AlphaKeepsTheRgbAndRoundsTheAlphaByte)
{
    // 0.75 * 255 = 191.25 is stored as 191 = 0xbf, and the d2cab8 after it is untouched. Amounts
    // outside 0 to 1 are clamped, giving 00 and ff.
    EXPECT_EQ(palette::alpha(palette::accent, 0.75f).getARGB(), 0xbfd2cab8u);
    EXPECT_EQ(palette::alpha(palette::accent, -1.0f).getARGB(), 0x00d2cab8u);
    EXPECT_EQ(palette::alpha(palette::accent, 2.0f).getARGB(), 0xffd2cab8u);
}
} // namespace
