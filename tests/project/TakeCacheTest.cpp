// The take cache: file names, what is written and read back, pruning, and
// writers that meet.
#include "project/TakeCache.h"

#include "base/Guarded.h"
#include "voicelib/frontend/Resample.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <latch>
#include <limits>
#include <thread>

namespace
{
/** A transcription with `frames` line frames (f0 and rms varying). */
std::shared_ptr<AnalysisResult> transcription(double offset, double length, int frames = 100)
{
    auto r = std::make_shared<AnalysisResult>();
    r->offset = offset;
    r->length = length;
    for (int k = 0; k < frames; ++k)
        r->line.frames.push_back({ 0.01 * k, 200.0 + k, 0.9, 0.1 + 0.001 * k });
    return r;
}

/** n samples of a decaying chord, never all 0. */
std::shared_ptr<const std::vector<float>> tone(size_t n, double rate, float gain = 0.5f)
{
    auto v = std::make_shared<std::vector<float>>(n);
    for (size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        (*v)[i] = gain * static_cast<float>(0.6 * std::sin(2 * M_PI * 220 * t) + 0.3 * std::sin(2 * M_PI * 1234.5 * t));
    }
    return v;
}

class TakeCache : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = juce::File::createTempFile("takecache");
        ASSERT_TRUE(root.createDirectory());
        folder = root.getChildFile("takes");
    }
    void TearDown() override { root.deleteRecursively(); }

    /** Every file name in the cache folder, sorted. */
    juce::StringArray names() const
    {
        juce::StringArray out;
        for (const auto& f : folder.findChildFiles(juce::File::findFiles, false))
            out.add(f.getFileName());
        out.sort(false);
        return out;
    }

    juce::File root, folder;
};

std::unique_ptr<juce::AudioFormatReader> readerFor(const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader>(formats.createReaderFor(file));
}
} // namespace

TEST_F(TakeCache, NameIsTheHashOfTheTakeTimesAndItsLine)
{
    // Offset 0 s, length 1 s, one frame of 220 Hz at rms 0.5: 24 bytes hashed.
    AnalysisResult one;
    one.offset = 0.0;
    one.length = 1.0;
    one.line.frames.push_back({ 0.0, 220.0, 0.8, 0.5 });
    EXPECT_EQ(cachedTakeFile(one, folder), folder.getChildFile("676338aa89137b2a.wav"));

    // Without line frames there is no cache file.
    AnalysisResult none;
    none.length = 1.0;
    EXPECT_EQ(cachedTakeFile(none, folder), juce::File());
    EXPECT_EQ(cachedTakeFile(none), juce::File());

    // The default folder is "takes" in the support folder.
    EXPECT_EQ(cachedTakeFile(one).getParentDirectory().getFileName(), "takes");

    // No leading zeros: the first hash below 2^60 found prints with fewer
    // than 16 digits, each a lower-case hex digit.
    bool found = false;
    for (int k = 0; k < 1000 && !found; ++k)
    {
        one.line.frames[0].f0 = 100.0 + k;
        const uint64_t h = takeCacheHash(one);
        if (h >> 60 != 0)
            continue;
        found = true;
        const auto name = cachedTakeFile(one, folder).getFileNameWithoutExtension();
        EXPECT_LT(name.length(), 16);
        EXPECT_FALSE(name.startsWith("0"));
        EXPECT_TRUE(name.containsOnly("0123456789abcdef"));
        EXPECT_EQ(std::stoull(name.toStdString(), nullptr, 16), h);
    }
    EXPECT_TRUE(found);
}

TEST_F(TakeCache, OnlyACapturedTakeWithAudioAndNoFileYetIsWritten)
{
    const auto result = transcription(2.0, 1.0);
    const auto audio = tone(44100, 44100);
    const CacheTakeInputs good { false, false, result, audio, nullptr, 44100.0 };

    struct Case
    {
        const char* what;
        CacheTakeInputs in;
        bool written;
    };
    auto with = [&](auto change) {
        auto in = good;
        change(in);
        return in;
    };
    const Case cases[] = {
        { "a captured take", good, true },
        { "file mode", with([](auto& in) { in.fileMode = true; }), false },
        { "composed from regions", with([](auto& in) { in.takeComposed = true; }), false },
        { "no result", with([](auto& in) { in.result = nullptr; }), false },
        { "no audio", with([](auto& in) { in.audio = nullptr; }), false },
        { "empty audio", with([](auto& in) { in.audio = std::make_shared<std::vector<float>>(); }), false },
        { "rate 0", with([](auto& in) { in.sampleRate = 0.0; }), false },
        { "no line frames", with([](auto& in) { in.result = transcription(2.0, 1.0, 0); }), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto request = cacheTake(c.in, folder);
        ASSERT_EQ(request.has_value(), c.written);
        if (!c.written)
            continue;
        EXPECT_EQ(request->file, cachedTakeFile(*result, folder));
        EXPECT_EQ(request->first, audio);
        EXPECT_EQ(request->sampleRate, 44100.0);
    }

    // Once the file exists it is not written again.
    ASSERT_EQ(cacheWriteJob(*cacheTake(good, folder)), CacheWriteOutcome::written);
    EXPECT_FALSE(cacheTake(good, folder).has_value());
}

TEST_F(TakeCache, AWrittenTakeComesBackAtItsRateAndAtAnother)
{
    const double rate = 44100.0;
    const auto result = transcription(3.25, 1.5);
    const auto first = tone(66150, rate);
    const auto second = tone(66150, rate, 0.125f);

    const auto file = cachedTakeFile(*result, folder);
    ASSERT_EQ(cacheWriteJob({ file, first, second, rate }), CacheWriteOutcome::written);
    EXPECT_EQ(names(), juce::StringArray(file.getFileName())) << "no temporary file is left";

    // A 32-bit float WAV at the take's rate with both channels.
    {
        const auto reader = readerFor(file);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->getFormatName(), "WAV file");
        EXPECT_EQ(reader->bitsPerSample, 32u);
        EXPECT_TRUE(reader->usesFloatingPointData);
        EXPECT_EQ(reader->numChannels, 2u);
        EXPECT_EQ(reader->sampleRate, rate);
        EXPECT_EQ(reader->lengthInSamples, 66150);
    }

    // At the take's own rate the samples come back exactly.
    const auto same = cacheRestoreJob({ file, rate, result, result->offset, result->length });
    ASSERT_EQ(same.outcome, CacheReadOutcome::read);
    EXPECT_EQ(same.result, result);
    EXPECT_EQ(same.takeOffset, 3.25);
    EXPECT_EQ(same.sampleRate, rate);
    EXPECT_EQ(same.channel0, *first);
    EXPECT_EQ(same.channel1, *second);

    // At 48 kHz they come back resampled, as the playback converter makes them.
    const auto other = cacheRestoreJob({ file, 48000.0, result, result->offset, result->length });
    ASSERT_EQ(other.outcome, CacheReadOutcome::read);
    EXPECT_EQ(other.sampleRate, 48000.0);
    ASSERT_EQ(other.channel0.size(), 72000u);
    EXPECT_EQ(other.channel0, voice::resampleHq(first->data(), first->size(), rate, 48000.0));
    EXPECT_EQ(other.channel1, voice::resampleHq(second->data(), second->size(), rate, 48000.0));

    // Samples that are not numbers (a damaged file) come back as silence.
    auto damaged = std::make_shared<std::vector<float>>(*first);
    (*damaged)[10] = std::numeric_limits<float>::quiet_NaN();
    (*damaged)[20] = -std::numeric_limits<float>::infinity();
    const auto damagedFile = folder.getChildFile("damaged.wav");
    ASSERT_EQ(cacheWriteJob({ damagedFile, damaged, nullptr, rate }), CacheWriteOutcome::written);
    const auto cleaned = cacheRestoreJob({ damagedFile, rate, result, result->offset, result->length });
    ASSERT_EQ(cleaned.outcome, CacheReadOutcome::read);
    EXPECT_EQ(cleaned.channel0[10], 0.0f);
    EXPECT_EQ(cleaned.channel0[20], 0.0f);
    EXPECT_EQ(cleaned.channel0[11], (*first)[11]);
}

TEST_F(TakeCache, OneChannelUnlessTheSecondIsAsLongAndNothingForSilence)
{
    const auto result = transcription(0.0, 1.0);
    const auto first = tone(48000, 48000.0);

    // A second channel one sample short is left out: one channel.
    const auto file = cachedTakeFile(*result, folder);
    auto shorter = std::make_shared<std::vector<float>>(first->begin(), first->end() - 1);
    ASSERT_EQ(cacheWriteJob({ file, first, shorter, 48000.0 }), CacheWriteOutcome::written);
    const auto back = cacheRestoreJob({ file, 48000.0, result, 0.0, 1.0 });
    ASSERT_EQ(back.outcome, CacheReadOutcome::read);
    EXPECT_EQ(back.channel0, *first);
    EXPECT_TRUE(back.channel1.empty());

    // A silent or empty take is never written (nor its folder touched).
    const auto silentFile = folder.getChildFile("silent.wav");
    EXPECT_EQ(cacheWriteJob({ silentFile, std::make_shared<std::vector<float>>(4800, 0.0f), nullptr, 48000.0 }),
              CacheWriteOutcome::silent);
    EXPECT_EQ(cacheWriteJob({ silentFile, std::make_shared<std::vector<float>>(), nullptr, 48000.0 }),
              CacheWriteOutcome::silent);
    EXPECT_FALSE(silentFile.exists());
    EXPECT_EQ(names(), juce::StringArray(file.getFileName()));
}

TEST_F(TakeCache, AFileLastingOtherThanTheTakeIsNotUsed)
{
    // The file lasts 1.0 s at 48 kHz.
    const auto result = transcription(0.0, 1.0);
    const auto file = cachedTakeFile(*result, folder);
    ASSERT_EQ(cacheWriteJob({ file, tone(48000, 48000.0), nullptr, 48000.0 }), CacheWriteOutcome::written);

    struct Case
    {
        double takeLength;
        CacheReadOutcome outcome;
    };
    for (const auto& c : { Case { 1.0, CacheReadOutcome::read }, Case { 0.91, CacheReadOutcome::read },
                           Case { 1.09, CacheReadOutcome::read }, Case { 0.89, CacheReadOutcome::lengthMismatch },
                           Case { 1.11, CacheReadOutcome::lengthMismatch } })
    {
        SCOPED_TRACE(c.takeLength);
        const auto back = cacheRestoreJob({ file, 44100.0, result, 0.0, c.takeLength });
        EXPECT_EQ(back.outcome, c.outcome);
        EXPECT_EQ(back.channel0.empty(), c.outcome != CacheReadOutcome::read);
        EXPECT_EQ(back.fileSeconds, 1.0);
    }

    // Garbage under the name, or no file at all: unreadable, nothing thrown.
    const auto garbage = folder.getChildFile("1234.wav");
    ASSERT_TRUE(garbage.replaceWithText("RIFF, but not really"));
    EXPECT_EQ(cacheRestoreJob({ garbage, 48000.0, result, 0.0, 1.0 }).outcome, CacheReadOutcome::unreadable);
    EXPECT_EQ(cacheRestoreJob({ folder.getChildFile("none.wav"), 48000.0, result, 0.0, 1.0 }).outcome,
              CacheReadOutcome::unreadable);
}

// A cache file cut short (a full disk, a copy that stopped) is refused: its
// header still claims the whole take, and read as it claims, the take's end
// would be silence and the corrected voice there lost.
TEST_F(TakeCache, AFileCutShortIsRefused)
{
    const auto result = transcription(0.0, 1.0);
    const auto file = cachedTakeFile(*result, folder);
    ASSERT_EQ(cacheWriteJob({ file, tone(48000, 48000.0), tone(48000, 48000.0, 0.25f), 48000.0 }),
              CacheWriteOutcome::written);
    juce::MemoryBlock whole;
    ASSERT_TRUE(file.loadFileAsData(whole));

    for (const size_t cut : { whole.getSize() / 2, whole.getSize() - 1 })
    {
        SCOPED_TRACE(cut);
        const auto shortFile = folder.getChildFile("short.wav");
        ASSERT_TRUE(shortFile.replaceWithData(whole.getData(), cut));
        const auto back = cacheRestoreJob({ shortFile, 44100.0, result, 0.0, 1.0 });
        EXPECT_EQ(back.outcome, CacheReadOutcome::cutShort);
        EXPECT_TRUE(back.channel0.empty());
        EXPECT_TRUE(cacheRestoreLogLine(back, RestoredTakeUse::adopted).contains("cut short"));
    }
    EXPECT_EQ(cacheRestoreJob({ file, 44100.0, result, 0.0, 1.0 }).outcome, CacheReadOutcome::read)
        << "the whole file still reads";
}

// Huge finite samples pass the reading step but add up to infinities in the
// resampler: what comes back is finite after every step.
TEST_F(TakeCache, SamplesComeBackFiniteAfterResampling)
{
    const auto result = transcription(0.0, 0.5);
    auto loud = std::make_shared<std::vector<float>>(24000);
    for (size_t i = 0; i < loud->size(); ++i)
        (*loud)[i] = (i / 3) % 2 == 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
    const auto file = cachedTakeFile(*result, folder);
    ASSERT_EQ(cacheWriteJob({ file, loud, loud, 48000.0 }), CacheWriteOutcome::written);
    const auto resampled = voice::resampleHq(loud->data(), loud->size(), 48000.0, 44100.0);
    ASSERT_TRUE(std::any_of(resampled.begin(), resampled.end(), [](float x) { return !std::isfinite(x); }))
        << "the fixture must overflow the resampler";

    const auto back = cacheRestoreJob({ file, 44100.0, result, 0.0, 0.5 });
    ASSERT_EQ(back.outcome, CacheReadOutcome::read);
    for (const auto* channel : { &back.channel0, &back.channel1 })
    {
        ASSERT_EQ(channel->size(), 22050u);
        EXPECT_TRUE(std::all_of(channel->begin(), channel->end(), [](float x) { return std::isfinite(x); }));
    }
}

TEST_F(TakeCache, ARestoreAsksOnlyForAnExistingFileAndMakesItNew)
{
    const auto result = transcription(0.0, 1.0);
    EXPECT_FALSE(cacheRestoreRequest(result, 48000.0, folder).has_value()) << "no file yet";
    EXPECT_FALSE(cacheRestoreRequest(nullptr, 48000.0, folder).has_value());

    const auto file = cachedTakeFile(*result, folder);
    ASSERT_EQ(cacheWriteJob({ file, tone(48000, 48000.0), nullptr, 48000.0 }), CacheWriteOutcome::written);
    const auto twoDaysAgo = juce::Time::getCurrentTime() - juce::RelativeTime::days(2);
    ASSERT_TRUE(file.setLastModificationTime(twoDaysAgo));

    const auto request = cacheRestoreRequest(result, 44100.0, folder);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->file, file);
    EXPECT_EQ(request->projectRate, 44100.0);
    EXPECT_EQ(request->result, result);
    EXPECT_EQ(request->takeLength, 1.0);
    EXPECT_GT(file.getLastModificationTime(), twoDaysAgo + juce::RelativeTime::days(1))
        << "pruning counts a restored file as new";
}

TEST_F(TakeCache, PruningKeepsTheNewestFilesUpToTheLimit)
{
    ASSERT_TRUE(folder.createDirectory());
    const auto now = juce::Time::getCurrentTime();
    auto place = [&](const juce::String& name, size_t bytes, juce::RelativeTime age) {
        const auto f = folder.getChildFile(name);
        juce::MemoryBlock block(bytes, true);
        ASSERT_TRUE(f.replaceWithData(block.getData(), block.getSize()));
        ASSERT_TRUE(f.setLastModificationTime(now - age));
    };
    // With a 1000-byte limit, newest first: the new take (a few hundred
    // bytes), a and b fit; c crosses the limit, and every older file goes
    // too, however small. Temporary files go after 24 hours; other files stay.
    place("a.wav", 300, juce::RelativeTime::minutes(1));
    place("b.wav", 300, juce::RelativeTime::minutes(2));
    place("c.wav", 300, juce::RelativeTime::minutes(3));
    place("d.wav", 200, juce::RelativeTime::minutes(4));
    place("e.wav", 1, juce::RelativeTime::minutes(5));
    place("old.tmp", 10, juce::RelativeTime::hours(25));
    place("recent.tmp", 10, juce::RelativeTime::hours(23));
    place("other.txt", 5000, juce::RelativeTime::days(30));

    // Through a write, which prunes after itself.
    const auto result = transcription(0.0, 0.001, 3);
    const auto file = cachedTakeFile(*result, folder);
    const TakeCacheLimits limits { 1000, 86400000 };
    ASSERT_EQ(cacheWriteJob({ file, tone(48, 48000.0), nullptr, 48000.0 }, limits), CacheWriteOutcome::written);
    const auto written = file.getSize();
    ASSERT_GT(written, 48 * 4);
    ASSERT_LT(written, 400);

    juce::StringArray expected { file.getFileName(), "a.wav", "b.wav", "other.txt", "recent.tmp" };
    expected.sort(false);
    EXPECT_EQ(names(), expected);

    // With a limit of 3 GiB nothing more goes.
    pruneTakeCache(folder, {}, juce::Time::currentTimeMillis());
    EXPECT_EQ(names(), expected);

    // The production limits, with a sparse file (no disk used) as big as the
    // rest of the 3 GiB: the newest files adding up to exactly 3 GiB stay,
    // one byte more and the oldest goes; a temporary file a minute short of
    // a day stays, one a minute past it goes.
    place("day.tmp", 10, juce::RelativeTime::hours(24) - juce::RelativeTime::minutes(1));
    place("pastday.tmp", 10, juce::RelativeTime::hours(24) + juce::RelativeTime::minutes(1));
    place("big.wav", 1, juce::RelativeTime::seconds(30));
    const int64_t others = written + 300 + 300; // the new take, a and b
    const struct
    {
        const char* name;
        int64_t bigBytes;
        bool bKept;
    } rows[] = {
        { "3 GiB in all", 3221225472 - others, true },
        { "3 GiB and a byte", 3221225472 - others + 1, false },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::error_code error;
        std::filesystem::resize_file(folder.getChildFile("big.wav").getFullPathName().toStdString(),
                                     static_cast<std::uintmax_t>(row.bigBytes), error);
        ASSERT_FALSE(error) << error.message();
        ASSERT_TRUE(folder.getChildFile("big.wav").setLastModificationTime(now - juce::RelativeTime::seconds(30)));
        pruneTakeCache(folder, {}, juce::Time::currentTimeMillis());
        EXPECT_TRUE(folder.getChildFile("big.wav").existsAsFile());
        EXPECT_TRUE(folder.getChildFile("a.wav").existsAsFile());
        EXPECT_EQ(folder.getChildFile("b.wav").existsAsFile(), row.bKept);
        EXPECT_TRUE(folder.getChildFile("day.tmp").existsAsFile());
        EXPECT_FALSE(folder.getChildFile("pastday.tmp").existsAsFile());
    }
}

TEST_F(TakeCache, TwoWritersOfOneTakeLeaveOneFileAndNoTemporaries)
{
    const auto result = transcription(1.0, 2.0);
    const auto file = cachedTakeFile(*result, folder);
    const auto a = tone(96000, 48000.0, 0.5f);
    const auto b = tone(96000, 48000.0, 0.25f);

    // Two threads at once.
    std::latch go(2);
    CacheWriteOutcome outcomes[2] {};
    std::thread first([&] {
        go.arrive_and_wait();
        outcomes[0] = cacheWriteJob({ file, a, nullptr, 48000.0 });
    });
    std::thread second([&] {
        go.arrive_and_wait();
        outcomes[1] = cacheWriteJob({ file, b, nullptr, 48000.0 });
    });
    first.join();
    second.join();

    const int made = (outcomes[0] == CacheWriteOutcome::written) + (outcomes[1] == CacheWriteOutcome::written);
    const int found =
        (outcomes[0] == CacheWriteOutcome::alreadyCached) + (outcomes[1] == CacheWriteOutcome::alreadyCached);
    EXPECT_EQ(made + found, 2);
    EXPECT_GE(made, 1);
    EXPECT_EQ(names(), juce::StringArray(file.getFileName()));
    const auto back = cacheRestoreJob({ file, 48000.0, result, 1.0, 2.0 });
    ASSERT_EQ(back.outcome, CacheReadOutcome::read);
    EXPECT_TRUE(back.channel0 == *a || back.channel0 == *b) << "one writer's whole take";

    // A writer that finds the file in place leaves it as it is.
    auto bytes = [](const juce::File& f) {
        juce::MemoryBlock block;
        f.loadFileAsData(block);
        return block;
    };
    const auto before = bytes(file);
    EXPECT_EQ(cacheWriteJob({ file, tone(96000, 48000.0, 0.75f), nullptr, 48000.0 }), CacheWriteOutcome::alreadyCached);
    EXPECT_EQ(bytes(file), before);
    EXPECT_EQ(names(), juce::StringArray(file.getFileName()));

    // An old-style "<hash>.tmp" beside the target is removed by a write.
    const auto other = transcription(5.0, 2.0);
    const auto otherFile = cachedTakeFile(*other, folder);
    ASSERT_TRUE(folder.getChildFile(otherFile.getFileNameWithoutExtension() + ".tmp").replaceWithText("x"));
    EXPECT_EQ(cacheWriteJob({ otherFile, a, nullptr, 48000.0 }), CacheWriteOutcome::written);
    EXPECT_EQ(names().size(), 2);
}

TEST_F(TakeCache, AFolderThatCannotBeMadeIsReportedAndNothingElseChanges)
{
    // "takes" is a file, so the cache folder cannot be made.
    ASSERT_TRUE(folder.replaceWithText("not a folder"));
    const auto result = transcription(0.0, 1.0);
    const auto file = cachedTakeFile(*result, folder);
    CacheWriteOutcome outcome {};
    guarded([&] { outcome = cacheWriteJob({ file, tone(48000, 48000.0), nullptr, 48000.0 }); })();
    EXPECT_EQ(outcome, CacheWriteOutcome::noFolder);
    EXPECT_EQ(folder.loadFileAsString(), "not a folder");
    EXPECT_EQ(root.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
    EXPECT_TRUE(cacheWriteLogLine(outcome, file).contains(folder.getFullPathName()));
    EXPECT_EQ(cacheWriteLogLine(CacheWriteOutcome::written, file), "");
    EXPECT_EQ(cacheWriteLogLine(CacheWriteOutcome::alreadyCached, file), "");

    // A restore finds no file there and asks for nothing.
    EXPECT_FALSE(cacheRestoreRequest(result, 48000.0, folder).has_value());
}

TEST(Guarded, RunsTheJobAndSwallowsWhatItThrows)
{
    int runs = 0;
    guarded([&] { ++runs; })();
    EXPECT_EQ(runs, 1);
    EXPECT_NO_THROW(guarded([&] {
        ++runs;
        throw std::runtime_error("failed");
    })());
    EXPECT_NO_THROW(guarded([&] {
        ++runs;
        throw 42;
    })());
    EXPECT_EQ(runs, 3);
}
