/*
 * Collects what the bottom line shows from the shown track, the roll and the header's status text,
 * then hands it to statusLineRuns() for painting. Each call reads the sources afresh; the one
 * thing remembered is the last hover readout, which readoutMoved() compares and replaces.
 */
#include "editor/header/StatusLine.h"

#include "editor/EditorLayout.h"
#include "views/NoteView.h"

#include <algorithm>

StatusLine::StatusLine(Window w) : window(std::move(w)) {}

juce::Rectangle<int> StatusLine::area() const
{
    const auto& c = window.component;
    // A window lower than the line gives it its whole height, so the top never goes negative.
    const int height = std::min(c.getHeight(), EditorLayout::statusHeight);
    return { 0, c.getHeight() - height, c.getWidth(), height };
}

StatusLineInput StatusLine::input() const
{
    StatusLineInput in;
    auto& track = window.shownTrack();
    const auto tempo = track.tempoReadingWithoutLog();
    in.area = area();
    in.fileMode = tempo.fileMode;
    // Tempo log writes count as well, even while the host's reading is not marked known.
    in.dawTempoKnown = tempo.host.known || track.tempoLogWrites() > 0;
    in.dawBpm = tempo.host.bpm;
    in.dawNumerator = tempo.host.numerator;
    in.dawDenominator = tempo.host.denominator;
    in.result = track.currentResult();
    // The roll's time and note under the mouse (without them the line shows its hint).
    const auto& roll = window.roll;
    in.mouseTime = roll.hoverTime();
    in.hoverNote = roll.hoveredNote();
    if (in.hoverNote >= 0)
        in.hoverPitch = roll.pitchLines().shownPitch(in.hoverNote);
    if (const auto status = window.statusText(); isTranscriptionFailure(status))
        in.failure = status;
    return in;
}

juce::String StatusLine::tooltip(juce::Point<int> at) const
{
    if (!isTranscriptionFailure(window.statusText()))
        return {};
    const auto in = input();
    // If withFileName() changes nothing, the line already shows the failure in full and needs no
    // tooltip.
    if (!in.area.contains(at) || withFileName(in.failure) == in.failure)
        return {};
    return in.failure;
}

StatusLine::Readout StatusLine::readout() const
{
    Readout r;
    r.note = window.roll.hoveredNote();
    if (r.note >= 0)
        r.pitch = window.roll.pitchLines().shownPitch(r.note);
    return r;
}

bool StatusLine::readoutMoved()
{
    // Each call stores the new readout, so a change is reported once; a second caller would take
    // it from the first.
    const auto now = readout();
    const bool moved = now != seen;
    seen = now;
    return moved;
}

void StatusLine::paint(juce::Graphics& g, juce::Rectangle<int> where) const
{
    auto in = input();
    in.area = where;
    // A negative time means no mouse time to place in bars, so the grid is not fetched.
    if (in.mouseTime >= 0.0)
        in.grid = window.barGrid();
    paintRuns(g, statusLineRuns(in));
}

void StatusLine::repaint() const
{
    auto& c = window.component;
    if (c.getWidth() > 0 && c.getHeight() > 0)
        c.repaint(area());
}
