/*
 * Turns the audio behind a set of timeline regions into a single mid/side take. The job at the end
 * of the file walks the input map, taking stored audio or decoding it through a reader, and
 * gathers the results in a map keyed by source. Composition then looks sources up in that map and
 * sums their samples into the take. The stages share no state beyond their arguments and the alive
 * flag, and sources must be at the take's rate before composing, because regions are copied
 * without any rate conversion.
 */
#include "plugin/AraSourceReading.h"

#include "voicelib/frontend/Resample.h"

#include <algorithm>
#include <cmath>

std::shared_ptr<const AraSourceAudio> readSourceAudio(juce::AudioFormatReader& reader, double rate,
                                                      const std::atomic<bool>& alive,
                                                      const std::function<void(int64_t, double, int, float)>& read)
{
    const double r = reader.sampleRate;
    const int c = static_cast<int>(reader.numChannels);
    const int64_t length = reader.lengthInSamples;
    // Written as a negated comparison so that a NaN rate is turned away as well as zero and
    // negative ones.
    if (!(r > 0.0))
        return nullptr;
    // At 48 kHz the time limit gives 518,400,000 samples. At 384 kHz it would give 4,147,200,000,
    // so the sample limit wins and the casts to int below stay in range.
    const int64_t n =
        std::min({ length, static_cast<int64_t>(r * arareading::maxSeconds), arareading::maxSourceSamples });
    if (n < 1)
        return nullptr;
    const int channels = std::max(c, 1);

    juce::AudioBuffer<float> samples(channels, static_cast<int>(n));
    // Blocks left unread when alive turns false stay silent instead of holding uninitialised
    // memory.
    samples.clear();
    // At least one sample, since a rate below 0.5 Hz would truncate to 0 and the loop would never
    // advance.
    const int64_t block = std::max<int64_t>(1, static_cast<int64_t>(2.0 * r));
    for (int64_t at = 0; at < n && alive.load(); at += block)
    {
        const int count = static_cast<int>(std::min(block, n - at));
        if (!reader.read(&samples, static_cast<int>(at), count, at, true, true))
            return nullptr;
    }

    float peak = 0.0f;
    for (int ch = 0; ch < channels; ++ch)
    {
        float* x = samples.getWritePointer(ch);
        for (int64_t i = 0; i < n; ++i)
        {
            // Done before measuring and resampling, where one NaN or infinity would spread into
            // neighbouring output samples.
            if (!std::isfinite(x[i]))
                x[i] = 0.0f;
            peak = std::max(peak, std::abs(x[i]));
        }
    }
    if (read)
        read(n, r, channels, peak);

    std::vector<float> mid(static_cast<size_t>(n), 0.0f);
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* x = samples.getReadPointer(ch);
        for (int64_t i = 0; i < n; ++i)
            mid[static_cast<size_t>(i)] += x[i] / static_cast<float>(channels);
    }
    std::vector<float> side;
    // With stereo input, mid + side gives back left and mid - side right: 0.8 and 0.4 become mid
    // 0.6 and side 0.2.
    if (c >= 2)
    {
        side.resize(static_cast<size_t>(n));
        const float* left = samples.getReadPointer(0);
        const float* right = samples.getReadPointer(1);
        for (int64_t i = 0; i < n; ++i)
            side[static_cast<size_t>(i)] = (left[i] - right[i]) * 0.5f;
    }
    // Frees the multichannel buffer, which can be very large, before resampling allocates its
    // output.
    samples.setSize(0, 0);

    auto audio = std::make_shared<AraSourceAudio>();
    audio->rate = rate;
    audio->sourceSamples = length;
    if (r != rate && rate > 0.0)
    {
        audio->mid = voice::resampleHq(mid.data(), mid.size(), r, rate);
        if (!side.empty())
            audio->side = voice::resampleHq(side.data(), side.size(), r, rate);
    }
    else
    {
        audio->mid = std::move(mid);
        audio->side = std::move(side);
    }
    return audio;
}

AraComposition composeRegions(const std::vector<RegionRecord>& records, const AraSourceAudioMap& audio, double rate)
{
    AraComposition take;
    take.rate = rate;
    if (records.empty())
    {
        take.mid.assign(1, 0.0f);
        return take;
    }
    const double t0 = records.front().playStart;
    double lastEnd = t0;
    // Sorting by start doesn't order the ends: with regions at 0-10 s and 2-5 s, the last record
    // ends at 5 but the take must reach 10.
    for (const auto& record : records)
        lastEnd = std::max(lastEnd, record.playEnd);
    const double tEnd = std::min(lastEnd, t0 + arareading::maxSeconds);
    const int64_t total = std::max<int64_t>(1, static_cast<int64_t>(rate * (tEnd - t0)));
    take.start = t0;
    take.mid.assign(static_cast<size_t>(total), 0.0f);

    for (const auto& record : records)
    {
        const double duration = record.playEnd - record.playStart;
        if (std::abs((record.sourceEnd - record.sourceStart) - duration) > arareading::stretchToleranceSeconds)
            ++take.stretched;
        const auto found = audio.find(record.source);
        if (found == audio.end() || found->second == nullptr)
            continue;
        const AraSourceAudio& source = *found->second;

        // Sample k of the region goes from src + k to dst + k; only the steps
        // that land inside the take and read inside the source count.
        const int64_t count = static_cast<int64_t>(duration * rate);
        const int64_t dst = static_cast<int64_t>((record.playStart - t0) * rate);
        const int64_t src = static_cast<int64_t>(record.sourceStart * rate);
        const auto midLength = static_cast<int64_t>(source.mid.size());
        // At 48 kHz with t0 = 1, a region playing 1.5-3.5 s from source second 0.25 has dst 24000,
        // src 12000 and count 96000. If mid holds 60000 samples, end is 48000 and the rest of the
        // region stays silent.
        const int64_t first = std::max<int64_t>({ 0, -dst, -src });
        const int64_t end = std::min({ count, total - dst, midLength - src });
        for (int64_t k = first; k < end; ++k)
            take.mid[static_cast<size_t>(dst + k)] += source.mid[static_cast<size_t>(src + k)];
        if (!source.side.empty() && first < end)
        {
            // Created at full length by the first region that has side audio to add, so stretches
            // covered only by mono sources stay zero there.
            if (!take.side)
                take.side.emplace(static_cast<size_t>(total), 0.0f);
            const int64_t sideEnd = std::min(end, static_cast<int64_t>(source.side.size()) - src);
            for (int64_t k = first; k < sideEnd; ++k)
                (*take.side)[static_cast<size_t>(dst + k)] += source.side[static_cast<size_t>(src + k)];
        }
    }
    return take;
}

void readAndComposeSources(AraSourceInputs inputs, std::vector<RegionRecord> records, double rate,
                           const std::atomic<bool>& alive, const AraReadReports& reports)
{
    try
    {
        AraSourceAudioMap audio;
        bool failed = false;
        for (const auto& [source, input] : inputs)
        {
            // Stored audio takes precedence over a reader; an input with neither counts as a
            // failed read.
            std::shared_ptr<const AraSourceAudio> read = input.reused;
            if (read == nullptr && input.reader != nullptr)
                read = readSourceAudio(*input.reader, rate, alive, reports.sourceRead);
            if (read == nullptr)
            {
                failed = true;
                break;
            }
            audio[source] = std::move(read);
        }
        if (failed)
        {
            reports.readFailed(std::move(inputs));
            return;
        }
        // Composing borrows the records and audio, so it has to finish before both are moved into
        // the report.
        AraComposition take = composeRegions(records, audio, rate);
        reports.composed(std::move(audio), std::move(records), std::move(take), std::move(inputs));
    }
    catch (...)
    {
        reports.readEnded(std::move(inputs));
    }
}
