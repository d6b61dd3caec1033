#pragma once

// The edited singing and the harmony voices as WAV files (32-bit float, one
// or two channels), for saving and for dragging into the DAW.
//
// Every file starts at the DAW timeline's zero, so that a file dropped at the
// project's start lines up with the take as it was sung: a take that starts
// U = round(rate x offset) samples into the timeline gets U samples of silence
// before it; one that starts before zero (U < 0) loses its first -U samples.
//
// The singing is the take plus the render's differences: left = mid + side +
// d, right = mid - side + d2 for a stereo take (d2 is the piece's second
// channel where it has one, else d), mid + d for a mono one. The harmonies are
// each voice's own output (take plus its render, delayed, wobbled and faded as
// the audio path plays it) at the voice's level, panned with equal power
// (centre = unity on both sides); mute and solo are not applied, since the
// file is the voices themselves.
//
// Threads: [[ message_thread ]] in the plug-in (the exports), [[ any_thread ]]
// as far as these functions go: they read only their arguments.

#include "editing/HarmonyVoice.h"
#include "model/PlayedMix.h"
#include "render/Retuned.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

/** How a take starting `takeOffsetSec` into the timeline is laid on it at
    `rate`: leading silence and samples dropped from its front. */
struct TimelinePlacement
{
    int64_t silence = 0; ///< samples of silence before the material
    int64_t dropped = 0; ///< samples cut from the material's front

    static TimelinePlacement of(double rate, double takeOffsetSec);
};

/** The take and the render the singing is made of. */
struct SingingSource
{
    const std::vector<float>* mid = nullptr;  ///< the take's mid signal; required
    const std::vector<float>* side = nullptr; ///< the side signal, or null (mono); used only as long as mid
    double rate = 0.0;                        ///< Hz
    const Retuned* render = nullptr;          ///< the render of this take's transcription, or null (as sung)
    double takeOffsetSec = 0.0;               ///< where the take starts on the timeline (0 in file mode)
};

/** The singing as edited, placed on the timeline: two channels with a side
    signal, else one; empty without samples or with a rate not above 0. */
juce::AudioBuffer<float> editedSinging(const SingingSource& source);

/** The harmony voices mixed into two channels, placed on the timeline. Voice
    i of `mix` is voice i of `voices` (extra entries on either side are not
    used); entries without a render or its audio are skipped, and so are those
    whose rate differs from the first usable entry's. `rate` receives that
    rate (0 when there is none, and the buffer is then empty). */
juce::AudioBuffer<float> mixedHarmonies(const HarmonyMix& mix, const std::vector<HarmonyVoice>& voices,
                                        double takeOffsetSec, double& rate);

/** One harmony voice alone, one channel, placed on the timeline at its
    entry's rate (`rate`); empty when the entry has no render or audio or its
    rate is not above 0. A voice at -100 dB or below gives silence. */
juce::AudioBuffer<float> harmonyAlone(const HarmonyMix::Voice& entry, const HarmonyVoice& voice, double takeOffsetSec,
                                      double& rate);

/** The name of voice `index`'s file without extension: prefix + " (harmony "
    + (index + 1) + ", " + its interval's name + ")". */
juce::String harmonyFileName(const juce::String& prefix, int index, int interval);

/** Writes `buffer` as a WAV file of 32-bit float samples at `rate` through a
    temporary sibling (an existing file is replaced only by a complete new
    one). Fails, naming why, for an empty buffer, a rate not above 0 or any
    file error. */
juce::Result writeWav(const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate);

/** Writes the singing as edited (editedSinging's samples, the same bytes as
    writeWav of that buffer) a block at a time, never holding the whole take
    a second time: a long take's export costs a block, not the take. Fails as
    writeWav does, naming why. */
juce::Result writeEditedSinging(const juce::File& file, const SingingSource& source);
