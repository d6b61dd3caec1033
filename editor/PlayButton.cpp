/*
 * Draws the play and pause button as the largest disc that fits, centred in the bounds. The symbol
 * follows `playing`, which is only read here, and keeps its size in pixels whatever the size of
 * the disc.
 */
#include "editor/PlayButton.h"

#include "ui/Palette.h"

#include <algorithm>

PlayButton::PlayButton() : juce::Button("Play")
{
    setComponentID("sorvane.play");
}

void PlayButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const auto W = static_cast<float>(getWidth());
    const auto H = static_cast<float>(getHeight());
    const float c = std::min(W, H);
    const float x0 = (W - c) / 2.0f;
    const float y0 = (H - c) / 2.0f;
    const float cx = x0 + c / 2.0f;
    const float cy = y0 + c / 2.0f;
    const bool enabled = isEnabled(); // false when it or a parent is disabled

    // The order decides when states overlap: disabled beats pressed, and pressed beats
    // highlighted.
    g.setColour(palette::colour(!enabled      ? palette::chip
                                : down        ? palette::inkSoft
                                : highlighted ? palette::inkHot
                                              : palette::ink));
    g.fillEllipse(x0, y0, c, c);
    if (!enabled)
    {
        g.setColour(palette::colour(palette::lineFaint));
        g.drawEllipse(x0 + 0.5f, y0 + 0.5f, std::max(c - 1.0f, 0.0f), std::max(c - 1.0f, 0.0f), 1.0f);
    }

    g.setColour(palette::colour(enabled ? palette::ground : palette::inkOff));
    if (playing)
    {
        g.fillRoundedRectangle(cx - 5.5f, cy - 5.5f, 4.0f, 11.0f, 1.0f);
        g.fillRoundedRectangle(cx + 1.5f, cy - 5.5f, 4.0f, 11.0f, 1.0f);
    }
    else
    {
        juce::Path triangle;
        // The triangle reaches 6.5 px right of the centre but only 4.5 px left, since its weight
        // lies towards its flat side.
        triangle.addTriangle(cx - 4.5f, cy - 6.0f, cx - 4.5f, cy + 6.0f, cx + 6.5f, cy);
        g.fillPath(triangle);
    }
}
