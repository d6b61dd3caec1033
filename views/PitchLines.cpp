/*
 * Turns a take's analysis, the held note edits and the latest render into what can be drawn: the
 * edited pitch line, a level curve and flags for notes whose new sound is not rendered yet. A new
 * take or changed edits rebuild both line and curve, while a new render redoes the curve alone.
 * Both are kept with a record of what they were made from, so unchanged inputs cost little. The
 * pitch frames and spans belong to the take and are dropped with it. The time anchors, also taken
 * from it, map between current and sung time.
 */
#include "views/PitchLines.h"

#include "model/EditedPitch.h"
#include "render/RetunerCore.h"
#include "voicelib/notes/Units.h"
#include "voicelib/retune/TargetCurve.h"

#include <algorithm>
#include <cmath>

namespace
{
/** Linear through (from, to) pairs; before the first and after the last the
    nearest pair's shift. Identity with fewer than two pairs. */
double throughPairs(const std::vector<voice::retune::Anchor>& anchors, double t, bool inverse)
{
    if (anchors.size() < 2)
        return t;
    // Swapping the two sides lets one search serve both directions; it needs the pairs to ascend
    // on either side. With pairs (1, 1) and (3, 5), time 2 maps to 3, and 3 maps back to 2 when
    // inverse.
    auto from = [&](const voice::retune::Anchor& a) { return inverse ? a.second : a.first; };
    auto to = [&](const voice::retune::Anchor& a) { return inverse ? a.first : a.second; };
    if (t <= from(anchors.front()))
        return t + to(anchors.front()) - from(anchors.front());
    if (t >= from(anchors.back()))
        return t + to(anchors.back()) - from(anchors.back());
    // The two returns above leave t strictly between the first and last pair, so the result is
    // neither begin nor end and the pair before it exists.
    const auto it = std::upper_bound(anchors.begin(), anchors.end(), t,
                                     [&](double v, const voice::retune::Anchor& a) { return v < from(a); });
    const auto& b = *it;
    const auto& a = *(it - 1);
    const double span = from(b) - from(a);
    const double f = span > 0.0 ? (t - from(a)) / span : 0.0;
    return to(a) + f * (to(b) - to(a));
}

// An edited note counts at the slightest overlap, an unedited one only when a single span covers
// at least half of it. For an unedited note from 1000 to 2000, a span from 1400 to 2200 covers 600
// and counts; one from 1600 covers 400 and does not. Spans are not added up.
bool overlapsAny(const std::vector<std::pair<int64_t, int64_t>>& spans, double begin, double end, bool edited)
{
    for (const auto& [b, e] : spans)
    {
        const double overlap = std::min(end, static_cast<double>(e)) - std::max(begin, static_cast<double>(b));
        if (overlap > 0.0 && (edited || overlap >= 0.5 * (end - begin)))
            return true;
    }
    return false;
}
} // namespace

void PitchLines::setTake(std::shared_ptr<const AnalysisResult> take)
{
    shown = std::move(take);
    // The record compares the take by address, and a new take could get the address of one just
    // freed. Everything made from the old take must be emptied before rebuildLines runs, or it
    // would be reused. The held edits stay and are applied to the new take.
    levelMadeFrom = {};
    spans.clear();
    frames.clear();
    anchors = shown != nullptr ? RetunerCore::timeAnchors(*shown) : std::vector<voice::retune::Anchor> {};
    line.clear();
    lineValid = false;
    lineMadeFor.clear();
    rebuildLines();
}

bool PitchLines::setEdits(const std::map<int, NoteEdit>& edits)
{
    // Returns whether anything was rebuilt. Equal edits are still worked through again when some
    // are held but no valid line came of them.
    if (edits == held && (lineValid || held.empty()))
        return false;
    held = edits;
    rebuildLines();
    return true;
}

void PitchLines::setRender(std::shared_ptr<const Retuned> render)
{
    rendered = std::move(render);
    computeLevelCurve();
}

bool PitchLines::renderIsOfTake() const
{
    // True implies that both pointers are set; computeLevelCurve and editedNoteFlags rely on this
    // when they read from rendered.
    return rendered != nullptr && shown != nullptr && rendered->madeFrom(shown);
}

double PitchLines::editOf(int note) const
{
    if (shown == nullptr || note < 0 || static_cast<size_t>(note) >= shown->notes.size())
        return 0.0;
    // A note without an edit is passed on with null. An index outside the take has already given
    // 0.
    const auto it = held.find(note);
    return editedPitch(shown->notes[static_cast<size_t>(note)], it != held.end() ? &it->second : nullptr).cents();
}

double PitchLines::shownPitch(int note) const
{
    if (shown == nullptr || note < 0 || static_cast<size_t>(note) >= shown->notes.size())
        return 0.0;
    const auto it = held.find(note);
    return editedPitch(shown->notes[static_cast<size_t>(note)], it != held.end() ? &it->second : nullptr).pitch();
}

const std::vector<double>& PitchLines::pitchFrames()
{
    // Made on first use and kept until setTake clears it. A negative length counts as zero, which
    // still asks for two frames.
    if (frames.empty() && shown != nullptr)
        frames = RetunerCore::framePitch(
            *shown, static_cast<size_t>(std::floor(std::max(0.0, shown->length) / voice::kFrameSeconds)) + 2);
    return frames;
}

void PitchLines::rebuildLines()
{
    // Must come before the early return below: that one only tells whether the drawn line is
    // current, while the level curve depends on other inputs.
    computeLevelCurve();
    const auto map = drawnMap();
    if (lineValid && map == lineMadeFor)
        return;
    lineMadeFor = map;
    // Stays false if there is no take or nothing to draw; editedValue then hands pitches back
    // unchanged.
    lineValid = false;
    line.clear();
    if (shown == nullptr || map.empty())
        return;
    const auto& pitch = pitchFrames();
    const auto shapes = RetunerCore::noteShapes(*shown, map, nullptr);
    std::vector<double> target, keep, formant, levelDb;
    std::vector<unsigned char> edited;
    voice::retune::targetCurve(pitch, shapes, target, edited, keep, formant, levelDb, &spans);
    line.assign(target.size(), 0.0f);
    // A frame left at 0 has no edited pitch, and editedValue reads it that way. The others go from
    // hertz to MIDI note numbers, 440 Hz becoming 69.
    for (size_t i = 0; i < target.size(); ++i)
        if (i < edited.size() && edited[i] != 0 && target[i] > 0.0)
            line[i] = static_cast<float>(voice::hzToMidi(target[i]));
    lineValid = true;
}

void PitchLines::computeLevelCurve()
{
    const bool ofRender = renderIsOfTake();
    LevelInputs inputs { shown.get(), held, ofRender ? rendered->levelDb.get() : nullptr,
                         ofRender ? rendered->noise : std::vector<Retuned::NoiseSpan> {}, true };
    // Take and rendered level are compared by address, edits and noise spans by content. An
    // emptied record has made unset and so never matches, which forces a fresh curve.
    auto same = [](const LevelInputs& a, const LevelInputs& b) {
        const auto sameSpan = [](const Retuned::NoiseSpan& x, const Retuned::NoiseSpan& y) {
            return x.first == y.first && x.end == y.end && x.kind == y.kind && x.note == y.note;
        };
        return a.made && b.made && a.take == b.take && a.levelDb == b.levelDb && a.edits == b.edits &&
               std::equal(a.noise.begin(), a.noise.end(), b.noise.begin(), b.noise.end(), sameSpan);
    };
    if (same(inputs, levelMadeFrom))
        return;
    levelMadeFrom = std::move(inputs);
    std::vector<float> curve;
    if (shown != nullptr && !held.empty())
    {
        const auto& pitch = pitchFrames();
        const bool ofTake = renderIsOfTake();
        const auto shapes =
            RetunerCore::noteShapes(*shown, held,
                                    ofTake && rendered->levelDb != nullptr ? rendered->levelDb.get() : nullptr);
        std::vector<double> target, keep, formant, levelDb;
        std::vector<unsigned char> edited;
        voice::retune::targetCurve(pitch, shapes, target, edited, keep, formant, levelDb, &spans);
        curve.assign(levelDb.begin(), levelDb.end());
        if (ofTake)
            for (const auto& span : rendered->noise)
            {
                const auto it = held.find(span.note);
                if (it == held.end())
                    continue;
                // Kind 1 follows the note's sibilants gain, any other kind its breaths gain. The
                // gain is added to the frames from first up to but not including end, cut to the
                // curve's length: -6 over a span from 10 to 14 lowers frames 10 to 13 by 6.
                const double gain = span.kind == 1 ? it->second.sibilants : it->second.breaths;
                const auto end = std::min<int64_t>(span.end, static_cast<int64_t>(curve.size()));
                for (int64_t f = std::max<int64_t>(0, span.first); f < end; ++f)
                    curve[static_cast<size_t>(f)] += static_cast<float>(gain);
            }
        // A curve that changes nothing is stored as empty, the same as having no edits.
        if (std::all_of(curve.begin(), curve.end(), [](float v) { return v == 0.0f; }))
            curve.clear();
    }
    // The generation goes up only when the values differ, not on each recomputation.
    if (curve != level)
    {
        level = std::move(curve);
        ++levelGen;
    }
}

std::vector<char> PitchLines::editedNoteFlags() const
{
    if (shown == nullptr)
        return {};
    if (held.empty() && (rendered == nullptr || rendered->edits.empty()))
        return {};
    if (rendered != nullptr && rendered->madeFrom(nullptr))
        return {};
    const size_t n = shown->notes.size();
    std::vector<char> flags(n, 0);
    bool any = false;
    // Without a render of this take, no edit can be heard yet, so each note with an edit is
    // flagged. An empty result stands for no flags at all.
    if (!renderIsOfTake())
    {
        for (const auto& [note, edit] : held)
            if (note >= 0 && static_cast<size_t>(note) < n)
                flags[static_cast<size_t>(note)] = any = true;
        return any ? flags : std::vector<char> {};
    }
    // A failed piece leaves the take playing as sung, just as a pending one
    // does: the note's new sound is not there, so it is marked until a render
    // succeeds (a render reporting failure as done would hide it).
    auto unedited = rendered->pending;
    // The list is a copy, so appending the failed pieces leaves the render itself untouched.
    unedited.insert(unedited.end(), rendered->failed.begin(), rendered->failed.end());
    if (held == rendered->edits && unedited.empty())
        return {};
    const double rate = rendered->sampleRate;
    for (size_t i = 0; i < n; ++i)
    {
        const int note = static_cast<int>(i);
        const auto mine = held.find(note);
        const auto theirs = rendered->edits.find(note);
        // Pending when the edit exists on one side only, which includes one removed since the
        // render, or when both have one and they differ.
        bool pending = (mine == held.end()) != (theirs == rendered->edits.end()) ||
                       (mine != held.end() && !(mine->second == theirs->second));
        if (!pending && rate > 0.0)
        {
            const auto& nn = shown->notes[i];
            // The pieces are counted in samples and notes in seconds, hence the rate; without a
            // positive rate this check is skipped.
            pending = overlapsAny(unedited, rate * nn.start, rate * (nn.start + nn.length), mine != held.end());
        }
        flags[i] = pending ? 1 : 0;
        any = any || pending;
    }
    return any ? flags : std::vector<char> {};
}

double PitchLines::sungTime(double t) const
{
    return throughPairs(anchors, t, false);
}

double PitchLines::currentTime(double sung) const
{
    return throughPairs(anchors, sung, true);
}

double PitchLines::editedValue(double t, double pitch) const
{
    if (!lineValid)
        return pitch;
    const auto i = std::lround(t / voice::kFrameSeconds);
    if (i < 0 || static_cast<size_t>(i) >= line.size() || !(line[static_cast<size_t>(i)] > 0.0f))
        return pitch;
    const double e = line[static_cast<size_t>(i)];
    const double hz = static_cast<size_t>(i) < frames.size() ? frames[static_cast<size_t>(i)] : 0.0;
    const double s = hz > 0.0 ? voice::hzToMidi(hz) : pitch;
    // The edit is applied as a shift, so a pitch that differs from its frame keeps that
    // difference: 60.3 over a frame sung at 60.2 and edited to 62.2 gives 62.3. Where the frame
    // has no sung pitch, s equals pitch and the result is the line's own value.
    return pitch + (e - s);
}
