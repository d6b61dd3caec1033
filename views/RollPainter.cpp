#include "views/RollPainter.h"

#include "model/ScaleFunctions.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/ReadoutText.h"
#include "views/LineThinning.h"
#include "views/NoteColours.h"
#include "voicelib/notes/Units.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace
{
constexpr float kx = RollGeometry::keysWidth;
constexpr float ky = RollGeometry::rulerHeight;
constexpr float drawMarginPx = 300.0f; // labels and badges may stick out of an item by this much
constexpr double stripePeriodMs = RollPainter::stripePeriodMs;
constexpr float stripeStepPx = RollPainter::stripeStepPx;
// A coordinate far outside the roll (a damaged project's time or pitch, a
// long note zoomed far in) is brought to within this many pixels of it:
// JUCE's edge tables hold coordinates as fixed-point integers, and a path,
// rectangle or glyph run placed far outside overflowed them and crashed the
// paint. Whatever lies in view is drawn the same.
constexpr float reachPx = 100000.0f;

/** `v` within reachPx of 0..size; not a number reads as far before it. */
float nearRoll(float v, float size)
{
    return std::isnan(v) ? -reachPx : std::clamp(v, -reachPx, std::max(size, 0.0f) + reachPx);
}

juce::Colour white(int alpha)
{
    return palette::colour(palette::inkHot).withAlpha(static_cast<juce::uint8>(alpha));
}

juce::Colour withAlpha(juce::Colour c, double f)
{
    return c.withAlpha(static_cast<juce::uint8>(f <= 0.0 ? 0 : f >= 1.0 ? 255 : std::lround(f * 255.0)));
}

bool whiteKey(int pitchClass)
{
    return pitchClass == 0 || pitchClass == 2 || pitchClass == 4 || pitchClass == 5 || pitchClass == 7 ||
           pitchClass == 9 || pitchClass == 11;
}

int pitchClassOf(int key)
{
    return ((key % 12) + 12) % 12;
}


/** A cubic through the points, control points from the neighbours (a
    Catmull-Rom curve), so the line passes through every measured point. */
void addCurve(juce::Path& path, const std::vector<LinePoint>& p)
{
    path.startNewSubPath(p[0].x, p[0].y);
    for (size_t i = 1; i < p.size(); ++i)
    {
        const auto& p0 = p[i >= 2 ? i - 2 : 0];
        const auto& p1 = p[i - 1];
        const auto& p2 = p[i];
        const auto& p3 = p[std::min(i + 1, p.size() - 1)];
        path.cubicTo(p1.x + (p2.x - p0.x) / 6.0f, p1.y + (p2.y - p0.y) / 6.0f, p2.x - (p3.x - p1.x) / 6.0f,
                     p2.y - (p3.y - p1.y) / 6.0f, p2.x, p2.y);
    }
}

} // namespace

juce::Rectangle<float> RollPainter::noteRect(int note) const
{
    const auto& take = lines.take();
    if (take == nullptr || note < 0 || static_cast<size_t>(note) >= take->notes.size())
        return {};
    const auto& n = take->notes[static_cast<size_t>(note)];
    const float k = geo.view().pxPerSemitone;
    const double q = lines.shownPitch(note);
    // While a time move runs the selected notes are drawn where they would land.
    const double shift = scene.shiftSec != 0.0 && std::binary_search(scene.selected.begin(), scene.selected.end(), note)
                             ? scene.shiftSec
                             : 0.0;
    // While one of its ends is dragged a note is drawn over its new span.
    const bool stretched = note == scene.stretchedNote;
    const double start = stretched ? scene.stretchStart : n.start + shift;
    const double end = stretched ? scene.stretchEnd : n.start + n.length + shift;
    const float x0 = nearX(geo.xOf(start + take->offset));
    const float x1 = nearX(geo.xOf(end + take->offset));
    return { x0, nearY(geo.rowTop(q)) + 1.0f, std::max(x1 - x0 - 1.0f, 2.0f), k - 2.0f };
}

float RollPainter::nearX(float x) const
{
    return nearRoll(x, geo.width());
}

float RollPainter::nearY(float y) const
{
    return nearRoll(y, geo.height());
}

void RollPainter::paintContent(juce::Graphics& g, int widthPx, int heightPx, double nowMs)
{
    width_ = static_cast<float>(widthPx);
    height_ = static_cast<float>(heightPx);
    now = nowMs;
    const auto clip = g.getClipBounds().toFloat();
    const float width = width_;
    const float height = height_;
    const float spanLeft = std::max(clip.getX() - drawMarginPx, kx);
    const float spanRight = std::min(clip.getRight() + drawMarginPx, width);

    g.fillAll(palette::colour(palette::ground));
    paintRowsAndGrid(g, spanLeft, spanRight);
    {
        const juce::Graphics::ScopedSaveState state(g);
        g.reduceClipRegion(juce::Rectangle<float>(kx, ky, width - kx, height - ky).getSmallestIntegerContainer());
        if (lines.take() != nullptr)
        {
            paintWaveform(g);
            paintNoiseSpans(g, spanLeft, spanRight);
            paintNotesBehind(g);
            paintVoiceNotes(g);
            paintNotes(g, spanLeft, spanRight);
            paintWords(g, spanLeft, spanRight);
            paintPitchLines(g, spanLeft, spanRight);
        }
        // A take without notes says why as an empty roll does (a file of
        // silence, or cut short before its singing).
        if ((lines.take() == nullptr || lines.take()->notes.empty()) && scene.progress < 0.0 && !liveLineInView())
            paintEmptyTexts(g);
        // Over the take's lines: what is being heard now.
        paintLiveLine(g);
    }
    paintKeysAndRuler(g);
}

void RollPainter::paintRowsAndGrid(juce::Graphics& g, float spanLeft, float spanRight)
{
    const auto& v = geo.view();
    const float k = v.pxPerSemitone;
    const float width = width_;
    const float height = height_;
    for (int p = geo.highestRow(); p >= geo.lowestRow(); --p)
    {
        const int pc = pitchClassOf(p);
        if (!whiteKey(pc))
            continue;
        const float y = geo.rowTop(p);
        g.setColour(white(0x06));
        g.fillRect(kx, y, width - kx, k);
        if (pc == 0)
        {
            g.setColour(white(0x13));
            g.fillRect(kx, y + k - 1.0f, width - kx, 1.0f);
        }
    }

    const double from = geo.timeAt(spanLeft), to = geo.timeAt(spanRight);
    const auto bars = barsInRange(scene.grid, from, to);
    auto line = [&](double t, juce::Colour c) {
        const float x = geo.xOf(t);
        if (x >= kx && x >= spanLeft && x <= spanRight)
        {
            g.setColour(c);
            g.fillRect(std::floor(x), ky, 1.0f, height - ky);
        }
    };
    if (bars.empty())
    {
        const double step = gridStepSec(v.pxPerSec);
        for (double m = std::ceil(from / step); m * step <= to; m += 1.0)
            line(m * step, white(0x0b));
        return;
    }
    double shortest = bars.front().lengthSec;
    for (const auto& b : bars)
        shortest = std::min(shortest, b.lengthSec);
    const int mask = barThinningMask(shortest * v.pxPerSec);
    for (const auto& b : bars)
    {
        if (b.beats > 0)
        {
            const double beat = b.lengthSec / b.beats;
            const double sub = beat / 4.0 * v.pxPerSec >= 12.0 ? beat / 4.0
                               : beat * v.pxPerSec >= 12.0     ? beat
                                                               : b.lengthSec;
            const int perBeat = static_cast<int>(std::lround(beat / sub));
            const int count = static_cast<int>(std::lround(b.lengthSec / sub));
            for (int i = 1; i < count; ++i)
                line(b.startSec + i * sub, white(perBeat > 0 && i % perBeat == 0 ? 0x0a : 0x05));
        }
        line(b.startSec, white(((b.number - 1) & mask) != 0 ? 0x12 : 0x1f));
    }
}

void RollPainter::paintEmptyTexts(juce::Graphics& g)
{
    // The title, with the line under it when there is one (what to do in
    // the host at hand, or what files the app opens).
    const float width = width_;
    const float height = height_;
    const bool line = scene.emptyLine.isNotEmpty();
    const float notesHeight = height - ky;
    g.setColour(palette::colour(palette::inkMuted));
    g.setFont(mediumFont(14.0f));
    g.drawText(scene.emptyText,
               juce::Rectangle<float>(kx, ky, width - kx, line ? std::max(notesHeight - 22.0f, 0.0f) : notesHeight),
               juce::Justification::centred, true);
    if (!line)
        return;
    g.setColour(palette::colour(palette::inkOff));
    g.setFont(sansFont(12.0f));
    g.drawText(scene.emptyLine, juce::Rectangle<float>(kx, 50.0f, width - kx, std::max(height - 50.0f, 0.0f)),
               juce::Justification::centred, true);
}

bool RollPainter::liveLineInView() const
{
    if (scene.live == nullptr)
        return false;
    const int64_t first =
        std::max<int64_t>(0, static_cast<int64_t>(std::floor(geo.view().startSec / voice::kFrameSeconds)));
    const int64_t last =
        std::min<int64_t>(LiveLine::kSlots - 1, static_cast<int64_t>(std::ceil(geo.endSec() / voice::kFrameSeconds)));
    for (int64_t f = first; f <= last; ++f)
        if (scene.live->pitchAt(f) > 0.0f)
            return true;
    return false;
}

void RollPainter::paintLiveLine(juce::Graphics& g)
{
    if (scene.live == nullptr)
        return;
    const int64_t first =
        std::max<int64_t>(0, static_cast<int64_t>(std::floor(geo.view().startSec / voice::kFrameSeconds)));
    const int64_t last =
        std::min<int64_t>(LiveLine::kSlots - 1, static_cast<int64_t>(std::ceil(geo.endSec() / voice::kFrameSeconds)));
    juce::Path path;
    std::vector<LinePoint> run;
    auto flush = [&] {
        if (run.size() >= 2)
            addPolyline(path, thinToColumns(run));
        run.clear();
    };
    for (int64_t f = first; f <= last; ++f)
    {
        const float hz = scene.live->pitchAt(f);
        if (hz > 0.0f)
            run.push_back({ geo.xOf(static_cast<double>(f) * voice::kFrameSeconds),
                            geo.yOf(voice::hzToMidi(static_cast<double>(hz))) });
        else
            flush();
    }
    flush();
    g.setColour(white(0x80));
    g.strokePath(path, juce::PathStrokeType(1.0f));
}

void RollPainter::paintWaveform(juce::Graphics& g)
{
    const auto& shown = lines.take();
    const auto& take = *shown;
    const auto& v = geo.view();
    const WaveKey key { &take, v, geo.width(), geo.height(), lines.levelGeneration() };
    // The weak reference's owner tells the take apart from a newer one at
    // its address: it keeps the old owner alive, so no new take shares it.
    const bool sameTake = !waveTake.owner_before(shown) && !shown.owner_before(waveTake);
    if (!(key == waveKey) || !sameTake)
    {
        waveKey = key;
        waveTake = shown;
        wave.clear();
        const double rate = take.overviewRate;
        const double samplesPerPx = rate / v.pxPerSec;
        const auto& layer = samplesPerPx < 64.0    ? *take.overview8
                            : samplesPerPx < 512.0 ? *take.overview64
                                                   : *take.overview512;
        const double per = samplesPerPx < 64.0 ? 8.0 : samplesPerPx < 512.0 ? 64.0 : 512.0;
        const int64_t pairs = static_cast<int64_t>(layer.size() / 2);
        const int width = static_cast<int>(geo.width());
        if (pairs > 0 && rate > 0.0 && width > static_cast<int>(kx))
        {
            const float hArea = geo.height() - ky;
            const float c = ky + hArea / 2.0f, a = 0.42f * hArea;
            const auto& level = lines.levelCurve();
            std::vector<float> top, bottom;
            top.reserve(static_cast<size_t>(width));
            bottom.reserve(static_cast<size_t>(width));
            for (int x = static_cast<int>(kx); x < width; ++x)
            {
                const double t0 = lines.sungTime(geo.timeAt(static_cast<float>(x)) - take.offset);
                const double t1 = lines.sungTime(geo.timeAt(static_cast<float>(x + 1)) - take.offset);
                const int64_t p0 = std::clamp<int64_t>(static_cast<int64_t>(std::floor(t0 * rate / per)), 0, pairs);
                const int64_t p1 =
                    std::clamp<int64_t>(std::max<int64_t>(static_cast<int64_t>(std::ceil(t1 * rate / per)), p0 + 1), 0,
                                        pairs);
                float lo = 0.0f, hi = 0.0f;
                for (int64_t p = p0; p < p1; ++p)
                {
                    lo = std::min(lo, layer[static_cast<size_t>(2 * p)]);
                    hi = std::max(hi, layer[static_cast<size_t>(2 * p + 1)]);
                }
                if (!level.empty())
                {
                    const auto f =
                        std::lround((v.startSec + (x + 0.5 - kx) / v.pxPerSec - take.offset) / voice::kFrameSeconds);
                    if (f >= 0 && static_cast<size_t>(f) < level.size() && level[static_cast<size_t>(f)] != 0.0f)
                    {
                        const float gain = std::pow(10.0f, level[static_cast<size_t>(f)] / 20.0f);
                        lo *= gain;
                        hi *= gain;
                    }
                }
                top.push_back(nearY(c - hi * a));
                bottom.push_back(nearY(c - lo * a));
            }
            // A rectangle per column: the outline as a path would cross
            // most pixel rows hundreds of times over a long take, and its
            // fill cost more than the rest of the roll.
            for (size_t i = 0; i < top.size(); ++i)
                if (bottom[i] > top[i])
                    wave.push_back({ kx + static_cast<float>(i), top[i], 1.0f, bottom[i] - top[i] });
        }
    }
    g.setColour(white(0x08));
    for (const auto& column : wave)
        g.fillRect(column);
}

juce::Rectangle<float> RollPainter::noiseSpanRect(int span) const
{
    const auto& take = lines.take();
    const auto& render = lines.render();
    if (!lines.renderIsOfTake() || span < 0 || static_cast<size_t>(span) >= render->noise.size())
        return {};
    const auto& s = render->noise[static_cast<size_t>(span)];
    if (s.note < 0 || static_cast<size_t>(s.note) >= take->notes.size())
        return {};
    const float k = geo.view().pxPerSemitone;
    const float x0 = nearX(geo.xOf(take->offset + static_cast<double>(s.first) * voice::kFrameSeconds));
    const float x1 = nearX(geo.xOf(take->offset + static_cast<double>(s.end) * voice::kFrameSeconds));
    const float h = std::max((k - 2.0f) / 3.0f, 3.0f);
    const float rowY = nearY(geo.rowTop(lines.shownPitch(s.note)));
    return { x0, rowY + k - 1.0f - h, std::max(x1 - x0, 2.0f), h };
}

void RollPainter::paintNoiseSpans(juce::Graphics& g, float spanLeft, float spanRight)
{
    if (!lines.renderIsOfTake())
        return;
    const auto& noise = lines.render()->noise;
    for (size_t i = 0; i < noise.size(); ++i)
    {
        const auto band = noiseSpanRect(static_cast<int>(i));
        if (band.isEmpty() || band.getRight() < spanLeft || band.getX() > spanRight)
            continue;
        const bool hot = static_cast<int>(i) == scene.hoveredSpan;
        const bool sibilant = noise[i].kind == 1;
        const juce::Graphics::ScopedSaveState state(g);
        g.reduceClipRegion(band.getSmallestIntegerContainer());
        g.setColour(white(hot ? 0x1f : 0x0f));
        g.fillRoundedRectangle(band, 2.0f);
        g.setColour(
            withAlpha(palette::colour(palette::inkHot), std::min(1.0, (hot ? 1.7 : 1.0) * (sibilant ? 0.42 : 0.34))));
        const float h = band.getHeight();
        if (sibilant)
            for (float s = band.getX() - h; s < band.getRight(); s += 3.5f)
                g.drawLine(s, band.getY() + h, s + h, band.getY(), 1.0f);
        else
            for (float y = band.getY() + 1.5f; y < band.getBottom(); y += 3.5f)
                for (float x = band.getX() + 2.0f; x < band.getRight(); x += 3.5f)
                    g.fillRect(x, y, 1.6f, 1.6f);
        g.setColour(white(hot ? 0x80 : 0x38));
        g.drawRoundedRectangle(band.reduced(0.5f), 2.0f, 1.0f);
    }
}

void RollPainter::paintNotesBehind(juce::Graphics& g)
{
    const float k = geo.view().pxPerSemitone;
    const float width = width_;
    for (const auto& o : scene.behind)
    {
        const float x0 = nearX(geo.xOf(o.start)), x1 = nearX(geo.xOf(o.end));
        if (x1 < kx || x0 > width)
            continue;
        const juce::Rectangle<float> box(x0, nearY(geo.rowTop(o.pitch)) + 1.0f, std::max(x1 - x0 - 1.0f, 2.0f),
                                         std::max(k - 2.0f, 2.0f));
        const float corner = std::min(box.getHeight() / 2.0f, 2.5f);
        g.setColour(palette::colour(palette::notesBehindFill));
        g.fillRoundedRectangle(box, corner);
        g.setColour(palette::colour(palette::notesBehindEdge));
        g.drawRoundedRectangle(box.reduced(0.5f), corner, 1.0f);
    }
}

void RollPainter::paintVoiceNotes(juce::Graphics& g)
{
    if (scene.voiceNotes.empty())
        return;
    const auto& take = *lines.take();
    const float k = geo.view().pxPerSemitone;
    const float width = width_;
    std::map<int, double> previousEnd; // per voice, take seconds
    for (const auto& v : scene.voiceNotes)
    {
        const int voice = std::max(v.voice, 0);
        const double before = previousEnd.count(voice) != 0 ? previousEnd[voice] : -1e9;
        previousEnd[voice] = v.end;
        const float x0 = nearX(geo.xOf(v.start + take.offset)), x1 = nearX(geo.xOf(v.end + take.offset));
        if (x1 < kx || x0 > width)
            continue;
        const juce::Colour colour(voice == 0   ? palette::harmonyVoices[0]
                                  : voice == 1 ? palette::harmonyVoices[1]
                                  : voice == 2 ? palette::harmonyVoices[2]
                                               : palette::harmonyVoices[3]);
        const double dim = voice < 32 && (scene.silent >> voice & 1u) != 0 ? 0.35 : 1.0;
        const bool chosen = v.note == scene.selectedVoiceNote && v.voice == scene.selectedVoice;
        // The harmony note being dragged is drawn on the row it would move to.
        const double pitch = chosen && scene.voiceNoteDragged ? scene.voiceNoteRow : v.pitch;
        const juce::Rectangle<float> box(x0, nearY(geo.rowTop(pitch)) + 1.0f, std::max(x1 - x0 - 1.0f, 2.0f),
                                         std::max(k - 2.0f, 2.0f));
        const float corner = std::min(box.getHeight() / 2.0f, 2.5f);
        g.setColour(withAlpha(colour, (chosen ? 0.45 : 0.22) * dim));
        g.fillRoundedRectangle(box, corner);
        if (chosen)
        {
            g.setColour(withAlpha(palette::colour(palette::noteOutlineBright), 0.9 * dim));
            g.drawRoundedRectangle(box.reduced(0.8f), corner, 1.6f);
        }
        else
        {
            g.setColour(withAlpha(colour, 0.85 * dim));
            g.drawRoundedRectangle(box.reduced(0.6f), corner, 1.2f);
        }
        const auto name = voice < scene.voiceNames.size() ? scene.voiceNames[voice] : juce::String();
        if (v.start > before + 1.0 && name.isNotEmpty() && k >= 9.0f)
        {
            const auto font = sansFont(10.5f);
            const float tw = font.getStringWidthFloat(name);
            g.setColour(palette::colour(palette::labelShade));
            g.fillRoundedRectangle(box.getX(), box.getY() - 14.0f, tw + 8.0f, 12.0f, 3.0f);
            g.setColour(withAlpha(colour, dim));
            g.setFont(font);
            g.drawText(name, juce::Rectangle<float>(box.getX() + 4.0f, box.getY() - 14.0f, tw, 12.0f),
                       juce::Justification::centredLeft, false);
        }
    }
}

void RollPainter::paintWords(juce::Graphics& g, float spanLeft, float spanRight)
{
    const auto& take = *lines.take();
    if (scene.syllables == nullptr || scene.syllables->result != &take ||
        scene.syllables->perNote.size() != take.notes.size())
        return;
    const auto& words = scene.syllables->perNote;
    const float k = geo.view().pxPerSemitone;
    const auto font = sansFont(std::clamp(0.85f * k, 9.0f, 11.5f));
    g.setFont(font);
    const juce::String dash = juce::String::fromUTF8("\xe2\x80\x93");
    std::vector<float> textEnd(words.size(), -1e9f); // where each note's drawn word ends
    for (size_t i = 0; i < words.size(); ++i)
    {
        const auto& word = words[i];
        if (word.isEmpty())
            continue;
        const auto box = noteRect(static_cast<int>(i));
        if (box.getRight() < spanLeft || box.getX() > spanRight)
            continue;
        float next = width_;
        for (size_t j = i + 1; j < words.size(); ++j)
            if (words[j].isNotEmpty() && words[j] != "-")
            {
                next = noteRect(static_cast<int>(j)).getX();
                break;
            }
        const float room = std::max(next - box.getX() - 2.0f, box.getWidth());
        if (room < 9.0f)
            continue;
        juce::String text;
        juce::Colour colour;
        if (word == "-")
        {
            // A continued word: a dash, unless the word's text reaches past
            // this note already.
            if (i > 0 && words[i - 1] != "-" && textEnd[i - 1] > box.getX())
                continue;
            text = dash;
            colour = palette::colour(palette::inkOff);
        }
        else
        {
            text = word;
            colour = palette::colour(i < scene.syllables->fromWords.size() && scene.syllables->fromWords[i]
                                         ? palette::inkSoft
                                         : palette::inkDim);
        }
        while (text.isNotEmpty() && font.getStringWidthFloat(text) > room)
            text = text.dropLastCharacters(1);
        if (text.isEmpty())
            continue;
        g.setColour(colour);
        g.drawText(text, juce::Rectangle<float>(box.getX(), box.getY() - 14.0f, room, 13.0f),
                   juce::Justification::bottomLeft, false);
        textEnd[i] = box.getX() + font.getStringWidthFloat(text);
    }
}

NoteLook RollPainter::lookOf(int note) const
{
    NoteLook look;
    look.selected = std::binary_search(scene.selected.begin(), scene.selected.end(), note);
    look.hovered = note == scene.hovered;
    look.searching = !scene.found.empty();
    look.found = look.searching && std::binary_search(scene.found.begin(), scene.found.end(), note);
    look.anySelected = !scene.selected.empty();
    const auto& take = lines.take();
    if (take != nullptr && note >= 0 && static_cast<size_t>(note) < take->notes.size())
        look.velocity = take->notes[static_cast<size_t>(note)].velocity;
    return look;
}

void RollPainter::paintNotes(juce::Graphics& g, float spanLeft, float spanRight)
{
    const auto& take = *lines.take();
    const float k = geo.view().pxPerSemitone;
    const double stripeShift = std::fmod(now, stripePeriodMs) / stripePeriodMs * stripeStepPx;
    for (size_t i = 0; i < take.notes.size(); ++i)
    {
        const int note = static_cast<int>(i);
        const auto box = noteRect(note);
        if (box.getRight() < spanLeft || box.getX() > spanRight)
            continue;
        const bool isSelected = std::binary_search(scene.selected.begin(), scene.selected.end(), note);
        const bool isHovered = note == scene.hovered;
        const float corner = std::min(box.getHeight() / 2.0f, 2.5f);

        const bool searching = !scene.found.empty();
        const bool isFound = searching && std::binary_search(scene.found.begin(), scene.found.end(), note);
        g.setColour(notecolours::fill(lookOf(note)));
        g.fillRoundedRectangle(box, corner);

        // Out of scale by the pitch the note sounds at: a note corrected onto
        // the scale is no longer marked.
        const int sounds = static_cast<int>(std::lround(lines.shownPitch(note)));
        if (!isFound && scene.scale >= 0 && snapToScale(scene.scale, sounds) != static_cast<double>(sounds))
        {
            g.setColour(withAlpha(palette::colour(palette::caution), searching ? 0.4 : 1.0));
            g.drawRoundedRectangle(box.reduced(0.75f), corner, 1.5f);
            const float b = std::min(box.getHeight() / 3.0f, 3.0f);
            g.fillRect(box.getX() + 1.0f, box.getBottom() - b, box.getWidth() - 2.0f, b);
        }

        if (!isFound && i < scene.labels.size() && scene.labels[i].isNotEmpty())
        {
            g.setColour(palette::colour(palette::caution));
            g.drawRoundedRectangle(box.reduced(0.75f), corner, 1.5f);
            const float d = std::min(box.getHeight() - 2.0f, 5.0f);
            g.fillEllipse(box.getRight() - d - 2.0f, box.getY() + 1.5f, d, d);
        }

        if (!isFound && scene.doubts.size() == take.notes.size() && scene.doubts[i].isNotEmpty())
        {
            const float c = std::clamp(box.getHeight() - 2.0f, 8.0f, 11.0f);
            const float left = box.getWidth() >= c + 4.0f ? box.getX() + 2.0f : box.getCentreX() - c / 2.0f;
            const juce::Rectangle<float> badge(left, box.getY() - 0.75f * c, c, c);
            g.setColour(palette::colour(palette::ground));
            g.fillEllipse(badge);
            g.setColour(palette::colour(palette::accent));
            g.drawEllipse(badge.reduced(0.5f), 1.0f);
            // Laid out once for the badge's size, then only moved: a take
            // zoomed out shows hundreds of badges, and laying out each cost
            // more than drawing it.
            if (doubtMark.size != c)
            {
                doubtMark.size = c;
                doubtMark.glyphs.clear();
                doubtMark.glyphs.addCurtailedLineOfText(semiboldFont(0.8f * c), "?", 0.0f, 0.0f, c, false);
                doubtMark.glyphs.justifyGlyphs(0, doubtMark.glyphs.getNumGlyphs(), 0.0f, 0.0f, c, c,
                                               juce::Justification::centred);
            }
            doubtMark.glyphs.draw(g, juce::AffineTransform::translation(badge.getX(), badge.getY()));
        }

        if (i < scene.pendingFlags.size() && scene.pendingFlags[i] == 1)
        {
            const juce::Graphics::ScopedSaveState state(g);
            juce::Path rounded;
            rounded.addRoundedRectangle(box, corner);
            g.reduceClipRegion(rounded);
            g.setColour(juce::Colour(pendingStripeArgb));
            const float hh = box.getHeight();
            for (float s = box.getX() - hh - stripeStepPx + static_cast<float>(stripeShift); s < box.getRight();
                 s += stripeStepPx)
                g.drawLine(s, box.getBottom(), s + hh, box.getY(), 3.0f);
        }

        if (isHovered && !isFound)
        {
            g.setColour(palette::colour(palette::noteHoverEdge));
            g.drawRoundedRectangle(box, corner, 1.0f);
        }
        if (isSelected)
        {
            g.setColour(palette::colour(palette::inkHot));
            g.drawRoundedRectangle(box.reduced(0.75f), corner, 1.5f);
        }

        // How far off its semitone a note under the mouse or selected sits.
        if ((isHovered || isSelected) && box.getWidth() > 26.0f && box.getHeight() >= 9.0f)
        {
            const double q = lines.shownPitch(note);
            const auto d = std::lround((q - std::round(q)) * 100.0);
            if (std::abs(d) > 10)
            {
                g.setColour(palette::colour(palette::inkOnNote));
                g.setFont(monoFont(std::min(box.getHeight() - 1.0f, 10.5f)));
                g.drawText((d > 0 ? juce::String("+") : juce::String::fromUTF8("\xe2\x88\x92")) +
                               juce::String(std::abs(d)),
                           box.withTrimmedLeft(4.0f).withTrimmedRight(4.0f), juce::Justification::centredLeft, false);
            }
        }
    }

    // Where moved notes were sung: a dashed outline on the sung row.
    for (size_t i = 0; i < take.notes.size(); ++i)
    {
        if (std::abs(lines.editOf(static_cast<int>(i))) < 0.5)
            continue;
        const auto& n = take.notes[i];
        const float x0 = nearX(geo.xOf(n.start + take.offset)), x1 = nearX(geo.xOf(n.start + n.length + take.offset));
        if (x1 < spanLeft || x0 > spanRight)
            continue;
        const juce::Rectangle<float> was(x0 + 0.5f, nearY(geo.rowTop(n.pitch)) + 1.5f,
                                         std::max(std::max(x1 - x0 - 1.0f, 2.0f) - 1.0f, 0.0f),
                                         std::max(k - 3.0f, 0.0f));
        juce::Path outline;
        outline.addRoundedRectangle(was, std::min((k - 2.0f) / 2.0f, 2.5f));
        juce::Path dashed;
        const float dashes[] = { 3.0f, 3.0f };
        juce::PathStrokeType(1.0f).createDashedStroke(dashed, outline, dashes, 2);
        g.setColour(white(0x59));
        g.fillPath(dashed);
    }
}

void RollPainter::paintPitchLines(juce::Graphics& g, float spanLeft, float spanRight)
{
    const auto& take = *lines.take();
    const bool edited = !lines.edits().empty() && lines.editedLineValid();
    // Zoomed in (a frame a pixel wide or more) the line is drawn exactly, as
    // a curve through every point. Zoomed out it is thinned to the pixel
    // columns and stroked straight; a long take zoomed far out (three frames
    // or more a column) is filled column by column instead, the same pixels
    // for a fraction of a stroke's cost.
    const double framePx = geo.view().pxPerSec * voice::kFrameSeconds;
    const bool exact = framePx >= 1.0;
    const bool byColumn = framePx <= 1.0 / 3.0;
    const double from = geo.timeAt(spanLeft) - take.offset, to = geo.timeAt(spanRight) - take.offset;

    juce::Path line, sung;
    // Zoomed out, the lines as a span per pixel column.
    std::vector<ColumnSpan> columns, sungColumns;
    auto addThinned = [byColumn](juce::Path& path, std::vector<ColumnSpan>& list, const std::vector<LinePoint>& p) {
        if (!byColumn)
        {
            addPolyline(path, thinToColumns(p));
            return;
        }
        const auto spans = columnSpans(thinToColumns(p));
        list.insert(list.end(), spans.begin(), spans.end());
    };
    // The thinned line in pieces a few pixels apart (more than a mitred
    // joint reaches past a run's end): stroked as one path, a whole take's
    // wiggles meet on every row of one table, which grows again and again
    // (megabytes, each time new memory) while the stroke is filled; pieces
    // that share no pixel fill the same pixels apart.
    std::vector<juce::Path> thinned;
    float thinnedEnd = -1e9f; // the last piece's rightmost x
    juce::Path thinnedUnused; // (filled by column instead)
    auto addSungRun = [&](const std::vector<LinePoint>& p) {
        if (exact)
            addPolyline(sung, p);
        else
            addThinned(sung, sungColumns, p);
    };
    std::vector<LinePoint> pts, sungPts;
    // The piece of a run gathered in `pts` and `sungPts`, added to the lines.
    const auto addPiece = [&] {
        if (sungPts.size() >= 2)
            addSungRun(sungPts);
        sungPts.clear();
        if (pts.size() >= 2)
        {
            if (exact)
                addCurve(line, pts);
            else
            {
                if (!byColumn)
                {
                    const float runLeft = pts.front().x, runRight = pts.back().x;
                    if (thinned.empty() || runLeft > thinnedEnd + 6.0f)
                        thinned.emplace_back();
                    thinnedEnd = std::max(thinnedEnd, runRight);
                }
                addThinned(byColumn ? thinnedUnused : thinned.back(), columns, pts);
            }
        }
        pts.clear();
    };
    for (const auto& run : take.pitchRuns)
    {
        const size_t count = run.size() / 2;
        if (count < 2)
            continue;
        const double first = lines.currentTime(run[0]), last = lines.currentTime(run[2 * (count - 1)]);
        if (last < from || first > to)
            continue;
        pts.clear();
        sungPts.clear();
        for (size_t i = 0; i < count; ++i)
        {
            const double t = lines.currentTime(run[2 * i]);
            const double p = run[2 * i + 1];
            // Only what lies in view (and a little either side, so the line
            // runs on past the edges): a run of a damaged project whose
            // values leap from row to row at every frame put an edge on every
            // row for each of its thousands of frames, and one paint took
            // half a minute. A point out of view ends the piece drawn so far.
            if (!(t >= from - 0.1 && t <= to + 0.1))
            {
                addPiece();
                continue;
            }
            const float x = nearX(geo.xOf(t + take.offset));
            const float y = nearY(geo.yOf(edited ? lines.editedValue(t, p) : p));
            pts.push_back({ x, y });
            if (edited)
            {
                const float ys = nearY(geo.yOf(p));
                if (std::abs(ys - y) > 0.75f)
                    sungPts.push_back({ x, ys });
                else if (sungPts.size() >= 2)
                {
                    addSungRun(sungPts);
                    sungPts.clear();
                }
                else
                    sungPts.clear();
            }
        }
        addPiece();
    }

    g.setColour(white(0x47));
    g.strokePath(sung, juce::PathStrokeType(1.0f));
    fillLineColumns(g, white(0x47), sungColumns);

    // Drawn pen curves, under the line they shape.
    juce::Path pen;
    for (const auto& [note, e] : lines.edits())
    {
        bool open = false;
        for (size_t i = 0; i < e.penLine.size(); ++i)
        {
            const double t = (static_cast<double>(i) + e.penStart) * voice::kFrameSeconds;
            const float v = e.penLine[i];
            if (std::isnan(v) || t < from - 0.1 || t > to + 0.1)
            {
                open = false;
                continue;
            }
            const float x = nearX(geo.xOf(t + take.offset)), y = nearY(geo.yOf(v));
            if (open)
                pen.lineTo(x, y);
            else
                pen.startNewSubPath(x, y);
            open = true;
        }
    }
    const juce::PathStrokeType round(1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    if (!pen.isEmpty())
    {
        g.setColour(white(0x59));
        g.strokePath(pen, juce::PathStrokeType(4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    const auto strokeLine = [&](juce::Colour colour, const std::vector<ColumnSpan>& spans) {
        g.setColour(colour);
        g.strokePath(line, round);
        // At 1 px a mitred joint looks like a rounded one without an arc's
        // edges at every vertex.
        for (const auto& piece : thinned)
            g.strokePath(piece, juce::PathStrokeType(1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        // Zoomed out, a stroked path of the whole take costs more than the
        // rest of the roll: the same pixels are filled a column at a time.
        fillLineColumns(g, colour, spans);
    };
    strokeLine(juce::Colour(editedLineArgb), columns);

    // Across a light note (selected, found, loud) the near-white line would
    // vanish: there it is drawn again in the dark colour that reads on the
    // fill, in one stroke clipped to all such notes.
    bool anyLight = false;
    std::vector<juce::Range<float>> lightSpans; // the light notes' columns
    std::vector<juce::Rectangle<float>> lightBoxes;
    // Notes share a few fills (by loudness and state): the contrast of each
    // is worked out once.
    std::vector<std::pair<juce::uint32, bool>> lightFills;
    const auto isLight = [&lightFills](const NoteLook& look) {
        const auto fill = notecolours::fill(look).getARGB();
        for (const auto& [argb, light] : lightFills)
            if (argb == fill)
                return light;
        const bool light =
            notecolours::lineOver(notecolours::fillSeen(look)) == juce::Colour(notecolours::darkLine);
        lightFills.push_back({ fill, light });
        return light;
    };
    for (size_t i = 0; i < take.notes.size(); ++i)
    {
        const int note = static_cast<int>(i);
        const auto box = noteRect(note);
        if (box.isEmpty() || box.getRight() < spanLeft || box.getX() > spanRight)
            continue;
        if (!isLight(lookOf(note)))
            continue;
        anyLight = true;
        lightSpans.push_back({ box.getX(), box.getRight() });
        lightBoxes.push_back(box);
    }
    if (anyLight)
    {
        // Only the columns over a light note are filled again: every
        // rectangle filled inside the notes' outline is cut to it row by row.
        std::sort(lightSpans.begin(), lightSpans.end(),
                  [](const juce::Range<float>& a, const juce::Range<float>& b) { return a.getStart() < b.getStart(); });
        float reach = -1e9f; // each span's end made the furthest end so far: ascending
        for (auto& r : lightSpans)
            r.setEnd(reach = std::max(reach, r.getEnd()));
        // The rows of the light notes over each column: a column's line is
        // cut to them (a pixel more above and below, so that each pixel
        // inside the outline is filled as the whole line fills it), so that
        // what is drawn again is about the notes' own height.
        const auto clipBounds = g.getClipBounds();
        const int left = clipBounds.getX();
        std::vector<juce::Range<float>> lightRows(static_cast<size_t>(std::max(clipBounds.getWidth(), 0)));
        for (const auto& box : lightBoxes)
        {
            const int x0 = std::max(static_cast<int>(std::floor(box.getX())), left);
            const int x1 = std::min(static_cast<int>(std::ceil(box.getRight())), clipBounds.getRight());
            const juce::Range<float> rows(std::floor(box.getY()) - 1.0f, std::ceil(box.getBottom()) + 1.0f);
            for (int x = x0; x < x1; ++x)
            {
                auto& r = lightRows[static_cast<size_t>(x - left)];
                r = r.isEmpty() ? rows : r.getUnionWith(rows);
            }
        }
        std::vector<ColumnSpan> lightColumns;
        for (const auto& c : columns)
        {
            const auto x = static_cast<float>(c.x);
            // The first span ending right of the column's left edge: the
            // column is under it when that span starts left of its right edge.
            const auto r = std::upper_bound(lightSpans.begin(), lightSpans.end(), x,
                                            [](float v, const juce::Range<float>& s) { return v < s.getEnd(); });
            if (r == lightSpans.end() || r->getStart() >= x + 1.0f)
                continue;
            auto cut = c;
            if (c.x >= left && c.x < clipBounds.getRight())
            {
                const auto rows = lightRows[static_cast<size_t>(c.x - left)];
                if (rows.isEmpty() || c.bottom < rows.getStart() || c.top > rows.getEnd())
                    continue;
                cut.top = std::max(c.top, rows.getStart());
                cut.bottom = std::min(c.bottom, rows.getEnd());
            }
            lightColumns.push_back(cut);
        }
        const auto outlineOf = [](juce::Path& path, juce::Rectangle<float> box) {
            path.addRoundedRectangle(box, std::min(box.getHeight() / 2.0f, 2.5f));
        };
        if (!line.isEmpty() || !thinned.empty())
        {
            // Stroked, the line is clipped to all the light notes at once.
            juce::Path lightNotes;
            for (const auto& box : lightBoxes)
                outlineOf(lightNotes, box);
            const juce::Graphics::ScopedSaveState state(g);
            // First cut to the notes' bounds: the clip's table is as tall
            // as the clip it cuts.
            g.reduceClipRegion(lightNotes.getBounds().getSmallestIntegerContainer());
            g.reduceClipRegion(lightNotes);
            strokeLine(juce::Colour(notecolours::darkLine), lightColumns);
            return;
        }
        // The clip is made a band of columns at a time, of the notes that
        // reach into the band: one outline of all the light notes of a
        // take zoomed out puts hundreds of edges on a row, and building it
        // took longer than the rest of the roll (a band a few notes wide
        // keeps a row's edges within what the clip's table holds at first).
        // Cut to whole columns, the bands' clips together cover each pixel
        // as the one outline did.
        constexpr int bandColumns = 32;
        const int bands = std::max((clipBounds.getWidth() + bandColumns - 1) / bandColumns, 1);
        const auto bandOf = [&](int x) { return std::clamp((x - left) / bandColumns, 0, bands - 1); };
        std::vector<std::vector<ColumnSpan>> bandColumnsOf(static_cast<size_t>(bands));
        for (const auto& c : lightColumns)
            if (c.x >= left && c.x < clipBounds.getRight())
                bandColumnsOf[static_cast<size_t>(bandOf(c.x))].push_back(c);
        std::vector<juce::Path> bandNotes(static_cast<size_t>(bands));
        std::vector<juce::Rectangle<float>> bandRows(static_cast<size_t>(bands)); // the band's notes' rows
        for (const auto& box : lightBoxes)
        {
            const int x0 = static_cast<int>(std::floor(box.getX())), x1 = static_cast<int>(std::ceil(box.getRight()));
            if (x1 <= left || x0 >= clipBounds.getRight())
                continue;
            for (int b = bandOf(x0); b <= bandOf(x1 - 1); ++b)
            {
                outlineOf(bandNotes[static_cast<size_t>(b)], box);
                auto& rows = bandRows[static_cast<size_t>(b)];
                rows = rows.isEmpty() ? box : rows.getUnion(box);
            }
        }
        for (int b = 0; b < bands; ++b)
        {
            const auto& spans = bandColumnsOf[static_cast<size_t>(b)];
            const auto& outline = bandNotes[static_cast<size_t>(b)];
            if (outline.isEmpty() || spans.empty())
                continue;
            const juce::Graphics::ScopedSaveState state(g);
            // Cut to the notes' rows too: every table the clip makes is as
            // tall as the clip.
            const auto rows = bandRows[static_cast<size_t>(b)].getSmallestIntegerContainer();
            g.reduceClipRegion(juce::Rectangle<int>(left + b * bandColumns, rows.getY(), bandColumns, rows.getHeight()));
            g.reduceClipRegion(outline);
            strokeLine(juce::Colour(notecolours::darkLine), spans);
        }
    }
}

void RollPainter::fillLineColumns(juce::Graphics& g, juce::Colour colour, const std::vector<ColumnSpan>& spans)
{
    // Scaled, the strip would be resampled: there the spans are filled as
    // rectangles.
    if (spans.empty() || std::abs(g.getInternalContext().getPhysicalPixelScaleFactor() - 1.0f) > 0.001f)
    {
        fillColumns(g, colour, spans);
        return;
    }
    const auto clip = g.getClipBounds();
    if (clip.isEmpty())
        return;
    constexpr int chunk = stripColumns;
    const auto chunkOf = [](int x) { return x >= 0 ? x / chunk : -((-x + chunk - 1) / chunk); };
    const int firstChunk = chunkOf(clip.getX());
    const auto chunks = static_cast<size_t>(chunkOf(clip.getRight() - 1) - firstChunk + 1);
    // A column two runs pass through is filled twice, the later run over
    // the earlier (at a clip's soft edge the second coat darkens it again):
    // each span goes into the pass of how many spans before it share its
    // column, each pass filled strip by strip.
    std::vector<juce::uint8> coats(static_cast<size_t>(clip.getWidth()), 0);
    std::vector<juce::uint8> passOf(spans.size(), 0);
    int passes = 0;
    for (size_t i = 0; i < spans.size(); ++i)
    {
        const int x = spans[i].x;
        if (x < clip.getX() || x >= clip.getRight())
        {
            passOf[i] = 255; // outside the clip: not drawn
            continue;
        }
        auto& n = coats[static_cast<size_t>(x - clip.getX())];
        passOf[i] = std::min<juce::uint8>(n, 254);
        n = static_cast<juce::uint8>(std::min(n + 1, 254));
        passes = std::max(passes, passOf[i] + 1);
    }
    if (lineStrip.getWidth() < chunk || lineStrip.getHeight() < clip.getHeight())
        lineStrip = juce::Image(juce::Image::ARGB, chunk, clip.getHeight(), false, juce::SoftwareImageType());
    std::vector<size_t> begin(chunks + 1);
    std::vector<const ColumnSpan*> order;
    g.setOpacity(1.0f); // the strip is drawn at the context's opacity
    for (int pass = 0; pass < passes; ++pass)
    {
        // The pass's spans by strip, in their order.
        std::fill(begin.begin(), begin.end(), 0);
        for (size_t i = 0; i < spans.size(); ++i)
            if (passOf[i] == pass)
                ++begin[static_cast<size_t>(chunkOf(spans[i].x) - firstChunk) + 1];
        for (size_t i = 1; i <= chunks; ++i)
            begin[i] += begin[i - 1];
        order.assign(begin[chunks], nullptr);
        auto next = begin;
        for (size_t i = 0; i < spans.size(); ++i)
            if (passOf[i] == pass)
                order[next[static_cast<size_t>(chunkOf(spans[i].x) - firstChunk)]++] = &spans[i];
        fillStrips(g, colour, order, begin, firstChunk * chunk, clip);
    }
}

void RollPainter::fillStrips(juce::Graphics& g, juce::Colour colour, const std::vector<const ColumnSpan*>& order,
                             const std::vector<size_t>& begin, int left, juce::Rectangle<int> clip)
{
    constexpr int chunk = stripColumns;
    const size_t chunks = begin.size() - 1;
    const auto full = colour.getPixelARGB();
    for (size_t ci = 0; ci < chunks; ++ci)
    {
        if (begin[ci] == begin[ci + 1])
            continue;
        // The rows the strip's spans touch, half a pixel above and below.
        int top = clip.getBottom(), bottom = clip.getY() - 1;
        for (size_t i = begin[ci]; i < begin[ci + 1]; ++i)
        {
            top = std::min(top, static_cast<int>(std::floor(order[i]->top - 0.5f)));
            bottom = std::max(bottom, static_cast<int>(std::floor(order[i]->bottom + 0.5f)));
        }
        top = std::max(top, clip.getY());
        bottom = std::min(bottom, clip.getBottom() - 1);
        if (bottom < top)
            continue;
        const int x0 = left + static_cast<int>(ci) * chunk;
        const int rows = bottom - top + 1;
        {
            const juce::Image::BitmapData pixels(lineStrip, 0, 0, chunk, rows, juce::Image::BitmapData::readWrite);
            for (int y = 0; y < rows; ++y)
                std::memset(pixels.getLinePointer(y), 0, static_cast<size_t>(chunk) * 4);
            // As fillColumns fills them: the whole pixels at the colour, the
            // end pixels at their share.
            const auto blend = [&](int x, int y, juce::PixelARGB p) {
                if (y >= top && y <= bottom)
                    reinterpret_cast<juce::PixelARGB*>(pixels.getPixelPointer(x - x0, y - top))->blend(p);
            };
            for (size_t i = begin[ci]; i < begin[ci + 1]; ++i)
            {
                const auto& c = *order[i];
                const float a = c.top - 0.5f, b = c.bottom + 0.5f;
                const int first = static_cast<int>(std::ceil(a)), end = static_cast<int>(std::floor(b));
                if (first > end)
                {
                    blend(c.x, end, colour.withMultipliedAlpha(b - a).getPixelARGB());
                    continue;
                }
                for (int y = std::max(first, top); y < std::min(end, bottom + 1); ++y)
                    blend(c.x, y, full);
                if (first - a > 0.0f)
                    blend(c.x, first - 1, colour.withMultipliedAlpha(first - a).getPixelARGB());
                if (b - end > 0.0f)
                    blend(c.x, end, colour.withMultipliedAlpha(b - end).getPixelARGB());
            }
        }
        g.drawImage(lineStrip, x0, top, chunk, rows, 0, 0, chunk, rows);
    }
}

void RollPainter::paintKeysAndRuler(juce::Graphics& g)
{
    const float width = width_;
    const float height = height_;
    const auto& v = geo.view();

    // The ruler: bar numbers (or times without bars), the loop.
    g.setColour(palette::colour(palette::gutter));
    g.fillRect(0.0f, 0.0f, width, ky);
    g.setFont(monoFont(10.5f));
    const double from = geo.timeAt(kx), to = geo.endSec();
    const auto bars = barsInRange(scene.grid, from, to);
    if (!bars.empty())
    {
        double shortest = bars.front().lengthSec;
        for (const auto& b : bars)
            shortest = std::min(shortest, b.lengthSec);
        const int mask = barThinningMask(shortest * v.pxPerSec);
        for (const auto& b : bars)
        {
            const float x = std::floor(geo.xOf(b.startSec));
            if (x >= kx && b.number > 0)
            {
                g.setColour(palette::colour(palette::line));
                if (((b.number - 1) & mask) != 0)
                    g.fillRect(x, 21.0f, 1.0f, 5.0f);
                else
                {
                    g.fillRect(x, 18.0f, 1.0f, 8.0f);
                    g.setColour(palette::colour(palette::inkDim));
                    g.drawText(juce::String(b.number), juce::Rectangle<float>(x + 5.0f, 0.0f, 60.0f, 23.0f),
                               juce::Justification::centredLeft, false);
                }
            }
            if (b.beats > 0 && b.lengthSec / b.beats * v.pxPerSec >= 12.0)
            {
                g.setColour(palette::colour(palette::lineFaint));
                for (int i = 1; i < b.beats; ++i)
                {
                    const float bx = std::floor(geo.xOf(b.startSec + i * b.lengthSec / b.beats));
                    if (bx >= kx)
                        g.fillRect(bx, 23.0f, 1.0f, 3.0f);
                }
            }
        }
    }
    else
    {
        const double step = gridStepSec(v.pxPerSec);
        for (double m = std::ceil(from / step); m * step <= to; m += 1.0)
        {
            const double t = m * step;
            const float x = std::floor(geo.xOf(t));
            if (x < kx)
                continue;
            const auto text = step < 1.0 ? juce::String(t, step < 0.2 ? 1 : 2) : formatMinutesSeconds(t);
            g.setColour(palette::colour(palette::inkDim));
            g.drawText(text, juce::Rectangle<float>(x + 5.0f, 0.0f, 60.0f, 23.0f), juce::Justification::centredLeft,
                       false);
            g.setColour(palette::colour(palette::line));
            g.fillRect(x, 20.0f, 1.0f, 6.0f);
        }
    }
    if (scene.loopEnd > scene.loopStart)
    {
        const float x1 = std::max(geo.xOf(scene.loopStart), kx), x2 = std::min(geo.xOf(scene.loopEnd), width);
        if (x2 > x1)
        {
            const juce::Rectangle<float> loop(x1, 3.0f, x2 - x1, 19.0f);
            g.setColour(palette::colour(scene.loopOn ? palette::loopOn : palette::loopOff));
            g.fillRoundedRectangle(loop, 2.0f);
            g.setColour(palette::colour(scene.loopOn ? palette::warmMark : palette::inkOff));
            g.drawRoundedRectangle(loop.reduced(0.5f), 2.0f, 1.0f);
        }
    }
    g.setColour(palette::colour(palette::lineFaint));
    g.fillRect(0.0f, ky - 1.0f, width, 1.0f);

    // The key strip: every row's key named as room allows, the hovered
    // note's key lit.
    const float k = v.pxPerSemitone;
    const auto& take = lines.take();
    // The key the hovered note sounds at, as its box and readout name it.
    const int lit = take != nullptr && scene.hovered >= 0 && static_cast<size_t>(scene.hovered) < take->notes.size()
                        ? static_cast<int>(std::lround(lines.shownPitch(scene.hovered)))
                        : -1000;
    {
        const juce::Graphics::ScopedSaveState state(g);
        g.reduceClipRegion(juce::Rectangle<float>(0.0f, ky, kx, height - ky).getSmallestIntegerContainer());
        g.setColour(palette::colour(palette::gutter));
        g.fillRect(0.0f, ky, kx, height - ky);
        g.setFont(sansFont(k >= 12.5f ? std::min(11.0f, k - 1.5f) : std::min(10.5f, 2.0f * k - 1.0f)));
        static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
        for (int p = geo.highestRow(); p >= geo.lowestRow(); --p)
        {
            const int c = pitchClassOf(p);
            const float y = geo.rowTop(p);
            const bool hot = p == lit;
            if (hot)
            {
                g.setColour(palette::colour(palette::raisedHot));
                g.fillRoundedRectangle(4.0f, y + 1.0f, 47.0f, std::max(k - 2.0f, 0.0f), 3.0f);
            }
            else if (c == 0)
            {
                g.setColour(palette::colour(palette::inkHot).withAlpha(static_cast<juce::uint8>(0x08)));
                g.fillRect(0.0f, y, 55.0f, k);
            }
            const bool labelled = hot || k >= 12.5f || (k >= 6.5f && (c == 0 || c == 4 || c == 7 || c == 9)) ||
                                  (k >= 4.5f && (c == 0 || c == 7));
            if (!labelled)
                continue;
            const bool black = c == 1 || c == 3 || c == 6 || c == 8 || c == 10;
            g.setColour(palette::colour(hot      ? palette::ink
                                        : c == 0 ? palette::inkMuted
                                        : black  ? palette::inkOff
                                                 : palette::inkDim));
            const int octave = static_cast<int>(std::floor(p / 12.0)) - 1;
            g.drawText(juce::String(names[c]) + juce::String(octave), juce::Rectangle<float>(0.0f, y, 45.0f, k),
                       juce::Justification::centredRight, true);
        }
        g.setColour(palette::colour(palette::lineFaint));
        g.fillRect(kx - 1.0f, ky, 1.0f, height - ky);
    }
    g.setColour(palette::colour(palette::gutter));
    g.fillRect(0.0f, 0.0f, kx, ky);
}
