#include "project/AudioExport.h"

#include "render/RenderLookup.h"
#include "project/FileReplace.h"
#include "voicelib/frontend/FiniteSamples.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace
{
/** Passes everything on to a stream it does not own. */
class ForwardingStream : public juce::OutputStream
{
public:
    explicit ForwardingStream(juce::OutputStream& targetToUse) : target(targetToUse) {}
    void flush() override { target.flush(); }
    bool setPosition(juce::int64 position) override { return target.setPosition(position); }
    juce::int64 getPosition() override { return target.getPosition(); }
    bool write(const void* data, size_t bytes) override { return target.write(data, bytes); }

private:
    juce::OutputStream& target;
};

/** A level in dB as the export's gain: 0 at -100 dB and below. */
float levelGain(double levelDb)
{
    return levelDb > -100.0 ? static_cast<float>(std::pow(10.0, levelDb / 20.0)) : 0.0f;
}

/** The entry as the export samples it: gain from the voice's level, solo and
    mute not applied. */
HarmonyMix::Voice exportEntry(const HarmonyMix::Voice& entry, const HarmonyVoice& voice)
{
    auto copy = entry;
    copy.gain = copy.gainIgnoringSolo = levelGain(voice.level);
    return copy;
}

bool usable(const HarmonyMix::Voice& entry)
{
    return entry.render != nullptr && entry.render->audio != nullptr;
}

/** How many output samples a voice reaches: its take, pushed later by its
    fixed delay and its largest wobble. */
int64_t voiceReach(const HarmonyMix::Voice& entry)
{
    auto reach = static_cast<int64_t>(entry.render->audio->size()) + std::max<int64_t>(entry.delaySamples, 0);
    if (entry.wobble != nullptr && !entry.wobble->empty())
    {
        const float most = *std::max_element(entry.wobble->begin(), entry.wobble->end());
        if (std::isfinite(most) && most > 0.0f)
            reach += static_cast<int64_t>(std::ceil(most));
    }
    return reach;
}

/** Channels of `material` (each `length` samples) laid on the timeline. */
juce::AudioBuffer<float> placed(const std::vector<const float*>& material, int64_t length,
                                const TimelinePlacement& where)
{
    const int64_t kept = std::max<int64_t>(length - where.dropped, 0);
    const int64_t total = where.silence + kept;
    if (material.empty() || total > std::numeric_limits<int>::max())
        return {};
    juce::AudioBuffer<float> out(static_cast<int>(material.size()), static_cast<int>(total));
    out.clear();
    for (size_t c = 0; c < material.size(); ++c)
        if (kept > 0)
            out.copyFrom(static_cast<int>(c), static_cast<int>(where.silence), material[c] + where.dropped,
                         static_cast<int>(kept));
    return out;
}
} // namespace

TimelinePlacement TimelinePlacement::of(double rate, double takeOffsetSec)
{
    const double u = std::round(rate * takeOffsetSec); // std::round: halves away from zero
    const int64_t samples = std::isfinite(u) ? static_cast<int64_t>(std::clamp(u, -9.0e15, 9.0e15)) : 0;
    return { std::max<int64_t>(samples, 0), std::max<int64_t>(-samples, 0) };
}

juce::AudioBuffer<float> editedSinging(const SingingSource& source)
{
    if (source.mid == nullptr || source.mid->empty() || !(source.rate > 0.0))
        return {};
    const auto& mid = *source.mid;
    const auto n = mid.size();
    const bool stereo = source.side != nullptr && source.side->size() == n;

    // The take's channels, then each piece's differences added over its span
    // (pieces are sorted and never overlap; outside them the difference is 0).
    std::vector<float> left(mid), right;
    if (stereo)
    {
        const auto& side = *source.side;
        right.resize(n);
        for (size_t k = 0; k < n; ++k)
        {
            left[k] = mid[k] + side[k];
            right[k] = mid[k] - side[k];
        }
    }
    if (source.render != nullptr)
        for (const auto& piece : source.render->pieces)
        {
            if (piece == nullptr || piece->start >= static_cast<int64_t>(n))
                continue;
            const int64_t from = std::max<int64_t>(piece->start, 0);
            const int64_t to =
                std::min<int64_t>(piece->start + static_cast<int64_t>(piece->samples.size()), static_cast<int64_t>(n));
            for (int64_t k = from; k < to; ++k)
            {
                const auto j = static_cast<size_t>(k - piece->start);
                const float d = piece->samples[j];
                left[static_cast<size_t>(k)] += d;
                if (stereo)
                    right[static_cast<size_t>(k)] += j < piece->other.size() ? piece->other[j] : d;
            }
        }

    std::vector<const float*> channels { left.data() };
    if (stereo)
        channels.push_back(right.data());
    return placed(channels, static_cast<int64_t>(n), TimelinePlacement::of(source.rate, source.takeOffsetSec));
}

juce::AudioBuffer<float> mixedHarmonies(const HarmonyMix& mix, const std::vector<HarmonyVoice>& voices,
                                        double takeOffsetSec, double& rate)
{
    rate = 0.0;
    std::vector<float> left, right;
    for (size_t i = 0; i < mix.voices.size() && i < voices.size(); ++i)
    {
        if (!usable(mix.voices[i]))
            continue;
        const double r = mix.voices[i].render->sampleRate;
        if (rate <= 0.0)
            rate = r;
        else if (r != rate)
            continue;

        const auto entry = exportEntry(mix.voices[i], voices[i]);
        const auto reach = static_cast<size_t>(voiceReach(entry));
        if (reach > left.size())
        {
            left.resize(reach, 0.0f);
            right.resize(reach, 0.0f);
        }
        const auto [panLeft, panRight] = panGains(static_cast<float>(voices[i].pan));
        size_t pieceHint = 0, spanHint = 0;
        for (size_t j = 0; j < left.size(); ++j)
        {
            const float h = renderedSampleAt(entry, static_cast<int64_t>(j), pieceHint, spanHint, false);
            left[j] += h * panLeft;
            right[j] += h * panRight;
        }
    }
    if (!(rate > 0.0) || left.empty())
    {
        rate = 0.0;
        return {};
    }
    return placed({ left.data(), right.data() }, static_cast<int64_t>(left.size()),
                  TimelinePlacement::of(rate, takeOffsetSec));
}

juce::AudioBuffer<float> harmonyAlone(const HarmonyMix::Voice& entry, const HarmonyVoice& voice, double takeOffsetSec,
                                      double& rate)
{
    rate = 0.0;
    if (!usable(entry) || !(entry.render->sampleRate > 0.0))
        return {};
    const auto sampled = exportEntry(entry, voice);
    std::vector<float> samples(static_cast<size_t>(voiceReach(sampled)));
    if (samples.empty())
        return {};
    size_t pieceHint = 0, spanHint = 0;
    for (size_t k = 0; k < samples.size(); ++k)
        samples[k] = renderedSampleAt(sampled, static_cast<int64_t>(k), pieceHint, spanHint, false);
    rate = entry.render->sampleRate;
    return placed({ samples.data() }, static_cast<int64_t>(samples.size()), TimelinePlacement::of(rate, takeOffsetSec));
}

juce::String harmonyFileName(const juce::String& prefix, int index, int interval)
{
    return prefix + " (harmony " + juce::String(index + 1) + ", " +
           juce::String::fromUTF8(harmonyIntervalName(interval).c_str()) + ")";
}

juce::Result writeWav(const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate)
{
    if (buffer.getNumChannels() < 1)
        return juce::Result::fail("there is nothing to write");
    if (!(rate > 0.0))
        return juce::Result::fail("the sample rate is unknown");

    return replaceFile(file, [&](juce::OutputStream& out) {
        // 32 bits: JUCE's WAV writer writes IEEE float samples at that depth.
        // The writer owns (and deletes) the stream it is given and finishes
        // the header in its destructor, so it gets a forwarder to `out` and
        // is gone before `out` is flushed and checked.
        juce::WavAudioFormat wav;
        auto forward = std::make_unique<ForwardingStream>(out);
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(forward.get(), rate, static_cast<unsigned>(buffer.getNumChannels()), 32, {}, 0));
        if (writer == nullptr)
            return false;
        forward.release();
        // No file of ours holds a sample that is not a number: a DAW or
        // player may take one for a full-scale click or stop on it. The
        // samples go through a scratch block, the buffer stays as it is.
        const int channels = buffer.getNumChannels();
        constexpr int kBlock = 65536;
        juce::AudioBuffer<float> scratch(channels, std::min(kBlock, std::max(buffer.getNumSamples(), 1)));
        bool wrote = true;
        for (int start = 0; wrote && start < buffer.getNumSamples(); start += kBlock)
        {
            const int count = std::min(kBlock, buffer.getNumSamples() - start);
            for (int c = 0; c < channels; ++c)
            {
                scratch.copyFrom(c, 0, buffer, c, start, count);
                voice::silenceNonFinite(scratch.getWritePointer(c), static_cast<size_t>(count));
            }
            wrote = writer->writeFromFloatArrays(scratch.getArrayOfReadPointers(), channels, count);
        }
        writer.reset();
        return wrote;
    });
}
