#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The mix between the track (0) and the guide voice (1), both at 0.5:
    "Track" and "Guide" at its ends (a click on either jumps there), a track
    between them whose middle snaps, a knob. A double-click goes back to the
    track alone. [[ message_thread ]] */
class MixSlider : public juce::Component, public juce::SettableTooltipClient
{
public:
    MixSlider();

    /** Told every new value (and only a new one). */
    std::function<void(float)> onChange;

    /** 0..1. */
    float getValue() const { return value; }
    /** Sets the value without telling anyone (the timer follows the track). */
    void setValueQuietly(float v);
    /** A press on the track is being dragged. */
    bool isDragging() const { return dragging; }

    /** The value a press on the track at `x` gives on a slider `width`
        wide: snapped to 0.5 within 0.035 of the middle, clamped to 0..1.
        [[ any_thread ]] (pure) */
    static float valueAt(float x, float width);

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;

private:
    void change(float v);
    float trackX() const;
    float trackW() const;

    float value = 0.0f;
    bool dragging = false;
};
