// The model wrappers on small generated models that carry the real tensor
// names and shapes; each model's output shows how the wrapper laid out its
// input (see tools/models/make_test_models.py).
#include "voicelib/infer/Ort.h"
#include "voicelib/infer/OnnxCtx.h"
#include "voicelib/infer/OnnxPhones.h"
#include "voicelib/notes/Cancelled.h"
#include "voicelib/infer/OnnxRmvpe.h"
#include "voicelib/infer/OnnxSegmenter.h"
#include "voicelib/infer/SharedAllocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sched.h>
#include <cstring>
#include <thread>

namespace
{

std::string testModel(const char* name)
{
    return std::string(SV_BINARY_DIR) + "/test-models/" + name;
}

TEST(OnnxRmvpe, ReadsTheLogMelBandMajorAndReturnsFramesOf360)
{
    // With and without asking for Core ML: the runtime here has none, and
    // that must make no difference.
    for (bool coreMl : { false, true })
    {
        SCOPED_TRACE(coreMl);
        voice::OnnxRmvpe model(testModel("pitch.onnx"), 1, coreMl, "");
        const size_t frames = 5;
        std::vector<float> mel(128 * frames);
        for (size_t b = 0; b < 128; ++b)
            for (size_t t = 0; t < frames; ++t)
                mel[b * frames + t] = float(b) + 0.001f * float(t);
        voice::FrameModel call = model.inference();
        const std::vector<float> out = call(mel, frames);
        ASSERT_EQ(out.size(), frames * 360);
        for (size_t t = 0; t < frames; ++t)
            for (size_t j : { 0u, 1u, 127u, 128u, 300u, 359u })
                EXPECT_FLOAT_EQ(out[t * 360 + j], mel[(j % 128) * frames + t]) << t << " " << j;
        EXPECT_THROW(model.run(mel, frames + 1), Ort::Exception);
    }
}

TEST(OnnxCtx, ReturnsTheThreeHeadsInOrder)
{
    voice::OnnxCtx model(testModel("ctx.onnx"), 2, false, "");
    std::vector<float> chunk(2048 * 128);
    for (size_t t = 0; t < 2048; ++t)
        for (size_t b = 0; b < 128; ++b)
            chunk[t * 128 + b] = float(b) - 0.01f * float(t % 7);
    const std::vector<std::vector<float>> heads = model.run(chunk);
    ASSERT_EQ(heads.size(), 3u);
    ASSERT_EQ(heads[0].size(), 2048u * 360);
    ASSERT_EQ(heads[1].size(), 2048u * 3);
    ASSERT_EQ(heads[2].size(), 2048u * 89);
    for (size_t t : { 0u, 1u, 1000u, 2047u })
    {
        EXPECT_FLOAT_EQ(heads[0][t * 360 + 200], chunk[t * 128 + 72]);
        EXPECT_FLOAT_EQ(heads[1][t * 3 + 2], chunk[t * 128 + 2] + 1.0f);
        EXPECT_FLOAT_EQ(heads[2][t * 89 + 88], chunk[t * 128 + 88] * 2.0f);
    }
}

TEST(OnnxCtx, RefusesAChunkOfTheWrongSizeBeforeRunning)
{
    voice::OnnxCtx model(testModel("ctx.onnx"), 1, false, "");
    for (size_t values : { size_t(262143), size_t(262145), size_t(0) })
    {
        SCOPED_TRACE(values);
        try
        {
            model.run(std::vector<float>(values));
            FAIL() << "no error";
        }
        catch (const Ort::Exception&)
        {
            FAIL() << "the model ran";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), "OnnxCtx: a call takes kCtxChunk frames of 128 bands");
        }
    }
}

TEST(OnnxSegmenter, ReadsFramesOfItsChannelsAndIsSafeFromSeveralThreads)
{
    voice::OnnxSegmenter model(testModel("segmenter.onnx"), 1, 136);
    auto features = [](size_t frames, float base) {
        std::vector<float> x(frames * 136);
        for (size_t t = 0; t < frames; ++t)
            for (size_t c = 0; c < 136; ++c)
                x[t * 136 + c] = base + float(t) + 0.1f * float(c);
        return x;
    };
    // Two threads share the wrapper, each with its own frame count.
    std::vector<float> outA, outB;
    const std::vector<float> xA = features(100, 0.0f), xB = features(7, 50.0f);
    std::thread a([&] {
        for (int i = 0; i < 20; ++i)
            outA = model.run(xA, 100);
    });
    std::thread b([&] {
        for (int i = 0; i < 20; ++i)
            outB = model.inference()(xB, 7);
    });
    a.join();
    b.join();
    ASSERT_EQ(outA.size(), 300u);
    ASSERT_EQ(outB.size(), 21u);
    for (size_t t = 0; t < 7; ++t)
        for (size_t k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(outB[t * 3 + k], 2.0f * xB[t * 136 + k]);
    EXPECT_FLOAT_EQ(outA[99 * 3 + 1], 2.0f * xA[99 * 136 + 1]);

    EXPECT_THROW(model.run(xA, 99), Ort::Exception) << "features of the wrong frame count ran";
}

TEST(OnnxWrappers, MissingModelFilesFailTheConstructors)
{
    const std::string missing = testModel("no-such-model.onnx");
    EXPECT_THROW(voice::OnnxRmvpe(missing, 1, true, ""), Ort::Exception);
    EXPECT_THROW(voice::OnnxCtx(missing, 1, false, ""), Ort::Exception);
    EXPECT_THROW(voice::OnnxSegmenter(missing, 1, 136), Ort::Exception);
    EXPECT_THROW(voice::OnnxPhones(missing, 1), Ort::Exception);
}

// The phone test model answers id i + 10000 for frame i of a normalised
// window, so the ids show which frames of which window were kept.
class OnnxPhonesWindows : public ::testing::Test
{
protected:
    voice::OnnxPhones phones { testModel("phones.onnx"), 1 };

    static std::vector<float> tone(size_t samples)
    {
        std::vector<float> x(samples);
        for (size_t i = 0; i < samples; ++i)
            x[i] = 0.1f * float(std::sin(0.05 * double(i))) + 0.02f;
        return x;
    }
};

TEST_F(OnnxPhonesWindows, KeepEachWindowsOwnFramesOnly)
{
    struct Case
    {
        size_t samples;
        std::vector<std::pair<size_t, int>> runs; // (count, first id) in order
    };
    const Case cases[] = {
        { 0, {} },
        { 319, {} },
        { 320, { { 1, 0 } } },
        { 8000, { { 25, 0 } } },
        { 480000, { { 1500, 0 } } },
        { 496000, { { 1500, 0 }, { 50, 50 } } }, // second chunk 464,000 .. 496,000
        { 960321, { { 1500, 0 }, { 1500, 50 }, { 1, 50 } } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.samples);
        const std::vector<int> ids = phones.run(tone(c.samples));
        std::vector<int> expected;
        for (auto [count, first] : c.runs)
            for (size_t i = 0; i < count; ++i)
                expected.push_back(10000 + first + int(i));
        EXPECT_EQ(ids, expected);
    }
}

TEST_F(OnnxPhonesWindows, StopEndsTheRunBetweenWindowsAndSaysSo)
{
    // A stopped run's ids cover only the windows before the stop; returning
    // them would pass a cut line off as the whole take's phones.
    int asked = 0;
    phones.stop = [&] { return ++asked > 1; };
    EXPECT_THROW(phones.run(tone(496000)), voice::Cancelled);
    EXPECT_EQ(asked, 2);

    phones.stop = [] { return true; };
    EXPECT_THROW(phones.run(tone(1000)), voice::Cancelled);

    phones.stop = [] { return false; };
    EXPECT_EQ(phones.run(tone(496000)).size(), 1550u);
}

TEST(SharedAllocator, SmallBlocksFromTheHeapLargeOnesMapped)
{
    OrtAllocator* allocator = voice::sharedAllocator();
    struct Case
    {
        size_t bytes;
        uint64_t tag;
    };
    const Case cases[] = {
        { 1, voice::kSharedAllocatorHeapTag },
        { 1048511, voice::kSharedAllocatorHeapTag },
        { 1048512, voice::kSharedAllocatorMapTag },
        { 5000000, voice::kSharedAllocatorMapTag },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bytes);
        void* p = allocator->Alloc(allocator, c.bytes);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
        uint64_t tag = 0, total = 0;
        std::memcpy(&tag, static_cast<char*>(p) - 64, 8);
        std::memcpy(&total, static_cast<char*>(p) - 56, 8);
        EXPECT_EQ(tag, c.tag);
        EXPECT_EQ(total, c.bytes + 64);
        std::memset(p, 0xAB, c.bytes); // the whole block is ours to write
        allocator->Free(allocator, p);
    }
    allocator->Free(allocator, nullptr);
    EXPECT_EQ(allocator->Alloc(allocator, SIZE_MAX - 10), nullptr);
}

} // namespace

// A session's threads must keep the process's own affinity: a runtime left to
// size its pool pins each thread to one core, and on a busy machine every
// parallel step then waits for the slowest pinned thread to get its core back.
TEST(OnnxWrappers, NoModelThreadIsPinnedToACore)
{
    cpu_set_t own;
    ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
    for (int threads : { 0, 3 })
    {
        SCOPED_TRACE(threads);
        voice::OnnxCtx model(testModel("ctx.onnx"), threads, false, "");
        int seen = 0;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        {
            cpu_set_t mask;
            const auto id = static_cast<pid_t>(std::stol(task.path().filename().string()));
            if (sched_getaffinity(id, sizeof mask, &mask) != 0)
                continue; // a thread that ended meanwhile
            ++seen;
            EXPECT_TRUE(CPU_EQUAL(&mask, &own)) << "thread " << id << " may run on " << CPU_COUNT(&mask) << " cores";
        }
        EXPECT_GE(seen, 1);
    }
}
