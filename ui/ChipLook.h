#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/*
    The window's look and feel: flat buttons ("chips") whose hover and toggle
    amounts fade in and out, dark popup menus and tooltips, an invisible
    resize corner. The editor owns one, sets it on itself, and every child
    inherits it. The V4 dark scheme is kept for everything not overridden.

    Animation. Each (component, key) pair has an entry holding the value drawn
    now and the value it moves towards; key 0 is a button's toggle amount,
    key 1 its hover amount. A change of target starts a 120 Hz timer that
    moves every entry exponentially (time constant 45 ms, snapping within
    0.01) and repaints the components whose values moved; the timer stops
    once all have settled. Entries hold weak references: a component
    destroyed mid-animation is dropped at the next tick and never touched.
    The clock is a seam (milliseconds, monotonic) so tests move it by hand.

    Threads: everything is [[ message_thread ]] (painting and the timer).
*/
class ChipLook : public juce::LookAndFeel_V4, private juce::Timer
{
public:
    /** Milliseconds on a monotonic clock. */
    using Clock = std::function<double()>;

    /** `clock` defaults to JUCE's high-resolution millisecond counter. */
    explicit ChipLook(Clock clock = {});
    ~ChipLook() override;

    /** The value to draw now for `c` and `key`, and the value it moves
        towards from now on. A pair seen for the first time starts at its
        target (a first paint shows the final state at once).
        [[ message_thread ]] */
    float animate(juce::Component& c, int key, float target);

    /** A chip's body in (x, y, w, h): the hover fill (palette::chipHover at
        0.7 × hover), and a 1 px outline when any edge is connected; connected
        left/right edges get square corners. [[ message_thread ]] */
    static void drawShape(juce::Graphics& g, int connectedEdges, float x, float y, float w, float h, float hover);

    /** One animation step, as the timer runs it; public so tests step the
        animation with the clock moved by hand. [[ message_thread ]] */
    void step() { timerCallback(); }

    /** True while some animation is short of its target. [[ message_thread ]] */
    bool animating() const { return isTimerRunning(); }

    /** How many entries the list holds. [[ message_thread ]] */
    size_t entryCount() const { return entries.size(); }

    // juce::LookAndFeel_V4
    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;
    void drawPopupMenuBackground(juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem(juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                           bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                           const juce::String& shortcutKeyText, const juce::Drawable* icon,
                           const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader(juce::Graphics&, const juce::Rectangle<int>& area,
                                    const juce::String& sectionName) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                   int& idealWidth, int& idealHeight) override;
    int getPopupMenuBorderSize() override;
    juce::Rectangle<int> getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                          juce::Rectangle<int> parentArea) override;
    void drawTooltip(juce::Graphics&, const juce::String& text, int width, int height) override;
    void drawCornerResizer(juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;

private:
    struct Entry
    {
        juce::Component::SafePointer<juce::Component> component; ///< empty once the component is gone
        int key = 0;                                             ///< 0 toggle amount, 1 hover amount
        float current = 0.0f;                                    ///< drawn now, 0..1
        float target = 0.0f;                                     ///< moved towards, 0 or 1
    };

    void timerCallback() override;

    Clock now;
    std::vector<Entry> entries; ///< in the order first asked for
    double lastStepMs = 0.0;

    JUCE_DECLARE_NON_COPYABLE(ChipLook)
};
