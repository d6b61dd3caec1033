#pragma once

// The strip of lanes under the roll, on the roll's time axis: "Vibrato" (each
// note's pitch about its centre, with rate and depth over notes with room),
// "Air" (noise against harmonics), "Tone" (spectral tilt) and "Ring" (energy
// at 2.4..3.6 kHz against the body of the voice). Each curve lane carries a
// dashed line for this take's average and, once the profile has learnt a
// take, a dotted line for "you, usually". With the setting "allLanes" off
// (its default) only Vibrato and Air are shown; a strip too low for 16 px
// lanes falls back to two lanes, then to none.
//
// Over the lanes lies a band of labels of its own where the strip has the
// room for it (its lanes still 16 px high under it): each note's vibrato
// readout above its note, the legend of the level lines at the right and
// the lanes' "?" over the names. In the lanes they hid the data: a lane is
// 28 px, and the readouts covered the vibrato's swings, the legend the end
// of the Air curve. A lower strip keeps every lane it has room for and draws
// the labels in the lanes, each over its own backdrop.
//
// The measuring and learning are LaneMeasures' (the window owns them and says
// when they changed); this class draws them on what the roll shows, as the
// roll's shared view state gives it, and lets the user drag its top edge to
// size the area under the roll.
//
// Threads: [[ message_thread ]] throughout.

#include "analysis/LaneMeasures.h"
#include "views/RollViewState.h"
#include "views/TimeAxis.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class LaneStrip : public juce::Component
{
public:
    /** A strip drawing `measures`, which outlive it. [[ message_thread ]] */
    explicit LaneStrip(const LaneMeasures& measures);
    ~LaneStrip() override;

    std::function<void()> onRepaint;          ///< told after the lanes' data or view changed
    std::function<void(int)> onHeightChanged; ///< the height asked for the area under the roll
    std::function<int()> areaHeight;          ///< the area's current height (strips plus lanes)
    /** The pointer came to rest on a lane's name (help type 0 Vibrato .. 3
        Ring), on the "?" (5, the lanes together) or left them (-1), with
        the asking area in this strip's coordinates; told only on a change. */
    std::function<void(int type, juce::Rectangle<int> area)> onHelp;

    /** The help type under `p` in a strip `height` px high (-1 none) and
        the area it asks from. */
    static int helpAt(juce::Point<float> p, int height, bool allLanes, juce::Rectangle<int>& area);

    /** The labels' band over the lanes, px (under the strip's 1 px top edge). */
    static constexpr int labelBand = 16;
    /** The band a strip `height` px high with `lanes` lanes has: labelBand
        where its lanes are still 16 px high under it, else 0 (the labels
        lie in the lanes). */
    static int bandFor(int height, int lanes);
    /** Lane `i`'s rows in a strip `height` px high with `lanes` lanes: from
        under the labels' band, each (height - 1 - band) / lanes high. */
    static juce::Rectangle<float> laneRows(int height, int lanes, int i, float width);
    /** The lanes' "?" marker: in the labels' band over the names, or
        without a band in the Vibrato lane right of its name. */
    static juce::Rectangle<float> helpMarkerBox(int height, int lanes);

    TimeAnchors anchors; ///< the shown result's time anchors

    /** The lanes shown for a strip `height` px high (its top edge
        besides): 4 with "allLanes" on, 2 else, 2 when four would be under
        16 px, 0 when two would be. The labels' band never takes a lane. */
    static int laneCount(int height, bool allLanes);

    /** The lanes' share of an area `area` px high under the roll (the
        spectrum strip takes the rest): 1 + the labels' band + 28 px per lane
        shown, at most 40 % of the area. */
    static int heightIn(int area, bool allLanes);

    /** The setting "allLanes". [[ message_thread ]] */
    static bool allLanesOn();

    /** Follows the roll: draws again, and tells onRepaint, when its view
        start, zoom, edits or selection changed; a playhead that alone moved
        is only remembered (the lanes do not draw it). Returns whether it
        drew. [[ message_thread ]] */
    bool followRoll(const RollViewState& state);

    /** The measures changed (a new result, traits, phones or profile): draws
        again and tells onRepaint. [[ message_thread ]] */
    void measuresChanged();

    /** The roll as the lanes last drew it. */
    const RollViewState& drawnRoll() const { return roll; }

    /** The readout of a note's vibrato ("5.6 Hz  ±42 c", "±42 c" without a
        rate). */
    static juce::String vibratoReadout(double rate, double depthCents);

    void paint(juce::Graphics& g) override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

    int dragStartY = -1;     ///< screen y of the press that began a top-edge drag, -1 none
    int dragStartHeight = 0; ///< the area's height at that press

private:
    /** A note's vibrato readout, placed in the labels' band (or at its
        lane's top). */
    struct Readout
    {
        juce::Rectangle<float> box;
        juce::String text;
        bool selected = false;
    };
    /** Draws the Vibrato lane; returns the readouts over its notes, in
        note order, for the band. */
    std::vector<Readout> paintVibrato(juce::Graphics& g, float top, float h, int band);
    void paintCurveLane(juce::Graphics& g, int lane, float top, float h);
    /** The legend's box at the strip's right end, its top at `y` (in the
        band, or 2 px under the Air lane's top). */
    juce::Rectangle<float> legendBox(float y) const;
    void paintLegend(juce::Graphics& g, juce::Rectangle<float> box);

    void askHelp(int type, juce::Rectangle<int> area);
    void drawAgain(); // repaints and tells onRepaint

    const LaneMeasures& measures;
    /** The curves' outlines, kept from paint to paint: a zoom draws every
        frame, and a zoomed-out curve's outline runs to some hundred kB. */
    struct Scratch;
    std::unique_ptr<Scratch> scratch;
    RollViewState roll;    ///< as last drawn
    bool followed = false; ///< the roll was followed once
    bool pointerOver = false;
    int helpAsked = -1;
};

/** Strokes a horizontal level line at `y` from x 56 to `right`, dashed
    (`on`, `off` px) in `colour`; nothing for a value below 0. */
void drawLevelLine(juce::Graphics& g, double value, float y, float right, float on, float off, juce::Colour colour);
