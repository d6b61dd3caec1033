/*
 * Serves an audio source's samples through the JUCE reader interface. The constructor copies the
 * source's format and takes a link shared with the source; a read locks that link, checks that the
 * source is still there, and splits the request into silence before, samples inside and silence
 * after the source.
 */
#include "platform/ara/ARAAudioSourceReader.h"

#include <algorithm>
#include <vector>

ARAAudioSourceReader::ARAAudioSourceReader(ARAAudioSource* source)
    : juce::AudioFormatReader(nullptr, "ARAAudioSourceReader")
{
    jassert(source != nullptr);
    sampleRate = source->getSampleRate();
    numChannels = static_cast<unsigned int>(std::max(0, source->getChannelCount()));
    lengthInSamples = source->getSampleCount();
    bitsPerSample = 32;
    usesFloatingPointData = true;
    link = source->attachReader();
}

bool ARAAudioSourceReader::isValid() const
{
    // The answer can be out of date once the lock is released, so callers still need to check what
    // readSamples returns.
    const std::shared_lock<std::shared_mutex> lock(link->lock);
    return link->source != nullptr && link->source->isSampleAccessEnabled();
}

bool ARAAudioSourceReader::readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                       juce::int64 startSampleInFile, int numSamples)
{
    // With floating-point data the channel pointers hold floats.
    auto* const* dest = reinterpret_cast<float* const*>(destChannels);
    const auto clear = [&](int from, int count) {
        for (int c = 0; c < numDestChannels; ++c)
            if (dest[c] != nullptr && count > 0)
                std::fill_n(dest[c] + startOffsetInDestBuffer + from, count, 0.0f);
    };
    if (numSamples <= 0)
        return true;

    // Held until return, because the source pointer is used right through the host call.
    const std::shared_lock<std::shared_mutex> lock(link->lock);
    const ARAAudioSource* source = link->source;
    if (source == nullptr)
    {
        clear(0, numSamples);
        return false;
    }

    // The part inside the source is read; the rest is silence.
    const int64_t first = std::max<int64_t>(startSampleInFile, 0);
    const int64_t end = std::min<int64_t>(startSampleInFile + numSamples, lengthInSamples);
    if (end <= first)
    {
        clear(0, numSamples);
        return true;
    }
    // A read of 512 samples from -100 gives lead 100 and, if the source is long enough, count 412
    // with nothing after it.
    const int lead = static_cast<int>(first - startSampleInFile);
    const int count = static_cast<int>(end - first);
    clear(0, lead);
    clear(lead + count, numSamples - lead - count);

    // One entry per source channel; those without a destination buffer stay null.
    std::vector<float*> channels(numChannels, nullptr);
    for (int c = 0; c < std::min(numDestChannels, static_cast<int>(numChannels)); ++c)
        if (dest[c] != nullptr)
            channels[static_cast<size_t>(c)] = dest[c] + startOffsetInDestBuffer + lead;
    if (source->readHostSamples(first, count, channels.data()))
        return true;
    // A failed host read may have filled part of the range.
    clear(lead, count);
    return false;
}
