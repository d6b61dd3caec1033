#include "tests/render/RenderFixture.h"

#include <gtest/gtest.h>

#include <bit>

using namespace rendertest;

TEST(PieceKey, SeedClosingStepsAndSampleSensitivity)
{
    const std::vector<float> w = { 0.1f, -0.2f, 0.3f, 0.4f };
    const std::vector<float> a = { 0.1f, -0.2f, 0.3f, 0.5f };

    EXPECT_EQ(pieceKey(0, 0, &w, nullptr, nullptr, nullptr), 0xe19e2760d22dcbe2ull)
        << "an empty range is the closing step on the seed";
    EXPECT_EQ(pieceKey(0, 4, nullptr, nullptr, nullptr, nullptr), 0x14650fb0739d0383ull)
        << "no signal adds nothing, not even a closing step";

    // By hand: FNV-style over the bit patterns, then the closing step.
    uint64_t h = 0x14650fb0739d0383ull;
    for (size_t i = 1; i < 3; ++i)
        h = (h ^ std::bit_cast<uint32_t>(w[i])) * 0x100000001b3ull;
    h = (h ^ 0x9e3779b97f4a7c15ull) * 0x100000001b3ull;
    EXPECT_EQ(pieceKey(1, 3, &w, nullptr, nullptr, nullptr), h);
    EXPECT_EQ(pieceKey(-5, 3, &w, nullptr, nullptr, nullptr), pieceKey(0, 3, &w, nullptr, nullptr, nullptr))
        << "clipped to the signal";
    EXPECT_EQ(pieceKey(0, 9, &w, nullptr, nullptr, nullptr), pieceKey(0, 4, &w, nullptr, nullptr, nullptr));

    EXPECT_EQ(pieceKey(0, 3, &w, &a, nullptr, nullptr), pieceKey(0, 3, &w, &w, nullptr, nullptr))
        << "the differing sample lies outside the range";
    EXPECT_NE(pieceKey(0, 4, &w, &a, nullptr, nullptr), pieceKey(0, 4, &w, &w, nullptr, nullptr));
    EXPECT_NE(pieceKey(0, 4, &w, &w, nullptr, nullptr), pieceKey(0, 4, &w, nullptr, nullptr, nullptr))
        << "a present signal counts";
}

TEST(Distance, AheadUnderAndBehindThePlayPosition)
{
    struct Case
    {
        int64_t first, end;
        double play;
        double expected;
    };
    const Case cases[] = {
        { 100, 200, 0.0, 1.0 },       // ahead: seconds to its start
        { 100, 200, 1.5, 0.0 },       // under it
        { 100, 200, 2.0, 0.0 },       // ends exactly at it
        { 100, 200, 2.5, 1000000.5 }, // behind: after everything ahead
        { 0, 10, 1000.0, 1000999.9 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.play);
        EXPECT_NEAR(frameDistance(c.first, c.end, c.play), c.expected, 1e-6);
    }
}

namespace
{
std::shared_ptr<Retuned::Piece> piece(int64_t start, size_t length, float value = 0.5f)
{
    auto p = std::make_shared<Retuned::Piece>();
    p->start = start;
    p->samples.assign(length, value);
    return p;
}
} // namespace

// A snapshot names its result by identity: the same live object, never a
// new result that happens to stand at a freed one's address.
TEST(Retuned, MadeFromTheLiveResultNotItsAddress)
{
    const auto result = std::make_shared<const AnalysisResult>();
    Retuned snapshot;
    snapshot.result = result.get();
    snapshot.resultRef = result;
    EXPECT_TRUE(snapshot.madeFrom(result));
    EXPECT_FALSE(snapshot.madeFrom(std::make_shared<const AnalysisResult>())) << "another result";
    EXPECT_FALSE(snapshot.madeFrom(nullptr));

    // Made from a result that is gone, whose address a new result now holds.
    const auto reused = std::make_shared<const AnalysisResult>();
    Retuned stale;
    stale.result = reused.get();
    stale.resultRef = std::make_shared<const AnalysisResult>(); // expires at once
    EXPECT_FALSE(stale.madeFrom(reused)) << "same address, another object";

    EXPECT_TRUE(Retuned {}.madeFrom(nullptr)) << "made without a result";
}

// Publishing: what a snapshot holds while a render is under way and at its end.
class Publish : public ::testing::Test
{
protected:
    void SetUp() override
    {
        result = std::make_shared<AnalysisResult>();
        result->id = 7;
        audio = std::make_shared<std::vector<float>>(100000, 0.0f);
        working.result = result.get();
        working.resultRef = result;
        working.audio = audio;
        working.working = audio;
        inputs.hop = 441.0;
    }

    void segments(std::vector<std::pair<int64_t, int64_t>> frames)
    {
        inputs.segments.clear();
        for (auto [f, e] : frames)
        {
            RetunerCore::Segment s;
            s.first = f;
            s.end = e;
            inputs.segments.push_back(s);
        }
        inputs.pieces.assign(frames.size(), nullptr);
        inputs.failed.assign(frames.size(), 0);
    }

    std::shared_ptr<AnalysisResult> result;
    std::shared_ptr<std::vector<float>> audio;
    Retuned working;
    RetunerCore::PieceInputs inputs;
    Probe core;
};

TEST_F(Publish, UnfinishedRenderKeepsThePreviousPiecesItDoesNotCover)
{
    segments({ { 0, 10 }, { 20, 30 }, { 40, 50 } });
    inputs.pieces = { piece(0, 4410), piece(8820, 4410), piece(17640, 4410) };
    core.publish(working, &inputs, true);
    const auto previous = core.rendered();
    ASSERT_EQ(previous->pieces.size(), 3u);
    EXPECT_TRUE(previous->complete);

    // The next render has one new piece over the second one, and one pending.
    segments({ { 22, 25 }, { 60, 70 } });
    inputs.pieces = { piece(9702, 1323), nullptr };
    core.publish(working, &inputs, false);
    const auto next = core.rendered();
    ASSERT_EQ(next->pieces.size(), 3u);
    EXPECT_EQ(next->pieces[0], previous->pieces[0]);
    EXPECT_EQ(next->pieces[1]->start, 9702) << "the overlapped previous piece is gone";
    EXPECT_EQ(next->pieces[2], previous->pieces[2]);
    ASSERT_EQ(next->pending.size(), 1u);
    EXPECT_EQ(next->pending[0], (std::pair<int64_t, int64_t>(26460, 30870)));
    EXPECT_FALSE(next->complete);

    // The final snapshot holds only this render's pieces.
    core.publish(working, &inputs, true);
    EXPECT_EQ(core.rendered()->pieces.size(), 1u);
    EXPECT_TRUE(core.rendered()->pending.empty());
}

TEST_F(Publish, PreviousPiecesStayOnlyForTheSameLiveResultAndAudio)
{
    segments({ { 0, 10 } });
    inputs.pieces = { piece(0, 4410) };
    core.publish(working, &inputs, true);

    segments({ { 60, 70 } });
    inputs.pieces = { nullptr };

    // Another result object at the same address: the previous snapshot's
    // result has died (its weak pointer expired), so its pieces do not stay.
    Retuned impostor = working;
    auto other = std::make_shared<AnalysisResult>();
    impostor.resultRef = other;
    const std::weak_ptr<AnalysisResult> first = result;
    result.reset();
    ASSERT_TRUE(first.expired());
    core.publish(impostor, &inputs, false);
    EXPECT_TRUE(core.rendered()->pieces.empty());

    // Same live result but new audio: pieces of the old audio do not stay.
    result = other;
    working.result = other.get();
    working.resultRef = other;
    segments({ { 0, 10 } });
    inputs.pieces = { piece(0, 4410) };
    core.publish(working, &inputs, true);
    Retuned newAudio = working;
    newAudio.audio = std::make_shared<std::vector<float>>(*audio);
    segments({ { 60, 70 } });
    inputs.pieces = { nullptr };
    core.publish(newAudio, &inputs, false);
    EXPECT_TRUE(core.rendered()->pieces.empty());
}

TEST_F(Publish, OverlappingPiecesAndFailedSegments)
{
    segments({ { 0, 10 }, { 5, 15 }, { 20, 30 }, { 40, 50 } });
    inputs.pieces = { piece(0, 4410), piece(2205, 4410), nullptr, piece(17640, 10) };
    inputs.failed = { 0, 0, 1, 0 };
    core.publish(working, &inputs, true);
    const auto s = core.rendered();
    ASSERT_EQ(s->pieces.size(), 2u) << "the overlapping second piece is dropped";
    EXPECT_EQ(s->pieces[0]->start, 0);
    EXPECT_EQ(s->pieces[1]->start, 17640);
    ASSERT_EQ(s->failed.size(), 1u);
    EXPECT_EQ(s->failed[0], (std::pair<int64_t, int64_t>(8820, 13230)));
    EXPECT_TRUE(s->pending.empty());
    EXPECT_FALSE(s->complete) << "a failed piece keeps the render from reading as complete";
}
