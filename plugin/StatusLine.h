#pragma once

// The instance's status line in the log, and the diagnosis of the DAW's feed.
//
// The line says what the DAW fed the instance (blocks, offline and playing
// ones, the timeline span, what was heard and kept, the input's and the kept
// audio's peaks), how the input matches the take, how the harmony voices
// play, and, when something looks wrong with the feed, a sentence telling
// the user what to change in the DAW. Those sentences name FL Studio's own
// settings when the host is FL Studio, which is the host kind (an argument,
// so tests can ask for either).
//
// Pure functions of their readings; the housekeeping timer gathers the
// readings and writes the line. [[ any_thread ]]

#include "editing/HarmonyVoice.h"
#include "plugin/RenderSnapshots.h"
#include "plugin/TakeMatch.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

/** The host, as far as the diagnosis's wording goes. */
enum class HostKind
{
    other,
    flStudio
};

/** What the diagnosis reads (Clock::millis times, 0 = never). */
struct FeedReading
{
    bool fileMode = false;
    bool takeComposed = false;
    bool listening = false; ///< capture on
    int64_t blocks = 0;
    uint32_t lastBlockMs = 0;
    uint32_t lastSaidPlayingMs = 0;
    uint32_t lastSoundMs = 0;
    uint32_t lastPositionMs = 0;
    uint32_t playingSinceMs = 0;
    int64_t heardStart = -1; ///< samples; -1 = nothing heard
    int64_t heardEnd = 0;
    double rate = 0.0;       ///< the project rate
    bool hasResult = false;  ///< the analysis holds a transcription
};

/** What the DAW should change, or empty when all looks well. */
juce::String dawFeedDiagnosis(const FeedReading& feed, uint32_t nowMs, HostKind host);

/** What the status line reads beside the diagnosis. */
struct StatusReading
{
    int64_t blocks = 0, offlineBlocks = 0, saidPlayingBlocks = 0;
    int64_t lowestTimelineStart = -1, highestTimelineEnd = 0; ///< samples
    int64_t heardStart = -1, heardEnd = 0;                    ///< samples
    double rate = 0.0;                                        ///< the project rate
    bool listening = false;
    float inputPeak = 0.0f; ///< linear
    float keptPeak = 0.0f;  ///< linear
    int inputChannels = 0;
    TakeMatch::Status match;
    const std::vector<HarmonyVoice>* voices = nullptr; ///< the harmony voices (may be empty)
    bool harmoniesSettled = true;
    bool harmoniesBypass = false;
    std::shared_ptr<const HarmonyMix> mix; ///< the published harmony mix, or null
};

/** The whole line: counters, match, harmonies, and " | " + the diagnosis
    when there is one. */
juce::String statusLine(const StatusReading& reading, const juce::String& diagnosis);

/** The name of a harmony interval in scale steps ("3rd above", "Double",
    "Octave below"; "Above" or "Below" for the others). */
juce::String intervalName(int interval);
