#include "editor/AnalysisRefresh.h"

#include <gtest/gtest.h>

#include <cmath>

namespace analysisrefreshtest
{
double hzOf(double midi)
{
    return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0);
}

voice::Note note(double start, double length)
{
    voice::Note n;
    n.start = start;
    n.length = length;
    return n;
}

/** A result with notes at 0, 1, 2 ... s, each 0.5 s long. */
std::shared_ptr<AnalysisResult> resultWith(size_t notes, double offset = 0.0)
{
    auto r = std::make_shared<AnalysisResult>();
    for (size_t i = 0; i < notes; ++i)
        r->notes.push_back(note(static_cast<double>(i), 0.5));
    r->offset = offset;
    return r;
}

Syllables syllablesFor(const AnalysisResult& r, const char* text, std::vector<juce::String> perNote,
                       std::vector<bool> fromWords = {})
{
    Syllables s;
    s.result = &r;
    s.text = juce::String::fromUTF8(text);
    s.perNote = std::move(perNote);
    s.fromWords = fromWords.empty() ? std::vector<bool>(s.perNote.size(), true) : std::move(fromWords);
    return s;
}

TEST(NoteDoubts, ReasonsAndTheirLimits)
{
    // The note under test starts at 1 s: frames 100 .. 100 + length / 10 ms.
    struct Case
    {
        const char* name;
        double length;
        std::vector<double> midi; ///< per frame from 1 s; 0 = unpitched
        const char* want;
    };
    const std::vector<double> steady(10, 60.0);
    const Case cases[] = {
        { "0.09 s is long enough", 0.09, std::vector<double>(9, 60.0), "" },
        { "0.089 s is very short", 0.089, std::vector<double>(9, 60.0), "very short" },
        { "6 of 10 frames pitched", 0.1, { 60, 60, 60, 60, 60, 60, 0, 0, 0, 0 }, "" },
        { "5 of 10 frames pitched", 0.1, { 60, 60, 60, 60, 60, 0, 0, 0, 0, 0 }, "little of it has a pitch" },
        { "a step of exactly 7", 0.1, { 60, 60, 67, 67, 67, 67, 67, 67, 67, 67 }, "" },
        { "a step of 7.5 over a gap", 0.1, { 60, 60, 0, 67.5, 67.5, 67.5, 67.5, 67.5, 67.5, 67.5 }, "its pitch jumps" },
        { "no frame at all", 0.1, {}, "little of it has a pitch" },
        { "all three, in order", 0.05, { 60, 0, 0, 70 }, "very short, little of it has a pitch, its pitch jumps" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<double> pitch(100, 0.0);
        for (const double m : c.midi)
            pitch.push_back(m > 0.0 ? hzOf(m) : 0.0);
        const auto doubts = noteDoubts({ note(1.0, c.length) }, pitch);
        ASSERT_EQ(doubts.size(), 1u);
        EXPECT_EQ(doubts[0], c.want);
    }
}

TEST(MatchWords, LaysTheWordsOverTheirNotes)
{
    auto r = resultWith(6, 10.0);

    // "hel-lo" over notes 0 and 1 with the third marked "-", "world" on
    // note 3; two blanks between the words make no empty word.
    auto s = syllablesFor(*r, "hello  world", { "hel", "lo", "-", "world", "", "" });
    const auto words = matchWords(&s, r.get());
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].text, "hello");
    EXPECT_EQ(words[0].firstNote, 0);
    EXPECT_EQ(words[0].lastNote, 2);
    EXPECT_DOUBLE_EQ(words[0].startSec, 10.0);
    EXPECT_DOUBLE_EQ(words[0].endSec, 12.5) << "to the third note's end";
    EXPECT_EQ(words[1].text, "world");
    EXPECT_EQ(words[1].firstNote, 3);

    // A syllable found in none of the next four words is skipped and does
    // not move the matching on.
    auto skipped = syllablesFor(*r, "one two three four five six", { "zzz", "one", "two", "", "", "" });
    const auto kept = matchWords(&skipped, r.get());
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].text, "one");
    EXPECT_EQ(kept[0].firstNote, 1);
    EXPECT_EQ(kept[1].text, "two");

    // Punctuation is not a letter; syllables not made from words are not
    // matched.
    auto punct =
        syllablesFor(*r, "Hey, you!", { "Hey", "you", "la", "", "", "" }, { true, true, false, true, true, true });
    const auto both = matchWords(&punct, r.get());
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[1].text, "you!");
}

TEST(MatchWords, NoWordsFromSyllablesOfAnotherResultOrCount)
{
    auto r = resultWith(3);
    auto other = resultWith(3);
    auto forOther = syllablesFor(*other, "la la la", { "la", "la", "la" });
    EXPECT_TRUE(matchWords(&forOther, r.get()).empty());
    auto short1 = syllablesFor(*r, "la la", { "la", "la" });
    EXPECT_TRUE(matchWords(&short1, r.get()).empty());
    EXPECT_TRUE(matchWords(nullptr, r.get()).empty());
}

// The words panel's message follows the analysis's own state. Its status
// text is not consulted: a message about the DAW's feed can stand in the
// header in its place, and used to leave "Listening for the words..." up
// for good after the words had failed.
TEST(WordsPanelMessage, FromTheAnalysisState)
{
    const juce::String none = "No words heard in this take.";
    const juce::String listening = juce::String::fromUTF8("Listening for the words\xe2\x80\xa6");
    struct Case
    {
        const char* name;
        WordsState s;
        juce::String want;
    };
    const Case cases[] = {
        { "no notes", { false, false, false, false, true }, "The words come with the notes." },
        { "words kept", { true, true, false, true, false }, {} },
        { "the whole take heard, no word matched", { true, true, true, false, false }, none },
        { "partly heard, still listening", { true, true, false, false, true }, listening },
        { "partly heard, the words stage ended", { true, true, false, false, false }, none },
        { "no syllables yet, still listening", { true, false, false, false, true }, listening },
        { "no syllables and the job ended (the words failed)", { true, false, false, false, false }, none },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wordsPanelMessage(c.s), c.want);
    }

    // Without a word model, words never listened for are not "no words":
    // the panel says what to add. Words once heard, or still coming, are
    // told as before.
    const juce::String add = "No word model: add it";
    const Case withoutModel[] = {
        { "the words failed", { true, false, false, false, false }, add },
        { "still listening", { true, false, false, false, true }, listening },
        { "heard with a model once there, none matched", { true, true, true, false, false }, none },
        { "no notes", { false, false, false, false, false }, "The words come with the notes." },
    };
    for (const auto& c : withoutModel)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wordsPanelMessage(c.s, add), c.want);
    }
}

TEST(FitsNewTake, OnlyAnotherTakeIsFitted)
{
    AnalysisResult a, sameName, other;
    a.name = sameName.name = "Lead";
    other.name = "Backing";
    EXPECT_TRUE(fitsNewTake(&a, nullptr)) << "a view of no take yet (or a track not shown before)";
    EXPECT_FALSE(fitsNewTake(&a, &a));
    EXPECT_FALSE(fitsNewTake(&sameName, &a)) << "re-transcribed under the same name keeps the view";
    EXPECT_TRUE(fitsNewTake(&other, &a));
    EXPECT_FALSE(fitsNewTake(nullptr, &a));
    EXPECT_FALSE(fitsNewTake(nullptr, nullptr));
}

TEST(SpectrumPictures, BlocksOfColumnsHighBandsOnTop)
{
    // 2049 columns: a full block and one of a single column; a stray byte
    // short of a column is left out.
    std::vector<uint8_t> layer(2049 * 200 + 7, 0);
    layer[0] = 255;               // column 0, band 0 (the lowest)
    layer[199] = 128;             // column 0, band 199 (the highest)
    layer[2048 * 200 + 100] = 64; // column 2048, band 100
    const auto pictures = spectrumPictures(layer);
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0].getWidth(), 2048);
    EXPECT_EQ(pictures[1].getWidth(), 1);
    EXPECT_EQ(pictures[0].getHeight(), 200);
    EXPECT_TRUE(pictures[0].isSingleChannel());
    const auto level = [](const juce::Image& image, int x, int y) {
        const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
        return static_cast<int>(*pixels.getPixelPointer(x, y));
    };
    EXPECT_EQ(level(pictures[0], 0, 199), 255);
    EXPECT_EQ(level(pictures[0], 0, 0), 85) << "round(255 x (128/255)^1.6)";
    EXPECT_EQ(level(pictures[1], 0, 99), 28) << "round(255 x (64/255)^1.6)";
    EXPECT_EQ(level(pictures[0], 1, 100), 0);
    EXPECT_TRUE(spectrumPictures(std::vector<uint8_t>(199, 9)).empty());
}

TEST(SpectrumPictures, KeptOnlyForTheSameTakesVeryLayer)
{
    AnalysisResult shown;
    shown.id = 7;
    AnalysisResult edited = shown; // a note operation: same id, same layer object
    AnalysisResult copied = shown;
    copied.spectrum = std::make_shared<std::vector<uint8_t>>(*shown.spectrum); // equal bytes, another layer
    AnalysisResult other;
    other.id = 8;
    other.spectrum = shown.spectrum;
    const void* layer = shown.spectrum.get();
    EXPECT_TRUE(keepsSpectrumPictures(&shown, &edited, layer));
    EXPECT_FALSE(keepsSpectrumPictures(&shown, &copied, layer));
    EXPECT_FALSE(keepsSpectrumPictures(&shown, &other, layer)) << "another take";
    AnalysisResult unnumbered;
    EXPECT_FALSE(keepsSpectrumPictures(&unnumbered, &unnumbered, unnumbered.spectrum.get()));
    EXPECT_FALSE(keepsSpectrumPictures(nullptr, &shown, layer));
}

} // namespace analysisrefreshtest
