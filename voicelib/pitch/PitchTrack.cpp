/*
 * Builds the unvoiced line first, then fills one posterior for the whole take from overlapping
 * model windows, and decodes it only when all windows are in. Because of that order, a voiced run
 * that crosses a window seam is still decoded as a single path.
 */
#include "voicelib/pitch/PitchTrack.h"

#include "voicelib/frontend/FrameMeasures.h"
#include "voicelib/frontend/LogMel.h"
#include "voicelib/pitch/PitchBins.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace voice
{
namespace
{

constexpr size_t kWindowFrames = 1024;
constexpr size_t kKeepFrames = 960;
constexpr size_t kLeftContext = 32;

} // namespace

Line rmsLine(const std::vector<float>& samples)
{
    const MelConfig config;
    const size_t frames = frameCount(samples.size(), config);
    const auto levels = frameRms(samples.data(), samples.size(), frames, 160, 1024);

    Line line;
    line.hop = 160.0 / 16000.0;
    line.frames.resize(frames);
    for (size_t k = 0; k < frames; ++k)
    {
        line.frames[k].time = static_cast<double>(k * 160) / 16000.0;
        line.frames[k].rms = levels[k];
    }
    return line;
}

Line trackRmvpe(const std::vector<float>& samples, const FrameModel& model, const LineDecode& decode,
                const std::function<void(double)>& progress, const std::vector<float>* mel)
{
    Line line = rmsLine(samples);
    const size_t frames = line.frames.size();
    const MelConfig config;
    const size_t bands = static_cast<size_t>(config.bands);

    // Declared outside the branch because mel may point to it until the windows are done.
    std::vector<float> computed;
    if (mel == nullptr)
    {
        computed = logMel(samples.data(), samples.size(), config, {});
        mel = &computed;
    }
    if (mel->size() != frames * bands)
        throw std::runtime_error("trackRmvpe: the log-mel does not fit the samples");
    if (progress)
        progress(0.15);

    struct Window
    {
        size_t start, from, to;
    };
    std::vector<Window> windows;
    if (frames <= kWindowFrames)
        windows.push_back({ 0, 0, frames });
    else
        for (size_t off = 0; off < frames; off += kKeepFrames)
        {
            // For 2000 frames the windows start at 0, 928 and 976 and keep frames 0 to 960, 960 to
            // 1920 and 1920 to 2000. The last would start at 1888 but is pulled back to 2000 -
            // 1024 = 976. The others also see at least 32 frames beyond the part they keep.
            const size_t start = std::min(frames - kWindowFrames, off > kLeftContext ? off - kLeftContext : 0);
            windows.push_back({ start, off, std::min(off + kKeepFrames, frames) });
        }

    std::vector<float> posterior(frames * kPitchBins, 0.0f);
    std::vector<float> input(bands * kWindowFrames);
    const float logFloor = static_cast<float>(std::log(1e-5));
    for (size_t w = 0; w < windows.size(); ++w)
    {
        const Window& win = windows[w];
        // Refilled for every window, so a short take is padded with the log floor and not with
        // leftovers.
        std::fill(input.begin(), input.end(), logFloor);
        const size_t n = win.start < frames ? std::min(frames - win.start, kWindowFrames) : 0;
        // The log-mel is band-major with rows of `frames` values, while the input has rows of
        // 1024, so each band is copied separately.
        for (size_t b = 0; b < bands; ++b)
            std::copy_n(mel->begin() + static_cast<std::ptrdiff_t>(b * frames + win.start), n,
                        input.begin() + static_cast<std::ptrdiff_t>(b * kWindowFrames));

        const auto out = model(input, kWindowFrames);
        if (out.size() < kWindowFrames * kPitchBins)
            throw std::runtime_error("trackRmvpe: the model's output is not the size expected");
        // The output is frame-major, and its row 0 is frame win.start of the take. Subtracting
        // that start finds the kept rows; the kept ranges adjoin, so every row of the posterior is
        // written once.
        std::copy(out.begin() + static_cast<std::ptrdiff_t>((win.from - win.start) * kPitchBins),
                  out.begin() + static_cast<std::ptrdiff_t>((win.to - win.start) * kPitchBins),
                  posterior.begin() + static_cast<std::ptrdiff_t>(win.from * kPitchBins));
        if (progress)
            progress(0.15 + 0.8 * static_cast<double>(w + 1) / static_cast<double>(windows.size()));
    }

    decodeLine(posterior, line, decode, 0.3);
    if (progress)
        progress(1.0);
    return line;
}

} // namespace voice
