/*
 * Brings a take to a new sample rate and puts a captured one back into the capture. The resample
 * functions build fresh vectors from the shared old audio and pass its pointer along as the
 * source, so the receiver can tell which take the result belongs to. The follower runs such work
 * on one thread at a time, joining the previous one before it starts the next.
 */
#include "project/RateFollowing.h"

#include "voicelib/frontend/Resample.h"

#include <cmath>
#include <system_error>

std::vector<float> resampledTo(const std::vector<float>& samples, double oldRate, double newRate)
{
    if (oldRate != newRate && oldRate > 0.0 && newRate > 0.0)
        return voice::resampleHq(samples.data(), samples.size(), oldRate, newRate);
    return samples;
}

ResampledTake resampleComposedTake(const RateChange& change)
{
    ResampledTake out;
    out.source = change.audio;
    out.oldRate = change.oldRate;
    out.newRate = change.newRate;
    out.audio = std::make_shared<std::vector<float>>(
        change.audio != nullptr ? resampledTo(*change.audio, change.oldRate, change.newRate) : std::vector<float> {});
    if (change.second != nullptr)
        out.second = std::make_shared<std::vector<float>>(resampledTo(*change.second, change.oldRate, change.newRate));
    return out;
}

ResampledTake resampleCapturedTake(const RateChange& change)
{
    ResampledTake out;
    out.source = change.audio;
    out.oldRate = change.oldRate;
    out.newRate = change.newRate;
    out.audio = std::make_shared<std::vector<float>>(
        change.audio != nullptr ? resampledTo(*change.audio, change.oldRate, change.newRate) : std::vector<float> {});
    out.second = std::make_shared<std::vector<float>>();
    // Both signals go through the same conversion, so equal lengths going in keep them lined up.
    if (change.audio != nullptr && change.second != nullptr && change.second->size() == change.audio->size())
        *out.second = resampledTo(*change.second, change.oldRate, change.newRate);
    return out;
}

std::pair<int64_t, int64_t> refillCapture(CaptureChunks& chunks, HeardMap& heard, double takeOffset, double rate,
                                          const std::vector<float>& audio, const std::vector<float>& second,
                                          const std::function<bool(int)>& makeSlot)
{
    // A take can start before the timeline: an offset of -0.5 s at 48,000 Hz gives -24,000, and
    // 96,000 samples then cover 0 to 72,000 if the capacity allows.
    const auto first = static_cast<int64_t>(std::round(takeOffset * rate));
    const int64_t n = std::max<int64_t>(first, 0);
    const int64_t l = std::min<int64_t>(chunks.capacity(), first + static_cast<int64_t>(audio.size()));
    // Leaves before the heard map is touched, so earlier marks stay when nothing can be laid.
    if (n >= l)
        return { n, l };
    const auto laid = chunks.lay(first, audio, second.size() == audio.size() ? &second : nullptr, makeSlot);
    heard.heardStart = laid.first;
    heard.heardEnd = laid.second;
    heard.markHeard(laid.first, laid.second, true, rate);
    return laid;
}

juce::String rateStatusText(const juce::String& status, double newRate, double oldRate)
{
    // " · the project": the middle dot is U+00B7.
    const auto marker = juce::String::fromUTF8(" \xc2\xb7 the project");
    const int cut = status.indexOf(marker);
    const auto kept = cut >= 0 ? status.substring(0, cut) : status;
    return kept + marker + " runs at " + juce::String(newRate / 1000.0, 1) + " kHz now: the take (heard at " +
           juce::String(oldRate / 1000.0, 1) + " kHz) resampled, its edits sung again";
}

//==============================================================================
RateFollower::RateFollower() : starter([](std::function<void()> body) { return std::thread(std::move(body)); }) {}

// Destroying a std::thread that is still joinable ends the program, hence the join.
RateFollower::~RateFollower()
{
    join();
}

void RateFollower::join()
{
    if (resampler.joinable())
        resampler.join();
}

bool RateFollower::start(std::function<void()> body, juce::String& error)
{
    // Assigning over a joinable thread would also end the program. The caller waits here until the
    // earlier body has finished.
    join();
    try
    {
        resampler = starter(std::move(body));
        return true;
    }
    catch (const std::system_error& e)
    {
        error = e.what();
    }
    catch (const std::exception& e)
    {
        error = e.what();
    }
    return false;
}

void RateFollower::setStarter(ThreadStarter s)
{
    starter = std::move(s);
}
