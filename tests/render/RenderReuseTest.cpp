#include "tests/render/RenderFixture.h"

#include <gtest/gtest.h>

using namespace rendertest;

namespace
{
NoteEdit up(double cents)
{
    NoteEdit e;
    e.cents = cents;
    return e;
}
} // namespace

// A three-minute take rendered three times: edits on two notes, one more
// note, then the same edits over an identical copy of the audio.
class LongTake : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        svtest::SynthConfig config;
        config.lengthSeconds = 180.0;
        take_ = new Take(makeTake(config, melody(119)));
    }
    static void TearDownTestSuite()
    {
        delete take_;
        take_ = nullptr;
    }
    static Take* take_;
};
Take* LongTake::take_ = nullptr;

TEST_F(LongTake, OneMoreEditedNoteRendersOnlyItsSegment)
{
    Probe core;
    const Take& take = *take_;

    core.renderRequest(request(take, { { 10, up(60) }, { 70, up(-40) } }));
    const auto first = core.rendered();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->complete);
    EXPECT_EQ(core.lastCounts().segments, 2u);
    EXPECT_EQ(core.lastCounts().rendered, 2u);
    EXPECT_EQ(core.lastCounts().reused, 0u);
    EXPECT_EQ(core.scaleCache()->computed, 2u);
    EXPECT_EQ(first->pieces.size(), 2u);
    ASSERT_NE(core.planner().formant(), nullptr) << "three minutes are long enough for a formant model";

    core.renderRequest(request(take, { { 10, up(60) }, { 70, up(-40) }, { 40, up(30) } }));
    const auto second = core.rendered();
    EXPECT_EQ(core.lastCounts().segments, 3u);
    EXPECT_EQ(core.lastCounts().rendered, 1u) << "only the newly edited note";
    EXPECT_EQ(core.lastCounts().reused, 2u);
    EXPECT_EQ(core.lastCounts().keysComputed, 0u) << "same working audio: cached keys stand";
    EXPECT_EQ(core.scaleCache()->computed, 3u);
    ASSERT_EQ(second->pieces.size(), 3u);
    EXPECT_EQ(second->pieces[0], first->pieces[0]) << "the very same piece objects";
    EXPECT_EQ(second->pieces[2], first->pieces[1]);

    // The same note's segment with a different pitch target: rendered again,
    // its scale factors from the cache (frames, samples, pitch, mask unchanged).
    core.renderRequest(request(take, { { 10, up(60) }, { 70, up(-40) }, { 40, up(-30) } }));
    EXPECT_EQ(core.lastCounts().rendered, 1u);
    EXPECT_EQ(core.scaleCache()->hits, 1u);
    EXPECT_EQ(core.scaleCache()->computed, 3u);

    // Identical copy of the audio (what setAudio hands over): the formant
    // model is made again from it, and a piece is reused only under the
    // model object it was rendered with, however equal the new one is.
    const auto firstModel = core.planner().formant();
    Take copy = take;
    copy.audio = std::make_shared<std::vector<float>>(*take.audio);
    core.renderRequest(request(copy, { { 10, up(60) }, { 70, up(-40) }, { 40, up(-30) } }));
    ASSERT_NE(core.planner().formant(), firstModel);
    EXPECT_EQ(core.lastCounts().rendered, 3u);
    EXPECT_EQ(core.lastCounts().reused, 0u);
    EXPECT_EQ(core.lastCounts().keysComputed, 0u) << "no cached segment matches, so no key is computed";
    EXPECT_TRUE(core.rendered()->complete);
    EXPECT_EQ(core.rendered()->audio, copy.audio);

    // One sample changed under note 70: the formant model learned from the
    // take changes with it, and every piece depends on that model.
    Take changed = take;
    changed.audio = std::make_shared<std::vector<float>>(*take.audio);
    (*changed.audio)[static_cast<size_t>((0.5 + 1.5 * 70 + 0.4) * 44100.0)] += 0.01f;
    core.renderRequest(request(changed, { { 10, up(60) }, { 70, up(-40) }, { 40, up(-30) } }));
    EXPECT_EQ(core.lastCounts().rendered, 3u);
    EXPECT_EQ(core.lastCounts().reused, 0u);
}

TEST(PieceReuse, ChangedSamplesUnderAnUnchangedPlanRenderAgain)
{
    // Under 60 s there is no formant model: only the keys tell the audio apart.
    const Take take = makeTake({}, melody(6));
    Probe core;
    const std::map<int, NoteEdit> edits = { { 1, up(50) }, { 4, up(-50) } };
    core.renderRequest(request(take, edits));
    EXPECT_EQ(core.planner().formant(), nullptr);
    EXPECT_EQ(core.lastCounts().rendered, 2u);

    Take changed = take;
    changed.audio = std::make_shared<std::vector<float>>(*take.audio);
    (*changed.audio)[static_cast<size_t>((0.5 + 1.5 * 4 + 0.4) * 44100.0)] += 0.01f;
    core.renderRequest(request(changed, edits));
    EXPECT_EQ(core.lastCounts().keysComputed, 2u);
    EXPECT_EQ(core.lastCounts().rendered, 1u);
    EXPECT_EQ(core.lastCounts().reused, 1u);
    EXPECT_EQ(core.scaleCache()->computed, 3u) << "new samples: new scale factors for that piece";
}

// A render stopped by a newer request keeps the pieces it finished: the next
// render takes them over where their segments did not change, and renders
// only the rest.
TEST(PieceReuse, AStoppedRendersFinishedPiecesAreReused)
{
    // Stops its render once the first piece is done, as a newer request
    // arriving then would, until told otherwise.
    struct StopsAfterAPiece : Probe
    {
        bool stopping = true;
        bool threadAskedToExit() const override { return stopping && progress() > 0.0; }
    };
    const Take take = makeTake({}, melody(6));
    StopsAfterAPiece core;
    core.setPlayPosition(0.0);
    core.renderRequest(request(take, { { 0, up(50) }, { 2, up(-50) }, { 3, up(30) }, { 5, up(20) } }));
    EXPECT_EQ(core.lastCounts().segments, 4u);
    EXPECT_EQ(core.lastCounts().rendered, 1u) << "the nearest piece, then the stop";
    const auto stopped = core.rendered();
    ASSERT_TRUE(stopped);
    EXPECT_FALSE(stopped->complete);
    ASSERT_EQ(stopped->pieces.size(), 1u);

    core.stopping = false;
    core.renderRequest(request(take, { { 0, up(50) }, { 2, up(-50) }, { 3, up(30) }, { 5, up(-20) } }));
    EXPECT_EQ(core.lastCounts().segments, 4u);
    EXPECT_EQ(core.lastCounts().reused, 1u);
    EXPECT_EQ(core.lastCounts().rendered, 3u);
    const auto next = core.rendered();
    EXPECT_TRUE(next->complete);
    ASSERT_EQ(next->pieces.size(), 4u);
    EXPECT_EQ(next->pieces[0], stopped->pieces[0]) << "the very same piece object";
}
