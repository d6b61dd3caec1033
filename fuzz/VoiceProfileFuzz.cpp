// The voice profile's file ("voice-profile.json", which every window of every
// instance reads and writes, and a user may edit or damage), then what
// learning does with it: whatever the reader accepts keeps at most 64 keys per
// list and its values in their ranges, learns one more take without growing a
// list past 64, and reads back the same once written.

#include "fuzz/FuzzTargets.h"

#include "analysis/TakeTraits.h"
#include "analysis/VoiceProfile.h"

#include <algorithm>
#include <cmath>

namespace svfuzz
{
namespace
{

std::string outOfRange(const VoiceProfile& p)
{
    const auto unit = [](double v) { return v >= 0.0 && v <= 1.0; };
    if (p.seen.size() > VoiceProfile::kMaxKeys || p.vowelSeen.size() > VoiceProfile::kMaxKeys)
        return "more than 64 keys in a list";
    if (p.takes < 0 || p.toneTakes < 0 || p.ladderTakes < 0 ||
        std::any_of(p.vowelTakes.begin(), p.vowelTakes.end(), [](int32_t n) { return n < 0; }))
        return "a negative count";
    if (!unit(p.air) || !unit(p.tone) || !unit(p.ring))
        return "a lane value outside 0..1";
    if (p.compare < 0 || p.compare > 2 || (p.compare == 2 && !p.hasReference))
        return "compare " + std::to_string(p.compare) + (p.hasReference ? "" : " without a reference");
    const auto inLadder = [](const VoiceProfile::Ladder& l) {
        return std::all_of(l.begin(), l.end(), [](double v) { return v >= -40.0 && v <= 0.0; });
    };
    if (!inLadder(p.ladder) || !inLadder(p.referenceLadder) ||
        !std::all_of(p.vowelLadders.begin(), p.vowelLadders.end(), inLadder))
        return "a ladder value outside -40..0 dB";
    return {};
}

/** A measured take that teaches every group. */
TakeTraits measuredTake()
{
    TakeTraits t;
    t.airMean = 0.5;
    t.toneMean = 0.25;
    t.ringMean = 0.75;
    t.measured = true;
    t.means = { -17.0, -8.0, 21.0, 2.5, 3.0 };
    t.ladder.fill(-10.0f);
    t.vowelLadders[1].fill(-12.0f);
    t.noteVibrato = { { 5.0, 40.0 } };
    return t;
}

} // namespace

std::string voiceProfile(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    VoiceProfile p;
    if (!readVoiceProfileText(text, p))
        return voiceProfileText(p) == voiceProfileText(VoiceProfile {}) ? std::string()
                                                                        : "a refused text changed the profile";
    if (auto wrong = outOfRange(p); !wrong.empty())
        return wrong + " as read";

    // Written and read back: the same text again.
    const std::string written = voiceProfileText(p);
    VoiceProfile back;
    if (!readVoiceProfileText(written, back))
        return "the written profile does not read back";
    if (voiceProfileText(back) != written)
        return "the profile changed when written and read back";

    static const TakeTraits take = measuredTake();
    learnTake(p, take, "fuzz take");
    learnTakeVowels(p, take, "fuzz take");
    if (auto wrong = outOfRange(p); !wrong.empty())
        return wrong + " after learning";
    if (p.seen.isEmpty() || p.seen[p.seen.size() - 1] != "fuzz take")
        return "the take learnt is not the newest key";
    return {};
}

} // namespace svfuzz
