#pragma once

// The strip under the roll that shows the voice's spectrum on the roll's time
// axis, in one of three views chosen by chips at its top right: "Harmonics"
// (the spectrogram faint, each harmonic a line, the fundamental in ochre),
// "Envelope" (the harmonics' strength read across frequency with the pitch
// taken out) and "Tone" (the tone comparison card, which the window wires in).
// Rows run from 50 Hz at the foot to 16 kHz at the top on a log scale.
// Before a transcription it says so. A "?" beside the chips asks for the help
// card while the pointer is over it; the top edge is dragged to size the area
// under the roll.
//
// The window gives it the shown result with its time anchors, and the roll's
// shared view state on every tick (followRoll).
//
// Threads: [[ message_thread ]] throughout.

#include "model/AnalysisResult.h"
#include "views/RollViewState.h"
#include "views/LineThinning.h"
#include "views/TimeAxis.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class SpectrumStrip : public juce::Component
{
public:
    static constexpr int bins = 200;          ///< rows of a spectrogram column
    static constexpr int imageColumns = 2048; ///< columns per image
    static constexpr double columnSeconds = 0.005;

    /** [[ message_thread ]] */
    SpectrumStrip();

    /** Where the tone card drew "This take", "Usual", "Reference" and "Use
        this take as reference" (empty when not drawn or not clickable). */
    using CardButtons = std::array<juce::Rectangle<float>, 4>;

    /** The Tone view's card, wired in by the window (unset: the strip offers
        no Tone view): draws it into `area` over the strip's axis and anchors,
        the pointer at `pointer` ((-1, -1) none), and returns where it drew
        its buttons. */
    std::function<CardButtons(juce::Graphics&, const TimeAxis&, const TimeAnchors&, juce::Rectangle<float> area,
                              juce::Point<float> pointer)>
        drawToneCard;
    /** A press at `p` on the card's buttons as they were drawn: whether one
        was hit and acted on. */
    std::function<bool(const CardButtons&, juce::Point<float> p)> pressToneCard;

    bool envelopeView = true; ///< false Harmonics, true Envelope
    std::function<void(bool)> onShow;
    std::function<void(int)> onHeight;
    std::function<void(const juce::String& title, const juce::String& text, juce::Rectangle<int> area)> onHelp;

    juce::Rectangle<float> toneChip, harmonicsChip, envelopeChip, helpMarker;
    CardButtons cardButtons; ///< where the tone card drew its buttons

    /** A new shown result with its anchors: the spectrogram images are made
        (kept when keepsPictures says so), the envelope images and the
        harmonic lines dropped. [[ message_thread ]] */
    void setResult(std::shared_ptr<const AnalysisResult> result, TimeAnchors anchors);

    /** Follows the roll: a new view repaints all, a playhead that alone moved
        repaints its old and new 15 px columns. [[ message_thread ]] */
    void followRoll(const RollViewState& roll);

    /** The setting "spectrumTone". */
    static bool toneView();

    /** The help card's title and text of a help type (-1 none, 0..5 the
        lanes, 100 this strip's own). */
    static juce::String helpTitle(int type, bool tone);
    static juce::String helpBody(int type, bool tone);

    /** Asks for help `type` (-1 hides it); nothing when it is shown already. */
    void helpText(int type);

    /** The spectrogram of a spectrum layer (200 bytes per 5 ms column) as
        single-channel images of up to 2048 columns, bin j in row 199 - j,
        pixel round(255 x (b / 255)^1.6). */
    static std::vector<juce::Image> spectrogramImages(const std::vector<uint8_t>& spectrum);

    /** Whether the strip keeps its spectrogram images for `next`: the same
        take (its id, not zero) whose spectrum is the very layer the images
        were made from (a rebuild that only carries new notes). */
    static bool keepsPictures(const AnalysisResult* shown, const AnalysisResult* next, const void* picturedLayer);

    /** The y of frequency `hz` in a strip whose drawing area is `d` px high
        above its bottom line `c`. */
    static float yOfFrequency(double hz, float c, float d);

    /** Draws single-channel image `alpha` through `t` into ARGB `target`
        within `clip`, as the software renderer's
        Graphics::drawImageTransformed(alpha, t, true) does in `colour` (the
        image's alpha a mask for the colour, default resampling quality) on
        a context clipped to `clip`: the very same pixels. A transform that
        only scales (up or down, by positive factors) and moves is worked
        out straight into the pixels, a row of source positions shared by
        every row, where the renderer builds an edge table of the image's
        alpha over the clip and fills it; any other goes to the renderer. */
    static void drawAlphaImage(juce::Image& target, juce::Rectangle<int> clip, const juce::Image& alpha,
                               const juce::AffineTransform& t, juce::Colour colour);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

    std::shared_ptr<const AnalysisResult> result;
    TimeAnchors anchors;
    std::vector<juce::Image> spectrogram;
    std::vector<juce::Image> envelopeImages; ///< made only for a screen drawn at another scale
    TimeAxis axis;
    int dragStartY = -1;
    int dragStartHeight = 0;
    int helpShown = -1;
    juce::Point<float> pointer { -1.0f, -1.0f };

private:
    /** A draw of an image: its transform and the columns it is clipped to. */
    struct ImageDraw
    {
        juce::Rectangle<int> columns;
        juce::AffineTransform transform;
    };

    /** A drawable stretch of one harmonic line: its segments `first` ..
        `end` - 1 (frames `first` .. `end`), all in strength step `path`. */
    struct HarmonicRun
    {
        int first = 0, end = 0;
        int path = 0;
    };

    bool hasHarmonics() const;
    void paintGrid(juce::Graphics& g, float w, float c, float d) const;
    void paintSpectrum(juce::Graphics& g, juce::Image* pixels, juce::Rectangle<int> area, float c, float d);
    /** Draws a picture of `width` 200-bin columns from `firstColumnTime`,
        `columnSeconds` apart: through the graphics as `image`, or into
        `pixels` within `area` from its bins where they lie (`binsOfFirst`:
        a column's bins one after another, the lowest first, each through
        `map`), as the image would draw. */
    void drawColumns(juce::Graphics& g, juce::Image* pixels, juce::Rectangle<int> area, const juce::Image* image,
                     int width, const uint8_t* binsOfFirst, const uint8_t* map, double firstColumnTime,
                     double columnSeconds, float rowHeight, juce::Colour colour);
    std::vector<ImageDraw> imageDraws(int width, double firstColumnTime, double columnSeconds, float rowHeight) const;
    void buildEnvelope();
    void buildEnvelopeImages();
    void buildHarmonicPaths(float c, float d, float pixel);
    const std::vector<HarmonicRun>& harmonicRuns(int harmonic);
    const std::vector<float>& harmonicRows(int harmonic, float c, float d);
    void paintChips(juce::Graphics& g);
    void repaintColumn(double playhead);
    void choose(bool envelope);

    const void* picturedLayer = nullptr; ///< the spectrum layer the spectrogram images were made from
    /** The lines' outlines by strength step, a path per harmonic, to be
        filled one by one: no two harmonics' lines come within a pixel of each
        other, and a path of one harmonic keeps the edge table its fill builds
        small (one of every harmonic put hundreds of edges on a row, a table
        of a megabyte whose first fill cost milliseconds in page faults). */
    std::array<std::array<juce::Path, 32>, 16> harmonicPaths;
    std::array<std::vector<ColumnSpan>, 16> harmonicColumns; ///< the same lines zoomed far out, a span per column
    const AnalysisResult* pathsResult = nullptr;
    double pathsStart = -1.0, pathsZoom = -1.0;
    int pathsWidth = -1, pathsHeight = -1;
    float pathsPixel = -1.0f;
    // What the harmonic lines are drawn from that the view does not move,
    // made once per result (and height) rather than on every frame of a
    // zoom: each frame's timeline time (through the anchors), each
    // harmonic's drawable runs and its y at each frame (a log per point).
    const AnalysisResult* linesResult = nullptr;
    std::vector<double> frameTimes;
    std::vector<std::vector<HarmonicRun>> runs; ///< by harmonic - 1, made when first drawn
    std::vector<std::vector<float>> rows;       ///< by harmonic - 1, made when first drawn
    float rowsC = -1.0f, rowsD = -1.0f;
    std::vector<float> frameXs;                ///< the frames' x in the view being built
    std::vector<LinePoint> runPoints, thinned; ///< scratch for one run
    RoundStroke stroke;                        ///< outlines a run's line
    juce::Path runOutline;                     ///< scratch: one run's outline
    juce::Image offscreen;                     ///< the drawing area composed at the strip's own pixels
    const AnalysisResult* envelopeResult = nullptr;
    std::vector<uint8_t> envelopeBins; ///< the Envelope view's columns, 200 bins a frame, the lowest first
    bool pointerOver = false;
    bool synced = false;
};
