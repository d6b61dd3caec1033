#include "app/AppWindow.h"

#include "editor/SorvaneVorizEditor.h"
#include "plugin/TrackDoor.h"
#include "ui/Palette.h"

juce::String appWindowTitle(const juce::String& takePath)
{
    const juce::String app("Sorvane Voriz");
    if (takePath.isEmpty())
        return app;
    return juce::File(takePath).getFileName() + juce::String::fromUTF8(" \xe2\x80\x94 ") + app;
}

AppWindow::AppWindow(juce::AudioProcessor& processor_)
    : juce::DocumentWindow(appWindowTitle({}), palette::colour(palette::backdrop), juce::DocumentWindow::allButtons,
                           false),
      processor(processor_)
{
    // The window goes onto the desktop once, whole. JUCE makes a window on
    // the desktop again at each change of its title bar, of its resizing or
    // of its first limits: the window that was shown is destroyed and
    // replaced a moment later. So all of them are set first.
    setUsingNativeTitleBar(true);
    // The keys are the product's window's, never the frame's: the frame
    // takes none itself. The product's window asks for them at its first
    // tick, before the display's focus comes (its own request's, or the
    // window manager's); that focus, when it comes, goes to the frame if the
    // frame wants it, taking it from the product's window, and every key
    // then reached nothing until a first click. Wanting none, the frame
    // leaves a focus inside it where it is and otherwise hands it to the
    // first of its children that wants it: the product's window.
    setWantsKeyboardFocus(false);
    if (auto* e = processor.createEditorIfNeeded())
    {
        setContentOwned(e, true);
        setResizable(true, false);
        // The product's window's own limits, with the frame around it.
        if (const auto* limits = e->getConstrainer())
        {
            const int dw = getWidth() - e->getWidth(), dh = getHeight() - e->getHeight();
            setResizeLimits(dw + limits->getMinimumWidth(), dh + limits->getMinimumHeight(),
                            dw + limits->getMaximumWidth(), dh + limits->getMaximumHeight());
        }
    }
    else
    {
        setResizable(true, false);
    }
    centreWithSize(getWidth(), getHeight());
    // Visible before it goes onto the desktop, so that its window is mapped
    // as it is made: one made unmapped and mapped after never heard where
    // the window manager put it, and its menus and dialogs sat 19 px off.
    setVisible(true);
    addToDesktop();
    // The title follows the take the window shows (opened, replaced, another
    // tab chosen).
    startTimerHz(4);
}

AppWindow::~AppWindow()
{
    stopTimer();
    // The product's window goes before the processor it shows.
    clearContentComponent();
}

juce::AudioProcessorEditor* AppWindow::editor() const
{
    return dynamic_cast<juce::AudioProcessorEditor*>(getContentComponent());
}

TrackDoor* AppWindow::shownTrack() const
{
    if (auto* e = dynamic_cast<SorvaneVorizEditor*>(getContentComponent()))
        return e->shownTrackDoor();
    return dynamic_cast<TrackDoor*>(&processor);
}

void AppWindow::closeButtonPressed()
{
    if (onClose)
        onClose();
}

void AppWindow::paintOverChildren(juce::Graphics&)
{
    if (painted)
        return;
    painted = true;
    juce::MessageManager::callAsync([safe = juce::Component::SafePointer<AppWindow>(this)] {
        if (safe != nullptr && safe->onFirstPaint)
            safe->onFirstPaint();
    });
}

void AppWindow::timerCallback()
{
    // JUCE's X11 window lets its paint buffer go after 3 s without a paint
    // and, making a new one, sets the window's position again from its own
    // idea of it, which leaves out the window manager's title bar: a simple
    // window manager then moves the window down by that bar each time (after
    // a file dialog, or any pause). A one-pixel paint every second keeps the
    // buffer, so the window stays where the user put it.
    if (++ticks % keepPaintingTicks == 0)
        repaint(0, 0, 1, 1);

    const auto* track = shownTrack();
    const auto title = appWindowTitle(track != nullptr ? track->openedFilePath() : juce::String());
    if (title != getName())
        setName(title);
}
