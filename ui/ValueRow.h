#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/*
    One labelled slider row of the step panel (and of the mix panel's gains):
    the label at the left and the value at the right on one text line, over a
    thin track with a knob. The owner fills the configuration members after
    construction and writes `value` and `mixed` to show a value from outside
    (showValue); the row reports every change it makes through `onChange`,
    with `final` false while a drag or a press is going on and true once the
    gesture ends, after typing and after a double-click.

    Gestures: a press in the bottom 16 px takes the pointer's position (and
    snaps to the default within 3 % of the range); a press on the label line
    or with Shift starts a relative drag (Shift: a fifth of the speed); a
    click on the value text opens a small text field 420 ms later (unless a
    double-click came, which resets the value). Every value the row produces
    is a whole multiple of `step`, within the range, and exactly the default
    when within 1e-9 of it.

    A row 12 px wide or narrower has no usable track: the pointer mapping
    then treats the track as 1 px wide, so a press or drag still lands on a
    value within the range (never on a value that is not a number).

    Threads: everything is [[ message_thread ]].
*/
class ValueRow : public juce::Component, public juce::SettableTooltipClient
{
public:
    ValueRow();
    ~ValueRow() override;

    // Configuration, set by the owner.
    juce::String label;                            ///< drawn at the left
    double minimum = 0.0;                          ///< lower end of the range
    double maximum = 1.0;                          ///< upper end of the range
    double defaultValue = 0.0;                     ///< a double-click restores it; the tick on the track
    double step = 0.01;                            ///< every produced value is a whole multiple of it
    double typingScale = 100.0;                    ///< typed or shown number = value × typingScale
    juce::String textAtDefault;                    ///< shown instead of the value while it equals the default
    std::function<juce::String(double)> formatter; ///< value to text; empty: percent
    std::function<void(double, bool)> onChange;    ///< (value, final)

    // State.
    double value = 0.0;  ///< the current value
    bool mixed = false;  ///< stands for several notes whose values differ
    bool dimmed = false; ///< drawn faint; still fully usable

    /** Where the pending single click's delayed opening of the text field is
        scheduled; the row's own timer by default, a hand-run queue in tests. */
    std::function<void(int delayMs, std::function<void()>)> schedule;
    /** A single click's opening of the text field waits on the row's own
        timer (not with `schedule` set). */
    bool typingPending() const { return clickTimer.isTimerRunning(); }

    /** "mixed" when mixed; the text at the default; the formatter's text; else
        the value in whole percent. */
    juce::String valueText() const;
    /** The value text's area (right end of the label line). */
    juce::Rectangle<float> valueTextArea() const;
    /** Shows a value from outside: no quantising, clamping or onChange;
        repaints only on a change. */
    void showValue(double newValue, bool isMixed);
    /** Sets `dimmed`, repainting only on a change. */
    void setDimmed(bool shouldBeDimmed);

    /** Opens the text field with the value to type over. */
    void beginTyping();
    /** Closes the text field; with `accept`, applies its text. */
    void parseTyped(bool accept);
    /** The text field, null before its first opening. */
    juce::TextEditor* textEditor() const { return textField.get(); }

    /** Settles a candidate value (quantise, clamp, snap onto the default);
        true when it was stored. */
    bool settle(double candidate);

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;

private:
    float trackWidth() const;
    float xOf(double v) const;
    bool settleAbsolute(float x);
    void finish();

    std::unique_ptr<juce::TextEditor> textField;
    int clickCount = 0;
    bool pressOnValueText = false;
    bool moved = false;
    bool relativeDrag = false;
    double dragStartValue = 0.0;
    float dragStartX = 0.0f;
    bool pointerOnValueText = false;

    // The pending single click's delay: a member, so it stops with the row.
    struct OneShot : juce::Timer
    {
        std::function<void()> done;
        void timerCallback() override;
    };
    OneShot clickTimer;

    JUCE_DECLARE_WEAK_REFERENCEABLE(ValueRow)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ValueRow)
};
