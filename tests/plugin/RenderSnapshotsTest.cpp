#include "plugin/RenderSnapshots.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
std::shared_ptr<const AnalysisResult> resultWithNotes(std::vector<std::pair<double, double>> spans, double length = 4.0)
{
    auto result = std::make_shared<AnalysisResult>();
    result->id = 1;
    result->length = length;
    for (const auto& [start, end] : spans)
    {
        voice::Note n;
        n.start = start;
        n.length = end - start;
        n.pitch = 64.0;
        n.key = 64;
        result->notes.push_back(n);
    }
    return result;
}

std::shared_ptr<Retuned> renderOf(const std::shared_ptr<const AnalysisResult>& result, std::map<int, NoteEdit> edits,
                                  double rate = 1000.0)
{
    auto r = std::make_shared<Retuned>();
    r->result = result.get();
    r->resultRef = result;
    r->edits = std::move(edits);
    r->sampleRate = rate;
    r->audio = std::make_shared<std::vector<float>>(static_cast<size_t>(rate * 4.0), 0.0f);
    return r;
}

NoteEdit cents(double c, double correction = 0.0, int scale = -1)
{
    NoteEdit e;
    e.cents = c;
    e.correction = correction;
    e.scale = scale;
    return e;
}
} // namespace

TEST(RenderSnapshots, EditedNotes)
{
    auto base = std::make_shared<AnalysisResult>();
    for (double pitch : { 60.2, 62.0, 63.6 })
    {
        voice::Note n;
        n.pitch = pitch;
        n.key = static_cast<int>(std::round(pitch));
        base->notes.push_back(n);
    }
    const std::shared_ptr<const AnalysisResult> result = base;

    RenderSnapshots snapshots;
    snapshots.setAdopted(result);
    // Note 0: by cents alone; note 1: 64.5 lands on 65 (rounded half away
    // from zero); note 2: a correction pulls it onto C major (63.6 + 0.3 ->
    // 63.9, snapped to 64); a key past the notes is left out.
    auto r =
        renderOf(result, { { 0, cents(50.0) }, { 1, cents(250.0) }, { 2, cents(30.0, 1.0, 0) }, { 7, cents(100.0) } });
    r->targetMidi = { 0.0f, 69.0f, 81.0f, -1.0f };
    snapshots.publishEditedNotes(r);

    ASSERT_EQ(snapshots.playing(), r);
    const auto notes = snapshots.editedNotes;
    ASSERT_NE(notes, nullptr);
    ASSERT_EQ(notes->notes.size(), 3u);
    EXPECT_NEAR(notes->notes[0].pitch, 60.7, 1e-12);
    EXPECT_EQ(notes->notes[0].key, 61);
    EXPECT_NEAR(notes->notes[1].pitch, 64.5, 1e-12);
    EXPECT_EQ(notes->notes[1].key, 65);
    EXPECT_NEAR(notes->notes[2].pitch, 64.0, 1e-12);
    EXPECT_EQ(notes->notes[2].key, 64);
    ASSERT_EQ(notes->pitchHz.size(), 4u);
    EXPECT_EQ(notes->pitchHz[0], 0.0f);
    EXPECT_FLOAT_EQ(notes->pitchHz[1], 440.0f);
    EXPECT_FLOAT_EQ(notes->pitchHz[2], 880.0f);
    EXPECT_EQ(notes->pitchHz[3], 0.0f);
}

// The guide voice sings the notes where the render puts them: edit values
// are read in their range (an offset that is not a number used to make the
// key a cast of NaN), a note with no sung pitch starts from its key, and a
// hard-tuned note sits on its scale note (it used to keep its sung key).
TEST(RenderSnapshots, EditedNotesAreWhereTheRenderPutsThem)
{
    auto base = std::make_shared<AnalysisResult>();
    for (const auto& [pitch, key] : { std::pair { 60.25, 60 }, { 60.0, 60 }, { 0.0, 61 }, { 61.25, 61 } })
    {
        voice::Note n;
        n.pitch = pitch;
        n.key = key;
        base->notes.push_back(n);
    }
    const std::shared_ptr<const AnalysisResult> result = base;
    NoteEdit hard = cents(0.0, 0.0, 0); // C major: C# and a quarter goes up to D
    hard.hardTune = true;
    RenderSnapshots snapshots;
    snapshots.setAdopted(result);
    snapshots.publishEditedNotes(
        renderOf(result,
                 { { 0, cents(std::nan(""), 1.0, 0) }, { 1, cents(6000.0) }, { 2, cents(50.0) }, { 3, hard } }));
    const auto notes = snapshots.editedNotes;
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->notes[0].pitch, 60.0);
    EXPECT_EQ(notes->notes[0].key, 60);
    EXPECT_EQ(notes->notes[1].pitch, 108.0);
    EXPECT_EQ(notes->notes[1].key, 108);
    EXPECT_EQ(notes->notes[2].pitch, 61.5);
    EXPECT_EQ(notes->notes[2].key, 62);
    EXPECT_EQ(notes->notes[3].pitch, 62.0);
    EXPECT_EQ(notes->notes[3].key, 62);
}

TEST(RenderSnapshots, EditedNotesOnlyFromAnEditedRenderOfTheAdoptedResult)
{
    const auto older = resultWithNotes({ { 0.5, 1.0 } });
    const auto adopted = resultWithNotes({ { 0.5, 1.0 } });
    RenderSnapshots snapshots;
    snapshots.setAdopted(adopted);

    struct Case
    {
        const char* name;
        std::shared_ptr<Retuned> render;
        bool notes;
    };
    const Case cases[] = {
        { "edits of an older result", renderOf(older, { { 0, cents(100.0) } }), false },
        { "no edits", renderOf(adopted, {}), false },
        { "edits of the adopted result", renderOf(adopted, { { 0, cents(100.0) } }), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        snapshots.leadPieceHint = 5;
        snapshots.publishEditedNotes(c.render);
        EXPECT_EQ(snapshots.playing(), c.render) << "the render plays either way";
        EXPECT_EQ(snapshots.editedNotes != nullptr, c.notes);
        EXPECT_EQ(snapshots.leadPieceHint, 0u);
    }

    // The same render again, or none: nothing changes.
    const auto notes = snapshots.editedNotes;
    snapshots.leadPieceHint = 5;
    snapshots.publishEditedNotes(cases[2].render);
    snapshots.publishEditedNotes(nullptr);
    EXPECT_EQ(snapshots.editedNotes, notes);
    EXPECT_EQ(snapshots.leadPieceHint, 5u);
}

TEST(RenderSnapshots, AHeldRenderIsReleasedByARenderOfAnotherResult)
{
    const auto first = resultWithNotes({ { 0.5, 1.0 } });
    const auto second = resultWithNotes({ { 0.5, 1.0 } });
    RenderSnapshots snapshots;
    snapshots.setAdopted(first);
    snapshots.renderHeld = true;
    snapshots.heldResult = first;
    snapshots.publishEditedNotes(renderOf(first, {}));
    EXPECT_TRUE(snapshots.renderHeld.load()) << "a render of the held result stays held";
    snapshots.publishEditedNotes(renderOf(second, {}));
    EXPECT_FALSE(snapshots.renderHeld.load());
}

TEST(RenderSnapshots, PanGains)
{
    struct Case
    {
        float pan, left, right;
    };
    const float r2 = std::sqrt(2.0f);
    for (const auto& c : { Case { -1.0f, r2, 0.0f }, Case { 0.0f, 1.0f, 1.0f }, Case { 1.0f, 0.0f, r2 },
                           Case { 3.0f, 0.0f, r2 }, Case { -3.0f, r2, 0.0f } })
    {
        const auto [left, right] = RenderSnapshots::panGains(c.pan);
        EXPECT_NEAR(left, c.left, 1e-6) << c.pan;
        EXPECT_NEAR(right, c.right, 1e-6) << c.pan;
    }
}

TEST(RenderSnapshots, HarmonySpans)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<double, double>> notes;   // s
        std::vector<std::pair<int64_t, int64_t>> spans; // samples at 1 kHz
    };
    // No pitch line: the notes' spans as they are, merged across gaps under 60 ms.
    const Case cases[] = {
        { "50 ms apart merge", { { 1.0, 1.5 }, { 1.55, 2.0 } }, { { 1000, 2000 } } },
        { "60 ms apart stay apart", { { 1.0, 1.5 }, { 1.56, 2.0 } }, { { 1000, 1500 }, { 1560, 2000 } } },
        { "overlapping notes", { { 1.0, 1.5 }, { 1.2, 1.3 } }, { { 1000, 1500 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto result = resultWithNotes(c.notes);
        std::map<int, NoteEdit> edits;
        for (int k = 0; k < static_cast<int>(c.notes.size()); ++k)
            edits[k] = cents(300.0);
        EXPECT_EQ(RenderSnapshots::harmonySpans(*renderOf(result, edits), *result), c.spans);
    }

    // With a pitch line: up to 8 unvoiced, breath-free frames either side, not
    // past a neighbour; margins first; the sibilants of edited notes added.
    auto withLine = std::make_shared<AnalysisResult>(*resultWithNotes({ { 1.0, 1.5 }, { 1.54, 2.0 }, { 3.0, 3.2 } }));
    withLine->f0.assign(400, 0.0f);
    for (size_t f = 100; f < 150; ++f)
        withLine->f0[f] = 220.0f; // only the first note is voiced
    withLine->breathMask.assign(400, 0);
    withLine->breathMask[296] = 1; // a breath three frames before the third note
    const std::shared_ptr<const AnalysisResult> result = withLine;
    auto margin = cents(300.0);
    margin.marginAfter = 0.02;
    auto r = renderOf(result, { { 0, cents(300.0) }, { 2, margin } });
    r->noise = { { 330, 335, 1, 2 }, { 360, 362, 1, 1 } }; // a sibilant of note 2; one of an unedited note
    // Note 0 widens 8 frames back to 0.92 s and forward to the next note's
    // start (1.50..1.54 is unvoiced); note 2 goes back to the breath and
    // forward 8 frames from its margin (3.22 s to 3.30 s), joined by its
    // sibilant at 3.30..3.35 s.
    const std::vector<std::pair<int64_t, int64_t>> expected = { { 920, 1540 }, { 2970, 3350 } };
    EXPECT_EQ(RenderSnapshots::harmonySpans(*r, *result), expected);
}

TEST(RenderSnapshots, HarmonyMixIsRepublishedOnlyWhenItChanged)
{
    const auto result = resultWithNotes({ { 1.0, 1.5 } });
    RenderSnapshots snapshots;
    snapshots.setAdopted(result);
    const auto render = renderOf(result, { { 0, cents(300.0) } }, 44100.0);

    MixSources sources;
    sources.count = 1;
    sources.voices[0] = { render, 0.5f, 0.5f, 0.0f, 10.0f, 0.0f, nullptr };
    const auto gather = [&](MixSources& out) { out = sources; };
    snapshots.publishHarmonyMix(gather);
    const auto mix = snapshots.harmonyMix;
    ASSERT_NE(mix, nullptr);
    ASSERT_EQ(mix->voices.size(), 1u);
    EXPECT_EQ(mix->voices[0].delaySamples, 441);
    EXPECT_EQ(mix->voices[0].fadeSamples, 662);
    EXPECT_EQ(mix->voices[0].spans, (std::vector<std::pair<int64_t, int64_t>> { { 44100, 66150 } }));

    // The same values: not republished; the hints stay.
    snapshots.harmonyPieceHints[0] = 3;
    snapshots.publishHarmonyMix(gather);
    EXPECT_EQ(snapshots.harmonyMix, mix);
    EXPECT_EQ(snapshots.harmonyPieceHints[0], 3u);

    // A render of another result keeps the voice playing its previous render.
    const auto other = resultWithNotes({ { 1.0, 1.5 } });
    sources.voices[0].render = renderOf(other, { { 0, cents(300.0) } }, 44100.0);
    snapshots.publishHarmonyMix(gather);
    EXPECT_EQ(snapshots.harmonyMix, mix);

    // A new gain: a new mix, hints reset.
    sources.voices[0].render = render;
    sources.voices[0].gain = 0.25f;
    snapshots.publishHarmonyMix(gather);
    ASSERT_NE(snapshots.harmonyMix, mix);
    EXPECT_EQ(snapshots.harmonyMix->voices[0].gain, 0.25f);
    EXPECT_EQ(snapshots.harmonyPieceHints[0], 0u);

    // A second voice without a usable render while the mix changes: silent.
    sources.count = 2;
    sources.voices[1] = { nullptr, 1.0f, 1.0f, -1.0f, 0.0f, 0.0f, nullptr };
    snapshots.publishHarmonyMix(gather);
    ASSERT_EQ(snapshots.harmonyMix->voices.size(), 2u);
    EXPECT_EQ(snapshots.harmonyMix->voices[1].render, nullptr);
    EXPECT_EQ(snapshots.harmonyMix->voices[1].panLeft, 1.0f);

    // No voices in use: the mix goes away.
    sources.count = 0;
    snapshots.publishHarmonyMix(gather);
    EXPECT_EQ(snapshots.harmonyMix, nullptr);
}
