/*
 * Feeds results, trait curves and phone lines into one TakeTraits and turns qualifying takes into
 * changes of a learnt voice profile. Both setResult and setTraits measure and then try to learn,
 * so the two may arrive in either order: learnProfile gives up until the trait curves point at the
 * held result. Vowels take their own path, from setPhones to learnVowels. Changes are closures
 * handed to saveVoiceProfile, and the methods that make them load the profile first if that has
 * not happened yet.
 */
#include "analysis/LaneMeasures.h"

#include "base/Settings.h"

namespace
{
constexpr double kShortestTeachingTake = 5.0; // s
}

LaneMeasures::LaneMeasures(juce::File profileFile) : profileFile_(std::move(profileFile)) {}

void LaneMeasures::setResult(std::shared_ptr<const AnalysisResult> result)
{
    take.setResult(std::move(result));
    measureTake();
    learnProfile();
}

void LaneMeasures::setTraits(std::shared_ptr<const RetunerTraits> traits)
{
    take.setTraits(std::move(traits));
    measureTake();
    learnProfile();
}

void LaneMeasures::setPhones(std::shared_ptr<const Analysis::PhoneLine> phones)
{
    take.setPhones(std::move(phones));
    if (take.result != nullptr && take.phones != nullptr)
        learnVowels();
}

void LaneMeasures::measureTake()
{
    take.measureTake();
}

void LaneMeasures::resetMeasures()
{
    take.resetMeasures();
}

void LaneMeasures::learnProfile()
{
    const std::shared_ptr<const AnalysisResult> result = take.result;
    if (result == nullptr || take.traits == nullptr || take.traits->result != result.get() ||
        profile.lastLearned == result->id)
        return;
    if (!learningOn())
        return;
    if (!profile.loaded)
        loadVoiceProfile();
    // A take refused here is not marked as learnt, so a later call may still accept it. Writing
    // !(x >= 0.0) refuses NaN as well as negative means.
    if (!result->soloVoriz || result->length < kShortestTeachingTake || result->notes.empty() ||
        !(take.airMean >= 0.0) || !(take.toneMean >= 0.0) || !(take.ringMean >= 0.0))
        return;
    profile.lastLearned = result->id;
    const juce::String key = takeKey(*result);
    saveVoiceProfile([&](VoiceProfile& p) { return learnTake(p, take, key); });
}

void LaneMeasures::learnVowels()
{
    const std::shared_ptr<const AnalysisResult> result = take.result;
    if (!learningOn() || result == nullptr || !result->soloVoriz || result->length < kShortestTeachingTake ||
        result->notes.empty())
        return;
    if (!profile.loaded)
        loadVoiceProfile();
    // There is no lastLearned test on this path, so a repeated phone line gets this far; the key
    // is what identifies the take to learnTakeVowels.
    const juce::String key = takeKey(*result);
    saveVoiceProfile([&](VoiceProfile& p) { return learnTakeVowels(p, take, key); });
}

void LaneMeasures::useTakeAsReference()
{
    if (!take.measured || take.result == nullptr)
        return;
    if (!profile.loaded)
        loadVoiceProfile();
    const juce::String name =
        juce::String::fromUTF8(take.result->name.c_str(), static_cast<int>(take.result->name.size()));
    saveVoiceProfile([&](VoiceProfile& p) {
        takeAsReference(p, take, name);
        return true;
    });
}

void LaneMeasures::setCompare(int compare)
{
    jassert(compare >= 0 && compare <= 2);
    if (compare < 0 || compare > 2)
        return;
    if (!profile.loaded)
        loadVoiceProfile();
    if (compare == profile.compare)
        return;
    saveVoiceProfile([compare](VoiceProfile& p) {
        // Tested again because `p` is the file's latest profile, which another window may already
        // have given this choice.
        if (p.compare == compare)
            return false;
        p.compare = compare;
        return true;
    });
}

void LaneMeasures::loadVoiceProfile()
{
    // The read replaces the whole profile, so this id is carried across it; otherwise a reload
    // would let the same result past learnProfile's first test again.
    const int64_t lastLearned = profile.lastLearned;
    profile = profileFile_.read();
    profile.loaded = true;
    profile.lastLearned = lastLearned;
}

bool LaneMeasures::saveVoiceProfile(const std::function<bool(VoiceProfile&)>& change)
{
    return profileFile_.update(profile, change);
}

int LaneMeasures::hasVoiceProfile()
{
    loadVoiceProfile();
    return profile.takes;
}

void LaneMeasures::forgetVoiceProfile()
{
    profileFile_.remove();
    profile = VoiceProfile {};
    profile.loaded = true;
}

bool LaneMeasures::learningOn()
{
    return Settings::instance().file->getBoolValue("learnProfile", true);
}
