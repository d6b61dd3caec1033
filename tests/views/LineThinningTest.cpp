#include "views/LineThinning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
/** A line of `n` points `step` px apart from x = 10.3 wiggling by
    `wiggle` px about y = 40 (a vibrato at zoom). */
std::vector<LinePoint> wiggle(int n, float step, float wiggle)
{
    std::vector<LinePoint> points;
    for (int i = 0; i < n; ++i)
        points.push_back({ 10.3f + step * static_cast<float>(i),
                           40.0f + wiggle * std::sin(static_cast<float>(i) * 0.9f) + 0.01f * static_cast<float>(i % 3) });
    return points;
}

/** An image of `w` x `h` with a ground that varies, so every blend shows. */
juce::Image ground(int w, int h)
{
    juce::Image image(juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt(x, y, juce::Colour(static_cast<juce::uint8>(x * 7 % 256), static_cast<juce::uint8>(y * 13 % 256),
                                                static_cast<juce::uint8>((x + y) * 5 % 256), static_cast<juce::uint8>(255)));
    return image;
}

int differingPixels(const juce::Image& a, const juce::Image& b)
{
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            n += a.getPixelAt(x, y).getARGB() != b.getPixelAt(x, y).getARGB() ? 1 : 0;
    return n;
}
} // namespace

TEST(LineThinning, ThinnedSpansInOnePassAreTheSpansOfTheThinnedLine)
{
    // From many points a column (a take fitted into the window) to fewer
    // than one, steep and flat, with equal heights to tie the extremes.
    struct Case
    {
        int n;
        float step, wiggle;
    };
    for (const auto& c : { Case { 400, 0.05f, 3.0f }, Case { 300, 0.3f, 6.0f }, Case { 200, 0.34f, 0.4f },
                           Case { 50, 1.7f, 8.0f }, Case { 40, 0.01f, 2.0f }, Case { 2, 0.2f, 1.0f } })
    {
        SCOPED_TRACE(c.step);
        auto points = wiggle(c.n, c.step, c.wiggle);
        for (size_t i = 5; i < points.size(); i += 7)
            points[i].y = points[i - 2].y; // ties
        // Appended after another run's spans, which it must not join.
        std::vector<ColumnSpan> spans { { 11, 0.0f, 1.0f } };
        appendThinnedColumnSpans(points.data(), points.size(), spans);
        auto want = columnSpans(thinToColumns(points));
        want.insert(want.begin(), ColumnSpan { 11, 0.0f, 1.0f });
        EXPECT_EQ(spans, want);
    }
}

TEST(LineThinning, ColumnsWrittenIntoPixelsAreTheGraphicsOwn)
{
    // Thin and thick lines, translucent and opaque, spans overlapping one
    // another and running past the clip: the same pixels as the fills.
    std::vector<ColumnSpan> spans;
    for (int x = 0; x < 60; ++x)
        spans.push_back({ x, 10.0f + 0.37f * static_cast<float>(x), 10.2f + 0.61f * static_cast<float>(x % 17) });
    spans.push_back({ 20, 12.6f, 12.6f });
    spans.push_back({ 21, 3.05f, 3.1f });
    spans.push_back({ 22, -4.0f, 2.5f });
    spans.push_back({ 23, 40.0f, 90.0f });
    const juce::Rectangle<int> clip(5, 4, 50, 40);
    for (const float thickness : { 1.0f, 1.2f, 2.5f })
        for (const auto colour : { juce::Colour(0xa5ffffffu), juce::Colour(0x4ad2b48cu), juce::Colour(0xff30c0ffu) })
        {
            SCOPED_TRACE(juce::String(thickness) + " " + colour.toString());
            auto want = ground(64, 48), got = want.createCopy();
            {
                juce::Graphics g(want);
                g.reduceClipRegion(clip);
                fillColumns(g, colour, spans, thickness);
            }
            fillColumns(juce::Image::BitmapData(got, juce::Image::BitmapData::readWrite), clip, colour, spans,
                        thickness);
            EXPECT_EQ(differingPixels(want, got), 0);
        }
}
