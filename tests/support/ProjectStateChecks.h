/*
 * Checks a project state that was read and returns the first rule it breaks as text.
 * projectStateProblem goes from the project's own values to the transcription and what hangs on
 * it, such as edits, syllables and phones. projectStateRoundTripProblem passes the read through
 * restoredState to the writer, reads the bytes back, runs those checks on the second read and
 * compares a second write with the first. It does not check the read it was given, so a caller who
 * wants that calls projectStateProblem as well.
 */
#pragma once

// What the processor is promised about anything the project state reader
// gives out, as checks that name the first broken promise ("" when all hold):
// the values are in range, and what was read writes back and reads again to
// the same bytes (so saving a damaged project loses nothing more than reading
// it did). Used by the damaged-state tests and the reader's fuzz target.
// Header-only: the programs that include it link the plug-in code.

#include "project/ProjectStateReader.h"
#include "project/ProjectStateWriter.h"

#include <cmath>
#include <string>

namespace svtest
{
// The order matters: everything after the test for a missing result dereferences it, and some
// loops rely on a size check made before them. The result's overviews, harmonics and spectrum are
// dereferenced too, so they must be set even when they hold nothing.
inline std::string projectStateProblem(const ProjectStateRead& r)
{
    // Both ends are allowed; NaN and the infinities are refused.
    const auto within = [](double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; };

    const ProjectValues& v = r.state.values;
    if (!within(v.mix, 0.0, 1.0))
        return "mix out of range";
    if (!within(v.fixedTempo, 20.0, 400.0))
        return "fixed tempo out of range";
    if (v.tempoSource < 0 || v.tempoSource > 2)
        return "tempo source out of range";
    if (v.beatsPerBar < 0 || v.beatsPerBar > 32)
        return "beats a bar out of range";
    if (r.state.tempoChanges.size() > 108000)
        return "more than 108,000 tempo changes";
    if (r.state.voices.size() > 4)
        return "more than four voices";
    for (const HarmonyVoice& voice : r.state.voices)
    {
        if (voice.interval < -14 || voice.interval > 14 || !within(voice.level, -60.0, 12.0) ||
            !within(voice.character, 0.0, 1.0) || !within(voice.pan, -1.0, 1.0) || !within(voice.formant, -12.0, 12.0))
            return "a voice value out of range";
        // A span may be empty, with start equal to end. Finiteness has its own test because end <
        // start is false for NaN and would let it through.
        for (const auto& [start, end] : voice.spans)
            if (!std::isfinite(start) || !std::isfinite(end) || end < start)
                return "a bad span";
        for (const auto& [key, interval] : voice.noteIntervals)
            if (interval < -14 || interval > 14)
                return "a per-note interval out of range";
    }
    const juce::String& link = r.state.linkSignature;
    // No link is an empty string; otherwise it is exactly 64 lower-case hex digits, so a capital A
    // is refused.
    if (link.isNotEmpty() && (link.length() != 64 || !link.containsOnly("0123456789abcdef")))
        return "a bad link signature";

    if (const Embedded* take = r.state.embedded.get())
    {
        // The rate is tested as a negated range so that NaN fails as well. A second channel may be
        // missing, but one that is there must be as long as the first.
        if (!(take->sampleRate > 0.0 && take->sampleRate < 1000000.0) || take->channel0.empty() ||
            (!take->channel1.empty() && take->channel1.size() != take->channel0.size()) ||
            !within(take->scale, 1.0, 1000000.0))
            return "a bad embedded take";
    }

    // Edits, syllables and phones all describe a transcription, so none may be left when there is
    // no result. Returning here also guards the dereference below.
    if (r.state.result == nullptr)
    {
        if (!r.state.edits.empty() || r.state.syllables != nullptr || r.state.phones.noise != nullptr ||
            r.state.phones.line != nullptr)
            return "transcription parts without a transcription";
        return {};
    }
    const AnalysisResult& res = *r.state.result;
    // std::abs lets one range cover both signs: an offset may be anywhere from -1e7 to 1e7.
    if (!within(std::abs(res.offset), 0.0, 1e7) || !within(res.length, 0.0, 10860.0) ||
        !within(std::abs(res.f0Start), 0.0, 10860.0) || !within(res.f0Hop, 0.0, 1.0) ||
        !within(res.line.hop, 0.0, 1.0) || !within(res.overviewRate, 0.0, 1e6))
        return "take times out of range";
    // Notes may overhang the take by 1 at either end. With a length of 10, a note from 9.5 lasting
    // 1.5 ends at 11 and passes; lasting 1.6 it does not.
    for (const voice::Note& n : res.notes)
        if (!within(n.start, -1.0, res.length + 1.0) || !within(n.length, 0.0, 10860.0) ||
            !(n.start + n.length <= res.length + 1.0) || n.key < 0 || n.key > 127 || !within(n.pitch, 0.0, 136.0))
            return "an invalid note";
    // Drawn, each of these is a coordinate: one far out once crashed the paint.
    for (const auto& run : res.pitchRuns)
        for (size_t i = 0; i + 1 < run.size(); i += 2)
            if (!within(run[i], -1.0, res.length + 1.0) || !within(run[i + 1], 0.0, 136.0))
                return "a pitch run's time or pitch out of range";
    // Tests the first frame's time only; the step between frames, line.hop, was held to 0 to 1
    // above.
    if (!res.line.frames.empty() && !within(std::abs(res.line.frames.front().time), 0.0, 10860.0))
        return "line frames' times out of range";
    for (const auto& layer : { res.overview8, res.overview64, res.overview512 })
        for (float level : *layer)
            if (!within(level, -64.0, 64.0))
                return "a waveform level out of range";
    for (double beat : res.beats)
        if (!within(beat, -1.0, res.length + 1.0))
            return "a beat out of the take";
    for (const TempoChange& t : r.state.tempoChanges)
        if (!within(t.bpm, 1.0, 1000.0) || !within(std::abs(t.time), 0.0, 1e7) || t.numerator < 1 || t.denominator < 1)
            return "a tempo change out of range";
    // Either no sung times at all or one start and one end for each note: three notes with three
    // starts and two ends fail. The loop below indexes both lists by the starts' count, so this
    // has to come first.
    if ((!res.sungStarts.empty() && res.sungStarts.size() != res.notes.size()) ||
        res.sungStarts.size() != res.sungEnds.size())
        return "sung times that do not match the notes";
    for (size_t i = 0; i < res.sungStarts.size(); ++i)
        if (!std::isfinite(res.sungStarts[i]) || !std::isfinite(res.sungEnds[i]))
            return "a sung time that is not finite";
    for (float hz : res.f0)
        if (!within(hz, 0.0, 20000.0))
            return "a pitch value out of range";
    for (const auto& frame : res.line.frames)
        if (!within(frame.f0, 0.0, 20000.0))
            return "a line frame's pitch out of range";
    // -1 is allowed besides 0 to 199.
    for (int32_t key : res.intended)
        if (key <= -2 || key >= 200)
            return "an intended key out of range";
    // Without a tempo found, the other fields of the reading are not looked at.
    if (res.tempo.found &&
        (!within(res.tempo.bpm, 20.0, 400.0) || res.tempo.beatsInBar < 1 || res.tempo.beatsInBar > 32 ||
         res.tempo.beatUnit < 1 || res.tempo.beatUnit > 32 || !std::isfinite(res.tempo.downbeat)))
        return "a tempo reading out of range";
    if (res.keyFound && (res.key.root < 0 || res.key.root > 11))
        return "a key out of range";
    // Empty, or 32 values for each pitch value: 500 of those need 16,000.
    if (!res.harmonics->empty() && res.harmonics->size() != 32 * res.f0.size())
        return "a harmonics picture of the wrong size";
    // An empty spectrum passes, and otherwise it must be whole groups of 200.
    if (res.spectrum->size() % 200 != 0)
        return "a spectrum of part frames";
    for (const auto& [index, edit] : r.state.edits)
    {
        if (index < 0 || static_cast<size_t>(index) >= res.notes.size())
            return "an edit of a note that does not exist";
        // An edit is in range when clamping leaves it unchanged, so the limits live in
        // clampNoteEdit alone.
        if (!(clampNoteEdit(edit) == edit))
            return "an edit value out of range";
    }
    // Compares addresses: the syllables must point at this very result, and an equal copy of it
    // will not do.
    if (r.state.syllables != nullptr && r.state.syllables->result != &res)
        return "syllables of another result";
    if (const auto* line = r.state.phones.line.get())
    {
        if (line->times.size() != line->vowels.size())
            return "a phone line of two lengths";
        // The classes are unsigned, so 0 to 5 needs only the upper test.
        for (uint8_t c : line->vowels)
            if (c > 5)
                return "a vowel class out of range";
    }
    return {};
}

/** What a processor that applied `read` would hand the writer next. */
inline ProjectState restoredState(const ProjectStateRead& read)
{
    // Works on a copy, so the read stays as it was. The phones' id is taken from the result held
    // now, or is 0 without one.
    ProjectState state = read.state;
    state.phones.resultId = state.result != nullptr ? state.result->id : 0;
    return state;
}

/** Writes what `read` holds, reads it and writes again: both writes must be
    the same bytes, and the second read must keep every promise. */
inline std::string projectStateRoundTripProblem(const ProjectStateRead& read)
{
    // A read with another outcome has nothing to write back, which counts as no problem.
    if (read.outcome != ProjectStateRead::Outcome::read)
        return {};
    EmbeddedTakeCache cache;
    const juce::MemoryBlock first = writeProjectState(restoredState(read), cache);
    const ProjectStateRead again = readProjectState(first.getData(), first.getSize(), ProjectValues {});
    if (again.outcome != ProjectStateRead::Outcome::read)
        return "a state the writer wrote did not read back";
    // Puts the stage before the text, as in "after writing it back: mix out of range", to tell it
    // from a fault in the first read.
    if (auto problem = projectStateProblem(again); !problem.empty())
        return "after writing it back: " + problem;
    // The second write is compared with the first, not with the bytes originally read, which may
    // have been damaged and so may rightly differ.
    if (writeProjectState(restoredState(again), cache) != first)
        return "writing, reading and writing again changed the state";
    return {};
}
} // namespace svtest
