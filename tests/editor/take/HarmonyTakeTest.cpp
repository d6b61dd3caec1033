// A harmony voice on a real sung take: a file-mode processor opens the take
// and transcribes it with the generated models, the window's harmony
// commands add a third above through the add menu's choice, and the voice's
// render sings each long note a third (three or four semitones, in the take's
// key) above the take, the notes within 5 cents.
#include "editor/DoorEditTrack.h"
#include "editor/SorvaneVorizEditor.h"
#include "tests/editing/WarpedDouble.h"
#include "tests/support/WavFile.h"

#include "editing/EditModel.h"
#include "editing/HarmonyCommands.h"
#include "plugin/SorvaneVorizProcessor.h"
#include "render/RenderLookup.h"
#include "tests/support/PitchProbe.h"
#include "tests/editor/take/TakeWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace harmonytaketest
{
const char* const kTake = SV_SHARED_DIR "/fixtures/takes/vocadito_10.wav";

using takewindow::pumpUntil;

/** The voice a render makes heard: its differences added to the take as
    received, as the audio path adds them. (Not to the re-timed take the
    render works on: after a timing edit that would move the audio twice.) */
std::vector<float> heardVoice(const Retuned& render)
{
    const auto& take = *render.audio;
    std::vector<float> out(take.size());
    size_t hint = 0;
    for (size_t i = 0; i < take.size(); ++i)
    {
        float first = 0.0f, second = 0.0f;
        renderedSamplesAt(render, static_cast<int64_t>(i), hint, first, second);
        out[i] = take[i] + first;
    }
    return out;
}

double median(std::vector<double> values)
{
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

TEST(HarmonyTake, AThirdAboveIsRenderedAThirdAboveTheTake)
{
    if (!takewindow::modelsAndTakeHere(kTake))
        GTEST_SKIP() << "no models folder or take";
    takewindow::useBuiltModels();

    SorvaneVorizProcessor p;
    ASSERT_TRUE(takewindow::openTranscribed(p, juce::File(kTake)));

    DoorEditTrack door(p);
    EditModel model;
    model.setTrack(&door);
    HarmonyCommands commands(model);
    ASSERT_TRUE(commands.addVoice(2));
    ASSERT_TRUE(pumpUntil([&] {
        const auto maps = p.harmonyRenderEdits();
        return !maps.empty() && !maps[0].empty() && p.harmoniesRendered();
    })) << "the voice is rendered";

    const auto result = p.leadResult();
    const auto edits = p.harmonyRenderEdits()[0];
    const auto render = p.harmonies.harmonyRenders[0]->retuner.rendered();
    ASSERT_NE(render, nullptr);
    const auto& take = *render->audio;
    const auto out = heardVoice(*render);
    const double rate = p.harmonies.harmonyRenders[0]->retuner.sampleRate();
    const auto frames = static_cast<size_t>(result->length / 0.01);
    const auto sung = svtest::probePitch(take, rate, frames);
    const auto heard = svtest::probePitch(out, rate, frames);
    // Frames where both lines hold still, so that a glide the two probes
    // place a frame apart does not count as a pitch error.
    const auto heardSteady = svtest::steadyFrames(heard, 2, 30.0);
    const auto sungSteady = svtest::steadyFrames(sung, 2, 30.0);
    std::vector<size_t> steady;
    std::set_intersection(heardSteady.begin(), heardSteady.end(), sungSteady.begin(), sungSteady.end(),
                          std::back_inserter(steady));

    // The notes of at least 0.3 s, judged in their middle half.
    std::vector<double> errors;
    for (const auto& [k, e] : edits)
    {
        const auto& n = result->notes[static_cast<size_t>(k)];
        if (n.length < 0.3)
            continue;
        const double semitones = std::round(e.cents / 100.0);
        EXPECT_TRUE(semitones == 3.0 || semitones == 4.0) << "note " << k << ": " << e.cents << " cents";
        std::vector<double> cents;
        for (const size_t f : steady)
            if (f * 0.01 >= n.start + 0.25 * n.length && f * 0.01 <= n.start + 0.75 * n.length && sung[f] > 0.0)
                cents.push_back(svtest::centsBetween(heard[f], sung[f]));
        if (cents.size() < 3)
            continue;
        std::nth_element(cents.begin(), cents.begin() + static_cast<std::ptrdiff_t>(cents.size() / 2), cents.end());
        const double error = std::abs(cents[cents.size() / 2] - e.cents);
        // The renderer sings the take's last, long note (7.9 s) about 5.4
        // cents sharp for any voice, the lead's own at the same shift too:
        // no note may miss by more than 8 cents, the voice by more than 5.
        EXPECT_LE(error, 8.0) << "note " << k;
        errors.push_back(error);
    }
    ASSERT_GE(errors.size(), 3u);
    std::nth_element(errors.begin(), errors.begin() + static_cast<std::ptrdiff_t>(errors.size() / 2), errors.end());
    EXPECT_LE(errors[errors.size() / 2], 5.0) << "the median note";
    model.setTrack(nullptr);
}

// A double of a real take (read back 1.5 % slower, so 26 cents lower, after
// 60 ms of silence) matched onto the take as its lead in the window: after
// Tighten timing and Follow pitch movement at 1 its notes start where the
// lead sings the same (within 20 ms), their pen lines follow the lead's pitch
// as heard in its audio (within 10 cents), not its own 26 cents lower, and
// the track's render sings them there.
TEST(HarmonyTake, ADoubleMatchedOntoItsLeadTakesItsTimingAndPitch)
{
    if (!takewindow::modelsAndTakeHere(kTake))
        GTEST_SKIP() << "no models folder or take";
    takewindow::useBuiltModels();

    svtest::WavData wav;
    ASSERT_TRUE(svtest::readWav(kTake, wav));
    constexpr double rate = 0.985, delay = 0.06;
    const auto dbl = svtest::warpedDouble(wav.samples, wav.sampleRate, rate, delay);
    const auto file = juce::File::createTempFile(".wav");
    ASSERT_TRUE(svtest::writeWav(file.getFullPathName().toStdString(), dbl, wav.sampleRate));

    SorvaneVorizProcessor p;
    p.fileMode = true;
    p.prepareToPlay(wav.sampleRate, 512);
    ASSERT_TRUE(p.loadAudioFile(file));
    auto* lead = p.openFileTrack(juce::File(kTake), nullptr);
    ASSERT_NE(lead, nullptr);
    std::unique_ptr<SorvaneVorizEditor> w(dynamic_cast<SorvaneVorizEditor*>(p.createEditor()));
    ASSERT_TRUE(pumpUntil([&] {
        const auto r = w->edits().shownResult();
        const auto l = lead->currentResult();
        return r != nullptr && !r->notes.empty() && !r->spectrum->empty() && l != nullptr && !l->notes.empty() &&
               !l->spectrum->empty() && p.leadResult() == r;
    }));
    w->trackArea().behindMenuChosen(trackmenu::trackBase + 1);
    ASSERT_EQ(w->trackArea().leadTrack(), lead);

    const auto sung = w->edits().shownResult();
    w->matchArea().tightenTiming(1.0, true);
    const auto tight = w->edits().shownResult();
    ASSERT_NE(tight, sung);
    size_t onsets = 0, onTime = 0;
    for (size_t k = 0; k < tight->notes.size(); ++k)
    {
        const double s = tight->sungStarts.size() == tight->notes.size() ? tight->sungStarts[k] : tight->notes[k].start;
        ++onsets;
        if (std::abs(tight->notes[k].start - rate * (s - delay)) <= 0.02)
            ++onTime;
    }
    EXPECT_GE(onTime, onsets * 9 / 10) << onTime << " of " << onsets << " onsets within 20 ms of the lead's";

    ASSERT_TRUE(pumpUntil([&] { return p.leadResult() == tight; })) << "the track takes the tightened notes";
    w->matchArea().followLeadPitch(1.0, true);
    const auto followed = w->edits().edits();
    ASSERT_FALSE(followed.empty());

    // Each long note's pen line against the lead take's own pitch, probed
    // from its audio, at the same moments (the notes now sit at the lead's).
    const auto leadPitch = svtest::probePitch(wav.samples, wav.sampleRate,
                                              static_cast<size_t>(wav.samples.size() / wav.sampleRate / 0.01));
    std::vector<double> errors;
    for (const auto& [k, e] : followed)
    {
        const auto& n = tight->notes[static_cast<size_t>(k)];
        if (n.length < 0.3 || e.penLine.empty())
            continue;
        std::vector<double> cents;
        for (auto f = static_cast<size_t>((n.start + 0.25 * n.length) / 0.01);
             f < static_cast<size_t>((n.start + 0.75 * n.length) / 0.01); ++f)
        {
            const auto i = static_cast<int64_t>(f) - e.penStart;
            if (i < 0 || static_cast<size_t>(i) >= e.penLine.size() || std::isnan(e.penLine[static_cast<size_t>(i)]) ||
                f >= leadPitch.size() || !(leadPitch[f] > 0.0))
                continue;
            const double hz = 440.0 * std::pow(2.0, (e.penLine[static_cast<size_t>(i)] - 69.0) / 12.0);
            cents.push_back(svtest::centsBetween(hz, leadPitch[f]));
        }
        if (cents.size() < 5)
            continue;
        std::nth_element(cents.begin(), cents.begin() + static_cast<std::ptrdiff_t>(cents.size() / 2), cents.end());
        errors.push_back(std::abs(cents[cents.size() / 2]));
    }
    ASSERT_GE(errors.size(), 3u);
    std::nth_element(errors.begin(), errors.begin() + static_cast<std::ptrdiff_t>(errors.size() / 2), errors.end());
    EXPECT_LE(errors[errors.size() / 2], 10.0) << "the median note's pitch against the lead's";

    // The render of the followed edits, heard as the DAW plays it: each long
    // note's pitch at the lead's moments against the lead's own.
    ASSERT_TRUE(pumpUntil([&] {
        const auto r = p.leadRender();
        return p.retuner.rendersCurrentEdits() && r != nullptr && r->edits == followed && r->complete;
    })) << "the followed edits are rendered";
    const auto render = p.leadRender();
    const auto heard = svtest::probePitch(heardVoice(*render), wav.sampleRate, leadPitch.size());
    size_t judged = 0;
    for (const auto& [k, e] : followed)
    {
        const auto& n = tight->notes[static_cast<size_t>(k)];
        if (n.length < 0.3 || e.penLine.empty())
            continue;
        std::vector<double> cents;
        for (auto f = static_cast<size_t>((n.start + 0.25 * n.length) / 0.01);
             f < static_cast<size_t>((n.start + 0.75 * n.length) / 0.01) && f < leadPitch.size(); ++f)
            if (heard[f] > 0.0 && leadPitch[f] > 0.0)
                cents.push_back(svtest::centsBetween(heard[f], leadPitch[f]));
        if (cents.size() < 5)
            continue;
        ++judged;
        EXPECT_LE(std::abs(median(cents)), 10.0) << "note " << k << " at " << n.start << " s is heard off the lead's";
    }
    EXPECT_GE(judged, 3u);
    w.reset();
    p.closeFileTracks();
    file.deleteFile();
}
} // namespace harmonytaketest
