#pragma once

// What the audio thread plays of the renders, as immutable snapshots.
//
// The audio thread must play the edited voice and the harmonies without ever
// waiting for the threads that make them, so everything it reads about a
// render reaches it as shared pointers to const objects, built off the audio
// thread and swapped in under a short spin lock:
//   - the lead voice's render that playback uses (`playingRender`) with the
//     notes as that render edits them (`editedNotes`),
//   - the harmony voices as they sound (`harmonyMix`),
//   - the take composed from ARA regions or read from a file (`composed`),
//     which the audio path plays from memory.
// The audio thread tries `publishLock` once per block; with it, it reads the
// pointers and its look-up hints directly and holds the lock to the block's
// end; without it, the block plays plain. Publishers hold the lock only to
// copy and swap pointers, and release the old snapshots after leaving it, so
// the audio thread never drops a last reference.
//
// Lock order: `snapshotMutex` (held while a snapshot is built) before
// `publishLock`.
//
// Threads: the publishers are [[ message_thread ]] (the take upkeep at every
// timer tick), and run on the bouncing thread during an offline render; the
// members marked "audio thread" are read and written only by whoever holds
// `publishLock` (the audio thread, for its hints).

#include "model/AnalysisResult.h"
#include "model/PlayedMix.h"
#include "project/HarmonyRenders.h"
#include "render/RenderRecords.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

/** True when `render` was made from that very result (the same live object). */
bool madeFrom(const Retuned& render, const std::shared_ptr<const AnalysisResult>& result);

class RenderSnapshots
{
public:
    static constexpr size_t kMaxHarmonies = 4;

    /** Held while a snapshot is built and published; before publishLock. */
    std::mutex snapshotMutex;
    /** Held only for pointer copies and swaps; the audio thread tries it once
        per block and keeps it to the block's end. */
    juce::SpinLock publishLock;

    // Guarded by publishLock.
    std::shared_ptr<const AnalysisResult> adoptedResult; ///< the result the snapshots are built against
    std::shared_ptr<const Retuned> playingRender;        ///< null until the first render is picked up
    std::shared_ptr<const EditedNotes> editedNotes;      ///< null: no edits, or another result's render
    std::shared_ptr<const HarmonyMix> harmonyMix;        ///< null: no harmony voices
    ComposedTake composed;                               ///< the take the audio path plays from memory
    /** Raised whenever adoptedResult or editedNotes is replaced: the notes
        the guide sings may have changed under its next-note index. */
    uint64_t notesVersion = 0;

    // The audio thread's look-up hints (reset by the publishers).
    size_t leadPieceHint = 0;
    std::array<size_t, kMaxHarmonies> harmonyPieceHints {};
    std::array<size_t, kMaxHarmonies> harmonySpanHints {};

    /** The lead render and harmonies are held silent (the take's audio changed
        under the render); cleared when a render of another result arrives. */
    std::atomic<bool> renderHeld { false };
    /** The result adopted when renderHeld was set. Guarded by publishLock. */
    std::weak_ptr<const AnalysisResult> heldResult;

    /** Picks up a new lead render `r` (its Retuner's published one): when it
        is not the playing one, it becomes playingRender together with the
        notes it edits (null when r has no edits or belongs to another result
        than adoptedResult). A null r changes nothing. */
    void publishEditedNotes(std::shared_ptr<const Retuned> r);

    /** Rebuilds the harmony mix and publishes it when something the audio
        thread uses changed. `gather(MixSources&)` fills in the voices in use;
        it runs under snapshotMutex, so it may read what the harmony step
        replaces under that mutex. */
    template <typename Gather>
    void publishHarmonyMix(Gather&& gather)
    {
        const std::lock_guard<std::mutex> lock(snapshotMutex);
        MixSources sources;
        gather(sources);
        publishHarmonyMixLocked(sources);
    }

    /** publishHarmonyMix with the sources already gathered; the caller holds
        snapshotMutex. */
    void publishHarmonyMixLocked(const MixSources& sources);

    /** A copy of adoptedResult. */
    std::shared_ptr<const AnalysisResult> adopted();
    /** Replaces adoptedResult (the completion callback's adoption). */
    void setAdopted(std::shared_ptr<const AnalysisResult> result);
    /** Copies of playingRender and the composed take. */
    std::shared_ptr<const Retuned> playing();
    ComposedTake composedTake();
    /** Replaces the composed take. */
    void setComposed(ComposedTake take);

    /** The [start, end) render samples where a harmony render `r` of result
        `result` sounds: each edited note's span with its margins, widened
        into up to 8 unvoiced, breath-free frames on either side (never past
        its neighbours), the sibilants of edited notes, merged across gaps of
        less than 60 ms. */
    static std::vector<std::pair<int64_t, int64_t>> harmonySpans(const Retuned& r, const AnalysisResult& result);

    /** The equal-power pan gains of a pan value (see ::panGains). */
    static std::pair<float, float> panGains(float pan) { return ::panGains(pan); }

    /** The notes of `result` as `r` edits them. */
    static std::shared_ptr<const EditedNotes> makeEditedNotes(const Retuned& r, const AnalysisResult& result);
};
