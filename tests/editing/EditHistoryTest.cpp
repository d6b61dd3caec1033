// The undo history on its own: when a push records a change, the 200-step
// limit, the ends of undo and redo, one take per history, and a history
// taken back as its take's new record.
#include "editing/EditHistory.h"

#include <gtest/gtest.h>

namespace
{
// An analysis with an id and no notes. Results with different ids are different takes; two objects
// with one id are states of the same take.
std::shared_ptr<const AnalysisResult> take(int64_t id)
{
    auto r = std::make_shared<AnalysisResult>();
    r->id = id;
    return r;
}

// Cents of 0 leave the edits empty instead of storing a record for note 0; the undo test
// recognises the first step by that.
UndoStep step(const std::shared_ptr<const AnalysisResult>& result, double cents, std::vector<int> selection = {})
{
    UndoStep s;
    s.result = result;
    if (cents != 0.0)
        s.edits[0].cents = cents;
    s.selection = std::move(selection);
    return s;
}
} // namespace

TEST(EditHistory, OnlyAChangeIsRecorded)
{
    const auto r = take(1);
    EditHistory h;
    EXPECT_EQ(h.push(step(r, 0)), EditHistory::Pushed::first) << "the start of a history is no change";
    EXPECT_EQ(h.push(step(r, 0, { 1, 2 })), EditHistory::Pushed::unchanged) << "the selection is not compared";
    EXPECT_EQ(h.push(step(r, 50)), EditHistory::Pushed::added);
    auto nanEdit = step(r, 50);
    // NaN is unequal to everything, itself included, so this level differs from the one in the
    // step before.
    nanEdit.edits[0].level = NAN;
    EXPECT_EQ(h.push(std::move(nanEdit)), EditHistory::Pushed::added);

    // The same notes in another result object are a change (a note operation).
    const auto copy = std::make_shared<AnalysisResult>(*r);
    EXPECT_EQ(h.push(step(copy, 50)), EditHistory::Pushed::added);

    auto voiced = step(copy, 50);
    voiced.voices.push_back(HarmonyVoice {});
    EXPECT_EQ(h.push(std::move(voiced)), EditHistory::Pushed::added);
    // The voice is kept from the step before, so the scale is the only difference.
    auto scaled = step(copy, 50);
    scaled.voices.push_back(HarmonyVoice {});
    scaled.scale = 3;
    EXPECT_EQ(h.push(std::move(scaled)), EditHistory::Pushed::added);
    // The first step and five added ones; the unchanged push stored nothing.
    EXPECT_EQ(h.size(), 6u);
    EXPECT_EQ(h.index(), 5u);
}

TEST(EditHistory, KeepsTheNewest200Steps)
{
    const auto r = take(1);
    EditHistory h;
    h.push(step(r, 0));
    // Push i carries i cents, so a step's value tells which push made it. With the start that is
    // 201 pushes, one past the limit: the start goes and 200 cents ends up at index 199.
    for (int i = 1; i <= 200; ++i)
        ASSERT_EQ(h.push(step(r, i)), EditHistory::Pushed::added);
    EXPECT_EQ(h.size(), EditHistory::kMaxSteps);
    EXPECT_EQ(h.index(), 199u);
    EXPECT_EQ(h.at(0).edits.at(0).cents, 1.0) << "the first step went";
    EXPECT_EQ(h.at(199).edits.at(0).cents, 200.0);
}

TEST(EditHistory, UndoAndRedoStopAtTheEndsAndAPushDropsTheRedoTail)
{
    const auto r = take(1);
    EditHistory h;
    // False undoes and true redoes; with no steps both give null.
    EXPECT_EQ(h.step(false), nullptr);
    EXPECT_EQ(h.step(true), nullptr);
    h.push(step(r, 0));
    h.push(step(r, 10));
    h.push(step(r, 20));
    EXPECT_EQ(h.step(true), nullptr) << "nothing to redo";
    ASSERT_NE(h.step(false), nullptr);
    const UndoStep* first = h.step(false);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->edits.empty());
    EXPECT_EQ(h.step(false), nullptr) << "nothing before the first step";
    EXPECT_FALSE(h.canUndo());
    EXPECT_TRUE(h.canRedo());

    // The place is index 0 here, so the steps of 10 and 20 cents both go and 30 becomes index 1.
    EXPECT_EQ(h.push(step(r, 30)), EditHistory::Pushed::added);
    EXPECT_EQ(h.size(), 2u) << "the redo tail is gone";
    EXPECT_FALSE(h.canRedo());
}

TEST(EditHistory, AStepOfAnotherTakeStartsTheHistoryAgain)
{
    EditHistory h;
    // The restart sets the base before there is any step, so the first step can be built from it.
    h.restart(take(1));
    h.push(step(h.base(), 0));
    h.push(step(h.base(), 10));
    const auto other = take(2);
    EXPECT_EQ(h.push(step(other, 40)), EditHistory::Pushed::restarted);
    EXPECT_EQ(h.size(), 1u);
    EXPECT_EQ(h.base(), other);
    EXPECT_EQ(h.step(false), nullptr) << "no undo into the other take's notes";
}

TEST(EditHistory, AHistoryTakenBackAsTheTakesNewRecordStaysWholeAndItsOwn)
{
    // A track opened again from its saved state reads its notes back as a
    // new record with a new id; its history must count as that take's.
    EditHistory h;
    const auto r = take(1);
    h.restart(r);
    auto first = step(r, 0);
    auto syllables = std::make_shared<Syllables>();
    // A raw pointer back to the result: it has to be set anew whenever the step's result is
    // replaced.
    syllables->result = r.get();
    first.syllables = syllables;
    h.push(std::move(first));
    h.push(step(r, 10));
    h.push(step(r, 20));
    h.push(step(std::make_shared<const AnalysisResult>(*r), 20)); // a note operation's result
    // One undo leaves the place at index 2 with a redo step after it, so the new record is checked
    // on both sides of the place.
    ASSERT_NE(h.step(false), nullptr);
    ASSERT_EQ(h.index(), 2u);

    const auto now = take(7);
    h.takeBackAs(now);
    ASSERT_EQ(h.size(), 4u);
    EXPECT_EQ(h.index(), 2u);
    EXPECT_EQ(h.at(2).result, now) << "the step in place holds the record the track reads";
    for (size_t i = 0; i < h.size(); ++i)
        EXPECT_EQ(h.at(i).result->id, 7) << i;
    EXPECT_EQ(h.at(0).result, h.at(1).result) << "steps that shared a result still do";
    // Step 3 held a copy of its own, so it stays apart from the steps that shared one result.
    EXPECT_NE(h.at(3).result, h.at(0).result);
    EXPECT_EQ(h.base(), now);
    ASSERT_NE(h.at(0).syllables, nullptr);
    EXPECT_EQ(h.at(0).syllables->result, h.at(0).result.get()) << "syllables follow their result";
    EXPECT_EQ(h.at(3).edits.at(0).cents, 20.0);

    // Compared with the step in place, index 2, which has this result and 20 cents, not with the
    // last step.
    EXPECT_EQ(h.push(step(now, 20)), EditHistory::Pushed::unchanged);
    EXPECT_NE(h.step(false), nullptr) << "undo still reaches the steps before";
    EXPECT_EQ(h.push(step(h.at(1).result, 30)), EditHistory::Pushed::added) << "a change, not another take";
    // The undo went to index 1, so the 30 cents land at index 2 and nothing is left after them.
    EXPECT_EQ(h.size(), 3u);

    const auto before = h.at(0).result;
    // Another object with the same id 7: the id decides, not the address.
    h.takeBackAs(take(7));
    EXPECT_EQ(h.at(0).result, before) << "already that take: nothing moves";
}
