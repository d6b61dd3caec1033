// icon: the app's icon for the desktop, the window's wordmark (four notes
// and the sung line through them) on the window's dark ground, as a square
// PNG of the size asked for.
#include "tools/voicetool/Commands.h"

#include "editor/Wordmark.h"
#include "ui/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

namespace voicetool
{
int runIcon(const Args& given)
{
    Args args = given;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto outName = takeOption(args, "--out", "");
    const int size = std::stoi(takeOption(args, "--size", "256"));
    if (outName.empty() || size < 16 || size > 1024)
        return usageError("icon");
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto mark = makeWordmark();
    if (mark == nullptr)
    {
        std::fprintf(stderr, "voicetool icon: the wordmark could not be drawn\n");
        return 1;
    }

    juce::Image image(juce::Image::ARGB, size, size, true);
    {
        juce::Graphics g(image);
        const auto square = juce::Rectangle<float>(0.0f, 0.0f, static_cast<float>(size), static_cast<float>(size));
        g.setColour(juce::Colour(palette::sheet));
        g.fillRoundedRectangle(square.reduced(size * 0.03f), size * 0.18f);
        mark->drawWithin(g, square.reduced(size * 0.14f), juce::RectanglePlacement::centred, 1.0f);
    }
    const auto file = cwd.getChildFile(juce::String(outName));
    file.deleteFile();
    juce::FileOutputStream stream(file);
    juce::PNGImageFormat png;
    if (!stream.openedOk() || !png.writeImageToStream(image, stream))
    {
        std::fprintf(stderr, "voicetool icon: cannot write %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }
    return 0;
}
} // namespace voicetool
