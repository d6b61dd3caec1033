#include "views/SpectrumStrip.h"

#include "base/Settings.h"
#include "ui/Fonts.h"
#include "ui/HelpMarker.h"
#include "ui/Palette.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace
{
const double logRange = std::log(320.0);

const uint8_t* identityMap()
{
    static const auto table = [] {
        std::array<uint8_t, 256> t {};
        for (int i = 0; i < 256; ++i)
            t[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
        return t;
    }();
    return table.data();
}

/** An image's pixel from its spectrum layer's byte: round(255 x (b / 255)^1.6). */
const std::array<uint8_t, 256>& spectrogramCurve()
{
    static const auto curve = [] {
        std::array<uint8_t, 256> c {};
        for (int b = 0; b < 256; ++b)
            c[static_cast<size_t>(b)] =
                static_cast<uint8_t>(std::lround(255.0 * std::pow(static_cast<double>(b) / 255.0, 1.6)));
        return c;
    }();
    return curve;
}
} // namespace

SpectrumStrip::SpectrumStrip() = default;

bool SpectrumStrip::toneView()
{
    return Settings::instance().file->getBoolValue("spectrumTone", false);
}

float SpectrumStrip::yOfFrequency(double hz, float c, float d)
{
    return c - d * static_cast<float>(std::log(hz / 50.0) / logRange);
}

std::vector<juce::Image> SpectrumStrip::spectrogramImages(const std::vector<uint8_t>& spectrum)
{
    const auto& curve = spectrogramCurve();
    std::vector<juce::Image> images;
    const size_t columns = spectrum.size() / bins;
    // Made on the window's tick once per take (a 5-minute take: 12 MB of
    // pixels): every pixel is written, so the images are not cleared first,
    // and they are written a row of a block of columns at a time, each
    // block's columns read from the layer while they sit in the cache.
    constexpr int block = 64;
    for (size_t first = 0; first < columns; first += imageColumns)
    {
        const int n = static_cast<int>(std::min<size_t>(imageColumns, columns - first));
        juce::Image image(juce::Image::SingleChannel, n, bins, false);
        juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
        for (int x0 = 0; x0 < n; x0 += block)
        {
            const int x1 = std::min(x0 + block, n);
            const uint8_t* layer = spectrum.data() + (first + static_cast<size_t>(x0)) * bins;
            for (int j = 0; j < bins; ++j)
            {
                uint8_t* row = data.getLinePointer(bins - 1 - j);
                for (int x = x0; x < x1; ++x)
                    row[x * data.pixelStride] =
                        curve[layer[static_cast<size_t>(x - x0) * bins + static_cast<size_t>(j)]];
            }
        }
        images.push_back(image);
    }
    return images;
}

bool SpectrumStrip::keepsPictures(const AnalysisResult* shown, const AnalysisResult* next, const void* picturedLayer)
{
    const bool sameTake = shown != nullptr && next != nullptr && next->id != 0 && next->id == shown->id;
    return sameTake && next->spectrum.get() == picturedLayer;
}

void SpectrumStrip::setResult(std::shared_ptr<const AnalysisResult> newResult, TimeAnchors newAnchors)
{
    // Made for another take or another layer only: a result that only
    // carries new notes (an edit's rebuild) keeps them.
    if (!keepsPictures(result.get(), newResult.get(), picturedLayer))
    {
        const auto* layer = newResult != nullptr ? newResult->spectrum.get() : nullptr;
        spectrogram = layer != nullptr ? spectrogramImages(*layer) : std::vector<juce::Image> {};
        picturedLayer = layer;
    }
    result = std::move(newResult);
    anchors = std::move(newAnchors);
    envelopeImages.clear();
    envelopeResult = nullptr;
    pathsResult = nullptr;
    linesResult = nullptr;
    repaint();
}

void SpectrumStrip::followRoll(const RollViewState& state)
{
    const TimeAxis& roll = state.axis;
    const bool view = !synced || roll.startSec != axis.startSec || roll.pxPerSec != axis.pxPerSec;
    const double old = axis.playhead;
    const bool moved = roll.playhead != axis.playhead || roll.playing != axis.playing;
    axis = roll;
    synced = true;
    if (view)
        repaint();
    else if (moved)
    {
        repaintColumn(old);
        repaintColumn(roll.playhead);
    }
}

void SpectrumStrip::repaintColumn(double playhead)
{
    const int x = static_cast<int>(std::floor(TimeAxis::namesWidth + (playhead - axis.startSec) * axis.pxPerSec));
    const int from = std::max(x - 7, 0);
    const int to = std::min(getWidth(), x + 8);
    if (to > from)
        repaint(from, 0, to - from, getHeight());
}

bool SpectrumStrip::hasHarmonics() const
{
    return result != nullptr && !result->harmonics->empty();
}

void SpectrumStrip::resized()
{
    helpText(-1);
}

juce::String SpectrumStrip::helpTitle(int type, bool tone)
{
    switch (type)
    {
    case 0: return "Vibrato";
    case 1: return "Air";
    case 2: return "Tone";
    case 3: return "Ring";
    case 4: return "This take, and you usually";
    case 5: return "The lanes: your voice over time";
    case 100: return tone ? "Tone" : "Harmonics and envelope";
    default: return {};
    }
}

juce::String SpectrumStrip::helpBody(int type, bool tone)
{
    const auto t = [](const char* s) { return juce::String::fromUTF8(s); };
    switch (type)
    {
    case 0:
        return t("The fast wave in each note's pitch about its centre, as the Vibrato slider leaves it. Over notes "
                 "with room: its rate in Hz and its depth in cents either side. Most singers sit near 5\xe2\x80\x93"
                 "7 Hz and \xc2\xb1"
                 "30\xe2\x80\x93"
                 "60 cents.");
    case 1:
        return t("How breathy the voice is: the noise in it against its harmonics (the harmonics-to-noise ratio). "
                 "Higher is breathier. A whisper fills the lane, a clean, pressed tone leaves it near empty.");
    case 2:
        return t("How bright or dark the voice is: how fast the harmonics fall off up the spectrum (the spectral "
                 "tilt). Higher is brighter: more of the voice up high, the sound forward and edgy. Lower is darker, "
                 "rounder, more in the chest.");
    case 3:
        return t("The singer's formant: how much of the voice sits around 2.4\xe2\x80\x93"
                 "3.6 kHz, where it "
                 "carries over a band and cuts through a mix without being louder. Higher is more ring. Trained "
                 "voices keep it up through a phrase.");
    case 4:
        return t("The dashed line is this take's average. The dotted line is you, usually: your average over the "
                 "takes this plugin has heard (a solo voice, 5 s or longer), kept in Sorvane Voriz's folder in "
                 "your data folder (~/.local/share). Where the two part, this take differs from how you usually sing.");
    case 5:
        return "Vibrato: " + helpBody(0, tone) + "\n\nAir: " + helpBody(1, tone) + "\n\nTone: " + helpBody(2, tone) +
               "\n\nRing: " + helpBody(3, tone) + "\n\nThe lines across a lane: " + helpBody(4, tone);
    case 100:
        if (!tone)
            return t("The voice's spectrum on the roll's time: 50 Hz at the foot, 16 kHz at the top, louder "
                     "brighter. Harmonics draws it as it is, each harmonic a line, the fundamental in ochre; the "
                     "formants are where the lines are bright, breath and sibilants the haze up high. Envelope draws "
                     "the same strength read through the harmonics with the pitch taken out, so two notes' vowel and "
                     "colour compare whatever their pitch.");
        return t("How your voice sounds, note by note: under each note its overtones, the 1st to the 10th, as thin "
                 "lines (each against the note's strongest, 40 dB tall); a bright voice keeps its high overtones up, "
                 "a dark one lets them fall, a full one has a strong fundamental. The short tick across each line "
                 "is what you compare with: this take's average, your usual (the takes the plug-in has heard), or a "
                 "take you chose with Use this take as reference. Each note is held against the same vowel where "
                 "that was sung often enough (an \xe2\x80\x9c"
                 "a\xe2\x80\x9d is brighter than an \xe2\x80\x9cu\xe2"
                 "\x80\x9d in anyone's voice), the vowel shown faint before the word; else against all the notes. "
                 "The word under the note says what moved most, 3 dB or more: brighter or darker (the 6th to 10th), "
                 "fuller or thinner (the 1st to 3rd); alike otherwise. Point at a note for the difference drawn out "
                 "and its numbers:\nRinging: the energy at 2.5\xe2\x80\x93"
                 "4 kHz, where a singer's formant "
                 "rings, over all of it (dB). Pressed: the overtones 2\xe2\x80\x93"
                 "5 over the fundamental (dB); a "
                 "pushed sound has a weak fundamental. Clear: how clearly the voice repeats itself against its "
                 "noise (CPP, dB); breath lowers it. Breathy: the air in the voice, from its harmonics-to-noise "
                 "ratio (%). Bright: where the sound's weight sits above the note (octaves). Steady: how much the "
                 "pitch and the level shake from one 10 ms to the next (cents, dB), the vibrato left out. Vibrato: "
                 "its rate (Hz) and depth (cents) where the pitch swings regularly.\nCompare takes recorded the "
                 "same way: another microphone or EQ moves Ringing and Bright too.");
    default: return {};
    }
}

void SpectrumStrip::helpText(int type)
{
    if (type == helpShown)
        return;
    helpShown = type;
    repaint();
    if (!onHelp)
        return;
    juce::Rectangle<int> area;
    if (type >= 0 && type <= 5)
        area = { 0, 0, 0, 1 };
    else if (type == 100)
    {
        const int left = static_cast<int>(std::floor(helpMarker.getX()));
        area = { left, 0, static_cast<int>(std::ceil(helpMarker.getRight())) - left, 1 };
    }
    const bool tone = toneView();
    onHelp(helpTitle(type, tone), helpBody(type, tone), area);
}

std::vector<SpectrumStrip::ImageDraw> SpectrumStrip::imageDraws(int width, double a, double s, float rowHeight) const
{
    std::vector<ImageDraw> draws;
    const double offset = result->offset;
    if (anchors.size() < 2)
    {
        const float left = axis.xOf(offset + a - 0.5 * s);
        const float columnWidth = static_cast<float>(s * axis.pxPerSec);
        const float right = left + columnWidth * static_cast<float>(width);
        if (right < TimeAxis::namesWidth || left > static_cast<float>(getWidth()))
            return draws;
        // Drawn inside its own columns: an image's alpha is laid over the
        // whole clip it is given, and a zoomed-out take draws thirty of them.
        draws.push_back({ juce::Rectangle<float>(left, 0.0f, right - left, static_cast<float>(getHeight()))
                              .getSmallestIntegerContainer(),
                          juce::AffineTransform::scale(columnWidth, rowHeight).translated(left, 2.0f) });
        return draws;
    }
    const double spanEnd = a + static_cast<double>(width) * s;
    for (size_t k = 1; k < anchors.size(); ++k)
    {
        const auto [h, l] = anchors[k - 1];
        const auto [m, o] = anchors[k];
        if (!(h < m) || o <= l || o < a || l > spanEnd)
            continue;
        const int x0 =
            std::max(static_cast<int>(std::lround(axis.xOf(offset + h))), static_cast<int>(TimeAxis::namesWidth));
        const int x1 = std::min(static_cast<int>(std::lround(axis.xOf(offset + m))), getWidth());
        if (x1 - x0 < 1)
            continue;
        const double stretch = (m - h) / (o - l);
        const float left =
            static_cast<float>(TimeAxis::namesWidth + axis.pxPerSec * ((a - l) * stretch + offset + h - axis.startSec));
        draws.push_back({ { x0, 0, x1 - x0, getHeight() },
                          juce::AffineTransform::scale(static_cast<float>(s * stretch * axis.pxPerSec), rowHeight)
                              .translated(left, 2.0f) });
    }
    return draws;
}

namespace
{
/** Steps from n1 towards n2 in `steps` whole steps, spreading the remainder
    as a line drawer does: the renderer's way of walking the source
    positions of a row of destination pixels, 1/256 px apiece. */
struct SourceSteps
{
    SourceSteps(int n1, int n2, int steps, int offset) : count(steps), n(n1 + offset)
    {
        step = (n2 - n1) / count;
        remainder = modulo = (n2 - n1) % count;
        if (modulo <= 0)
        {
            modulo += count;
            remainder += count;
            --step;
        }
        modulo -= count;
    }
    int next()
    {
        const int now = n;
        modulo += remainder;
        n += step;
        if (modulo > 0)
        {
            modulo -= count;
            ++n;
        }
        return now;
    }
    int count, n, step = 0, modulo = 0, remainder = 0;
};

/** Where one destination column or row reads the image: the source pixel
    and the weight of the next one (0..255); `inside` when both lie in the
    image, else `index` is the edge pixel it is held to. */
struct SourceTap
{
    int index = 0;
    uint32_t fraction = 0;
    bool inside = false;
};

SourceTap tapAt(int hiRes, int last)
{
    const int lo = hiRes >> 8;
    if (static_cast<unsigned>(lo) < static_cast<unsigned>(last))
        return { lo, static_cast<uint32_t>(hiRes & 255), true };
    return { std::clamp(lo, 0, last), static_cast<uint32_t>(hiRes & 255), false };
}

/** A single-channel picture read where it lies: pixel (x, y) is
    map[origin[x * xStep + y * yStep]], so that a spectrum layer (a column
    of bins after another, the lowest bin first) is read as the image made
    from it, column by column, without the image's rows strewn across the
    memory of a whole take. */
struct AlphaSource
{
    const uint8_t* origin = nullptr;
    ptrdiff_t xStep = 1, yStep = 0;
    int width = 0, height = 0;
    const uint8_t* map = nullptr; ///< 256 entries
};

/** Whether composeAlpha works `t` out itself: it scales, by positive
    factors, and moves, neither shearing nor rotating. */
bool composable(const juce::AffineTransform& t)
{
    if (t.mat01 != 0.0f || t.mat10 != 0.0f || !(t.mat00 > 0.0f) || !(t.mat11 > 0.0f) || t.isSingularity())
        return false;
    const auto inverse = t.inverted();
    return inverse.mat01 == 0.0f && inverse.mat10 == 0.0f;
}

/** Draws `src` through `t` (composable) in `colour` into the ARGB pixels
    `dst` within `clip` (inside them), as the software renderer fills a
    clip of `clip` reduced to an image's alpha: the edge table of the
    image's rectangle (its edges held inside the clip, a row's share where
    it covers part of it) masked by the image (sampled bilinearly at the
    pixel centres, or read pixel for pixel where it is only moved by nearly
    whole pixels), then filled with the colour run by run. */
void composeAlpha(const juce::Image::BitmapData& dst, juce::Rectangle<int> clip, const AlphaSource& src,
                  const juce::AffineTransform& t, juce::Colour colour)
{
    const int bx = clip.getX(), bw = clip.getWidth(), by = clip.getY(), bh = clip.getHeight();
    // Each row's coverage (0 none, 255 all) and each pixel's level in
    // [sL, sR) (1/256 px) of the rows covered.
    thread_local std::vector<int> rowLevels;
    thread_local std::vector<uint8_t> levels;
    rowLevels.assign(static_cast<size_t>(bh), 0);
    levels.resize(static_cast<size_t>(bw) * static_cast<size_t>(bh));
    int sL = 0, sR = 0;
    const uint8_t* map = src.map;

    const int tx = static_cast<int>(t.getTranslationX() * 256.0f), ty = static_cast<int>(t.getTranslationY() * 256.0f);
    if (t.isOnlyTranslation() && ((tx | ty) & 224) == 0)
    {
        // Moved by whole pixels (near enough): the image's pixels are the
        // mask as they stand.
        const juce::Rectangle<int> image((tx + 128) >> 8, (ty + 128) >> 8, src.width, src.height);
        const auto covered = image.getIntersection(clip);
        if (covered.isEmpty())
            return;
        sL = covered.getX() * 256;
        sR = covered.getRight() * 256;
        for (int y = covered.getY(); y < covered.getBottom(); ++y)
        {
            rowLevels[static_cast<size_t>(y - by)] = 255;
            const uint8_t* column = src.origin + (y - image.getY()) * src.yStep;
            uint8_t* out = levels.data() + static_cast<size_t>(y - by) * static_cast<size_t>(bw) - bx;
            for (int x = covered.getX(); x < covered.getRight(); ++x)
                out[x] = map[column[(x - image.getX()) * src.xStep]];
        }
    }
    else
    {
        const auto inverse = t.inverted();
        const int maxX = src.width - 1, maxY = src.height - 1;
        // The image's rectangle in 1/256 px, as its edge table holds it.
        float leftX = 0.0f, bottomY = static_cast<float>(src.height), topLeftX = 0.0f, topY = 0.0f;
        float rightX = static_cast<float>(src.width), rightTopY = 0.0f;
        t.transformPoint(leftX, bottomY);
        t.transformPoint(topLeftX, topY);
        t.transformPoint(rightX, rightTopY);
        const int leftLimit = 256 * bx, rightLimit = 256 * clip.getRight();
        const auto edgeAt = [&](float x) {
            return std::clamp(juce::roundToInt(static_cast<double>(256.0f * x)), leftLimit, rightLimit - 1);
        };
        sL = edgeAt(leftX);
        sR = edgeAt(rightX);
        if (sL >= sR)
            return;
        const int yTop = juce::roundToInt(topY * 256.0f), yBottom = juce::roundToInt(bottomY * 256.0f);

        // Where each column and each row reads the image: the renderer
        // walks a row of source positions from the clip's left edge (pixel
        // centres less half a source pixel), the same in every row as the
        // transform neither shears nor rotates.
        thread_local std::vector<SourceTap> columns, rows;
        columns.resize(static_cast<size_t>(bw));
        rows.resize(static_cast<size_t>(bh));
        {
            float x1 = static_cast<float>(bx) + 0.5f, y1 = static_cast<float>(by) + 0.5f;
            float x2 = x1 + static_cast<float>(bw), y2 = y1;
            inverse.transformPoints(x1, y1, x2, y2);
            SourceSteps steps(static_cast<int>(x1 * 256.0f), static_cast<int>(x2 * 256.0f), bw, -128);
            for (auto& c : columns)
                c = tapAt(steps.next(), maxX);
        }
        for (int r = 0; r < bh; ++r)
        {
            const int y = by + r;
            const int coverage = std::min(yBottom, (y + 1) * 256) - std::max(yTop, y * 256);
            rowLevels[static_cast<size_t>(r)] = coverage <= 0 ? 0 : coverage >= 256 ? 255 : coverage;
            float x1 = static_cast<float>(bx) + 0.5f, y1 = static_cast<float>(y) + 0.5f;
            float x2 = x1 + static_cast<float>(bw), y2 = y1;
            inverse.transformPoints(x1, y1, x2, y2);
            rows[static_cast<size_t>(r)] = tapAt(static_cast<int>(y1 * 256.0f) - 128, maxY);
        }

        // The mask, column by column (a column of the source read down its
        // length): the image's alpha as the renderer's bilinear taps read
        // it (two taps along an edge, the nearest pixel at a corner) times
        // the row's coverage. Everything the loop reads is held in locals:
        // its byte stores could otherwise alias them.
        struct RowRead
        {
            ptrdiff_t y0, y1;
            uint32_t w0, w1;
            int level;
            bool inside;
        };
        thread_local std::vector<RowRead> reads;
        reads.clear();
        for (int r = 0; r < bh; ++r)
        {
            const auto& row = rows[static_cast<size_t>(r)];
            const ptrdiff_t y0 = row.index * src.yStep;
            reads.push_back({ y0, row.inside ? y0 + src.yStep : y0, 256u - row.fraction, row.fraction,
                              rowLevels[static_cast<size_t>(r)], row.inside });
        }
        const RowRead* const rowReads = reads.data();
        const uint8_t* const origin = src.origin;
        const ptrdiff_t xStep = src.xStep;
        const auto stride = static_cast<ptrdiff_t>(bw);
        const bool columnMajor = (src.yStep == 1 || src.yStep == -1) && xStep > 0;
        const ptrdiff_t lowest = std::min<ptrdiff_t>(0, (src.height - 1) * src.yStep);
        const ptrdiff_t span = xStep + src.height;
        uint8_t* const mask = levels.data();
        for (int x = sL >> 8; x <= (sR - 1) >> 8; ++x)
        {
            const SourceTap c = columns[static_cast<size_t>(x - bx)];
            if (columnMajor && x - bx + 2 < bw)
            {
                // The columns read two pixels on, fetched while these are
                // read: a zoomed-out take's columns lie far apart in memory.
                const uint8_t* ahead = origin + columns[static_cast<size_t>(x - bx + 2)].index * xStep + lowest;
                for (ptrdiff_t k = 0; k < span; k += 64)
                    __builtin_prefetch(ahead + k);
            }
            const uint8_t* const a = origin + c.index * xStep;
            const uint8_t* const b = c.inside ? a + xStep : a;
            const uint32_t wx1 = c.fraction, wx0 = 256u - wx1;
            uint8_t* out = mask + (x - bx);
            for (int r = 0; r < bh; ++r, out += stride)
            {
                const RowRead row = rowReads[r];
                if (row.level == 0)
                    continue;
                uint32_t m;
                if (c.inside && row.inside)
                    m = (256u * 128u + row.w0 * (map[a[row.y0]] * wx0 + map[b[row.y0]] * wx1) +
                         row.w1 * (map[a[row.y1]] * wx0 + map[b[row.y1]] * wx1)) >>
                        16;
                else if (c.inside)
                    m = (128u + map[a[row.y0]] * wx0 + map[b[row.y0]] * wx1) >> 8;
                else if (row.inside)
                    m = (128u + map[a[row.y0]] * row.w0 + map[a[row.y1]] * row.w1) >> 8;
                else
                    m = map[a[row.y0]];
                *out = static_cast<uint8_t>(row.level == 255 ? m : (static_cast<uint32_t>(row.level) * (m + 1)) >> 8);
            }
        }
    }
    const int firstPixel = sL >> 8, lastPixel = (sR - 1) >> 8;

    // Each row's masked edge table is runs of equal level from sL to sR,
    // filled as the renderer walks them: a run's first pixel blended at its
    // level, the rest of it with the colour scaled to the level, partly
    // covered edge pixels at their share.
    const auto fill = colour.getPixelARGB();
    for (int r = 0; r < bh; ++r)
    {
        if (rowLevels[static_cast<size_t>(r)] == 0)
            continue;
        auto* const line = reinterpret_cast<juce::PixelARGB*>(dst.getLinePointer(by + r));
        const uint8_t* const level = levels.data() + static_cast<size_t>(r) * static_cast<size_t>(bw) - bx;
        int accumulated = 0, runX = 0, runLevel = 0;
        bool started = false;
        // One step past the last pixel the line ends, at sR, at level 0.
        for (int px = firstPixel; px <= lastPixel + 1; ++px)
        {
            const int l = px <= lastPixel ? level[px] : 0;
            if (started ? l == runLevel : l == 0)
                continue;
            const int at = px <= lastPixel ? std::max(sL, px * 256) : sR;
            if (started)
            {
                // The run from runX to `at`.
                const int endPixel = at >> 8, startPixel = runX >> 8;
                if (endPixel == startPixel)
                    accumulated += (at - runX) * runLevel;
                else
                {
                    accumulated = (accumulated + (256 - (runX & 255)) * runLevel) >> 8;
                    if (accumulated >= 255)
                        line[startPixel].blend(fill);
                    else if (accumulated > 0)
                        line[startPixel].blend(fill, static_cast<uint32_t>(accumulated));
                    if (runLevel > 0 && endPixel > startPixel + 1)
                    {
                        auto p = fill;
                        p.multiplyAlpha(runLevel);
                        if (p.getAlpha() >= 0xff)
                            std::fill(line + startPixel + 1, line + endPixel, p);
                        else
                            for (int k = startPixel + 1; k < endPixel; ++k)
                                line[k].blend(p);
                    }
                    accumulated = (at & 255) * runLevel;
                }
            }
            runX = at;
            runLevel = l;
            started = true;
        }
        accumulated >>= 8;
        if (accumulated >= 255)
            line[runX >> 8].blend(fill);
        else if (accumulated > 0)
            line[runX >> 8].blend(fill, static_cast<uint32_t>(accumulated));
    }
}
} // namespace

void SpectrumStrip::drawAlphaImage(juce::Image& target, juce::Rectangle<int> clip, const juce::Image& alpha,
                                   const juce::AffineTransform& t, juce::Colour colour)
{
    clip = clip.getIntersection(target.getBounds());
    if (clip.isEmpty() || !alpha.isValid() || t.isSingularity())
        return;
    if (!composable(t) || alpha.getFormat() != juce::Image::SingleChannel || target.getFormat() != juce::Image::ARGB)
    {
        juce::Graphics g(target);
        g.reduceClipRegion(clip);
        g.setColour(colour);
        g.drawImageTransformed(alpha, t, true);
        return;
    }
    const juce::Image::BitmapData src(alpha, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData dst(target, juce::Image::BitmapData::readWrite);
    composeAlpha(dst, clip, { src.data, src.pixelStride, src.lineStride, src.width, src.height, identityMap() }, t,
                 colour);
}

void SpectrumStrip::drawColumns(juce::Graphics& g, juce::Image* pixels, juce::Rectangle<int> area,
                                const juce::Image* image, int width, const uint8_t* binsOfFirst, const uint8_t* map,
                                double firstColumnTime, double seconds, float rowHeight, juce::Colour colour)
{
    const juce::Image::BitmapData* dst = nullptr;
    std::optional<juce::Image::BitmapData> data;
    for (const auto& draw : imageDraws(width, firstColumnTime, seconds, rowHeight))
    {
        if (pixels == nullptr)
        {
            const juce::Graphics::ScopedSaveState save(g);
            g.reduceClipRegion(draw.columns);
            g.setColour(colour);
            g.drawImageTransformed(*image, draw.transform, true);
            continue;
        }
        const auto clip = draw.columns.getIntersection(area);
        if (clip.isEmpty() || draw.transform.isSingularity())
            continue;
        if (binsOfFirst == nullptr || !composable(draw.transform))
        {
            if (image != nullptr)
                drawAlphaImage(*pixels, clip, *image, draw.transform, colour);
            continue;
        }
        if (dst == nullptr)
            dst = &data.emplace(*pixels, juce::Image::BitmapData::readWrite);
        // Image row y is bin 199 - y of its column.
        composeAlpha(*dst, clip, { binsOfFirst + bins - 1, bins, -1, width, bins, map }, draw.transform, colour);
    }
}

void SpectrumStrip::buildEnvelope()
{
    envelopeImages.clear();
    envelopeResult = result.get();
    const auto& f0 = result->f0;
    const auto& bytes = *result->harmonics;
    const size_t frames = std::min(f0.size(), bytes.size() / 32);
    envelopeBins.assign(frames * bins, 0);
    // Each row's frequency, worked out once rather than once a frame.
    std::array<double, bins> rowHz {};
    for (int k = 0; k < bins; ++k)
        rowHz[static_cast<size_t>(k)] = 50.0 * std::pow(320.0, k / 199.0);
    for (size_t j = 0; j < frames; ++j)
    {
        const double pitch = f0[j];
        if (!(pitch > 0.0))
            continue;
        const uint8_t* b = bytes.data() + j * 32; // b[n - 1] is harmonic n
        uint8_t* column = envelopeBins.data() + j * bins;
        for (int k = 0; k < bins; ++k)
        {
            const double h = rowHz[static_cast<size_t>(k)] / pitch;
            if (h < 1.0 || h > 32.0)
                continue;
            const int lo = static_cast<int>(std::floor(h));
            const int hi = std::min(lo + 1, 32);
            const double v = b[lo - 1] + (b[hi - 1] - b[lo - 1]) * (h - lo);
            column[k] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
        }
    }
}

void SpectrumStrip::buildEnvelopeImages()
{
    const size_t frames = envelopeBins.size() / bins;
    for (size_t first = 0; first < frames; first += imageColumns)
    {
        const int n = static_cast<int>(std::min<size_t>(imageColumns, frames - first));
        juce::Image image(juce::Image::SingleChannel, n, bins, false);
        juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
        for (int k = 0; k < bins; ++k)
        {
            uint8_t* row = data.getLinePointer(bins - 1 - k);
            for (int x = 0; x < n; ++x)
                row[x * data.pixelStride] =
                    envelopeBins[(first + static_cast<size_t>(x)) * bins + static_cast<size_t>(k)];
        }
        envelopeImages.push_back(image);
    }
}

const std::vector<SpectrumStrip::HarmonicRun>& SpectrumStrip::harmonicRuns(int i)
{
    auto& out = runs[static_cast<size_t>(i - 1)];
    if (!out.empty())
        return out;
    const auto& f0 = result->f0;
    const auto& bytes = *result->harmonics;
    const size_t frames = std::min(f0.size(), bytes.size() / 32);
    // Consecutive segments of one harmonic in one strength step are one run
    // (one polyline): a segment joins frames j and j + 1, both voiced, both
    // with the harmonic's level, below 16 kHz at j.
    HarmonicRun run { -1, -1, -1 };
    for (size_t j = 0; j + 1 < frames; ++j)
    {
        const double p0 = f0[j], p1 = f0[j + 1];
        const int a0 = bytes[j * 32 + static_cast<size_t>(i - 1)];
        const int a1 = bytes[(j + 1) * 32 + static_cast<size_t>(i - 1)];
        if (!(p0 > 0.0) || !(p1 > 0.0) || a0 == 0 || a1 == 0 || i * p0 >= 16000.0)
            continue;
        const int step = (a0 + a1) / 64;
        const int path = i == 1 ? 8 + step : step;
        if (path != run.path || static_cast<int>(j) != run.end)
        {
            if (run.end > run.first)
                out.push_back(run);
            run = { static_cast<int>(j), static_cast<int>(j), path };
        }
        run.end = static_cast<int>(j) + 1;
    }
    if (run.end > run.first)
        out.push_back(run);
    if (out.empty())
        out.push_back({ 0, 0, 0 }); // made, and empty
    return out;
}

const std::vector<float>& SpectrumStrip::harmonicRows(int i, float c, float d)
{
    if (rowsC != c || rowsD != d)
    {
        for (auto& r : rows)
            r.clear();
        rowsC = c;
        rowsD = d;
    }
    auto& out = rows[static_cast<size_t>(i - 1)];
    if (!out.empty())
        return out;
    const auto& f0 = result->f0;
    out.assign(f0.size(), 0.0f);
    for (const auto& run : harmonicRuns(i))
        for (int j = run.first; j <= run.end && run.end > run.first; ++j)
            out[static_cast<size_t>(j)] = yOfFrequency(i * static_cast<double>(f0[static_cast<size_t>(j)]), c, d);
    return out;
}

void SpectrumStrip::buildHarmonicPaths(float c, float d, float pixel)
{
    for (auto& step : harmonicPaths)
        for (auto& p : step)
            p.clear();
    for (auto& c : harmonicColumns)
        c.clear();
    pathsResult = result.get();
    pathsStart = axis.startSec;
    pathsZoom = axis.pxPerSec;
    pathsWidth = getWidth();
    pathsHeight = getHeight();
    pathsPixel = pixel;

    const auto& f0 = result->f0;
    const auto& bytes = *result->harmonics;
    const size_t frames = std::min(f0.size(), bytes.size() / 32);
    const double hop = result->f0Hop, start = result->f0Start, offset = result->offset;
    if (linesResult != result.get())
    {
        linesResult = result.get();
        frameTimes.resize(frames);
        for (size_t j = 0; j < frames; ++j)
            frameTimes[j] = offset + toCurrentTime(anchors, start + static_cast<double>(j) * hop);
        runs.assign(32, {});
        rows.assign(32, {});
    }
    const double ts = toTranscribedTime(anchors, axis.startSec - offset);
    const double te =
        toTranscribedTime(anchors, axis.startSec + (getWidth() - TimeAxis::namesWidth) / axis.pxPerSec - offset);
    const long long a = static_cast<long long>(std::floor((ts - start) / hop));
    const long long end =
        std::min(static_cast<long long>(std::ceil((te - start) / hop)) + 1, static_cast<long long>(frames) - 1);
    if (end < std::max(a, 1LL))
        return;
    // The frames in view, segments lo .. hi - 1, placed once for every
    // harmonic.
    const int lo = static_cast<int>(std::max(a - 1, 0LL)), hi = static_cast<int>(end);
    frameXs.resize(static_cast<size_t>(hi - lo + 1));
    for (int j = lo; j <= hi; ++j)
        frameXs[static_cast<size_t>(j - lo)] = axis.xOf(frameTimes[static_cast<size_t>(j)]);
    // Each run is one polyline (the same pixels as a rounded segment each).
    // Zoomed out, where several frames share a pixel column, it is thinned
    // to the columns, and with three or more to a column kept as a span per
    // column to be filled (LineThinning): a whole take then costs what its
    // pixels cost, not a stroked segment per frame and harmonic.
    const double framePx = hop * axis.pxPerSec;
    const bool dense = framePx < 1.0, byColumn = framePx <= 1.0 / 3.0;
    for (int i = 1; i <= 32; ++i)
    {
        if (i >= 2 && d * std::log(static_cast<double>(i) / (i - 1)) / logRange < 2.5)
            break;
        const auto& lines = harmonicRuns(i);
        const auto& ys = harmonicRows(i, c, d);
        // The first run that reaches into the view.
        auto run = std::upper_bound(lines.begin(), lines.end(), lo,
                                    [](int frame, const HarmonicRun& r) { return frame < r.end; });
        for (; run != lines.end() && run->first < hi; ++run)
        {
            const int first = std::max(run->first, lo), last = std::min(run->end, hi);
            if (last <= first)
                continue;
            runPoints.clear();
            for (int j = first; j <= last; ++j)
                runPoints.push_back({ frameXs[static_cast<size_t>(j - lo)], ys[static_cast<size_t>(j)] });
            const auto path = static_cast<size_t>(run->path);
            if (byColumn)
                appendThinnedColumnSpans(runPoints.data(), runPoints.size(), harmonicColumns[path]);
            else
            {
                // Outlined here, once per view, and filled at paint: the
                // stroker's round joins put some thirty vertices on each
                // sharp turn of a thin line, and a line thinned to the
                // columns turns sharply at nearly every point.
                if (dense)
                    thinToColumns(runPoints.data(), runPoints.size(), thinned);
                stroke.outline(runOutline, dense ? thinned : runPoints, path >= 8 ? 1.2f : 1.0f, pixel);
                harmonicPaths[path][static_cast<size_t>(i - 1)].addPath(runOutline);
            }
        }
    }
}

namespace
{
/** The frequency lines the strip marks, with their labels. */
constexpr std::array<std::pair<double, const char*>, 3> gridLines {
    { { 100.0, "100" }, { 1000.0, "1k" }, { 10000.0, "10k" } }
};

/** The y of a frequency line: the middle of its bin's row. */
float gridY(double hz, float c, float d)
{
    const double row = std::floor(199.0 * std::log(hz / 50.0) / logRange + 0.5);
    return c - d * static_cast<float>((row + 0.5) / 200.0);
}
} // namespace

void SpectrumStrip::paintGrid(juce::Graphics& g, float w, float c, float d) const
{
    g.setColour(palette::colour(palette::spectrumGrid));
    for (const auto& [hz, label] : gridLines)
        if (hz == 1000.0 || d >= 90.0f)
            g.fillRect(TimeAxis::namesWidth, gridY(hz, c, d), w - TimeAxis::namesWidth, 1.0f);
}

void SpectrumStrip::paintSpectrum(juce::Graphics& g, juce::Image* pixels, juce::Rectangle<int> area, float c, float d)
{
    const bool harmonics = hasHarmonics();
    const float rowHeight = d / static_cast<float>(bins);
    if (!harmonics || !envelopeView)
    {
        const float opacity = harmonics ? 0.3f : 0.85f;
        const auto alpha = static_cast<uint8_t>(std::nearbyint(opacity * 255.0f));
        const uint8_t* layer = result->spectrum != nullptr ? result->spectrum->data() : nullptr;
        for (size_t i = 0; i < spectrogram.size(); ++i)
        {
            const size_t first = i * imageColumns;
            drawColumns(g, pixels, area, &spectrogram[i], spectrogram[i].getWidth(),
                        layer != nullptr ? layer + first * bins : nullptr, spectrogramCurve().data(),
                        static_cast<double>(first) * columnSeconds, columnSeconds, rowHeight,
                        palette::colour(palette::inkHot).withAlpha(alpha));
        }
    }
    if (harmonics && envelopeView)
    {
        if (envelopeResult != result.get())
            buildEnvelope();
        // The images only where the graphics draw them.
        if (pixels == nullptr && envelopeImages.empty())
            buildEnvelopeImages();
        const size_t frames = envelopeBins.size() / bins;
        for (size_t first = 0, i = 0; first < frames; first += imageColumns, ++i)
            drawColumns(g, pixels, area, i < envelopeImages.size() ? &envelopeImages[i] : nullptr,
                        static_cast<int>(std::min<size_t>(imageColumns, frames - first)),
                        envelopeBins.data() + first * bins, identityMap(),
                        result->f0Start + static_cast<double>(first) * result->f0Hop, result->f0Hop, rowHeight,
                        palette::colour(palette::envelopeTint));
        return;
    }
    if (!harmonics)
        return;
    if (pathsResult != result.get() || pathsStart != axis.startSec || pathsZoom != axis.pxPerSec ||
        pathsWidth != getWidth() || pathsHeight != getHeight() || pathsPixel != devicePixelOf(g))
        buildHarmonicPaths(c, d, devicePixelOf(g));
    static constexpr uint8_t white[] = { 0x1f, 0x26, 0x33, 0x46, 0x5f, 0x7f, 0xa5, 0xd2 };
    static constexpr uint8_t ochre[] = { 0x4a, 0x5f, 0x74, 0x88, 0x9d, 0xb2, 0xc6, 0xdb };
    for (size_t s = 0; s < 16; ++s)
    {
        const bool fundamental = s >= 8;
        const auto colour = fundamental ? palette::colour(palette::warmMark).withAlpha(ochre[s - 8])
                                        : palette::colour(palette::inkHot).withAlpha(white[s]);
        const float thickness = fundamental ? 1.2f : 1.0f;
        if (pixels != nullptr)
            fillColumns(juce::Image::BitmapData(*pixels, juce::Image::BitmapData::readWrite), area, colour,
                        harmonicColumns[s], thickness);
        else
            fillColumns(g, colour, harmonicColumns[s], thickness);
        g.setColour(colour);
        for (const auto& line : harmonicPaths[s])
            if (!line.isEmpty())
                g.fillPath(line);
    }
}

void SpectrumStrip::paint(juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();
    const float w = static_cast<float>(width);
    const float c = static_cast<float>(height - 2);
    const float d = static_cast<float>(height - 4);
    g.fillAll(palette::colour(palette::ground));
    g.setColour(palette::colour(palette::gutter));
    g.fillRect(0.0f, 0.0f, TimeAxis::namesWidth, static_cast<float>(height));
    const bool dragging = dragStartY >= 0;
    g.setColour(palette::colour(dragging || pointerOver ? palette::line : palette::lineFaint));
    g.fillRect(0, 0, width, dragging ? 2 : 1);

    paintGrid(g, w, c, d);
    g.setFont(monoFont(9.5f));
    g.setColour(palette::colour(palette::inkOff));
    for (const auto& [hz, label] : gridLines)
        if (hz == 1000.0 || d >= 90.0f)
            g.drawText(label, juce::Rectangle<float>(0.0f, gridY(hz, c, d) - 7.0f, 48.0f, 14.0f),
                       juce::Justification::centredRight, true);

    {
        juce::Graphics::ScopedSaveState save(g);
        const bool tone = toneView() && drawToneCard != nullptr && result != nullptr;
        if (tone)
        {
            g.reduceClipRegion(0, 2, width, height - 4);
            g.setColour(palette::colour(palette::ground));
            g.fillRect(TimeAxis::namesWidth, 2.0f, w - TimeAxis::namesWidth, d);
            g.setColour(palette::colour(palette::gutter));
            g.fillRect(0.0f, 2.0f, TimeAxis::namesWidth, d);
            cardButtons = drawToneCard(g, axis, anchors, { 0.0f, 2.0f, w, d }, pointer);
        }
        else
        {
            g.reduceClipRegion(static_cast<int>(TimeAxis::namesWidth), 2,
                               width - static_cast<int>(TimeAxis::namesWidth), height - 4);
            const auto area = g.getClipBounds();
            if (result != nullptr && !spectrogram.empty())
            {
                if (g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f && !area.isEmpty())
                {
                    // At the screen's own pixels the drawing area is composed
                    // here, on its ground and grid, and laid on the strip in
                    // one copy: the spectrogram and the zoomed-out lines go
                    // straight into its pixels (the renderer's own
                    // arithmetic, the same picture) instead of an edge table
                    // of an image's alpha per draw and a fill call per pixel.
                    if (offscreen.getWidth() != width || offscreen.getHeight() != height)
                        offscreen = juce::Image(juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
                    {
                        juce::Graphics og(offscreen);
                        og.reduceClipRegion(area);
                        og.fillAll(palette::colour(palette::ground));
                        paintGrid(og, w, c, d);
                        paintSpectrum(og, &offscreen, area, c, d);
                    }
                    g.setOpacity(1.0f); // the image at full strength, whatever colour was set before
                    g.drawImageAt(offscreen, 0, 0);
                }
                else
                    paintSpectrum(g, nullptr, area, c, d);
            }
            else
            {
                g.setColour(palette::colour(palette::inkOff));
                g.setFont(sansFont(11.0f));
                g.drawText("The spectrum shows here after a transcription",
                           juce::Rectangle<float>(TimeAxis::namesWidth, 2.0f, w - TimeAxis::namesWidth, d),
                           juce::Justification::centred, true);
            }
        }
    }

    const float x = axis.xOf(axis.playhead);
    if (x >= TimeAxis::namesWidth && x <= w)
    {
        g.setColour(palette::colour(axis.playing ? palette::playheadPlaying : palette::playheadStopped));
        g.fillRect(x - 0.5f, 1.0f, 1.0f, static_cast<float>(height - 1));
    }
    paintChips(g);
}

void SpectrumStrip::paintChips(juce::Graphics& g)
{
    if (!hasHarmonics() || spectrogram.empty())
    {
        toneChip = harmonicsChip = envelopeChip = helpMarker = {};
        return;
    }
    const auto font = mediumFont(11.0f);
    const float w = static_cast<float>(getWidth());
    const float ew = font.getStringWidthFloat("Envelope");
    const float hw = font.getStringWidthFloat("Harmonics");
    const float tw = font.getStringWidthFloat("Tone");
    envelopeChip = { w - 10.0f - ew, 7.0f, ew, 14.0f };
    harmonicsChip = { envelopeChip.getX() - 14.0f - hw, 7.0f, hw, 14.0f };
    toneChip = drawToneCard != nullptr ? juce::Rectangle<float>(harmonicsChip.getX() - 14.0f - tw, 7.0f, tw, 14.0f)
                                       : juce::Rectangle<float>();
    const float leftmost = drawToneCard != nullptr ? toneChip.getX() : harmonicsChip.getX();
    helpMarker = { leftmost - 23.0f, 7.0f + 7.0f - 5.5f, 11.0f, 11.0f };
    auto back = envelopeChip.getUnion(harmonicsChip).getUnion(helpMarker);
    if (!toneChip.isEmpty())
        back = back.getUnion(toneChip);
    // An opaque backdrop: the chips are read, not the harmonics under them.
    g.setColour(palette::colour(palette::ground));
    g.fillRoundedRectangle(back.expanded(6.0f, 3.0f), 3.0f);
    g.setColour(palette::colour(palette::lineFaint));
    g.drawRoundedRectangle(back.expanded(6.0f, 3.0f).reduced(0.5f), 3.0f, 1.0f);

    const bool tone = toneView();
    g.setFont(font);
    const auto chip = [&](const juce::Rectangle<float>& r, const char* text, bool active) {
        if (r.isEmpty())
            return;
        g.setColour(palette::colour(active ? palette::ink : palette::inkDim));
        g.drawText(text, r, juce::Justification::centred, false);
        if (active)
        {
            g.setColour(palette::colour(palette::accent));
            g.fillRect(r.getX(), r.getBottom() + 1.0f, r.getWidth(), 1.5f);
        }
    };
    const bool toneActive = tone && drawToneCard != nullptr;
    chip(toneChip, "Tone", toneActive);
    chip(harmonicsChip, "Harmonics", !toneActive && !envelopeView);
    chip(envelopeChip, "Envelope", !toneActive && envelopeView);
    drawHelpMarker(g, helpMarker, helpShown == 100, palette::labelShade);
}

void SpectrumStrip::mouseMove(const juce::MouseEvent& e)
{
    setMouseCursor(e.y <= 5 ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
    if (!pointerOver)
    {
        pointerOver = true;
        repaint(0, 0, getWidth(), std::min(getHeight(), 3));
    }
    const bool overMarker =
        e.y >= 6 && result != nullptr && !helpMarker.isEmpty() && helpMarker.expanded(3.0f).contains(e.position);
    helpText(overMarker ? 100 : -1);
    if (toneView() && drawToneCard != nullptr && e.position != pointer)
    {
        pointer = e.position;
        repaint();
    }
}

void SpectrumStrip::mouseExit(const juce::MouseEvent&)
{
    pointerOver = false;
    helpText(-1);
    if (pointer != juce::Point<float>(-1.0f, -1.0f))
        pointer = { -1.0f, -1.0f };
    repaint();
}

void SpectrumStrip::choose(bool envelope)
{
    if (toneView())
        Settings::instance().set("spectrumTone", false);
    envelopeView = envelope;
    if (onShow)
        onShow(envelope);
    repaint();
}

void SpectrumStrip::mouseDown(const juce::MouseEvent& e)
{
    const auto p = e.position;
    const bool tone = toneView() && drawToneCard != nullptr;
    if (!toneChip.isEmpty() && toneChip.expanded(4.0f).contains(p))
    {
        if (!toneView())
            Settings::instance().set("spectrumTone", true);
        repaint();
        return;
    }
    if (!harmonicsChip.isEmpty() && harmonicsChip.expanded(4.0f).contains(p))
    {
        if (envelopeView || tone)
            choose(false);
        return;
    }
    if (!envelopeChip.isEmpty() && envelopeChip.expanded(4.0f).contains(p))
    {
        if (!envelopeView || tone)
            choose(true);
        return;
    }
    if (e.y <= 5)
    {
        dragStartY = e.getScreenY();
        dragStartHeight = getHeight();
        helpText(-1);
        return;
    }
    dragStartY = -1;
    dragStartHeight = getHeight();
    if (tone && pressToneCard != nullptr && pressToneCard(cardButtons, p))
        repaint();
}

void SpectrumStrip::mouseDrag(const juce::MouseEvent& e)
{
    if (dragStartY >= 0 && onHeight)
        onHeight(dragStartHeight + dragStartY - e.getScreenY());
}

void SpectrumStrip::mouseUp(const juce::MouseEvent&)
{
    dragStartY = -1;
}
