// A real sung take, every note corrected fully to the detected key: every
// piece renders, and each corrected note sounds at its target on its steady
// part. The take is transcribed through the models folder the build writes.

#include "render/RetunerCore.h"
#include "tests/support/PitchProbe.h"
#include "tests/support/TranscribedTake.h"
#include "tests/support/WavFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

TEST(VocaditoCorrection, EveryNoteReachesItsTargetInKey)
{
    svtest::WavData wav;
    std::string error;
    ASSERT_TRUE(svtest::readWav(SV_SHARED_DIR "/fixtures/takes/vocadito_14.wav", wav, &error)) << error;
    auto result = std::make_shared<AnalysisResult>();
    if (!svtest::transcribeWithModels(wav.samples, wav.sampleRate, SV_BINARY_DIR "/models", *result, &error))
        GTEST_SKIP() << "no models folder: " << error;
    ASSERT_TRUE(result->keyFound);
    ASSERT_GT(result->notes.size(), 10u);

    const int32_t scale = result->key.root + (result->key.minor ? 12 : 0);
    RetunerCore::Request request;
    request.result = result;
    request.audio = std::make_shared<std::vector<float>>(wav.samples);
    request.sampleRate = wav.sampleRate;
    for (size_t i = 0; i < result->notes.size(); ++i)
    {
        NoteEdit e;
        e.correction = 1.0;
        e.scale = scale;
        request.edits[static_cast<int>(i)] = e;
    }

    RetunerCore core;
    core.renderRequest(request);
    const auto snapshot = core.rendered();
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->complete);
    EXPECT_EQ(core.lastCounts().failed, 0u);
    ASSERT_FALSE(snapshot->pieces.empty());

    std::vector<float> out = *snapshot->audio;
    for (const auto& piece : snapshot->pieces)
        for (size_t k = 0; k < piece->samples.size(); ++k)
            out[static_cast<size_t>(piece->start) + k] += piece->samples[k];
    const std::vector<double> measured = svtest::probePitch(out, wav.sampleRate, snapshot->targetMidi.size());

    // Per note: the median error (cents) over its steady part - the frames of
    // its middle half whose measured pitch stays within 30 cents over +-2
    // frames. Short gliding notes have none and are not judged.
    std::vector<unsigned char> steady(measured.size(), 0);
    for (size_t k : svtest::steadyFrames(measured, 2, 30.0))
        steady[k] = 1;
    std::vector<double> errors;
    for (size_t i = 0; i < result->notes.size(); ++i)
    {
        const auto& n = result->notes[i];
        std::vector<double> e;
        const auto from = static_cast<size_t>(std::ceil((n.start + 0.25 * n.length) / 0.01));
        const auto to = static_cast<size_t>((n.start + 0.75 * n.length) / 0.01);
        for (size_t k = from; k <= to && k < measured.size(); ++k)
            if (steady[k] && snapshot->targetMidi[k] > 0.0f && measured[k] > 0.0)
                e.push_back(1200.0 * std::log2(measured[k] / 440.0) + 6900.0 - 100.0 * snapshot->targetMidi[k]);
        if (e.size() < 3)
            continue;
        std::nth_element(e.begin(), e.begin() + static_cast<std::ptrdiff_t>(e.size() / 2), e.end());
        errors.push_back(e[e.size() / 2]);
        EXPECT_LE(std::abs(errors.back()), 10.0) << "note " << i << " at " << n.start << " s";
    }
    ASSERT_GE(errors.size(), result->notes.size() / 2) << "half the notes or more have a steady part";

    std::vector<double> magnitude;
    for (double e : errors)
        magnitude.push_back(std::abs(e));
    std::sort(magnitude.begin(), magnitude.end());
    double mean = 0.0;
    for (double m : magnitude)
        mean += m / static_cast<double>(magnitude.size());
    std::printf("corrected notes measured: %zu of %zu; |error| cents: mean %.2f, median %.2f, 90%% %.2f, max %.2f\n",
                magnitude.size(), result->notes.size(), mean, magnitude[magnitude.size() / 2],
                magnitude[magnitude.size() * 9 / 10], magnitude.back());
}
