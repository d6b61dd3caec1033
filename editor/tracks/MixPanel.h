#pragma once

#include "plugin/TrackDoor.h"
#include "ui/ValueRow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

/*
    The app's mix: one row per track, in tab order, with the track's level
    (-30..+6 dB in half steps) and its Mute switch. Shown in a call-out box
    over the tab row's Mix button, built anew each time; every change goes
    straight to the track (its level and mute are what the app plays and what
    a session keeps), live while dragging and without an undo step.

    Threads: [[ message_thread ]] throughout.
*/
class MixPanel : public juce::Component
{
public:
    struct Track
    {
        TrackDoor* track = nullptr;
        juce::String name; ///< as the tabs show it
    };

    /** One track's row: its level (a value row labelled with the track's
        name, as the step panel's rows, with their gestures) and its Mute
        button. */
    class Row : public juce::Component
    {
    public:
        explicit Row(const Track& t);
        ~Row() override;
        void resized() override;

        TrackDoor* const track;
        ValueRow gain;
        juce::TextButton mute { "Mute" };
    };

    static constexpr int width = 300;    ///< px
    static constexpr int rowHeight = 52; ///< px

    explicit MixPanel(std::vector<Track> tracks);
    ~MixPanel() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    const std::vector<std::unique_ptr<Row>>& rowList() const { return rows; }

private:
    std::vector<Track> tracks;
    std::vector<std::unique_ptr<Row>> rows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MixPanel)
};
