/*
 * Turns snapshots of the DAW feed's state into text: a user-facing hint about what to change in
 * the DAW, and one log line of counters, peaks, take match and harmony voices. The diagnosis runs
 * through an ordered chain of checks and returns the first sentence that fits, or an empty string.
 * Its result is meant to be handed to the line builder, which appends it last. Nothing is
 * remembered between calls, so all timing comes from the stamps in the reading and the caller's
 * clock.
 */
#include "plugin/StatusLine.h"

#include "editing/HarmonyVoice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
// Limits tested with < are one above the longest age accepted: 1501 admits 1500 ms.
constexpr uint32_t kFeedingMs = 1501;      // a block within this long: the DAW is feeding
constexpr uint32_t kSaidPlayingMs = 1001;  // a block said playing within this long
constexpr uint32_t kRecentSoundMs = 2000;  // sound within this long counts as sound now
constexpr uint32_t kNotPlayingMs = 3001;   // no block said playing for this long
constexpr uint32_t kPositionMs = 1001;     // a timeline position within this long
constexpr uint32_t kLongPlayMs = 10000;    // playing this long without sound is suspicious
constexpr double kHeardSeconds = 5.0;      // heard this much without sound is suspicious
constexpr float kSilence = 1e-7f;          // the peaks' floor: -140 dBFS

// Zero means never. The unsigned subtraction survives the millisecond counter's wrap: then =
// 4294967000 and now = 500 give an age of 796 ms.
bool within(uint32_t now, uint32_t then, uint32_t limit)
{
    return then != 0 && now - then < limit;
}

juce::String format(const char* fmt, auto... args)
{
    // Longer text is cut at 511 bytes, so the line is built from separately formatted pieces.
    char text[512];
    std::snprintf(text, sizeof(text), fmt, args...);
    return juce::String::fromUTF8(text);
}
} // namespace

juce::String dawFeedDiagnosis(const FeedReading& f, uint32_t now, HostKind host)
{
    if (f.fileMode || f.takeComposed || !f.listening)
        return {};
    const bool fl = host == HostKind::flStudio;
    const bool feeding = f.blocks >= 1 && within(now, f.lastBlockMs, kFeedingMs);
    const bool saidPlaying = within(now, f.lastSaidPlayingMs, kSaidPlayingMs);
    const uint32_t sound = f.lastSoundMs;
    // The rate test guards the division; 240000 samples at 48000 Hz make exactly 5 s and count.
    const bool heard5 = f.heardStart >= 0 && f.rate > 0.0 &&
                        static_cast<double>(f.heardEnd - f.heardStart) / f.rate >= kHeardSeconds;
    const bool result = f.hasResult;

    const juce::String noSound =
        fl ? "FL Studio plays, but no sound reaches this insert: in the vocal clip's channel settings set Mixer "
             "track to this insert"
           : "The DAW plays, but no sound reaches this plugin: it sits on a track the vocal is not sent to";

    if (feeding)
    {
        if (sound == 0 && heard5)
            return noSound;
        // The last sound came before this run of playing began.
        const bool soundBeforeRun = sound - f.playingSinceMs >= 0x80000001u;
        // The unsigned difference read as "earlier than": sound at 1000 and a run begun at 3000
        // give 4294965296, above the half-range mark, so the sound is older. With no result yet,
        // the hint then appears from 13000 on. Sound at 5000 gives 2000 and holds it back.
        if (saidPlaying && (!result || sound == 0) && f.playingSinceMs != 0 &&
            now - f.playingSinceMs >= kLongPlayMs && (sound == 0 || soundBeforeRun))
            return noSound;
        const bool soundNow = sound != 0 && now - sound <= kRecentSoundMs;
        // From 1001 to 3000 ms after the last playing block neither flag is true, so a short gap
        // in the DAW's report brings no message.
        const bool notSaidPlaying = f.lastSaidPlayingMs == 0 || now - f.lastSaidPlayingMs >= kNotPlayingMs;
        if (soundNow && !saidPlaying && !result && notSaidPlaying)
        {
            if (within(now, f.lastPositionMs, kPositionMs))
                return fl ? "Sound comes in, but FL Studio does not say it plays: play the song from the transport in "
                            "SONG mode"
                          : "Sound comes in, but the DAW does not say it plays: play from the DAW's transport";
            return "Sound comes in, but the DAW gives no place on its timeline: nothing can be kept";
        }
        return {};
    }
    // Without a feed, silence is normal once there is both a result and some earlier sound;
    // lacking either, the user is told.
    if (!(result && sound != 0))
        return fl ? "FL Studio sends this plugin no audio: is its mixer insert on (not bypassed)?"
                  : "The DAW sends this plugin no audio yet: play the track (or select it)";
    return {};
}

juce::String intervalName(int interval)
{
    return harmonyIntervalName(interval);
}

juce::String statusLine(const StatusReading& r, const juce::String& diagnosis)
{
    // Keeps a rate of 0 from dividing by zero. An unset start of -1 prints as -0.00 at 48 kHz.
    const double perSecond = std::max(r.rate, 1.0);
    // The floor keeps log10 away from zero; a peak of 0.5 reads about -6.0.
    const auto db = [](float x) { return 20.0f * std::log10(std::max(x, kSilence)); };
    auto line = format("blocks: %lld (offline %lld, said playing %lld), timeline %.2f..%.2f s, heard %.2f..%.2f s, "
                       "listening %d, input peak %.1f dBFS, kept peak %.1f dBFS, %d in",
                       static_cast<long long>(r.blocks), static_cast<long long>(r.offlineBlocks),
                       static_cast<long long>(r.saidPlayingBlocks),
                       static_cast<double>(r.lowestTimelineStart) / perSecond,
                       static_cast<double>(r.highestTimelineEnd) / perSecond,
                       static_cast<double>(r.heardStart) / perSecond, static_cast<double>(r.heardEnd) / perSecond,
                       r.listening ? 1 : 0, static_cast<double>(db(r.inputPeak)), static_cast<double>(db(r.keptPeak)),
                       r.inputChannels);
    line += TakeMatch::statusText(r.match);

    if (r.voices != nullptr && !r.voices->empty())
    {
        line += format(", harmonies %d (settled %d, bypass %d", static_cast<int>(r.voices->size()),
                       r.harmoniesSettled ? 1 : 0, r.harmoniesBypass ? 1 : 0);
        line += ")";
        if (r.mix == nullptr)
            line += " none playing";
        else
        {
            if (r.mix->solo)
                line += " solo";
            // Mix entries pair with the voice list by index. With three entries and two voices,
            // the third has no partner and prints as "Double" without solo or mute.
            for (size_t k = 0; k < r.mix->voices.size(); ++k)
            {
                const auto& v = r.mix->voices[k];
                const HarmonyVoice* voice = k < r.voices->size() ? &(*r.voices)[k] : nullptr;
                const auto name = voice != nullptr ? intervalName(voice->interval) : juce::String("Double");
                // A missing render shows as NO, rate 0 and pieces -1, which tells it from a render
                // with 0 pieces. The name stays a local because its raw pointer must live through
                // the call.
                line += format(" [%s%s%s gain %.2f rt %s rate %.0f/%.0f pieces %d spans %d delay %lld]",
                               name.toRawUTF8(), voice != nullptr && voice->solo ? " solo" : "",
                               voice != nullptr && voice->mute ? " muted" : "", static_cast<double>(v.gain),
                               v.render != nullptr ? "yes" : "NO", v.render != nullptr ? v.render->sampleRate : 0.0,
                               r.rate, v.render != nullptr ? static_cast<int>(v.render->pieces.size()) : -1,
                               static_cast<int>(v.spans.size()), static_cast<long long>(v.delaySamples));
            }
        }
    }
    if (diagnosis.isNotEmpty())
        line += " | " + diagnosis;
    return line;
}
