/*
 * Follows recognised phones from a line of frame ids to the text and label of a note. Windows of
 * the id line are first reduced to timed phones, then note starts and ends decide which of those
 * form each note's onset and vowel, and finally an onset and vowel are turned into a matching
 * label and a readable spelling. The tests share one vocabulary, and times follow from frame
 * numbers at 20 ms each, so frame 50 is 1.00 s.
 */
#include "voicelib/phones/PhoneAlignment.h"

#include <gtest/gtest.h>

namespace phone_alignment_test
{

namespace
{

// Ids: 0 blank, then phones and the things that are never phones.
enum Id : int
{
    B = 0,
    A = 1,
    S = 2,
    T = 3,
    R = 4,
    E = 5,
    L = 6,
    O = 7,
    M = 8,
    SPECIAL = 9,
    STOP = 10,
    LONG = 11,
    EMPTY = 12,
    FLAP = 13,
    EE = 14,
    NG = 15,
    RETRO = 16
};
// The position of each text is its id, so this order must match the enum above. An entry inserted
// in only one of them would shift the meaning of the ids after it.
const voice::PhoneVocab kVocab {
    { "<blank>", "a", "s", "t", "ɹ", "ɛ", "l", "o", "m", "<unk>", "ʔ", "ː", "", "ɾ", "ɛː", "ŋ", "ʂ" }, 0
};

// An id line of 20 ms frames: `fill` everywhere, then the given ids from `frame` on.
std::vector<int> line(size_t frames, std::initializer_list<std::pair<size_t, std::vector<int>>> runs, int fill = B)
{
    // Runs are written by plain index, so each must end within the given number of frames. Where
    // runs overlap, the later one wins. For example, { 47, { S, T, R } } fills 0.94, 0.96 and 0.98
    // s.
    std::vector<int> ids(frames, fill);
    for (const auto& [frame, values] : runs)
        for (size_t k = 0; k < values.size(); ++k)
            ids[frame + k] = values[k];
    return ids;
}

std::vector<std::pair<double, std::string>> timed(const std::vector<voice::TimedPhone>& phones)
{
    std::vector<std::pair<double, std::string>> out;
    for (const auto& p : phones)
        out.emplace_back(p.time, p.phone);
    return out;
}

TEST(PhonesInWindow, OnePhonePerRunOfAnId)
{
    using Heard = std::vector<std::pair<double, std::string>>;
    // Times count from the start of the take, not of the window. In the rounding case 0.039 s is
    // 1.95 frames and truncates to 1, while 0.061 s is 3.05 frames and rounds up to an exclusive
    // end of 4, so frames 1 to 3 are heard.
    const struct
    {
        const char* name;
        std::vector<int> ids;
        double from, to;
        Heard heard;
    } cases[] = {
        { "a a blank a: two phones", { A, A, B, A }, 0.0, 0.08, { { 0.00, "a" }, { 0.06, "a" } } },
        { "a a a: one phone", { A, A, A }, 0.0, 0.06, { { 0.00, "a" } } },
        { "a b a: three", { A, S, A }, 0.0, 0.06, { { 0.00, "a" }, { 0.02, "s" }, { 0.04, "a" } } },
        { "the window's first frame emits even inside a run",
          { A, A, A, S },
          0.02,
          0.08,
          { { 0.02, "a" }, { 0.06, "s" } } },
        { "start truncates, end rounds up",
          { S, T, R, E },
          0.039,
          0.061,
          { { 0.02, "t" }, { 0.04, "ɹ" }, { 0.06, "ɛ" } } },
        { "special tokens, marks, empty texts and bad ids are not phones",
          { SPECIAL, STOP, LONG, EMPTY, -3, 99, M },
          0.0,
          1.0,
          { { 0.12, "m" } } },
        { "a window before the take or past its end", { A, S }, -1.0, 0.0, {} },
        { "a window past the end", { A, S }, 5.0, 6.0, {} },
        { "an empty id line", {}, 0.0, 1.0, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto got = timed(voice::phonesInWindow(c.ids, kVocab, c.from, c.to));
        // Stops the whole test on a size mismatch, because the loop below indexes both lists.
        ASSERT_EQ(got.size(), c.heard.size());
        for (size_t i = 0; i < got.size(); ++i)
        {
            EXPECT_NEAR(got[i].first, c.heard[i].first, 1e-12);
            EXPECT_EQ(got[i].second, c.heard[i].second);
        }
    }
}

TEST(AlignPhones, FindsTheOnsetAndVowelOfEachNote)
{
    using Onset = std::vector<std::string>;
    // Two cases fix how a vowel before the note is treated: 60 ms early it belongs to the note
    // before, 10 ms early it is this note's own. In the shared-frame case 1.09 s is 54.5 frames.
    // By the rounding tested above, a window ending there takes in frame 54 and one starting there
    // reads it again, so m could enter the first note's onset twice. The second note hears the
    // same m in its own lead-in.
    const struct
    {
        const char* name;
        std::vector<int> ids;
        std::vector<double> starts, ends;
        // The onset holds the consonants in the order heard, and an empty vowel means that none
        // was found for the note.
        std::vector<std::pair<Onset, std::string>> phones;
    } cases[] = {
        { "consonants lead into the vowel, opening 60 ms before the note",
          line(100, { { 47, { S, T, R } }, { 50, { E } } }),
          { 1.0 },
          { 1.5 },
          { { { "s", "t", "ɹ" }, "ɛ" } } },
        { "the window stops before the next note (1.00 s, next 1.10 s): its vowel at 1.12 s is not ours",
          line(100, { { 50, { M } }, { 56, { A } } }),
          { 1.0, 1.1 },
          { 1.1, 1.5 },
          { { { "m" }, "" }, { {}, "a" } } },
        { "...but reaches at least 60 ms past the start (next at 1.03 s)",
          line(100, { { 50, { M } }, { 52, { A } } }),
          { 1.0, 1.03 },
          { 1.03, 1.5 },
          { { { "m" }, "a" }, { { "m" }, "a" } } },
        { "the previous note's vowel at 0.94 s is dropped with all before it",
          line(100, { { 46, { M } }, { 47, { A } }, { 49, { L } }, { 51, { O } } }),
          { 1.0 },
          { 1.5 },
          { { { "l" }, "o" } } },
        { "a vowel 10 ms before the note is kept as its vowel",
          line(100, { { 48, { M } }, { 50, { A } }, { 52, { L } } }),
          { 1.01 },
          { 1.5 },
          { { { "m" }, "a" } } },
        { "only consonants near the start: the vowel comes from the rest of the note",
          line(100, { { 50, { S } }, { 70, { O } } }),
          { 1.0 },
          { 1.5 },
          { { { "s" }, "o" } } },
        { "a consonant at the frame both windows share (1.08 s, the first ending at 1.09 s) is heard once",
          line(100, { { 54, { M } } }),
          { 1.0, 1.1 },
          { 1.1, 1.5 },
          { { { "m" }, "" }, { { "m" }, "" } } },
        { "nothing heard", line(100, {}), { 1.0 }, { 1.5 }, { { {}, "" } } },
        { "no ends given: the rest runs to the next note",
          line(200, { { 50, { T } }, { 90, { A } } }),
          { 1.0, 2.0 },
          {},
          { { { "t" }, "a" }, { {}, "" } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto got = voice::alignPhones(c.ids, kVocab, c.starts, c.ends, 0.06, 0.2);
        ASSERT_EQ(got.size(), c.phones.size());
        for (size_t i = 0; i < got.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].onset, c.phones[i].first);
            EXPECT_EQ(got[i].vowel, c.phones[i].second);
        }
    }
    // Without notes the result is empty, even though the id line is empty as well.
    EXPECT_TRUE(voice::alignPhones({}, kVocab, {}, {}, 0.06, 0.2).empty());
}

TEST(NotePhones, LabelsAndSpellings)
{
    // The label comes from the first onset phone alone, while the text joins the whole onset and
    // the vowel: s, t, ɹ and ɛː give label s but text stre. Without an onset, a vowel gives the
    // label V, even one made only of length marks that spells nothing. With neither, both results
    // are empty.
    const struct
    {
        voice::NotePhones phones;
        const char* label;
        const char* text;
    } cases[] = {
        { { { "s", "t", "ɹ" }, "ɛː" }, "s", "stre" },
        { { { "ŋ" }, "" }, "ng", "ng" },
        { { { "ɾ" }, "a" }, "t", "ra" },    // the flap labels as t, spells as r
        { { { "ʂ" }, "ə" }, "ʂ", "ʂe" },    // not in the tables: itself
        { { { "tʃ" }, "ɛ̃" }, "ch", "che" }, // vowel unknown whole: its first code point
        { { { "ð" }, "ʉ" }, "th", "thʉ" },  // ... or, unknown too, that code point itself
        { { {}, "ɚ" }, "V", "er" },
        { { {}, "ːː" }, "V", "" },
        { { {}, "" }, "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(voice::noteOnsetLabel(c.phones), c.label);
        EXPECT_EQ(voice::notePhoneText(c.phones), c.text);
    }
}

TEST(NotePhones, VowelPhones)
{
    // These are phonetic symbols, not letters: y is a vowel here, while j and w below are not. A
    // length mark does not change the answer.
    for (const char* v : { "a", "y", "ɛː", "ɔ", "œ", "ʏ", "ɚ", "ø" })
        EXPECT_TRUE(voice::isVowelPhone(v)) << v;
    for (const char* c : { "", "m", "ŋ", "j", "w", "ɾ", "ʔ", "<unk>" })
        EXPECT_FALSE(voice::isVowelPhone(c)) << c;
}

} // namespace

} // namespace phone_alignment_test
