/*
 * Checks how lyric words are laid out, painted, clicked and scrolled, and how the words themselves
 * come from syllables and raw text. The panel tests call setSize to give the rows their width,
 * hand words to setWords, and then read panel.flow.boxes or the pixels of a snapshot. The flow
 * starts 42 px below the panel's top, so mouse events sent to the flow use its own coordinates
 * while pixel probes add 42. wordLetters and wordsOnNotes are tested without a panel.
 */
#include "views/LyricsPanel.h"
#include "views/WordsOnNotes.h"

#include "tests/views/ViewTestSupport.h"
#include "ui/Fonts.h"

#include <gtest/gtest.h>

using viewtest::argb;

namespace
{
// The words are tied to no note (-1, -1) and have no times, because the tests that use them look
// only at texts and indices.
std::vector<LyricsPanel::Word> wordsOf(std::initializer_list<const char*> texts)
{
    std::vector<LyricsPanel::Word> words;
    for (const char* t : texts)
        words.push_back({ juce::String::fromUTF8(t), -1, -1, 0.0, 0.0 });
    return words;
}

// States the width rule a second time, apart from the panel: the text in 14 px sans plus 10 px. A
// change of font or padding in the panel alone then fails the layout test.
float boxWidth(const juce::String& text)
{
    return sansFont(14.0f).getStringWidthFloat(text) + 10.0f;
}
} // namespace

TEST(LyricsPanel, WordsFlowIntoRowsThatBreakBeforeTheRightMargin)
{
    LyricsPanel panel;
    panel.setSize(260, 400);
    const juce::String wide = juce::String::repeatedString("m", 40); // wider than a row
    panel.setWords(wordsOf({ "la", "la", "la" }), {}, {});
    ASSERT_EQ(panel.flow.boxes.size(), 3u);
    EXPECT_EQ(panel.flow.boxes[0], juce::Rectangle<float>(16.0f, 12.0f, boxWidth("la"), 22.0f));
    EXPECT_FLOAT_EQ(panel.flow.boxes[1].getX(), 16.0f + boxWidth("la") + 2.0f);
    // The height is the last row's top plus 38 px: 12 + 38 = 50 here, 64 + 38 for the three rows
    // below.
    EXPECT_EQ(panel.flow.getHeight(), 50) << "one short row is as high as none";

    auto words = wordsOf({ "la" });
    words.push_back({ wide, -1, -1, 0.0, 0.0 });
    words.push_back({ "da", -1, -1, 0.0, 0.0 });
    panel.setWords(words, {}, {});
    ASSERT_EQ(panel.flow.boxes.size(), 3u);
    // Rows are 26 px apart, 22 px of box and 4 px of gap, so their tops are 12, 38 and 64. A word
    // too wide for a row gets one to itself and is not split.
    EXPECT_EQ(panel.flow.boxes[1].getPosition(), juce::Point<float>(16.0f, 38.0f)) << "a wide word starts a row";
    EXPECT_GT(panel.flow.boxes[1].getRight(), 260.0f) << "and overhangs the edge";
    EXPECT_EQ(panel.flow.boxes[2].getPosition(), juce::Point<float>(16.0f, 64.0f));
    EXPECT_EQ(panel.flow.getHeight(), 64 + 38);

    // Many words: a row takes every box that ends within 16 px of the edge,
    // and breaks only for one that would not.
    std::vector<LyricsPanel::Word> many;
    // Lengths run from 1 to 5 letters, so that rows end at varying distances from the margin.
    for (int i = 0; i < 40; ++i)
        many.push_back({ juce::String::repeatedString("o", 1 + i % 5), -1, -1, 0.0, 0.0 });
    panel.setWords(many, {}, {});
    const auto& boxes = panel.flow.boxes;
    for (size_t i = 1; i < boxes.size(); ++i)
    {
        // Two neighbours with the same top share a row; otherwise the second must open the next
        // row at the left margin.
        if (boxes[i].getY() == boxes[i - 1].getY())
        {
            EXPECT_FLOAT_EQ(boxes[i].getX(), boxes[i - 1].getRight() + 2.0f);
            EXPECT_LE(boxes[i].getRight(), 260.0f - 16.0f);
        }
        else
        {
            EXPECT_FLOAT_EQ(boxes[i].getY(), boxes[i - 1].getY() + 26.0f);
            EXPECT_FLOAT_EQ(boxes[i].getX(), 16.0f);
            EXPECT_GT(boxes[i - 1].getRight() + 2.0f + boxes[i].getWidth(), 260.0f - 16.0f) << "it would have fitted";
        }
    }
}

TEST(LyricsPanel, PlayingWinsOverFoundWhichKeepsItsFrameWhenHovered)
{
    LyricsPanel panel;
    panel.setSize(260, 300);
    panel.setWords(wordsOf({ "one", "two", "three", "four" }), "en", {});
    // Word 0 is playing and found, word 1 found and focused, word 2 found and hovered, and word 3
    // none of these, so each probe settles one question of precedence.
    panel.flow.playing = 0;
    panel.flow.found = { 0, 1, 2 };
    panel.flow.focused = 1;
    panel.flow.hovered = 2;
    const auto image = viewtest::snapshot(panel);
    const auto probe = [&](int word) {
        const auto b = panel.flow.boxes[static_cast<size_t>(word)];
        // 3 px in from the left edge is inside the box but ahead of its letters, so the probe
        // reads the fill and not a glyph.
        return argb(image, static_cast<int>(b.getX()) + 3, 42 + static_cast<int>(b.getCentreY()));
    };
    EXPECT_EQ(probe(0), 0xffeeeeeeu) << "the playing word is lit though found";
    EXPECT_EQ(probe(1), 0xff3a3a3au) << "the focused found word";
    EXPECT_EQ(probe(2), 0xff202020u) << "a found word keeps its frame under the pointer";
    EXPECT_EQ(probe(3), 0xff181818u) << "a plain word has no box";
}

TEST(LyricsPanel, AClickOnAWordReportsItsIndexAndElsewhereNothing)
{
    LyricsPanel panel;
    panel.setSize(260, 300);
    panel.setWords(wordsOf({ "one", "two" }), {}, {});
    std::vector<int> told;
    panel.onWord = [&](int i) { told.push_back(i); };
    const auto second = panel.flow.boxes[1];
    panel.flow.mouseDown(viewtest::mouseAt(panel.flow, second.getCentre()));
    panel.flow.mouseDown(viewtest::mouseAt(panel.flow, { second.getRight(), second.getCentreY() }));
    // The only row ends at y = 12 + 22 = 34, so this point lies below it.
    panel.flow.mouseDown(viewtest::mouseAt(panel.flow, { 200.0f, 45.0f }));
    EXPECT_EQ(told, std::vector<int>({ 1 })) << "the right and bottom edges are outside";

    panel.flow.mouseMove(viewtest::mouseAt(panel.flow, second.getCentre()));
    EXPECT_EQ(panel.flow.hovered, 1);
    panel.flow.mouseExit(viewtest::mouseAt(panel.flow, { -1.0f, -1.0f }));
    EXPECT_EQ(panel.flow.hovered, -1);
}

TEST(LyricsPanel, WithoutWordsTheMessageShows)
{
    LyricsPanel panel;
    panel.setSize(260, 300);
    panel.setWords({}, {}, "No words heard in this take.");
    EXPECT_EQ(panel.flow.getHeight(), 50);
    const auto image = viewtest::snapshot(panel);
    int lit = 0; // text pixels in the message's box
    // The area starts at the flow's top and keeps to the 16 px side margins. The count shows that
    // some text was drawn, not which.
    for (int y = 42; y < 122; ++y)
        for (int x = 16; x < 244; ++x)
            lit += image.getPixelAt(x, y).getBrightness() > 0.3f ? 1 : 0;
    EXPECT_GT(lit, 20);
}

TEST(WordLetters, KeepsLettersOfEveryScriptAndDropsTheRest)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    // Some literals are split because a hex escape takes in every hex digit after it: "\x9f"
    // followed directly by "e" would be read as one escape.
    const Case cases[] = {
        { "don't-stop 42!", "dontstop" },
        { "caf\xc3\xa9 Stra\xc3\x9f"
          "e",
          "caf\xc3\xa9Stra\xc3\x9f"
          "e" },
        { "\xd0\xbb\xd1\x8e\xd0\xb1\xd0\xbe\xd0\xb2\xd1\x8c", "\xd0\xbb\xd1\x8e\xd0\xb1\xd0\xbe\xd0\xb2\xd1\x8c" },
        { "a\xff"
          "b\xc3",
          "ab" }, // malformed bytes are no letters
        { "\xc0\xaf"
          "x",
          "x" }, // an overlong form is malformed
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(wordLetters(c.in), juce::String::fromUTF8(c.out)) << c.in;
}

TEST(WordsOnNotes, SyllablesFindTheirWordsAndHeldNotesExtendThem)
{
    AnalysisResult r;
    r.offset = 10.0;
    for (int i = 0; i < 6; ++i)
        r.notes.push_back({ .start = i * 0.5, .length = 0.4 });
    Syllables s;
    s.result = &r;
    s.text = "Hel-lo  my\tlove";
    // One entry a note: "-" holds the syllable before it, so note 2 still belongs to "Hel-lo",
    // while the empty entry of note 3 extends nothing.
    s.perNote = { "Hel", "lo", "-", "", "my", "love" };
    s.fromWords = { true, true, false, false, true, false };
    const auto words = wordsOnNotes(&r, &s);
    ASSERT_EQ(words.size(), 2u) << "\"love\" was not heard as a word on its note";
    EXPECT_EQ(words[0].text, "Hel-lo");
    EXPECT_EQ(words[0].note, 0);
    EXPECT_EQ(words[0].lastNote, 2) << "the held note goes on with the word";
    EXPECT_DOUBLE_EQ(words[0].start, 10.0);
    // The end is that of the held note 2: the offset 10.0, its start 2 * 0.5 and its length 0.4
    // give 11.4.
    EXPECT_DOUBLE_EQ(words[0].end, 10.0 + 1.0 + 0.4);
    EXPECT_EQ(words[1].text, "my");
    EXPECT_EQ(words[1].note, 4);

    Syllables other = s;
    other.result = nullptr;
    EXPECT_TRUE(wordsOnNotes(&r, &other).empty()) << "syllables of another transcription";
    other = s;
    // Five entries for six notes: no word at all is returned, rather than the ones that still line
    // up.
    other.perNote.pop_back();
    EXPECT_TRUE(wordsOnNotes(&r, &other).empty()) << "syllables that do not fit the notes";
}

TEST(LyricsPanel, TheLitWordIsScrolledIntoView)
{
    LyricsPanel panel;
    panel.setSize(260, 142); // a view 100 px high
    std::vector<LyricsPanel::Word> words;
    for (int i = 0; i < 60; ++i)
        words.push_back({ "word", -1, -1, 0.0, 0.0 });
    panel.setWords(words, {}, {});
    // With a view of 100 px the flow has to be much higher, or the checks below would pass without
    // any scrolling.
    ASSERT_GT(panel.flow.getHeight(), 250);
    // The whole box has to be in view; one cut off by an edge does not count.
    const auto visible = [&](int i) {
        const auto b = panel.flow.boxes[static_cast<size_t>(i)];
        const int y = panel.viewport.getViewPositionY();
        return b.getY() >= y && b.getBottom() <= y + panel.viewport.getViewHeight();
    };
    panel.setPlaying(59);
    EXPECT_TRUE(visible(59));
    EXPECT_EQ(panel.flow.playing, 59);
    panel.setPlaying(0);
    EXPECT_TRUE(visible(0));
    // Word 0 starts at y = 12 and would be visible at a small offset too, but the view has to go
    // right back to the top.
    EXPECT_EQ(panel.viewport.getViewPositionY(), 0);
    panel.setPlaying(-1);
    EXPECT_EQ(panel.flow.playing, -1);
    EXPECT_EQ(panel.viewport.getViewPositionY(), 0) << "nothing lit moves nothing";
}
