#pragma once

#include "model/AnalysisResult.h"
#include "views/RollViewState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/*
    The thin strip of the whole take under the roll: every note as a short
    bar at its time and pitch, the roll's view as a frame, the playhead. It
    also steers the roll: a click centres the view there (inside the frame
    it grabs it), dragging slides the view, dragging an end of the frame
    zooms with the other end held, the wheel zooms, a double-click shows
    every note.

    The strip reads the roll only from the roll's shared view state, which
    the window hands it (follow), and asks through `OverviewRoll`, so the
    window wires it to whichever roll it has.

    Geometry, for a strip W px wide: the left 56 px are a gutter level with
    the roll's key strip; take time t sits at 58 + t / span × (W − 60), span
    = max(take length, 1) s.

    Threads: [[ message_thread ]].
*/

/** What the strip asks of the roll. Unset functions do nothing. */
struct OverviewRoll
{
    std::function<void(double, double)> setVisibleRange; ///< start, end: timeline seconds
    std::function<void()> fitAll;
    std::function<void(double, int)> zoomTime; ///< factor, anchor x in roll pixels (-1 none)
};

class Overview : public juce::Component, public juce::SettableTooltipClient
{
public:
    Overview();

    OverviewRoll roll;

    /** The shown transcription and its lowest and highest key (127 and 0
        without notes); the caller repaints. */
    void setResult(std::shared_ptr<const AnalysisResult> result, int lowKey, int highKey);
    /** The result the strip shows. */
    const std::shared_ptr<const AnalysisResult>& shownResult() const { return result; }

    /** Follows the roll: the first time, when its view or width changed, or
        when the playhead moved by about one strip pixel, keeps the new values
        and repaints the whole strip; true when it did. Until then the strip
        frames no view. */
    bool follow(const RollViewState& roll);

    /** x of take time `t` (seconds from the take's start). */
    float xOf(double t) const;
    /** The frame's left edge and width, px. */
    juce::Range<float> frame() const;

    void paint(juce::Graphics& g) override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

private:
    double span() const;
    double offset() const;
    double viewStart() const;
    double pixelsPerSecond() const;
    double viewLength() const;
    double timeAt(float px) const;
    bool hasNotes() const;

    std::shared_ptr<const AnalysisResult> result;
    int lowPitch = 127, highPitch = 0;
    // The roll as last followed.
    double shownViewStart = 0.0, shownPixelsPerSecond = 1.0, playhead = -1.0;
    int shownRollWidth = 0;
    bool followed = false;
    double grabOffset = 0.0;
    double anchor = 0.0;
    int dragMode = 0; ///< 0 slide, -1 the frame's left end, 1 its right end
};
