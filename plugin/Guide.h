#pragma once

#include "plugin/GuideReverb.h"
#include "voicelib/notes/VoiceTypes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <vector>

struct AnalysisResult;
struct EditedNotes;

/*
    The guide voice: the track's notes sung back by a small synthesised voice,
    so the user hears the notes as transcribed or edited next to (or instead
    of) the singing. The window's mix decides how loud it is; an offline
    bounce never carries it.

    Four voices. A note starts a voice at its start (the first free voice, or
    the one with the lowest envelope); the voice follows the note's pitch
    curve (the render's target pitch when the notes are edited, else the sung
    line), centred on the note's key by the median of the curve over the
    note's middle, so a sharp singer's guide still sings the key with the
    singer's movement. Where no curve exists it sings the key with a gentle
    5.3 Hz vibrato that fades in after 0.18 s. Each voice is three additive
    oscillators (fundamental, 0.22 second, 0.07 third harmonic) detuned by
    -4 and +4 cents for width, left = centre + low, right = centre + high; a
    decaying breath noise through an 1800 Hz band-pass gives the onset, a
    2600 Hz one-pole low-pass softens the tone, and a small reverb
    (GuideReverb, juce::Reverb's room to the bit) places it.

    The block is worked in chunks of the scratch size (max(512, block size)).
    A chunk that does not continue the last one (a seek, a loop, the first
    block after a reset) releases every voice and walks the notes from the
    first: a note already sounding with more than 50 ms to run starts at
    once, so a seek into a long note is heard.

    The next note to start is an index into the notes, which is only
    meaningful for the notes it was found in. Notes that change while the
    guide plays on (a join, split or removal before the playhead, the
    Edited/Original switch, a transcription arriving) come with another
    snapshot: the next note is then found again, as the first that starts
    after the last sample sung, and the voices sounding sing on to their
    ends. (An index kept across them skipped notes still to come, or started
    notes long past at once.)

    Owner: the processor. prepare on the message thread (it allocates the
    scratch and the reverb's delay lines); run and reset on the audio thread
    inside the block engine's snapshot lock, which keeps the notes and curve
    it reads alive. No locks, no allocation, no waiting on the audio thread.
*/

/** One of the four voices. Start values: inactive, not releasing, end 0, note
    pitch and pitch 60, everything else 0. Its three oscillators' phases and
    its breath live beside the records in Guide, where the twelve
    oscillators of a sample run together in vector lanes. */
struct GuideVoice
{
    bool active = false;
    bool releasing = false;    // fading out after the note's end or a jump
    double end = 0.0;          // timeline time at which the note ends, s
    double notePitch = 60.0;   // the note's key, MIDI
    double pitch = 60.0;       // the current, glided pitch, MIDI
    double offset = 0.0;       // median deviation of the curve from the key over the note, -1..+1 semitones
    double envelope = 0.0;     // 0..1
    double age = 0.0;          // time since the voice started, s
    double vibratoPhase = 0.0; // turns, 0..1
};

class Guide
{
public:
    /** The notes the guide sings and the pitch curve it follows, pointing into
        the caller's snapshot (which must outlive the pass). */
    struct Sheet
    {
        const voice::Note* notes = nullptr; // in start order; start and length in take seconds
        size_t noteCount = 0;
        double takeOffset = 0.0;      // the take's start on the timeline, s
        const float* curve = nullptr; // Hz per frame, 0 = unvoiced; null = no curve
        size_t curveLength = 0;
        double curveStart = 0.0; // timeline time of curve[0], s
        double curveStep = 0.01; // frame spacing, s
        /** Raised by the caller whenever the notes may have changed (a new
            snapshot of them): with `notes`, what tells the guide that the
            notes it walked are no longer these. */
        uint64_t notesVersion = 0;
    };

    /** What the guide sings: with edits (the snapshot `edited`, null when
        there are none) and playOriginal off, the edited notes and the
        render's target pitch (one value per 10 ms from the take's start);
        otherwise the transcription's own notes and sung pitch line (f0).
        Points into both, which the caller keeps alive through the pass.
        [[ audio_thread ]] No allocation. */
    static Sheet sheetFor(const AnalysisResult& adopted, const EditedNotes* edited, bool playOriginal) noexcept;

    /** Sets the reverb's default room at 44.1 kHz. [[ message_thread ]] */
    Guide();

    /** The rate, coefficients, scratch (max(512, samplesPerBlock) per side),
        the reverb's room, and every voice and filter to its start value.
        [[ message_thread ]] Allocates. */
    void prepare(double sampleRate, int samplesPerBlock);

    /** Adds the guide voice to the first n samples of `buffer`: with one
        output channel the mean of left and right into channel 0, with two or
        more left into 0 and right into 1. The gain goes linearly from
        lastGain at the block's first sample towards gain (lastGain + (gain -
        lastGain) * j / n at sample j). blockStartSec is the block's timeline
        time. Returns false when it added nothing (no notes, nothing to add
        to, or not prepared). [[ audio_thread ]] No locks, no allocation. */
    bool run(juce::AudioBuffer<float>& buffer, int outputChannels, double blockStartSec, int n, float lastGain,
             float gain, const Sheet& sheet) noexcept;

    /** Every voice, the low-pass, the band-passes and the reverb to rest;
        the next chunk walks the notes again. The noise generator and the
        next-note index carry on. [[ audio_thread ]] No locks, no allocation. */
    void reset() noexcept;

    /** The voice records, for tests and diagnostics. [[ audio_thread ]] */
    const std::array<GuideVoice, 4>& getVoices() const noexcept { return voices; }

private:
    struct BandPass
    {
        double s1 = 0.0, s2 = 0.0;
    };

    void walkNotes(double t0, const Sheet& sheet) noexcept;
    /** Whether `sheet` holds other notes than the ones nextNote indexes. */
    bool notesChanged(const Sheet& sheet) const noexcept;
    /** nextNote for `sheet`: the first note starting after the last sample
        sung; the voices stay as they are. */
    void findNextNote(const Sheet& sheet) noexcept;
    void startVoice(const voice::Note& note, const Sheet& sheet) noexcept;
    double curveOffset(double startSec, double lengthSec, double key, const Sheet& sheet) noexcept;
    void renderChunk(float* left, float* right, double t0, int m, const Sheet& sheet) noexcept;
    void fillCurve(double* curveMidi, double t0, int m, const Sheet& sheet) noexcept;
    double bandPass(BandPass& state, double x) const noexcept;
    double nextNoise() noexcept;

    double rate = 44100.0;
    double attack = 0.0, release = 0.0, glide = 0.0; // one-pole coefficients for 30 ms, 80 ms, 15 ms
    double lowPass = 0.0;                            // one-pole coefficient at 2600 Hz
    double bpB0 = 0.0, bpB2 = 0.0, bpA1 = 0.0, bpA2 = 0.0;

    static constexpr size_t voiceCount = 4;
    static constexpr size_t laneCount = 3 * voiceCount; // oscillator lanes: low 0..3, centre 4..7, high 8..11

    std::array<GuideVoice, voiceCount> voices {};
    std::array<double, laneCount> oscillatorPhases {}; // turns, 0..1, lane = oscillator * 4 + voice
    std::array<double, voiceCount> breath {};          // per voice exp(-age / 40 ms), carried sample to sample
    std::array<double, voiceCount> keyHz {};           // per voice the note's key in Hz
    size_t nextNote = 0;
    // The notes nextNote indexes: their first record, count and version.
    const voice::Note* walkedNotes = nullptr;
    size_t walkedCount = 0;
    uint64_t walkedVersion = 0;
    double lastGuideTime = -1.0; // end of the last chunk, s; -1 after a reset
    std::array<double, 2048> medianScratch {};
    double smoothedLeft = 0.0, smoothedRight = 0.0;
    BandPass noiseLeft, noiseRight;
    uint32_t noiseState = 0;
    GuideReverb reverb;
    std::vector<float> leftScratch, rightScratch;
    std::vector<double> curveScratch; // per chunk sample, the curve's pitch (MIDI; -1 = none)

    JUCE_DECLARE_NON_COPYABLE(Guide)
};
