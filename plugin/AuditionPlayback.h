#pragma once

#include "render/Audition.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

/*
    Plays a clicked note on the audio thread, whether the DAW plays or not.
    The Audition thread prepares a sound for the note (its samples as edited,
    and a steady tone to hold while the mouse stays down) and publishes it as
    its newest sound; each block this picks the newest sound of the current
    audition up, plays its samples with a 4 ms attack, crossfades over 80 ms
    into the held tone (64 partials at the note's pitch) once the hold point
    is reached and holding is on, ends a held note after 8 s of tone, and
    fades out over 30 ms when the mouse is released.

    A new click (a new audition id) starts from nothing. A new sound of the
    same audition, the note prepared again while it sounds, takes over at the
    same position with a 15 ms crossfade from the one before.

    Sounds in use: the Audition thread never reuses the ring slot of a sound
    marked in its playingSound or fadingSound, and this class reads only
    marked sounds. A sound is marked before it is first read and checked to
    be still the newest after the mark (then the Audition thread either saw
    the mark or had not yet replaced the sound), and it stays marked until
    this class drops it. The two marks are a set, not roles: the sound that
    takes over is checked in the mark of the sound it drops, so the sound
    that keeps playing never loses its mark, even for an instant.

    Owner: the processor. run on the audio thread (the block engine calls it
    after the guide voice): no locks, no allocation, no waiting. No prepare
    step: the state is fixed in size and the rate comes with each block.
*/
class AuditionPlayback
{
public:
    static constexpr int maxPartials = 64;

    /** Every partial's phase at 0. */
    AuditionPlayback() noexcept;

    /** Adds the audition sound to the first n samples of each of the first
        outputChannels channels of buffer, at `level` (the linear click
        gain); rate is the project rate. holdOn is the "auditionHold"
        setting. Reads the Audition's id, request flag and newest sound once;
        clears the request flag after 8 s of held tone. [[ audio_thread ]]
        No locks, no allocation. */
    void run(juce::AudioBuffer<float>& buffer, int outputChannels, int n, double rate, Audition& audition, bool holdOn,
             float level) noexcept;

    // What the playback holds, for tests and diagnostics. [[ audio_thread ]]
    const Audition::Sound* getCurrentSound() const noexcept { return current; }
    const Audition::Sound* getPreviousSound() const noexcept { return previous; }
    double getPosition() const noexcept { return position; }
    float getEnvelope() const noexcept { return envelope; }
    float getHoldMix() const noexcept { return holdMix; }

private:
    void pickUp(Audition& audition, int32_t id) noexcept;
    void prepareTone(double glide) noexcept;
    void setTurns(double turns) noexcept;
    double heldTone(double rate, double glide) noexcept;
    /** heldTone for m (up to toneStretch) samples of the settled tone into
        tone[0 .. m): the steady partials only, the pitch not gliding. */
    void settledStretch(double* tone, int m) noexcept;
    static constexpr int toneStretch = 64;

    Audition::Sound* current = nullptr;
    Audition::Sound* previous = nullptr;
    std::atomic<Audition::Sound*>* currentMark = nullptr; // which of the Audition's two marks holds current
    double position = 0.0, previousPosition = 0.0;        // in sound samples
    float crossfade = 0.0f;                               // 0..1, from previous to current
    float envelope = 0.0f;                                // 0..1
    float holdMix = 0.0f;                                 // 0..1, from the samples to the held tone
    double holdTime = 0.0;                                // s of full held tone while the mouse is down
    double heldPitch = 0.0;                               // Hz, gliding to the sound's tone; 0 = not started
    static constexpr int partialGroup = 8;

    std::array<double, maxPartials> amplitudes {};     // of harmonics 1..64
    std::array<double, maxPartials> partialTargets {}; // the current sound's partials, 0 beyond them
    // Each partial's phase as a unit phasor (cos, sin): turning it by a
    // step is four products, where a sine per partial and sample would take
    // most of the block while a note is held.
    std::array<double, maxPartials> phaseCos {}, phaseSin {};
    // The rotation by one step of heldPitch / rate turns per sample for each
    // partial (turn*), and the same for the steady partials only (step*).
    std::array<double, maxPartials> turnCos {}, turnSin {}, stepCos {}, stepSin {};
    double turnsPerStep = 0.0;
    // This block: 1 for a partial that sounds throughout, 0 for one silent
    // throughout or crossing the threshold; the crossing ones; the groups of
    // eight partials that may sound.
    std::array<double, maxPartials> steady {};
    std::array<int, maxPartials> crossing {};
    int crossingCount = 0;
    int toneGroups = 0;
    // Whether every partial's amplitude already stands at the point its glide
    // no longer moves (the usual case while a note is held), and then each
    // partial's steady x amplitude: the block skips the glide.
    bool amplitudesSettled = false;
    std::array<double, maxPartials> settledWeight {};
    int32_t lastId = 0; // the audition id seen last
};
