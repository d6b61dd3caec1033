#pragma once

// The small keyboard that makes a custom scale: each of the twelve keys is
// In (a note the scale pulls to), Out (pulled away from) or Left as sung
// (never moved). A click cycles a key Left as sung -> In -> Out -> Left as
// sung; "Major" and "Minor" start again from the key on the lowest In note,
// "Chromatic" puts every key In and keeps the keys left as sung. Every change
// is reported at once as a custom ScaleCode, so the notes follow while the
// editor is open. Shown in a call-out box, 420 x 176.
//
// Threads: [[ message_thread ]] throughout.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class ScaleEditor : public juce::Component
{
public:
    static constexpr int kWidth = 420;
    static constexpr int kHeight = 176;

    /** Starts from `code`: chromatic puts every key In, a custom code its In
        and left sets, a key its seven notes. */
    ScaleEditor(int code, std::function<void(int)> onChange);
    ~ScaleEditor() override;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    /** The key (pitch class 0..11) under `point`, or -1. */
    int keyAt(juce::Point<int> point) const;
    /** The major (or natural minor) key on the lowest In note (C without
        one); nothing left as sung. */
    void startFromLowestIn(bool minor);

    /** The custom code the editor shows. */
    int code() const;
    /** Where key `pitchClass` is drawn. */
    juce::Rectangle<int> keyBounds(int pitchClass) const;

private:
    enum class State
    {
        in,
        out,
        left
    };
    State stateOf(int pitchClass) const;
    void changed();

    std::function<void(int)> onChange;
    int inMask = 0;   ///< bits 0..11
    int leftMask = 0; ///< bits 0..11
    int hovered = -1;
    juce::TextButton majorButton { "Major" };
    juce::TextButton minorButton { "Minor" };
    juce::TextButton chromaticButton { "Chromatic" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ScaleEditor)
};
