// The roll as a user sees it over a real sung take, in the window: the notes
// of the time shown stay inside the roll at every window size with the
// strips open or shut and the words panel shown; the pitch line reads across
// a selected note; a note corrected onto the key loses its out-of-scale
// mark; a dragged note is named by one pitch everywhere; the take's facts
// are not cut at the first size.
#include "editor/EditorLayout.h"
#include "editor/SorvaneVorizEditor.h"
#include "editor/WindowChrome.h"
#include "model/ScaleFunctions.h"
#include "plugin/SorvaneVorizProcessor.h"
#include "tests/editor/take/TakeWindow.h"
#include "tests/support/juce/SyntheticMouse.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/ReadoutText.h"

#include <gtest/gtest.h>

#include <cmath>

namespace roll_as_seen_test
{
namespace
{
const char* const kTake = SV_SHARED_DIR "/fixtures/takes/vocadito_14.wav";

juce::Button* buttonNamed(juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
        if (auto* b = dynamic_cast<juce::Button*>(child); b != nullptr && b->getButtonText() == text)
            return b;
    return nullptr;
}

/** Every note of the time the roll shows lies inside it, top to bottom. */
testing::AssertionResult notesInside(NoteView& roll)
{
    const auto shown = takewindow::shownNotes(roll);
    for (const auto& [i, box] : shown)
        if (box.getY() < RollGeometry::rulerHeight || box.getBottom() > static_cast<float>(roll.getHeight()))
            return testing::AssertionFailure() << "note " << i << " (MIDI " << roll.result()->notes[i].pitch
                                               << ") at y " << box.getY() << ".." << box.getBottom()
                                               << " in a roll " << roll.getHeight() << " px high";
    if (shown.empty())
        return testing::AssertionFailure() << "no note in the time shown";
    return testing::AssertionSuccess() << shown.size() << " notes";
}

struct Window
{
    SorvaneVorizProcessor p;
    std::unique_ptr<SorvaneVorizEditor> w;

    testing::AssertionResult open()
    {
        if (auto opened = takewindow::openTranscribed(p, juce::File(kTake)); !opened)
            return opened;
        w.reset(dynamic_cast<SorvaneVorizEditor*>(p.createEditor()));
        if (w == nullptr)
            return testing::AssertionFailure() << "no window";
        w->timerCallback();
        return testing::AssertionSuccess();
    }
};
} // namespace

TEST(RollAsSeen, TheNotesShownStayInsideTheRollAtEverySizeWithTheStripsOpenOrShut)
{
    if (!takewindow::modelsAndTakeHere(kTake))
        GTEST_SKIP() << "no models folder or take";
    takewindow::useBuiltModels();
    Window win;
    ASSERT_TRUE(win.open());
    auto& w = *win.w;
    auto& roll = w.noteView();
    auto* spectrum = buttonNamed(w, "Spectrum");
    ASSERT_NE(spectrum, nullptr);

    const struct
    {
        int width, height;
    } sizes[] = { { 960, 480 }, { 1100, 620 }, { 1600, 900 }, { 960, 480 } };
    for (const auto& size : sizes)
        for (int strips = 0; strips < 3; ++strips)
        {
            SCOPED_TRACE(testing::Message() << size.width << " x " << size.height
                                            << (strips == 0   ? ", no strips"
                                                : strips == 1 ? ", lanes and spectrum"
                                                              : ", lanes, spectrum and words panel"));
            // The strips through the header's own button, as a user opens them.
            if ((strips > 0) != spectrum->getToggleState())
            {
                spectrum->triggerClick();
                ASSERT_TRUE(takewindow::pumpUntil([&] { return spectrum->getToggleState() == (strips > 0); }));
            }
            w.showWordsPanel(strips == 2);
            w.setSize(size.width, size.height);
            w.timerCallback();
            ASSERT_EQ(w.lanesComponent().isVisible(), strips > 0);
            EXPECT_TRUE(notesInside(roll)) << "roll " << roll.getWidth() << " x " << roll.getHeight();
            if (strips == 0)
            {
                // The whole take across the width, its rows using the height.
                const auto& take = *roll.result();
                const auto& last = take.notes.back();
                EXPECT_GT(roll.geometry().xOf(last.start + last.length + take.offset), 0.9f * roll.getWidth());
            }
        }

    // Rows zoomed by hand keep their zoom through a resize; the notes stay in.
    w.setSize(1100, 620);
    roll.zoomPitch(1.6);
    ASSERT_TRUE(takewindow::pumpUntil([&] {
        roll.timerCallback();
        return !roll.geometry().animating();
    }));
    const float k = roll.geometry().view().pxPerSemitone;
    w.setSize(1100, 700);
    EXPECT_FLOAT_EQ(roll.geometry().view().pxPerSemitone, k);
    EXPECT_TRUE(notesInside(roll));
}

TEST(RollAsSeen, OneNoteMovedIsNamedByOnePitchAndItsLineAndMarksRead)
{
    if (!takewindow::modelsAndTakeHere(kTake))
        GTEST_SKIP() << "no models folder or take";
    takewindow::useBuiltModels();
    Window win;
    ASSERT_TRUE(win.open());
    auto& w = *win.w;
    w.setSize(1100, 620);
    w.timerCallback();
    auto& roll = w.noteView();
    const auto take = roll.result();

    // The take's facts whole at the first size.
    {
        HeaderInput in;
        in.width = w.getWidth();
        in.height = w.getHeight();
        in.result = take.get();
        in.fileMode = true;
        in.statusText = w.headerArea().statusText();
        EditorLayoutInput layout;
        layout.width = w.getWidth();
        layout.height = w.getHeight();
        in.find = layOutEditor(layout).find;
        const auto facts = headerTakeFacts(take.get());
        EXPECT_LE(runTextWidth(sansFont(11.5f), facts), static_cast<float>(headerStatus(in).takeWidth)) << facts;
    }

    // The longest note, dragged two rows up with the mouse.
    int note = 0;
    for (size_t i = 1; i < take->notes.size(); ++i)
        if (take->notes[i].length > take->notes[static_cast<size_t>(note)].length)
            note = static_cast<int>(i);
    const auto& n = take->notes[static_cast<size_t>(note)];
    roll.showNote(note);
    ASSERT_TRUE(takewindow::pumpUntil([&] {
        roll.timerCallback();
        return !roll.geometry().animating();
    }));
    const float k = roll.geometry().view().pxPerSemitone;
    const auto from = roll.noteRect(note).getCentre();
    const auto to = from.translated(0.0f, -2.0f * k);
    svtest::drag(roll, from, to);
    w.timerCallback();
    const double sounds = roll.pitchLines().shownPitch(note);
    ASSERT_NEAR(sounds - n.pitch, 2.0, 0.5) << "two semitones up (onto a whole semitone)";

    // Hovered: the roll's readout, the key strip and the status line name
    // the pitch it sounds at; the sung one only as "sung".
    roll.mouseMove(svtest::mouseAt(roll, to, to));
    w.timerCallback();
    const auto name = roll.hoverReadout().first;
    const int key = static_cast<int>(std::lround(sounds));
    const int sungKey = static_cast<int>(std::lround(n.pitch));
    EXPECT_EQ(name, pitchClassName(key));
    std::vector<juce::String> texts;
    for (const auto& run : statusLineRuns(w.headerArea().statusLine().input()))
        texts.push_back(run.text);
    EXPECT_NE(std::find(texts.begin(), texts.end(), pitchClassName(key)), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), pitchClassName(sungKey)), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "sung " + pitchClassName(sungKey)), texts.end());
    const auto image = roll.createComponentSnapshot(roll.getLocalBounds());
    const auto& g = roll.geometry();
    const auto lit = juce::Colour(0xff3a3a3a);
    EXPECT_EQ(image.getPixelAt(8, static_cast<int>(g.rowTop(key) + k / 2.0f)), lit) << "the key it sounds at";
    EXPECT_NE(image.getPixelAt(8, static_cast<int>(g.rowTop(sungKey) + k / 2.0f)), lit);

    // Selected: the line across it stands out of its fill.
    w.edits().setSelection({ note });
    w.timerCallback();
    {
        const auto shot = roll.createComponentSnapshot(roll.getLocalBounds());
        const auto box = roll.noteRect(note).toNearestIntEdges();
        double best = 1.0;
        for (int x = box.getX() + 4; x < box.getRight() - 4; x += 3)
        {
            const auto fill = shot.getPixelAt(x, box.getY() + 2);
            for (int y = box.getY() + 2; y < box.getBottom() - 2; ++y)
                best = std::max(best, palette::contrast(shot.getPixelAt(x, y), fill));
        }
        EXPECT_GE(best, 3.0);
    }

    // Corrected onto the take's key: the note sounds on the scale, so it is
    // not marked out of it.
    const int scale = take->key.root + (take->key.minor ? 12 : 0);
    auto edits = w.edits().edits();
    edits[note] = NoteEdit {};
    edits[note].correction = 1.0;
    edits[note].scale = scale;
    edits[note].cents = 50.0; // half way to the next semitone: the correction pulls it in
    w.edits().applyEdits(edits, true);
    w.timerCallback();
    const double corrected = roll.pitchLines().shownPitch(note);
    EXPECT_EQ(snapToScale(scale, corrected), std::round(corrected)) << "it sounds on a scale note";
}
} // namespace roll_as_seen_test
