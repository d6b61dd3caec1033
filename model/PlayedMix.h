#pragma once

// The records of what the audio thread plays besides the take: the notes as
// the playing lead render edits them, the harmony voices as they sound, and a
// take composed in memory. The processor publishes them as immutable
// snapshots (plugin/RenderSnapshots); the exports read the same records, so
// they live below both.

#include "voicelib/notes/VoiceTypes.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

struct Retuned;

/** The notes as the playing render edits them, and its target pitch. Made with
    std::make_shared and never changed after publication. */
struct EditedNotes
{
    std::vector<voice::Note> notes; ///< the adopted result's notes, edited notes moved to their new pitch and key
    std::vector<float> pitchHz;     ///< the render's target pitch per 10 ms frame from the take's start, Hz; 0 = none
};

/** The harmony voices as the audio thread plays them. Made with
    std::make_shared and never changed after publication. */
struct HarmonyMix
{
    struct Voice
    {
        std::shared_ptr<const Retuned> render; ///< null = the voice is silent
        std::vector<std::pair<int64_t, int64_t>>
            spans;                     ///< [start, end) render samples where it sounds; sorted, disjoint
        float gain = 0.0f;             ///< linear, mute and solo applied
        float gainIgnoringSolo = 0.0f; ///< linear, mute applied (offline bounces)
        float panLeft = 1.0f;          ///< equal-power pan gains; 1, 1 at the centre
        float panRight = 1.0f;
        int64_t delaySamples = 0;                         ///< fixed delay, render samples
        int64_t fadeSamples = 1;                          ///< the 15 ms fade at each span edge, render samples
        std::shared_ptr<const std::vector<float>> wobble; ///< delay in samples per 10 ms frame, or null
        double samplesPerFrame = 0.0;                     ///< render rate / 100 with a wobble, else 0
    };

    std::vector<Voice> voices; ///< one per harmony voice in use, in voice order (at most 4)
    bool solo = false;         ///< some voice in use is soloed
};

/** A composed take: the mid and side signals at their rate. */
struct ComposedTake
{
    std::shared_ptr<const std::vector<float>> mid;  ///< mean of the channels, or null
    std::shared_ptr<const std::vector<float>> side; ///< (left - right) / 2, or null
    double rate = 44100.0;                          ///< Hz
};

/** The equal-power pan gains of a pan value -1..+1: (sqrt 2 cos a,
    sqrt 2 sin a) with a = (min(p, 1) + 1) pi / 4, a = 0 below -1. */
std::pair<float, float> panGains(float pan);
