#pragma once

// The trait curves the lead Retuner measures of a take while it renders. The
// analysis's lanes and the window read them beside the render, so the record
// lives below both; the Retuner names it `Retuner::Traits`.

#include <vector>

struct AnalysisResult;

/** The take's trait curves, one value per 10 ms frame, NaN where not
    measured. Immutable once published. */
struct RetunerTraits
{
    const AnalysisResult* result = nullptr; // the result the curves belong to (compare with yours)
    std::vector<float> harmonicity;         // harmonics-to-noise ratio, dB
    std::vector<float> cepstralPeak;        // cepstral peak prominence, dB
    std::vector<float> ring;                // 2.5..4 kHz share of the power, dB
    std::vector<float> brightness;          // mean frequency over the pitch, octaves
    std::vector<float> harmonicTilt;        // harmonics 2..5 against the first, dB
};
