#include "ui/Fonts.h"

#include "SvFontData.h"

namespace
{
juce::Typeface::Ptr makeTypeface(const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor(data, static_cast<size_t>(size));
}

const juce::Typeface::Ptr& sansFace()
{
    static const juce::Typeface::Ptr face =
        makeTypeface(svfonts::DMSans_400Regular_ttf, svfonts::DMSans_400Regular_ttfSize);
    return face;
}

const juce::Typeface::Ptr& mediumFace()
{
    static const juce::Typeface::Ptr face =
        makeTypeface(svfonts::DMSans_500Medium_ttf, svfonts::DMSans_500Medium_ttfSize);
    return face;
}

const juce::Typeface::Ptr& semiboldFace()
{
    static const juce::Typeface::Ptr face =
        makeTypeface(svfonts::DMSans_600SemiBold_ttf, svfonts::DMSans_600SemiBold_ttfSize);
    return face;
}

const juce::Typeface::Ptr& monoFace()
{
    static const juce::Typeface::Ptr face =
        makeTypeface(svfonts::GeistMono_400Regular_ttf, svfonts::GeistMono_400Regular_ttfSize);
    return face;
}
} // namespace

juce::Font uiFont(const juce::Typeface::Ptr& typeface, float height)
{
    // Font(typeface) keeps the typeface itself (its name and style), so
    // withHeight cannot send the lookup to a system font of the same name.
    return juce::Font(typeface).withHeight(height);
}

juce::Font sansFont(float height)
{
    return uiFont(sansFace(), height);
}
juce::Font mediumFont(float height)
{
    return uiFont(mediumFace(), height);
}
juce::Font semiboldFont(float height)
{
    return uiFont(semiboldFace(), height);
}
juce::Font monoFont(float height)
{
    return uiFont(monoFace(), height);
}
