/*
 * Feeds hand-made token lists to voice::assembleWords and compares the words that come back, so
 * the joining and timing rules are checked without a model. Each table row pairs segments with the
 * words expected from them, and one loop runs all rows. Token and segment times are in hundredths
 * of a second, word times in seconds.
 */
#include "voicelib/words/WordAssembly.h"

#include <gtest/gtest.h>

namespace
{

using voice::RecognisedSegment;
using voice::RecognisedToken;

// Tokens with this id or a higher one are expected to be dropped; the rows use kEot itself, kEot +
// 106 and 51000.
constexpr int32_t kEot = 50257;

// The aligned time comes before t0 here but after it in the struct, so most rows can leave t0 out.
// A tDtw of -1 means no aligned time: with t0 = 30 the word starts at 0.3 s.
RecognisedToken token(const std::string& text, int64_t tDtw, double p = 0.9, int64_t t0 = 0, int32_t id = 100)
{
    return { id, text, p, t0, tDtw };
}

struct ExpectedWord
{
    std::string text;
    double start;
    double end;
    double probability;
};

struct Case
{
    const char* name;
    std::vector<RecognisedSegment> segments;
    std::vector<ExpectedWord> words;
};

TEST(WordAssembly, JoinsTokensIntoTimedWords)
{
    // In the first row " abcde," starts at 100 (1.0 s) and ends where " fghij" starts, at 150 (1.5
    // s); its probability is the mean of its three tokens, 0.6.
    const std::vector<Case> cases = {
        { "letters then punctuation join the word before; a blank starts the next",
          { { { token(" abc", 100, 0.9), token("de", 120, 0.6), token(",", 140, 0.3), token(" fghij", 150, 0.8) },
              200 } },
          { { " abcde,", 1.0, 1.5, (0.9 + 0.6 + 0.3) / 3 }, { " fghij", 1.5, 2.0, 0.8 } } },
        { "a lone comma first in its segment is a word",
          { { { token(",", 50, 0.4), token(" so", 70, 0.8) }, 90 } },
          { { ",", 0.5, 0.7, 0.4 }, { " so", 0.7, 0.9, 0.8 } } },
        { "a blank-led punctuation token is not a word of its own",
          { { { token(" oh", 10), token(" -", 20), token(" no", 30) }, 40 } },
          { { " oh -", 0.1, 0.3, 0.9 }, { " no", 0.3, 0.4, 0.9 } } },
        { "special and timestamp tokens are skipped, even first in a segment",
          { { { token("[_BEG_]", 0, 1.0, 0, kEot + 106), token(" la", 20, 0.5), token("<|1.00|>", 90, 1.0, 0, 51000) },
              100 } },
          { { " la", 0.2, 1.0, 0.5 } } },
        { "a missing aligned time falls back to the token start",
          { { { token(" one", -1, 0.9, 30), token(" two", 60, 0.9, 10) }, 80 } },
          { { " one", 0.3, 0.6, 0.9 }, { " two", 0.6, 0.8, 0.9 } } },
        { "times that run backwards never end a word before its start",
          { { { token(" late", 150), token(" early", 120) }, 100 } },
          { { " late", 1.5, 1.5, 0.9 }, { " early", 1.2, 1.2, 0.9 } } },
        { "words never span segments; each segment's last word ends at its end",
          { { { token(" a", 10) }, 50 }, { { token("b", 60), token("c", 70) }, 90 } },
          { { " a", 0.1, 0.5, 0.9 }, { "bc", 0.6, 0.9, 0.9 } } },
        { "segments without kept tokens make no words", { { { token("x", 10, 1.0, 0, kEot) }, 50 }, { {}, 60 } }, {} },
        { "non-ASCII letters count as word bytes",
          { { { token(" sz", 10), token(" \xc3\xa9", 20) }, 30 } },
          { { " sz", 0.1, 0.2, 0.9 }, { " \xc3\xa9", 0.2, 0.3, 0.9 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto words = voice::assembleWords(c.segments, kEot);
        // Must stop the test on a mismatch, since the loop indexes both lists by the same i.
        ASSERT_EQ(words.size(), c.words.size());
        for (size_t i = 0; i < words.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(words[i].text, c.words[i].text);
            EXPECT_DOUBLE_EQ(words[i].start, c.words[i].start);
            EXPECT_DOUBLE_EQ(words[i].end, c.words[i].end);
            // A mean may round differently depending on how it is summed, hence the tolerance.
            EXPECT_NEAR(words[i].probability, c.words[i].probability, 1e-12);
            EXPECT_GE(words[i].end, words[i].start);
        }
    }
}

} // namespace
