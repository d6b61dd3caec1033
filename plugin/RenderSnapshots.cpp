/*
 * Builds what playback and display read, and swaps it in whole. The costly work, such as edited
 * notes and harmony spans, is done outside the spin lock, which is held just to copy or swap
 * shared state. What is built depends on the adopted analysis: a render counts only when it was
 * made from that very object, because its edits are numbered by that analysis's notes. Replaced
 * snapshots are carried out of the locked stretch, so that freeing them does not keep a reader
 * waiting.
 */
#include "plugin/RenderSnapshots.h"

#include "model/EditedPitch.h"
#include "model/ScaleFunctions.h"
#include "render/Retuner.h"
#include "voicelib/notes/Units.h"

#include <algorithm>
#include <cmath>

namespace
{
using voice::kFrameSeconds;
// At 10 ms a frame this is at most 80 ms on each side.
constexpr int kWidenFrames = 8;        // frames a span may grow into silence on each side
constexpr double kMergeGap = 0.06;     // s: spans closer than this join
constexpr double kFadeSeconds = 0.015; // fade at each span edge
// A gap of exactly 60 ms computed in floating point may come out a hair
// below; it still counts as 60 ms.
constexpr double kMergeTolerance = 1e-9;

using Spans = std::vector<std::pair<int64_t, int64_t>>;

// The spans, the fade length and the samples per frame are left out on purpose: they follow from
// the render, the wobble and the analysis, and the spans are not worked out yet when this is
// asked.
bool sameEntry(const HarmonyMix::Voice& a, const HarmonyMix::Voice& b)
{
    return a.render == b.render && a.gain == b.gain && a.gainIgnoringSolo == b.gainIgnoringSolo &&
           a.delaySamples == b.delaySamples && a.panLeft == b.panLeft && a.panRight == b.panRight &&
           a.wobble == b.wobble;
}
} // namespace

bool madeFrom(const Retuned& render, const std::shared_ptr<const AnalysisResult>& result)
{
    if (result == nullptr || render.result != result.get())
        return false;
    // The same address could be a new result where a freed one lived; the
    // weak reference tells the object apart.
    return !render.resultRef.owner_before(result) && !result.owner_before(render.resultRef) &&
           !render.resultRef.expired();
}

std::shared_ptr<const EditedNotes> RenderSnapshots::makeEditedNotes(const Retuned& r, const AnalysisResult& result)
{
    auto made = std::make_shared<EditedNotes>();
    made->notes = result.notes;
    for (const auto& [k, e] : r.edits)
    {
        // An edit whose number has no note is passed over: with three notes, only 0 to 2 are
        // taken.
        if (k < 0 || static_cast<size_t>(k) >= made->notes.size())
            continue;
        auto& note = made->notes[static_cast<size_t>(k)];
        note.pitch = editedPitch(note, &e).pitch();
        note.key = static_cast<int32_t>(std::round(note.pitch));
    }
    made->pitchHz.reserve(r.targetMidi.size());
    for (float m : r.targetMidi)
        made->pitchHz.push_back(m > 0.0f ? static_cast<float>(voice::midiToHz(m)) : 0.0f);
    return made;
}

// The mutex is held from start to end, so two publishers cannot interleave between reading the
// adopted result and swapping. A null render, or the one already playing, changes nothing and
// leaves the version as it is.
void RenderSnapshots::publishEditedNotes(std::shared_ptr<const Retuned> r)
{
    const std::lock_guard<std::mutex> lock(snapshotMutex);
    std::shared_ptr<const AnalysisResult> adoptedCopy;
    {
        const juce::SpinLock::ScopedLockType publish(publishLock);
        if (r == nullptr || r == playingRender)
            return;
        // This copy keeps the analysis alive while the notes are built outside the spin lock.
        adoptedCopy = adoptedResult;
    }

    std::shared_ptr<const EditedNotes> made;
    // Without edits, or for a render of another analysis, `made` stays null, and that null is
    // swapped in too, so the notes of the previous render do not linger.
    if (adoptedCopy != nullptr && madeFrom(*r, adoptedCopy) && !r->edits.empty())
        made = makeEditedNotes(*r, *adoptedCopy);

    // Swapped in under the spin lock; the old snapshots die after it.
    {
        const juce::SpinLock::ScopedLockType publish(publishLock);
        // The hold ends only when the new render does not come from the held analysis, or when
        // that analysis is gone; another render of the same analysis leaves it standing.
        if (renderHeld.load())
        {
            const auto held = heldResult.lock();
            if (held == nullptr || !madeFrom(*r, held))
                renderHeld.store(false);
        }
        std::swap(playingRender, r);
        leadPieceHint = 0;
        std::swap(editedNotes, made);
        ++notesVersion;
    }
}

// Reads the current mix and swaps in the new one under two separate spin locks and takes no mutex
// itself, so calls must not overlap: the later swap would discard the other's mix.
void RenderSnapshots::publishHarmonyMixLocked(const MixSources& sources)
{
    std::shared_ptr<const AnalysisResult> adoptedCopy;
    std::shared_ptr<const HarmonyMix> current;
    {
        const juce::SpinLock::ScopedLockType publish(publishLock);
        adoptedCopy = adoptedResult;
        current = harmonyMix;
    }

    const size_t n = std::min(sources.count, kMaxHarmonies);
    if (n == 0 && current == nullptr)
        return;

    auto mix = std::make_shared<HarmonyMix>();
    mix->solo = n >= 1 && sources.anySolo;
    // True only while the voice count, the solo state and each voice so far match the current mix.
    // It therefore also guarantees that current->voices[i] exists wherever it is read below.
    bool unchanged = current != nullptr && current->voices.size() == n && current->solo == mix->solo;

    for (size_t i = 0; i < n; ++i)
    {
        const auto& source = sources.voices[i];
        const auto& r = source.render;
        HarmonyMix::Voice entry;
        const bool usable = r != nullptr && adoptedCopy != nullptr && madeFrom(*r, adoptedCopy) &&
                            r->audio != nullptr && r->sampleRate > 0.0;
        if (usable)
        {
            entry.render = r;
            entry.gain = source.gain;
            entry.gainIgnoringSolo = source.gainIgnoringSolo;
            std::tie(entry.panLeft, entry.panRight) = panGains(source.pan);
            // At 48000 Hz a delay of 25 ms becomes 1200 samples, and the 15 ms fade below becomes
            // 720; the fade is kept at 1 sample or more.
            entry.delaySamples = static_cast<int64_t>(std::round(r->sampleRate * source.delayMs / 1000.0));
            entry.fadeSamples = std::max<int64_t>(static_cast<int64_t>(std::round(r->sampleRate * kFadeSeconds)), 1);
            if (source.wobbleMs > 0.0f && source.wobble != nullptr)
            {
                entry.wobble = source.wobble;
                // One frame is 10 ms, so 48000 Hz gives 480 samples.
                entry.samplesPerFrame = r->sampleRate / 100.0;
            }
        }
        else if (unchanged)
        {
            // The voice goes on playing its previous render.
            entry = current->voices[i];
            entry.spans.clear();
        }
        else
        {
            unchanged = false;
        }
        if (unchanged && !sameEntry(entry, current->voices[i]))
            unchanged = false;
        mix->voices.push_back(std::move(entry));
    }
    if (unchanged)
        return;

    // Worked out only once the mix is known to differ, so an unchanged call costs no span search.
    for (auto& entry : mix->voices)
        if (entry.render != nullptr && adoptedCopy != nullptr)
            entry.spans = harmonySpans(*entry.render, *adoptedCopy);

    // No voices publish null, not an empty mix; the early return at the top relies on this to see
    // that there is nothing to remove.
    std::shared_ptr<const HarmonyMix> published = n == 0 ? nullptr : std::move(mix);
    {
        const juce::SpinLock::ScopedLockType publish(publishLock);
        std::swap(harmonyMix, published);
        // The hints were positions in the old mix, so they go back to 0 under the same lock as the
        // swap.
        harmonyPieceHints.fill(0);
        harmonySpanHints.fill(0);
    }
}

std::shared_ptr<const AnalysisResult> RenderSnapshots::adopted()
{
    const juce::SpinLock::ScopedLockType publish(publishLock);
    return adoptedResult;
}

// The old analysis ends up in the parameter and is released after the lock. The playing render and
// the edited notes are left as they are.
void RenderSnapshots::setAdopted(std::shared_ptr<const AnalysisResult> result)
{
    {
        const juce::SpinLock::ScopedLockType publish(publishLock);
        std::swap(adoptedResult, result);
        ++notesVersion;
    }
}

std::shared_ptr<const Retuned> RenderSnapshots::playing()
{
    const juce::SpinLock::ScopedLockType publish(publishLock);
    return playingRender;
}

ComposedTake RenderSnapshots::composedTake()
{
    const juce::SpinLock::ScopedLockType publish(publishLock);
    return composed;
}

void RenderSnapshots::setComposed(ComposedTake take)
{
    {
        const juce::SpinLock::ScopedLockType publish(publishLock);
        std::swap(composed, take);
    }
}

// Finds where a harmony voice sounds, in samples at the render's rate. Each edited note gives its
// stretch with margins, widened into neighbouring silence; noises tied to edited notes add their
// own; close stretches are then joined. Without a pitch curve nothing is widened.
std::vector<std::pair<int64_t, int64_t>> RenderSnapshots::harmonySpans(const Retuned& r, const AnalysisResult& result)
{
    // The take's pitch and its breath and breath-phone frames, on 10 ms frames.
    std::vector<double> pitch;
    std::vector<uint8_t> busy;
    size_t frames = 0;
    if (!result.f0.empty() && result.length > 0.0)
    {
        // One frame is added for the part begun last: 1.234 s gives 123 + 1 = 124 frames.
        frames = static_cast<size_t>(result.length / kFrameSeconds) + 1;
        pitch = Retuner::framePitch(result, frames);
        busy.assign(frames, 0);
        std::copy_n(result.breathMask.begin(), std::min(frames, result.breathMask.size()), busy.begin());
        for (const auto& noise : r.noise)
            if (noise.kind == 2)
                for (int64_t f = std::max<int64_t>(noise.first, 0); f < noise.end && f < static_cast<int64_t>(frames);
                     ++f)
                    busy[static_cast<size_t>(f)] = 1;
    }
    const auto frameCount = static_cast<int64_t>(frames);
    // Reads the pitch unchecked, so callers test the frame's range first.
    const auto silent = [&](int64_t f) {
        return pitch[static_cast<size_t>(f)] <= 0.0 &&
               (static_cast<size_t>(f) >= busy.size() || busy[static_cast<size_t>(f)] == 0);
    };

    std::vector<double> previousEnds, nextStarts;
    noteNeighbours(result, previousEnds, nextStarts);

    std::vector<std::pair<double, double>> spans;
    for (const auto& [k, e] : r.edits)
    {
        if (k < 0 || static_cast<size_t>(k) >= result.notes.size())
            continue;
        const auto& note = result.notes[static_cast<size_t>(k)];
        double start = note.start - e.marginBefore;
        double end = note.start + note.length + e.marginAfter;
        if (!pitch.empty())
        {
            // The tiny addition keeps a start that computes a hair below a frame border from
            // slipping one frame back. From 0.305 s, frame 30, the first frame tried is 29, which
            // moves the start to 0.29; eight silent frames reach 0.22. The first frame with sound,
            // or one starting before the previous note's end, stops the walk.
            auto f = static_cast<int64_t>(std::floor(start / kFrameSeconds + 1e-9));
            for (int step = 0; step < kWidenFrames; ++step)
            {
                if (!(f - 1 >= 0 && f - 1 < frameCount && silent(f - 1) &&
                      static_cast<double>(f - 1) * kFrameSeconds >= previousEnds[static_cast<size_t>(k)]))
                    break;
                start = static_cast<double>(f - 1) * kFrameSeconds;
                --f;
            }
            // The mirror image: an end of 0.505 s rounds up to frame 51, which, if silent and
            // clear of the next note, moves the end to 0.52.
            auto g = static_cast<int64_t>(std::ceil(end / kFrameSeconds - 1e-9));
            for (int step = 0; step < kWidenFrames; ++step)
            {
                if (!(g >= 0 && g < frameCount && silent(g) &&
                      static_cast<double>(g + 1) * kFrameSeconds <= nextStarts[static_cast<size_t>(k)]))
                    break;
                end = static_cast<double>(g + 1) * kFrameSeconds;
                ++g;
            }
        }
        spans.emplace_back(start, end);
    }
    // The noise's end frame is exclusive: frames 20 to 26 give 0.20 to 0.26 s. These stretches are
    // not widened.
    for (const auto& noise : r.noise)
        if (noise.kind == 1 && noise.note >= 0 && r.edits.count(noise.note) != 0)
            spans.emplace_back(static_cast<double>(noise.first) * kFrameSeconds,
                               static_cast<double>(noise.end) * kFrameSeconds);

    // The join below compares with the last merged span only, so it needs the spans in order of
    // their starts.
    std::sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<double, double>> merged;
    for (const auto& span : spans)
    {
        // A span ending at 0.50 and one starting at 0.54 join, while a start at 0.56 stays apart.
        // The larger end is kept because a later span may lie wholly inside the earlier one.
        if (!merged.empty() && span.first - merged.back().second < kMergeGap - kMergeTolerance)
            merged.back().second = std::max(merged.back().second, span.second);
        else
            merged.push_back(span);
    }

    Spans out;
    out.reserve(merged.size());
    for (const auto& [start, end] : merged)
        out.emplace_back(static_cast<int64_t>(std::round(start * r.sampleRate)),
                         static_cast<int64_t>(std::round(end * r.sampleRate)));
    return out;
}
