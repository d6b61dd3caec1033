#pragma once

#include "model/TakeWords.h"
#include "model/AnalysisResult.h"
#include "model/Syllables.h"
#include "editing/HarmonyVoice.h"
#include "model/NoteEdit.h"
#include "project/EmbeddedTake.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

/*
    What one plug-in instance keeps in the DAW project, as a plain record: the
    project values, the DAW tempo changes it heard, and, with a transcription,
    the transcription with its syllables and phones, the note edits, the
    harmony voices, the take (embedded or as pictures) and a few trailing
    identifiers. writeProjectState turns it into the "TVST" bytes (version 40),
    readProjectState turns the bytes of any version back into it.

    Taking one is meant to be cheap for the processor: the transcription, the
    syllables, the phones and the take's samples are shared pointers to the
    immutable records it already holds; the edits and voices are small values
    copied on the thread that owns them. A record is then written on any
    thread without touching the processor again.
*/

/** Bytes of one spectrum frame, and the largest take the state embeds
    (larger takes are kept as pictures), in both directions of the format. */
constexpr size_t projectSpectrumFrameBytes = 200;
constexpr int64_t largestEmbeddedTakeBytes = 0x3FFFFFFF;

/** The per-project values (atomics on the processor). */
struct ProjectValues
{
    bool captureOn = true;      ///< the "Capture" button
    float mix = 0.0f;           ///< 0 the track's own singing .. 1 the guide voice; 0.5 both at full level
    bool spectrumShown = false; ///< the header's "Spectrum" button
    int32_t stripHeight = 200;  ///< pixels of the strips under the roll
    bool midiSnap = false;      ///< MIDI export snaps notes
    bool midiBend = false;      ///< MIDI export writes pitch bend
    bool midiVelocity = true;   ///< MIDI export writes velocities
    bool followPlayhead = true; ///< the roll follows the playhead
    int32_t tempoSource = 0;    ///< 0 the DAW, 1 the singer, 2 fixed
    double fixedTempo = 120.0;  ///< bpm, 20..400
    int32_t beatsPerBar = 0;    ///< chosen by the user; 0 = as read from the singing
    bool spareViewFlag = true;  ///< kept and restored, read by nothing else
    bool spectrumView = true;   ///< the spectrum strip under the roll
    int32_t scale = -1;         ///< the track's ScaleCode; negative = none chosen
};

/** One tempo change the DAW played (the processor's tempo map entry). */
struct TempoChange
{
    double time = 0.0;     ///< project time, s
    double ppq = 0.0;      ///< quarter-note position at that time
    double bpm = 120.0;    ///< quarter notes per minute
    double barStart = 0.0; ///< quarter-note position of the bar's start
    int32_t numerator = 4;
    int32_t denominator = 4;
};

struct ProjectState
{
    /** The version this system writes. */
    static constexpr int32_t currentVersion = 40;
    /** The largest link pairing number a state keeps: the host parameter
        carries N / 100,000, so 1 .. 100,000. */
    static constexpr int32_t largestPairingNumber = 100000;

    ProjectValues values;
    std::vector<TempoChange> tempoChanges; ///< in time order
    /** The companion link's pairing number, kept from version 40 on beside the
        host parameter that also carries it (a host that does not restore the
        parameter, or restores it late, still gets the number back). Writing:
        the number the parameter carries as the host knows it (the host's
        last value, or a number the instance drew and told it), 0 when it
        carries none. Reading: the number the state carries, 0 when it
        carries none (before version 40, or a value outside
        1 .. largestPairingNumber). Written after the project values, so a
        state without a transcription keeps it too. */
    int32_t pairingNumber = 0;

    /** The transcription; null = none (the state then ends after the values). */
    std::shared_ptr<const AnalysisResult> result;
    /** Written only when made for `result` (their result pointer is it). */
    std::shared_ptr<const Syllables> syllables;
    /** Written only when phones.resultId is result->id. A state read back
        gives resultId 0: the result is numbered when it is installed. */
    TakePhones phones;
    /** The note edits of `result`, keyed by note index. Records equal to the
        defaults are not written. */
    std::map<int, NoteEdit> edits;
    /** At most four are kept on reading. */
    std::vector<HarmonyVoice> voices;
    /** The companion clip list the take was laid out from: 64 lower-case hex
        digits, or empty. */
    juce::String linkSignature;
    /** Writing: the opened audio file's fingerprint (file mode), or 0.
        Reading: the fingerprint the state was saved with (version 39 on), or 0. */
    uint64_t fileFingerprint = 0;

    /** Writing: the take to embed, set by the processor only when it may embed
        the take it holds (the "embedTake" setting is on, the take is captured
        rather than opened or composed, its real audio is present and the
        current render belongs to `result`). Ignored without samples or rate. */
    TakeAudio embedTake;
    /** Reading: the take the state brought along, decoded. Writing: such a
        take held by the processor, passed on unchanged when nothing is
        embedded and it lasts as long as `result` (within 0.5 s). */
    std::shared_ptr<const Embedded> embedded;
    /** Writing: the take's audio comes back by other means (file mode, a take
        composed from ARA regions, or a take-cache file), so no pictures are
        written. */
    bool takeAudioElsewhere = false;

    /** A state of a newer version, kept byte for byte; when set, writing gives
        exactly these bytes and nothing else. */
    std::shared_ptr<const juce::MemoryBlock> newerState;
};
