// The roll over a real sung take: a file-mode processor opens the take and
// transcribes it with the generated models, the window opens over it, one
// note is moved two semitones through the edit model, and once the render
// sings it the roll is painted: in every pixel column across the note the
// drawn line lies on the pitch the render aimed at (its own target per
// frame, independent of the roll's computation), and the note is no longer
// marked as waiting for its render.
#include "editing/EditModel.h"
#include "editor/DoorEditTrack.h"
#include "editor/SorvaneVorizEditor.h"
#include "plugin/SorvaneVorizProcessor.h"
#include "voicelib/notes/Units.h"
#include "tests/editor/take/TakeWindow.h"

#include <gtest/gtest.h>

#include <cmath>

namespace roll_take_test
{

namespace
{
const char* const kTake = SV_SHARED_DIR "/fixtures/takes/vocadito_14.wav";

using takewindow::pumpUntil;
} // namespace

TEST(RollTake, AnEditedNotesLineLandsOnTheRendersTarget)
{
    if (!takewindow::modelsAndTakeHere(kTake))
        GTEST_SKIP() << "no models folder or take";
    takewindow::useBuiltModels();

    SorvaneVorizProcessor p;
    ASSERT_TRUE(takewindow::openTranscribed(p, juce::File(kTake)));

    std::unique_ptr<SorvaneVorizEditor> window(dynamic_cast<SorvaneVorizEditor*>(p.createEditor()));
    ASSERT_NE(window, nullptr);
    DoorEditTrack track(p);
    EditModel model(&track);

    // The longest note, two semitones up.
    const auto take = p.leadResult();
    int note = 0;
    for (size_t i = 1; i < take->notes.size(); ++i)
        if (take->notes[i].length > take->notes[static_cast<size_t>(note)].length)
            note = static_cast<int>(i);
    const auto& n = take->notes[static_cast<size_t>(note)];
    auto edits = model.edits();
    edits[note].cents = 200.0;
    model.applyEdits(edits, true);
    // (A moment after the notes, the track may hold a copy of the same
    // transcription with its pictures, and the render then sings from it.)
    std::shared_ptr<const Retuned> render;
    ASSERT_TRUE(pumpUntil([&] {
        render = p.leadRender();
        const auto lead = p.leadResult();
        return render != nullptr && render->complete && render->edits == p.leadEdits() && render->madeFrom(lead) &&
               lead->id == take->id && lead->notes.size() == take->notes.size();
    })) << "the render sings the edit";
    window->timerCallback();

    auto& roll = window->noteView();
    EXPECT_TRUE(roll.editedNoteFlags().empty()) << "rendered: no note waits";
    // The note large: its span across the roll, 24 px a semitone.
    roll.setVisibleRange(n.start + take->offset - 0.1, n.start + n.length + take->offset + 0.1);
    auto v = roll.geometry().view();
    v.pxPerSemitone = 24.0f;
    v.topPitch = n.pitch + 2.0 + 6.0;
    roll.geometry().setView(v);
    const auto image = roll.createComponentSnapshot(roll.getLocalBounds());
    const auto& g = roll.geometry();
    EXPECT_NEAR(roll.noteRect(note).getCentreY(), g.yOf(n.pitch + 2.0), 0.5f) << "the box on its new pitch";

    // Only where the take has a pitch line (a consonant or a gap has none).
    auto voiced = [&](double t) {
        for (const auto& run : take->pitchRuns)
            if (run.size() >= 4 && run.front() <= t && t <= run[run.size() - 2])
                return true;
        return false;
    };

    // Each column across the note's middle, at the render's target there.
    int probed = 0, onTarget = 0;
    for (float x = g.xOf(n.start + take->offset + 0.2 * n.length); x < g.xOf(n.start + take->offset + 0.8 * n.length);
         x += 3.0f)
    {
        const double t = g.timeAt(x + 0.5f) - take->offset;
        const auto frame = static_cast<size_t>(std::lround(t / voice::kFrameSeconds));
        if (frame >= render->targetMidi.size() || !(render->targetMidi[frame] > 0.0f) || !voiced(t))
            continue;
        const float want = g.yOf(render->targetMidi[frame]);
        // The line (white at 90 %) is the only near-neutral bright colour:
        // note fills are warm or dark, the sung run and outlines faint.
        // Across a light note's fill it is drawn dark (the roll's ground),
        // so there a pixel well darker than the fill beside it is the line.
        const int col = static_cast<int>(x);
        const auto box = roll.noteRect(note);
        const float fill = image.getPixelAt(col, static_cast<int>(box.getY()) + 3).getBrightness();
        auto lineAt = [&](float y) {
            for (int row = static_cast<int>(std::floor(y - 1.5f)); row <= static_cast<int>(std::ceil(y + 0.5f)); ++row)
            {
                const auto c = image.getPixelAt(col, row);
                const bool inBox =
                    box.contains(static_cast<float>(col) + 0.5f, static_cast<float>(row) + 0.5f);
                if ((c.getBrightness() > 0.45f && c.getSaturation() < 0.08f) ||
                    (inBox && c.getBrightness() < fill - 0.2f))
                    return true;
            }
            return false;
        };
        ++probed;
        if (lineAt(want))
            ++onTarget;
    }
    ASSERT_GT(probed, 10);
    EXPECT_GE(onTarget, probed * 9 / 10) << onTarget << " of " << probed << " columns on the render's target";

    model.setTrack(nullptr);
    window.reset();
    p.releaseResources();
}

// "Next note to check" on a real take: the roll is fed one doubt per note of
// the transcription, the notes card counts the marked ones, and the card's
// button walks them in time order from the selection, round the end, each
// shown with its reason when the pointer is on it; Shift+N walks back.
TEST(RollTake, NextNoteToCheckWalksTheMarkedNotesInTimeOrderAndWraps)
{
    if (!takewindow::modelsAndTakeHere(kTake))
        GTEST_SKIP() << "no models folder or take";
    takewindow::useBuiltModels();

    SorvaneVorizProcessor p;
    ASSERT_TRUE(takewindow::openTranscribed(p, juce::File(kTake)));
    std::unique_ptr<SorvaneVorizEditor> window(dynamic_cast<SorvaneVorizEditor*>(p.createEditor()));
    ASSERT_NE(window, nullptr);
    window->timerCallback();

    auto& roll = window->noteView();
    const auto take = p.leadResult();
    ASSERT_EQ(roll.result(), take);
    ASSERT_EQ(roll.doubts().size(), take->notes.size()) << "one doubt text per note";
    std::vector<int> marked;
    for (size_t i = 0; i < roll.doubts().size(); ++i)
        if (roll.doubts()[i].isNotEmpty())
            marked.push_back(static_cast<int>(i));
    ASSERT_FALSE(marked.empty()) << "the take has notes whose pitch may be wrong";
    ASSERT_LT(marked.size(), take->notes.size());
    auto& card = window->editPanel().notesCard();
    EXPECT_TRUE(card.status.endsWith(juce::String(static_cast<int>(marked.size())) + " to check")) << card.status;
    EXPECT_TRUE(card.nextButton.isEnabled());

    const auto next = [&] {
        card.nextButton.onClick();
        window->timerCallback();
        const auto& s = window->edits().selection();
        return s.size() == 1 ? s.front() : -1;
    };
    double previousStart = -1.0;
    for (const int want : marked)
    {
        const int got = next();
        ASSERT_EQ(got, want) << "the next marked note after the selection";
        const auto& n = take->notes[static_cast<size_t>(got)];
        EXPECT_GT(n.start, previousStart) << "in time order";
        previousStart = n.start;
        roll.setHoveredNote(got);
        EXPECT_TRUE(roll.hoverReadout().second.contains("check: " + roll.doubts()[static_cast<size_t>(got)]))
            << roll.hoverReadout().second;
    }
    EXPECT_EQ(next(), marked.front()) << "round the end";
    EXPECT_TRUE(roll.editKey(juce::KeyPress('n', juce::ModifierKeys::shiftModifier, 'N')));
    EXPECT_EQ(window->edits().selection(), std::vector<int> { marked.back() }) << "Shift+N: back round the start";

    window.reset();
    p.releaseResources();
}

} // namespace roll_take_test
