/*
 * Draws pitch lines that pull one voice's notes towards another voice's pitch. followLead runs the
 * whole path note by note: noteFrames gathers both pitches per frame, semitonesApart settles the
 * interval between them, and followLine turns both into the line stored in the note's record.
 * Within the frames 0 stands for silence, while the finished line has NaN there instead. Nothing
 * is shared between calls: the inputs are read, and a changed copy of the records is returned.
 */
#include "editing/LeadFollow.h"

#include "editing/LeadMatch.h"
#include "model/AnalysisResult.h"
#include "model/EditedPitch.h"
#include "voicelib/notes/Units.h"

#include <algorithm>
#include <cmath>

namespace leadmatch
{
namespace
{
/** The first frame at or after `seconds`; the small tolerance keeps a time
    written as k * 10 ms on frame k. */
int64_t frameAtOrAfter(double seconds)
{
    // 0.07 / 0.01 comes out slightly above 7 in floating point; without the tolerance ceil would
    // give frame 8.
    return static_cast<int64_t>(std::ceil(seconds / kFrame - 1e-9));
}

/** `values[index]` where it is inside and above 0; else 0. */
template <typename T>
double voicedAt(const std::vector<T>& values, int64_t index)
{
    // Written as a negated test so that NaN also counts as unvoiced.
    if (index < 0 || static_cast<size_t>(index) >= values.size() || !(values[static_cast<size_t>(index)] > 0))
        return 0.0;
    return static_cast<double>(values[static_cast<size_t>(index)]);
}
} // namespace

// Expects the anchors in ascending order on the side being read, since the scan stops at the first
// one at or after the time. With pairs (1, 2) and (2, 4), 1.5 reads as 3.0, and 3.0 read with
// fromSecond gives 1.5 back.
double throughAnchors(const std::vector<voice::retune::Anchor>& anchors, double seconds, bool fromSecond)
{
    if (anchors.size() < 2)
        return seconds;
    const auto from = [&](size_t i) { return fromSecond ? anchors[i].second : anchors[i].first; };
    const auto to = [&](size_t i) { return fromSecond ? anchors[i].first : anchors[i].second; };
    if (seconds <= from(0))
        return to(0) + (seconds - from(0));
    for (size_t i = 1; i < anchors.size(); ++i)
        if (seconds <= from(i))
        {
            const double span = from(i) - from(i - 1);
            const double along = span > 0.0 ? (seconds - from(i - 1)) / span : 0.0;
            return to(i - 1) + along * (to(i) - to(i - 1));
        }
    return to(anchors.size() - 1) + (seconds - from(anchors.size() - 1));
}

NoteFrames noteFrames(const FollowInputs& in, double startSec, double endSec, double editCents)
{
    NoteFrames out;
    out.firstFrame = frameAtOrAfter(startSec);
    const int64_t endFrame = frameAtOrAfter(endSec);
    if (out.firstFrame >= endFrame)
        return out;
    // The end frame is excluded: a note from 1.004 s to 1.05 s gets frames 101 to 104, four
    // entries.
    out.own.assign(static_cast<size_t>(endFrame - out.firstFrame), 0.0);
    out.lead.assign(out.own.size(), 0.0);
    const double editSemitones = editCents / 100.0;
    // Frames before 0 have no pitch data but keep their places, so that entry i is frame
    // firstFrame + i throughout.
    for (int64_t frame = std::max<int64_t>(out.firstFrame, 0); frame < endFrame; ++frame)
    {
        const double ownHz = voicedAt(in.ownHz, frame);
        if (ownHz == 0.0)
            continue;
        const auto i = static_cast<size_t>(frame - out.firstFrame);
        out.own[i] = editSemitones + voice::hzToMidi(ownHz);

        // This frame's moment in the lead's sung take, then on its current timeline.
        const double ownSungSec = throughAnchors(in.ownAnchors, static_cast<double>(frame) * kFrame, false);
        // mapTime answers in project time, so the lead's offset comes off to give seconds within
        // its take.
        const double leadSungSec = mapTime(in.timeMap, ownSungSec) - in.leadOffset;
        if (!in.leadHeardMidi.empty())
        {
            const double leadCurrentSec = throughAnchors(in.leadAnchors, leadSungSec, true);
            out.lead[i] = voicedAt(in.leadHeardMidi, static_cast<int64_t>(std::round(leadCurrentSec / kFrame)));
        }
        // Reached without a render and also where the render has no target at this frame. The sung
        // pitch is in Hz and needs converting; the render's is MIDI already.
        if (out.lead[i] == 0.0)
            if (const double leadHz =
                    voicedAt(in.leadSungHz, static_cast<int64_t>(std::round(leadSungSec / kFrame)));
                leadHz > 0.0)
                out.lead[i] = voice::hzToMidi(leadHz);
    }
    return out;
}

bool semitonesApart(const NoteFrames& frames, double& semitones)
{
    std::vector<double> apart;
    for (size_t i = 0; i < frames.own.size(); ++i)
        if (frames.own[i] > 0.0 && frames.lead[i] > 0.0)
            apart.push_back(frames.own[i] - frames.lead[i]);
    if (apart.size() < kMinFollowFrames)
        return false;
    // With an even count this is the upper of the two middle values. The rounding drops the
    // detuning between the voices: a median of -3.2 gives -3.
    const auto middle = apart.begin() + static_cast<std::ptrdiff_t>(apart.size() / 2);
    std::nth_element(apart.begin(), middle, apart.end());
    semitones = std::round(*middle);
    return true;
}

std::vector<float> followLine(const NoteFrames& frames, double semitones, double amount)
{
    const auto& own = frames.own;
    const auto& lead = frames.lead;
    std::vector<float> line(own.size(), std::nanf(""));
    if (amount >= 1.0)
    {
        for (size_t i = 0; i < own.size(); ++i)
            if (own[i] > 0.0 && lead[i] > 0.0)
                line[i] = static_cast<float>(semitones + lead[i]);
        return line;
    }
    // Part of the way: the smoothed difference moves the double's own line,
    // so its own small turns stay while its course bends to the lead's.
    const auto ownSmooth = medianFilter(own), leadSmooth = medianFilter(lead);
    for (size_t i = 0; i < own.size(); ++i)
        if (own[i] > 0.0 && lead[i] > 0.0 && ownSmooth[i] > 0.0 && leadSmooth[i] > 0.0)
            line[i] = static_cast<float>(own[i] + amount * (semitones + leadSmooth[i] - ownSmooth[i]));
    return line;
}

std::map<int, NoteEdit> followLead(const AnalysisResult& own, const std::map<int, NoteEdit>& base,
                                   const FollowInputs& in, double amount, bool& drawn)
{
    drawn = false;
    auto edits = base;
    for (size_t k = 0; k < own.notes.size(); ++k)
    {
        const auto& note = own.notes[k];
        const auto found = base.find(static_cast<int>(k));
        const NoteEdit* record = found != base.end() ? &found->second : nullptr;
        const auto frames =
            noteFrames(in, note.start, note.start + note.length, editedPitch(note, record).cents());
        double semitones = 0.0;
        if (frames.own.empty() || !semitonesApart(frames, semitones))
            continue;
        // The record is created only after the checks above, so a note that does not follow gains
        // no empty entry in the map.
        auto& target = edits[static_cast<int>(k)];
        target = record != nullptr ? *record : NoteEdit {};
        target.penLine = followLine(frames, semitones, amount);
        // Entry 0 of the pen line belongs to this frame, so both fields have to be set together.
        target.penStart = static_cast<int32_t>(frames.firstFrame);
        drawn = true;
    }
    return edits;
}
} // namespace leadmatch
