#pragma once

// The track's generated harmony voices, each sung by a Retuner of its own.
//
// A voice is fed the lead voice's take and a note-edit map derived note by
// note from the lead's edits: the note moved by the voice's interval within
// the key, slightly detuned (even voices up, odd voices down, so two voices of
// one character never beat against each other in the same direction), a
// little louder the higher it goes (0.17 dB per semitone up), its sibilants
// and breaths pulled down (a harmony singer does not double them), and its
// rendered span widened by up to 150 ms into the voiced scoop around the
// note, never past its neighbours. Doubles (interval 0) get a delay and a
// slow random timing wobble, so they sound like a second take rather than a
// copy.
//
// update() is one step of the take upkeep, once per timer tick: it keeps the
// records in step with the voices, the take, the lead's edits and the key,
// rebuilds a voice's map only when one of those changed and sends it only
// when it differs from the one sent before. The audio path reads the mix
// values (atomics) and the wobble curve through the harmony mix snapshot.
//
// Threads: update, harmoniesRendered and the statics are [[ message_thread ]];
// gather runs under snapshotMutex ([[ message_thread ]] or an offline
// render's thread); the mix values are atomics read from [[ any_thread ]].
// `harmonyRenders` grows only under snapshotMutex, with room for four made in
// the constructor; records live as long as their owner.

#include "editing/HarmonyVoice.h"
#include "model/NoteEdit.h"
#include "render/Retuner.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

/** One harmony voice's renderer and mix values. */
struct HarmonyRender
{
    /** Which shared object was sent: the same live object, not just the same
        address. */
    struct Sent
    {
        std::weak_ptr<const void> weak;
        const void* raw = nullptr;

        template <typename T>
        bool is(const std::shared_ptr<T>& p) const
        {
            return p != nullptr && raw == p.get() && !weak.expired();
        }
        template <typename T>
        void set(const std::shared_ptr<T>& p)
        {
            weak = p;
            raw = p.get();
        }
        void clear()
        {
            weak.reset();
            raw = nullptr;
        }
    };

    Retuner retuner;               ///< renders the voice; shares the lead's scale cache
    Sent sentResult, sentAudio;    ///< the result and take audio last handed to it
    int64_t heldResultId = 0;      ///< id of the result the Retuner holds (0 = none)
    uint64_t voicesVersion = 0;    ///< the voices' version at the last map build
    int64_t leadRequest = 0;       ///< the lead's request number at the last map build
    int32_t keyCode = -2;          ///< the key at the last map build (-2: never built)
    std::map<int, NoteEdit> edits; ///< the map last sent

    std::atomic<float> gain { 0.0f };             ///< linear, mute and solo applied
    std::atomic<float> gainIgnoringSolo { 0.0f }; ///< linear, mute applied
    std::atomic<float> delayMs { 0.0f };          ///< fixed delay
    std::atomic<float> pan { 0.0f };              ///< -1..+1
    std::atomic<float> wobbleMs { 0.0f };         ///< wobble amplitude; 0 = none

    std::shared_ptr<const std::vector<float>> wobble; ///< delay in samples per 10 ms frame; under snapshotMutex
    double wobbleAmplitudeKey = -1.0;                 ///< wobbleMs x take rate the curve was made for
    int64_t wobbleLength = 0;                         ///< values the curve was made with
};

/** One harmony voice as its record offers it to the mix (read under
    snapshotMutex). */
struct MixSource
{
    std::shared_ptr<const Retuned> render; ///< its Retuner's published render (may be null)
    float gain = 0.0f;
    float gainIgnoringSolo = 0.0f;
    float pan = 0.0f; ///< -1..+1
    float delayMs = 0.0f;
    float wobbleMs = 0.0f; ///< 0 = no wobble
    std::shared_ptr<const std::vector<float>> wobble;
};

/** The harmony voices in use, gathered for one mix. */
struct MixSources
{
    std::array<MixSource, 4> voices;
    size_t count = 0; ///< voices in use (at most 4)
    bool anySolo = false;
};

/** What the harmony step reads of the track on one tick. */
struct HarmonyStepInputs
{
    std::shared_ptr<const AnalysisResult> result; ///< the lead's current result (may be null)
    std::shared_ptr<std::vector<float>> audio;    ///< the lead's take audio (may be null)
    double rate = 0.0;                            ///< the take rate, Hz
    const std::map<int, NoteEdit>* leadEdits = nullptr;
    int64_t leadRequest = 0; ///< the lead's request number
    const std::vector<HarmonyVoice>* voices = nullptr;
    uint64_t voicesVersion = 0;
    int32_t trackScale = -1;                                       ///< the track's ScaleCode; negative = none chosen
    double playPosition = 0.0;                                     ///< take seconds, as the lead's
    bool hostPlaying = false;                                      ///< as the lead's gate
    std::shared_ptr<const voice::retune::NoisePhones> noisePhones; ///< for the current result, or null
    std::shared_ptr<Retuner::ScaleCache> scaleCache;               ///< the lead's
};

class HarmonyRenders
{
public:
    static constexpr int kMaxVoices = 4;

    HarmonyRenders();
    ~HarmonyRenders();

    /** The harmony step of the take upkeep. [[ message_thread ]] */
    void update(const HarmonyStepInputs& in, std::mutex& snapshotMutex);

    /** The voices in use for the harmony mix; call under snapshotMutex. */
    void gather(MixSources& sources) const;

    /** Every voice in use has its current edits rendered (true with none). */
    bool harmoniesRendered() const;

    /** The key the voices move in: the track's scale when one is chosen, else
        the result's key when it was found (+12 for minor), else -1. */
    static int32_t harmonyKey(int32_t trackScale, const AnalysisResult& result);

    /** The note-edit map of voice `voiceIndex` (v) over `result` from the
        lead's edits, in `key`. `framePitch` is the take's pitch per 10 ms
        frame (trunc(length / 0.01) + 1 values), or empty when the result has
        no pitch line; without it the margins stay the lead's. */
    static std::map<int, NoteEdit> voiceMap(const AnalysisResult& result, const std::map<int, NoteEdit>& leadEdits,
                                            const HarmonyVoice& v, int voiceIndex, int32_t key,
                                            const std::vector<double>& framePitch);

    /** The wobble curve of voice `voiceIndex`: `count` delays in samples, one
        per 10 ms frame, a smoothed random walk with its peak at
        `amplitudeSamples`. */
    static std::vector<float> wobbleCurve(double amplitudeSamples, size_t count, int voiceIndex);

    std::vector<std::unique_ptr<HarmonyRender>> harmonyRenders; ///< one per voice ever in use, in voice order
    std::atomic<int> harmonyCount { 0 };                        ///< records in use
    uint64_t harmonyChanges = 0; ///< bumped by every map rebuild and dropped record; [[ message_thread ]]
    std::atomic<bool> anySolo { false };
};
