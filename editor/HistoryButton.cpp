/*
 * Paints a curved arrow over the look-and-feel's ordinary button background, as a stroked arc plus
 * a filled triangle. The shape is worked out once, for undo, and each x passes through a mirror
 * that flips it for redo. Clicks are left to juce::Button.
 */
#include "editor/HistoryButton.h"
#include "ui/Palette.h"

#include <cmath>

HistoryButton::HistoryButton(const juce::String& name, bool redo) : juce::Button(name), isRedo(redo)
{
    // With both calls, a click leaves the keyboard focus on the component that had it.
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
}

void HistoryButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const bool enabled = isEnabled(); // false when an ancestor is disabled too
    getLookAndFeel().drawButtonBackground(g, *this, findColour(juce::TextButton::buttonColourId),
                                          highlighted && enabled, down);

    const float cx = static_cast<float>(getWidth()) / 2.0f;
    const float cy = static_cast<float>(getHeight()) / 2.0f;
    const float mirror = isRedo ? -1.0f : 1.0f; // about the centre
    // With cx = 15, x = 10.5 stays 10.5 for undo and becomes 19.5 for redo.
    const auto px = [&](float x) { return cx + mirror * (x - cx); };

    juce::Path arc;
    bool first = true;
    // The angle is measured from the top: it starts low on the right, passes over the top and ends
    // on the left.
    for (float a = 1.9f; a >= -juce::MathConstants<float>::halfPi - 1e-4f; a -= 0.05f)
    {
        const float x = px(cx + 1.0f + 5.5f * std::sin(a));
        const float y = cy + 2.0f - 4.5f * std::cos(a);
        if (first)
            arc.startNewSubPath(x, y);
        else
            arc.lineTo(x, y);
        first = false;
    }
    // The loop's last angle is about -1.55, just short of a quarter turn, so this line completes
    // the arc at the x where the arrowhead is centred.
    arc.lineTo(px(cx + 1.0f - 5.5f), cy + 2.0f);

    const float x1 = cx - 4.5f;
    juce::Path head;
    head.addTriangle(px(x1 - 3.2f), cy + 1.0f, px(x1 + 3.2f), cy + 1.0f, px(x1), cy + 5.0f);

    g.setColour(palette::colour(!enabled ? palette::inkOff : highlighted ? palette::ink : palette::inkSoft));
    g.strokePath(arc, juce::PathStrokeType(1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.fillPath(head);
}
