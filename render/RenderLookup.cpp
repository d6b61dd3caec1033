/*
 * Reads a render back one sample at a time and turns it into a harmony voice's output. The voice
 * look-up first moves the index back by wobble and delay, then finds the span that sets the
 * envelope, and only then asks the piece look-up for the difference to add to the take. Both
 * searches share one scheme: the caller's hint counts the entries already over at the index, so it
 * is checked first, searched anew if wrong, and stepped forward if behind.
 */
#include "render/RenderLookup.h"

#include <algorithm>
#include <cmath>

namespace
{
int64_t pieceEnd(const Retuned::Piece& piece) noexcept
{
    return piece.start + static_cast<int64_t>(piece.samples.size());
}
} // namespace

float pieceSampleAt(const std::vector<std::shared_ptr<Retuned::Piece>>& pieces, int64_t index, size_t& hint) noexcept
{
    const size_t n = pieces.size();
    if (n == 0)
        return 0.0f;

    // A hint is right so far when the piece before it has ended, since ends ascend. The bound on n
    // comes first, so a hint left from a longer list is never used as an index.
    const bool keep = hint <= n && ((hint == 0 && pieceEnd(*pieces[0]) > index) ||
                                    (hint > 0 && pieceEnd(*pieces[hint - 1]) <= index));
    if (!keep)
        hint = static_cast<size_t>(std::partition_point(pieces.begin(), pieces.end(),
                                                        [index](const auto& p) { return pieceEnd(*p) <= index; }) -
                                   pieces.begin());

    // With pieces [0, 100) and [200, 300), index 300 and hint 1, the hint is kept and steps to 2,
    // which equals n: no piece is left.
    while (hint < n && pieceEnd(*pieces[hint]) <= index)
        ++hint;
    if (hint == n)
        return 0.0f;
    const auto& piece = *pieces[hint];
    // In a gap the hint already names the next piece, so the walk need not start over when the
    // index gets there.
    if (piece.start > index)
        return 0.0f;
    return piece.samples[static_cast<size_t>(index - piece.start)];
}

void renderedSamplesAt(const Retuned& render, int64_t index, size_t& hint, float& first, float& second) noexcept
{
    first = second = pieceSampleAt(render.pieces, index, hint);
    if (hint >= render.pieces.size())
        return;
    const auto& piece = *render.pieces[hint];
    // A difference of 0 can also occur inside a piece, so the start decides whether the index lies
    // in a gap.
    if (first == 0.0f && piece.start > index)
        return;
    const int64_t offset = index - piece.start;
    if (offset >= 0 && offset < static_cast<int64_t>(piece.other.size()))
        second = piece.other[static_cast<size_t>(offset)];
}

float renderedSampleAt(const HarmonyMix::Voice& voice, int64_t index, size_t& pieceHint, size_t& spanHint,
                       bool offline) noexcept
{
    // 1. The wobble: a slowly moving delay, whole samples off the index and
    // the fraction kept for the interpolation below.
    double fraction = 0.0;
    if (voice.wobble != nullptr && !voice.wobble->empty() && voice.samplesPerFrame > 0.0)
    {
        const auto& w = *voice.wobble;
        const double x = static_cast<double>(index) / voice.samplesPerFrame;
        const auto j = static_cast<size_t>(std::floor(std::max(x, 0.0)));
        double b = 0.0;
        if (j + 1 < w.size())
            b = w[j] + (x - static_cast<double>(j)) * (w[j + 1] - w[j]);
        else
            b = w.back();
        // Floor keeps the fraction in [0, 1) for negative delays too: 2.25 gives 2 and 0.25, -0.75
        // gives -1 and 0.25.
        const double whole = std::floor(b);
        index -= static_cast<int64_t>(whole);
        fraction = b - whole;
    }

    // 2., 3. The take and the fixed delay.
    if (voice.render == nullptr || voice.render->audio == nullptr)
        return 0.0f;
    const auto& render = *voice.render;
    const auto& base = *render.audio; // harmony renders carry no second buffer
    index -= voice.delaySamples;
    if (index < 0 || index >= static_cast<int64_t>(base.size()))
        return 0.0f;

    // 4. The span at or after the index (with its fade-out).
    const auto& spans = voice.spans;
    if (spans.empty())
        return 0.0f;
    const int64_t d = voice.fadeSamples;
    size_t s = spanHint;
    if (s > spans.size() || (s > 0 && index < spans[s - 1].second + d))
        s = static_cast<size_t>(
            std::partition_point(spans.begin(), spans.end(),
                                 [index, d](const auto& span) { return span.second + d <= index; }) -
            spans.begin());
    while (s < spans.size() && index >= spans[s].second + d)
        ++s;
    spanHint = s;
    if (s == spans.size())
        return 0.0f;

    // 5. The envelope.
    const int64_t a = spans[s].first;
    const int64_t e = spans[s].second;
    double g = 1.0;
    // The fades lie outside the span. For span [1000, 2000) and a fade of 100, index 950 gets 0.5
    // and index 2025 gets 0.75. With a fade of 0 neither division is reached.
    if (index < a - d)
        return 0.0f;
    if (index < a)
        g = static_cast<double>(index + d - a) / static_cast<double>(d);
    else if (index >= e)
        g = 1.0 - static_cast<double>(index - e) / static_cast<double>(d);

    // 6., 7. The voice: the take plus the render's difference, and the
    // fractional wobble between this sample and the one before it.
    float first = 0.0f, second = 0.0f;
    renderedSamplesAt(render, index, pieceHint, first, second);
    double h = static_cast<double>(base[static_cast<size_t>(index)]) + first;
    if (fraction > 0.0 && index > 0)
    {
        // The sample before may belong to the previous piece, so it is looked up with a copy of
        // the hint one step back, and the caller's hint stays put.
        size_t earlierHint = pieceHint > 0 ? pieceHint - 1 : 0;
        const double previous = static_cast<double>(base[static_cast<size_t>(index - 1)]) +
                                pieceSampleAt(render.pieces, index - 1, earlierHint);
        h += fraction * (previous - h);
    }

    // 8. The gain.
    return static_cast<float>(h * g * (offline ? voice.gainIgnoringSolo : voice.gain));
}
