#pragma once

#include "sheets/ButtonGuide.h"
#include "sheets/DawGuide.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/*
    The window's help sheet: a dimmed overlay over the whole window with one
    centred card of three tabs, "Keys and moves" (the button guide by step),
    "Buttons" (the button guide by area) and "In your DAW" (the DAW guide).
    The window owns one for its life, gives it its whole area when it opens
    it, and closes it on its keys; the sheet itself only reports a click
    outside its card (onClose) and scrolls the shown tab under the wheel. All content is static; the sheet keeps only
    the chosen tab (which survives hiding) and its card's rectangle.

    Threads: everything here is [[ message_thread ]].
*/
class ShortcutSheet : public juce::Component
{
public:
    /** The sheet as the window's member, over the running host. */
    ShortcutSheet();
    /** The sheet with the DAW guide over a given host (tests, pictures). */
    explicit ShortcutSheet(const DawGuide::Host& host);
    ~ShortcutSheet() override;

    /** Called on a click outside the card: the window hides the sheet. */
    std::function<void()> onClose;

    static constexpr int tabCount = 3;
    static const char* tabLabel(int i); ///< "Keys and moves", "Buttons", "In your DAW"

    /** Shows tab i (0 to 2): its viewport alone visible, the card fitted to
        its guide. */
    void showTab(int i);
    int getTab() const { return tab; }

    /** Shows the "Buttons" tab scrolled so that the title of the section
        by area whose id is `step` stands 4 px below the view's top; a step
        with no section leaves the scroll where it was. */
    void showStepSection(int step);

    /** The rectangle of tab i, in the sheet's coordinates. */
    juce::Rectangle<float> tabBounds(int i) const;
    juce::Rectangle<float> getCard() const { return card; }

    juce::Viewport& viewport(int i) { return views[i]; }
    ButtonGuide& stepGuideComponent() { return stepGuide; }
    ButtonGuide& areaGuideComponent() { return areaGuide; }
    DawGuide& dawGuideComponent() { return dawGuide; }

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    int tab = 0;
    juce::Rectangle<float> card;
    juce::Viewport views[tabCount];
    ButtonGuide stepGuide { true };
    ButtonGuide areaGuide { false };
    DawGuide dawGuide;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ShortcutSheet)
};
