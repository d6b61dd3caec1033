#include "project/TakeCache.h"

#include "base/FileReplace.h"
#include "base/Folders.h"
#include "base/OutsideFile.h"
#include "voicelib/frontend/Resample.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>

namespace
{
constexpr uint64_t kHashBasis = 0x14650fb0739d0383ull;
constexpr uint64_t kHashPrime = 0x100000001b3ull;

/** Takes the low `bytes` bytes of `bits` into the hash, lowest first. */
void hashBytes(uint64_t& h, uint64_t bits, int bytes)
{
    for (int i = 0; i < bytes; ++i)
    {
        h = (h ^ ((bits >> (8 * i)) & 0xff)) * kHashPrime;
    }
}

void hashDouble(uint64_t& h, double value)
{
    hashBytes(h, std::bit_cast<uint64_t>(value), 8);
}

void hashFloat(uint64_t& h, double value)
{
    hashBytes(h, std::bit_cast<uint32_t>(static_cast<float>(value)), 4);
}

/** The temporary names of concurrent writers must differ: one generator per
    thread, seeded from the system's randomness on its first use. */
juce::Random& threadRandom()
{
    thread_local juce::Random random = [] {
        juce::Random r;
        r.setSeedRandomly();
        return r;
    }();
    return random;
}

/** Reading and writing go in blocks so no single call needs an int count
    beyond what JUCE's readers and writers take. */
constexpr int kBlockSamples = 1 << 20;

/** The file rates a reader is trusted with: anything else is a damaged file. */
constexpr double kMaxFileRate = 1000000.0;

constexpr double kLengthTolerance = 0.1; ///< s a cache file may differ from its take

bool writeChannels(juce::AudioFormatWriter& writer, const std::vector<float>& first, const std::vector<float>* second)
{
    const size_t n = first.size();
    for (size_t at = 0; at < n; at += kBlockSamples)
    {
        const int count = static_cast<int>(std::min<size_t>(kBlockSamples, n - at));
        // Null-terminated, as JUCE's writers walk channel arrays.
        const float* channels[3] = { first.data() + at, second != nullptr ? second->data() + at : nullptr, nullptr };
        if (!writer.writeFromFloatArrays(channels, second != nullptr ? 2 : 1, count))
            return false;
    }
    return true;
}

enum class Placement
{
    moved, ///< the file is at the target now
    taken, ///< the target existed: it was left as it was
    failed,
};

/** Moves `from` onto `to` unless `to` exists, in one step: between two
    writers of the same take the first keeps its file and the second is told
    the name is taken, with no moment at which the name is missing or
    replaced. Falls back to a check and a move on file systems without the
    no-replace rename. */
Placement moveIntoPlace(const juce::File& from, const juce::File& to)
{
    if (::renameat2(AT_FDCWD, from.getFullPathName().toRawUTF8(), AT_FDCWD, to.getFullPathName().toRawUTF8(),
                    RENAME_NOREPLACE) == 0)
        return Placement::moved;
    if (errno == EEXIST)
        return Placement::taken;
    if (errno != EINVAL && errno != ENOSYS)
        return Placement::failed;
    if (to.exists())
        return Placement::taken;
    return from.moveFileTo(to) ? Placement::moved : Placement::failed;
}

void zeroNonFinite(std::vector<float>& samples)
{
    for (auto& x : samples)
        if (!std::isfinite(x))
            x = 0.0f;
}

/** The cache file's stream, noting whether a read of sample data came back
    short. JUCE's WAV and AIFF readers trust the length in the header and fill
    what the file lacks with zeros, so a file cut short would otherwise read
    as a take whose end is silence. */
class ShortReadWatch : public juce::InputStream
{
public:
    explicit ShortReadWatch(std::unique_ptr<juce::InputStream> source) : source(std::move(source)) {}

    /** From now on a short read counts (the header is read before). */
    void watch() noexcept { watching = true; }
    bool cameShort() const noexcept { return shortRead; }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition(juce::int64 position) override { return source->setPosition(position); }
    int read(void* dest, int bytes) override
    {
        const int got = source->read(dest, bytes);
        if (watching && got < bytes)
            shortRead = true;
        return got;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    bool watching = false;
    bool shortRead = false;
};

/** The formats whose readers fill a missing end with zeros instead of
    failing (the compressed ones find their end in the stream itself). */
bool fillsMissingEndWithZeros(const juce::AudioFormatReader& reader)
{
    const auto name = reader.getFormatName();
    return name == "WAV file" || name == "AIFF file";
}
} // namespace

juce::File takeCacheFolder()
{
    return supportFolder().getChildFile("takes");
}

uint64_t takeCacheHash(const AnalysisResult& result)
{
    uint64_t h = kHashBasis;
    hashDouble(h, result.offset);
    hashDouble(h, result.length);
    for (const auto& frame : result.line.frames)
    {
        hashFloat(h, frame.f0);
        hashFloat(h, frame.rms);
    }
    return h;
}

juce::File cachedTakeFile(const AnalysisResult& result, const juce::File& folder)
{
    if (result.line.frames.empty())
        return {};
    return folder.getChildFile(juce::String::toHexString(static_cast<juce::int64>(takeCacheHash(result))) + ".wav");
}

juce::File cachedTakeFile(const AnalysisResult& result)
{
    if (result.line.frames.empty())
        return {};
    return cachedTakeFile(result, takeCacheFolder());
}

//==============================================================================
std::optional<CacheWriteRequest> cacheTake(const CacheTakeInputs& in, const juce::File& folder)
{
    if (in.fileMode || in.takeComposed)
        return std::nullopt;
    if (in.result == nullptr || in.audio == nullptr || in.audio->empty() || !(in.sampleRate > 0.0))
        return std::nullopt;
    auto file = cachedTakeFile(*in.result, folder);
    if (file == juce::File() || file.exists())
        return std::nullopt;
    return CacheWriteRequest { std::move(file), in.audio, in.second, in.sampleRate };
}

CacheWriteOutcome cacheWriteJob(const CacheWriteRequest& request, const TakeCacheLimits& limits)
{
    const auto& first = request.first;
    if (first == nullptr || first->empty())
        return CacheWriteOutcome::silent;
    float peak = 0.0f;
    for (const float x : *first)
        peak = std::max(peak, std::abs(x));
    if (!(peak > 0.0f))
        return CacheWriteOutcome::silent;

    const auto folder = request.file.getParentDirectory();
    if (!createFolder(folder))
        return CacheWriteOutcome::noFolder;

    const auto hash = request.file.getFileNameWithoutExtension();
    folder.getChildFile(hash + ".tmp").deleteFile();
    const auto temp = folder.getChildFile(hash + "-" + juce::String::toHexString(threadRandom().nextInt64()) + ".tmp");

    const std::vector<float>* second =
        request.second != nullptr && request.second->size() == first->size() ? request.second.get() : nullptr;
    // Every write, the last buffer and the sync checked before the file
    // takes the cache name: a disk that fills up on the way never leaves a
    // short file there.
    bool opened = false, madeWriter = false;
    const auto written = writeWholeFile(temp, [&](juce::OutputStream& out) {
        opened = true;
        // The writer deletes the stream it is given and finishes the header
        // as it goes, so it gets a forwarder and is gone before the checks.
        auto forward = std::make_unique<ForwardingStream>(out);
        std::unique_ptr<juce::AudioFormatWriter> writer(
            juce::WavAudioFormat().createWriterFor(forward.get(), request.sampleRate, second != nullptr ? 2u : 1u, 32,
                                                   {}, 0));
        if (writer == nullptr)
            return false;
        forward.release(); // the writer owns it now
        madeWriter = true;
        const bool wrote = writeChannels(*writer, *first, second);
        writer.reset();
        return wrote;
    });
    if (!opened)
        return CacheWriteOutcome::cannotOpen;
    if (!madeWriter)
        return CacheWriteOutcome::noWriter;
    const bool ok = written.wasOk();

    bool moved = false;
    CacheWriteOutcome outcome = CacheWriteOutcome::writeFailed;
    if (ok)
    {
        switch (moveIntoPlace(temp, request.file))
        {
        case Placement::moved:
            moved = true;
            outcome = CacheWriteOutcome::written;
            break;
        case Placement::taken: outcome = CacheWriteOutcome::alreadyCached; break;
        case Placement::failed: break;
        }
    }

    pruneTakeCache(folder, limits, juce::Time::currentTimeMillis());
    if (!moved)
        temp.deleteFile();
    return outcome;
}

void pruneTakeCache(const juce::File& folder, const TakeCacheLimits& limits, juce::int64 nowMs)
{
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, "*.tmp"))
        if (file.getLastModificationTime().toMilliseconds() < nowMs - limits.tempMaxAgeMs)
            file.deleteFile();

    struct Entry
    {
        juce::File file;
        juce::int64 time;
        int64_t size;
    };
    std::vector<Entry> entries;
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, "*.wav"))
        entries.push_back(
            { file, file.getLastModificationTime().toMilliseconds(), std::max<int64_t>(file.getSize(), 0) });
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.time > b.time; });

    int64_t total = 0;
    for (const auto& entry : entries)
    {
        total += entry.size;
        if (total > limits.maxBytes)
            entry.file.deleteFile();
    }
}

juce::String cacheWriteLogLine(CacheWriteOutcome outcome, const juce::File& file)
{
    const auto where = file.getFullPathName();
    switch (outcome)
    {
    case CacheWriteOutcome::written:
    case CacheWriteOutcome::alreadyCached:
    case CacheWriteOutcome::silent: return {};
    case CacheWriteOutcome::noFolder:
        return "take cache: the folder " + file.getParentDirectory().getFullPathName() +
               " cannot be made; the take is not cached";
    case CacheWriteOutcome::cannotOpen:
        return "take cache: no file can be written beside " + where + "; the take is not cached";
    case CacheWriteOutcome::noWriter: return "take cache: no WAV writer for the take; " + where + " is not written";
    case CacheWriteOutcome::writeFailed: return "take cache: writing " + where + " failed; the take is not cached";
    }
    return {};
}

//==============================================================================
std::optional<CacheRestoreRequest> cacheRestoreRequest(const std::shared_ptr<const AnalysisResult>& result,
                                                       double projectRate, const juce::File& folder)
{
    if (result == nullptr)
        return std::nullopt;
    auto file = cachedTakeFile(*result, folder);
    if (file == juce::File() || !file.existsAsFile())
        return std::nullopt;
    file.setLastModificationTime(juce::Time::getCurrentTime());
    return CacheRestoreRequest { std::move(file), projectRate, result, result->offset, result->length };
}

RestoredTake cacheRestoreJob(const CacheRestoreRequest& request)
{
    RestoredTake out;
    out.result = request.result;
    out.takeOffset = request.takeOffset;
    out.sampleRate = request.projectRate;

    if (!isRegularFile(request.file))
        return out;
    auto file = request.file.createInputStream();
    if (file == nullptr)
        return out;
    auto* const watch = new ShortReadWatch(std::move(file));
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // The reader owns the stream (and deletes it also when no reader is made).
    const std::unique_ptr<juce::AudioFormatReader> reader(
        formats.createReaderFor(std::unique_ptr<juce::InputStream>(watch)));
    if (reader == nullptr)
        return out;
    const double fileRate = reader->sampleRate;
    if (!(fileRate > 0.0 && fileRate < kMaxFileRate) || reader->numChannels < 1)
        return out;
    const juce::int64 length = reader->lengthInSamples;
    if (length < 1)
    {
        out.outcome = CacheReadOutcome::empty;
        return out;
    }
    out.fileSeconds = static_cast<double>(length) / fileRate;
    if (!(std::abs(out.fileSeconds - request.takeLength) <= kLengthTolerance))
    {
        out.outcome = CacheReadOutcome::lengthMismatch;
        return out;
    }

    const bool two = reader->numChannels > 1;
    watch->watch();
    std::vector<float> channel0(static_cast<size_t>(length));
    std::vector<float> channel1(two ? static_cast<size_t>(length) : 0);
    for (juce::int64 at = 0; at < length; at += kBlockSamples)
    {
        const int count = static_cast<int>(std::min<juce::int64>(kBlockSamples, length - at));
        float* const channels[2] = { channel0.data() + at, two ? channel1.data() + at : nullptr };
        if (!reader->read(channels, two ? 2 : 1, at, count))
            return out;
    }
    if (watch->cameShort() && fillsMissingEndWithZeros(*reader))
    {
        out.outcome = CacheReadOutcome::cutShort;
        return out;
    }
    zeroNonFinite(channel0);
    zeroNonFinite(channel1);

    if (fileRate != request.projectRate && request.projectRate > 0.0)
    {
        channel0 = voice::resampleHq(channel0.data(), channel0.size(), fileRate, request.projectRate);
        if (two)
            channel1 = voice::resampleHq(channel1.data(), channel1.size(), fileRate, request.projectRate);
        // Huge finite samples can sum to infinities in the resampler's filter.
        zeroNonFinite(channel0);
        zeroNonFinite(channel1);
    }
    out.channel0 = std::move(channel0);
    out.channel1 = std::move(channel1);
    out.outcome = CacheReadOutcome::read;
    return out;
}

juce::String cacheRestoreLogLine(const RestoredTake& restored, RestoredTakeUse use)
{
    constexpr const char* notUsed = "the take's audio from disk not used: ";
    switch (restored.outcome)
    {
    case CacheReadOutcome::read: break;
    case CacheReadOutcome::unreadable: return juce::String(notUsed) + "the cache file cannot be read";
    case CacheReadOutcome::empty: return juce::String(notUsed) + "the cache file is empty";
    case CacheReadOutcome::cutShort:
        return juce::String(notUsed) + "the cache file holds less audio than its header says (cut short)";
    case CacheReadOutcome::lengthMismatch:
        return juce::String(notUsed) + "the cache file lasts " + juce::String(restored.fileSeconds, 2) +
               " s, the take " + juce::String(restored.result != nullptr ? restored.result->length : 0.0, 2) + " s";
    }
    return restoreUseLogLine("disk", use);
}

juce::String restoreUseLogLine(const juce::String& source, RestoredTakeUse use)
{
    const auto notUsed = "the take's audio from " + source + " not used: ";
    switch (use)
    {
    case RestoredTakeUse::adopted: return "the take's audio back from " + source;
    case RestoredTakeUse::resultChanged: return notUsed + "the transcription changed while it was read";
    case RestoredTakeUse::alreadyThere: return notUsed + "the take's audio came back by another way";
    case RestoredTakeUse::noCapture: return notUsed + "there is no capture to lay it into";
    case RestoredTakeUse::otherRate: return notUsed + "the project rate changed while it was read";
    }
    return {};
}
