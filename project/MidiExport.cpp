/*
 * Turns analysed notes into MIDI events by way of one time mapping, a function from timeline
 * seconds to ticks. addTempoEvents picks the mapping and, in the same call, adds the tempo and
 * meter events that belong to it, so the two agree on where tick 0 lies. midiTrackEvents then
 * places notes and pitch bends through that mapping. midiTrack runs these steps in order for one
 * track, and the file functions at the end wrap finished sequences. The functions share no state
 * beyond the sequence passed along and the mapping returned, which owns copies of what it needs.
 */
#include "project/MidiExport.h"

#include "base/FileReplace.h"
#include "model/EditedPitch.h"
#include "render/RetunerCore.h"
#include "voicelib/retune/TargetCurve.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace
{
constexpr double kTicks = kMidiTicksPerQuarter;
constexpr double kFrameSec = 0.01;   // the pitch line's frame
constexpr double kSnapTicks = 240.0; // a 16th
constexpr int kCentreWheel = 8192;
constexpr int kBendStep = 81; // smaller steps of the wheel are not sent

int roundToInt(double x)
{
    // The clamp comes before the cast because converting a double outside int's range is undefined
    // behaviour.
    return static_cast<int>(std::clamp(std::round(x), -2.0e9, 2.0e9));
}

/** The quarter position at `t` from the entries: the last entry at or before
    t (the first when t precedes all), continued at its tempo. */
double quartersAt(const std::vector<TempoChange>& entries, double t)
{
    if (entries.empty())
        return 2.0 * t; // two beats a second
    // Finds the first entry after t, so the one before it governs. With an entry at 10 s, quarter
    // 20 and 120 bpm, t = 12 gives 20 + 2 * 120 / 60 = 24.
    auto it = std::upper_bound(entries.begin(), entries.end(), t,
                               [](double time, const TempoChange& e) { return time < e.time; });
    // Before the first entry its tempo runs backwards, so the result can be negative;
    // tempoLogMapping relies on that to notice early notes.
    const auto& e = it == entries.begin() ? entries.front() : *(it - 1);
    return e.ppq + (t - e.time) * e.bpm / 60.0;
}

double barQuarters(const TempoChange& c)
{
    // Length of a bar in quarters: 6/8 gives 3. A zero denominator gives 0, which callers take as
    // no usable bar.
    return c.denominator != 0 ? c.numerator * 4.0 / c.denominator : 0.0;
}

void addTempo(juce::MidiMessageSequence& seq, double tick, double microseconds)
{
    seq.addEvent(juce::MidiMessage::tempoMetaEvent(roundToInt(microseconds)), tick);
}

void addMeter(juce::MidiMessageSequence& seq, double tick, int numerator, int denominator)
{
    seq.addEvent(juce::MidiMessage::timeSignatureMetaEvent(numerator, denominator), tick);
}

// Both lists must be non-empty, which addTempoEvents checks. The changes only produce events; the
// returned mapping reads the full entries.
TimeMapping tempoLogMapping(juce::MidiMessageSequence& seq, const MidiTempoInputs& in, double notesStart)
{
    const auto& entries = in.entries;
    const auto& changes = in.changes;

    // Notes before the log's quarter 0 move the grid back by whole bars.
    double shift = 0.0;
    if (std::isfinite(notesStart))
    {
        const double position = quartersAt(entries, notesStart);
        const double bar = barQuarters(changes.front());
        if (position < -1e-6 && bar > 0.0)
        {
            // Finds the fewest whole bars that bring the first note to quarter 0 or later. In 4/4
            // a note at quarter -5 gives k = 2 and shift = -8, so it lands 3 quarters in, at tick
            // 2880. Whole bars keep the bar lines in phase; the search stops at 1000 bars.
            int k = 1;
            while (k < 1000 && position < -k * bar - 1e-6)
                ++k;
            shift = -k * bar;
        }
    }
    const auto ticksOf = [shift](double quarters) { return std::max(std::round((quarters - shift) * kTicks), 0.0); };

    for (size_t i = 0; i < changes.size(); ++i)
    {
        const auto& c = changes[i];
        // The first change goes to tick 0 whatever its own position, so the file has a tempo and a
        // meter from its start.
        double tick = i == 0 ? 0.0 : ticksOf(c.ppq);
        bool meterDue = i == 0;
        if (i > 0)
        {
            const auto& before = changes[i - 1];
            const double bar = barQuarters(c);
            bool phaseAgrees = true;
            if (bar > 0.0)
            {
                // Checks whether the new bar start falls on the old bar lines. With 4-quarter
                // bars, starts at 0 and 8 leave remainder 0 and agree; 0 and 6 leave 2, so the
                // meter is sent again although its numbers are unchanged. A remainder just short
                // of a full bar is rounding noise and also agrees.
                const double r = std::fmod(std::abs(before.barStart - c.barStart), bar);
                phaseAgrees = r < 1e-4 || bar - r < 1e-4;
            }
            meterDue = c.numerator != before.numerator || c.denominator != before.denominator || !phaseAgrees;
            if (meterDue)
            {
                // A meter change goes on its bar line when that lies after
                // the log's previous entry.
                const auto first = std::lower_bound(entries.begin(), entries.end(), c.time,
                                                    [](const TempoChange& e, double time) { return e.time < time; });
                const double previousQuarters = first == entries.begin() ? -1e300 : (first - 1)->ppq;
                if (c.barStart > previousQuarters)
                    tick = ticksOf(c.barStart);
            }
        }
        // MIDI tempo is microseconds per quarter: 120 bpm gives 500000.
        if (i == 0 || std::abs(c.bpm - changes[i - 1].bpm) > 1e-6)
            addTempo(seq, tick, 6.0e7 / c.bpm);
        if (meterDue)
            addMeter(seq, tick, c.numerator, c.denominator);
    }

    // The entries are captured by copy because the mapping may be kept after the inputs are gone.
    return [entries, shift](double t) { return std::max(std::round((quartersAt(entries, t) - shift) * kTicks), 0.0); };
}

// Needs at least one bar. Each sung beat becomes one quarter note of the file, however long it
// lasted.
TimeMapping singerBeatMapping(juce::MidiMessageSequence& seq, const MidiTempoInputs& in, const AnalysisResult& result,
                              const std::vector<Bar>& bars, double notesStart)
{
    const int n = in.beatsPerBar >= 1 ? in.beatsPerBar : std::max(result.tempo.beatsInBar, 1);

    size_t startBar = 0;
    // The last bar numbered 1 wins; without one the grid starts at the first bar. If the notes
    // begin earlier, one preceding bar is kept as a pickup.
    for (size_t i = 0; i < bars.size(); ++i)
        if (bars[i].number == 1)
            startBar = i;
    if (startBar > 0 && std::isfinite(notesStart) && notesStart < bars[startBar].start - 1e-6)
        --startBar;

    std::vector<double> beats;
    for (size_t i = startBar; i < bars.size(); ++i)
        for (int k = 0; k < n; ++k)
            beats.push_back(bars[i].start + bars[i].length * k / n);
    // The end of the last bar closes the final interval. It also guarantees at least two beats,
    // which the mapping needs when it reads the second last one.
    beats.push_back(bars.back().start + bars.back().length);

    // Beats 0.5 s apart give 500000 microseconds. The 1 ms floor keeps coinciding beats from
    // dividing by zero.
    for (size_t k = 0; k + 1 < beats.size(); ++k)
        addTempo(seq, static_cast<double>(k) * kTicks, 6.0e7 / (60.0 / std::max(beats[k + 1] - beats[k], 0.001)));
    addMeter(seq, 0.0, n, 4);

    // Beats that coincide would divide by zero: an interval is at least 1 us.
    const auto interval = [](double a, double b) { return std::max(b - a, 1e-6); };
    return [beats, interval](double t) {
        const size_t count = beats.size();
        if (t <= beats.front())
            return 0.0;
        // Past the last beat, time goes on at the pace of the final interval.
        if (t >= beats.back())
            return ((t - beats.back()) / interval(beats[count - 2], beats.back()) + static_cast<double>(count - 1)) *
                   kTicks;
        // Here t lies strictly between the first and last beat, so k and k + 1 are both valid.
        // With beats at 2.0, 2.5 and 3.0 s, t = 2.75 gives k = 1 and (0.5 + 1) * 960 = 1440 ticks.
        const auto k = static_cast<size_t>(std::upper_bound(beats.begin(), beats.end(), t) - beats.begin()) - 1;
        return ((t - beats[k]) / interval(beats[k], beats[k + 1]) + static_cast<double>(k)) * kTicks;
    };
}

TimeMapping fixedTempoMapping(juce::MidiMessageSequence& seq, const MidiTempoInputs& in, const AnalysisResult& result,
                              bool hostCase, double notesStart)
{
    const auto& grid = in.grid;
    int unit = 4;
    if (hostCase)
        unit = std::max(in.host.denominator, 1);
    else if (in.tempoSource != 2 && result.tempo.found)
        unit = std::max(result.tempo.beatUnit, 1);

    // Converts the grid's beat to a quarter: an eighth-note beat (unit 8) of 0.25 s makes a
    // quarter of 0.5 s. Without a valid grid the quarter is 0.5 s, or 120 bpm.
    const double quarter = grid.valid ? grid.beatLength * unit * 0.25 : 0.5;
    double origin = 0.0;
    if (grid.valid)
    {
        origin = grid.origin;
        // Only one bar back: notes earlier still fall on tick 0.
        if (std::isfinite(notesStart) && notesStart < origin - 1e-6)
            origin -= grid.beatsPerBar * grid.beatLength;
    }

    seq.addEvent(juce::MidiMessage::tempoMetaEvent(static_cast<int>(std::trunc(6.0e7 / (60.0 / quarter)))), 0.0);
    if (grid.valid)
        addMeter(seq, 0.0, grid.beatsPerBar, unit);

    // With origin 1.0 and quarter 0.5, t = 2.25 gives 1.25 * 960 / 0.5 = 2400 ticks.
    return [origin, quarter](double t) { return std::max((t - origin) * kTicks / quarter, 0.0); };
}

/** The MIDI pitch a note goes out at. */
int notePitch(const voice::Note& note, const NoteEdit* edit)
{
    int p = note.key;
    if (edit != nullptr)
    {
        // A MIDI note is a whole key: a note pulled half way or more onto its
        // scale (hard tune without a drawn line pulls all the way) goes out at
        // its scale note, any other at its key moved by its whole semitones;
        // the bends carry the rest of the edited pitch.
        const EditedPitch edited = editedPitch(note, edit);
        if (edited.correction >= 0.5)
            p = roundToInt(edited.scaleNote);
        else
            p = note.key + roundToInt(edited.offsetCents / 100.0);
    }
    // Besides keeping to MIDI's range, the clamp lets midiTrackEvents use the result as an index
    // into its 128 keys.
    return std::clamp(p, 0, 127);
}
} // namespace

// The order of the tests is the priority: the DAW's log, then the host's last reading, then the
// chosen fixed tempo, then the singer's beats. The fixed grid is the fallback, also when no bars
// can be made from the beats. A log that has entries but no changes passes over the host reading
// as well.
TimeMapping addTempoEvents(juce::MidiMessageSequence& seq, const MidiTempoInputs& in, const AnalysisResult& result,
                           double notesStart)
{
    const bool daw = in.tempoSource == 0 && !in.fileMode;
    if (daw && !in.entries.empty() && !in.changes.empty())
        return tempoLogMapping(seq, in, notesStart);
    if (daw && in.entries.empty() && in.host.known)
        return fixedTempoMapping(seq, in, result, true, notesStart);
    if (in.tempoSource == 2)
        return fixedTempoMapping(seq, in, result, false, notesStart);
    if (in.followSingerTempo)
    {
        const auto bars = barsFromBeats(result, in.beatsPerBar);
        if (!bars.empty())
            return singerBeatMapping(seq, in, result, bars, notesStart);
    }
    return fixedTempoMapping(seq, in, result, false, notesStart);
}

void midiTrackEvents(juce::MidiMessageSequence& seq, const AnalysisResult& result, const std::map<int, NoteEdit>& edits,
                     const MidiNoteOptions& options, const std::vector<double>& pitchLine, const TimeMapping& mapping)
{
    if (options.bend)
    {
        // Pitch-bend range +-2 semitones (RPN 0), then the null parameter.
        const int set[][2] = { { 101, 0 }, { 100, 0 }, { 6, 2 }, { 38, 0 }, { 101, 127 }, { 100, 127 } };
        // Order matters: 101 and 100 select the parameter, 6 and 38 set its semitones and cents,
        // and the closing 127s deselect it so later data entry cannot alter the range.
        for (const auto& [controller, value] : set)
            seq.addEvent(juce::MidiMessage::controllerEvent(1, controller, value), 0.0);
    }

    // Note times count from the take's start; the offset moves them to the timeline the mapping
    // expects.
    const double offset = result.offset;

    // Where each note goes: its sung start, its start and end ticks, its key.
    struct Placed
    {
        double sungStart = 0.0, s = 0.0, e = 0.0;
        int p = 0;
    };
    // Placement is a pass of its own because a later note may still shorten an earlier one, and
    // the events need the final ends.
    std::vector<Placed> placed(result.notes.size());
    std::array<int, 128> lastOfKey;
    lastOfKey.fill(-1);
    for (size_t i = 0; i < result.notes.size(); ++i)
    {
        const auto& note = result.notes[i];
        const auto found = edits.find(static_cast<int>(i));
        auto& at = placed[i];
        // Kept unsnapped so that the bends can later be moved by the same distance as the note.
        at.sungStart = mapping(note.start + offset);
        at.s = at.sungStart;
        if (options.snap)
            at.s = std::round(at.s / kSnapTicks) * kSnapTicks;
        at.s = std::max(at.s, 0.0);
        at.e = mapping(note.start + note.length + offset);
        if (options.snap)
        {
            // A short note can round to nothing: ticks 960 to 1050 both snap to 960, so it gets a
            // full 16th and ends at 1200.
            at.e = std::round(at.e / kSnapTicks) * kSnapTicks;
            if (at.e <= at.s)
                at.e = at.s + kSnapTicks;
        }
        at.e = std::max(at.e, at.s + 1.0);
        at.p = notePitch(note, found != edits.end() ? &found->second : nullptr);

        // A note still sounding where the next note of its key begins ends
        // there: a second note-on of a key before the first one's note-off
        // reads in a DAW as the new note ending at once.
        auto& previous = lastOfKey[static_cast<size_t>(at.p)];
        // A note at 0 to 1200 followed by one of the same key at 960 now ends at 960. When both
        // start on the same tick the earlier keeps its end, as cutting it would leave no length.
        if (previous >= 0 && placed[static_cast<size_t>(previous)].e > at.s &&
            at.s > placed[static_cast<size_t>(previous)].s)
            placed[static_cast<size_t>(previous)].e = at.s;
        previous = static_cast<int>(i);
    }

    double lastOff = -1.0;
    for (size_t i = 0; i < result.notes.size(); ++i)
    {
        const auto& note = result.notes[i];
        const double sungStart = placed[i].sungStart, s = placed[i].s, e = placed[i].e;
        const int p = placed[i].p;
        // The lower bound is 1 because a note-on with velocity 0 means note-off in MIDI.
        const auto velocity = static_cast<juce::uint8>(options.velocity ? std::clamp(note.velocity, 1, 127) : 100);

        // Centres the wheel before the note-on so the note does not begin with the previous note's
        // bend.
        if (options.bend)
            seq.addEvent(juce::MidiMessage::pitchWheel(1, kCentreWheel), s);
        seq.addEvent(juce::MidiMessage::noteOn(1, p, velocity), s);

        if (options.bend && !pitchLine.empty())
        {
            // Frames count in take time, without the offset. A note from 1.234 s starts at frame
            // 124, the first one wholly inside it; the bounds also keep the index within the pitch
            // line.
            const double firstFrame = std::max(std::ceil(note.start / kFrameSec), 0.0);
            const double endFrame =
                std::min(std::trunc((note.start + note.length) / kFrameSec), static_cast<double>(pitchLine.size()));
            int last = kCentreWheel;
            for (double j = firstFrame; j < endFrame; ++j)
            {
                const double f = pitchLine[static_cast<size_t>(j)];
                // Written as a negation so that NaN is skipped like an unvoiced frame; the wheel
                // then stays where it was.
                if (!(f > 0.0))
                    continue;
                // Distance in semitones from the key sent, so 440 Hz on key 68 gives 1 and a wheel
                // value of 12288. Two semitones up reach 16383, and two or more down give 1.
                const double m = 12.0 * std::log2(f / 440.0) + 69.0 - p;
                const int value = m < -2.0 ? 1 : std::clamp(roundToInt(8192.0 + std::min(m, 2.0) * 4095.5), 0, 16383);
                // Compared with the last value sent, not the last frame, so a slow drift still
                // gets through once it adds up to more than about 2 cents.
                if (std::abs(value - last) <= kBendStep)
                    continue;
                // Moves the bend along with a snapped note: sung at tick 1000 and snapped to 960,
                // a bend due at 1100 goes out at 1060.
                const double tick = mapping(offset + j * kFrameSec) + (s - sungStart);
                if (tick >= e)
                    break; // never after the note's end
                seq.addEvent(juce::MidiMessage::pitchWheel(1, value), std::max(s, tick));
                last = value;
            }
        }
        // addEvent places an event after those already at the same time, so this note-off comes
        // before a following note's note-on on the same tick.
        seq.addEvent(juce::MidiMessage::noteOff(1, p, static_cast<juce::uint8>(0)), e);
        lastOff = std::max(lastOff, e);
    }
    // Notes may overlap, so the latest end seen is used, not the last note's, before the wheel
    // returns to centre.
    if (options.bend && !result.notes.empty())
        seq.addEvent(juce::MidiMessage::pitchWheel(1, kCentreWheel), lastOff);
}

std::vector<double> midiPitchLine(const AnalysisResult& result, const std::map<int, NoteEdit>& edits)
{
    const auto frames = static_cast<size_t>(std::max(std::trunc(result.length / kFrameSec), 0.0)) + 2;
    auto line = RetunerCore::framePitch(result, frames);
    if (edits.empty())
        return line;
    const auto shapes = RetunerCore::noteShapes(result, edits, nullptr);
    std::vector<double> curve, keep;
    std::vector<unsigned char> edited;
    voice::retune::targetCurveOnly(line, shapes, curve, edited, keep);
    const size_t n = std::min({ line.size(), curve.size(), edited.size() });
    // Frames without an edit, or where the edited curve has no pitch, keep the sung value.
    for (size_t j = 0; j < n; ++j)
        if (edited[j] != 0 && curve[j] > 0.0)
            line[j] = curve[j];
    return line;
}

double firstNoteTime(const AnalysisResult& result)
{
    // NaN makes the finite checks in the mappings fail, so no grid is moved back.
    return result.notes.empty() ? std::numeric_limits<double>::quiet_NaN() : result.notes.front().start + result.offset;
}

juce::MidiMessageSequence midiTrack(const MidiTrackSource& track, const TimeMapping* mappingIn, TimeMapping* mappingOut,
                                    const double* notesStart)
{
    juce::MidiMessageSequence seq;
    // Without a result the sequence is empty and mappingOut is left untouched.
    if (track.result == nullptr)
        return seq;
    const auto& result = *track.result;
    const auto line = track.options.bend ? midiPitchLine(result, track.edits) : std::vector<double>();
    const double start = notesStart != nullptr ? *notesStart : firstNoteTime(result);

    // Runs even when another mapping is supplied, since this call also adds the tempo events.
    const auto own = addTempoEvents(seq, track.tempo, result, start);
    if (mappingOut != nullptr)
        *mappingOut = own;
    // An empty std::function would throw when called, so it counts as not given.
    const auto& mapping = mappingIn != nullptr && *mappingIn ? *mappingIn : own;
    midiTrackEvents(seq, result, track.edits, track.options, line, mapping);
    seq.updateMatchedPairs();
    return seq;
}

juce::MidiFile mergedMidiFile(const std::vector<NamedMidiTrack>& tracks)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote(kMidiTicksPerQuarter);
    int channel = 1;
    bool first = true;
    for (const auto& track : tracks)
    {
        juce::MidiMessageSequence seq;
        seq.addEvent(juce::MidiMessage::textMetaEvent(3, track.name), 0.0);
        for (const auto* holder : track.events)
        {
            // A copy, so changing channel and time leaves the source track as it was.
            auto message = holder->message;
            // Whole ticks, as the track would come back from a file.
            const double tick = std::round(message.getTimeStamp());
            // Status bytes below 0xF0 are channel messages; only those have a channel to change.
            if (message.getRawDataSize() > 0 && message.getRawData()[0] < 0xF0)
                message.setChannel(channel);
            else if (message.isMetaEvent())
            {
                const int type = message.getMetaEventType();
                // 0x51 is tempo and 0x58 is time signature.
                if (!first || (type != 0x51 && type != 0x58))
                    continue;
            }
            message.setTimeStamp(tick);
            seq.addEvent(message);
        }
        seq.updateMatchedPairs();
        file.addTrack(seq);
        // The tenth track gets channel 11 and the fifteenth 16; the sixteenth shares channel 1
        // with the first.
        channel = channel == 9 ? 11 : channel + 1;
        if (channel > 16)
            channel = 1;
        first = false;
    }
    return file;
}

juce::MidiFile midiFileOf(const juce::MidiMessageSequence& track)
{
    juce::MidiFile file;
    // Must equal the resolution the mappings count in, or the whole track would play at the wrong
    // speed.
    file.setTicksPerQuarterNote(kMidiTicksPerQuarter);
    file.addTrack(track);
    return file;
}

juce::Result writeMidiFile(const juce::File& file, const juce::MidiFile& midi)
{
    return replaceFile(file, [&](juce::OutputStream& out) { return midi.writeTo(out, 1); });
}
