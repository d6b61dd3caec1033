// Which edits follow the notes of a new split: each new note takes the record
// of the old note it overlaps most, when that is more than half of it.
#include "editing/Resplit.h"

#include <gtest/gtest.h>

namespace
{
voice::Note span(double start, double length)
{
    voice::Note n;
    n.start = start;
    n.length = length;
    return n;
}

NoteEdit level(double db)
{
    NoteEdit e;
    e.level = db;
    return e;
}
} // namespace

TEST(Resplit, EditsFollowTheNotesThatStay)
{
    // Old: A 0..1 (edited -3), B 1..2 (edited -6), C 2..3 (not edited).
    const std::vector<voice::Note> old { span(0.0, 1.0), span(1.0, 1.0), span(2.0, 1.0) };
    const std::map<int, NoteEdit> edits { { 0, level(-3) }, { 1, level(-6) } };
    const struct
    {
        const char* why;
        voice::Note n;
        double want; ///< the level carried, NaN for none
    } cases[] = {
        { "the same note", span(0.0, 1.0), -3 },
        { "the first half of a split note", span(0.0, 0.5), -3 },
        { "across two, more in the second", span(0.8, 0.7), -6 },
        { "across two, equal: the first", span(0.5, 1.0), NAN }, // 0.5 of 1.0 is not more than half
        { "over two whole notes", span(0.0, 2.0), NAN },         // neither holds more than half of it
        { "over an unedited note", span(2.0, 1.0), NAN },
        { "in a gap past the end", span(3.5, 0.5), NAN },
        { "inside, shorter", span(1.2, 0.3), -6 },
        { "overlap a hair over half", span(0.5 - 1e-6, 1.0), -3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        const auto carried = resplit::carryEdits(old, { span(9.0, 0.1), c.n }, edits);
        EXPECT_EQ(carried.count(0), 0u) << "a note nowhere near the old ones";
        if (std::isnan(c.want))
            EXPECT_TRUE(carried.empty());
        else
        {
            ASSERT_EQ(carried.count(1), 1u) << "under the new note's own index";
            EXPECT_EQ(carried.at(1).level, c.want);
        }
    }
}
