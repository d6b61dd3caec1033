#include "analysis/LiveLine.h"

#include "tests/analysis/AnalysisTestSupport.h"
#include "voicelib/ctx/CtxPasses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace live_line_test
{

using namespace analysistest;

namespace
{
constexpr double pi = 3.14159265358979323846;

LiveLine::Chunk chunkAt(double start, double from, double until, std::vector<float> samples = { 0.0f })
{
    LiveLine::Chunk c;
    c.samples = std::move(samples);
    c.sampleRate = 16000.0;
    c.start = start;
    c.from = from;
    c.until = until;
    return c;
}

/** A line of voiced frames (f0 `hz`, confidence 0.9) every 10 ms. */
voice::Line voicedLine(size_t frames, double hz = 220.0)
{
    voice::Line line;
    for (size_t i = 0; i < frames; ++i)
        line.frames.push_back({ static_cast<double>(i) * 0.01, hz, 0.9, 0.1 });
    return line;
}

std::vector<float> tone(double hz, double seconds, double rate)
{
    std::vector<float> x(static_cast<size_t>(seconds * rate));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(0.2 * std::sin(2.0 * pi * hz * static_cast<double>(i) / rate));
    return x;
}

/** A context model whose pitch head names one bin in every frame: the line
    decodes to that bin's pitch wherever the chunk is loud enough. */
Analysis::ContextModel steadyModel(std::function<void()> during = {})
{
    // Bin b stands for 20 b + 1997.38 cents above 10 Hz: bin 120 is 220 Hz
    // within a cent.
    return std::make_shared<const std::function<std::vector<std::vector<float>>(const std::vector<float>&)>>(
        [during](const std::vector<float>&) {
        if (during)
            during();
        std::vector<std::vector<float>> heads { std::vector<float>(voice::kCtxChunk * voice::kCtxPitchBins, 0.0f),
                                                std::vector<float>(voice::kCtxChunk * voice::kCtxNoteValues, 0.0f),
                                                std::vector<float>(voice::kCtxChunk * voice::kCtxIntended, 0.0f) };
        for (size_t k = 0; k < voice::kCtxChunk; ++k)
            heads[0][k * voice::kCtxPitchBins + 120] = 1.0f;
        return heads;
    });
}

/** A context model whose pitch head `pitchOf` fills frame by frame (the
    chunk's rows are its frames: it is shorter than one chunk's keep). */
Analysis::ContextModel framedModel(std::function<void(size_t frame, float* pitch)> pitchOf)
{
    return std::make_shared<const std::function<std::vector<std::vector<float>>(const std::vector<float>&)>>(
        [pitchOf](const std::vector<float>&) {
        std::vector<std::vector<float>> heads { std::vector<float>(voice::kCtxChunk * voice::kCtxPitchBins, 0.0f),
                                                std::vector<float>(voice::kCtxChunk * voice::kCtxNoteValues, 0.0f),
                                                std::vector<float>(voice::kCtxChunk * voice::kCtxIntended, 0.0f) };
        for (size_t k = 0; k < voice::kCtxChunk; ++k)
            pitchOf(k, heads[0].data() + k * voice::kCtxPitchBins);
        return heads;
    });
}

double binHz(int bin)
{
    return 10.0 * std::pow(2.0, (20.0 * bin + 1997.38) / 1200.0);
}
} // namespace

TEST(LiveLine, TheNewestChunksSpanStretchesBackOverDroppedOnes)
{
    struct Case
    {
        const char* name;
        double newestStart;
        double expectedFrom;
    };
    const Case cases[] = {
        { "audio reaches back far enough for every span", 9.68, 10.00 },
        { "only the middle span has 0.32 s of audio before it", 10.0, 10.64 },
        { "no dropped span is covered", 10.50, 11.28 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::deque<LiveLine::Chunk> queued { chunkAt(0.0, 10.00, 10.64), chunkAt(0.0, 10.64, 11.28) };
        EXPECT_DOUBLE_EQ(LiveLine::stretchedFrom(chunkAt(c.newestStart, 11.28, 11.92), queued), c.expectedFrom);
    }
}

TEST(LiveLine, SlotsAreWrittenOnlyInTheirWindow)
{
    LiveLine line;
    struct Case
    {
        const char* name;
        double start, from, until;
        int64_t firstWritten, endWritten;
    };
    const Case cases[] = {
        { "a span of 10 frames", 0.0, 0.10, 0.20, 10, 20 },
        { "a frame just before from is written", 1.0 - 0.5e-9, 1.0, 1.05, 100, 105 },
        { "a frame just before until is not", 2.0, 2.0, 2.05 + 0.5e-9, 200, 205 },
        { "the span rounds to the nearest slot", 3.004, 3.0, 3.05, 300, 305 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        line.writeSlots(voicedLine(30, 200.0 + c.start), chunkAt(c.start, c.from, c.until));
        for (int64_t s = c.firstWritten - 3; s < c.endWritten + 3; ++s)
            EXPECT_EQ(line.pitchAt(s) != 0.0f, s >= c.firstWritten && s < c.endWritten) << s;
    }

    // An unsure frame writes 0 over an earlier pitch.
    auto unsure = voicedLine(30);
    unsure.frames[12].confidence = 0.44;
    line.writeSlots(unsure, chunkAt(0.0, 0.10, 0.20));
    EXPECT_EQ(line.pitchAt(12), 0.0f);
    EXPECT_EQ(line.pitchAt(13), 220.0f);
}

TEST(LiveLine, BlocksAreMadeOnlyForPitchAndTheTimelineEnds)
{
    LiveLine line;
    // A silent minute makes no block.
    auto silent = voicedLine(100, 0.0);
    line.writeSlots(silent, chunkAt(65.0, 65.0, 66.0));
    EXPECT_EQ(line.published[1].load(), nullptr);

    // One voiced frame makes its block, the rest of the minute at 0.
    auto one = silent;
    one.frames[50].f0 = 300.0;
    line.writeSlots(one, chunkAt(65.0, 65.0, 66.0));
    ASSERT_NE(line.published[1].load(), nullptr);
    EXPECT_EQ(line.pitchAt(6550), 300.0f);
    EXPECT_EQ(line.pitchAt(6549), 0.0f);
    EXPECT_EQ(line.pitchAt(6000), 0.0f);

    // Frames at 10,799.995 s and later lie past the last slot.
    line.writeSlots(voicedLine(4), chunkAt(10799.975, 10799.975, 10800.1));
    EXPECT_EQ(line.pitchAt(1079998), 220.0f);
    EXPECT_EQ(line.pitchAt(1079999), 220.0f);
    EXPECT_EQ(line.pitchAt(1080000), 0.0f);

    // A transcribed span is zeroed in the blocks that exist.
    line.clearSpan(65.495, 0.1);
    EXPECT_EQ(line.pitchAt(6550), 0.0f);
    EXPECT_EQ(line.generation.load(), 1);
}

TEST(LiveLine, APassDecodesTheNewestChunkIntoItsSpan)
{
    LiveLine line;
    line.model = steadyModel();
    {
        const std::lock_guard<std::mutex> lock(line.queueMutex);
        line.queue.push_back(chunkAt(0.0, 0.64, 1.28, tone(220.0, 2.0, 48000.0)));
        line.queue.back().sampleRate = 48000.0;
        line.queue.push_back(chunkAt(0.0, 1.28, 1.92, tone(220.0, 2.0, 48000.0)));
        line.queue.back().sampleRate = 48000.0;
    }
    EXPECT_TRUE(line.runPass());
    EXPECT_TRUE(line.queue.empty());
    EXPECT_EQ(line.generation.load(), 1);
    // The newest chunk's span stretched back over the dropped one.
    EXPECT_EQ(line.pitchAt(63), 0.0f);
    for (int64_t s : { 64, 100, 191 })
        EXPECT_NEAR(line.pitchAt(s), binHz(120), 0.5) << s;
    EXPECT_EQ(line.pitchAt(192), 0.0f);

    // An empty queue or an empty chunk is no pass.
    EXPECT_FALSE(line.runPass());
    line.queue.push_back(chunkAt(5.0, 5.0, 5.64, {}));
    EXPECT_FALSE(line.runPass());
    EXPECT_EQ(line.generation.load(), 1);
}

// The line moves at most 12 bins from one frame to the next, each bin
// costing 0.28 in log probability. A step of 12 bins is followed at once; one
// of 13 costs a frame without a sure pitch. A one-frame leap of 10 bins and
// back costs 5.6: it is taken where the frame's pitch there is more than
// e^5.6 (270.4) times as likely as at the held bin.
TEST(LiveLine, TheLineFollowsThePitchHeadWithinItsJumpAndPenalty)
{
    struct Case
    {
        const char* name;
        int step;         // bins from frame 100 on, 0: none
        float held, leap; // frame 100's values at bin 120 and 10 bins above it
        int unwritten;    // slots 90..109 without a pitch
        float at100;      // slot 100
    };
    const Case cases[] = {
        { "a step of 12 bins", 12, 0.0f, 0.0f, 0, static_cast<float>(binHz(132)) },
        { "a step of 13 bins", 13, 0.0f, 0.0f, 1, -1.0f },
        { "a leap 273 times as likely", 0, 0.003f, 0.82f, 0, static_cast<float>(binHz(130)) },
        { "a leap 269 times as likely", 0, 0.00305f, 0.82f, 1, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        LiveLine line;
        line.model = framedModel([&](size_t k, float* pitch) {
            if (k == 100 && c.step == 0)
            {
                pitch[120] = c.held;
                pitch[130] = c.leap;
            }
            else
                pitch[k >= 100 ? 120 + c.step : 120] = 1.0f;
        });
        line.queue.push_back(chunkAt(0.0, 0.0, 2.0, tone(220.0, 2.0, 16000.0)));
        ASSERT_TRUE(line.runPass());
        int unwritten = 0;
        for (int64_t s = 90; s < 110; ++s)
            unwritten += line.pitchAt(s) == 0.0f ? 1 : 0;
        EXPECT_EQ(unwritten, c.unwritten);
        if (c.at100 >= 0.0f)
            EXPECT_NEAR(line.pitchAt(100), c.at100, 0.05f);
    }
}

TEST(LiveLine, AModelThatCannotBeHadDisablesTheLineWhichKeepsEmptyingItsQueue)
{
    TemporaryHome home; // no models folder
    LiveLine line;
    juce::String told;
    line.onModelFailed = [&](const juce::String& error) { told = error; };
    line.queue.push_back(chunkAt(0.0, 0.0, 0.64, tone(220.0, 1.0, 16000.0)));
    EXPECT_TRUE(line.runPass());
    EXPECT_TRUE(line.disabled);
    EXPECT_EQ(told, "Missing model: " + home.models().getChildFile("ctx.onnx").getFullPathName());

    for (int i = 0; i < 3; ++i)
        line.queue.push_back(chunkAt(0.0, 0.64, 1.28, tone(220.0, 1.0, 16000.0)));
    EXPECT_TRUE(line.runPass());
    EXPECT_TRUE(line.queue.empty());
    EXPECT_EQ(line.generation.load(), 0);
    EXPECT_EQ(line.published[0].load(), nullptr);

    // A model that fails on a chunk drops only that chunk.
    LiveLine failing;
    bool fail = true;
    failing.model = std::make_shared<const std::function<std::vector<std::vector<float>>(const std::vector<float>&)>>(
        [&](const std::vector<float>& chunk) {
        if (fail)
            throw std::runtime_error("OnnxCtx: the run failed");
        return (*steadyModel())(chunk);
    });
    failing.queue.push_back(chunkAt(0.0, 0.0, 0.64, tone(220.0, 1.0, 16000.0)));
    EXPECT_TRUE(failing.runPass());
    EXPECT_EQ(failing.generation.load(), 0);
    fail = false;
    failing.queue.push_back(chunkAt(0.0, 0.0, 0.64, tone(220.0, 1.0, 16000.0)));
    EXPECT_TRUE(failing.runPass());
    EXPECT_EQ(failing.generation.load(), 1);
    EXPECT_FALSE(failing.disabled);
}

TEST(LiveLine, TheFeederTheThreadAndTheReaders)
{
    // The thread is held inside the model on its first chunk while the feeder
    // queues more than the queue keeps and a reader reads slots throughout.
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, open = false;
    auto line = std::make_unique<LiveLine>();
    line->model = steadyModel([&] {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
    });

    line->push(chunkAt(0.0, 0.0, 0.64, tone(220.0, 1.5, 16000.0)));
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return entered; });
    }
    for (int i = 1; i <= 20; ++i)
        line->push(chunkAt(0.0, 0.64 * i, 0.64 * (i + 1), tone(220.0, 0.64 * i + 1.5, 16000.0)));
    {
        const std::lock_guard<std::mutex> lock(line->queueMutex);
        ASSERT_EQ(line->queue.size(), 16u);
        EXPECT_DOUBLE_EQ(line->queue.front().from, 0.64 * 5);
    }

    std::atomic<bool> reading { true };
    std::thread reader([&] {
        double sum = 0.0;
        while (reading)
            for (int64_t s = 0; s < 1500; s += 7)
                sum += line->pitchAt(s);
        EXPECT_GE(sum, 0.0);
    });
    {
        const std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
    line->generation.wait(0);
    line->generation.wait(1);
    reading = false;
    reader.join();

    // The first chunk's span, then the newest one's stretched back over the
    // dropped ones its audio reaches.
    EXPECT_NEAR(line->pitchAt(10), binHz(120), 0.5);
    EXPECT_NEAR(line->pitchAt(400), binHz(120), 0.5);
    EXPECT_NEAR(line->pitchAt(1340), binHz(120), 0.5);
    line.reset(); // waits for the thread
}

TEST(LiveLine, DestroyedWhileAChunkIsAnalysedItWaitsForIt)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, open = false, returned = false;
    auto line = std::make_unique<LiveLine>();
    line->model = steadyModel([&] {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
        returned = true;
    });
    line->push(chunkAt(0.0, 0.0, 0.64, tone(220.0, 1.0, 16000.0)));
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return entered; });
    }
    const LiveLine* raw = line.get();
    std::thread opener([&] {
        // The destructor has asked the thread to exit; the chunk goes on.
        while (!raw->threadShouldExit())
            std::this_thread::yield();
        const std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    });
    line.reset();
    opener.join();
    EXPECT_TRUE(returned);
}

} // namespace live_line_test
