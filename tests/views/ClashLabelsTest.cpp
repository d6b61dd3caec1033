/*
 * Runs a table of cases through clashLabels, each pairing the same one-note take with other
 * tracks' notes and an edit in cents. The pitch reaches clashLabels through a callback, so an edit
 * is tried without changing the take.
 */
#include "views/ClashLabels.h"

#include "tests/views/RollTake.h"

#include <gtest/gtest.h>

TEST(ClashLabels, ALeadNoteHeardAgainstANoteNamesTheInterval)
{
    // One note 0.5 s long at 1.0 s (project time 1.0 .. 1.5 with the offset).
    const auto take = rolltest::makeTake({ { 0.5, 0.5, 60.0 } }, 2.0, 0.5);
    const auto sung = [&](int i) { return take->notes[static_cast<size_t>(i)].pitch; };
    // Overlaps the take's note from 1.2 to 1.5 s, 0.3 s of its 0.5 s, and lies one semitone above
    // its pitch of 60.
    const OtherTrackNote minorSecond { 1.2, 2.0, 61.0, "Lead", nullptr, true };
    const struct
    {
        const char* name;
        std::vector<OtherTrackNote> others;
        double cents; // the note's edit
        const char* label;
    } cases[] = {
        { "0.3 s over half the note: a minor second", { minorSecond }, 0.0, "a minor second against Lead" },
        { "an octave away counts the same",
          { { 1.2, 2.0, 73.0, "Lead", nullptr, true } },
          0.0,
          "a minor second against Lead" },
        { "a tritone, unnamed track",
          { { 0.9, 1.6, 66.0, "", nullptr, true } },
          0.0,
          "a tritone against another track" },
        { "a major seventh below", { { 0.9, 1.6, 49.0, "Lead", nullptr, true } }, 0.0, "a major seventh against Lead" },
        { "only 0.2 s together", { { 1.3, 2.0, 61.0, "Lead", nullptr, true } }, 0.0, "" },
        { "0.3 s but under half of the longer lead note is still half the shorter",
          { { 1.2, 3.0, 61.0, "Lead", nullptr, true } },
          0.0,
          "a minor second against Lead" },
        { "not the lead track", { { 1.0, 1.5, 61.0, "Harmony", nullptr, false } }, 0.0, "" },
        { "a third is no clash", { { 1.0, 1.5, 64.0, "Lead", nullptr, true } }, 0.0, "" },
        { "the first clashing note gives the label",
          { { 1.0, 1.5, 64.0, "A", nullptr, true }, { 1.0, 1.5, 66.0, "B", nullptr, true }, minorSecond },
          0.0,
          "a tritone against B" },
        { "the edited pitch counts: moved onto the lead's note", { minorSecond }, 100.0, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Pitches are in semitones, so cents are divided by 100: an edit of 100 gives 60 + 1 = 61,
        // the pitch of minorSecond, and the interval vanishes.
        const auto labels = clashLabels(
            *take, [&](int i) { return sung(i) + c.cents / 100.0; }, c.others);
        // One entry per note of the take, clash or not; the assert stops the test before labels[0]
        // could be read from an empty result.
        ASSERT_EQ(labels.size(), 1u);
        EXPECT_EQ(labels[0], juce::String(c.label));
    }
}
