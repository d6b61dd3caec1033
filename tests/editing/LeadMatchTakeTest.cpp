// The time map of a double made from a real sung take (read back 1.5 %
// slower, so 26 cents lower, after 60 ms of silence) against the take itself:
// wherever the take sings, the map lands within 20 ms of the moment the double
// sings.
#include "analysis/DrawingLayers.h"
#include "editing/LeadMatch.h"
#include "model/AnalysisResult.h"
#include "tests/editing/WarpedDouble.h"
#include "tests/support/WavFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace leadmatchtaketest
{
AnalysisResult spectrumOf(const std::vector<float>& samples, double rate, double offset)
{
    AnalysisResult r;
    r.offset = offset;
    r.length = static_cast<double>(samples.size()) / rate;
    r.spectrum = std::make_shared<std::vector<uint8_t>>(spectrumBytes(samples, rate, {}, kSpectrumLevelsKept));
    return r;
}

TEST(LeadMatchTake, AWarpedAndDetunedDoubleMapsOntoItsLead)
{
    svtest::WavData wav;
    const std::string path = std::string(SV_SHARED_DIR) + "/fixtures/takes/vocadito_10.wav";
    ASSERT_TRUE(svtest::readWav(path, wav)) << path;
    constexpr double rate = 0.985, delay = 0.06, offset = 12.0;
    const auto dbl = svtest::warpedDouble(wav.samples, wav.sampleRate, rate, delay);
    // Both on the timeline from 12 s.
    const auto map = leadmatch::matchTimeMap(spectrumOf(dbl, wav.sampleRate, offset),
                                             spectrumOf(wav.samples, wav.sampleRate, offset));
    ASSERT_FALSE(map.empty());

    // Judged where the take is loud (sung), by 10 ms frames of the double.
    size_t judged = 0, within = 0;
    double worst = 0.0;
    for (size_t t = 0; t < map.size(); ++t)
    {
        const double d = 0.01 * static_cast<double>(t);
        const double leadTime = rate * (d - delay);
        if (leadTime < 0.0)
            continue; // (before the lead's start: no sample index to convert)
        const auto at = static_cast<size_t>(leadTime * wav.sampleRate);
        if (at + 441 >= wav.samples.size())
            continue;
        double energy = 0.0;
        for (size_t k = at; k < at + 441; ++k)
            energy += wav.samples[k] * wav.samples[k];
        if (std::sqrt(energy / 441.0) < 0.02)
            continue;
        ++judged;
        const double error = std::abs(map[t] - offset - leadTime);
        worst = std::max(worst, error);
        if (error <= 0.02)
            ++within;
    }
    ASSERT_GT(judged, 200u);
    EXPECT_GE(static_cast<double>(within) / static_cast<double>(judged), 0.95)
        << within << " of " << judged << " sung frames within 20 ms; worst " << worst << " s";
}
} // namespace leadmatchtaketest
