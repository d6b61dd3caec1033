/*
 * Shows a heading and a paragraph naming the lock's folder, and passes a press of the close button
 * on to onClose. The constructor already puts the window on screen, so the owner assigns onClose
 * afterwards.
 */
#include "app/StartWaitWindow.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

namespace
{
class WaitText : public juce::Component
{
public:
    explicit WaitText(const juce::String& folder)
        : text("Sorvane Voriz is already running: it holds the one-app lock in " + folder +
               ", but does not answer (it may be starting, quitting, or stopped). This start waits for it: it hands "
               "its files over as soon as the app answers, or opens as the app once it has quit. Close this window "
               "to stop waiting.")
    {
        setSize(460, 150);
    }

    void paint(juce::Graphics& g) override
    {
        g.fillAll(palette::colour(palette::sheet));
        g.setColour(palette::colour(palette::ink));
        g.setFont(mediumFont(15.0f));
        g.drawText(StartWaitWindow::title, getLocalBounds().reduced(20, 16).removeFromTop(22),
                   juce::Justification::centredLeft, true);
        g.setColour(palette::colour(palette::inkSoft));
        g.setFont(sansFont(13.0f));
        // Of the 150 pixels, 16 go at each edge and 32 to the heading, which leaves 86 for up to
        // six lines.
        g.drawFittedText(text, getLocalBounds().reduced(20, 16).withTrimmedTop(32), juce::Justification::topLeft, 6);
    }

private:
    juce::String text;
};
} // namespace

StartWaitWindow::StartWaitWindow(const juce::String& folder)
    : juce::DocumentWindow(title, palette::colour(palette::backdrop), juce::DocumentWindow::closeButton, false)
{
    // (Title bar, content and size set before it goes onto the desktop: a
    // change after makes JUCE build the window again.)
    setUsingNativeTitleBar(true);
    // The window takes its size from the content here, so WaitText must have set its own size in
    // its constructor.
    setContentOwned(new WaitText(folder), true);
    centreWithSize(getWidth(), getHeight());
    setVisible(true);
    addToDesktop();
}

void StartWaitWindow::closeButtonPressed()
{
    // Calling an empty std::function would throw.
    if (onClose)
        onClose();
}
