#include "ui/Fonts.h"

#include "SvFontData.h"

namespace
{
juce::Typeface::Ptr makeTypeface(const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor(data, static_cast<size_t>(size));
}

/** The four typefaces, made together on the first call of any font function
    and released when JUCE shuts down (the host unloads the plug-in), before
    the library's statics go: held in a plain function-local static, their
    glyph caches would outlive JUCE and be reported as leaks. */
class EmbeddedFaces : private juce::DeletedAtShutdown
{
public:
    EmbeddedFaces()
        : sans(makeTypeface(svfonts::DMSans_400Regular_ttf, svfonts::DMSans_400Regular_ttfSize)),
          medium(makeTypeface(svfonts::DMSans_500Medium_ttf, svfonts::DMSans_500Medium_ttfSize)),
          semibold(makeTypeface(svfonts::DMSans_600SemiBold_ttf, svfonts::DMSans_600SemiBold_ttfSize)),
          mono(makeTypeface(svfonts::GeistMono_400Regular_ttf, svfonts::GeistMono_400Regular_ttfSize))
    {}

    ~EmbeddedFaces() override { clearSingletonInstance(); }

    const juce::Typeface::Ptr sans, medium, semibold, mono;

    // Made under the singleton's lock: the first call from any thread makes
    // each typeface exactly once.
    JUCE_DECLARE_SINGLETON(EmbeddedFaces, false)
};

JUCE_IMPLEMENT_SINGLETON(EmbeddedFaces)
} // namespace

juce::Font uiFont(const juce::Typeface::Ptr& typeface, float height)
{
    // Font(typeface) keeps the typeface itself (its name and style), so
    // withHeight cannot send the lookup to a system font of the same name.
    return juce::Font(typeface).withHeight(height);
}

juce::Font sansFont(float height)
{
    return uiFont(EmbeddedFaces::getInstance()->sans, height);
}
juce::Font mediumFont(float height)
{
    return uiFont(EmbeddedFaces::getInstance()->medium, height);
}
juce::Font semiboldFont(float height)
{
    return uiFont(EmbeddedFaces::getInstance()->semibold, height);
}
juce::Font monoFont(float height)
{
    return uiFont(EmbeddedFaces::getInstance()->mono, height);
}

juce::String fittedText(const juce::Font& font, const juce::String& text, float widthPx, int maxChars)
{
    return shortenedText(text, maxChars, widthPx,
                         [&font](const juce::String& t) { return font.getStringWidthFloat(t); });
}
