// Following a new project rate: the take resampled, laid into the capture at
// its place, the status line, and the thread that does it.
#include "project/RateFollowing.h"

#include "voicelib/frontend/Resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <system_error>

namespace
{
std::shared_ptr<const std::vector<float>> ramp(size_t n, float from, float step)
{
    auto v = std::make_shared<std::vector<float>>(n);
    for (size_t i = 0; i < n; ++i)
        (*v)[i] = from + step * static_cast<float>(i % 997) + 0.1f * std::sin(0.01f * static_cast<float>(i));
    return v;
}

/** A capture prepared for `rate` as prepareToPlay leaves it: no chunks, nothing heard. */
struct Capture
{
    explicit Capture(double r) : rate(r) { chunks.chunkLength = static_cast<int64_t>(rate * 30.0); }

    std::function<bool(int)> makeSlot()
    {
        return [this](int slot) {
            chunks.make(slot, true);
            ++made;
            return true;
        };
    }

    double rate;
    CaptureChunks chunks;
    HeardMap heard;
    int made = 0;
};
} // namespace

TEST(RateFollowing, ACapturedTakeAt44kIsLaidAt48kAtItsPlaceAndHeardExactly)
{
    // 3 s captured at 44.1 kHz from 29 s on: it straddles the first two slots.
    const auto audio = ramp(3 * 44100, 0.01f, 1e-4f);
    const auto side = ramp(3 * 44100, -0.02f, 5e-5f);
    const auto resampled = resampleCapturedTake({ audio, side, 44100.0, 48000.0 });
    EXPECT_EQ(resampled.source, audio);
    EXPECT_EQ(resampled.oldRate, 44100.0);
    EXPECT_EQ(resampled.newRate, 48000.0);
    ASSERT_EQ(resampled.audio->size(), 144000u);
    EXPECT_EQ(*resampled.audio, voice::resampleHq(audio->data(), audio->size(), 44100.0, 48000.0));
    EXPECT_EQ(*resampled.second, voice::resampleHq(side->data(), side->size(), 44100.0, 48000.0));

    Capture capture(48000.0);
    const auto laid = refillCapture(capture.chunks, capture.heard, 29.0, 48000.0, *resampled.audio, *resampled.second,
                                    capture.makeSlot());
    const int64_t m = 29 * 48000;
    EXPECT_EQ(laid, std::make_pair(m, m + 144000));
    EXPECT_EQ(capture.made, 2);
    for (int64_t i : { int64_t { 0 }, int64_t { 1 }, int64_t { 47999 }, int64_t { 48000 }, int64_t { 143999 } })
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(capture.chunks.sampleAt(0, m + i), (*resampled.audio)[static_cast<size_t>(i)]);
        EXPECT_EQ(capture.chunks.sampleAt(1, m + i), (*resampled.second)[static_cast<size_t>(i)]);
    }
    EXPECT_EQ(capture.chunks.sampleAt(0, m - 1), 0.0f);
    EXPECT_EQ(capture.chunks.sampleAt(0, m + 144000), 0.0f);

    // The heard range is exactly the take, and every 10 ms of it is heard.
    EXPECT_EQ(capture.heard.heardStart.load(), m);
    EXPECT_EQ(capture.heard.heardEnd.load(), m + 144000);
    EXPECT_TRUE(capture.heard.heardCompletely(29.0, 32.0, 48000.0));
    EXPECT_FALSE(capture.heard.heardCompletely(28.99, 29.0, 48000.0));
    EXPECT_FALSE(capture.heard.heardCompletely(32.0, 32.01, 48000.0));
    EXPECT_EQ(capture.heard.keptRange(48000.0), std::make_pair(m, m + 144000));
}

TEST(RateFollowing, ASecondSignalIsResampledOnlyWhenItLinesUp)
{
    const auto audio = ramp(4410, 0.1f, 1e-4f);
    const auto shorter = ramp(4409, 0.2f, 1e-4f);

    // A captured take: a second buffer of another length becomes empty, and
    // the capture's channel 1 stays silent.
    const auto captured = resampleCapturedTake({ audio, shorter, 44100.0, 48000.0 });
    ASSERT_NE(captured.second, nullptr);
    EXPECT_TRUE(captured.second->empty());
    EXPECT_TRUE(resampleCapturedTake({ audio, nullptr, 44100.0, 48000.0 }).second->empty());
    Capture capture(48000.0);
    refillCapture(capture.chunks, capture.heard, 1.0, 48000.0, *captured.audio, *captured.second, capture.makeSlot());
    EXPECT_NE(capture.chunks.sampleAt(0, 48000), 0.0f);
    EXPECT_EQ(capture.chunks.sampleAt(1, 48000), 0.0f);

    // A composed take keeps its second signal whatever its length, and has
    // none when it had none.
    const auto composed = resampleComposedTake({ audio, shorter, 44100.0, 48000.0 });
    ASSERT_NE(composed.second, nullptr);
    EXPECT_EQ(composed.second->size(), 4799u);
    EXPECT_EQ(resampleComposedTake({ audio, nullptr, 44100.0, 48000.0 }).second, nullptr);

    // Equal rates, or a rate of 0, give a copy.
    EXPECT_EQ(*resampleComposedTake({ audio, nullptr, 48000.0, 48000.0 }).audio, *audio);
    EXPECT_EQ(*resampleCapturedTake({ audio, audio, 0.0, 48000.0 }).second, *audio);
}

TEST(RateFollowing, TheRefillStaysInsideTheCapture)
{
    struct Case
    {
        const char* what;
        double offset;
        size_t samples;
        std::pair<int64_t, int64_t> laid;
    };
    const int64_t capacity = 360 * 30 * 100; // at 100 Hz
    const Case cases[] = {
        { "starting before the timeline", -0.5, 200, { 0, 150 } },
        { "running past three hours", 10799.0, 500, { capacity - 100, capacity } },
        { "wholly before the timeline", -3.0, 200, { 0, -100 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Capture capture(100.0);
        const auto audio = ramp(c.samples, 0.3f, 1e-3f);
        const auto laid = refillCapture(capture.chunks, capture.heard, c.offset, 100.0, *audio, {}, capture.makeSlot());
        EXPECT_EQ(laid, c.laid);
        if (laid.first >= laid.second)
        {
            EXPECT_EQ(capture.heard.heardStart.load(), -1) << "nothing laid, nothing heard";
            EXPECT_EQ(capture.made, 0);
            continue;
        }
        const auto m = static_cast<int64_t>(std::round(c.offset * 100.0));
        EXPECT_EQ(capture.chunks.sampleAt(0, laid.first), (*audio)[static_cast<size_t>(laid.first - m)]);
        EXPECT_EQ(capture.chunks.sampleAt(0, laid.second - 1), (*audio)[static_cast<size_t>(laid.second - 1 - m)]);
        EXPECT_EQ(capture.heard.heardStart.load(), laid.first);
        EXPECT_EQ(capture.heard.heardEnd.load(), laid.second);
    }
}

TEST(RateFollowing, TheStatusLineSaysSoOnce)
{
    const auto append = juce::String::fromUTF8(
        " \xc2\xb7 the project runs at 48.0 kHz now: the take (heard at 44.1 kHz) resampled, its edits sung again");
    EXPECT_EQ(rateStatusText("16 notes from Tune", 48000.0, 44100.0), "16 notes from Tune" + append);
    EXPECT_EQ(rateStatusText("", 48000.0, 44100.0), append);

    // A second change replaces the first one's words.
    const auto twice = rateStatusText(rateStatusText("16 notes from Tune", 48000.0, 44100.0), 96000.0, 48000.0);
    EXPECT_EQ(twice, "16 notes from Tune" +
                         juce::String::fromUTF8(" \xc2\xb7 the project runs at 96.0 kHz now: the take (heard at "
                                                "48.0 kHz) resampled, its edits sung again"));
    EXPECT_TRUE(rateStatusText("x", 88200.0, 32000.0).contains("88.2 kHz now: the take (heard at 32.0 kHz)"));
}

TEST(RateFollower, AThreadThatCannotBeStartedIsReportedNotThrown)
{
    RateFollower follower;
    follower.setStarter([](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "thread constructor failed");
    });
    bool ran = false;
    juce::String error;
    bool started = true;
    EXPECT_NO_THROW(started = follower.start([&] { ran = true; }, error));
    EXPECT_FALSE(started);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(error.contains("thread constructor failed")) << error;

    // The next start, once threads can be made again, runs.
    follower.setStarter([](std::function<void()> body) { return std::thread(std::move(body)); });
    ASSERT_TRUE(follower.start([&] { ran = true; }, error));
    follower.join();
    EXPECT_TRUE(ran);
}

TEST(RateFollower, ANewFollowingWaitsForTheOneBefore)
{
    // The first body's write is seen after the second start without any
    // further synchronisation: start joined the first thread (ThreadSanitizer
    // checks the hand-off).
    RateFollower follower;
    std::vector<float> first, second;
    juce::String error;
    ASSERT_TRUE(follower.start(
        [&] {
        first = *resampleCapturedTake({ ramp(4410, 0.1f, 1e-4f), nullptr, 44100.0, 48000.0 }).audio;
        },
        error));
    ASSERT_TRUE(follower.start([&] { second.assign(10, 1.0f); }, error));
    EXPECT_EQ(first.size(), 4800u);
    follower.join();
    EXPECT_EQ(second.size(), 10u);
}
