#include "project/FlacRuns.h"

#include "project/LargePages.h"
#include "project/Md5.h"
#include "project/SpreadWork.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <FLAC/stream_encoder.h>

// Exported by libFLAC 1.4 (the one the build links and the bundle carries)
// though its public header leaves it out.
extern "C" FLAC__bool FLAC__stream_encoder_set_do_md5(FLAC__StreamEncoder* encoder, FLAC__bool value);

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace
{
constexpr unsigned int runBits = 24;
/** Samples a run hands its encoder (and the MD5 its packer) per call. */
constexpr size_t runChunk = 1 << 14;
constexpr size_t streamInfoLength = 34;
/** "fLaC", the stream header's block header and the stream header. */
constexpr size_t runHeadBytes = 4 + 4 + streamInfoLength;
/** Bytes kept for the stream's header and metadata blocks (the encoder's
    are about a hundred). */
constexpr size_t headRoom = 4096;
/** Bytes a frame may take beyond its samples' bits: its header, subframe
    headers, padding to a byte and checksum. */
constexpr size_t frameOverhead = 64;

/** One run of frames being encoded. */
struct EncodeRun
{
    size_t start = 0;           ///< first sample
    size_t length = 0;          ///< samples
    uint64_t firstFrame = 0;    ///< its first frame's number in the whole stream
    uint64_t frames = 0;        ///< frames written so far
    std::vector<uint8_t> head;  ///< what the encoder wrote before its first frame
    uint8_t* slot = nullptr;    ///< where its frames go, renumbered: its own stretch of the output
    size_t room = 0;            ///< bytes the slot holds
    size_t used = 0;            ///< bytes written into it
    size_t smallestFrame = std::numeric_limits<size_t>::max();
    size_t largestFrame = 0;
    FLAC__StreamMetadata_StreamInfo info {};
    bool finished = false; ///< the encoder finished and gave its stream header
};

/** A frame or sample number as FLAC codes it (UTF-8's scheme, up to 7
    bytes); returns the bytes written. */
size_t putCodedNumber(uint8_t* at, uint64_t value)
{
    if (value < 0x80)
    {
        at[0] = static_cast<uint8_t>(value);
        return 1;
    }
    size_t bytes = 2;
    while (bytes < 7 && value >= (uint64_t { 1 } << (5 * bytes + 1)))
        ++bytes;
    for (size_t i = bytes - 1; i > 0; --i, value >>= 6)
        at[i] = static_cast<uint8_t>(0x80 | (value & 0x3F));
    at[0] = static_cast<uint8_t>((0xFF00 >> bytes) | value);
    return bytes;
}

/** Writes the frame `frame` (`bytes` long) into the run's slot with its
    number replaced by `number`, its CRC-8 and CRC-16 made again. */
bool putRenumbered(const uint8_t* frame, size_t bytes, uint64_t number, EncodeRun& run)
{
    if (bytes < 8)
        return false;
    const uint8_t lead = frame[4];
    size_t numberBytes = 1;
    if ((lead & 0x80) != 0)
    {
        numberBytes = 0;
        while (numberBytes < 8 && (lead & (0x80 >> numberBytes)) != 0)
            ++numberBytes;
        if (numberBytes < 2 || numberBytes > 7)
            return false;
    }
    const int blockCode = frame[2] >> 4;
    const int rateCode = frame[2] & 0x0F;
    const size_t extra = (blockCode == 6 ? 1 : blockCode == 7 ? 2 : 0) + (rateCode == 12 ? 1 : rateCode > 12 ? 2 : 0);
    const size_t oldHead = 4 + numberBytes + extra + 1; // with its CRC-8
    if (oldHead + 2 > bytes)
        return false;

    std::array<uint8_t, 4 + 7 + 4 + 1> head {};
    std::memcpy(head.data(), frame, 4);
    size_t n = 4 + putCodedNumber(head.data() + 4, number);
    std::memcpy(head.data() + n, frame + 4 + numberBytes, extra);
    n += extra;
    head[n] = flacCrc8(head.data(), n);
    ++n;

    const size_t body = bytes - oldHead - 2;
    if (run.room - run.used < n + body + 2)
        return false;
    uint8_t* const at = run.slot + run.used;
    std::memcpy(at, head.data(), n);
    std::memcpy(at + n, frame + oldHead, body);
    const uint16_t crc = flacCrc16(at, n + body);
    at[n + body] = static_cast<uint8_t>(crc >> 8);
    at[n + body + 1] = static_cast<uint8_t>(crc & 0xFF);
    run.used += n + body + 2;
    return true;
}

FLAC__StreamEncoderWriteStatus writeRun(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                        uint32_t samples, uint32_t, void* client)
{
    auto& run = *static_cast<EncodeRun*>(client);
    try
    {
        if (samples == 0) // the stream's own header and metadata blocks
        {
            if (run.frames == 0)
                run.head.insert(run.head.end(), buffer, buffer + bytes);
            return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
        }
        const size_t at = run.used;
        if (run.firstFrame == 0)
        {
            if (run.room - run.used < bytes)
                return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
            std::memcpy(run.slot + run.used, buffer, bytes);
            run.used += bytes;
        }
        else if (!putRenumbered(buffer, bytes, run.firstFrame + run.frames, run))
            return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        const size_t written = run.used - at;
        run.smallestFrame = std::min(run.smallestFrame, written);
        run.largestFrame = std::max(run.largestFrame, written);
        ++run.frames;
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    }
    catch (const std::bad_alloc&)
    {
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
}

void runInfo(const FLAC__StreamEncoder*, const FLAC__StreamMetadata* metadata, void* client)
{
    auto& run = *static_cast<EncodeRun*>(client);
    if (metadata != nullptr && metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
    {
        run.info = metadata->data.stream_info;
        run.finished = true;
    }
}

struct EncoderDeleter
{
    void operator()(FLAC__StreamEncoder* e) const { FLAC__stream_encoder_delete(e); }
};
using RunEncoder = std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter>;

/** An encoder set up as JUCE's FLAC writer sets up its own, initialised to
    write into `run`; null when libFLAC refuses the set-up. */
RunEncoder makeEncoder(int channelCount, unsigned int sampleRate, int qualityOption, EncodeRun& run)
{
    RunEncoder e(FLAC__stream_encoder_new());
    if (e == nullptr)
        return nullptr;
    if (qualityOption > 0)
        FLAC__stream_encoder_set_compression_level(e.get(), static_cast<uint32_t>(std::min(8, qualityOption)));
    FLAC__stream_encoder_set_do_mid_side_stereo(e.get(), channelCount == 2);
    FLAC__stream_encoder_set_loose_mid_side_stereo(e.get(), channelCount == 2);
    FLAC__stream_encoder_set_channels(e.get(), static_cast<uint32_t>(channelCount));
    FLAC__stream_encoder_set_bits_per_sample(e.get(), runBits);
    FLAC__stream_encoder_set_sample_rate(e.get(), sampleRate);
    FLAC__stream_encoder_set_blocksize(e.get(), 0);
    FLAC__stream_encoder_set_do_escape_coding(e.get(), true);
    // The stream's MD5 is taken once, over every sample, beside the runs.
    FLAC__stream_encoder_set_do_md5(e.get(), false);
    if (FLAC__stream_encoder_init_stream(e.get(), writeRun, nullptr, nullptr, runInfo, &run) !=
        FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        return nullptr;
    return e;
}

/** Encodes one run; false when it failed or was cancelled. */
bool encodeRun(EncodeRun& run, const FlacSampleSource& samples, int channelCount, unsigned int sampleRate,
               int qualityOption, const std::atomic<bool>* cancel)
{
    try
    {
        RunEncoder e = makeEncoder(channelCount, sampleRate, qualityOption, run);
        if (e == nullptr)
            return false;
        std::vector<int32_t> chunk[2];
        for (int c = 0; c < channelCount; ++c)
            chunk[c].resize(std::min(runChunk, run.length));
        for (size_t done = 0; done < run.length;)
        {
            if (cancel != nullptr && cancel->load(std::memory_order_relaxed))
                return false;
            const size_t n = std::min(runChunk, run.length - done);
            const FLAC__int32* pointers[2] = {};
            for (int c = 0; c < channelCount; ++c)
            {
                samples(c, run.start + done, n, chunk[c].data());
                pointers[c] = chunk[c].data();
            }
            if (!FLAC__stream_encoder_process(e.get(), pointers, static_cast<uint32_t>(n)))
                return false;
            done += n;
        }
        return FLAC__stream_encoder_finish(e.get()) && run.finished;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

/** The MD5 of the samples as libFLAC's takes them: interleaved, three
    bytes each, least significant first. Packed a chunk at a time into
    memory that stays in the cache and hashed there; false when cancelled. */
bool samplesMd5(const FlacSampleSource& source, int channels, size_t length, const std::atomic<bool>* cancel,
                std::array<uint8_t, 16>& digest)
{
    std::vector<int32_t> values[2];
    for (int c = 0; c < channels; ++c)
        values[c].resize(std::min(runChunk, length));
    // One byte of room past the chunk: each value is stored as four bytes,
    // its top byte overwritten by the next value's lowest.
    std::vector<uint8_t> packed(std::min(runChunk, length) * 3 * static_cast<size_t>(channels) + 1);
    Md5 sum;
    for (size_t next = 0; next < length;)
    {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed))
            return false;
        const size_t n = std::min(runChunk, length - next);
        for (int c = 0; c < channels; ++c)
            source(c, next, n, values[c].data());
        uint8_t* p = packed.data();
        const auto put = [&p](int32_t value) {
            const auto v = static_cast<uint32_t>(value);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            std::memcpy(p, &v, 4);
#else
            p[0] = static_cast<uint8_t>(v);
            p[1] = static_cast<uint8_t>(v >> 8);
            p[2] = static_cast<uint8_t>(v >> 16);
#endif
            p += 3;
        };
        if (channels == 2)
            for (size_t i = 0; i < n; ++i)
            {
                put(values[0][i]);
                put(values[1][i]);
            }
        else
            for (size_t i = 0; i < n; ++i)
                put(values[0][i]);
        sum.add(packed.data(), static_cast<size_t>(p - packed.data()));
        next += n;
    }
    digest = sum.finish();
    return true;
}

void putFlacBigEndian(uint8_t* at, uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i, value >>= 8)
        at[i] = static_cast<uint8_t>(value & 0xFF);
}

/** The stream header as JUCE's writer puts it back when the encoder
    finishes (its block header, then the 34 bytes). */
void putStreamInfo(uint8_t* at, const FLAC__StreamMetadata_StreamInfo& info)
{
    putFlacBigEndian(at, streamInfoLength, 4);
    uint8_t* b = at + 4;
    putFlacBigEndian(b, info.min_blocksize, 2);
    putFlacBigEndian(b + 2, info.max_blocksize, 2);
    putFlacBigEndian(b + 4, info.min_framesize, 3);
    putFlacBigEndian(b + 7, info.max_framesize, 3);
    const unsigned int channelsMinus1 = info.channels - 1;
    const unsigned int bitsMinus1 = info.bits_per_sample - 1;
    b[10] = static_cast<uint8_t>((info.sample_rate >> 12) & 0xFF);
    b[11] = static_cast<uint8_t>((info.sample_rate >> 4) & 0xFF);
    b[12] = static_cast<uint8_t>(((info.sample_rate & 0x0F) << 4) | (channelsMinus1 << 1) | (bitsMinus1 >> 4));
    b[13] =
        static_cast<uint8_t>(((bitsMinus1 & 0x0F) << 4) | static_cast<unsigned int>((info.total_samples >> 32) & 0x0F));
    putFlacBigEndian(b + 14, static_cast<uint32_t>(info.total_samples), 4);
    std::memcpy(b + 18, info.md5sum, 16);
}
} // namespace

FlacRunsOutcome encodeFlacRuns(const FlacSampleSource& samples, int channelCount, size_t length,
                               unsigned int sampleRate, int qualityOption, juce::MemoryBlock& out,
                               const std::atomic<bool>* cancel, size_t shortestRun)
{
    if (channelCount < 1 || channelCount > 2 || length == 0)
        return FlacRunsOutcome::refused;

    // The frame length the encoder chooses, and whether it takes this stream.
    uint32_t blockSamples = 0;
    {
        EncodeRun probe;
        const RunEncoder e = makeEncoder(channelCount, sampleRate, qualityOption, probe);
        if (e == nullptr)
            return FlacRunsOutcome::refused;
        blockSamples = FLAC__stream_encoder_get_blocksize(e.get());
    }
    if (blockSamples == 0)
        return FlacRunsOutcome::failed;

    // Runs of a whole number of mid-side periods (libFLAC's own reckoning of
    // the period), a few per core so a core others slow down holds up little.
    uint64_t period = 1;
    if (channelCount == 2)
        period =
            std::max<uint64_t>(1, static_cast<uint64_t>(
                                      static_cast<double>(sampleRate) * 0.4 / static_cast<double>(blockSamples) + 0.5));
    const uint64_t frames = (length + blockSamples - 1) / blockSamples;
    const uint64_t shortest = shortestRun > 0 ? shortestRun : static_cast<uint64_t>(sampleRate) * 15;
    const uint64_t wantedRuns = 4 * spreadWorkThreads();
    uint64_t runFrames = std::max((frames + wantedRuns - 1) / wantedRuns, (shortest + blockSamples - 1) / blockSamples);
    runFrames = (runFrames + period - 1) / period * period;
    std::vector<EncodeRun> runs;
    try
    {
        runs.resize(static_cast<size_t>((frames + runFrames - 1) / runFrames));
    }
    catch (const std::bad_alloc&)
    {
        return FlacRunsOutcome::failed;
    }
    for (size_t r = 0; r < runs.size(); ++r)
    {
        runs[r].firstFrame = r * runFrames;
        runs[r].start = static_cast<size_t>(runs[r].firstFrame * blockSamples);
        runs[r].length = std::min<size_t>(static_cast<size_t>(runFrames * blockSamples), length - runs[r].start);
    }

    // One block holds every run's frames, each run in a stretch of its own
    // as large as its frames can be (24-bit samples take at most 25 bits in
    // a side channel), behind room for the stream's header: the frames are
    // written once into memory that stays (only the pages they reach are
    // ever touched), and moved together when every run is done.
    juce::MemoryBlock block;
    size_t bound = headRoom;
    for (EncodeRun& run : runs)
    {
        const size_t runFrameCount = (run.length + blockSamples - 1) / blockSamples;
        run.room = run.length * static_cast<size_t>(channelCount) * 4 + runFrameCount * frameOverhead;
        bound += run.room;
    }
    try
    {
        block.setSize(bound, false);
    }
    catch (const std::bad_alloc&)
    {
        return FlacRunsOutcome::failed;
    }
    preferLargePages(block.getData(), bound);
    auto* const bytes = static_cast<uint8_t*>(block.getData());
    for (size_t r = 0, at = headRoom; r < runs.size(); ++r)
    {
        runs[r].slot = bytes + at;
        at += runs[r].room;
    }

    // The MD5 of every sample in stream order (the longest single piece of
    // work, so taken first), and the runs.
    std::array<uint8_t, 16> md5 {};
    std::vector<char> ok(runs.size() + 1, 0);
    const auto task = [&](size_t k) {
        if (k > 0)
        {
            ok[k] = encodeRun(runs[k - 1], samples, channelCount, sampleRate, qualityOption, cancel);
            return;
        }
        try
        {
            ok[0] = samplesMd5(samples, channelCount, length, cancel, md5);
        }
        catch (const std::bad_alloc&)
        {}
    };
    if (runs.size() == 1)
    {
        task(1);
        task(0);
    }
    else
    {
        spreadWork(runs.size() + 1, task);
    }
    if (cancel != nullptr && cancel->load())
        return FlacRunsOutcome::cancelled;
    if (std::find(ok.begin(), ok.end(), 0) != ok.end() || runs[0].head.size() < runHeadBytes)
        return FlacRunsOutcome::failed;

    // The one encoder's stream header: the first run's, with the whole
    // stream's length, frame sizes and MD5.
    FLAC__StreamMetadata_StreamInfo info = runs[0].info;
    info.total_samples = length;
    for (const EncodeRun& run : runs)
    {
        info.min_blocksize = std::min(info.min_blocksize, run.info.min_blocksize);
        info.max_blocksize = std::max(info.max_blocksize, run.info.max_blocksize);
    }
    info.min_framesize = 0xFFFFFF;
    info.max_framesize = 0;
    for (const EncodeRun& run : runs)
    {
        info.min_framesize = std::min<uint32_t>(info.min_framesize, static_cast<uint32_t>(run.smallestFrame));
        info.max_framesize = std::max<uint32_t>(info.max_framesize, static_cast<uint32_t>(run.largestFrame));
    }
    std::memcpy(info.md5sum, md5.data(), 16);
    putStreamInfo(runs[0].head.data() + 4, info);
    if (runs[0].head.size() > headRoom)
        return FlacRunsOutcome::failed;

    // The runs moved up behind each other, in stream order (each only ever
    // moves toward the block's start, over bytes already moved or its own),
    // the header before them, and the block cut to the stream.
    size_t total = runs[0].head.size();
    for (const EncodeRun& run : runs)
    {
        std::memmove(bytes + total, run.slot, run.used);
        total += run.used;
    }
    std::memcpy(bytes, runs[0].head.data(), runs[0].head.size());
    block.setSize(total);
    out.swapWith(block);
    return FlacRunsOutcome::made;
}

namespace
{
/** A run's stream: its own stream header, then its frames where they lie. */
class RunStream : public juce::InputStream
{
public:
    RunStream(const std::array<uint8_t, runHeadBytes>& head, const uint8_t* frames, size_t size)
        : head(head), frames(frames), size(size)
    {}

    juce::int64 getTotalLength() override { return static_cast<juce::int64>(runHeadBytes + size); }
    bool isExhausted() override { return position >= runHeadBytes + size; }
    juce::int64 getPosition() override { return static_cast<juce::int64>(position); }
    bool setPosition(juce::int64 p) override
    {
        position = static_cast<size_t>(std::clamp<juce::int64>(p, 0, getTotalLength()));
        return true;
    }
    int read(void* dest, int wanted) override
    {
        auto* d = static_cast<uint8_t*>(dest);
        size_t left = static_cast<size_t>(std::max(wanted, 0));
        const size_t start = position;
        if (position < runHeadBytes && left > 0)
        {
            const size_t n = std::min(left, runHeadBytes - position);
            std::memcpy(d, head.data() + position, n);
            d += n;
            left -= n;
            position += n;
        }
        if (position >= runHeadBytes && left > 0)
        {
            const size_t n = std::min(left, runHeadBytes + size - position);
            std::memcpy(d, frames + (position - runHeadBytes), n);
            position += n;
        }
        return static_cast<int>(position - start);
    }

private:
    const std::array<uint8_t, runHeadBytes> head;
    const uint8_t* const frames;
    const size_t size;
    size_t position = 0;
};

/** Seconds a decoding run holds at least: a stream shorter than two runs
    is read on the calling thread. */
constexpr int64_t decodeRunSeconds = 15;
/** The most channels a FLAC stream has. */
constexpr int maxDecodedChannels = 8;
} // namespace

bool decodeFlacRuns(const uint8_t* data, const FlacLayout& layout, size_t first, size_t last, float* const* dest,
                    int64_t room, float scale)
{
    if (first >= last || last > layout.frames.size() || layout.info.channels < 1 ||
        layout.info.channels > maxDecodedChannels || room < 0)
        return false;
    const int channelCount = layout.info.channels;
    // Several runs to every core, each at least decodeRunSeconds long.
    const size_t frameCount = last - first;
    const auto perFrame = static_cast<int64_t>(std::max(1, layout.frames[first].blockSamples));
    const size_t wanted = 4 * spreadWorkThreads();
    const size_t runFrames =
        std::max<size_t>({ 1, (frameCount + wanted - 1) / wanted,
                           static_cast<size_t>(decodeRunSeconds * layout.info.sampleRate / perFrame) });
    const size_t runs = (frameCount + runFrames - 1) / runFrames;
    const int64_t origin = layout.frames[first].firstSample;
    std::vector<char> ok(runs, 0);
    const auto decodeRun = [&](size_t r) {
        const size_t a = first + r * runFrames;
        const size_t z = std::min(last, a + runFrames);
        const FlacFrame& from = layout.frames[a];
        const FlacFrame& to = layout.frames[z - 1];
        const int64_t samples = to.firstSample + to.blockSamples - from.firstSample;
        const int64_t place = from.firstSample - origin;
        const int64_t wantedSamples = std::clamp<int64_t>(room - place, 0, samples);
        float* at[maxDecodedChannels] = {};
        for (int c = 0; c < channelCount; ++c)
            at[c] = dest[c] + place;
        if (wantedSamples == 0)
        {
            ok[r] = 1;
            return;
        }
        std::array<uint8_t, runHeadBytes> head {};
        const uint8_t top[] = { 'f', 'L', 'a', 'C', 0x80, 0, 0, static_cast<uint8_t>(streamInfoLength) };
        std::memcpy(head.data(), top, sizeof top);
        std::memcpy(head.data() + 8, data + layout.streamInfoOffset, streamInfoLength);
        // The length (36 bits from bit 108 of the stream header) becomes the
        // run's; the MD5 (its last 16 bytes) is cleared, as for a stream
        // whose sum is not known.
        uint8_t* const info = head.data() + 8;
        info[13] = static_cast<uint8_t>((info[13] & 0xF0) | ((samples >> 32) & 0x0F));
        putFlacBigEndian(info + 14, static_cast<uint32_t>(samples), 4);
        std::fill(info + 18, info + 34, 0);

        try
        {
            juce::FlacAudioFormat format;
            const std::unique_ptr<juce::AudioFormatReader> reader(
                format.createReaderFor(new RunStream(head, data + from.offset, to.offset + to.bytes - from.offset),
                                       true));
            if (reader != nullptr && reader->lengthInSamples == samples &&
                static_cast<int>(reader->numChannels) == channelCount &&
                reader->read(at, channelCount, 0, static_cast<int>(wantedSamples)))
            {
                if (scale != 1.0f)
                    for (int c = 0; c < channelCount; ++c)
                        juce::FloatVectorOperations::multiply(at[c], scale, static_cast<int>(wantedSamples));
                ok[r] = 1;
                return;
            }
        }
        catch (const std::bad_alloc&)
        {
        }
        // What the run held is silence, whatever the reader left there.
        for (int c = 0; c < channelCount; ++c)
            std::fill(at[c], at[c] + wantedSamples, 0.0f);
    };
    if (runs == 1)
        decodeRun(0);
    else
        spreadWork(runs, decodeRun);
    return std::find(ok.begin(), ok.end(), 0) == ok.end();
}
