// The button guide's small figures: one drawing function per figure, each a
// few strokes in the card's figure rectangle, and the table that finds a
// figure's function by its number. The pieces several figures share (a
// scale line, a note bar, the mini roll, an arrow, the pointer) are in Fig.
#include "sheets/ButtonGuide.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr uint8_t faint = 0x52;  ///< opacity of a sung or original line
constexpr uint8_t bright = 0xeb; ///< opacity of an edited or target line

/** The colour of the figures' lines, arrows and dots. */
juce::Colour white()
{
    return palette::colour(palette::inkHot);
}

/** The shared pieces of the figures, in the figure's rectangle; positions
    are fractions of its width (across) and height (down). */
struct Fig
{
    juce::Graphics& g;
    float x, y, w, h;

    float X(float f) const { return x + f * w; }
    float Y(float f) const { return y + f * h; }
    juce::Point<float> P(float fx, float fy) const { return { X(fx), Y(fy) }; }

    void scaleLine(float f) const
    {
        g.setColour(palette::colour(palette::line));
        g.fillRect(x - 6.0f, std::floor(Y(f)), w + 12.0f, 1.0f);
    }

    juce::Rectangle<float> bar(float a, float b, float c, float d) const
    {
        return { X(a), Y(c) - d * h * 0.5f, (b - a) * w, d * h };
    }

    void note(float a, float b, float c, float d = 0.16f, float o = 1.0f) const
    {
        g.setColour(palette::alpha(palette::accent, o));
        g.fillRoundedRectangle(bar(a, b, c, d), 2.0f);
    }

    void selected(float a, float b, float c, float d = 0.16f) const
    {
        const auto r = bar(a, b, c, d);
        g.setColour(palette::colour(palette::guideMark));
        g.fillRoundedRectangle(r, 2.0f);
        g.setColour(palette::colour(palette::inkHot));
        g.drawRoundedRectangle(r.reduced(0.75f), 2.0f, 1.5f);
    }

    /** The mini roll; `chosen` marks its notes drawn selected (bit 0 first). */
    void miniRoll(float o, int chosen = 0) const
    {
        const float notes[3][3] = { { 0.02f, 0.28f, 0.66f }, { 0.32f, 0.60f, 0.42f }, { 0.64f, 0.98f, 0.56f } };
        for (int i = 0; i < 3; ++i)
            if ((chosen >> i) & 1)
                selected(notes[i][0], notes[i][1], notes[i][2]);
            else
                note(notes[i][0], notes[i][1], notes[i][2], 0.16f, o);
    }

    void stroke(const juce::Path& p, juce::Colour c, float width) const
    {
        g.setColour(c);
        g.strokePath(p, juce::PathStrokeType(width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    /** A line y(t) over t from t0 to t1 of the width, as 60 segments. */
    template <typename F>
    juce::Path curve(F f, float t0 = 0.0f, float t1 = 1.0f) const
    {
        juce::Path p;
        for (int i = 0; i <= 60; ++i)
        {
            const float t = t0 + (t1 - t0) * static_cast<float>(i) / 60.0f;
            const auto pt = P(t, f(t));
            if (i == 0)
                p.startNewSubPath(pt);
            else
                p.lineTo(pt);
        }
        return p;
    }

    void wave(float b, float a, float k, uint8_t opacity, float t0 = 0.0f, float t1 = 1.0f, float width = 1.4f) const
    {
        stroke(curve([=](float t) { return b + a * std::sin(2.0f * pi * k * t); }, t0, t1),
               palette::colour(palette::inkHot).withAlpha(opacity), width);
    }

    void arrow(juce::Point<float> from, juce::Point<float> to,
               juce::Colour c = palette::colour(palette::guideMark)) const
    {
        juce::Path p;
        p.addArrow({ from, to }, 1.3f, 6.0f, 6.0f);
        g.setColour(c);
        g.fillPath(p);
    }

    void pointer(juce::Point<float> tip) const
    {
        juce::Path p;
        p.startNewSubPath(tip);
        for (auto [dx, dy] : { std::pair { 0.0f, 13.0f },
                               { 3.5f, 9.5f },
                               { 6.0f, 14.5f },
                               { 8.0f, 13.5f },
                               { 5.5f, 8.8f },
                               { 9.5f, 8.8f } })
            p.lineTo(tip.x + dx, tip.y + dy);
        p.closeSubPath();
        g.setColour(palette::colour(palette::ground));
        g.strokePath(p, juce::PathStrokeType(2.2f));
        g.setColour(palette::colour(palette::ink));
        g.fillPath(p);
    }

    void click(juce::Point<float> at, bool twice = false) const
    {
        g.setColour(palette::colour(palette::guideClick));
        g.drawEllipse(at.x - 5.0f, at.y - 5.0f, 10.0f, 10.0f, 1.2f);
        if (twice)
            g.drawEllipse(at.x - 9.0f, at.y - 9.0f, 18.0f, 18.0f, 1.2f);
    }

    void label(const juce::String& text, juce::Rectangle<float> r, juce::Justification j,
               juce::Colour c = palette::colour(palette::inkDim)) const
    {
        g.setFont(monoFont(9.0f));
        g.setColour(c);
        g.drawText(text, r, j, false);
    }

    /** Vertical bars 1.2 px wide, centred at mid-height, of heights env(t) h. */
    template <typename F>
    void bars(int count, float from, float to, F env, juce::Colour c) const
    {
        g.setColour(c);
        for (int i = 0; i < count; ++i)
        {
            const float t = count > 1 ? static_cast<float>(i) / static_cast<float>(count - 1) : 0.5f;
            const float bx = X(from + (to - from) * t);
            const float bh = env(t) * h;
            g.fillRect(bx - 0.6f, Y(0.5f) - bh * 0.5f, 1.2f, bh);
        }
    }

    void dashedLine(juce::Point<float> a, juce::Point<float> b, float dash, float gap, juce::Colour c) const
    {
        const float pattern[] = { dash, gap };
        g.setColour(c);
        g.drawDashedLine({ a, b }, pattern, 2, 1.0f);
    }

    /** The undo arc of the undo and redo figures, its head at the left or
        right end. */
    void undoArc(bool headRight) const
    {
        const float cx = X(0.5f), cy = Y(0.5f) + 4.0f;
        juce::Path arc;
        arc.addCentredArc(cx, cy, 18.0f, 14.0f, 0.0f, -1.4f, 1.5f, true);
        stroke(arc, palette::colour(palette::inkHot), 1.6f);
        const float side = headRight ? -1.0f : 1.0f;
        const juce::Point<float> from(X(0.5f) + side * -14.0f, Y(0.5f) - 4.0f);
        const juce::Point<float> to(X(0.5f) + side * -19.0f, Y(0.5f) + 3.0f);
        arrow(from, to, palette::colour(palette::inkHot));
    }
};

float smoothStep(float t)
{
    t = juce::jlimit(0.0f, 1.0f, t);
    return t * t * (3.0f - 2.0f * t);
}

// The pitch step's figures.

/** The scale: a one-octave keyboard, its third black key dashed (left as sung). */
void drawScaleKeys(const Fig& f)
{
    auto& g = f.g;
    const float key = f.w / 7.0f;
    g.setColour(palette::colour(palette::accent));
    for (int i = 0; i < 7; ++i)
        g.fillRoundedRectangle(f.x + key * static_cast<float>(i) + 1.0f, f.y, key - 2.0f, f.h, 2.0f);
    int blackIndex = 0;
    for (int after : { 1, 2, 4, 5, 6 })
    {
        const juce::Rectangle<float> r(f.x + key * static_cast<float>(after) - 0.32f * key, f.y, 0.64f * key,
                                       0.58f * f.h);
        if (blackIndex++ == 2)
        {
            g.setColour(palette::colour(palette::chip));
            g.fillRoundedRectangle(r, 2.0f);
            juce::Path outline, dashed;
            outline.addRoundedRectangle(r, 2.0f);
            const float dashes[] = { 2.0f, 2.0f };
            juce::PathStrokeType(1.0f).createDashedStroke(dashed, outline, dashes, 2);
            g.setColour(palette::colour(palette::guideMark));
            g.fillPath(dashed);
        }
        else
        {
            g.setColour(palette::colour(palette::ground));
            g.fillRoundedRectangle(r, 2.0f);
        }
    }
}

/** The pen: a line drawn from the sung one up to a higher scale line. */
void drawPen(const Fig& f)
{
    f.scaleLine(0.3f);
    f.scaleLine(0.7f);
    f.wave(0.62f, 0.03f, 4.0f, faint, 0.0f, 0.3f);
    const float start = 0.62f; // the faint wave's value at 0.3 w
    auto drawn =
        f.curve([&](float t) { return start + (0.28f - start) * smoothStep((t - 0.3f) / 0.55f); }, 0.3f, 0.85f);
    f.stroke(drawn, palette::colour(palette::guideHalo), 4.0f);
    f.stroke(drawn, white().withAlpha(bright), 1.2f);
    f.g.setColour(palette::colour(palette::guideMark));
    f.g.fillEllipse(f.X(0.85f) - 3.5f, f.Y(0.28f) - 3.5f, 7.0f, 7.0f);
}

/** Correction: a line pulled onto the scale, from 0% to 100%. */
void drawCorrection(const Fig& f)
{
    f.scaleLine(0.5f);
    f.wave(0.24f, 0.07f, 3.0f, faint);
    f.wave(0.37f, 0.07f, 3.0f, 0x8c);
    f.wave(0.5f, 0.07f, 3.0f, bright);
    f.label("0%", { f.x, f.y, f.w + 2.0f, 10.0f }, juce::Justification::centredRight);
    f.label("100%", { f.x, f.y + f.h - 10.0f, f.w + 2.0f, 10.0f }, juce::Justification::centredRight);
}

/** Speed: a target step, a fast and a slow approach. */
void drawSpeed(const Fig& f)
{
    juce::Path target;
    target.startNewSubPath(f.P(0.0f, 0.8f));
    target.lineTo(f.P(0.3f, 0.8f));
    target.lineTo(f.P(0.3f, 0.2f));
    target.lineTo(f.P(1.0f, 0.2f));
    f.stroke(target, white().withAlpha(bright), 1.3f);
    f.stroke(f.curve([](float t) { return 0.2f + 0.6f * std::exp(-(t - 0.3f) / 0.08f); }, 0.3f, 1.0f),
             white().withAlpha(static_cast<uint8_t>(0x8c)), 1.4f);
    f.stroke(f.curve([](float t) { return 0.2f + 0.6f * std::exp(-4.0f * (t - 0.3f)); }, 0.3f, 1.0f),
             white().withAlpha(faint), 1.4f);
}

/** Humanize: a short note settles fast, a long one slowly. */
void drawHumanize(const Fig& f)
{
    f.scaleLine(0.3f);
    f.scaleLine(0.75f);
    f.stroke(f.curve([](float t) { return 0.75f + 0.1f * std::exp(-t / 0.05f); }, 0.0f, 0.28f),
             white().withAlpha(bright), 1.4f);
    f.stroke(f.curve(
                 [](float t) {
        const float s = (t - 0.36f) / 0.64f;
        return 0.3f + 0.16f * std::exp(-2.2f * s) + 0.03f * std::sin(2.0f * pi * 5.0f * s);
                 },
                 0.36f, 1.0f),
             white().withAlpha(bright), 1.4f);
    f.label("short", { f.x, f.y + f.h - 10.0f, f.w, 10.0f }, juce::Justification::centredLeft);
    f.label("long", { f.x, f.y, f.w, 10.0f }, juce::Justification::centredRight);
}

/** Vibrato: wide and faint, small and bright. */
void drawVibrato(const Fig& f)
{
    f.wave(0.5f, 0.22f, 4.0f, faint);
    f.wave(0.5f, 0.06f, 4.0f, bright);
}

/** Drift: a wandering line and a steady one. */
void drawDrift(const Fig& f)
{
    f.scaleLine(0.5f);
    f.stroke(f.curve([](float t) {
        return 0.4f + 0.2f * std::sin(4.398f * t + 0.3f) + 0.05f * std::sin(2.0f * pi * 5.0f * t);
    }),
             white().withAlpha(faint), 1.4f);
    f.wave(0.5f, 0.05f, 5.0f, bright);
}

/** Add vibrato: fading in between 0.25 and 0.5 of the width. */
void drawAddVibrato(const Fig& f)
{
    f.stroke(f.curve([](float t) {
        const float fade = juce::jlimit(0.0f, 1.0f, (t - 0.25f) / 0.25f);
        return 0.5f + 0.22f * fade * std::sin(2.0f * pi * 4.0f * t);
    }),
             white().withAlpha(bright), 1.4f);
    f.g.setColour(palette::colour(palette::guideMarker));
    f.g.fillRect(f.X(0.25f), f.y, 1.0f, f.h);
}

// The tone and level steps' figures.

/** Formant: a spectral envelope moved right over its harmonics. */
void drawFormant(const Fig& f)
{
    auto env = [](float t) {
        const float a = (t - 0.2f) / 0.08f, b = (t - 0.55f) / 0.1f;
        return 0.92f - 0.62f * std::exp(-a * a) - 0.42f * std::exp(-b * b) - 0.15f;
    };
    f.g.setColour(palette::colour(palette::guideHarmonics));
    for (int i = 1; i <= 11; ++i)
    {
        const float t = static_cast<float>(i) / 12.0f;
        f.g.drawLine(f.X(t), f.y + f.h, f.X(t), f.Y(env(t)), 1.4f);
    }
    f.stroke(f.curve(env), white().withAlpha(faint), 1.4f);
    f.stroke(f.curve([&](float t) { return env(t - 0.12f); }), white().withAlpha(bright), 1.4f);
    f.arrow(f.P(0.24f, 0.1f), f.P(0.38f, 0.1f));
}

/** Level: a waveform tall and faint, low and bright. */
void drawLevel(const Fig& f)
{
    auto env = [](float t) { return std::sin(pi * t) * (0.5f + 0.5f * std::sin(45.87f * t) * std::sin(13.19f * t)); };
    f.bars(
        47, 0.0f, 1.0f, [&](float t) { return 0.96f * env(t); }, white().withAlpha(faint));
    f.bars(
        47, 0.0f, 1.0f, [&](float t) { return 0.44f * env(t); }, white().withAlpha(bright));
}

/** Level even: uneven columns, an arrow, even ones. */
void drawLevelEven(const Fig& f)
{
    auto& g = f.g;
    const float col = f.w / 11.0f;
    const float faintHeights[] = { 0.35f, 0.8f, 0.5f, 0.95f, 0.6f };
    for (int i = 0; i < 5; ++i)
    {
        g.setColour(white().withAlpha(faint));
        g.fillRect(f.x + col * (static_cast<float>(i) + 0.15f), f.y + f.h * (1.0f - faintHeights[i]), 0.7f * col,
                   faintHeights[i] * f.h);
        g.setColour(white().withAlpha(bright));
        g.fillRect(f.x + col * (static_cast<float>(i + 6) + 0.15f), f.y + f.h * 0.38f, 0.7f * col, 0.62f * f.h);
    }
    f.arrow(f.P(0.44f, 0.5f), f.P(0.56f, 0.5f));
}

/** Fades: a waveform under a fade-in, a hold and a fade-out. */
void drawFades(const Fig& f)
{
    auto env = [](float t) { return t < 0.3f ? t / 0.3f : t > 0.7f ? (1.0f - t) / 0.3f : 1.0f; };
    f.bars(
        51, 0.0f, 1.0f, [&](float t) { return 0.9f * env(t) * (0.4f + 0.6f * std::abs(std::sin(11.0f * t))); },
        white().withAlpha(bright));
    juce::Path fade;
    fade.startNewSubPath(f.P(0.0f, 0.5f));
    fade.lineTo(f.P(0.3f, 0.05f));
    fade.lineTo(f.P(0.7f, 0.05f));
    fade.lineTo(f.P(1.0f, 0.5f));
    f.g.setColour(palette::colour(palette::guideMark));
    f.g.strokePath(fade, juce::PathStrokeType(1.2f));
}

/** Sibilants and breaths: the roll's dotted and hatched bands before a note. */
void drawSibilantsAndBreaths(const Fig& f)
{
    auto& g = f.g;
    const float bandTop = f.Y(0.42f), bandH = 0.22f * f.h;
    g.setColour(palette::colour(palette::guideSibilant));
    for (float dx = f.x; dx <= f.X(0.22f); dx += 4.0f)
        for (float dy = bandTop; dy <= bandTop + bandH; dy += 4.0f)
            g.fillEllipse(dx - 0.6f, dy - 0.6f, 1.2f, 1.2f);
    {
        juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(
            juce::Rectangle<float>(f.X(0.3f), bandTop, 0.16f * f.w, bandH).getSmallestIntegerContainer());
        g.setColour(palette::colour(palette::guideBreath));
        for (float dx = f.X(0.3f) - bandH; dx <= f.X(0.46f); dx += 4.0f)
            g.drawLine(dx, bandTop + bandH, dx + bandH, bandTop, 1.0f);
    }
    f.note(0.5f, 0.98f, 0.53f, 0.22f);
}

/** Separation: one long note above, the same split in three below. */
void drawSeparation(const Fig& f)
{
    const Fig top { f.g, f.x, f.y, f.w, 0.5f * f.h }, bottom { f.g, f.x, f.y + 0.5f * f.h, f.w, 0.5f * f.h };
    top.note(0.02f, 0.98f, 0.5f, 0.4f, 0.45f);
    bottom.note(0.02f, 0.33f, 0.5f, 0.4f);
    bottom.note(0.35f, 0.64f, 0.5f, 0.4f);
    bottom.note(0.66f, 0.98f, 0.5f, 0.4f);
}

// The window's controls.

/** Undo, redo, reset: an edited line, the sung one, an arc back. */
void drawUndoRedoReset(const Fig& f)
{
    f.wave(0.62f, 0.07f, 3.0f, bright);
    f.wave(0.32f, 0.0f, 1.0f, faint);
    juce::Path arc;
    arc.addCentredArc(f.X(0.5f), f.Y(0.5f), 13.0f, 13.0f, 0.0f, -2.2f, 1.6f, true);
    f.stroke(arc, palette::colour(palette::guideMark), 1.6f);
    const auto end = juce::Point<float>(f.X(0.5f), f.Y(0.5f)).getPointOnCircumference(13.0f, 1.6f);
    f.arrow(end.translated(0.0f, -4.0f), end.translated(0.0f, 2.0f));
}

/** Edited and original: the wide sung line, the small edited one. */
void drawEditedAndOriginal(const Fig& f)
{
    f.wave(0.25f, 0.25f * 0.5f, 3.0f, faint);
    f.label("original", { f.x + f.w - 46.0f, f.y, 46.0f, 10.0f }, juce::Justification::centredLeft);
    f.wave(0.75f, 0.05f * 0.5f, 3.0f, bright);
    f.label("edited", { f.x + f.w - 40.0f, f.y + f.h - 10.0f, 40.0f, 10.0f }, juce::Justification::centredLeft,
            palette::colour(palette::inkSoft));
}

/** Follow the playhead: the view pages on with it. */
void drawFollowPlayhead(const Fig& f)
{
    auto& g = f.g;
    g.setColour(palette::colour(palette::line));
    g.drawRect(juce::Rectangle<float>(f.x, f.y + 4.0f, 0.62f * f.w, f.h - 8.0f), 1.0f);
    g.setColour(palette::colour(palette::guideMarker));
    g.drawRect(juce::Rectangle<float>(f.X(0.38f), f.y + 4.0f, 0.62f * f.w, f.h - 8.0f), 1.0f);
    g.setColour(white().withAlpha(bright));
    g.fillRect(f.X(0.58f), f.y, 1.0f, f.h);
    f.arrow(f.P(0.62f, 0.5f), f.P(0.9f, 0.5f));
}

/** Spectrum: harmonics above, bands of dots below. */
void drawSpectrum(const Fig& f)
{
    auto& g = f.g;
    f.stroke(f.curve([](float t) { return 0.12f + 0.04f * std::sin(2.0f * pi * 2.0f * t); }), white().withAlpha(faint),
             1.1f);
    f.stroke(f.curve([](float t) { return 0.3f + 0.05f * std::sin(2.0f * pi * 2.0f * t + 0.6f); }),
             white().withAlpha(static_cast<uint8_t>(0x99)), 1.1f);
    for (float dy = f.Y(0.48f); dy + 3.0f <= f.y + f.h; dy += 3.0f)
        for (float dx = f.x; dx + 3.0f <= f.x + f.w; dx += 3.0f)
        {
            const float t = (dx - f.x) / std::max(f.w, 1.0f), v = (dy - f.y) / f.h;
            const float upper = 0.6f + 0.04f * std::sin(2.0f * pi * 3.0f * t);
            const float a =
                std::exp(-std::pow((v - upper) / 0.05f, 2.0f)) + std::exp(-std::pow((v - 0.85f) / 0.05f, 2.0f));
            g.setColour(white().withAlpha(juce::jlimit(0.04f, 0.8f, 0.8f * a)));
            g.fillRect(dx, dy, 3.0f, 3.0f);
        }
}

/** Words on their notes: a syllable over each. */
void drawWordsOnNotes(const Fig& f)
{
    auto& g = f.g;
    const float notes[3][3] = { { 0.02f, 0.3f, 0.7f }, { 0.34f, 0.6f, 0.5f }, { 0.64f, 0.98f, 0.62f } };
    const char* syllables[] = { "la", "lu", "li" };
    for (int i = 0; i < 3; ++i)
    {
        f.note(notes[i][0], notes[i][1], notes[i][2], 0.18f);
        g.setFont(sansFont(10.0f));
        g.setColour(palette::colour(palette::inkSoft));
        const auto r = f.bar(notes[i][0], notes[i][1], notes[i][2], 0.18f);
        g.drawText(syllables[i], r.withY(r.getY() - 13.0f).withHeight(12.0f), juce::Justification::centredLeft);
    }
}

/** The step panel in small: a card of four rows. */
void drawStepPanel(const Fig& f)
{
    auto& g = f.g;
    const juce::Rectangle<float> card(f.X(0.1f), f.y, 0.8f * f.w, f.h);
    g.setColour(palette::colour(palette::chip));
    g.fillRoundedRectangle(card, 3.0f);
    const float lengths[] = { 0.4f, 0.34f, 0.28f, 0.22f };
    for (int i = 0; i < 4; ++i)
    {
        const float ly = f.y + 8.0f + 11.0f * static_cast<float>(i);
        g.setColour(palette::colour(palette::line));
        g.fillRoundedRectangle(f.X(0.16f), ly, 14.0f, 7.0f, 1.5f);
        g.setColour(palette::colour(palette::inkDim));
        g.fillRect(f.X(0.16f) + 14.0f + 18.0f, ly + 2.5f, lengths[i] * f.w, 2.0f);
    }
}

/** Open audio: a page with a line of two swells. */
void drawOpenAudio(const Fig& f)
{
    const float pw = 0.72f * f.h, px = f.x + (f.w - pw) * 0.5f;
    juce::Path page;
    page.startNewSubPath(px, f.y);
    page.lineTo(px + pw - 9.0f, f.y);
    page.lineTo(px + pw, f.y + 9.0f);
    page.lineTo(px + pw, f.y + f.h);
    page.lineTo(px, f.y + f.h);
    page.closeSubPath();
    page.startNewSubPath(px + pw - 9.0f, f.y);
    page.lineTo(px + pw - 9.0f, f.y + 9.0f);
    page.lineTo(px + pw, f.y + 9.0f);
    f.stroke(page, white().withAlpha(bright), 1.2f);
    const Fig in { f.g, px + 6.0f, f.y + 14.0f, pw - 12.0f, f.h - 28.0f };
    in.stroke(in.curve([](float t) { return 0.5f + 0.4f * std::sin(4.0f * pi * t) * std::sin(pi * t); }),
              palette::colour(palette::accent), 1.2f);
}

/** Mix controls: a level slider, the track's line and the guide's notes. */
void drawMixControls(const Fig& f)
{
    auto& g = f.g;
    g.setColour(palette::colour(palette::line));
    g.fillRect(f.x + 4.0f, f.Y(0.5f) - 1.0f, f.w - 8.0f, 2.0f);
    g.setColour(white());
    g.fillEllipse(f.X(0.35f) - 6.0f, f.Y(0.5f) - 6.0f, 12.0f, 12.0f);
    const Fig small { g, f.x, f.y, 0.4f * f.w, 0.35f * f.h };
    small.wave(0.5f, 0.4f, 3.0f, faint, 0.0f, 1.0f, 1.1f);
    f.note(0.62f, 0.78f, 0.82f, 0.14f);
    f.note(0.82f, 0.98f, 0.74f, 0.14f);
}

/** Drag audio out: a waveform and an arrow out of the card. */
void drawDragAudio(const Fig& f)
{
    f.bars(
        27, 0.0f, 0.6f, [](float t) { return 0.84f * (0.35f + 0.65f * std::abs(std::sin(9.0f * t))); },
        white().withAlpha(bright));
    f.arrow(f.P(0.66f, 0.5f), { f.x + f.w - 2.0f, f.Y(0.5f) });
}

/** Drag MIDI out: three notes and an arrow out of the card. */
void drawDragMidi(const Fig& f)
{
    const Fig left { f.g, f.x, f.y, 0.6f * f.w, f.h };
    left.note(0.0f, 0.3f, 0.7f);
    left.note(0.34f, 0.62f, 0.45f);
    left.note(0.66f, 1.0f, 0.25f);
    f.arrow(f.P(0.66f, 0.5f), { f.x + f.w - 2.0f, f.Y(0.5f) });
}

/** The ruler of the loop figures: a line and eight ticks. */
void drawRuler(const Fig& f)
{
    auto& g = f.g;
    g.setColour(palette::colour(palette::line));
    g.fillRect(f.x, f.y + 14.0f, f.w, 1.0f);
    for (int k = 0; k <= 8; ++k)
        g.fillRect(f.x + f.w * static_cast<float>(k) / 8.0f, f.y + 8.0f, 1.0f, 6.0f);
}

/** Loop on the ruler: the loop's bar and the notes it frames. */
void drawLoopOnRuler(const Fig& f)
{
    auto& g = f.g;
    drawRuler(f);
    g.setColour(palette::colour(palette::guideBar));
    g.fillRoundedRectangle(f.X(0.25f), f.y + 2.0f, 0.5f * f.w, 7.0f, 2.0f);
    g.setColour(palette::colour(palette::guideFrame));
    g.fillRect(f.X(0.25f), f.y + 16.0f, 0.5f * f.w, f.h - 16.0f);
    f.note(0.3f, 0.5f, 0.65f, 0.14f);
    f.note(0.52f, 0.7f, 0.5f, 0.14f);
}

/** Loop on or off: a lit loop and a dark one, clicked. */
void drawLoopSwitch(const Fig& f)
{
    auto& g = f.g;
    drawRuler(f);
    g.setColour(palette::colour(palette::guideBar));
    g.fillRoundedRectangle(f.X(0.06f), f.y + 2.0f, 0.38f * f.w, 7.0f, 2.0f);
    g.setColour(palette::colour(palette::line));
    g.fillRoundedRectangle(f.X(0.56f), f.y + 2.0f, 0.38f * f.w, 7.0f, 2.0f);
    f.label("on", { f.X(0.06f), f.y + 20.0f, 0.38f * f.w, 12.0f }, juce::Justification::centred);
    f.label("off", { f.X(0.56f), f.y + 20.0f, 0.38f * f.w, 12.0f }, juce::Justification::centred);
    f.pointer(f.P(0.25f, 0.06f));
}

/** Play: the round play button. */
void drawPlay(const Fig& f)
{
    auto& g = f.g;
    const auto c = f.P(0.5f, 0.5f);
    g.setColour(palette::colour(palette::ink));
    g.fillEllipse(c.x - 18.0f, c.y - 18.0f, 36.0f, 36.0f);
    juce::Path tri;
    tri.addTriangle(c.x - 5.0f, c.y - 8.0f, c.x - 5.0f, c.y + 8.0f, c.x + 9.0f, c.y);
    g.setColour(palette::colour(palette::ground));
    g.fillPath(tri);
}

// Selecting and moving notes on the roll.

/** Select a note: the middle one clicked. */
void drawSelectNote(const Fig& f)
{
    f.miniRoll(0.55f, 0b010);
    f.pointer(f.P(0.46f, 0.42f));
    f.click(f.P(0.46f, 0.42f));
}

/** Add to the selection: the last one clicked with the first selected. */
void drawAddToSelection(const Fig& f)
{
    f.miniRoll(0.55f, 0b101);
    f.pointer(f.P(0.8f, 0.56f));
    f.click(f.P(0.8f, 0.56f));
}

/** Select by a frame: a dashed frame over the two notes it selects. */
void drawSelectByFrame(const Fig& f)
{
    f.miniRoll(0.55f, 0b110);
    const auto r = juce::Rectangle<float>(f.P(0.27f, 0.18f), f.P(0.99f, 0.8f));
    f.g.setColour(palette::colour(palette::guideFrame));
    f.g.fillRect(r);
    const auto c = palette::colour(palette::guideMark);
    f.dashedLine(r.getTopLeft(), r.getTopRight(), 3.0f, 2.0f, c);
    f.dashedLine(r.getTopRight(), r.getBottomRight(), 3.0f, 2.0f, c);
    f.dashedLine(r.getBottomRight(), r.getBottomLeft(), 3.0f, 2.0f, c);
    f.dashedLine(r.getBottomLeft(), r.getTopLeft(), 3.0f, 2.0f, c);
    f.pointer(f.P(0.99f, 0.8f));
}

void drawSelectAll(const Fig& f)
{
    f.miniRoll(1.0f, 0b111);
}

void drawSelectNone(const Fig& f)
{
    f.miniRoll(0.85f);
}

/** Drag a note: the note lifted from one scale line to the next. */
void drawDragNote(const Fig& f)
{
    f.scaleLine(0.3f);
    f.scaleLine(0.7f);
    f.note(0.2f, 0.8f, 0.7f, 0.16f, 0.22f);
    f.selected(0.2f, 0.8f, 0.3f);
    f.arrow(f.P(0.5f, 0.66f), f.P(0.5f, 0.4f), palette::colour(palette::ink));
    f.pointer(f.P(0.62f, 0.3f));
}

/** A semitone (or ten cents) up: the sung note and the nudged one above it. */
void drawNudge(const Fig& f, bool semitone)
{
    for (float l : { 0.2f, 0.5f, 0.8f })
        f.scaleLine(l);
    f.g.setColour(palette::colour(palette::accent).withAlpha(static_cast<uint8_t>(0x38)));
    const auto sung = f.bar(0.15f, 0.65f, 0.5f, 0.16f);
    f.g.fillRoundedRectangle(sung, 2.0f);
    const float top = semitone ? 0.13f : 0.37f;
    f.selected(0.15f, 0.65f, top + 0.08f);
    f.arrow(f.P(0.82f, 0.62f), f.P(0.82f, semitone ? 0.18f : 0.44f), white());
    f.label(semitone ? "1 st" : "10 c", { f.x, f.y + f.h - 10.0f, f.w, 10.0f }, juce::Justification::centredRight);
}

/** Double-click a note onto the scale, its wobble kept. */
void drawSnapByDoubleClick(const Fig& f)
{
    f.scaleLine(0.62f);
    f.note(0.1f, 0.9f, 0.42f, 0.16f, 0.22f);
    f.wave(0.42f, 0.04f, 3.0f, faint, 0.1f, 0.9f);
    f.selected(0.1f, 0.9f, 0.62f);
    f.wave(0.62f, 0.04f, 3.0f, bright, 0.1f, 0.9f);
    f.click(f.P(0.5f, 0.42f), true);
}

/** Back as sung: the edited note returns to where it was sung. */
void drawBackAsSung(const Fig& f)
{
    f.note(0.1f, 0.9f, 0.65f, 0.16f, 0.22f);
    f.selected(0.1f, 0.9f, 0.3f);
    f.arrow(f.P(0.5f, 0.4f), f.P(0.5f, 0.58f), white());
}

// Fixing the transcription's notes.

void drawSplit(const Fig& f)
{
    f.note(0.05f, 0.47f, 0.5f, 0.2f);
    f.note(0.53f, 0.95f, 0.5f, 0.2f);
    f.dashedLine(f.P(0.5f, 0.12f), f.P(0.5f, 0.88f), 3.0f, 2.0f, palette::colour(palette::guideMark));
    f.pointer(f.P(0.5f, 0.12f));
}

/** Join: two neighbours above, the one note they make below. */
void drawJoin(const Fig& f)
{
    f.selected(0.05f, 0.46f, 0.25f);
    f.selected(0.5f, 0.95f, 0.25f);
    f.selected(0.05f, 0.95f, 0.75f);
}

/** Remove a note: the middle one faded and crossed out. */
void drawRemoveNote(const Fig& f)
{
    f.note(0.05f, 0.3f, 0.5f, 0.16f, 0.85f);
    f.note(0.36f, 0.64f, 0.5f, 0.16f, 0.2f);
    f.note(0.7f, 0.95f, 0.5f, 0.16f, 0.85f);
    f.g.setColour(palette::colour(palette::record));
    f.g.drawLine(f.X(0.4f), f.Y(0.3f), f.X(0.6f), f.Y(0.7f), 1.6f);
    f.g.drawLine(f.X(0.6f), f.Y(0.3f), f.X(0.4f), f.Y(0.7f), 1.6f);
}

/** Draw a new note: dragged out where there was none. */
void drawNewNote(const Fig& f)
{
    f.note(0.04f, 0.3f, 0.6f);
    f.selected(0.4f, 0.8f, 0.38f);
    f.arrow(f.P(0.42f, 0.62f), f.P(0.8f, 0.62f), palette::colour(palette::inkMuted));
    f.pointer(f.P(0.8f, 0.38f));
}

/** A note's end dragged later, its audio stretched under it. */
void drawNoteEnd(const Fig& f)
{
    f.selected(0.1f, 0.62f, 0.5f, 0.22f);
    f.note(0.62f, 0.9f, 0.5f, 0.22f, 0.2f);
    f.g.setColour(white());
    f.g.fillRect(f.X(0.62f) - 1.0f, f.Y(0.36f), 2.0f, 0.28f * f.h);
    f.arrow(f.P(0.64f, 0.18f), f.P(0.9f, 0.18f), white());
    const Fig low { f.g, f.x, f.Y(0.72f), f.w, 0.28f * f.h };
    low.wave(0.5f, 0.4f, 4.0f, faint, 0.1f, 0.9f, 1.0f);
}

/** A note's menu: a small menu beside the selected note. */
void drawNoteMenu(const Fig& f)
{
    auto& g = f.g;
    f.selected(0.04f, 0.4f, 0.3f);
    const juce::Rectangle<float> box(f.P(0.36f, 0.32f), f.P(0.98f, 1.0f));
    g.setColour(palette::colour(palette::raised));
    g.fillRoundedRectangle(box, 3.0f);
    g.setColour(palette::colour(palette::line));
    g.drawRoundedRectangle(box, 3.0f, 1.0f);
    const float widths[] = { 0.7f, 0.6f, 0.7f, 0.6f };
    for (int i = 0; i < 4; ++i)
    {
        g.setColour(palette::colour(i == 0 ? palette::inkSoft : palette::inkDim));
        g.fillRect(box.getX() + 6.0f, box.getY() + 6.0f + 8.0f * static_cast<float>(i), widths[i] * box.getWidth(),
                   2.0f);
    }
}

/** Hear a note: sound arcs out of the selected note. */
void drawHearNote(const Fig& f)
{
    f.selected(0.04f, 0.5f, 0.5f, 0.2f);
    const auto c = f.P(0.62f, 0.5f);
    const uint8_t alphas[] = { 0xbf, 0x80, 0x40 };
    for (int i = 0; i < 3; ++i)
    {
        juce::Path arc;
        const float r = 6.0f * static_cast<float>(i + 1);
        arc.addCentredArc(c.x, c.y, r, r, 0.0f, 0.6f, 2.55f, true);
        f.stroke(arc, white().withAlpha(alphas[i]), 1.3f);
    }
}

// Moving and zooming the view.

/** Move along (arrows up too) or grab the roll (a hand's dot). */
void drawMoveView(const Fig& f, bool grab)
{
    f.miniRoll(0.5f);
    f.arrow(f.P(0.5f, 0.82f), f.P(0.12f, 0.82f), white());
    f.arrow(f.P(0.5f, 0.82f), f.P(0.88f, 0.82f), white());
    if (!grab)
        f.arrow(f.P(0.5f, 0.5f), f.P(0.5f, 0.1f), white());
    else
    {
        f.g.setColour(white());
        f.g.fillEllipse(f.X(0.5f) - 6.0f, f.Y(0.3f) - 6.0f, 12.0f, 12.0f);
    }
}

/** Zoom the time: a short note drawn long. */
void drawZoomTime(const Fig& f)
{
    f.note(0.3f, 0.45f, 0.5f, 0.18f, 0.25f);
    f.note(0.1f, 0.9f, 0.5f, 0.18f);
    f.arrow(f.P(0.4f, 0.85f), f.P(0.05f, 0.85f), white());
    f.arrow(f.P(0.6f, 0.85f), f.P(0.95f, 0.85f), white());
}

/** Zoom the rows: a flat note drawn tall between its row lines. */
void drawZoomRows(const Fig& f)
{
    f.g.setColour(palette::colour(palette::line));
    f.g.fillRect(f.x, f.Y(0.4f), f.w, 1.0f);
    f.g.fillRect(f.x, f.Y(0.6f), f.w, 1.0f);
    f.note(0.3f, 0.7f, 0.5f, 0.2f, 0.25f);
    f.note(0.3f, 0.7f, 0.5f, 0.6f);
    f.arrow(f.P(0.85f, 0.4f), f.P(0.85f, 0.04f), white());
    f.arrow(f.P(0.85f, 0.6f), f.P(0.85f, 0.96f), white());
}

/** Pinch: two fingers moving apart over a note. */
void drawPinch(const Fig& f)
{
    f.note(0.32f, 0.68f, 0.5f, 0.3f);
    f.g.setColour(white());
    f.g.fillEllipse(f.X(0.3f) - 4.0f, f.Y(0.32f) - 4.0f, 8.0f, 8.0f);
    f.g.fillEllipse(f.X(0.7f) - 4.0f, f.Y(0.68f) - 4.0f, 8.0f, 8.0f);
    f.arrow(f.P(0.3f, 0.32f), f.P(0.08f, 0.08f), white());
    f.arrow(f.P(0.7f, 0.68f), f.P(0.92f, 0.92f), white());
}

/** Fit to view: the mini roll inside four corner marks. */
void drawFitToView(const Fig& f)
{
    const Fig inset { f.g, f.x + 0.12f * f.w, f.y + 0.12f * f.h, 0.76f * f.w, 0.76f * f.h };
    inset.miniRoll(0.85f);
    f.g.setColour(palette::colour(palette::inkMuted));
    const float arm = 9.0f;
    for (auto [cx, cy, sx, sy] : { std::tuple { f.x, f.y, 1.0f, 1.0f },
                                   { f.x + f.w, f.y, -1.0f, 1.0f },
                                   { f.x, f.y + f.h, 1.0f, -1.0f },
                                   { f.x + f.w, f.y + f.h, -1.0f, -1.0f } })
    {
        f.g.drawLine(cx, cy, cx + sx * arm, cy, 1.4f);
        f.g.drawLine(cx, cy, cx, cy + sy * arm, 1.4f);
    }
}

/** A figure's number (as the guide's rows name it) and its drawing. */
struct Figure
{
    int number;
    void (*draw)(const Fig&);
};

// clang-format off
constexpr Figure figures[] = {
    { 1, drawScaleKeys },            { 2, drawPen },                  { 3, drawCorrection },
    { 4, drawSpeed },                { 5, drawHumanize },             { 6, drawVibrato },
    { 7, drawDrift },                { 8, drawFormant },              { 9, drawLevel },
    { 10, drawAddVibrato },          { 13, drawUndoRedoReset },       { 14, drawEditedAndOriginal },
    { 15, drawFollowPlayhead },      { 16, drawSpectrum },            { 17, drawWordsOnNotes },
    { 18, drawStepPanel },           { 19, drawOpenAudio },           { 20, drawMixControls },
    { 21, drawDragAudio },           { 22, drawDragMidi },            { 23, drawLoopOnRuler },
    { 24, drawPlay },                { 25, drawSelectNote },          { 26, drawAddToSelection },
    { 27, drawSelectByFrame },       { 28, drawSelectAll },           { 29, drawSelectNone },
    { 30, drawDragNote },
    { 31, [](const Fig& f) { drawNudge(f, true); } },
    { 32, [](const Fig& f) { drawNudge(f, false); } },
    { 33, drawSnapByDoubleClick },   { 34, drawBackAsSung },          { 35, drawSplit },
    { 36, drawJoin },                { 37, drawRemoveNote },          { 38, drawNewNote },
    { 39, drawNoteEnd },             { 40, drawNoteMenu },            { 41, drawHearNote },
    { 42, drawLoopSwitch },
    { 43, [](const Fig& f) { drawMoveView(f, false); } },
    { 44, drawZoomTime },            { 45, drawZoomRows },            { 46, drawPinch },
    { 47, [](const Fig& f) { drawMoveView(f, true); } },
    { 48, drawFitToView },
    { 49, [](const Fig& f) { f.undoArc(false); } },
    { 50, [](const Fig& f) { f.undoArc(true); } },
    { 51, drawLevelEven },           { 52, drawFades },               { 53, drawSibilantsAndBreaths },
    { 54, drawSeparation },
};
// clang-format on
} // namespace

void ButtonGuide::drawIllustrations(juce::Graphics& g, int figure, float x, float y, float w, float h)
{
    const auto* found =
        std::find_if(std::begin(figures), std::end(figures), [figure](const Figure& f) { return f.number == figure; });
    if (found != std::end(figures))
        found->draw(Fig { g, x, y, w, h });
}
