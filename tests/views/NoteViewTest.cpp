#include "views/NoteView.h"

#include "tests/views/RollTake.h"
#include "ui/Palette.h"
#include "views/NoteColours.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
float brightness(juce::Colour c)
{
    return (c.getRed() + c.getGreen() + c.getBlue()) / 3.0f;
}

/** The rows of column x brighter than `above`, within [y0, y1). The line
    (0xe6ffffff, 1 px) is brighter than 165 over a note's fill even where
    its antialiasing splits it over two rows; the fills are darker. */
std::vector<int> brightRows(const juce::Image& image, int x, int y0, int y1, float above)
{
    std::vector<int> rows;
    for (int y = std::max(y0, 0); y < std::min(y1, image.getHeight()); ++y)
        if (brightness(image.getPixelAt(x, y)) > above)
            rows.push_back(y);
    return rows;
}

/** A roll showing `take` over [0, seconds) with the rows from `top` down. */
struct Roll
{
    ManualClock clock;
    NoteView view;

    Roll(std::shared_ptr<const AnalysisResult> take, double seconds, double top, int w = 600, int h = 300,
         float pxPerSemitone = 12.0f)
    {
        view.setClock(clock);
        view.setBounds(0, 0, w, h);
        view.setResult(std::move(take));
        view.setVisibleRange(0.0, seconds);
        auto v = view.geometry().view();
        v.topPitch = top;
        v.pxPerSemitone = pxPerSemitone;
        view.geometry().setView(v);
    }
    juce::Image paint() { return view.createComponentSnapshot(view.getLocalBounds()); }
};

const std::vector<rolltest::SungNote> threeNotes = { { 0.2, 0.8, 60.0 }, { 1.2, 0.8, 64.0 }, { 2.2, 0.8, 67.0 } };

NoteEdit centsEdit(double cents)
{
    NoteEdit e;
    e.cents = cents;
    return e;
}
} // namespace

TEST(NoteView, AnEditedNotesLineIsDrawnOnItsNewPitch)
{
    Roll roll(rolltest::makeTake(threeNotes, 3.2), 3.2, 75.0);
    const auto& g = roll.view.geometry();
    const int x = static_cast<int>(g.xOf(1.6)); // the middle of note 1
    auto near = [](const std::vector<int>& rows, float y) {
        return std::any_of(rows.begin(), rows.end(), [&](int r) { return std::abs(r - y) <= 1.0f; });
    };

    // As sung: the line (and the note) on 64.
    auto before = brightRows(roll.paint(), x, 26, 300, 165.0f);
    EXPECT_TRUE(near(before, g.yOf(64.0)));

    // Three semitones up through the edits: the picture is made again and the
    // line lies on 67, nothing bright is left on 64.
    roll.view.setEdits({ { 1, centsEdit(300.0) } });
    const auto image = roll.paint();
    const auto after = brightRows(image, x, 26, 300, 165.0f);
    ASSERT_FALSE(after.empty());
    EXPECT_TRUE(near(after, g.yOf(67.0))) << "the edited line on its target";
    EXPECT_FALSE(near(after, g.yOf(64.0))) << "only the faint sung run stays where it was sung";
    const auto box = roll.view.noteRect(1);
    EXPECT_NEAR(box.getCentreY(), g.yOf(67.0), 0.5f) << "the note box moved with it";
    // The untouched neighbour keeps its line.
    EXPECT_TRUE(near(brightRows(image, static_cast<int>(g.xOf(0.6)), 26, 300, 165.0f), g.yOf(60.0)));
}

TEST(NoteView, NoteStatesArePaintedInTheirColours)
{
    // Five notes: rendered, pending, failed, and a loud and a quiet one that
    // carry no edit.
    auto take = rolltest::makeTake({ { 0.2, 0.5, 60.0, 90 },
                                     { 1.0, 0.5, 60.0, 90 },
                                     { 1.8, 0.5, 60.0, 90 },
                                     { 2.6, 0.5, 60.0, 120 },
                                     { 3.4, 0.5, 60.0, 74 } },
                                   4.2);
    Roll roll(take, 4.2, 66.0, 800, 300, 24.0f);
    const std::map<int, NoteEdit> edits { { 0, centsEdit(1.0) }, { 1, centsEdit(1.0) }, { 2, centsEdit(1.0) } };
    auto render = std::make_shared<Retuned>();
    render->result = take.get();
    render->resultRef = take;
    render->edits = edits;
    render->sampleRate = 44100.0;
    render->pending = { { int64_t(1.1 * 44100), int64_t(1.3 * 44100) } };
    render->failed = { { int64_t(1.9 * 44100), int64_t(2.0 * 44100) } };
    roll.view.setEdits(edits);
    roll.view.setRender(render);
    EXPECT_EQ(roll.view.editedNoteFlags(), (std::vector<char> { 0, 1, 1, 0, 0 }));

    const auto image = roll.paint();
    const auto quietFill = juce::Colour(0xffd2d0ca).interpolatedWith(juce::Colour(0xff111111), 0.68f);
    const struct
    {
        const char* name;
        int note;
        bool striped;
        juce::Colour fill; // alpha ignored: probed against the plain fill
    } cases[] = {
        { "rendered", 0, false, quietFill.interpolatedWith(juce::Colour(0xffd4c9b2), 16.0f / 36.0f) },
        { "pending", 1, true, quietFill.interpolatedWith(juce::Colour(0xffd4c9b2), 16.0f / 36.0f) },
        { "failed: the take still plays as sung", 2, true,
          quietFill.interpolatedWith(juce::Colour(0xffd4c9b2), 16.0f / 36.0f) },
        { "loud", 3, false, juce::Colour(0xffd4c9b2) },
        { "quiet", 4, false, quietFill },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto box = roll.view.noteRect(c.note).toNearestIntEdges().reduced(3);
        int plain = 0, stripe = 0, other = 0;
        for (int y = box.getY(); y < box.getBottom(); ++y)
        {
            if (std::abs(y + 0.5f - box.toFloat().getCentreY()) < 2.5f)
                continue; // the pitch line runs through the middle
            for (int x = box.getX(); x < box.getRight(); ++x)
            {
                const auto px = image.getPixelAt(x, y);
                if (std::abs(brightness(px) - brightness(c.fill)) <= 2.0f)
                    ++plain;
                else if (brightness(px) < brightness(c.fill) - 30.0f)
                    ++stripe;
                else
                    ++other;
            }
        }
        EXPECT_GT(plain, 0);
        if (c.striped)
        {
            EXPECT_GT(stripe, plain / 5) << "dark stripes over the fill";
        }
        else
        {
            EXPECT_EQ(stripe + other, 0) << "a plain fill";
        }
    }
}

// The stripes of a pending note move with the clock. A part of the roll
// painted alone (the playhead's columns) keeps the phase of the stripes
// around it; the next whole paint moves them all.
TEST(NoteView, APartPaintedAloneKeepsTheStripesWhole)
{
    auto take = rolltest::makeTake({ { 0.2, 2.0, 60.0, 90 } }, 2.6);
    Roll roll(take, 2.6, 66.0, 800, 300, 24.0f);
    const std::map<int, NoteEdit> edits { { 0, centsEdit(1.0) } };
    auto render = std::make_shared<Retuned>();
    render->result = take.get();
    render->resultRef = take;
    render->edits = edits;
    render->sampleRate = 44100.0;
    render->pending = { { int64_t(0.2 * 44100), int64_t(2.2 * 44100) } };
    roll.view.setEdits(edits);
    roll.view.setRender(render);
    ASSERT_EQ(roll.view.editedNoteFlags(), std::vector<char> { 1 });
    const auto before = roll.paint();

    roll.clock.advance(static_cast<uint32_t>(RollPainter::stripePeriodMs / 2.0)); // the stripes half a step on
    const auto box = roll.view.noteRect(0).toNearestIntEdges();
    auto part = before.createCopy();
    {
        juce::Graphics g(part);
        g.reduceClipRegion(box.getCentreX() - 7, 0, 15, part.getHeight());
        roll.view.paint(g);
    }
    const auto differing = [&](const juce::Image& a, const juce::Image& b) {
        int n = 0;
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
                n += a.getPixelAt(x, y) != b.getPixelAt(x, y) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(differing(part, before), 0) << "the column's stripes continue those beside it";
    EXPECT_GT(differing(roll.paint(), before), 0) << "painted whole, the stripes moved on";
}

TEST(NoteView, TheLineOfAZoomedOutLongTakeCoversItsVibratoLikeTheExactOne)
{
    // 60 s of vibrato notes fitted into 600 px: 10 frames a column, so the
    // line is thinned; its drawn extent must still reach the vibrato's peaks.
    std::vector<rolltest::SungNote> notes;
    for (int i = 0; i < 60; ++i)
        notes.push_back({ i + 0.1, 0.8, 62.0, 90, 80.0 });
    Roll roll(rolltest::makeTake(notes, 61.0), 61.0, 70.0);
    const auto image = roll.paint();
    const auto& g = roll.view.geometry();
    int lowest = 300, highest = 0;
    for (int x = static_cast<int>(g.xOf(10.2)); x < static_cast<int>(g.xOf(10.8)); ++x)
        for (int y : brightRows(image, x, 26, 300, 100.0f))
        {
            lowest = std::min(lowest, y);
            highest = std::max(highest, y);
        }
    EXPECT_LE(lowest, static_cast<int>(g.yOf(62.8)) + 1);
    EXPECT_GE(highest, static_cast<int>(g.yOf(61.2)) - 1);
}

TEST(NoteView, EasedZoomStepsOnTheInjectedClock)
{
    Roll roll(rolltest::makeTake(threeNotes, 3.2), 3.2, 75.0);
    int told = 0;
    roll.view.onViewChanged = [&] { ++told; };
    const double under = roll.view.geometry().timeAt(300.0f);
    roll.view.zoomTime(2.0, 300.0f);
    for (int i = 0; i < 200 && roll.view.geometry().animating(); ++i)
    {
        roll.clock.advance(8);
        roll.view.timerCallback();
    }
    EXPECT_FALSE(roll.view.geometry().animating());
    EXPECT_GT(told, 3) << "told after every step";
    EXPECT_NEAR(roll.view.geometry().timeAt(300.0f), under, 1e-9);
    EXPECT_NEAR(roll.view.geometry().view().pxPerSec, 2.0 * (600.0 - 56.0) / 3.2, 1e-6);

    // Z on two selected notes says so, then Z again goes back.
    roll.view.setSelection({ 2, 0 });
    roll.view.zoomToNotesInView();
    EXPECT_EQ(roll.view.flashText(), juce::String::fromUTF8("2 notes in view \xc2\xb7 Z again goes back"));
    roll.view.setSelection({});
    roll.view.zoomToNotesInView();
    EXPECT_TRUE(roll.view.geometry().animating()) << "easing back";
}

TEST(NoteView, NoiseSpansSitAtTheFootOfTheirNotesRowOnlyForARenderOfTheTake)
{
    auto take = rolltest::makeTake(threeNotes, 3.2, 1.0);
    Roll roll(take, 4.2, 75.0);
    auto render = std::make_shared<Retuned>();
    render->result = take.get();
    render->resultRef = take;
    render->noise = { { 110, 120, 1, 0 }, { 50, 51, 2, 1 }, { 10, 20, 1, 7 } };
    roll.view.setRender(render);
    roll.view.setEdits({ { 1, centsEdit(200.0) } });
    const auto& g = roll.view.geometry();

    const auto sibilant = roll.view.noiseSpanRect(0);
    EXPECT_FLOAT_EQ(sibilant.getX(), g.xOf(1.0 + 1.1));
    EXPECT_FLOAT_EQ(sibilant.getRight(), g.xOf(1.0 + 1.2));
    EXPECT_FLOAT_EQ(sibilant.getHeight(), 10.0f / 3.0f) << "(k - 2) / 3 at 12 px a semitone";
    EXPECT_FLOAT_EQ(sibilant.getBottom(), g.rowTop(60.0) + 11.0f);
    const auto breath = roll.view.noiseSpanRect(1);
    EXPECT_FLOAT_EQ(breath.getWidth(), 2.0f) << "at least 2 px wide";
    EXPECT_FLOAT_EQ(breath.getBottom(), g.rowTop(66.0) + 11.0f) << "on the row its note sounds at";
    EXPECT_TRUE(roll.view.noiseSpanRect(2).isEmpty()) << "no such note";

    roll.view.setRender(std::make_shared<Retuned>());
    EXPECT_TRUE(roll.view.noiseSpanRect(0).isEmpty()) << "a render of no take";
}

TEST(NoteView, ASearchLightsTheFoundNotesAndDimsTheRest)
{
    Roll roll(rolltest::makeTake(threeNotes, 3.2), 3.2, 70.0, 600, 400, 24.0f);
    auto fillOf = [&](const juce::Image& image, int note) {
        const auto box = roll.view.noteRect(note);
        return image.getPixelAt(static_cast<int>(box.getCentreX()), static_cast<int>(box.getY() + 3.0f))
            .getBrightness();
    };
    const auto plain = roll.paint();
    roll.view.setFoundNotes({ 1 });
    const auto searched = roll.paint();
    EXPECT_GT(fillOf(searched, 1), 0.9f) << "found: white";
    EXPECT_LT(fillOf(searched, 0), fillOf(plain, 0) - 0.2f) << "not found: dimmed";
    roll.view.setFoundNotes({});
    EXPECT_FLOAT_EQ(fillOf(roll.paint(), 0), fillOf(plain, 0)) << "no matches: drawn as without a search";
}

TEST(NoteView, WordsStandOverTheirNotesAndAContinuationIsADash)
{
    auto take = rolltest::makeTake(threeNotes, 3.2);
    Roll roll(take, 3.2, 70.0, 600, 400, 24.0f);
    auto words = std::make_shared<Syllables>();
    words->result = take.get();
    words->perNote = { "-", "la", "" };
    words->fromWords = { false, true, false };
    roll.view.setSyllables(words);
    const auto image = roll.paint();
    auto brightestAbove = [&](int note) {
        const auto box = roll.view.noteRect(note);
        float most = 0.0f;
        for (int y = static_cast<int>(box.getY() - 14.0f); y < static_cast<int>(box.getY() - 1.0f); ++y)
            for (int x = static_cast<int>(box.getX()); x < static_cast<int>(box.getX() + 30.0f); ++x)
                most = std::max(most, image.getPixelAt(x, y).getBrightness());
        return most;
    };
    const float ground = brightestAbove(2);
    EXPECT_GT(brightestAbove(0), ground + 0.1f) << "a dash on the first note";
    EXPECT_LT(brightestAbove(0), 0.45f) << "in the continuation's grey";
    EXPECT_GT(brightestAbove(1), 0.6f) << "a heard word, light";

    // Words made for another take are not drawn.
    auto stale = std::make_shared<Syllables>(*words);
    stale->result = nullptr;
    roll.view.setSyllables(stale);
    const auto without = roll.paint();
    EXPECT_EQ(without.getPixelAt(static_cast<int>(roll.view.noteRect(1).getX() + 3.0f),
                                 static_cast<int>(roll.view.noteRect(1).getY() - 6.0f)),
              image.getPixelAt(static_cast<int>(roll.view.noteRect(2).getX() + 3.0f),
                               static_cast<int>(roll.view.noteRect(1).getY() - 6.0f)));
}

TEST(NoteView, ADrawnCurveBrokenByAGapIsDrawnInTwoPieces)
{
    Roll roll(rolltest::makeTake(threeNotes, 3.2), 3.2, 75.0);
    NoteEdit pen;
    pen.penStart = 120; // 1.2 s
    pen.penLine.assign(80, 70.0f);
    for (int i = 30; i < 50; ++i)
        pen.penLine[static_cast<size_t>(i)] = NAN; // 1.5 .. 1.7 s not drawn
    roll.view.setEdits({ { 1, pen } });
    const auto image = roll.paint();
    const auto& g = roll.view.geometry();
    auto penAt = [&](double seconds) {
        return image.getPixelAt(static_cast<int>(g.xOf(seconds)), static_cast<int>(g.yOf(70.0))).getBrightness();
    };
    EXPECT_GT(penAt(1.35), 0.25f);
    EXPECT_LT(penAt(1.6), 0.15f) << "nothing across the gap";
    EXPECT_GT(penAt(1.85), 0.25f);
}

TEST(NoteView, ThePitchLineReadsOnEveryNoteState)
{
    // Every fill a note can take (quiet, middle, loud; selected, hovered,
    // beside a selection, found or not in a search): the line's colour over
    // it keeps a contrast of 3 or more.
    for (const int velocity : { 40, 74, 90, 100, 110, 127 })
        for (int bits = 0; bits < 32; ++bits)
        {
            NoteLook look;
            look.selected = (bits & 1) != 0;
            look.hovered = (bits & 2) != 0;
            look.anySelected = look.selected || (bits & 4) != 0;
            look.searching = (bits & 8) != 0;
            look.found = look.searching && (bits & 16) != 0;
            look.velocity = velocity;
            const auto fill = notecolours::fillSeen(look);
            const auto line = palette::over(notecolours::lineOver(fill), fill);
            EXPECT_GE(palette::contrast(line, fill), notecolours::minLineContrast)
                << "velocity " << velocity << ", state " << bits;
        }

    // Painted: across a selected note and a loud one, the line's pixels
    // stand out of the fill around them. (The rows are placed so the line
    // lies on one pixel row, not shared by two.)
    auto take = rolltest::makeTake({ { 0.2, 1.0, 60.0, 90 }, { 1.6, 1.0, 62.0, 127 } }, 3.0);
    Roll roll(take, 3.0, 62.5 + 91.5 / 24.0, 800, 300, 24.0f);
    roll.view.setSelection({ 0 });
    const auto image = roll.paint();
    for (const int note : { 0, 1 })
    {
        SCOPED_TRACE(note);
        const auto box = roll.view.noteRect(note).toNearestIntEdges();
        const int x = box.getCentreX();
        const auto fill = image.getPixelAt(x, box.getY() + 4);
        double best = 1.0;
        for (int y = box.getY() + 2; y < box.getBottom() - 2; ++y)
            best = std::max(best, palette::contrast(image.getPixelAt(x, y), fill));
        EXPECT_GE(best, 3.0) << "fill " << fill.toDisplayString(false);
    }
}

TEST(NoteView, ANoteCorrectedOntoTheScaleIsNoLongerMarkedOutOfIt)
{
    // C major; a note sung on C#4. The mark's colour on its box's foot
    // tells it apart.
    auto take = rolltest::makeTake({ { 0.5, 1.5, 61.0, 90 } }, 3.0);
    Roll roll(take, 3.0, 66.0, 800, 300, 24.0f);
    roll.view.setScale(0);
    const auto marked = [&] {
        const auto image = roll.paint();
        const auto box = roll.view.noteRect(0);
        const auto foot = image.getPixelAt(static_cast<int>(box.getCentreX()), static_cast<int>(box.getBottom()) - 2);
        return foot.getRed() > foot.getBlue() + 18; // (the mark under the stripes of a pending note: 31)
    };
    EXPECT_TRUE(marked()) << "sung off the scale";

    NoteEdit corrected;
    corrected.correction = 1.0;
    corrected.scale = 0;
    roll.view.setEdits({ { 0, corrected } });
    EXPECT_FALSE(marked()) << "it sounds on the scale now";

    NoteEdit moved;
    moved.cents = 100.0; // to D4, a scale note
    roll.view.setEdits({ { 0, moved } });
    EXPECT_FALSE(marked());
    moved.cents = 200.0; // to D#4, off the scale again
    roll.view.setEdits({ { 0, moved } });
    EXPECT_TRUE(marked());
}

TEST(NoteView, AZoomedOutLineIsDrawnInEveryColumnOfItsNotesDarkAcrossTheLightOnes)
{
    // 60 s fitted into 600 px (10 frames a column: the line is filled
    // column by column, a strip of columns at a time, and drawn again dark
    // across the loud notes a band of columns at a time): in every column
    // across every note the line is there, dark over a loud (light) note's
    // fill and bright over a quiet one's, wherever the strips and bands
    // begin and end.
    std::vector<rolltest::SungNote> notes;
    for (int i = 0; i < 60; ++i)
        notes.push_back({ i + 0.1, 0.8, i % 3 == 0 ? 62.0 : 63.0, i % 2 == 0 ? 127 : 60, 30.0 });
    Roll roll(rolltest::makeTake(notes, 61.0), 61.0, 66.0, 600, 300, 24.0f);
    const auto image = roll.paint();
    const auto& g = roll.view.geometry();
    int columns = 0;
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto box = roll.view.noteRect(static_cast<int>(i)).toNearestIntEdges();
        const bool loud = notes[i].velocity == 127;
        const float fill = brightness(image.getPixelAt(box.getX() + 1, box.getY() + 2));
        for (int x = static_cast<int>(g.xOf(notes[i].start + 0.15)); x < static_cast<int>(g.xOf(notes[i].start + 0.65));
             ++x)
        {
            SCOPED_TRACE(testing::Message() << "note " << i << ", column " << x);
            int line = 0, bright = 0;
            for (int y = box.getY() + 2; y < box.getBottom() - 2; ++y)
            {
                const float b = brightness(image.getPixelAt(x, y));
                line += loud ? (b < fill - 80.0f ? 1 : 0) : (b > 165.0f ? 1 : 0);
                bright += b > fill + 25.0f ? 1 : 0;
            }
            EXPECT_GE(line, 1) << (loud ? "no dark line across the loud note" : "no line across the quiet note");
            // Across the loud note the bright line is covered all along.
            if (loud)
                EXPECT_EQ(bright, 0) << "the bright line shows across the loud note";
            ++columns;
        }
    }
    EXPECT_GT(columns, 250);
}

// The waveform is the shown take's, also when the take before it was freed
// and the new one was built at its very address (when the drawing layers
// arrive the history drops the result without them, and its memory can hold
// the next one before the roll paints again). The notes lie below the rows
// shown, so the waveform is all that is drawn at the probes.
TEST(NoteView, TheWaveformIsTheShownTakesAlsoAtAFreedTakesAddress)
{
    alignas(AnalysisResult) unsigned char place[sizeof(AnalysisResult)];
    const auto builtInPlace = [&](const std::vector<rolltest::SungNote>& notes) {
        const auto* r = new (place) AnalysisResult(*rolltest::makeTake(notes, 3.2));
        return std::shared_ptr<const AnalysisResult>(r, [](const AnalysisResult* p) { p->~AnalysisResult(); });
    };
    const std::vector<rolltest::SungNote> early = { { 0.2, 1.2, 40.0 } }, late = { { 1.8, 1.2, 40.0 } };

    auto first = builtInPlace(early);
    const std::weak_ptr<const AnalysisResult> firstRef = first;
    Roll roll(std::move(first), 3.2, 75.0);
    const auto& g = roll.view.geometry();
    const int xEarly = static_cast<int>(g.xOf(0.8)), xLate = static_cast<int>(g.xOf(2.4));
    const float middle = RollGeometry::rulerHeight + (300.0f - RollGeometry::rulerHeight) / 2.0f;
    const int yAbove = static_cast<int>(middle - 30.0f), yBelow = static_cast<int>(middle + 30.0f);
    ASSERT_GT(g.yOf(40.0), 300.0f) << "the notes below the rows shown";
    const auto before = roll.paint();

    // Another take shown, the first freed, the next built where it lived.
    roll.view.setResult(rolltest::makeTake(early, 3.2));
    ASSERT_TRUE(firstRef.expired());
    auto second = builtInPlace(late);
    ASSERT_EQ(static_cast<const void*>(second.get()), static_cast<const void*>(place));
    roll.view.setResult(second);
    const auto after = roll.paint();
    Roll fresh(second, 3.2, 75.0);
    const auto drawn = fresh.paint();

    for (const int y : { yAbove, yBelow })
    {
        SCOPED_TRACE(y);
        EXPECT_GT(brightness(before.getPixelAt(xEarly, y)), brightness(drawn.getPixelAt(xEarly, y)))
            << "the first take's waveform where it sang, none there in the second's";
        EXPECT_GT(brightness(drawn.getPixelAt(xLate, y)), brightness(before.getPixelAt(xLate, y)));
        EXPECT_EQ(after.getPixelAt(xEarly, y), drawn.getPixelAt(xEarly, y)) << "the first take's waveform is gone";
        EXPECT_EQ(after.getPixelAt(xLate, y), drawn.getPixelAt(xLate, y)) << "the second take's is drawn";
    }
    roll.view.setResult(nullptr);
    fresh.view.setResult(nullptr);
    second.reset();
}

// The waveform is read from the drawing layer for its zoom (8 samples a pair
// under 64 samples a pixel, 64 under 512, else 512), its height 0.42 of the
// note area's at full scale either side of the middle. Each layer here holds
// another level, so the level drawn names the layer read.
TEST(NoteView, TheWaveformComesFromTheLayerForItsZoomAtItsHeight)
{
    auto layered = std::make_shared<AnalysisResult>(*rolltest::makeTake({ { 0.0, 20.0, 40.0 } }, 20.0));
    const auto level = [&](double per, float v) {
        auto pairs = std::make_shared<std::vector<float>>(static_cast<size_t>(std::ceil(20.0 * 44100.0 / per)) * 2);
        for (size_t i = 0; i < pairs->size(); ++i)
            (*pairs)[i] = i % 2 == 0 ? -v : v;
        return pairs;
    };
    auto silent = std::make_shared<AnalysisResult>(*layered);
    layered->overview8 = level(8.0, 0.2f);
    layered->overview64 = level(64.0, 0.5f);
    layered->overview512 = level(512.0, 0.8f);
    silent->overview8 = level(8.0, 0.0f);
    silent->overview64 = level(64.0, 0.0f);
    silent->overview512 = level(512.0, 0.0f);
    const struct
    {
        double samplesPerPx;
        float level;
    } zooms[] = { { 63.9, 0.2f }, { 64.1, 0.5f }, { 511.9, 0.5f }, { 512.1, 0.8f } };
    const float area = 300.0f - RollGeometry::rulerHeight, middle = RollGeometry::rulerHeight + area / 2.0f;
    for (const auto& z : zooms)
    {
        SCOPED_TRACE(testing::Message() << z.samplesPerPx << " samples a pixel");
        const double seconds = (600.0 - RollGeometry::keysWidth) * z.samplesPerPx / 44100.0;
        Roll drawn(layered, seconds, 75.0), none(silent, seconds, 75.0);
        ASSERT_GT(drawn.view.geometry().yOf(40.0), 300.0f) << "the note below the rows shown";
        const auto wave = drawn.paint(), ground = none.paint();
        const int x = 300;
        int top = -1;
        for (int y = static_cast<int>(RollGeometry::rulerHeight); y < 300 && top < 0; ++y)
            if (wave.getPixelAt(x, y) != ground.getPixelAt(x, y))
                top = y;
        EXPECT_NEAR(top, middle - z.level * 0.42f * area, 1.0f);
    }
}

// Bar lines of 1 s bars: at 20 s a view (27 px bars) every other bar keeps
// the bright line (bars 1, 3, 5 ...) and the others get the faint one; at
// 10 s a view (54 px bars) every bar is bright. Each line is the ground of
// the column beside it under the ink at the line's alpha.
TEST(NoteView, BarLinesAreBrightOnTheBarsTheThinningKeepsAndFaintOnTheRest)
{
    RollGrid grid;
    grid.kind = 1;
    for (int i = 0; i < 40; ++i)
        grid.bars.push_back({ static_cast<double>(i), 1.0, i + 1, 0 });
    const struct
    {
        const char* label;
        double seconds;
        int bar;
        int alpha;
    } cases[] = {
        { "27 px bars: bar 5 kept bright", 20.0, 5, 0x1f },
        { "27 px bars: bar 6 faint", 20.0, 6, 0x12 },
        { "27 px bars: bar 7 kept bright", 20.0, 7, 0x1f },
        { "54 px bars: bar 6 bright", 10.0, 6, 0x1f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        Roll roll(rolltest::makeTake({ { 0.0, 20.0, 40.0 } }, 20.0), c.seconds, 75.0);
        roll.view.setGrid(grid);
        const auto image = roll.paint();
        const int x = static_cast<int>(std::floor(roll.view.geometry().xOf(c.bar - 1.0)));
        const int y = static_cast<int>(RollGeometry::rulerHeight) + 40;
        const auto ground = image.getPixelAt(x + 4, y);
        const auto expected = ground.overlaidWith(palette::colour(palette::inkHot).withAlpha(juce::uint8(c.alpha)));
        const auto line = image.getPixelAt(x, y);
        EXPECT_NEAR(line.getRed(), expected.getRed(), 1);
        EXPECT_NEAR(line.getGreen(), expected.getGreen(), 1);
        EXPECT_NEAR(line.getBlue(), expected.getBlue(), 1);
    }
}

namespace
{
// A rising line of 13 notes over 13 s in a roll 1100 x 338 whose tool pill
// reaches 64 px down and a notice columns 400..900 down to 120 px.
struct FittedUnderANotice
{
    ManualClock clock;
    NoteView view;
    std::vector<rolltest::SungNote> sung;

    FittedUnderANotice()
    {
        for (int i = 0; i < 13; ++i)
            sung.push_back({ static_cast<double>(i), 0.8, 55.0 + i });
        view.setClock(clock);
        view.setBounds(0, 0, 1100, 338);
        view.geometry().setControlsFoot(64.0f);
        view.setResult(rolltest::makeTake(sung, 13.0));
        view.setCoverOver({ 400, 0, 500, 120 });
        view.fitAll();
    }

    /** A harmony voice's note on each of the take's, `above` semitones over it. */
    std::vector<NoteView::VoiceNote> voice(double above) const
    {
        std::vector<NoteView::VoiceNote> notes;
        for (size_t i = 0; i < sung.size(); ++i)
            notes.push_back({ sung[i].start, sung[i].start + sung[i].length, sung[i].midi + above,
                              static_cast<int>(i), 0 });
        return notes;
    }

    /** Every take's and voice's note shown lies in the roll, clear of the pill and the notice. */
    bool clear() const
    {
        std::vector<RollGeometry::NoteSpan> spans;
        for (const auto& n : sung)
            spans.push_back({ n.start, n.start + n.length, n.midi });
        for (const auto& v : view.voiceNotes())
            spans.push_back({ v.start, v.end, v.pitch });
        return view.geometry().notesClear(spans);
    }
};
} // namespace

// A fitted view kept as its track is left comes back as the fit, and goes on
// keeping the notes clear of a notice as they move (a voice's notes raised
// with the take's, a tick later); a view the user moved comes back as his,
// and stays where he put it.
TEST(NoteView, AFitKeptAndSetBackGoesOnKeepingTheNotesClear)
{
    FittedUnderANotice r;
    ASSERT_TRUE(r.view.showsFit());
    r.view.setVoiceNotes(r.voice(4.0), { "3rd" }, 0);
    ASSERT_TRUE(r.clear()) << "a new voice comes into view";

    const auto kept = r.view.keptView();
    EXPECT_TRUE(kept.fit);
    r.view.setVisibleRange(2.0, 6.0); // another track's view, in its place
    r.view.restoreView(kept);
    EXPECT_TRUE(r.view.showsFit()) << "set back as the fit it was";
    EXPECT_EQ(r.view.keptView(), kept);
    // The voice raised an octave: its notes stay clear of the notice.
    r.view.setVoiceNotes(r.voice(16.0), { "3rd" }, 0);
    EXPECT_TRUE(r.clear());

    // A view the user moved comes back as that view, and is left alone.
    r.view.setVisibleRange(0.0, 13.0);
    const auto own = r.view.keptView();
    EXPECT_FALSE(own.fit);
    r.view.fitAll();
    r.view.restoreView(own);
    EXPECT_FALSE(r.view.showsFit());
    const auto view = r.view.geometry().view();
    r.view.setVoiceNotes(r.voice(4.0), { "3rd" }, 0);
    EXPECT_EQ(r.view.geometry().view(), view);
}
