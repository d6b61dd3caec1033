#pragma once

// What the plug-in has learnt of the singer's usual voice over takes: the
// usual Air, Tone and Ring lane means and vibrato, the usual values of the
// five card traits, the usual overtone ladder over all vowels and per vowel,
// and an optional reference take the user picked. The lanes draw the usual
// values as the "you, usually" line; the tone card compares the take with the
// usual or with the reference.
//
// Learning is a running mean per group of values: a take's value x moves the
// usual value v to (v * w + x) / (w + 1), w = min(takes learnt before, 30). Up
// to 30 takes this is the plain mean; after that each new take weighs 1/31, so
// the profile follows a voice that changes over months. A take counts once by
// its key (length, note count, first start, last key), remembered for the last
// 64 takes in the file, so reopening a project does not count it again.
//
// The file is one JSON object on a single line (voiceProfileText gives the
// exact layout). Reading accepts any JSON object: members of the wrong shape
// leave their fields fresh, and every value is brought into its range (counts
// 0 or more, lane values 0..1, ladders -40..0 dB, compare 0..2), so a damaged
// or hand-edited file can neither divide by zero nor hand the card a choice
// it does not have.
//
// Plain values and functions; the file itself is VoiceProfileFile's.

#include "model/AnalysisResult.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>

struct TakeTraits;

struct VoiceProfile
{
    using Ladder = std::array<double, 10>; ///< harmonics 1 to 10, dB

    static constexpr int32_t kMaxKeys = 64;    ///< take keys kept per list
    static constexpr int32_t kFullWeight = 30; ///< takes after which a new one weighs 1/31
    static constexpr int32_t kToneVersion = 2; ///< of the five card traits as measured now

    int32_t takes = 0;                  ///< takes learnt for air, tone, ring and vibrato
    double air = 0.0;                   ///< usual Air mean, 0..1
    double tone = 0.0;                  ///< usual Tone mean, 0..1
    double ring = 0.0;                  ///< usual Ring mean, 0..1
    double vibratoRate = 0.0;           ///< Hz, 0 = none learnt
    double vibratoDepth = 0.0;          ///< cents either side, 0 = none learnt
    double effort = 0.0;                ///< usual mean of the pressed curve
    double steady = 0.0;                ///< usual mean of the steady curve
    double toneRing = 0.0;              ///< usual mean of the ringing curve
    double toneClarity = 0.0;           ///< usual mean of the clear curve
    double toneBright = 0.0;            ///< usual mean of the bright curve
    int32_t toneTakes = 0;              ///< takes learnt for the five curves
    Ladder ladder {};                   ///< usual overtone ladder
    int32_t ladderTakes = 0;            ///< takes learnt for the ladder
    bool hasReference = false;          ///< a reference take is set
    juce::String referenceName;         ///< its name, at most 28 characters
    std::array<double, 5> reference {}; ///< its trait means: ringing, pressed, clear, bright, steady
    double referenceVibrato = std::numeric_limits<double>::quiet_NaN(); ///< its vibrato depth, cents; NaN unknown
    double referenceAir = std::numeric_limits<double>::quiet_NaN();     ///< its Air mean; NaN unknown
    bool hasReferenceLadder = false;
    Ladder referenceLadder {};
    int32_t compare = 1;                   ///< the card compares with: 0 nothing, 1 the usual, 2 the reference
    std::array<Ladder, 6> vowelLadders {}; ///< usual ladder per vowel class 1..5 (a, e, i, o, u); 0 unused
    std::array<int32_t, 6> vowelTakes {};  ///< takes learnt per vowel class
    std::array<bool, 6> hasReferenceVowel {};
    std::array<Ladder, 6> referenceVowels {};
    juce::StringArray vowelSeen; ///< keys of takes whose vowels were learnt, oldest first
    juce::StringArray seen;      ///< keys of takes learnt, oldest first
    bool loaded = false;         ///< the file was read (or the profile forgotten) by this owner; not kept
    int64_t lastLearned = 0;     ///< id of the last result that passed the learning tests; not kept
};

/** The key a take is known by: its length with three decimals, its note
    count, its first note's start with three decimals and its last note's
    key, joined by ":" (e.g. "12.340:57:0.210:64"). The result must have notes. */
juce::String takeKey(const AnalysisResult& result);

/** v = (v * w + x) / (w + 1) with w = min(count, 30). */
void learnValue(double& value, double x, int32_t count);

/** Learns a measured take's lane means, vibrato, card traits and ladder under
    `key`. False (nothing changed) when the key was learnt already. The caller
    has checked that the take may teach (solo, long enough, lanes measured). */
bool learnTake(VoiceProfile& profile, const TakeTraits& take, const juce::String& key);

/** Learns a take's vowel ladders under `key`. False (nothing changed) when
    the key was learnt already or the take has no vowel ladder. */
bool learnTakeVowels(VoiceProfile& profile, const TakeTraits& take, const juce::String& key);

/** Makes a measured take the reference, named `name` cut before its last "."
    and to 28 characters, and has the card compare with it. */
void takeAsReference(VoiceProfile& profile, const TakeTraits& take, const juce::String& name);

/** The file's text: one line of JSON, a blank after every ":" and ",", keys in
    their fixed order, optional groups only when set, NaN as null, doubles
    written so that they read back to the same value. UTF-8. */
std::string voiceProfileText(const VoiceProfile& profile);

/** Reads a file's text into `profile` (which should be fresh). False, and
    `profile` untouched, unless the text is one JSON object. Of each key list
    only the newest 64 keys are kept. */
bool readVoiceProfileText(const std::string& text, VoiceProfile& profile);
