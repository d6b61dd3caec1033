#pragma once

// What the roll shows of a take as edited, not only as sung: each note's
// pitch change, the pitch line moved onto the pitch the render aims at, the
// level change the edits make (the waveform follows it), and which notes
// still sound unedited because their render is pending or failed.
//
// Every pitch comes from the render's own rules, so the roll never draws a
// note or line where it will not sound: a note's change is editedPitch (the
// one edited-pitch function), the line's target is the render core's note
// shapes run through the target curve, and the time map is the Retuner's
// anchors of notes moved in time. All of it is computed when the take, the
// edits or the render change, never in a paint.
//
// Frames are 10 ms of take time (frame i at i x kFrameSeconds).
//
// Threads: [[ message_thread ]] (a plain value class; the records it holds
// are immutable snapshots).

#include "model/AnalysisResult.h"
#include "model/NoteEdit.h"
#include "render/Retuned.h"
#include "voicelib/retune/FrameMapping.h"
#include "voicelib/retune/TargetCurve.h"

#include <map>
#include <memory>
#include <vector>

class PitchLines
{
public:
    /** A new take (may be null): pitch frames, time map and edited line made
        afresh. */
    void setTake(std::shared_ptr<const AnalysisResult> take);
    const std::shared_ptr<const AnalysisResult>& take() const { return shown; }

    /** The track's edits; false (nothing recomputed) when equal to the held
        ones and the edited line is valid. */
    bool setEdits(const std::map<int, NoteEdit>& edits);
    const std::map<int, NoteEdit>& edits() const { return held; }

    /** The latest render of the track (may be null); the level curve is
        computed again from it. */
    void setRender(std::shared_ptr<const Retuned> render);
    const std::shared_ptr<const Retuned>& render() const { return rendered; }
    /** The render was made from the shown take. */
    bool renderIsOfTake() const;

    /** The note's pitch change, cents (editedPitch of its edit); 0 for an
        index out of range. */
    double editOf(int note) const;
    /** The pitch the note sounds at, MIDI: its sung pitch plus editOf. */
    double shownPitch(int note) const;

    /** Level curve, then edited line. */
    void rebuildLines();
    /** The level curve alone (a new render arrived). */
    void computeLevelCurve();

    /** One entry per note, 1 where the note's new sound is not ready (its
        render is pending, or failed so that the take still plays as sung);
        empty when none is. */
    std::vector<char> editedNoteFlags() const;

    /** Per frame, the MIDI pitch the render aims at where an edit touches
        the frame, 0 elsewhere. Valid only with edits. */
    const std::vector<float>& editedLine() const { return line; }
    bool editedLineValid() const { return lineValid; }
    /** The take's pitch per frame, Hz (0 = unvoiced). */
    const std::vector<double>& pitchFrames();
    /** Per frame, the level change in dB the edits make; empty when none. */
    const std::vector<float>& levelCurve() const { return level; }
    /** Rises each time the level curve's content changes. */
    int levelGeneration() const { return levelGen; }

    /** Take time of the audio as sung at current take time t (the time map
        of notes moved in time), and its inverse. Identity without moves. */
    double sungTime(double t) const;
    double currentTime(double sung) const;

    /** The pitch a line point sung at `pitch` at current take time t is
        drawn at: moved by the edit's target where the edited line is set. */
    double editedValue(double t, double pitch) const;

private:
    std::map<int, NoteEdit> drawnMap() const { return held; }

    std::shared_ptr<const AnalysisResult> shown;
    std::shared_ptr<const Retuned> rendered;
    std::map<int, NoteEdit> held;
    std::vector<double> frames;
    // The sung line's analyses under the edited notes, kept between calls:
    // an edit of one note takes apart only that note's span again (the
    // cache never changes a result).
    voice::retune::SpanAnalysisCache spans;
    std::vector<voice::retune::Anchor> anchors;
    std::vector<float> line;
    std::map<int, NoteEdit> lineMadeFor;
    bool lineValid = false;
    std::vector<float> level;
    int levelGen = 0;
    // What the level curve was last made from: a render snapshot that
    // brings the same level track and noise spans (the render publishes
    // many while it works) changes nothing and costs nothing.
    struct LevelInputs
    {
        const AnalysisResult* take = nullptr;
        std::map<int, NoteEdit> edits;
        const std::vector<double>* levelDb = nullptr;
        std::vector<Retuned::NoiseSpan> noise;
        bool made = false;
    } levelMadeFrom;
};
