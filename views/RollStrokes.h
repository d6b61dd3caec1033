#pragma once

// The rules of the roll's mouse strokes as plain functions, so each is
// tested without a component: how far the selected notes may move in time,
// the snaps to the beat and the sixteenth, a drawn curve written into the
// notes' edit records, and the brushes' values. NoteView's mouse handlers
// only gather the pointer and call these.
//
// Threads: [[ message_thread ]].

#include "model/NoteEdit.h"
#include "views/RollGrid.h"
#include "voicelib/notes/VoiceTypes.h"

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <utility>
#include <vector>

namespace rollstrokes
{
/** The drag modes of a press on the roll (0: none). */
enum Mode : int
{
    none = 0,
    grab = 1,
    ruler = 2,
    move = 3,
    band = 4,
    loop = 5,
    edge = 6,
    newNote = 7,
    curve = 8,
    brush = 9,
    voiceNote = 10,
};

/** How far (seconds) the selected notes may move together: not before the
    take's start or past its end, and never within 0.03 s of the unselected
    neighbours' far ends. (lowest <= 0 <= highest.) */
std::pair<double, double> shiftLimits(const std::vector<voice::Note>& notes, const std::vector<int>& selection,
                                      double takeLengthSec);

/** `t` (project seconds) on the nearest beat, or sixteenth, of the grid;
    unchanged without bars. */
double snapToBeat(const RollGrid& grid, double t);
double snapToSixteenth(const RollGrid& grid, double t);

/** One point of a drawn stroke: take seconds and the drawn value (MIDI
    pitch for the Pen, ms for the retune speed). */
struct StrokePoint
{
    double t = 0.0;
    double value = 0.0;
};

enum class Curve
{
    pen,
    speed
};

/** The stroke rasterised into 10 ms take frames (frame -> value); each step
    between two points fills every frame between them, either direction. */
std::map<int, double> rasterise(const std::vector<StrokePoint>& points);

/** `edits` with the stroke written into the chosen curve of every note it
    crosses (NaN where `erase`), the curve trimmed of NaN ends and a record
    left at its default removed. */
std::map<int, NoteEdit> paintCurve(const std::map<int, NoteEdit>& edits, const std::vector<voice::Note>& notes,
                                   const std::vector<StrokePoint>& points, bool erase, Curve curve);

/** A brush stroke `dyPx` upwards (positive) from the press: every selected
    note's vibrato (or drift) from the press's map, plus one unit per 150 px
    in steps of 0.01, within 0..2 (vibrato) or 0..1.5 (drift). */
std::map<int, NoteEdit> brushEdits(const std::map<int, NoteEdit>& atPress, const std::vector<int>& selection,
                                   double dyPx, bool drift);
/** The brush's step for that stroke: round(dy / 150 x 100) / 100. */
double brushStep(double dyPx);

/** The retune speed strip's height for a roll `heightPx` tall. */
float speedStripHeight(float heightPx);
/** The speed (ms) drawn at `y` on a roll `heightPx` tall; Shift rounds to 50 ms. */
double speedAt(float y, float heightPx, bool roundTo50);
/** Where a hover readout `boxWidth` wide stands over `item` (a note's box or
    a noise span's band) on a roll `rollWidth` wide: above the item, or
    below it near the roll's top; never over the key strip nor past the
    right edge. */
juce::Rectangle<float> readoutBox(juce::Rectangle<float> item, float boxWidth, float rollWidth);
} // namespace rollstrokes
