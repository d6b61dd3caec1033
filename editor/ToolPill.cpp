/*
 * Draws the five-slot tool picker and turns a press into a tool index. slotAt is the single
 * mapping from x to slot, shared by the hover light, the press and the tooltip, so the three agree
 * on where a slot ends. That index also picks the entry in `tools`, the case in drawIcon and the
 * argument of onTool, so reordering tools means changing all of them together.
 */
#include "editor/ToolPill.h"
#include "ui/Palette.h"

#include <algorithm>
#include <cmath>

namespace
{
struct Tool
{
    const char* name;
    const char* description;
};

const Tool tools[ToolPill::toolCount] = {
    { "Pointer (V)", "select and move notes; drag their ends to stretch them" },
    { "Pen (P)", "draw the line the notes sing (shift: on the semitones, alt: rub it out)" },
    { "Vibrato brush (M)", "drag a note up or down for more or less of its vibrato" },
    { "Drift brush (D)", "drag a note up or down for more or less of its slow wandering" },
    { "Retune speed (R)", "draw how fast the notes are pulled onto pitch, along the roll's foot" },
};

// Draws a sine 14 px wide, centred on `cx` about y = 13, in 24 straight pieces. `turns` counts
// half waves: 5 gives two and a half full swings. The sine is subtracted because y grows
// downwards, so the line sets off upwards.
juce::Path wave(float cx, float depth, float turns)
{
    juce::Path p;
    p.startNewSubPath(cx - 7.0f, 13.0f);
    for (int i = 1; i <= 24; ++i)
        p.lineTo(cx - 7.0f + 14.0f * static_cast<float>(i) / 24.0f,
                 13.0f - depth * std::sin(turns * juce::MathConstants<float>::pi * static_cast<float>(i) / 24.0f));
    return p;
}

void drawIcon(juce::Graphics& g, int slot, float cx)
{
    const juce::PathStrokeType stroke(1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    juce::Path p;
    switch (slot)
    {
    case 0:
        p.startNewSubPath(cx - 4.0f, 7.0f);
        p.lineTo(cx - 4.0f, 18.0f);
        p.lineTo(cx - 1.0f, 15.0f);
        p.lineTo(cx + 1.5f, 19.5f);
        p.lineTo(cx + 3.5f, 18.5f);
        p.lineTo(cx + 1.0f, 14.0f);
        p.lineTo(cx + 5.0f, 14.0f);
        p.closeSubPath();
        g.fillPath(p);
        break;
    case 1:
        p.startNewSubPath(cx - 5.5f, 18.5f);
        p.lineTo(cx - 4.0f, 14.0f);
        p.lineTo(cx + 3.0f, 7.0f);
        p.lineTo(cx + 5.5f, 9.5f);
        p.lineTo(cx - 1.5f, 16.5f);
        p.closeSubPath();
        g.fillPath(p);
        g.fillRect(cx - 6.5f, 20.0f, 13.0f, 1.2f);
        break;
    case 2: g.strokePath(wave(cx, 3.2f, 5.0f), stroke); break;
    case 3: g.strokePath(wave(cx, 4.5f, 1.5f), stroke); break;
    // A flat start, then an exponential approach from y = 18 towards 8: the first step lands near
    // 15.8 and the sixteenth near 8.2, at cx + 7.
    default:
        p.startNewSubPath(cx - 7.0f, 18.0f);
        p.lineTo(cx - 3.0f, 18.0f);
        for (int k = 1; k <= 16; ++k)
            p.lineTo(cx - 3.0f + 0.625f * static_cast<float>(k),
                     8.0f + 10.0f * std::exp(-static_cast<float>(k) / 4.0f));
        g.strokePath(p, stroke);
        break;
    }
}
} // namespace

ToolPill::ToolPill()
{
    // With both calls a click on the pill leaves the keyboard focus where it was.
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
}

int ToolPill::slotAt(float x)
{
    return std::clamp(static_cast<int>(x / static_cast<float>(slotWidth)), 0, toolCount - 1);
}

juce::String ToolPill::toolTip(int slot)
{
    const auto& t = tools[std::clamp(slot, 0, toolCount - 1)];
    return juce::String(t.name) + ": " + t.description;
}

void ToolPill::paint(juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    g.setColour(palette::colour(palette::floatingCard));
    g.fillRoundedRectangle(area, 6.0f);
    g.setColour(palette::colour(palette::line));
    g.drawRoundedRectangle(area.reduced(0.5f), 6.0f, 1.0f);

    // The test is needed because slotAt clamps: with the mouse elsewhere, an end slot would light
    // up.
    const bool over = isMouseOver();
    const int hovered = over ? slotAt(static_cast<float>(getMouseXYRelative().x)) : -1;
    for (int s = 0; s < toolCount; ++s)
    {
        // Each slot holds a 24 px highlight with 3 px either side; slot 2 starts at 63 and centres
        // its icon on 75.
        const float x0 = static_cast<float>(slotWidth * s + 3);
        const float cx = x0 + 12.0f;
        const bool faint = !offered.empty() && std::find(offered.begin(), offered.end(), s) == offered.end();
        juce::Colour icon(faint ? palette::toolIconFaint : palette::inkDim);
        // Being active wins over hover, and both replace the faint colour, so an active tool the
        // step does not offer still shows in full ink.
        if (s == tool)
        {
            g.setColour(palette::colour(palette::raisedHot));
            g.fillRoundedRectangle(x0, 3.0f, 24.0f, 20.0f, 4.0f);
            icon = palette::colour(palette::ink);
        }
        else if (s == hovered)
        {
            g.setColour(palette::colour(palette::chipHover));
            g.fillRoundedRectangle(x0, 3.0f, 24.0f, 20.0f, 4.0f);
            icon = palette::colour(palette::inkSoft);
        }
        g.setColour(icon);
        drawIcon(g, s, cx);
    }
    g.setColour(palette::colour(palette::lineFaint));
    for (const float x : { 29.5f, 59.5f, 89.5f, 119.5f })
        g.fillRect(x, 5.0f, 1.0f, 16.0f);
}

void ToolPill::mouseDown(const juce::MouseEvent& e)
{
    const int slot = slotAt(e.position.x);
    // Pressing the active tool again is not reported.
    if (slot == tool)
        return;
    // Set before the callback runs, so a listener that reads `tool` sees the new one.
    tool = slot;
    repaint();
    if (onTool)
        onTool(slot);
}

void ToolPill::mouseEnter(const juce::MouseEvent&)
{
    repaint();
}

void ToolPill::mouseExit(const juce::MouseEvent&)
{
    repaint();
}

juce::String ToolPill::getTooltip()
{
    return toolTip(slotAt(static_cast<float>(getMouseXYRelative().x)));
}
