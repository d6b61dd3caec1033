#include "voicelib/phones/NoteSyllables.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{

constexpr double kAll = std::numeric_limits<double>::infinity();

voice::Note note(double start, double length)
{
    voice::Note n;
    n.start = start;
    n.length = length;
    return n;
}

voice::Word word(const std::string& text, double start, double end, double probability = 0.9)
{
    return { start, end, probability, text };
}

std::vector<std::string> texts(const voice::NoteSyllables& s)
{
    std::vector<std::string> out;
    for (const auto& n : s.notes)
        out.push_back(n.text);
    return out;
}

std::vector<bool> fromWords(const voice::NoteSyllables& s)
{
    std::vector<bool> out;
    for (const auto& n : s.notes)
        out.push_back(n.fromWords);
    return out;
}

TEST(SyllablesForNotes, HoldsASyllableWhereThatIsCheapest)
{
    // hel (1.0 s, label h) on note 0 costs 0, a hold on note 1 (label V) 0.8
    // and lo (1.3 s, label l) on note 2 0.2: 1.0 in all, against 1.4 for an
    // empty note 1 and 2.5 for lo on note 1 held onto note 2.
    const std::vector<voice::Note> notes = { note(1.0, 0.2), note(1.2, 0.3), note(1.5, 0.3) };
    const std::vector<voice::NotePhones> heard = { { { "h" }, "ɛ" }, { {}, "o" }, { { "l" }, "o" } };
    const auto s = voice::syllablesForNotes({ word(" Hello", 1.0, 1.6) }, "en", notes, heard, nullptr, true, kAll);
    EXPECT_EQ(s.language, "en");
    EXPECT_EQ(s.text, "Hello");
    EXPECT_EQ(texts(s), (std::vector<std::string> { "hel", "-", "lo" }));
    EXPECT_EQ(fromWords(s), (std::vector<bool> { true, true, true }));
}

TEST(SyllablesForNotes, TakesOutTheRecognisersLagFromFiveWordsOn)
{
    // Words start 0.3 s after their notes. Moved 0.3 s earlier, "ta" (21.95 s)
    // comes close enough to the note at 20 s to be sung there; unmoved it is
    // dropped and shown after the syllable before it.
    const std::vector<voice::Note> notes = { note(0, 0.5), note(1, 0.5), note(2, 0.5),
                                             note(3, 0.5), note(4, 0.5), note(20, 0.5) };
    std::vector<voice::NotePhones> heard(6);
    heard[5] = { { "m" }, "a" };
    auto wordsWithLagging = [](int lagging) {
        std::vector<voice::Word> words;
        for (int k = 0; k < lagging; ++k)
            words.push_back(word("la", k + 0.3, k + 0.5));
        words.push_back(word("ta", 21.95, 22.1));
        return words;
    };
    const auto five = voice::syllablesForNotes(wordsWithLagging(5), "en", notes, heard, nullptr, true, kAll);
    EXPECT_EQ(texts(five), (std::vector<std::string> { "la", "la", "la", "la", "la", "ta" }));

    const auto four = voice::syllablesForNotes(wordsWithLagging(4), "en", notes, heard, nullptr, true, kAll);
    EXPECT_EQ(texts(four), (std::vector<std::string> { "la", "la", "la", "la ta", "", "ma" }));
    EXPECT_EQ(fromWords(four), (std::vector<bool> { true, true, true, true, false, false }));

    const auto kept = voice::syllablesForNotes(wordsWithLagging(5), "en", notes, heard, nullptr, false, kAll);
    EXPECT_EQ(texts(kept)[5], "ma") << "removeLag false keeps the times";
}

TEST(SyllablesForNotes, LeavesNotesFromUntilOnEmpty)
{
    const std::vector<voice::Note> notes = { note(1, 0.5), note(2, 0.5), note(3, 0.5) };
    const std::vector<voice::NotePhones> heard(3, { { "l" }, "a" });
    const std::vector<voice::Word> words = { word("la", 1, 1.4), word("la", 2, 2.4), word("\tla\n", 3, 3.4) };
    const auto s = voice::syllablesForNotes(words, "en", notes, heard, nullptr, true, 2.0);
    // The words past `until` find no note: as dropped syllables of confident
    // words they follow the last syllable placed.
    EXPECT_EQ(texts(s), (std::vector<std::string> { "la la la", "", "" }));
    EXPECT_EQ(fromWords(s), (std::vector<bool> { true, false, false }));
    EXPECT_EQ(s.text, "la la la");
}

TEST(SyllablesForNotes, SpellsHeardPhonesWhereNoWordLands)
{
    const std::vector<voice::Note> notes = { note(1, 0.5), note(2, 0.5), note(3, 0.5) };
    // Shorter than the notes: the last note has no heard phones.
    const std::vector<voice::NotePhones> heard = { { { "s", "t", "ɹ" }, "ɛ" }, { {}, "" } };
    const auto s = voice::syllablesForNotes({ word("  ", 1, 1.2) }, "de", notes, heard, nullptr, true, kAll);
    EXPECT_EQ(texts(s), (std::vector<std::string> { "stre", "", "" }));
    EXPECT_EQ(fromWords(s), (std::vector<bool> { false, false, false }));
    EXPECT_EQ(s.text, "");

    const auto none = voice::syllablesForNotes({ word("la", 1, 1.2) }, "en", {}, heard, nullptr, true, kAll);
    EXPECT_TRUE(none.notes.empty());
    EXPECT_EQ(none.text, "la");
}

TEST(SyllablesForNotes, AlignsOtherLanguagesWithSpellingLabels)
{
    const std::vector<voice::Note> notes = { note(0, 0.4), note(0.5, 0.4), note(1.0, 0.4) };
    const std::vector<voice::NotePhones> heard = { { { "k" }, "o" }, { { "ɾ" }, "a" }, { { "s" }, "o" } };
    const auto s = voice::syllablesForNotes({ word(" corazón", 0.05, 1.4) }, "es", notes, heard, nullptr, true, kAll);
    EXPECT_EQ(texts(s), (std::vector<std::string> { "co", "ra", "zón" }));
}

voice::WordSyllables prepared(std::vector<std::string> syllables, double start, double end, double probability = 0.9,
                              std::vector<std::string> onsets = {})
{
    return { start, end, probability, std::move(syllables), std::move(onsets) };
}

TEST(AlignSyllables, DropsFarSyllablesOntoTheSyllableBefore)
{
    const std::vector<double> starts = { 0.0, 10.0 };
    const std::vector<double> ends = { 0.5, 10.5 };
    const std::vector<std::string> labels(2);
    const struct
    {
        const char* name;
        std::vector<voice::WordSyllables> words;
        std::vector<std::string> texts;
    } cases[] = {
        { "a confident word's syllable follows after a space",
          { prepared({ "la" }, 0, 0.2), prepared({ "zz" }, 5, 5.2), prepared({ "mo" }, 10, 10.2) },
          { "la zz", "mo" } },
        { "an unsure word's syllable vanishes",
          { prepared({ "la" }, 0, 0.2), prepared({ "zz" }, 5, 5.2, 0.1), prepared({ "mo" }, 10, 10.2) },
          { "la", "mo" } },
        { "a later syllable of the same word is glued on",
          { prepared({ "hel", "lo" }, 0, 10), prepared({ "mo" }, 10, 10.2) },
          { "hello", "mo" } },
        { "syllables dropped before the first match are discarded",
          { prepared({ "oh" }, -20, -19), prepared({ "la" }, 0, 0.2), prepared({ "mo" }, 10, 10.2) },
          { "la", "mo" } },
        { "no words", {}, { "", "" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(voice::alignSyllables(c.words, starts, labels, ends, {}), c.texts);
    }
}

TEST(AlignSyllables, OnsetLabelsDecideBetweenEquallyFarNotes)
{
    const struct
    {
        const char* syllableLabel;
        std::vector<std::string> noteLabels;
        std::vector<std::string> texts;
        // A hold onto the second note costs `melisma` + 0.6 for its
        // consonant; its other way, left empty, costs 1.2. The first note
        // ends where the second starts when `touching`, so no gap adds to
        // the hold.
        double melisma = 0.8;
        bool touching = false;
    } cases[] = {
        { "t", { "m", "t" }, { "", "x" } },              // equal labels
        { "d", { "m", "t" }, { "", "x" } },              // similar beats unlike
        { "V", { "w", "k" }, { "x", "" } },              // w and V are similar
        { "d", { "t", "d" }, { "", "x" } },              // equal beats similar
        { "V", { "w", "k" }, { "x", "-" }, 0.59, true }, // 1.19 holds
        { "V", { "w", "k" }, { "x", "" }, 0.61, true },  // 1.21 leaves it empty
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.syllableLabel) + " melisma " + std::to_string(c.melisma));
        voice::SyllableCosts costs;
        costs.melismaLabelled = c.melisma;
        const std::vector<double> ends = { c.touching ? 1.0 : 0.4, 1.4 };
        const auto got = voice::alignSyllables({ prepared({ "x" }, 0.5, 0.6, 0.9, { c.syllableLabel }) }, { 0.0, 1.0 },
                                               c.noteLabels, ends, costs);
        EXPECT_EQ(got, c.texts);
    }
}

// Long takes search a band of ±30 s around each syllable once the table would
// pass four million cells. Here dropping and empty notes are made so dear that
// a whole search puts syllables timed at 100 s onto notes in the first 20 s.
TEST(AlignSyllables, SearchesABandOnlyPastFourMillionCells)
{
    voice::SyllableCosts dear;
    dear.dropSyllable = 5.0;
    dear.emptyNote = 5.0;
    const size_t notes = 2000;
    std::vector<double> starts, ends;
    for (size_t j = 0; j < notes; ++j)
    {
        starts.push_back(0.01 * double(j));
        ends.push_back(0.01 * double(j) + 0.005);
    }
    const std::vector<std::string> labels(notes);

    auto farPlaced = [&](size_t syllables) {
        std::vector<voice::WordSyllables> words = { prepared({ "first" }, 0.0, 0.1) };
        for (size_t k = 1; k < syllables; ++k)
            words.push_back(prepared({ "far" }, 100.0, 100.1));
        size_t placed = 0;
        for (const auto& text : voice::alignSyllables(words, starts, labels, ends, dear))
            placed += text.rfind("far", 0) == 0 ? 1 : 0;
        return placed;
    };
    EXPECT_GT(farPlaced(1998), 1000u) << "(1998 + 1) x 2001 = 3,999,999 cells: searched whole";
    EXPECT_EQ(farPlaced(1999), 0u) << "2000 x 2001 = 4,002,000 cells: searched in the band";
}

} // namespace
