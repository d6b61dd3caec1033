#include "project/TakeFile.h"

#include "base/OutsideFile.h"
#include "voicelib/frontend/FiniteSamples.h"
#include "voicelib/frontend/Resample.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr double kMaxSeconds = 10800.0;     // three hours
constexpr int64_t kMaxSamples = 2147483646; // what one vector of a take may hold
constexpr double kMaxRate = 1000000.0;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;
constexpr size_t kFingerprintStride = 61;
} // namespace

uint64_t takeFingerprint(const std::vector<float>& mid, double fileRate)
{
    const auto n = static_cast<uint64_t>(mid.size());
    uint64_t h = (0x14650fb0739d0383ull ^ n) * kFnvPrime;
    h ^= static_cast<uint64_t>(std::llround(fileRate));
    for (size_t i = 0; i < mid.size(); i += kFingerprintStride)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &mid[i], sizeof bits);
        h = (h ^ bits) * kFnvPrime;
    }
    return h;
}

namespace
{
/** The file's bytes, noting each read that comes back short: the file ends
    before what its reader asked for. */
class EndWatch : public juce::FileInputStream
{
public:
    using juce::FileInputStream::FileInputStream;

    int read(void* destBuffer, int maxBytesToRead) override
    {
        const int got = juce::FileInputStream::read(destBuffer, maxBytesToRead);
        delivered += std::max(got, 0);
        if (got < maxBytesToRead)
            cutShort = true;
        return got;
    }

    int64_t delivered = 0; ///< bytes given out since last set to 0
    bool cutShort = false;
};

/** Bytes a sample frame takes in a file whose samples are stored plainly
    (WAV, AIFF), so that bytes read count frames; 0 for other formats. */
int plainFrameBytes(const juce::AudioFormatReader& reader)
{
    const auto format = reader.getFormatName();
    if (format != "WAV file" && format != "AIFF file")
        return 0;
    return static_cast<int>(reader.numChannels) * static_cast<int>(reader.bitsPerSample / 8);
}
} // namespace

int64_t framesAtMost(const juce::AudioFormatReader& reader, int64_t fileBytes)
{
    const int frameBytes = plainFrameBytes(reader);
    return frameBytes > 0 ? std::min<int64_t>(reader.lengthInSamples, std::max<int64_t>(fileBytes, 0) / frameBytes)
                          : reader.lengthInSamples;
}

juce::String takeFileRemark(const TakeFile& take)
{
    if (take.presentSamples >= 0 && take.fileRate > 0.0)
        return juce::String::formatted("shorter than its header says: it holds %.1f s of %.1f s",
                                       static_cast<double>(take.presentSamples) / take.fileRate,
                                       static_cast<double>(take.headerSamples) / take.fileRate);
    return take.cut ? juce::String("its first 3 hours only") : juce::String();
}

juce::String nameWithRemark(const juce::String& fileName, const juce::String& remark)
{
    if (remark.isEmpty())
        return fileName;
    const int dot = fileName.lastIndexOfChar('.');
    return dot > 0 ? fileName.substring(0, dot) + " (" + remark + ")" + fileName.substring(dot)
                   : fileName + " (" + remark + ")";
}

bool readTakeFile(const juce::File& file, double projectRate, TakeFile& out)
{
    // A pipe (or device) in the take's place would block the reader's open
    // until something wrote into it.
    if (!isRegularFile(file))
        return false;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto stream = std::make_unique<EndWatch>(file);
    if (stream->failedToOpen())
        return false;
    EndWatch* watch = stream.get();
    const std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(std::move(stream)));
    if (reader == nullptr)
        return false;
    const int frameBytes = plainFrameBytes(*reader);
    watch->cutShort = false; // what reading the header met is not the samples' end
    const double r = reader->sampleRate;
    const int64_t length = reader->lengthInSamples;
    const int channels = static_cast<int>(reader->numChannels);
    if (length <= 0 || !(r > 0.0 && r < kMaxRate) || channels <= 0)
        return false;

    TakeFile take;
    take.fileRate = r;
    take.headerSamples = length;
    const int64_t kept = std::min(static_cast<int64_t>(r * kMaxSeconds), kMaxSamples);
    // The header's length is a claim: a file whose samples are stored
    // plainly cannot hold more frames than it has bytes for, whatever its
    // header says (one of 44 bytes claimed three hours and was made that
    // long in silence). What lies past the frames it holds is not read.
    const int64_t room = framesAtMost(*reader, file.getSize()); // at most the header's length
    const int64_t claimed = std::min(length, kept);
    const int64_t n = std::min(room, kept);
    take.cut = kept < room;
    take.mid.assign(static_cast<size_t>(n), 0.0f);
    if (channels >= 2)
        take.side.assign(static_cast<size_t>(n), 0.0f);

    // A minute at a time (no more than there is), every channel.
    const int block = static_cast<int>(std::max<int64_t>(std::min<int64_t>(static_cast<int64_t>(r * 60.0), n), 1));
    juce::AudioBuffer<float> buffer(channels, block);
    for (int64_t start = 0; start < n; start += block)
    {
        const int count = static_cast<int>(std::min<int64_t>(block, n - start));
        buffer.clear();
        watch->delivered = 0;
        const bool wasShort = watch->cutShort;
        reader->read(buffer.getArrayOfWritePointers(), channels, start, count);
        // A file cut short reads as silence past its end: where it ends, in
        // frames, is what this block's reads delivered.
        if (frameBytes > 0 && !wasShort && watch->cutShort && take.presentSamples < 0)
            take.presentSamples = start + std::min<int64_t>(watch->delivered / frameBytes, count);
        // Each channel's unusable samples become silence before the channels
        // are mixed, so none reaches mid or side.
        for (int c = 0; c < channels; ++c)
            take.nonFinite +=
                static_cast<int64_t>(voice::silenceNonFinite(buffer.getWritePointer(c), static_cast<size_t>(count)));
        for (int c = 0; c < channels; ++c)
        {
            const float* in = buffer.getReadPointer(c);
            float* mid = take.mid.data() + start;
            for (int i = 0; i < count; ++i)
                mid[i] += in[i] / static_cast<float>(channels);
        }
        if (channels >= 2)
        {
            const float* left = buffer.getReadPointer(0);
            const float* right = buffer.getReadPointer(1);
            float* side = take.side.data() + start;
            for (int i = 0; i < count; ++i)
                side[i] = (left[i] - right[i]) * 0.5f;
        }
    }

    // Only what the file holds is the take.
    if (take.presentSamples < 0 && n < claimed)
        take.presentSamples = n; // it ended just where its bytes do
    if (take.presentSamples >= 0)
    {
        take.mid.resize(static_cast<size_t>(take.presentSamples));
        take.mid.shrink_to_fit();
        if (!take.side.empty())
        {
            take.side.resize(static_cast<size_t>(take.presentSamples));
            take.side.shrink_to_fit();
        }
        if (take.mid.empty())
            return false; // nothing of its sound is there
    }

    take.fingerprint = takeFingerprint(take.mid, r);
    take.rate = r;
    if (projectRate > 0.0 && projectRate != r)
    {
        take.mid = voice::resampleHq(take.mid.data(), take.mid.size(), r, projectRate);
        if (!take.side.empty())
            take.side = voice::resampleHq(take.side.data(), take.side.size(), r, projectRate);
        take.rate = projectRate;
    }
    out = std::move(take);
    return true;
}
