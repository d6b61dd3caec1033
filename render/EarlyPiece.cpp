/*
 * Finds the frames of a segment whose curve keys differ from those of the heard sound, renders
 * them alone and lays the result over the heard difference. earlyRange makes the choice, with
 * edgeAt looking outward from each end of the changed run; renderEarlyPiece then expects that
 * range to lie inside the segment. Samples and keys are built over the same range, so a later
 * comparison sees what the piece really plays. The shared scale cache is only read, under its
 * mutex, and rendering runs with that mutex released.
 */
#include "render/EarlyPiece.h"

#include "render/FrameSlice.h"
#include "render/RenderLookup.h"
#include "voicelib/retune/SegmentRender.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace
{
using Range = std::pair<int64_t, int64_t>;

constexpr int64_t margin = 20;   // frames around the changed run: 200 ms
constexpr int64_t pauseReach = 40; // frames from the changed run a pause may lie: 400 ms

// The edge of the neighbourhood on one side of the changed run: the middle of
// the unvoiced run nearest to `margin` frames out, looked for from 2 to
// `pauseReach` frames out and within [lo, hi); `margin` frames out when
// there is none. `step` is -1 before the run (from `from` down), +1 after it.
int64_t edgeAt(int64_t from, int step, int64_t lo, int64_t hi, const std::vector<double>& sourceHz)
{
    const auto at = [&](int64_t d) { return from + step * d; };
    // Frames outside the pitch curve do not count as unvoiced, so no pause is found there. The
    // negated test also takes NaN as unvoiced.
    const auto unvoiced = [&](int64_t d) {
        const int64_t f = at(d);
        return f >= 0 && f < static_cast<int64_t>(sourceHz.size()) && !(sourceHz[static_cast<size_t>(f)] > 0.0);
    };
    const auto inside = [&](int64_t d) { return at(d) >= lo && at(d) < hi; };
    int64_t best = -1, bestDistance = 0;
    // Starting 2 frames out leaves at least one unchanged frame between the changed run and an
    // edge placed in a pause.
    int64_t d = 2;
    while (d <= pauseReach && inside(d))
    {
        if (!unvoiced(d))
        {
            ++d;
            continue;
        }
        int64_t g = d; // the pause runs from d to g frames out
        while (g + 1 <= pauseReach && inside(g + 1) && unvoiced(g + 1))
            ++g;
        // The middle is rounded outward: a pause 10 to 15 frames out gives 13, which is 7 from the
        // margin. A pause is measured only as far as pauseReach, so one from 30 to 60 counts as 30
        // to 40 and gives 35.
        const int64_t middle = (d + g + 1) / 2;
        // The scan moves outward and the test is strict, so of two equally good pauses the one
        // nearer the run wins.
        if (const int64_t distance = std::abs(middle - margin); best < 0 || distance < bestDistance)
        {
            best = middle;
            bestDistance = distance;
        }
        d = g + 1;
    }
    // The clamp may return hi itself, which suits the caller's exclusive end; it also holds the
    // plain margin inside a segment that ends sooner.
    return std::clamp(at(best >= 0 ? best : margin), lo, hi);
}

// Never blocks: the zero timeout only polls. valid() has to come first, since waiting on a future
// without shared state is undefined.
bool ready(const std::shared_future<std::shared_ptr<const std::vector<double>>>& f)
{
    return f.valid() && f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// The segment's own pitch-scale factors, when a finished computation holds them.
std::shared_ptr<const std::vector<double>> segmentFactors(ScaleCache& scales, const RenderSegment& segment,
                                                          uint64_t hash, const std::vector<double>& pitch)
{
    // The lock is held for the whole scan because other threads add and erase entries. get()
    // cannot block here, as ready() was tested in the same condition.
    const std::lock_guard<std::mutex> lock(scales.mutex);
    for (const auto& e : scales.entries)
        if (e.firstFrame == segment.first && e.endFrame == segment.end && e.inputHash == hash &&
            e.maskSlice == segment.edited && e.pitchSlice == pitch && ready(e.result))
        {
            try
            {
                // A stored failure is rethrown by get() and becomes null, so the early render goes
                // on without cached factors.
                return e.result.get();
            }
            catch (...)
            {
                return nullptr;
            }
        }
    return nullptr;
}
} // namespace

std::pair<int64_t, int64_t> earlyRange(const RenderSegment& segment, const std::vector<uint64_t>& heard,
                                       const std::vector<double>& sourceHz)
{
    const int64_t length = segment.end - segment.first;
    int64_t first = -1, last = -1;
    for (int64_t k = 0; k < length; ++k)
    {
        const auto f = static_cast<size_t>(segment.first + k);
        const uint64_t was = f < heard.size() ? heard[f] : 0;
        // Key 0 means unknown and counts as changed, even if the segment's own key were 0 too.
        // Unchanged frames between two changed ones stay in the run, since only its outermost
        // frames are kept.
        if (was != 0 && was == curveKey(segment, static_cast<size_t>(k)))
            continue;
        if (first < 0)
            first = segment.first + k;
        last = segment.first + k;
    }
    if (first < 0)
        return { 0, 0 };
    const int64_t a = edgeAt(first, -1, segment.first, segment.end, sourceHz);
    const int64_t b = edgeAt(last, +1, segment.first, segment.end, sourceHz);
    const int64_t start = std::min(a, first);
    const int64_t end = std::max(b, last + 1);
    // With no pause near, a single changed frame 100 gives 80 to 120, so 40 frames, and needs a
    // segment of at least 80.
    if (2 * (end - start) > length)
        return { 0, 0 };
    return { start, end };
}

HeardPiece renderEarlyPiece(const PieceInputs& inputs, size_t i, std::pair<int64_t, int64_t> range,
                            const Retuned& heard, const std::vector<uint64_t>& heardKeys, ScaleCache& scales,
                            const voice::retune::ParallelFor* executor)
{
    const RenderSegment& segment = inputs.segments[i];
    const std::vector<float>& w = *inputs.working;
    const std::vector<float>& a = *inputs.audio;
    const auto wSize = static_cast<int64_t>(w.size());
    const int64_t s0 = std::llround(inputs.hop * static_cast<double>(segment.first));
    const int64_t e0 = std::min<int64_t>(std::llround(inputs.hop * static_cast<double>(segment.end)), wSize);
    // Frames become samples by the same rounding as in renderPiece, then are held inside the
    // segment, so that the offsets from s0 below stay within the piece.
    const int64_t ns = std::max<int64_t>(std::llround(inputs.hop * static_cast<double>(range.first)), s0);
    const int64_t ne = std::min<int64_t>(std::llround(inputs.hop * static_cast<double>(range.second)), e0);

    HeardPiece out;
    out.first = segment.first;
    // An empty range returns a null piece and no keys, with only the first frame set.
    if (s0 >= e0 || ns >= ne)
        return out;

    // The renderer's inputs over the range, and the segment's own factors
    // sliced to it when they are there.
    const int64_t k0 = range.first - segment.first, k1 = range.second - segment.first;
    const std::vector<double> pitch = sliceFrames(inputs.sourceHz, range.first, range.second);
    const std::vector<double> target = sliceFrames(segment.targetHz, k0, k1);
    const std::vector<double> formant = sliceFrames(segment.formantShift, k0, k1);
    const std::vector<double> level = sliceFrames(segment.levelChange, k0, k1);
    const std::vector<unsigned char> mask = sliceFrames(segment.edited, k0, k1);
    const bool stereoInputs = inputs.workingLeft && inputs.workingRight;
    std::vector<double> scale;
    {
        const std::vector<double> segmentPitch = sliceFrames(inputs.sourceHz, segment.first, segment.end);
        // The hash covers the whole segment, not the range, and takes the same arguments as in
        // renderPiece; otherwise the cached entry would never match.
        const uint64_t hash = pieceKey(s0, e0, &w, &a, stereoInputs ? inputs.workingLeft.get() : nullptr,
                                       stereoInputs ? inputs.workingRight.get() : nullptr);
        if (const auto factors = segmentFactors(scales, segment, hash, segmentPitch);
            factors != nullptr && factors->size() == segmentPitch.size())
            scale = sliceFrames(*factors, k0, k1);
    }
    // Renders the range of one working channel and subtracts the received channel at the same
    // samples, leaving a difference to add to the take.
    const auto render = [&](const std::vector<float>& x, const std::vector<float>& from) {
        std::vector<float> y = voice::retune::renderSegment(x.data() + ns, static_cast<size_t>(ne - ns),
                                                            inputs.sampleRate, pitch, target, mask, nullptr, &formant,
                                                            &level, scale.empty() ? nullptr : &scale,
                                                            inputs.formant.get(), executor);
        for (size_t k = 0; k < y.size(); ++k)
            y[k] -= from[static_cast<size_t>(ns) + k];
        return y;
    };
    std::vector<float> first, second;
    // Tested over the range alone, so an early piece may render the mid only where the whole
    // segment needs both channels.
    if (stereoInputs && needsTwoChannels(*inputs.workingLeft, *inputs.workingRight, ns, ne, inputs.sampleRate))
    {
        first = render(*inputs.workingLeft, *inputs.left);
        second = render(*inputs.workingRight, *inputs.right);
    }
    else
        first = render(w, a);

    // The segment's range: the heard difference, the new one inside the
    // range with a 10 ms crossfade at each of its edges.
    auto piece = std::make_shared<Retuned::Piece>();
    piece->start = s0;
    piece->samples.resize(static_cast<size_t>(e0 - s0));
    // Both channels are kept for any stereo take, even when only the mid is rendered, because the
    // heard sound around the range may differ between them.
    if (stereoInputs)
        piece->other.resize(piece->samples.size());
    const double fade = std::max(1.0, std::round(inputs.hop));
    size_t hint = 0;
    for (int64_t n = s0; n < e0; ++n)
    {
        float was = 0.0f, wasOther = 0.0f;
        renderedSamplesAt(heard, n, hint, was, wasOther);
        float now = was, nowOther = wasOther;
        if (n >= ns && n < ne)
        {
            const auto k = static_cast<size_t>(n - ns);
            // The half sample makes both ends symmetric. With a hop of 441 the weight starts at
            // 0.5 / 441, about 0.001, and reaches 1 after 441 samples; a range shorter than two
            // fades never gets there.
            const double edge = static_cast<double>(std::min(n - ns, ne - 1 - n)) + 0.5;
            const float weight = static_cast<float>(std::min(1.0, edge / fade));
            const float newFirst = k < first.size() ? first[k] : 0.0f;
            // Samples missing from a short render count as no difference. A render of the mid
            // alone gives both channels the same difference, which leaves the side of the take as
            // it was.
            const float newSecond = second.empty() ? newFirst : (k < second.size() ? second[k] : 0.0f);
            now = was + weight * (newFirst - was);
            nowOther = wasOther + weight * (newSecond - wasOther);
        }
        const auto at = static_cast<size_t>(n - s0);
        // One NaN or infinity would otherwise reach playback; zero plays the take as received at
        // that sample.
        piece->samples[at] = std::isfinite(now) ? now : 0.0f;
        if (stereoInputs)
            piece->other[at] = std::isfinite(nowOther) ? nowOther : 0.0f;
    }

    out.piece = std::move(piece);
    out.keys.resize(static_cast<size_t>(segment.end - segment.first));
    for (int64_t f = segment.first; f < segment.end; ++f)
    {
        const auto k = static_cast<size_t>(f - segment.first);
        // Outside the range the heard keys are carried over with the heard samples, and 0 stands
        // where none is known.
        if (f >= range.first && f < range.second)
            out.keys[k] = curveKey(segment, k);
        else
            out.keys[k] = static_cast<size_t>(f) < heardKeys.size() ? heardKeys[static_cast<size_t>(f)] : 0;
    }
    return out;
}
