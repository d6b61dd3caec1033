#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A drag chip of the bottom row: dragging its body carries a file (the
    notes as MIDI, the singing as audio) out into the DAW; the arrow zone,
    its right-most 30 px, opens its menu. The file is made only when a drag
    really starts (4 px of movement from a press on the body), and one drag
    at a time: events that arrive while the system's drag is under way do
    nothing. A drag the system refuses to start (no window on the display,
    the pointer held by another program) leaves the chip ready for the next
    one: only a started drag waits for its end. [[ message_thread ]] */
class MidiChip : public juce::Component, public juce::SettableTooltipClient
{
public:
    MidiChip();
    ~MidiChip() override { *alive = false; }

    /** Makes the single file one drag carries; a missing file or a folder
        starts no drag. */
    std::function<juce::File()> makeFile;
    /** Makes several files (full paths) for one drag; used instead of
        `makeFile` when set. An empty list starts no drag. */
    std::function<juce::StringArray()> makeFiles;
    /** Told when a drag this chip started has ended. */
    std::function<void()> onDragDone;
    /** Told on a press in the arrow zone. */
    std::function<void()> onMenu;
    /** Starts the system's drag of `files`, to call `done` when it ends;
        false when the system would not start it (then `done` never comes).
        JUCE's external file drag by default (tests record the call). */
    std::function<bool(const juce::StringArray& files, std::function<void()> done)> startDrag;

    void setLabel(const juce::String& text);
    const juce::String& getLabel() const { return label; }
    bool isDragging() const { return dragging; }

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;

    static constexpr int arrowWidth = 30;

private:
    juce::String label = "Drag MIDI";
    bool dragging = false;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};
