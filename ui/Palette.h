#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

/*
    The window's colours by role, as 32-bit ARGB values. Every own panel,
    widget and card draws with these; the first six are also the settings
    sheet's. A colour with another alpha is written out in full where it is
    used, or made with `alpha` from its role.
*/
namespace palette
{
inline constexpr uint32_t field = 0xff0d0d0d;     ///< fill of the settings sheet's controls
inline constexpr uint32_t edge = 0xff333333;      ///< outline of the settings sheet's controls
inline constexpr uint32_t sheet = 0xff1b1b1b;     ///< settings sheet background
inline constexpr uint32_t well = 0xff141414;      ///< darker areas of the settings sheet
inline constexpr uint32_t rule = 0xff2c2c2c;      ///< lines of the settings sheet
inline constexpr uint32_t accent = 0xffd2cab8;    ///< the warm accent: toggle underline, switches on, headings
inline constexpr uint32_t ink = 0xffeeeeee;       ///< primary text and glyphs, light chips, slider knob
inline constexpr uint32_t inkHot = 0xffffffff;    ///< text, knob or fill under the pointer or highlighted
inline constexpr uint32_t inkSoft = 0xffc8c8c8;   ///< secondary text: tooltips, menu items, notice body
inline constexpr uint32_t inkMuted = 0xffa4a4a4;  ///< idle gear, mix-slider fill, hovered overview frame
inline constexpr uint32_t inkDim = 0xff8a8a8a;    ///< text of a toggle that is off, idle capture texts
inline constexpr uint32_t inkOff = 0xff666666;    ///< disabled text, menu section headers
inline constexpr uint32_t line = 0xff404040;      ///< outlines, separators, slider track, menu borders
inline constexpr uint32_t lineFaint = 0xff2b2b2b; ///< outlines of disabled controls
inline constexpr uint32_t raised = 0xff2a2a2a;    ///< popup menu, tooltip and help card background
inline constexpr uint32_t raisedHot = 0xff3a3a3a; ///< highlighted popup menu item
inline constexpr uint32_t chipHover = 0xff282828; ///< hover fill of a chip
inline constexpr uint32_t chip = 0xff202020;      ///< fill of a dark or disabled chip
inline constexpr uint32_t gutter = 0xff181818;    ///< left gutter of the overview strip
inline constexpr uint32_t ground = 0xff111111;    ///< darkest background; dark text on a light chip
inline constexpr uint32_t record = 0xffe5484d;    ///< the capture light
inline constexpr uint32_t caution = 0xffa98170;   ///< edge and side bar of a warning notice
inline constexpr uint32_t guideMark = 0xffd8d8d8; ///< arrows, selected notes and marks of the guides' figures

/** The role as a colour. */
inline juce::Colour colour(uint32_t argb)
{
    return juce::Colour(argb);
}

/** The role's RGB with alpha byte round(a × 255): 0 when a ≤ 0, 0xff when a ≥ 1. */
inline juce::Colour alpha(uint32_t argb, float a)
{
    const uint32_t byte = a <= 0.0f ? 0u : a >= 1.0f ? 255u : static_cast<uint32_t>(std::lround(a * 255.0f));
    return juce::Colour((argb & 0x00ffffffu) | (byte << 24));
}
/** `top` laid over an opaque `bottom` (the result is opaque). */
inline juce::Colour over(juce::Colour top, juce::Colour bottom)
{
    return bottom.withAlpha(1.0f).overlaidWith(top);
}

/** The relative luminance of an sRGB colour (its alpha ignored), 0..1. */
inline double luminance(juce::Colour c)
{
    const auto channel = [](juce::uint8 v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.getRed()) + 0.7152 * channel(c.getGreen()) + 0.0722 * channel(c.getBlue());
}

/** The contrast ratio of two opaque colours, 1..21: lines and marks meant
    to be read on a fill keep 3 or more. */
inline double contrast(juce::Colour a, juce::Colour b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
} // namespace palette
