/*
 * Scores each frame's pitch bins by their harmonics and writes a bump of activations around the
 * best one. Building the model works out the mel scale and every bin's frequency once; each call
 * then undoes the log, scores, refines and writes, frame by frame. The returned function shares
 * ownership of that constant model, and scratch buffers are local to the call, so nothing carries
 * over between calls.
 */
#include "tools/voicetool/StandInPitch.h"

#include "voicelib/frontend/LogMel.h"
#include "voicelib/pitch/PitchBins.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace voicetool
{
namespace
{

struct StandIn
{
    voice::MelConfig config;
    double melLow = 0.0;
    double melStep = 0.0;
    std::vector<double> binHz;

    StandIn()
    {
        melLow = 2595.0 * std::log10(1.0 + config.minHz / 700.0);
        const double melHigh = 2595.0 * std::log10(1.0 + config.maxHz / 700.0);
        melStep = (melHigh - melLow) / (config.bands + 1);
        for (size_t b = 0; b < voice::kPitchBins; ++b)
            binHz.push_back(voice::centsToHz(voice::binCents(static_cast<double>(b))));
    }

    // Linear magnitude at f, interpolated between band centres (band b peaks
    // at mel point b + 1).
    static double at(const std::vector<double>& bands, double position)
    {
        if (position < 0.0 || position > static_cast<double>(bands.size() - 1))
            return 0.0;
        const auto i = static_cast<size_t>(position);
        const double f = position - static_cast<double>(i);
        return i + 1 < bands.size() ? bands[i] + f * (bands[i + 1] - bands[i]) : bands[i];
    }

    // The inverse of the band layout: minHz gives -1 and maxHz gives config.bands, both outside
    // the range where at() finds energy.
    double bandPosition(double hz) const { return (2595.0 * std::log10(1.0 + hz / 700.0) - melLow) / melStep - 1.0; }

    std::vector<float> operator()(const std::vector<float>& input, size_t frames) const
    {
        const auto bandCount = static_cast<size_t>(config.bands);
        if (input.size() != bandCount * frames)
            throw std::runtime_error("stand-in pitch model: the input is not 128 bands of the frames");
        std::vector<float> out(frames * voice::kPitchBins, 0.0f);
        std::vector<double> bands(bandCount);
        std::vector<double> score(voice::kPitchBins), share(voice::kPitchBins);
        for (size_t t = 0; t < frames; ++t)
        {
            // Input is band-major, so one frame's bands lie `frames` values apart. An input of
            // log(floor) comes back as zero.
            for (size_t b = 0; b < bandCount; ++b)
                bands[b] = std::max(0.0, std::exp(static_cast<double>(input[b * frames + t])) - config.floor);
            for (size_t c = 0; c < voice::kPitchBins; ++c)
            {
                score[c] = 0.0;
                share[c] = 0.0;
                const double f = binHz[c];
                if (f < 60.0 || f > 1100.0)
                    continue;
                double on = 0.0, between = 0.0, w = 1.0;
                // For a 200 Hz voice, candidate 400 is held down by the energy at 200 and 600,
                // halfway between its harmonics; candidate 100 meets 200 and 400 only at weights
                // 0.8 and 0.512, not 1 and 0.8.
                for (int h = 1; h * f < 4000.0 && h <= 12; ++h, w *= 0.8)
                {
                    on += w * at(bands, bandPosition(h * f));
                    between += w * at(bands, bandPosition((h - 0.5) * f));
                }
                score[c] = on - between;
                share[c] = on + between > 0.0 ? (on - between) / (on + between) : 0.0;
            }
            const size_t best = static_cast<size_t>(std::max_element(score.begin(), score.end()) - score.begin());
            // A silent frame has no positive score and keeps its row of zeros.
            if (!(score[best] > 0.0))
                continue;
            double centre = static_cast<double>(best);
            if (best > 0 && best + 1 < voice::kPitchBins)
            {
                const double l = score[best - 1], c = score[best], r = score[best + 1];
                const double curve = l - 2.0 * c + r;
                // Only a true peak is refined: scores 1, 3, 2 give curve -3 and move the centre up
                // by about 0.17 bin.
                if (curve < 0.0)
                    centre += std::clamp(0.5 * (l - r) / curve, -0.5, 0.5);
            }
            const double height = std::clamp(share[best], 0.0, 1.0);
            float* row = out.data() + t * voice::kPitchBins;
            // Signed, because best - 8 can fall below zero.
            for (int b = static_cast<int>(best) - 8; b <= static_cast<int>(best) + 8; ++b)
                if (b >= 0 && b < static_cast<int>(voice::kPitchBins))
                {
                    const double d = (b - centre) / 1.25;
                    row[b] = static_cast<float>(height * std::exp(-0.5 * d * d));
                }
        }
        return out;
    }
};

} // namespace

voice::FrameModel makeStandInPitchModel()
{
    auto model = std::make_shared<const StandIn>();
    return [model](const std::vector<float>& input, size_t frames) { return (*model)(input, frames); };
}

} // namespace voicetool
