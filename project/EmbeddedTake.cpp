#include "project/EmbeddedTake.h"

#include "project/FlacFrames.h"
#include "project/FlacRuns.h"
#include "project/LargePages.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

namespace
{
/** JUCE's FLAC quality option: 1 is libFLAC's level 1 (fixed predictors, the
    fastest to encode and decode). JUCE's option 0, listed as "Fastest", sets
    no level and so leaves libFLAC at its default, level 5: on a 10-minute
    sung take that encodes and decodes about a fifth slower for a stream about
    a tenth smaller, and a save waits on the encoding. */
constexpr int flacQualityOption = 1;
/** Samples a damaged stream's reader is asked for per call. */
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

/** A sample's magnitude, or 0 when it is not a finite number. */
inline float countedMagnitude(float s)
{
    const float magnitude = std::abs(s);
    return magnitude <= std::numeric_limits<float>::max() ? magnitude : 0.0f;
}

/** The largest magnitude among the finite samples. It runs over every sample
    of takes up to three hours long, so it keeps 16 running maxima that the
    compiler turns into vector code. */
float peakOf(const std::vector<float>& samples)
{
    float lanes[16] = {};
    const size_t n = samples.size();
    size_t i = 0;
    for (; i + 16 <= n; i += 16)
        for (size_t k = 0; k < 16; ++k)
        {
            const float m = countedMagnitude(samples[i + k]);
            lanes[k] = m > lanes[k] ? m : lanes[k];
        }
    float peak = 0.0f;
    for (; i < n; ++i)
        peak = std::max(peak, countedMagnitude(samples[i]));
    for (float lane : lanes)
        peak = std::max(peak, lane);
    return peak;
}

/** A sample as the FLAC encoder takes it: the 24-bit value (rounded half
    away from zero, clamped to full scale); 0 for a sample that is not a
    finite number. The factor is 2^23, the reader's own (JUCE reads a 24-bit
    value v as v / 2^23): with 2^23 - 1 every sample above half scale came
    back one step lower, and each save of a reopened project moved it one
    step further. */
inline int32_t toSample(float x, float toInteger)
{
    const float level = countedMagnitude(x) > 0.0f ? x * toInteger : 0.0f;
    const float s = std::clamp(level, -8388607.0f, 8388607.0f);
    return static_cast<int32_t>(s + std::copysign(0.5f, s));
}

/** toSample over n samples, four at a time in vector registers (the same
    steps as toSample, written so every step is a lane-wise operation). */
void toSamples(const float* source, int32_t* dest, size_t n, float toInteger)
{
    using F4 = float __attribute__((vector_size(16)));
    using I4 = int32_t __attribute__((vector_size(16)));
    const auto all = [](float v) { return F4 { v, v, v, v }; };
    const F4 factor = all(toInteger), full = all(8388607.0f), largest = all(std::numeric_limits<float>::max());
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        F4 x;
        std::memcpy(&x, source + i, sizeof x);
        const F4 magnitude = x < 0 ? -x : x;
        F4 level = magnitude <= largest ? x * factor : F4 {}; // NaN and infinity give 0
        level = level > full ? full : level;
        level = level < -full ? -full : level;
        const F4 half = level < 0 ? all(-0.5f) : all(0.5f);
        const I4 value = __builtin_convertvector(level + half, I4);
        std::memcpy(dest + i, &value, sizeof value);
    }
    for (; i < n; ++i)
        dest[i] = toSample(source[i], toInteger);
}
} // namespace

EncodedTake encodeTake(const TakeAudio& take, const std::atomic<bool>* cancel)
{
    EncodedTake encoded;
    if (take.channel0 == nullptr || take.channel0->empty() || !(take.sampleRate > 0.0))
        return encoded;

    const std::vector<float>* channels[2] = { take.channel0.get(), usedSecondChannel(take) };
    const int channelCount = channels[1] != nullptr ? 2 : 1;
    const size_t length = channels[0]->size();

    float peak = 0.0f;
    for (int c = 0; c < channelCount; ++c)
        peak = std::max(peak, peakOf(*channels[c]));
    const float scale = peak > loudestUnscaled ? peak / loudestUnscaled : 1.0f;

    // The samples go to the encoder as 24-bit integers, divided by the scale,
    // with non-finite samples set to 0, converted span by span as each run
    // of frames (and the checksum beside them) asks for them.
    const float toInteger = 8388608.0f / scale;
    const FlacSampleSource source = [&](int channel, size_t start, size_t n, int32_t* dest) {
        toSamples(channels[channel]->data() + start, dest, n, toInteger);
    };
    auto bytes = std::make_shared<juce::MemoryBlock>();
    // JUCE's writer takes the rate as a whole number of hertz.
    const auto rate = static_cast<unsigned int>(std::min(take.sampleRate, 4294967295.0));
    switch (encodeFlacRuns(source, channelCount, length, rate, flacQualityOption, *bytes, cancel))
    {
    case FlacRunsOutcome::made:
        encoded.flac = std::move(bytes);
        encoded.scale = scale;
        return encoded;
    case FlacRunsOutcome::cancelled: return EncodedTake {};
    case FlacRunsOutcome::refused:
    case FlacRunsOutcome::failed: break;
    }
    encoded.flac = std::make_shared<const juce::MemoryBlock>();
    return encoded;
}

namespace
{
/** Streams, and channels, from this size on are copied, or made, on a
    thread of their own: a smaller one costs less than a thread. */
constexpr size_t copiedBesideBytes = size_t { 16 } << 20;

/** Runs `work` on a thread of its own, joined when this ends, so it runs
    beside what the calling thread does meanwhile; at once, on the calling
    thread, when `beside` is false or no thread can be had. */
class Beside
{
public:
    Beside(bool beside, const std::function<void()>& work)
    {
        if (beside)
            try
            {
                worker = std::thread(work);
                return;
            }
            catch (const std::system_error&)
            {
            }
        work();
    }
    ~Beside() { join(); }
    void join()
    {
        if (worker.joinable())
            worker.join();
    }
    Beside(const Beside&) = delete;
    Beside& operator=(const Beside&) = delete;

private:
    std::thread worker;
};

/** The length and channels the stream header claims, when they fit a take
    of `takeLengthSeconds` and the bytes present (else 0 samples): what the
    channels can be made for before the frames are checked. */
struct Claim
{
    int64_t samples = 0;
    int channels = 0;
};

Claim claimOf(const uint8_t* bytes, size_t size, double takeLengthSeconds)
{
    Claim claim;
    if (size < 42 || std::memcmp(bytes, "fLaC", 4) != 0 || (bytes[4] & 0x7F) != 0 || bytes[5] != 0 || bytes[6] != 0 ||
        bytes[7] != 34)
        return claim;
    const uint8_t* s = bytes + 8;
    const int rate = s[10] << 12 | s[11] << 4 | s[12] >> 4;
    const int channels = ((s[12] >> 1) & 0x07) + 1;
    const int64_t samples = static_cast<int64_t>(s[13] & 0x0F) << 32 | static_cast<int64_t>(s[14]) << 24 |
                            static_cast<int64_t>(s[15]) << 16 | static_cast<int64_t>(s[16]) << 8 | s[17];
    // A sung take's 24-bit FLAC holds a few bytes a sample: a claim of more
    // samples than there are bytes is not believed before the frames bear it
    // out (a damaged header can claim hours), so what is made ahead is never
    // more than a few times the bytes present.
    if (rate > 0 && channels <= 2 && samples > 0 && samples <= 2147483646 && samples <= static_cast<int64_t>(size) &&
        std::abs(static_cast<double>(samples) / rate - takeLengthSeconds) <= 0.5)
        claim = { samples, channels };
    return claim;
}

/** The length of a stream cut off after its sound frames: the header's
    claim, or else the take's, when it is believable; else `decoded`. */
int64_t lengthBeforeTheCut(const FlacLayout& layout, double takeLengthSeconds)
{
    const int64_t decoded = layout.totalSamples;
    const double rate = layout.info.sampleRate;
    if (!(rate > 0.0))
        return decoded;
    int64_t whole = layout.info.totalSamples;
    if (!(std::abs(static_cast<double>(whole) / rate - takeLengthSeconds) <= 0.5))
        whole = static_cast<int64_t>(std::llround(takeLengthSeconds * rate));
    const int64_t budget = std::max<int64_t>(16 * decoded, int64_t { 1 } << 26);
    return whole > decoded && whole <= budget ? whole : decoded;
}

std::shared_ptr<const Embedded> decodeChecked(const void* flac, size_t size, float scale, double takeLengthSeconds,
                                              bool cutOff)
{
    const auto* bytes = static_cast<const uint8_t*>(flac);
    // The stream as it came, for the next save to pass on: the one copy of
    // it the take keeps, shared by every state written from it. It is made
    // while the stream is checked and decoded, and is complete when this
    // returns (the copy is joined on every way out).
    auto kept = std::make_shared<juce::MemoryBlock>();
    kept->setSize(size);
    preferLargePages(kept->getData(), size);
    std::optional<Beside> copy;
    copy.emplace(size >= copiedBesideBytes, [&] { std::memcpy(kept->getData(), flac, size); });

    // The channels, at the length the stream header claims when that fits
    // the take, are made while the frames are checked: their new pages are
    // asked for as large pages and mapped on every core before anything is
    // written (a new page's fault, not the writing, is what costs). A claim
    // the frames do not bear out costs that block and no more.
    auto embedded = std::make_shared<Embedded>();
    const Claim claim = claimOf(bytes, size, takeLengthSeconds);
    std::vector<float>* out[2] = { &embedded->channel0, claim.channels == 2 ? &embedded->channel1 : nullptr };
    const auto makeChannels = [&](int channels, int64_t samples) {
        for (int c = 0; c < channels; ++c)
        {
            const size_t n = static_cast<size_t>(samples);
            out[c]->reserve(n);
            preferLargePages(out[c]->data(), n * sizeof(float));
            mapPagesNow(out[c]->data(), n * sizeof(float));
        }
    };
    std::optional<Beside> made;
    if (claim.samples > 0)
        made.emplace(static_cast<size_t>(claim.samples) * sizeof(float) >= copiedBesideBytes, [&] {
            try
            {
                makeChannels(claim.channels, claim.samples);
            }
            catch (const std::bad_alloc&)
            {
                // Made again below, where running out of memory is reported.
            }
        });

    const FlacLayout layout = scanFlacFrames(bytes, size);
    if (!layout.readable || layout.frames.empty())
        return nullptr;

    const double rate = layout.info.sampleRate;
    const int64_t decodedLength = layout.totalSamples;
    const int64_t length = cutOff ? lengthBeforeTheCut(layout, takeLengthSeconds) : decodedLength;
    const int channelCount = layout.info.channels;
    if (!(rate > 0.0 && rate < 1000000.0) || channelCount < 1 || channelCount > 2 || length < 1 ||
        length > static_cast<int64_t>(rate * 10860.0) || length > 2147483646 ||
        !(std::abs(static_cast<double>(length) / rate - takeLengthSeconds) <= 0.5))
        return nullptr;

    // The channels are made at their full length (what the sound frames
    // and the damaged bytes can hold: the layout's length is no more than
    // that) and each frame decodes straight into its place; the silence of
    // damaged frames is the zeros they were made with.
    made.reset();
    if (claim.samples != length || claim.channels != channelCount)
    {
        embedded = std::make_shared<Embedded>();
        out[0] = &embedded->channel0;
        out[1] = channelCount == 2 ? &embedded->channel1 : nullptr;
        makeChannels(channelCount, length);
    }
    float* dest[2] = {};
    for (int c = 0; c < channelCount; ++c)
    {
        out[c]->resize(static_cast<size_t>(length));
        dest[c] = out[c]->data();
    }

    const int64_t framesEnd = layout.frames.back().firstSample + layout.frames.back().blockSamples;
    if (cutOff && length > framesEnd)
    {
        // Cut off: silence from the cut to the take's end, said as lost.
        embedded->cutFrom = framesEnd;
        embedded->damagedStretches = std::max(1, layout.damagedStretches);
        embedded->lostSamples = layout.lostSamples + (length - decodedLength);
        embedded->firstLostSample = layout.firstLostSample >= 0 ? layout.firstLostSample : framesEnd;
    }
    if (layout.intact())
    {
        // A long take decodes in runs of frames on the cores there are.
        if (layout.frames.front().firstSample != 0 ||
            !decodeFlacRuns(bytes, layout, 0, layout.frames.size(), dest, length, scale))
            return nullptr;
    }
    else
    {
        // Each stretch of sound frames that follow each other is decoded on
        // its own, at its place; silence stands where damaged frames were,
        // and where a run of frames the decoder gave up on lay.
        if (embedded->cutFrom < 0)
        {
            embedded->damagedStretches = layout.damagedStretches;
            embedded->lostSamples = layout.lostSamples;
            embedded->firstLostSample = layout.firstLostSample;
        }
        for (size_t first = 0; first < layout.frames.size();)
        {
            size_t last = first + 1;
            while (last < layout.frames.size() &&
                   layout.frames[last].firstSample ==
                       layout.frames[last - 1].firstSample + layout.frames[last - 1].blockSamples)
                ++last;
            const int64_t runStart = layout.frames[first].firstSample;
            float* at[2] = {};
            for (int c = 0; c < channelCount; ++c)
                at[c] = dest[c] + runStart;
            decodeFlacRuns(bytes, layout, first, last, at, length - runStart, scale);
            first = last;
        }
    }
    embedded->sampleRate = rate;
    copy.reset(); // joined: the copy is whole
    embedded->flac = std::move(kept);
    embedded->scale = scale;
    return embedded;
}
} // namespace

std::shared_ptr<const Embedded> decodeEmbeddedTake(const void* flac, size_t size, float scale, double takeLengthSeconds,
                                                   bool cutOff)
{
    if (flac == nullptr || size == 0)
        return nullptr;
    try
    {
        return decodeChecked(flac, size, scale, takeLengthSeconds, cutOff);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr; // a take too large for this machine is not read
    }
}

TakeChannels channelsOf(std::shared_ptr<const Embedded> take)
{
    TakeChannels channels;
    if (take == nullptr)
        return channels;
    if (take.use_count() == 1)
    {
        // The last reference: no other thread can reach the take (nothing
        // keeps a weak one), and it was made as a mutable object.
        auto& own = const_cast<Embedded&>(*take);
        channels.channel0 = std::move(own.channel0);
        channels.channel1 = std::move(own.channel1);
        return channels;
    }
    channels.channel0 = take->channel0;
    channels.channel1 = take->channel1;
    return channels;
}

EmbeddedTakeCache::Key EmbeddedTakeCache::Key::of(const TakeAudio& take)
{
    const bool second = usedSecondChannel(take) != nullptr;
    return { take.channel0, second ? take.channel1 : nullptr, take.sampleRate };
}

bool EmbeddedTakeCache::Key::operator==(const Key& other) const
{
    return channel0 == other.channel0 && channel1 == other.channel1 && sampleRate == other.sampleRate;
}

EmbeddedTakeCache::~EmbeddedTakeCache()
{
    {
        const std::lock_guard<std::mutex> lock(embedMutex);
        stopping = true;
        abandon = true;
    }
    encoded.notify_all();
    if (worker.joinable())
        worker.join();
}

void EmbeddedTakeCache::prepare(const TakeAudio& take)
{
    if (take.channel0 == nullptr || take.channel0->empty() || !(take.sampleRate > 0.0))
        return;
    const Key key = Key::of(take);
    {
        const std::lock_guard<std::mutex> lock(embedMutex);
        if (stopping || cached == key || working == key)
            return;
        queued = take;
        if (!worker.joinable())
            worker = std::thread([this] { work(); });
    }
    encoded.notify_all();
}

void EmbeddedTakeCache::work()
{
    std::unique_lock<std::mutex> lock(embedMutex);
    for (;;)
    {
        encoded.wait(lock, [this] { return stopping || queued.has_value(); });
        if (stopping)
            return;
        const TakeAudio take = std::move(*queued);
        queued.reset();
        const Key key = Key::of(take);
        if (cached == key)
            continue;
        working = key;
        lock.unlock();
        EncodedTake fresh;
        try
        {
            fresh = encodeTake(take, &abandon);
        }
        catch (...)
        {
            // Out of memory, say: the save that wants this take encodes it
            // itself (and meets the fault where it can report it).
        }
        lock.lock();
        working.reset();
        if (fresh.flac != nullptr)
            store(key, fresh);
        encoded.notify_all();
    }
}

void EmbeddedTakeCache::store(const Key& key, const EncodedTake& fresh)
{
    if (fresh.flac != nullptr && fresh.flac->getSize() > 0)
        last.scale = fresh.scale;
    last.flac = fresh.flac != nullptr ? fresh.flac : std::make_shared<const juce::MemoryBlock>();
    cached = key;
    ++made;
}

EncodedTake EmbeddedTakeCache::encode(const TakeAudio& take)
{
    const Key key = Key::of(take);
    // The worker's result when it is making this take now, or made it.
    const auto ready = [&](std::unique_lock<std::mutex>& lock) {
        encoded.wait(lock, [&] { return working != key; });
        return cached == key;
    };
    {
        std::unique_lock<std::mutex> lock(embedMutex);
        if (ready(lock))
            return last;
        if (queued.has_value() && Key::of(*queued) == key)
            queued.reset(); // made here, now, instead
    }
    const std::lock_guard<std::mutex> saving(saveMutex);
    {
        std::unique_lock<std::mutex> lock(embedMutex);
        if (ready(lock)) // another save made it meanwhile
            return last;
    }
    const EncodedTake fresh = encodeTake(take);
    const std::lock_guard<std::mutex> lock(embedMutex);
    store(key, fresh);
    encoded.notify_all();
    return last;
}

void EmbeddedTakeCache::adopt(const TakeAudio& take, const EncodedTake& stream)
{
    if (take.channel0 == nullptr || take.channel0->empty() || stream.flac == nullptr || stream.flac->getSize() == 0)
        return;
    const Key key = Key::of(take);
    const std::lock_guard<std::mutex> lock(embedMutex);
    if (working == key)
        return; // the worker's encoding of these very buffers stands
    if (queued.has_value() && Key::of(*queued) == key)
        queued.reset();
    cached = key;
    last = stream;
}

int EmbeddedTakeCache::encodings() const
{
    const std::lock_guard<std::mutex> lock(embedMutex);
    return made;
}
