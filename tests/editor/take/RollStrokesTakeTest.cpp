// The roll's strokes over a real sung take: a file-mode processor opens the
// take and transcribes it with the generated models, the window opens over
// it, and each stroke is made with the mouse (or a key) on the window's roll,
// which reports to the window's edit model. Each stroke changes the notes or
// their edits as it should, and one undo step brings the take back exactly.
// Then a note dragged up one row with Alt is heard a semitone higher in the
// render.
#include "editor/SorvaneVorizEditor.h"
#include "plugin/SorvaneVorizProcessor.h"
#include "tests/support/juce/SyntheticMouse.h"
#include "voicelib/notes/Units.h"
#include "tests/editor/take/TakeWindow.h"

#include <gtest/gtest.h>

#include <cmath>

namespace roll_strokes_take_test
{
const char* const kTake = SV_SHARED_DIR "/fixtures/takes/vocadito_14.wav";

using takewindow::pumpUntil;

// Period by normalised autocorrelation over [from, from + span), searched
// within a fifth of `guessHz`'s period, refined by a parabola through the peak.
double measuredHz(const std::vector<float>& x, double rate, size_t from, size_t span, double guessHz)
{
    // Dividing by both windows' energy keeps a swell or fade in loudness from favouring a lag. It
    // reads up to x[from + span + lag - 1], so the caller must leave that room.
    auto corr = [&](size_t lag) {
        double s = 0, a = 0, b = 0;
        for (size_t i = from; i < from + span; ++i)
        {
            s += double(x[i]) * x[i + lag];
            a += double(x[i]) * x[i];
            b += double(x[i + lag]) * x[i + lag];
        }
        return s / std::sqrt(a * b);
    };
    // At 44100 Hz and a guess of 220 Hz the centre is lag 200 and the search covers 160 to 240. An
    // octave error would sit near lag 100 or 400, outside it.
    const auto centre = static_cast<size_t>(rate / guessHz);
    size_t best = centre;
    for (size_t lag = centre * 8 / 10; lag <= centre * 12 / 10; ++lag)
        if (corr(lag) > corr(best))
            best = lag;
    // Whole lags are too coarse here: one sample at lag 200 is about 9 cents. With l = 0.90, c =
    // 0.98, r = 0.94 the peak moves 0.5 * -0.04 / -0.12 = 0.17 of a sample towards the higher
    // neighbour.
    const double l = corr(best - 1), c = corr(best), r = corr(best + 1);
    return rate / (best + 0.5 * (l - r) / (l - 2 * c + r));
}

struct NoteShape
{
    double start, length, pitch;
    // Compares the doubles exactly, so undo must restore the very same values, not close ones.
    bool operator==(const NoteShape&) const = default;
};

std::vector<NoteShape> shapes(const AnalysisResult& r)
{
    std::vector<NoteShape> out;
    for (const auto& n : r.notes)
        out.push_back({ n.start, n.length, n.pitch });
    return out;
}

TEST(RollStrokesTake, EachStrokeReachesTheEditModelAndUndoBringsTheTakeBack)
{
    if (!takewindow::modelsAndTakeHere(kTake))
        GTEST_SKIP() << "no models folder or take";
    takewindow::useBuiltModels();

    SorvaneVorizProcessor p;
    ASSERT_TRUE(takewindow::openTranscribed(p, juce::File(kTake)));

    std::unique_ptr<SorvaneVorizEditor> window(dynamic_cast<SorvaneVorizEditor*>(p.createEditor()));
    ASSERT_NE(window, nullptr);
    auto& model = window->edits();
    auto& roll = window->noteView();
    const auto take = model.shownResult();
    ASSERT_NE(take, nullptr);
    const auto sung = shapes(*take);

    // The longest note, large: 300 px a second, 16 px a row.
    int note = 0;
    for (size_t i = 1; i < take->notes.size(); ++i)
        if (take->notes[i].length > take->notes[static_cast<size_t>(note)].length)
            note = static_cast<int>(i);
    // A copy of the sung note: the strokes' expected values are all worked out from it.
    const auto n = take->notes[static_cast<size_t>(note)];
    const double pps = 300.0;
    auto v = roll.geometry().view();
    // Note times count from the take's start and the roll's from its own zero, hence the offset.
    // The note begins 0.3 s * 300 = 90 px after the view's left end.
    v.startSec = n.start + take->offset - 0.3;
    v.pxPerSec = pps;
    v.pxPerSemitone = 16.0f;
    v.topPitch = n.pitch + 8.0;
    roll.geometry().setView(v);
    // Read only after the view is set, since the strokes below reuse these pixel positions.
    const auto box = roll.noteRect(note);
    const auto centre = box.getCentre();
    const auto alt = juce::ModifierKeys(juce::ModifierKeys::altModifier);

    struct Case
    {
        const char* what;
        std::function<void()> stroke;
        // An ASSERT that fails in here leaves only this function, so the loop still undoes the
        // stroke and goes on to the next case.
        std::function<void(const AnalysisResult&, const std::map<int, NoteEdit>&)> check;
    };
    const Case cases[] = {
        { "a drag up one row with Alt: a semitone on the note",
          [&] { svtest::drag(roll, centre, centre.translated(0.0f, -16.0f), alt); },
          [&](const AnalysisResult& r, const std::map<int, NoteEdit>& e) {
              EXPECT_EQ(r.notes.size(), sung.size());
              ASSERT_EQ(e.count(note), 1u);
              EXPECT_DOUBLE_EQ(e.at(note).cents, 100.0);
          } },
        { "S over the note's middle: split there",
          [&] {
              // The key press carries no position, so the pointer is put on the note first.
              roll.mouseMove(svtest::mouseAt(roll, centre, centre));
              EXPECT_TRUE(roll.editKey(juce::KeyPress('S', {}, 's')));
          },
          [&](const AnalysisResult& r, const std::map<int, NoteEdit>&) {
              ASSERT_EQ(r.notes.size(), sung.size() + 1);
              const double at = roll.geometry().timeAt(centre.x) - take->offset;
              // The split leaves the first half at the note's index and puts the second right
              // after it.
              EXPECT_NEAR(r.notes[static_cast<size_t>(note) + 1].start, at, 0.011);
          } },
        { "the note's end dragged 30 px left",
          [&] { svtest::drag(roll, { box.getRight() - 2.0f, centre.y }, { box.getRight() - 32.0f, centre.y }); },
          [&](const AnalysisResult& r, const std::map<int, NoteEdit>&) {
              const auto& m = r.notes[static_cast<size_t>(note)];
              EXPECT_NEAR(m.start, n.start, 1e-9);
              // 30 px at 300 px a second takes 0.1 s off the end, while the start stays put.
              EXPECT_NEAR(m.start + m.length, n.start + n.length - 30.0 / pps, 0.011);
          } },
        { "a Pen stroke a semitone above the note's middle half",
          [&] {
              // The tool stays set on the roll, so it goes back to the pointer after the stroke
              // for the drag that follows the loop.
              roll.setTool(penTool);
              const float y = roll.geometry().yOf(n.pitch + 1.0);
              svtest::drag(roll, { box.getX() + box.getWidth() * 0.25f, y }, { box.getX() + box.getWidth() * 0.75f, y });
              roll.setTool(pointerTool);
          },
          [&](const AnalysisResult&, const std::map<int, NoteEdit>& e) {
              ASSERT_EQ(e.count(note), 1u);
              const auto& pen = e.at(note).penLine;
              ASSERT_GT(pen.size(), 10u);
              // The pen line holds absolute MIDI pitches, not offsets from the note.
              EXPECT_NEAR(pen[pen.size() / 2], n.pitch + 1.0, 0.1);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.stroke();
        window->timerCallback();
        c.check(*model.shownResult(), model.edits());
        EXPECT_EQ(roll.dragMode(), 0);
        // One step back per stroke, so each case starts from the take as sung.
        model.stepHistory(false);
        window->timerCallback();
        EXPECT_EQ(shapes(*model.shownResult()), sung) << "undo brings the notes back";
        // Checked apart from the shapes, which carry no cents or pen line.
        EXPECT_TRUE(model.edits().empty()) << "and the edits";
    }

    // The drag again, heard: the render sings the note a semitone higher.
    roll.setView(v.startSec, v.pxPerSec, v.topPitch);
    svtest::drag(roll, centre, centre.translated(0.0f, -16.0f), alt);
    std::shared_ptr<const Retuned> render;
    ASSERT_TRUE(pumpUntil([&] {
        render = p.leadRender();
        // An earlier render without edits could also be complete and match the processor, so the
        // edits must not be empty.
        return render != nullptr && render->complete && render->edits == p.leadEdits() && !render->edits.empty();
    })) << "the render sings the drag";
    const auto& audio = *render->audio;
    std::vector<float> edited = audio;
    // The pieces hold differences from the take, so they are added to it; samples past its end are
    // dropped.
    for (const auto& piece : render->pieces)
        for (size_t i = 0; i < piece->samples.size() && piece->start + static_cast<int64_t>(i) < std::ssize(edited);
             ++i)
            edited[static_cast<size_t>(piece->start) + i] += piece->samples[i];
    const double rate = render->sampleRate;
    const auto span = static_cast<size_t>(0.08 * rate);
    const double sungHz = voice::midiToHz(n.pitch);
    int measured = 0;
    for (const double at : { 0.35, 0.5, 0.65 })
    {
        const auto from = static_cast<size_t>((n.start + at * n.length) * rate);
        // The second span is room for the lag, which stays below 80 ms for any sung pitch.
        if (from + 2 * span >= audio.size())
            continue;
        const double before = measuredHz(audio, rate, from, span, sungHz);
        const double after = measuredHz(edited, rate, from, span, sungHz * std::pow(2.0, 1.0 / 12.0));
        // Measured against the same spot of the take, so the singer's own drift from the note's
        // pitch cancels out.
        EXPECT_NEAR(1200.0 * std::log2(after / before), 100.0, 25.0) << "at " << at << " of the note";
        ++measured;
    }
    // Spots too near the end are skipped, so at least one must have been measured.
    EXPECT_GT(measured, 0);

    // The window goes before the processor it was opened on.
    window.reset();
    p.releaseResources();
}
} // namespace roll_strokes_take_test
