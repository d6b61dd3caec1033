#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/*
    The help sheet's third tab: one card per way of getting the sung take
    into the plug-in, by DAW. A card names the DAW, shows how the take gets
    in (a badge), lists up to three numbered steps and a closing note, and
    can unfold a strip of small drawn mock screens of that DAW, one per step
    ("Show how" / "Hide"). The running host's card comes first, lighter, with
    "you are here", unfolded.

    The host is told by JUCE's PluginHostType enumerators and the host
    application's path, both read once at construction (tests pass them in).
    Entries for hosts that never run on Linux stay as data: the table is the
    same on every system.

    Threads: entries() is [[ any_thread ]]; everything else is
    [[ message_thread ]].
*/
class DawGuide : public juce::Component
{
public:
    /** What the guide knows of the running host. */
    struct Host
    {
        juce::PluginHostType::HostType type = juce::PluginHostType::UnknownHost;
        juce::String path; ///< the host application's full path
    };

    struct Entry
    {
        juce::String name;                         ///< the DAW's name as shown
        juce::String method;                       ///< the badge: how the take reaches the plug-in
        juce::StringArray steps;                   ///< 1 to 3, shown numbered
        juce::String note;                         ///< under the steps
        std::function<bool(const Host&)> hostTest; ///< true when this entry is the running host; empty for none
    };

    /** The nine entries, in table order. [[ any_thread ]] */
    static const std::vector<Entry>& entries();

    /** The number of mock screens of an entry, by its name (0 for a name the
        guide does not know). [[ any_thread ]] */
    static int panelCount(const juce::String& name);

    /** The entry of the host, or -1. [[ any_thread ]] */
    static int entryFor(const Host& host);

    /** The running host, as JUCE detects it. [[ message_thread ]] */
    static Host runningHost();

    DawGuide();
    explicit DawGuide(const Host& host);
    ~DawGuide() override;

    /** Places the cards for a width, sets the size to (width, height)
        keeping the position, returns the height. */
    int layout(int width);

    /** The display position whose "Show how" / "Hide" button area holds the
        point, or -1. */
    int buttonAt(float x, float y) const;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;

    /** Draws the mock screen of one step of one DAW in the rectangle; a
        step the DAW has no screen for draws nothing. */
    static void drawDawScreen(juce::Graphics& g, const juce::String& name, int step, float x, float y, float w,
                              float h);

    /** Called after a click unfolds or folds a card. */
    std::function<void()> onLayoutChanged;

    int getColumns() const { return columns; }
    int getHostEntry() const { return hostEntry; }
    int getHover() const { return hover; }
    bool isExpanded(int entry) const { return expanded[static_cast<size_t>(entry)]; }
    const std::vector<int>& getOrder() const { return order; }
    const std::vector<juce::Rectangle<float>>& getCards() const { return cards; }

    /** Card geometry, in px. */
    static constexpr float columnGap = 12.0f;
    static constexpr float screensHeight = 133.0f; ///< the strip of an unfolded card, with its gaps

private:
    int columns = 2;
    int hostEntry = -1;
    int hover = -1;
    std::vector<bool> expanded;
    std::vector<int> order;
    std::vector<juce::Rectangle<float>> cards;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DawGuide)
};
