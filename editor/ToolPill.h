#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/*
    The picker of the roll's five tools at the roll's top-left corner: one
    30 px slot per tool, the active one lit, the ones the current step does
    not offer drawn faint (still pickable). The editor sets `tool` from the
    roll and `offered` from the step panel, and repaints.

    Threads: everything is [[ message_thread ]].
*/
class ToolPill : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr int toolCount = 5;
    static constexpr int slotWidth = 30;

    ToolPill();

    std::function<void(int)> onTool; ///< a tool was picked: its index
    int tool = 0;                    ///< the tool shown as active
    std::vector<int> offered;        ///< the tools the step offers; empty: all bright

    /** Where the pill stands over a roll at `roll`, and the "Notes" pill
        beside it (both show while the roll has notes). */
    static juce::Rectangle<int> placeOver(juce::Rectangle<int> roll)
    {
        return { roll.getX() + 66, roll.getY() + 34, 150, 26 };
    }
    static juce::Rectangle<int> notesPillOver(juce::Rectangle<int> roll)
    {
        return placeOver(roll).withX(placeOver(roll).getRight() + 8).withWidth(76);
    }

    /** The slot under x: x / 30 toward zero, at most 4, never below 0. */
    static int slotAt(float x);
    /** The tool's name and description, as its tooltip reads. */
    static juce::String toolTip(int slot);

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    juce::String getTooltip() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ToolPill)
};
