/*
 * Runs the context model over a log-mel of any length by feeding it overlapping windows of fixed
 * size and joining the part kept from each. ctxInChunks reorders the band-major input to
 * frame-major, passes each value through ctxGridValue and copies the kept frames of the three
 * heads into place. Input or output of the wrong size throws.
 */
#include "voicelib/ctx/CtxPasses.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace voice
{

float ctxGridValue(float logMel)
{
    // Rounds to the nearest of the steps 0 to 255: an input of 0 gives 197.2, so step 197, which
    // reads back as about -0.012.
    double q = std::floor((static_cast<double>(logMel) + 11.6) / 15.0 * 255.0 + 0.5);
    q = std::clamp(q, 0.0, 255.0); // also takes -inf and +inf to the ends
    // NaN passes through the clamp unchanged, so it needs its own test; it ends as -11.6.
    if (std::isnan(q))
        q = 0.0;
    return static_cast<float>(q / 255.0 * 15.0 - 11.6);
}

CtxHeads ctxInChunks(const CtxModel& ctx, const std::vector<float>& mel, size_t frames,
                     const std::function<void(double)>& progress)
{
    // The division comes first so that a huge frame count is refused even if the product beside it
    // would wrap.
    if (frames > mel.size() / kCtxBands || mel.size() != frames * kCtxBands)
        throw std::runtime_error("ctxInChunks: the log-mel is not 128 bands of the frames");

    CtxHeads heads;
    heads.frames = frames;
    heads.pitch.assign(frames * kCtxPitchBins, 0.0f);
    heads.notes.assign(frames * kCtxNoteValues, 0.0f);
    heads.intended.assign(frames * kCtxIntended, 0.0f);
    if (frames == 0)
        return heads;

    const size_t chunks = (frames + kCtxKeep - 1) / kCtxKeep;
    std::vector<float> input(kCtxChunk * kCtxBands);
    size_t done = 0;
    for (size_t s = 0; s < frames; s += kCtxKeep)
    {
        // A later s is at least kCtxKeep, so the subtraction cannot wrap. With 3000 frames the
        // second chunk has s = 1536 and w = 1280: 1720 real frames go in, and 1464 are kept from
        // window frame 256 on.
        const size_t w = s == 0 ? 0 : s - kCtxLead;
        // Frame-major input: the 128 bands of a window frame side by side.
        std::fill(input.begin(), input.end(), kCtxPad);
        const size_t real = std::min(kCtxChunk, frames - w);
        for (size_t b = 0; b < kCtxBands; ++b)
        {
            const float* row = mel.data() + b * frames + w;
            for (size_t j = 0; j < real; ++j)
                input[j * kCtxBands + b] = ctxGridValue(row[j]);
        }

        const auto out = ctx(input);
        if (out.size() != 3 || out[0].size() != kCtxChunk * kCtxPitchBins ||
            out[1].size() != kCtxChunk * kCtxNoteValues || out[2].size() != kCtxChunk * kCtxIntended)
            throw std::runtime_error("ctxInChunks: the model's outputs are not the three heads of a chunk");

        const size_t from = s - w;
        const size_t keep = std::min(frames - s, kCtxKeep);
        auto copyHead = [&](const std::vector<float>& head, std::vector<float>& into, size_t width) {
            std::copy_n(head.begin() + static_cast<std::ptrdiff_t>(from * width), keep * width,
                        into.begin() + static_cast<std::ptrdiff_t>(s * width));
        };
        copyHead(out[0], heads.pitch, kCtxPitchBins);
        copyHead(out[1], heads.notes, kCtxNoteValues);
        copyHead(out[2], heads.intended, kCtxIntended);

        ++done;
        if (progress)
            progress(static_cast<double>(done) / static_cast<double>(chunks));
    }
    return heads;
}

} // namespace voice
