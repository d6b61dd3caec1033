#include "project/AudioExport.h"

#include "base/FileReplace.h"
#include "render/RenderLookup.h"
#include "voicelib/frontend/FiniteSamples.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace
{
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

/** The edited singing's size on the timeline: no channels when there is
    nothing to write (no samples, no rate, or more than a buffer holds). */
struct SingingShape
{
    int channels = 0;  ///< 2 with a side signal as long as the take, else 1
    int64_t total = 0; ///< timeline samples: the silence, then what is kept of the take
    TimelinePlacement where {};
};

SingingShape singingShape(const SingingSource& source)
{
    if (source.mid == nullptr || source.mid->empty() || !(source.rate > 0.0))
        return {};
    SingingShape shape;
    shape.where = TimelinePlacement::of(source.rate, source.takeOffsetSec);
    const auto n = static_cast<int64_t>(source.mid->size());
    shape.total = shape.where.silence + std::max<int64_t>(n - shape.where.dropped, 0);
    if (shape.total > std::numeric_limits<int>::max())
        return {};
    shape.channels = source.side != nullptr && source.side->size() == source.mid->size() ? 2 : 1;
    return shape;
}

/** Timeline samples [from, from + count) of the singing into `out` (one
    pointer per channel of `shape`): the take's channels, then each piece's
    differences added over its span, in the pieces' order (they are sorted
    and never overlap; outside them the difference is 0). Sample for sample
    the same additions whatever the block, so a file written in blocks holds
    the same samples as the whole buffer. */
void singingBlock(const SingingSource& source, const SingingShape& shape, int64_t from, int count, float* const* out)
{
    const bool stereo = shape.channels == 2;
    for (int c = 0; c < shape.channels; ++c)
        std::fill_n(out[c], count, 0.0f);
    const auto& mid = *source.mid;
    const auto n = static_cast<int64_t>(mid.size());
    // Take sample k sits at timeline sample k - dropped + silence.
    const int64_t shift = shape.where.dropped - shape.where.silence;
    const int64_t begin = std::max(from, shape.where.silence) + shift;
    const int64_t end = std::min<int64_t>(from + count + shift, n);
    if (begin >= end)
        return;
    const int64_t at = from + shift; // take sample k goes to out[c][k - at]
    float* const left = out[0];
    float* const right = stereo ? out[1] : nullptr;
    for (int64_t k = begin; k < end; ++k)
    {
        const auto i = static_cast<size_t>(k);
        if (stereo)
        {
            left[k - at] = mid[i] + (*source.side)[i];
            right[k - at] = mid[i] - (*source.side)[i];
        }
        else
            left[k - at] = mid[i];
    }
    if (source.render == nullptr)
        return;
    for (const auto& piece : source.render->pieces)
    {
        if (piece == nullptr)
            continue;
        const int64_t a = std::max({ piece->start, int64_t { 0 }, begin });
        const int64_t b = std::min(piece->start + static_cast<int64_t>(piece->samples.size()), end);
        for (int64_t k = a; k < b; ++k)
        {
            const auto j = static_cast<size_t>(k - piece->start);
            const float d = piece->samples[j];
            left[k - at] += d;
            if (stereo)
                right[k - at] += j < piece->other.size() ? piece->other[j] : d;
        }
    }
}

/** Writes `samples` timeline samples of `channels` channels as a WAV file of
    32-bit float samples at `rate`, through a temporary sibling, taking them
    from `fill` a block at a time (`fill(from, count, pointers)` writes
    samples [from, from + count) of each channel). */
juce::Result writeWavBlocks(const juce::File& file, int channels, int64_t samples, double rate,
                            const std::function<void(int64_t, int, float* const*)>& fill)
{
    if (channels < 1)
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
            wav.createWriterFor(forward.get(), rate, static_cast<unsigned>(channels), 32, {}, 0));
        if (writer == nullptr)
            return false;
        forward.release();
        // No file of ours holds a sample that is not a number: a DAW or
        // player may take one for a full-scale click or stop on it. The
        // samples go through a scratch block, never the caller's.
        constexpr int kBlock = 65536;
        juce::AudioBuffer<float> scratch(channels,
                                         static_cast<int>(std::min<int64_t>(kBlock, std::max<int64_t>(samples, 1))));
        bool wrote = true;
        for (int64_t start = 0; wrote && start < samples; start += kBlock)
        {
            const int count = static_cast<int>(std::min<int64_t>(kBlock, samples - start));
            fill(start, count, scratch.getArrayOfWritePointers());
            for (int c = 0; c < channels; ++c)
                voice::silenceNonFinite(scratch.getWritePointer(c), static_cast<size_t>(count));
            wrote = writer->writeFromFloatArrays(scratch.getArrayOfReadPointers(), channels, count);
        }
        writer.reset();
        return wrote;
    });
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
    const auto shape = singingShape(source);
    if (shape.channels == 0)
        return {};
    juce::AudioBuffer<float> out(shape.channels, static_cast<int>(shape.total));
    singingBlock(source, shape, 0, static_cast<int>(shape.total), out.getArrayOfWritePointers());
    return out;
}

juce::Result writeEditedSinging(const juce::File& file, const SingingSource& source)
{
    const auto shape = singingShape(source);
    if (shape.channels == 0)
        return juce::Result::fail("there is nothing to write");
    return writeWavBlocks(file, shape.channels, shape.total, source.rate,
                          [&](int64_t from, int count, float* const* channels) {
        singingBlock(source, shape, from, count, channels);
    });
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
    return writeWavBlocks(file, buffer.getNumChannels(), buffer.getNumSamples(), rate,
                          [&](int64_t from, int count, float* const* channels) {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            std::copy_n(buffer.getReadPointer(c, static_cast<int>(from)), count, channels[c]);
    });
}
