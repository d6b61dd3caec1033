#include "project/EmbeddedTake.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr int bitsPerSample = 24;
/** Samples handed to the FLAC writer per call; the stream does not depend on it. */
constexpr size_t chunkSamples = 1 << 16;
/** Loudest sample that is encoded unscaled. */
constexpr float loudestUnscaled = 0.999f;

/** The second channel when it is as long as the first, else null. */
const std::vector<float>* usedSecondChannel(const TakeAudio& take)
{
    if (take.channel1 != nullptr && take.channel0 != nullptr && take.channel1->size() == take.channel0->size())
        return take.channel1.get();
    return nullptr;
}

float peakOf(const std::vector<float>& samples)
{
    float peak = 0.0f;
    for (float s : samples)
        if (std::isfinite(s))
            peak = std::max(peak, std::abs(s));
    return peak;
}
} // namespace

EncodedTake encodeTake(const TakeAudio& take)
{
    EncodedTake encoded;
    if (take.channel0 == nullptr || take.channel0->empty() || !(take.sampleRate > 0.0))
        return encoded;

    const std::vector<float>* channels[2] = { take.channel0.get(), usedSecondChannel(take) };
    const int channelCount = channels[1] != nullptr ? 2 : 1;
    const size_t length = channels[0]->size();

    auto bytes = std::make_shared<juce::MemoryBlock>();
    // FLAC of a sung take is rarely above two thirds of its 24-bit samples.
    bytes->ensureSize(length * static_cast<size_t>(channelCount) * 2);
    auto* stream = new juce::MemoryOutputStream(*bytes, false);
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        flac.createWriterFor(stream, take.sampleRate, static_cast<unsigned int>(channelCount), bitsPerSample, {}, 0));
    if (writer == nullptr)
    {
        delete stream; // the format hands a stream back when it cannot write to it
        encoded.flac = std::make_shared<const juce::MemoryBlock>();
        return encoded;
    }

    float peak = 0.0f;
    for (int c = 0; c < channelCount; ++c)
        peak = std::max(peak, peakOf(*channels[c]));
    const float scale = peak > loudestUnscaled ? peak / loudestUnscaled : 1.0f;

    // The samples go through in chunks, each divided by the scale with the
    // non-finite ones set to 0; the encoder frames the stream the same way
    // however the samples are handed to it.
    std::vector<float> chunk[2];
    for (int c = 0; c < channelCount; ++c)
        chunk[c].resize(std::min(chunkSamples, length));
    bool written = true;
    for (size_t start = 0; start < length && written; start += chunkSamples)
    {
        const size_t n = std::min(chunkSamples, length - start);
        const float* pointers[2] = {};
        for (int c = 0; c < channelCount; ++c)
        {
            const float* source = channels[c]->data() + start;
            float* dest = chunk[c].data();
            if (scale != 1.0f)
                for (size_t i = 0; i < n; ++i)
                    dest[i] = std::isfinite(source[i]) ? source[i] / scale : 0.0f;
            else
                for (size_t i = 0; i < n; ++i)
                    dest[i] = std::isfinite(source[i]) ? source[i] : 0.0f;
            pointers[c] = dest;
        }
        written = writer->writeFromFloatArrays(pointers, channelCount, static_cast<int>(n));
    }
    writer.reset(); // finishes the stream (and deletes `stream`)

    if (!written)
    {
        encoded.flac = std::make_shared<const juce::MemoryBlock>();
        return encoded;
    }
    encoded.flac = std::move(bytes);
    encoded.scale = scale;
    return encoded;
}

std::shared_ptr<const Embedded> decodeEmbeddedTake(const void* flac, size_t size, float scale, double takeLengthSeconds)
{
    if (flac == nullptr || size == 0)
        return nullptr;

    juce::FlacAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader(
        format.createReaderFor(new juce::MemoryInputStream(flac, size, false), true));
    if (reader == nullptr)
        return nullptr;

    const double rate = reader->sampleRate;
    const juce::int64 length = reader->lengthInSamples;
    const int channelCount = static_cast<int>(reader->numChannels);
    if (!(rate > 0.0 && rate < 1000000.0) || channelCount < 1 || channelCount > 2 || length < 1 ||
        length > static_cast<juce::int64>(rate * 10860.0) || length > 2147483646 ||
        !(std::abs(static_cast<double>(length) / rate - takeLengthSeconds) <= 0.5))
        return nullptr;

    auto embedded = std::make_shared<Embedded>();
    embedded->channel0.resize(static_cast<size_t>(length));
    if (channelCount == 2)
        embedded->channel1.resize(static_cast<size_t>(length));
    float* destinations[2] = { embedded->channel0.data(), channelCount == 2 ? embedded->channel1.data() : nullptr };
    if (!reader->read(destinations, channelCount, 0, static_cast<int>(length)))
        return nullptr;

    if (scale != 1.0f)
    {
        juce::FloatVectorOperations::multiply(embedded->channel0.data(), scale, static_cast<int>(length));
        if (channelCount == 2)
            juce::FloatVectorOperations::multiply(embedded->channel1.data(), scale, static_cast<int>(length));
    }
    embedded->sampleRate = rate;
    embedded->flac.append(flac, size);
    embedded->scale = scale;
    return embedded;
}

EncodedTake EmbeddedTakeCache::encode(const TakeAudio& take)
{
    const std::lock_guard<std::mutex> lock(embedMutex);
    const std::vector<float>* second = usedSecondChannel(take);
    const bool same = take.channel0 == channel0 && take.sampleRate == sampleRate &&
                      (second != nullptr ? second == channel1.get() : channel1 == nullptr);
    if (!same || last.flac == nullptr)
    {
        EncodedTake fresh = encodeTake(take);
        if (fresh.flac != nullptr && fresh.flac->getSize() > 0)
            last.scale = fresh.scale;
        last.flac = fresh.flac != nullptr ? fresh.flac : std::make_shared<const juce::MemoryBlock>();
        channel0 = take.channel0;
        channel1 = second != nullptr ? take.channel1 : nullptr;
        sampleRate = take.sampleRate;
        ++made;
    }
    return last;
}

int EmbeddedTakeCache::encodings() const
{
    const std::lock_guard<std::mutex> lock(embedMutex);
    return made;
}
