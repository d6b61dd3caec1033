/*
 * Feeds hand-built AnalysisResult, HeaderInput and StatusLineInput values to the header's layout
 * and text functions and compares what comes back; painting is checked by rendering into an image
 * and reading single pixels. The widgets get synthetic mouse events straight through their
 * handlers, and callbacks record what they ask for or write it back as a window would. Several
 * tables place rows on both sides of a threshold, so a changed constant fails in a named row.
 * Within a test, later steps often build on values left by earlier ones (the slider's value, the
 * strip's view, the count of log reads), so their order matters.
 */
#include "editor/header/BarGridCache.h"
#include "editor/EditorLayout.h"
#include "editor/MixSlider.h"
#include "editor/Overview.h"
#include "editor/PlayButton.h"
#include "editor/Wordmark.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "editor/WindowChrome.h"
#include "project/ProjectState.h"

#include <gtest/gtest.h>

// The header's texts, the status line's readouts, the bar grid the window
// keeps, and the bottom row's widgets, each without a processor.

namespace
{
// The component is both the event's target and its origin, so the two points are in its own
// coordinates. The last argument marks the event as a drag when the points differ, and both times
// are the same instant.
juce::MouseEvent mouse(juce::Component& c, juce::Point<float> at, juce::Point<float> down, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at,
                            juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f,
                            0.0f, 0.0f, &c, &c, now, down, now, clicks, at != down);
}

// A pitch of 0.0 stands for "exactly on the key", so note(0.6, 0.4, 64) is sung at 64.0. A note
// truly at pitch 0 cannot be made this way.
voice::Note note(double start, double length, int key, double pitch = 0.0, int velocity = 100)
{
    voice::Note n;
    n.start = start;
    n.length = length;
    n.key = key;
    n.pitch = pitch != 0.0 ? pitch : key;
    n.velocity = velocity;
    return n;
}

/** Beats every 0.5 s from 0 to 5.5 s, 120 bpm in 4/4, the downbeat nearest beat 5. */
AnalysisResult sungTake()
{
    AnalysisResult r;
    r.notes = { note(0.6, 0.4, 64) };
    r.length = 6.0;
    // The origin 2.45 deliberately lies off the beats, 0.05 s before the one at 2.5 s (index 5).
    // The singer's grid must move bar 1 to that beat, while the fixed tempo counts from 2.45
    // itself.
    r.tempo = { 120.0, 4, 4, 2.45, true };
    for (int i = 0; i < 12; ++i)
        r.beats.push_back(0.5 * i);
    return r;
}
} // namespace

TEST(HeaderTexts, NameAndFactsOfTheTake)
{
    AnalysisResult r;
    r.name = "lead.take.v2.wav";
    r.keyFound = true;
    // The key is a pitch class counted from C and a minor flag: { 2, false } reads D major, and {
    // 10, true } further down reads Bb minor.
    r.key = { 2, false };
    // To one decimal 119.96 is 120.0, which is shown without its zero as "120 bpm"; 119.9 keeps
    // its decimal.
    r.tempo = { 119.96, 3, 4, 0.0, true };
    r.length = 65.0;
    r.notes = { note(0.0, 1.0, 62) };
    EXPECT_EQ(headerTakeName(&r, true, "Vox"), "lead.take.v2") << "up to the last dot";
    EXPECT_EQ(headerTakeFacts(&r), juce::String::fromUTF8("D major  \xc2\xb7  120 bpm  \xc2\xb7  3/4  \xc2\xb7  "
                                                          "1:05  \xc2\xb7  1 note"));
    r.tempo.bpm = 119.9;
    r.key = { 10, true };
    // The standard lets push_back take an element of the same vector, even when the vector has to
    // grow. The second note turns the singular "1 note" into a plural.
    r.notes.push_back(r.notes.front());
    EXPECT_TRUE(headerTakeFacts(&r).startsWith(juce::String::fromUTF8("Bb minor  \xc2\xb7  119.9 bpm")));
    EXPECT_TRUE(headerTakeFacts(&r).endsWith("2 notes"));

    AnalysisResult captured;
    captured.name = "playback";
    EXPECT_EQ(headerTakeName(&captured, false, "Vox"), "Vox") << "the captured audio goes by the DAW track's name";
    EXPECT_EQ(headerTakeName(&captured, true, "Vox"), "");
    EXPECT_EQ(headerTakeName(nullptr, false, "Vox"), "Vox");
    EXPECT_EQ(headerTakeName(nullptr, true, "Vox", "verse 2.wav"), "verse 2")
        << "a file opened in the app and not transcribed (a model missing) is named";
    EXPECT_EQ(headerTakeName(nullptr, true, "Vox"), "");
    EXPECT_EQ(headerTakeFacts(nullptr), "");
}

TEST(HeaderTexts, TheStatusAreaNeedsRoomBesideTheFindBox)
{
    AnalysisResult mix;
    mix.soloVoriz = false;
    mix.notes = { note(0.0, 1.0, 60) };
    // A text wider than any status area (its need over 300 px), for the
    // edges of the room: the room between the title block and the find box,
    // less 346 px, must exceed 109 px to draw a part of it, and gives at
    // most 280 px.
    const juce::String longText = "Transcribing the take, then hearing its words, line by line, right to the end";
    // The title's width depends on the font, so it is read from an empty header rather than
    // written as a number. The rows that place the find box by hand measure from it.
    const int title = headerStatus(HeaderInput {}).titleWidth;
    const struct
    {
        const char* what;
        int width;
        const AnalysisResult* result;
        bool drawn;
        bool warning;
        int roomPast346 = -1; ///< the find box this far past the title and 346 px; -1: the layout's
        int statusWidth = -1; ///< the status area's width; -1: not checked
    } cases[] = {
        { "first size: the take block alone", 1100, nullptr, false, false },
        { "wide window", 1600, nullptr, true, false },
        { "a mix warns instead", 1600, &mix, true, true },
        { "110 px past 346: a part of the text", 3000, nullptr, true, false, 110, 110 },
        { "109 px past 346: none", 3000, nullptr, false, false, 109, 0 },
        { "280 px past 346: 280", 3000, nullptr, true, false, 280, 280 },
        { "281 px past 346: still 280", 3000, nullptr, true, false, 281, 280 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EditorLayoutInput layout;
        layout.width = c.width;
        layout.height = 620;
        HeaderInput in;
        in.width = c.width;
        in.height = 620;
        in.find = layOutEditor(layout).find;
        // This leaves exactly roomPast346 pixels for the status. With 110 the find box starts at
        // title + 456 and a part of the text is drawn; with 109 nothing is.
        if (c.roomPast346 >= 0)
            in.find.setX(title + 346 + c.roomPast346);
        in.result = c.result;
        in.statusText = c.roomPast346 >= 0 ? longText : juce::String("Transcribing the take");
        const auto st = headerStatus(in);
        EXPECT_EQ(st.drawn, c.drawn);
        EXPECT_EQ(st.warning, c.warning);
        // The cap is a quarter of the window up to 280 px: 275 px at a width of 1100, and 280 px
        // at 1600 and 3000.
        EXPECT_LE(st.width, std::min(280, c.width / 4));
        if (c.statusWidth >= 0)
        {
            // The text must need more than the 280 px cap, or the width below could be the text's
            // own and would say nothing about the room.
            ASSERT_GT(st.need, 300);
            EXPECT_EQ(st.width, c.statusWidth);
        }
        // The text is filled in whether or not it is drawn, so the undrawn rows are checked too. A
        // mix replaces the status it was given.
        EXPECT_EQ(st.text, c.warning ? "Sounds like a mix, not a solo vocal" : in.statusText);
    }
}

TEST(WindowStatusLine, ReadsTheTimeBarAndPitchUnderTheMouse)
{
    auto result = std::make_shared<AnalysisResult>();
    auto& r = *result;
    // The numbers behind the readouts: 69.126 is A4 plus 12.6 cents, shown as +13 c, and 0.3456 s
    // is shown as 346 ms.
    r.notes = { note(61.0, 0.3456, 69, 69.126, 90) };
    r.f0Start = 0.0;
    r.f0Hop = 0.01;
    // 8000 frames of 0.01 s cover 80 s, so the curve has a value under the mouse at 61.2345 s.
    r.f0.assign(8000, 440.0f * std::pow(2.0f, -0.3f / 12.0f)); // A4, 30 cents flat
    r.tempo = { 96.0, 3, 4, 0.0, true };

    StatusLineInput in;
    in.area = { 0, 596, 1100, 24 };
    in.result = result;
    in.fileMode = true;
    // The bar comes from this grid, not from the 96 bpm in 3/4 of the result, which would give
    // another number. 61.2345 s / 0.5 s is 122.47 beats; 30 whole bars take 120 of them, leaving
    // 2.47, so the line reads bar 31, beat 3.
    in.grid.valid = true;
    in.grid.beatLength = 0.5;
    in.grid.beatsPerBar = 4;
    in.mouseTime = 61.2345;
    in.hoverNote = 0;

    const auto texts = [](const std::vector<TextRun>& runs) {
        std::vector<juce::String> out;
        for (const auto& run : runs)
            out.push_back(run.text);
        return out;
    };
    const auto dot = juce::String::fromUTF8(" \xc2\xb7 ");
    EXPECT_EQ(texts(statusLineRuns(in)),
              (std::vector<juce::String> { "96 BPM  3/4", "Tempo from the singing", "1:01.234", "bar 31" + dot + "3",
                                           "A4", "+13 c", "346 ms", "-10 dB" }));

    // With no note to name, the pitch comes from the f0 curve, and the length and level go because
    // they belong to a note. The time and bar stay as they were.
    in.hoverNote = 5; // not one of the notes: the sung pitch instead
    EXPECT_EQ(texts(statusLineRuns(in)),
              (std::vector<juce::String> { "96 BPM  3/4", "Tempo from the singing", "1:01.234", "bar 31" + dot + "3",
                                           "sung", "A4", juce::String::fromUTF8("\xe2\x88\x92") + "30 c" }));

    in.fileMode = false;
    in.dawTempoKnown = true;
    in.dawBpm = 119.96;
    in.dawNumerator = 6;
    in.dawDenominator = 8;
    // A negative time means the mouse is not over the roll: time, bar and pitch all drop out and
    // the hint takes their place, although hoverNote still holds 5.
    in.mouseTime = -1.0;
    // The failure goes in front of the tempo, with its path shortened to the file's name.
    in.failure = "Missing model: /x/ctx.onnx";
    EXPECT_EQ(texts(statusLineRuns(in)),
              (std::vector<juce::String> { "Missing model: ctx.onnx", "120 BPM  6/8", "DAW tempo", statusLineHint() }));

    // At 30 px wide the runs have no room left. A width of zero or below is accepted, as long as
    // no run claims space.
    in.area = { 0, 0, 30, 24 };
    for (const auto& run : statusLineRuns(in))
        EXPECT_LE(run.area.getWidth(), 0.0f) << "a window narrower than its margins draws empty runs";
}

// A path in the status line's text is shortened to its file's name; text
// without one is kept as it is.
TEST(WindowStatusLine, ShowsAPathByItsFileName)
{
    // A slash inside a word, as in "3/4", starts no path, and a lone slash has no name to show.
    // Spaces do not end a path: the folder "Sorvane Voriz" is dropped whole and "take one.wav"
    // keeps both words.
    const std::pair<const char*, const char*> cases[] = {
        { "Missing model: /tmp/sv-1234/xdg-data/Sorvane Voriz/Models/rmvpe.onnx", "Missing model: rmvpe.onnx" },
        { "/home/u/take one.wav", "take one.wav" },
        { "Transcription failed: the segmenter gave up", "Transcription failed: the segmenter gave up" },
        { "Transcription failed: 3/4 of it", "Transcription failed: 3/4 of it" },
        { "Missing model: /", "Missing model: /" },
        { "", "" },
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(withFileName(text), shown) << text;
}

TEST(WindowStatusLine, NamesAMovedNoteByThePitchItSoundsAt)
{
    // Sung on D3 three cents sharp, moved to E3 (+200 c): the line names E3
    // as the roll does, and the sung note beside it.
    auto result = std::make_shared<AnalysisResult>();
    // Key 50 is D3, and the pitch 50.03 lies three hundredths of a semitone above it, hence "+3
    // c".
    result->notes = { note(1.0, 0.5, 50, 50.03, 110) };
    StatusLineInput in;
    in.area = { 0, 596, 1100, 24 };
    in.result = result;
    in.fileMode = true;
    in.mouseTime = 1.2;
    in.hoverNote = 0;
    std::vector<juce::String> texts;
    const auto read = [&] {
        texts.clear();
        for (const auto& run : statusLineRuns(in))
            texts.push_back(run.text);
        return texts;
    };
    read();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "D3"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "+3 c"), texts.end());

    // 50.03 plus two semitones. The nearest key is now 52, E3, with the same 3 cents left over;
    // the note in the result keeps key 50, which supplies "sung D3".
    in.hoverPitch = 52.03;
    read();
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "D3"), texts.end()) << "one pitch named";
    // The iterator points into texts, so it has to be taken after the last read(), which clears
    // the list. The two lines below also fix the order: name, cents, sung note.
    const auto e3 = std::find(texts.begin(), texts.end(), "E3");
    ASSERT_NE(e3, texts.end());
    EXPECT_EQ(*(e3 + 1), "+3 c");
    EXPECT_EQ(*(e3 + 2), "sung D3");
}

TEST(HeaderTexts, AStatusTextNotDrawnLeavesItsRoomToTheTakesFacts)
{
    // At 1100 px the header has no room for a status text: the take block
    // takes the whole width to the find box, and a take's usual facts fit.
    EditorLayoutInput layout;
    layout.width = 1100;
    layout.height = 620;
    AnalysisResult r;
    r.keyFound = true;
    r.key = { 1, false };
    r.tempo = { 119.5, 4, 4, 0.0, true };
    r.length = 33.0;
    // The notes are identical because the facts show just their count; 61 gives a two-digit one.
    r.notes.assign(61, note(0.0, 0.5, 60));
    HeaderInput in;
    in.width = 1100;
    in.height = 620;
    in.find = layOutEditor(layout).find;
    in.result = &r;
    // The empty, short and long status must all give the same take width, so a status that changes
    // while it is not drawn cannot shift the facts.
    for (const char* status : { "", "Transcribing the take", "Words: no word model (add whisper.bin)" })
    {
        SCOPED_TRACE(status);
        in.statusText = status;
        const auto st = headerStatus(in);
        ASSERT_FALSE(st.drawn);
        EXPECT_EQ(st.width, 0);
        EXPECT_EQ(st.takeWidth, in.find.getX() - st.titleWidth - 164);
        EXPECT_LE(runTextWidth(sansFont(11.5f), headerTakeFacts(&r)), static_cast<float>(st.takeWidth))
            << headerTakeFacts(&r);
    }
}

TEST(BarGridCacheTest, EachTempoSourceAsBarPositions)
{
    const auto take = sungTake();
    // Each entry starts with a time in seconds and the beat reached there: 4 s at 120 bpm are 8
    // beats. At 5.0 s one beat at 60 bpm has been added, so 9 beats have passed: bar 3, beat 2. At
    // 9.0 s it is 13, bar 4, beat 2.
    const std::vector<TempoChange> log = { { 0.0, 0.0, 120.0, 0.0, 4, 4 }, { 4.0, 8.0, 60.0, 8.0, 4, 4 } };
    // Source and mode go into both structs: the grid is made without the log, and the cache then
    // decides from the inputs whether the log replaces it. In the app at 2.5 s the log would give
    // bar 2, beat 2; the expected bar 1, beat 1 shows it was left out.
    const auto reading = [&](int source, bool fileMode) {
        MidiTempoInputs in;
        in.tempoSource = source;
        in.fileMode = fileMode;
        TrackTempo t;
        t.tempoSource = source;
        // Beating at 20 bpm makes a beat 3 s long. 13 s after the origin is 4.33 beats, so bar 2,
        // beat 1; at a plain 10 bpm it would be 2.17 beats, still in bar 1. Time 0.0 is 0.82 beats
        // before the origin, in the last beat of bar 0.
        t.fixedTempo = 10.0;
        t.fileMode = fileMode;
        t.result = &take;
        in.grid = barGridWithoutLog(t);
        return in;
    };
    const struct
    {
        const char* what;
        MidiTempoInputs in;
        double t;
        int bar, beat;
    } cases[] = {
        { "DAW log, before the tempo change", reading(0, false), 1.0, 1, 3 },
        { "DAW log, after it (60 bpm)", reading(0, false), 5.0, 3, 2 },
        { "DAW log, a bar later", reading(0, false), 9.0, 4, 2 },
        { "singer's beats, extrapolated first bar", reading(1, false), 0.0, -1, 4 },
        { "singer's beats, bar 1 on beat 5", reading(1, false), 2.5, 1, 1 },
        { "singer's beats, inside bar 1", reading(1, false), 3.1, 1, 2 },
        { "the app ignores a DAW log", reading(0, true), 2.5, 1, 1 },
        { "fixed 10 bpm beats as 20", reading(2, false), 2.45 + 13.0, 2, 1 },
        { "fixed, before the origin", reading(2, false), 0.0, 0, 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new cache for each row, so no row can pass on bars laid for the one before.
        BarGridCache cache;
        const auto grid = cache.grid(c.in, 1, 3, 130.0, [&] { return log; });
        // Bars before the first count down through 0. Time 0.0 is five of the singer's beats
        // before bar 1: four fill bar 0 and the fifth is the last beat of bar -1.
        const auto at = barPositionAt(grid, c.t);
        ASSERT_TRUE(at.has_value());
        EXPECT_EQ(at->bar, c.bar);
        // The beat is a fraction counted from zero within its bar: 1.2 beats into bar 1 is
        // floor(1.2) + 1 = 2.
        EXPECT_EQ(static_cast<int>(std::floor(at->beat)) + 1, c.beat);
    }
}

TEST(BarGridCacheTest, LaysTheDawBarsAgainOnlyWhenTheLogOrTheReachChanged)
{
    const std::vector<TempoChange> log = { { 0.0, 0.0, 120.0, 0.0, 4, 4 } };
    MidiTempoInputs in;
    in.tempoSource = 0;
    int reads = 0;
    // The cache calls this when it lays the bars again, so the count shows which of the calls
    // below reused them.
    const auto readLog = [&] {
        ++reads;
        return log;
    };
    BarGridCache cache;
    const auto first = cache.grid(in, 1, 1, 130.0, readLog);
    ASSERT_FALSE(first.bars.empty());
    EXPECT_GE(first.bars.back().start + first.bars.back().length, 730.0) << "ten minutes beyond what is needed";
    // The first call laid bars to at least 730 s, so a need of 700 s is already covered.
    cache.grid(in, 1, 1, 700.0, readLog);
    EXPECT_EQ(reads, 1) << "a quiet tick reads nothing";
    cache.grid(in, 1, 2, 700.0, readLog);
    EXPECT_EQ(reads, 2) << "the log was written";
    cache.grid(in, 1, 2, 1301.0, readLog); // the bars reach 700 + 600 s
    EXPECT_EQ(reads, 3) << "the playhead passed the bars' end";
    cache.grid(in, 2, 2, 1301.0, readLog);
    EXPECT_EQ(reads, 4) << "another log (another track's, or a saved one loaded) as often written";
    // No writes means there is nothing to lay, so the log is not read and the grid in the inputs
    // is returned. It was never filled here, hence not valid.
    EXPECT_FALSE(cache.grid(in, 2, 0, 1301.0, readLog).valid) << "an empty log: the reading's own grid";
    EXPECT_EQ(reads, 4);
}

TEST(MixSliderTest, PressesDragsAndDoubleClicks)
{
    MixSlider slider;
    // A press at x gives (x - 62) / 76, held within 0 to 1: x 81 gives 19 / 76 = 0.25, and x 140,
    // past the end, gives 1. At x 102 it is 0.526, near enough to the middle to become 0.5.
    slider.setSize(200, 30); // the track runs from 62 to 138
    std::vector<float> told;
    slider.onChange = [&](float v) { told.push_back(v); };
    const struct
    {
        const char* what;
        float x;
        float value;
        bool drags;
    } presses[] = {
        { "the word Track", 20.0f, 0.0f, false },     { "near the middle snaps", 102.0f, 0.5f, true },
        { "the word Guide", 190.0f, 1.0f, false },    { "on the track", 81.0f, 0.25f, true },
        { "at the track's end", 140.0f, 1.0f, true },
        // The words' zones begin 8 px beyond the track's ends; the middle
        // snaps within 0.035 of it (76 x 0.035 = 2.66 px).
        { "8 px left of the track: still the track", 54.0f, 0.0f, true },
        { "past 8 px left: the word Track", 53.5f, 0.0f, false },
        { "8 px right of the track: still the track", 146.0f, 1.0f, true },
        { "past 8 px right: the word Guide", 146.5f, 1.0f, false },
        { "0.0336 past the middle snaps", 102.55f, 0.5f, true },
        { "0.0355 past the middle does not", 102.7f, (102.7f - 62.0f) / 76.0f, true },
        { "0.0336 before the middle snaps", 97.45f, 0.5f, true },
    };
    for (const auto& p : presses)
    {
        SCOPED_TRACE(p.what);
        slider.mouseDown(mouse(slider, { p.x, 15.0f }, { p.x, 15.0f }));
        EXPECT_FLOAT_EQ(slider.getValue(), p.value);
        // No mouseUp comes between the rows, so a press on a word must itself end the dragging
        // state left by the row before.
        EXPECT_EQ(slider.isDragging(), p.drags);
    }
    // The last row left the slider at 0.5. The first press on Track therefore tells 0.0 once, and
    // neither the drag nor the second press adds to the list.
    told.clear();
    slider.mouseDown(mouse(slider, { 20.0f, 15.0f }, { 20.0f, 15.0f }));
    slider.mouseDrag(mouse(slider, { 100.0f, 15.0f }, { 20.0f, 15.0f }));
    EXPECT_FLOAT_EQ(slider.getValue(), 0.0f) << "a press on a word drags nothing";
    slider.mouseDown(mouse(slider, { 20.0f, 15.0f }, { 20.0f, 15.0f }));
    EXPECT_EQ(told, std::vector<float>({ 0.0f })) << "an unchanged value tells nobody";

    for (const auto& [given, shown] : { std::pair { -0.5f, 0.0f }, std::pair { 1.5f, 1.0f }, std::pair { 0.3f, 0.3f } })
    {
        // Values set from outside are held within 0 to 1 like those from the mouse.
        slider.setValueQuietly(given);
        EXPECT_FLOAT_EQ(slider.getValue(), shown) << given;
    }
    slider.setValueQuietly(0.7f);
    // x 100 is the middle of the track, where a single press gives 0.5; the double-click must go
    // to 0 from 0.7 instead.
    slider.mouseDoubleClick(mouse(slider, { 100.0f, 15.0f }, { 100.0f, 15.0f }, 2));
    EXPECT_FLOAT_EQ(slider.getValue(), 0.0f);
}

TEST(OverviewTest, NavigatesTheRoll)
{
    // A 100 s take on a strip 1060 px wide: 10 px a second from x 58. The
    // roll shows 10 s from 20 s (its notes area 500 px at 50 px a second).
    auto r = std::make_shared<AnalysisResult>();
    r->length = 100.0;
    r->notes = { note(10.0, 2.0, 60), note(50.0, 2.0, 60) };
    Overview strip;
    strip.setSize(1060, 18);
    strip.setResult(r, 60, 60);
    double start = 20.0, end = 30.0;
    double pps = 50.0;
    int fits = 0;
    // The roll as the window hands it to the strip: its shared view state,
    // written again after every view the strip asks for.
    const auto follow = [&] {
        RollViewState roll;
        roll.axis.startSec = start;
        roll.axis.pxPerSec = pps;
        roll.rollWidth = 556;
        strip.follow(roll);
    };
    // follow() passes on the start and the scale, not the end. The strip works out the view's
    // length from pps, as 500 px / 50 = 10 s, and end just records what it asked for.
    strip.roll.setVisibleRange = [&](double s, double e) {
        start = s;
        end = e;
        follow();
    };
    strip.roll.fitAll = [&] { ++fits; };
    follow();

    EXPECT_FLOAT_EQ(strip.frame().getStart(), 258.0f);
    EXPECT_FLOAT_EQ(strip.frame().getLength(), 100.0f);

    const juce::Point<float> inside(300.0f, 9.0f);
    strip.mouseDown(mouse(strip, inside, inside));
    EXPECT_DOUBLE_EQ(start, 20.0) << "a press inside the frame grabs it";
    // 50 px on the strip are 5 s, so the view moves from 20 s to 25 s.
    strip.mouseDrag(mouse(strip, inside + juce::Point<float>(50.0f, 0.0f), inside));
    EXPECT_NEAR(start, 25.0, 1e-9) << "dragging slides the view";
    EXPECT_NEAR(end - start, 10.0, 1e-9);
    strip.mouseUp(mouse(strip, inside, inside));

    start = 20.0;
    follow();
    const juce::Point<float> outside(758.0f, 9.0f); // 70 s
    strip.mouseDown(mouse(strip, outside, outside));
    EXPECT_NEAR(start, 65.0, 1e-9) << "centred on the clicked time, its length kept";
    EXPECT_NEAR(end, 75.0, 1e-9);

    // end still holds 75 from the click above and is not reset. The 30.0 expected below must come
    // from the strip's own reckoning, 20 s plus the 10 s view.
    start = 20.0;
    follow();
    const juce::Point<float> leftEnd(259.0f, 9.0f);
    strip.mouseDown(mouse(strip, leftEnd, leftEnd));
    // x 600 is about 54 s, well past the view's right end at 30 s, so the drag runs into the
    // shortest length instead of turning the view inside out.
    strip.mouseDrag(mouse(strip, { 600.0f, 9.0f }, leftEnd));
    EXPECT_DOUBLE_EQ(end, 30.0) << "the other end stays put";
    EXPECT_NEAR(start, 30.0 - 100.0 * 8.0 / (1060 - 56), 1e-9) << "the shortest view: 8 strip pixels of time";

    // The shortest view is 8 strip pixels of time or 0.25 s, whichever is
    // longer; the strip is repainted only when the playhead moved a strip
    // pixel (span / (1060 - 56) seconds).
    const struct
    {
        const char* what;
        double length, shortest;
    } takes[] = {
        { "100 s: 8 px are 0.797 s", 100.0, 100.0 * 8.0 / 1004.0 },
        { "32 s: 8 px are 0.255 s", 32.0, 32.0 * 8.0 / 1004.0 },
        { "31 s: 8 px are 0.247 s, the view 0.25 s", 31.0, 0.25 },
        { "20 s: 8 px are 0.16 s, the view 0.25 s", 20.0, 0.25 },
    };
    for (const auto& t : takes)
    {
        SCOPED_TRACE(t.what);
        auto take = std::make_shared<AnalysisResult>();
        take->length = t.length;
        take->notes = { note(1.0, 2.0, 60) };
        Overview shortStrip;
        shortStrip.setSize(1060, 18);
        shortStrip.setResult(take, 60, 60);
        double from = 2.0, to = 6.0;
        // Returns what follow() answers: whether the strip needs repainting. Here the scale is
        // derived from the range, so a view shortened by the drag also narrows the frame.
        const auto shown = [&](double playhead) {
            RollViewState roll;
            roll.axis.startSec = from;
            roll.axis.pxPerSec = 500.0 / (to - from);
            roll.axis.playhead = playhead;
            roll.rollWidth = 556;
            return shortStrip.follow(roll);
        };
        shortStrip.roll.setVisibleRange = [&](double s, double e) {
            from = s;
            to = e;
            shown(0.0);
        };
        ASSERT_TRUE(shown(0.0));
        const juce::Point<float> end(shortStrip.frame().getStart() + 1.0f, 9.0f);
        shortStrip.mouseDown(mouse(shortStrip, end, end));
        shortStrip.mouseDrag(mouse(shortStrip, { 1000.0f, 9.0f }, end));
        EXPECT_DOUBLE_EQ(to, 6.0);
        EXPECT_NEAR(to - from, t.shortest, 1e-9);
        shortStrip.mouseUp(mouse(shortStrip, end, end));

        const double pixel = t.length / 1004.0;
        // The drag left the playhead drawn at 0. This refused step must not become the new
        // reference: measured from 0.9 of a pixel, the next position would be 0.2 of a pixel away
        // and would be refused too.
        EXPECT_FALSE(shown(0.9 * pixel)) << "the playhead moved less than a pixel";
        EXPECT_TRUE(shown(1.1 * pixel)) << "more than a pixel from where it was drawn";
    }

    // The view is now 500 / 2000 = 0.25 s, 2.5 px on the strip, but the frame is drawn 4 px wide
    // so that it stays visible.
    pps = 2000.0; // a frame narrower than 12 px has no ends to grab
    start = 20.0;
    follow();
    EXPECT_FLOAT_EQ(strip.frame().getLength(), 4.0f);
    const juce::Point<float> edge(258.0f, 9.0f);
    strip.mouseDown(mouse(strip, edge, edge));
    // 342 px are 34.2 s, so sliding takes the start past 54 s. Had the press grabbed the left end,
    // the start could not have passed the right one at 20.25 s.
    strip.mouseDrag(mouse(strip, { 600.0f, 9.0f }, edge));
    EXPECT_GT(start, 40.0) << "it slides instead";

    strip.mouseDoubleClick(mouse(strip, edge, edge, 2));
    EXPECT_EQ(fits, 1);
}

TEST(HeaderTexts, ProgressBarsFillByTheirShare)
{
    EditorLayoutInput layout;
    layout.width = 1600;
    layout.height = 620;
    HeaderInput in;
    in.width = 1600;
    in.height = 620;
    in.find = layOutEditor(layout).find;
    in.statusText = "Transcribing the take";
    // Of the 140 px, a half fills 70 and a quarter fills 35. The probe at 20 px is lit in both
    // cases and the one at 120 px stays dark unless the bar is full.
    const int x = in.find.getX() - 156; // the bars are 140 px wide
    const struct
    {
        const char* what;
        bool busy;
        double notes, words;
        // The row to probe: a single bar is crossed at 38, while with the words under way the
        // notes bar is crossed at 34 and the words bar at 40.
        int y;
        uint32_t at20, at120; // 20 px and 120 px into the bar
    } cases[] = {
        { "notes at a half", true, 0.5, -1.0, 38, 0xffeeeeee, 0xff2b2b2b },
        { "notes done, words at a quarter", false, 1.0, 0.25, 40, 0xffc8c8c8, 0xff2b2b2b },
        { "notes done, words started: the notes bar is full", false, 1.0, 0.25, 34, 0xffeeeeee, 0xffeeeeee },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        in.busy = c.busy;
        in.progress = c.notes;
        // -1 stands for no words progress, so the first row has the notes bar alone. The other
        // rows draw their bars although busy is false.
        in.wordsProgress = c.words;
        juce::Image image(juce::Image::ARGB, 1600, 620, true);
        {
            // The inner block destroys the Graphics before the pixels are read, so drawing an
            // image backend holds back has reached the image by then.
            juce::Graphics g(image);
            paintHeader(g, in);
        }
        EXPECT_EQ(image.getPixelAt(x + 20, c.y).getARGB(), c.at20);
        EXPECT_EQ(image.getPixelAt(x + 120, c.y).getARGB(), c.at120);
    }
}

TEST(PlayButtonTest, DrawsPlayPauseAndDisabled)
{
    // A 30 px disc centred at (15, 15): probe the disc's rim, the play
    // triangle's middle, and the gap between the pause bars.
    juce::Component parent;
    PlayButton play;
    parent.setSize(30, 30);
    parent.addAndMakeVisible(play);
    play.setBounds(0, 0, 30, 30);
    const struct
    {
        const char* what;
        bool enabled, playing;
        // The play triangle and the left pause bar both cover (11, 15), so that probe cannot tell
        // them apart. The centre does: ground under the triangle, the disc's ink between the bars.
        uint32_t rim, triangle, gap;
    } cases[] = {
        { "play", true, false, palette::ink, palette::ground, palette::ground },
        { "pause", true, true, palette::ink, palette::ground, palette::ink },
        { "disabled: dark disc, grey glyph", false, false, palette::chip, palette::inkOff, palette::inkOff },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // JUCE counts a component as disabled when a parent is, while its own flag stays on; the
        // button has to paint by the combined state.
        parent.setEnabled(c.enabled); // disabled through its parent
        // A plain field with no repaint of its own; the snapshot below paints the button afresh
        // and picks it up.
        play.playing = c.playing;
        const auto image = play.createComponentSnapshot(play.getLocalBounds());
        EXPECT_EQ(image.getPixelAt(15, 4).getARGB(), c.rim);
        EXPECT_EQ(image.getPixelAt(11, 15).getARGB(), c.triangle) << "left of the centre: a bar or the triangle";
        EXPECT_EQ(image.getPixelAt(15, 15).getARGB(), c.gap) << "the centre: the triangle or the bars' gap";
    }
}

TEST(HeaderTexts, TheWordmarkIsDrawnInItsPlace)
{
    const auto wordmark = makeWordmark();
    ASSERT_NE(wordmark, nullptr) << "its SVG reads";
    HeaderInput in;
    in.width = 1100;
    in.height = 620;
    // The header gets a bare pointer, so the wordmark's owner above has to live until the painting
    // is done.
    in.wordmark = wordmark.get();
    juce::Image image(juce::Image::ARGB, 1100, 620, true);
    {
        juce::Graphics g(image);
        paintHeader(g, in);
    }
    // The first note of the motif: (0, 10, 13, 3) of 64.32 x 17, stretched
    // into (20, 16.5, 64.32, 17).
    EXPECT_EQ(image.getPixelAt(26, 28).getARGB(), palette::accent);
    // The box is as large as the drawing, so nothing is scaled: the pixel above lies 6 px in and
    // 11.5 px down, inside the note's 0 to 13 by 10 to 13. The box ends at 33.5, so y 45 is clear
    // of it.
    EXPECT_EQ(image.getPixelAt(26, 45).getARGB(), 0xff181818u) << "nothing below it but the header band";
}
