/*
 * Paints a chip from left to right: light, label, then the time at the right end, its width taken
 * from the label's. The light depends on both the toggle state and `recording`.
 */
#include "editor/CaptureButton.h"

#include "ui/ChipLook.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/ReadoutText.h"

#include <algorithm>
#include <cmath>

CaptureButton::CaptureButton() : juce::Button("Capture")
{
    setClickingTogglesState(true);
}

int64_t CaptureButton::showsTime(double seconds)
{
    // Exactly 0.5 still gives -1, as do NaN, which fails the comparison, and infinity.
    return seconds > 0.5 && std::isfinite(seconds) ? wholeSecondsShown(seconds) : -1;
}

void CaptureButton::paintButton(juce::Graphics& g, bool highlighted, bool)
{
    const auto W = static_cast<float>(getWidth());
    const auto H = static_cast<float>(getHeight());

    float hover = 0.0f;
    if (auto* look = dynamic_cast<ChipLook*>(&getLookAndFeel()))
        hover = look->animate(*this, 1, highlighted ? 1.0f : 0.0f);
    ChipLook::drawShape(g, 0, 0.0f, 0.0f, W, H, hover);

    const bool on = getToggleState();
    const float m = H / 2.0f - 5.0f;
    if (recording)
    {
        g.setColour(palette::alpha(palette::record, 0.25f * pulse));
        g.fillEllipse(10.0f, m - 3.0f, 16.0f, 16.0f);
        g.setColour(palette::colour(palette::record));
        g.fillEllipse(13.0f, m, 10.0f, 10.0f);
    }
    else
    {
        g.setColour(palette::colour(on ? palette::record : palette::inkOff));
        // The 1.5 px stroke straddles its outline, so the ring spans 13 to 23 px across, the same
        // as the filled light.
        g.drawEllipse(13.75f, m + 0.75f, 8.5f, 8.5f, 1.5f);
    }

    float o = std::max(W - 31.0f, 0.0f);
    if (showsTime(seconds) >= 0)
    {
        // At W = 120, o is 89 and t is 46: the time starts at x = 74 and the label keeps 43 px.
        const float t = std::min(o, 46.0f);
        g.setFont(monoFont(11.5f));
        g.setColour(palette::colour(recording ? palette::inkSoft : palette::inkDim));
        g.drawText(formatMinutesSeconds(seconds), juce::Rectangle<float>(o + 31.0f - t, 0.0f, t, H),
                   juce::Justification::centredLeft, true);
        o -= t;
    }
    g.setFont(mediumFont(13.0f));
    g.setColour(palette::colour(on ? palette::ink : palette::inkDim));
    g.drawText("Capture", juce::Rectangle<float>(31.0f, 0.0f, o, H), juce::Justification::centredLeft, true);
}
