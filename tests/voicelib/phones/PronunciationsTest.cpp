/*
 * Checks the reader that adds a pronouncing dictionary's lines to a map from word to its list of
 * pronunciations. It merges into what the map already holds, and its result tells whether the map
 * has entries at the end, not whether the file supplied some.
 */
#include "voicelib/phones/Pronunciations.h"

#include "tests/voicelib/phones/TextFile.h"

#include <gtest/gtest.h>

namespace
{

using Pronunciation = std::vector<std::string>;

TEST(ReadPronunciations, KeepsVariantsInFileOrder)
{
    // The lines mix in what must not reach the phones: a trailing comment, and a carriage return
    // that would otherwise stick to the final D.
    TextFile file("read.dict", "# a comment line\n"
                               "\n"
                               "tomato T AH0 M EY1 T OW2\n"
                               "tomato(2) T AH0 M AA1 T OW2 # british\n"
                               "read R IY1 D\r\n"
                               "read(2) R EH1 D\n"
                               "lonely\n"
                               "  \t \n");
    voice::Pronunciations dict;
    dict["old"] = { { "OW1", "L", "D" } };
    ASSERT_TRUE(voice::readPronunciations(dict, file.path()));

    EXPECT_EQ(dict["tomato"], (std::vector<Pronunciation> { { "T", "AH0", "M", "EY1", "T", "OW2" },
                                                            { "T", "AH0", "M", "AA1", "T", "OW2" } }));
    EXPECT_EQ(dict["read"], (std::vector<Pronunciation> { { "R", "IY1", "D" }, { "R", "EH1", "D" } }));
    // Looking up with count matters here, because operator[] would insert the missing word.
    EXPECT_EQ(dict.count("lonely"), 0u) << "a word without a pronunciation is skipped";
    EXPECT_EQ(dict.count("old"), 1u) << "entries present before the call stay";
    EXPECT_EQ(dict.count("tomato(2)"), 0u);
}

TEST(ReadPronunciations, ReportsAnEmptyOrMissingDictionary)
{
    voice::Pronunciations dict;
    EXPECT_FALSE(voice::readPronunciations(dict, "/nonexistent/cmudict.dict"));
    TextFile comments("comments.dict", "# only\n# comments\n\n");
    EXPECT_FALSE(voice::readPronunciations(dict, comments.path()));

    // The same comment-only file that failed above now succeeds, because the map is no longer
    // empty.
    dict["kept"] = { { "K", "EH1", "P", "T" } };
    EXPECT_TRUE(voice::readPronunciations(dict, comments.path())) << "entries present before the call count";
}

} // namespace
