#pragma once

// Synthetic inputs of the take traits with known answers: a result whose f0
// line, harmonics layer and spectrum layer are written byte by byte, and the
// Retuner's trait curves for it.

#include "model/AnalysisResult.h"
#include "render/Retuner.h"
#include "voicelib/notes/Units.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace traitstest
{

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

/** Harmonics bytes of one frame whose levels fall by `tilt` dB per octave
    from the strongest, harmonic `strongest` (those below it absent), as the
    harmonics layer writes a loud frame: 255 at the strongest, 0 from 40 dB
    below. */
inline std::vector<uint8_t> tiltedHarmonics(double tilt, int strongest = 1)
{
    std::vector<uint8_t> bytes(32, 0);
    for (int k = strongest; k <= 32; ++k)
    {
        const double db = tilt * std::log2(static_cast<double>(k) / strongest);
        const double b = std::round((db + 40.0) / 40.0 * 255.0);
        bytes[static_cast<size_t>(k - 1)] = b > 0.0 ? static_cast<uint8_t>(std::min(b, 255.0)) : 0;
    }
    return bytes;
}

/** One spectrum column: every band at `bodyDb`, the ring bands 134..147 at
    `ringDb` (dB against the reference, -60..0). */
inline std::vector<uint8_t> spectrumColumn(double bodyDb, double ringDb)
{
    const auto byteOf = [](double db) { return static_cast<uint8_t>(std::lround((db + 60.0) / 60.0 * 255.0)); };
    std::vector<uint8_t> column(200, byteOf(bodyDb));
    for (size_t j = 134; j <= 147; ++j)
        column[j] = byteOf(ringDb);
    return column;
}

/** A result of `seconds` with one f0 value per 10 ms frame from `hz(i)` (0 =
    unvoiced), every voiced frame carrying `harmonics` and every spectrum
    column `column` (each layer left empty when its bytes are). */
inline std::shared_ptr<AnalysisResult> makeResult(double seconds, const std::function<double(size_t)>& hz,
                                                  const std::vector<uint8_t>& harmonics = {},
                                                  const std::vector<uint8_t>& column = {})
{
    static int64_t nextId = 1000;
    auto r = std::make_shared<AnalysisResult>();
    r->id = ++nextId;
    r->length = seconds;
    const size_t frames = static_cast<size_t>(std::floor(seconds / voice::kFrameSeconds)) + 1;
    r->f0.resize(frames);
    for (size_t i = 0; i < frames; ++i)
        r->f0[i] = static_cast<float>(hz(i));
    if (!harmonics.empty())
    {
        r->harmonics = std::make_shared<std::vector<uint8_t>>(frames * 32, 0);
        for (size_t i = 0; i < frames; ++i)
            if (r->f0[i] > 0.0f)
                std::copy(harmonics.begin(), harmonics.end(),
                          r->harmonics->begin() + static_cast<std::ptrdiff_t>(i * 32));
    }
    if (!column.empty())
    {
        const size_t columns = static_cast<size_t>(std::floor(seconds / 0.005)) + 1;
        r->spectrum = std::make_shared<std::vector<uint8_t>>();
        for (size_t c = 0; c < columns; ++c)
            r->spectrum->insert(r->spectrum->end(), column.begin(), column.end());
    }
    return r;
}

/** A note of the result (take seconds). */
inline voice::Note note(double start, double length, int32_t key = 60)
{
    voice::Note n;
    n.start = start;
    n.length = length;
    n.key = key;
    n.pitch = key;
    return n;
}

/** Trait curves of `frames` frames for `result`, each frame of each curve
    from `value(curve, frame)` (curve 0 harmonicity .. 4 harmonic tilt). */
inline std::shared_ptr<Retuner::Traits> makeTraits(const AnalysisResult* result, size_t frames,
                                                   const std::function<float(int, size_t)>& value)
{
    auto t = std::make_shared<Retuner::Traits>();
    t->result = result;
    std::vector<float>* curves[] = { &t->harmonicity, &t->cepstralPeak, &t->ring, &t->brightness, &t->harmonicTilt };
    for (int c = 0; c < 5; ++c)
    {
        curves[c]->resize(frames);
        for (size_t k = 0; k < frames; ++k)
            (*curves[c])[k] = value(c, k);
    }
    return t;
}

/** Trait curves of the result's length with one constant per curve. */
inline std::shared_ptr<Retuner::Traits> constantTraits(const AnalysisResult& result, float hnr, float cpp = 20.0f,
                                                       float ring = -20.0f, float brightness = 2.0f,
                                                       float tilt = -10.0f)
{
    const float values[] = { hnr, cpp, ring, brightness, tilt };
    const size_t frames = static_cast<size_t>(result.length / voice::kFrameSeconds) + 1;
    return makeTraits(&result, frames, [&](int c, size_t) { return values[c]; });
}

} // namespace traitstest
