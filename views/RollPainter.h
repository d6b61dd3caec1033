#pragma once

// The roll's note area drawn back to front: row shading, the time grid, the
// live capture line, the waveform, breath and sibilant marks, other tracks'
// and harmony voices' notes, the take's notes with their states and marks,
// the outlines of moved notes, the words and the pitch lines; then the
// ruler (bars or times, the loop) and the key strip. Everything is read from the view
// (RollGeometry), what the edits make of the take (PitchLines) and the rest
// of what the roll shows (RollScene); the painter keeps only its waveform
// outline, made again when the view, the size, the take or the level curve
// changed.
//
// Only items within 300 px of the clip are drawn. A zoomed-out pitch line
// is thinned to the pixel columns (LineThinning), so a fitted 3-minute take
// strokes about one vertex per column rather than 18,000.
//
// Threads: [[ message_thread ]].

#include "ui/Palette.h"
#include "views/LineThinning.h"
#include "views/NoteColours.h"
#include "views/PitchLines.h"
#include "views/RollGeometry.h"
#include "views/RollScene.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class RollPainter
{
public:
    static constexpr juce::uint32 pendingStripeArgb =
        palette::pendingStripe;                                        ///< stripes over a note whose render waits
    static constexpr juce::uint32 editedLineArgb = palette::pitchLine; ///< the pitch line
    static constexpr double stripePeriodMs = 600.0;               ///< the stripes move one step each period
    static constexpr float stripeStepPx = 8.0f;

    RollPainter(const RollGeometry& geometry, const PitchLines& pitchLines, const RollScene& shown)
        : geo(geometry), lines(pitchLines), scene(shown)
    {}

    /** Everything under the playhead, into a roll of this size at `nowMs`
        (the pending stripes' phase). */
    void paintContent(juce::Graphics& g, int widthPx, int heightPx, double nowMs);

    /** A note's box at its edited pitch, over the span a running time move
        or end drag gives it; empty for no such note. */
    juce::Rectangle<float> noteRect(int note) const;
    /** The band of the render's noise span `span` at the foot of its note's
        row; empty unless the render is of the take and names one of its
        notes. */
    juce::Rectangle<float> noiseSpanRect(int span) const;

private:
    void paintRowsAndGrid(juce::Graphics& g, float spanLeft, float spanRight);
    void paintLiveLine(juce::Graphics& g);
    /** The capture's live line has a pitch in the view's time span. */
    bool liveLineInView() const;
    void paintEmptyTexts(juce::Graphics& g);
    void paintWaveform(juce::Graphics& g);
    void paintNoiseSpans(juce::Graphics& g, float spanLeft, float spanRight);
    void paintNotesBehind(juce::Graphics& g);
    void paintVoiceNotes(juce::Graphics& g);
    void paintNotes(juce::Graphics& g, float spanLeft, float spanRight);
    void paintWords(juce::Graphics& g, float spanLeft, float spanRight);
    void paintPitchLines(juce::Graphics& g, float spanLeft, float spanRight);
    void paintKeysAndRuler(juce::Graphics& g);
    /** A 1 px line given as the rows it covers in each column (a zoomed-out
        pitch line), the same pixels fillColumns gives. Filled a rectangle a
        column it costs more than the rest of the roll, and under the light
        notes' rounded clip every rectangle cuts the whole clip again; so the
        columns are written into a strip image a few columns wide, drawn
        once for those columns. */
    void fillLineColumns(juce::Graphics& g, juce::Colour colour, const std::vector<ColumnSpan>& spans);
    /** The spans `order` lists strip by strip (strip i's from begin[i] to
        begin[i + 1]; strip 0 starts at column `left`), each strip written
        and drawn in turn. */
    void fillStrips(juce::Graphics& g, juce::Colour colour, const std::vector<const ColumnSpan*>& order,
                    const std::vector<size_t>& begin, int left, juce::Rectangle<int> clip);
    static constexpr int stripColumns = 16; // narrow, so that a strip holds about the line's own rows
    /** A coordinate brought to within reach of the roll (see reachPx). */
    float nearX(float x) const;
    float nearY(float y) const;
    /** What decides note `note`'s fill now. */
    NoteLook lookOf(int note) const;

    const RollGeometry& geo;
    const PitchLines& lines;
    const RollScene& scene;
    float width_ = 0.0f, height_ = 0.0f;
    double now = 0.0;

    juce::Image lineStrip; // fillLineColumns' strip, kept between paints
    struct
    {
        float size = -1.0f;           ///< the badge's width the glyphs are laid out for
        juce::GlyphArrangement glyphs; ///< the doubt badge's "?", centred in a badge at (0, 0)
    } doubtMark;

    // The waveform outline (a rectangle per pixel column) and what it was
    // made for.
    std::vector<juce::Rectangle<float>> wave;
    struct WaveKey
    {
        const AnalysisResult* take = nullptr;
        RollView view;
        float width = 0, height = 0;
        int levelGeneration = -1;
        bool operator==(const WaveKey&) const = default;
    } waveKey;
    // The take itself, not only its address: a result freed (the history
    // drops the one without drawing layers when they arrive) can leave its
    // address to a newer one, whose waveform is another.
    std::weak_ptr<const AnalysisResult> waveTake;
};
