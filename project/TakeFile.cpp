#include "project/TakeFile.h"

#include "base/OutsideFile.h"
#include "project/FlacFrames.h"
#include "project/FlacRuns.h"
#include "voicelib/frontend/FiniteSamples.h"
#include "voicelib/frontend/Resample.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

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

/** A FLAC take file's frames, walked before a sample is decoded. JUCE's
    FLAC reader believes the stream header's length and gives silence for
    whatever the decoder does not deliver: a file cut short (a copy or a
    download that stopped) was read at its header's length, its missing end
    silent; a frame whose header is damaged was skipped, so every later frame
    came early; and one that fails its checksum came as whatever it decoded
    to. The walk (one pass over the bytes, small beside decoding them) knows
    where the sound frames end and where each one belongs. The bytes are
    read in, not mapped: a file cut or rewritten by another program while it
    is open (a bounce written again over it) would end a mapped read in
    SIGBUS, taking the host and every unsaved track with it. */
struct FlacWalk
{
    juce::MemoryBlock bytes;         ///< the file's bytes, while frames are decoded from them
    const uint8_t* stream = nullptr; ///< where the FLAC stream starts in them
    FlacLayout layout;
    /** Where the last sound frame ends (per channel); -1 when the file was
        not walked (not a FLAC stream this walk reads: JUCE's reader alone
        reads it, as it always did). */
    int64_t end = -1;
    /** The sound frames follow each other from sample 0, so JUCE's reader,
        which decodes one after another, gives each where it belongs. */
    bool inPlace = true;
};

/** Bytes of an ID3v2 tag at the file's start (libFLAC passes over one
    before the stream); 0 when there is none. */
size_t id3Bytes(const uint8_t* data, size_t size)
{
    if (size < 10 || std::memcmp(data, "ID3", 3) != 0 || ((data[6] | data[7] | data[8] | data[9]) & 0x80) != 0)
        return 0;
    const size_t body = static_cast<size_t>(data[6]) << 21 | static_cast<size_t>(data[7]) << 14 |
                        static_cast<size_t>(data[8]) << 7 | data[9];
    const size_t footer = (data[5] & 0x10) != 0 ? 10 : 0;
    return std::min(size, 10 + body + footer);
}

FlacWalk walkFlac(const juce::File& file)
{
    FlacWalk walk;
    if (!file.loadFileAsData(walk.bytes) || walk.bytes.isEmpty())
        return walk;
    const auto* data = static_cast<const uint8_t*>(walk.bytes.getData());
    const size_t size = walk.bytes.getSize();
    const size_t skipped = id3Bytes(data, size);
    walk.stream = data + skipped;
    walk.layout = scanFlacFrames(walk.stream, size - skipped);
    if (walk.layout.cutInMetadata)
        walk.end = 0; // not one frame: JUCE's reader would make the header's length of silence
    if (!walk.layout.readable)
        return walk;
    const auto& frames = walk.layout.frames;
    walk.end = frames.empty() ? 0 : frames.back().firstSample + frames.back().blockSamples;
    for (size_t i = 0; i < frames.size(); ++i)
        if (frames[i].firstSample != (i == 0 ? 0 : frames[i - 1].firstSample + frames[i - 1].blockSamples))
            walk.inPlace = false;
    return walk;
}

using MixIn = std::function<void(juce::AudioBuffer<float>& buffer, int64_t start, int count)>;

/** Decodes the sound frames of `flac` that begin before sample n, each
    where its header puts it, in groups of frames that follow each other
    (about `block` samples a group), handing each group to `mixIn`. What
    lies between them (damaged frames) stays as it is, silent, and is
    counted in `take` as lost; so is a group the decoder gives up on. */
void readPlaced(const FlacWalk& flac, int64_t n, int block, TakeFile& take, const MixIn& mixIn)
{
    const auto& frames = flac.layout.frames;
    int largest = block;
    for (const FlacFrame& f : frames)
        largest = std::max(largest, f.blockSamples);
    juce::AudioBuffer<float> buffer(flac.layout.info.channels, largest);
    const auto lose = [&](int64_t from, int64_t to) {
        to = std::min(to, n);
        if (to <= from)
            return;
        if (take.firstLostSample < 0)
            take.firstLostSample = from;
        take.lostSamples += to - from;
    };
    int64_t expected = 0;
    for (size_t first = 0; first < frames.size() && frames[first].firstSample < n;)
    {
        const int64_t start = frames[first].firstSample;
        int64_t end = start + frames[first].blockSamples;
        size_t last = first + 1;
        while (last < frames.size() && frames[last].firstSample == end &&
               end + frames[last].blockSamples - start <= largest)
            end += frames[last++].blockSamples;
        lose(expected, start);
        const int count = static_cast<int>(std::min(end, n) - start);
        buffer.clear();
        if (!decodeFlacRuns(flac.stream, flac.layout, first, last, buffer.getArrayOfWritePointers(), count, 1.0f))
            lose(start, start + count);
        mixIn(buffer, start, count);
        expected = end;
        first = last;
    }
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
    juce::String remark;
    if (take.presentSamples >= 0 && take.fileRate > 0.0)
        remark = juce::String::formatted("shorter than its header says: it holds %.1f s of %.1f s",
                                         static_cast<double>(take.presentSamples) / take.fileRate,
                                         static_cast<double>(take.headerSamples) / take.fileRate);
    else if (take.cut)
        remark = "its first 3 hours only";
    if (take.lostSamples > 0 && take.fileRate > 0.0)
        remark << (remark.isEmpty() ? "" : "; ")
               << juce::String::formatted("damaged: %.2f s of it silent from %.2f s",
                                          static_cast<double>(take.lostSamples) / take.fileRate,
                                          static_cast<double>(take.firstLostSample) / take.fileRate);
    return remark;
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

    FlacWalk flac;
    if (reader->getFormatName() == "FLAC file")
        flac = walkFlac(file);
    if (flac.end >= 0 && !flac.layout.cutInMetadata && flac.layout.info.channels != channels)
        flac = FlacWalk {}; // not the stream the reader read
    if (flac.end == 0)
        return false; // not one sound frame: nothing of its sound is there
    if (flac.inPlace)
        flac.bytes.reset(); // JUCE's reader reads the file itself; the take's buffers need the room

    TakeFile take;
    take.fileRate = r;
    take.headerSamples = length;
    const int64_t kept = std::min(static_cast<int64_t>(r * kMaxSeconds), kMaxSamples);
    // The header's length is a claim: a file whose samples are stored
    // plainly cannot hold more frames than it has bytes for, whatever its
    // header says (one of 44 bytes claimed three hours and was made that
    // long in silence), and a FLAC file holds no more than its sound frames.
    // What lies past what the file holds is not read.
    int64_t room = framesAtMost(*reader, file.getSize()); // at most the header's length
    if (flac.end > 0)
        room = std::min(room, flac.end);
    const int64_t claimed = std::min(length, kept);
    const int64_t n = std::min(room, kept);
    take.cut = kept < room;
    take.mid.assign(static_cast<size_t>(n), 0.0f);
    if (channels >= 2)
        take.side.assign(static_cast<size_t>(n), 0.0f);

    // Mixes count samples of every channel in `buffer` into mid and side
    // from sample `start` on. Each channel's unusable samples become silence
    // before the channels are mixed, so none reaches mid or side.
    const auto mixIn = [&](juce::AudioBuffer<float>& buffer, int64_t start, int count) {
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
    };

    // A minute at a time (no more than there is), every channel.
    const int block = static_cast<int>(std::max<int64_t>(std::min<int64_t>(static_cast<int64_t>(r * 60.0), n), 1));
    if (flac.inPlace)
    {
        juce::AudioBuffer<float> buffer(channels, block);
        for (int64_t start = 0; start < n; start += block)
        {
            const int count = static_cast<int>(std::min<int64_t>(block, n - start));
            buffer.clear();
            watch->delivered = 0;
            const bool wasShort = watch->cutShort;
            reader->read(buffer.getArrayOfWritePointers(), channels, start, count);
            // A file cut short reads as silence past its end: where it ends,
            // in frames, is what this block's reads delivered.
            if (frameBytes > 0 && !wasShort && watch->cutShort && take.presentSamples < 0)
                take.presentSamples = start + std::min<int64_t>(watch->delivered / frameBytes, count);
            mixIn(buffer, start, count);
        }
    }
    else
        readPlaced(flac, n, block, take, mixIn);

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
