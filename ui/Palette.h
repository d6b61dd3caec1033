#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

/*
    The window's colours, each named once, as 32-bit ARGB values. Nothing
    else in the window's folders writes a colour out (scripts/check-colours
    fails on one): a drawing that needs another colour adds its name here,
    named for what it is in the window, so that two greys a step apart
    cannot drift from each other unseen. The first block are the roles many
    drawings share (the first six are also the settings sheet's); then the
    colours of single drawings, the translucent ones made from a role with
    their exact alpha byte. A colour whose alpha changes while drawing is
    made with `alpha` (or juce::Colour::withAlpha) from its name.
*/
namespace palette
{
inline constexpr uint32_t field = 0xff0d0d0d;     ///< fill of the settings sheet's controls
inline constexpr uint32_t edge = 0xff333333;      ///< outline of the settings sheet's controls
inline constexpr uint32_t sheet = 0xff1b1b1b;     ///< settings sheet background
inline constexpr uint32_t well = 0xff141414;      ///< darker areas of the settings sheet
inline constexpr uint32_t rule = 0xff2c2c2c;      ///< lines of the settings sheet
inline constexpr uint32_t accent = 0xffd2cab8;    ///< the warm accent: toggle underline, switches on, headings
inline constexpr uint32_t ink = 0xffeeeeee;       ///< primary text and glyphs, light chips, slider knob
inline constexpr uint32_t inkHot = 0xffffffff;    ///< text, knob or fill under the pointer or highlighted
inline constexpr uint32_t inkSoft = 0xffc8c8c8;   ///< secondary text: tooltips, menu items, notice body
inline constexpr uint32_t inkMuted = 0xffa4a4a4;  ///< idle gear, mix-slider fill, hovered overview frame
inline constexpr uint32_t inkDim = 0xff8a8a8a;    ///< text of a toggle that is off, idle capture texts
inline constexpr uint32_t inkOff = 0xff666666;    ///< disabled text, menu section headers
inline constexpr uint32_t line = 0xff404040;      ///< outlines, separators, slider track, menu borders
inline constexpr uint32_t lineFaint = 0xff2b2b2b; ///< rules between areas; outlines of disabled controls
inline constexpr uint32_t raised = 0xff2a2a2a;    ///< popup menu, tooltip and help card background
inline constexpr uint32_t raisedHot = 0xff3a3a3a; ///< highlighted popup menu item
inline constexpr uint32_t chipHover = 0xff282828; ///< hover fill of a chip
inline constexpr uint32_t chip = 0xff202020;      ///< fill of a dark or disabled chip
inline constexpr uint32_t gutter = 0xff181818;    ///< panels beside the roll: step panel, tab row, lane names, gutters
inline constexpr uint32_t ground = 0xff111111;    ///< darkest background; dark text on a light chip
inline constexpr uint32_t record = 0xffe5484d;    ///< the capture light
inline constexpr uint32_t caution = 0xffa98170;   ///< edge and side bar of a warning notice
inline constexpr uint32_t guideMark = 0xffd8d8d8; ///< arrows, selected notes and marks of the guides' figures
inline constexpr uint32_t edgeHot = 0xff5c5c5c; ///< outline of a settings control or a tone-card pill under the pointer
inline constexpr uint32_t divider = 0xff222222; ///< faint rules: above the status line, between lanes
inline constexpr uint32_t sheetSeam = 0xff0a0a0a;       ///< the settings sheet's header underline and column edge
inline constexpr uint32_t sheetColumn = 0xff161616;     ///< the settings sheet's navigation column
inline constexpr uint32_t sheetHeaderTop = 0xff2a2a2a;  ///< the settings sheet's header band, at its top...
inline constexpr uint32_t sheetHeaderFoot = 0xff212121; ///< ...and at its foot
inline constexpr uint32_t choiceOnTop = 0xff3d3d3d;     ///< a settings choice's chosen segment, at its top...
inline constexpr uint32_t choiceOnFoot = 0xff313131;    ///< ...and at its foot
inline constexpr uint32_t choiceOnEdge = 0xff4a4a4a;    ///< the outline of a settings choice's chosen segment
inline constexpr uint32_t warmMark =
    0xffb0a287; ///< the loop when on, the fundamental in the spectrum, the guides' harmonics
inline constexpr uint32_t noteQuiet = 0xffd2d0ca; ///< a note's fill at low velocity, before it is sunk into the ground
inline constexpr uint32_t noteLoud = 0xffd4c9b2;  ///< a note's fill at full velocity
inline constexpr uint32_t toneBelow = 0xff66635c; ///< a tone card's bar below the reference
inline constexpr uint32_t backdrop = 0xff000000;  ///< behind the app's editor; the base of shades and shadows
inline constexpr uint32_t clear = 0x00000000;     ///< nothing drawn: a widget's own fill or outline switched off
inline constexpr uint32_t noteFillSelected = 0xffd8d8d8; ///< a selected note on the roll
inline constexpr uint32_t keyLeftAsSung = 0xffd8d8d8;    ///< the scale editor's dashed key left as sung, and its name

/** The colours of harmony voices 1 to 4, on the roll and in the step panel. */
inline constexpr uint32_t harmonyVoices[4] = { 0xff9d93c9, 0xffc493b8, 0xff8a9be0, 0xffb8a8e6 };

/** `argb`'s RGB with the alpha byte `alphaByte` (0..255). */
constexpr uint32_t translucent(uint32_t argb, uint32_t alphaByte)
{
    return (argb & 0x00ffffffu) | (alphaByte << 24);
}

// Translucent colours, each named for what it draws; `translucent` keeps
// their alpha exact, as the drawings had it.

// The roll
inline constexpr uint32_t pitchLine = translucent(inkHot, 0xe6);       ///< the pitch line on the dark roll
inline constexpr uint32_t pitchLineOnFill = ground;                    ///< the pitch line over a light note fill
inline constexpr uint32_t keysOctaveTint = translucent(inkHot, 0x08);  ///< the C rows of the keys beside the roll
inline constexpr uint32_t notesBehindFill = translucent(accent, 0x12); ///< another track's notes shown behind
inline constexpr uint32_t notesBehindEdge = translucent(accent, 0x52); ///< their outline
inline constexpr uint32_t noteOutlineBright =
    translucent(inkHot, 0xe6); ///< a note drawn, resized or moved; a chosen harmony note
inline constexpr uint32_t noteHoverEdge = translucent(inkHot, 0xb2); ///< the outline of the note under the pointer
inline constexpr uint32_t newNoteFill = translucent(inkHot, 0x40);   ///< a note being drawn with the Pen
inline constexpr uint32_t labelShade = translucent(ground, 0xd9); ///< behind a label over the roll; an idle "?" marker
inline constexpr uint32_t inkOnNote = translucent(ground, 0xbf);  ///< cents on a note; a selected clip's waveform
inline constexpr uint32_t pendingStripe = translucent(ground, 0x73);   ///< stripes over a note whose render waits
inline constexpr uint32_t progressVeil = translucent(ground, 0xb8);    ///< over the roll while the take is transcribed
inline constexpr uint32_t loopOn = translucent(warmMark, 0x73);        ///< the loop range on the ruler, looping
inline constexpr uint32_t loopOff = translucent(line, 0x99);           ///< the loop range, not looping
inline constexpr uint32_t playheadPlaying = translucent(inkHot, 0xf2); ///< the playhead while playing
inline constexpr uint32_t playheadStopped = translucent(inkHot, 0x66); ///< the playhead while stopped
inline constexpr uint32_t frameFill = translucent(ink, 0x14);          ///< the frame dragged to select notes
inline constexpr uint32_t frameEdge = translucent(ink, 0x99);          ///< its outline
inline constexpr uint32_t speedStrip = translucent(raised, 0xe6);      ///< the Speed tool's strip under the roll
inline constexpr uint32_t speedMark = translucent(inkHot, 0x4c);       ///< a note's speed on that strip
inline constexpr uint32_t speedCurve = translucent(inkHot, 0xe6);      ///< the speed line drawn on that strip
inline constexpr uint32_t floatingCard = translucent(raised, 0xf5);    ///< the brush's readout; the tool pill

// The lanes and the spectrum strip
inline constexpr uint32_t laneMidline = translucent(inkHot, 0x0f);    ///< the zero line of a lane
inline constexpr uint32_t laneCurveIdle = translucent(inkHot, 0xbf);  ///< a lane's curve when nothing is selected
inline constexpr uint32_t laneCurveOther = translucent(inkHot, 0x66); ///< a curve of a note not selected
inline constexpr uint32_t vibratoLabel = translucent(ground, 0xcc);   ///< behind a vibrato readout
inline constexpr uint32_t levelAverage = translucent(inkDim, 0xb2);   ///< the take's average level line
inline constexpr uint32_t levelUsual = translucent(accent, 0xe6);     ///< the singer's usual level line
inline constexpr uint32_t legendAverage = translucent(inkDim, 0xe6);  ///< the average line's legend mark
inline constexpr uint32_t legendUsual = translucent(accent, 0xf2);    ///< the usual line's legend mark
inline constexpr uint32_t legendShade = translucent(ground, 0xd1);    ///< behind the lanes' legend over a lane
inline constexpr uint32_t spectrumGrid = translucent(inkHot, 0x0d);   ///< the spectrum's frequency lines
inline constexpr uint32_t envelopeTint = translucent(inkHot, 0x9e);   ///< the envelope view's image

// The tone card
inline constexpr uint32_t toneLegendLine = translucent(ink, 0xd9);   ///< the reference's legend mark
inline constexpr uint32_t toneLadder = translucent(accent, 0xcc);    ///< the take's ladder, not hovered
inline constexpr uint32_t toneReferenceHot = translucent(ink, 0xf2); ///< the reference ladder, hovered
inline constexpr uint32_t toneReference = translucent(ink, 0x99);    ///< the reference ladder
inline constexpr uint32_t toneRule = translucent(inkOff, 0x99);      ///< the rule under the card's title

// Sheets, cards and their shadows
inline constexpr uint32_t sheetDim = translucent(backdrop, 0x66);    ///< over the window behind the settings sheet
inline constexpr uint32_t sheetShadow = translucent(backdrop, 0xb2); ///< the settings sheet's drop shadow
inline constexpr uint32_t helpDim = translucent(backdrop, 0x73);     ///< over the window behind the help sheet
inline constexpr uint32_t helpShadow = translucent(backdrop, 0x8c);  ///< the help sheet card's drop shadow
inline constexpr uint32_t cardShadow = translucent(backdrop, 0x80);  ///< the help card's drop shadow
inline constexpr uint32_t switchShade = translucent(backdrop, 0x59); ///< the inner shade of a settings switch
inline constexpr uint32_t noticeBack = translucent(raised, 0xf7);    ///< a notice over the roll
inline constexpr uint32_t dialogDim = translucent(backdrop, 0x66);   ///< over the window behind a dialog

// The guides' figures
inline constexpr uint32_t guideClick = translucent(guideMark, 0xcc);    ///< the ring of a click
inline constexpr uint32_t guideHalo = translucent(guideMark, 0x80);     ///< the halo of a drawn stroke
inline constexpr uint32_t guideHarmonics = translucent(warmMark, 0xb2); ///< harmonics under an envelope
inline constexpr uint32_t guideMarker = translucent(guideMark, 0x99);   ///< a marker line in a figure
inline constexpr uint32_t guideBar = translucent(guideMark, 0x8c);      ///< a range on a figure's ruler
inline constexpr uint32_t guideFrame = translucent(guideMark, 0x1f);    ///< a selection frame in a figure
inline constexpr uint32_t guideSibilant = translucent(inkHot, 0x73);    ///< the hatching of a sibilant
inline constexpr uint32_t guideBreath = translucent(inkHot, 0x99);      ///< the hatching of a breath; a clip's waveform
inline constexpr uint32_t guideEmptyItem = translucent(inkHot, 0x29);   ///< an unlabelled menu item in the DAW guide
inline constexpr uint32_t guideEmptyOutline = translucent(inkHot, 0x33); ///< the outline of a clip still to come
inline constexpr uint32_t guideNotes = translucent(accent, 0xe6);        ///< the notes in the DAW guide's editor
inline constexpr uint32_t guidePitchLine = translucent(inkHot, 0xe6);    ///< the pitch line in the DAW guide's editor

// The window's widgets
inline constexpr uint32_t mixSliderShade = translucent(ground, 0x99);   ///< the mix slider's unfilled track
inline constexpr uint32_t midiChipHover = translucent(ground, 0x2e);    ///< the MIDI chip under the pointer
inline constexpr uint32_t midiChipGlyph = translucent(ground, 0x73);    ///< the MIDI chip's glyph
inline constexpr uint32_t midiChipGlyphOff = translucent(inkOff, 0x99); ///< the MIDI chip's glyph, disabled
inline constexpr uint32_t overviewFrame = translucent(accent, 0xbf);    ///< the overview's frame of the roll's view
inline constexpr uint32_t behindMark = translucent(accent, 0xcc);       ///< the tab row's "notes behind" box, ticked
inline constexpr uint32_t matchHeading = translucent(accent, 0x80);     ///< the Match step's heading dot
inline constexpr uint32_t originalFrameOn = translucent(line, 0xe6);    ///< the Edited/Original pair's frame
inline constexpr uint32_t originalFrameOff = translucent(line, 0x66);   ///< the same, edits off
inline constexpr uint32_t chipEdgeOff = translucent(line, 0x80);        ///< the outline of a disabled chip
inline constexpr uint32_t pillFill = translucent(raised, 0xf5);         ///< a pill button
inline constexpr uint32_t pillFillHot = translucent(chipHover, 0xf5);   ///< a pill button under the pointer
inline constexpr uint32_t pillFillOn = translucent(raisedHot, 0xf5);    ///< a pill button pressed or on
inline constexpr uint32_t toolIconFaint = translucent(inkOff, 0xb2);    ///< a tool the roll does not offer now
inline constexpr uint32_t overviewView = translucent(inkHot, 0x0f);     ///< the overview's fill of the roll's view
inline constexpr uint32_t overviewViewHot = translucent(inkHot, 0x1a);  ///< the same under the pointer
inline constexpr uint32_t sheetNavItem = 0xff1d1d1d;                    ///< a settings section's row under the pointer
inline constexpr uint32_t sheetNavChosen = 0xff262626;                  ///< the settings section shown
inline constexpr uint32_t settingsChipTop = 0xff2e2e2e;                 ///< a settings chip's fill at its top...
inline constexpr uint32_t settingsChipFoot = 0xff252525;                ///< ...and at its foot
inline constexpr uint32_t settingsChipEdge = 0xff444444;                ///< its outline
inline constexpr uint32_t settingsChipTopHot = 0xff353535;              ///< the same three under the pointer
inline constexpr uint32_t settingsChipFootHot = 0xff2b2b2b;
inline constexpr uint32_t settingsChipEdgeHot = 0xff555555;

/** The role as a colour. */
inline juce::Colour colour(uint32_t argb)
{
    return juce::Colour(argb);
}

/** The role's RGB with alpha byte round(a × 255): 0 when a ≤ 0, 0xff when a ≥ 1. */
inline juce::Colour alpha(uint32_t argb, float a)
{
    const uint32_t byte = a <= 0.0f ? 0u : a >= 1.0f ? 255u : static_cast<uint32_t>(std::lround(a * 255.0f));
    return juce::Colour((argb & 0x00ffffffu) | (byte << 24));
}
/** `top` laid over an opaque `bottom` (the result is opaque). */
inline juce::Colour over(juce::Colour top, juce::Colour bottom)
{
    return bottom.withAlpha(1.0f).overlaidWith(top);
}

/** The relative luminance of an sRGB colour (its alpha ignored), 0..1. */
inline double luminance(juce::Colour c)
{
    const auto channel = [](juce::uint8 v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.getRed()) + 0.7152 * channel(c.getGreen()) + 0.0722 * channel(c.getBlue());
}

/** The contrast ratio of two opaque colours, 1..21: lines and marks meant
    to be read on a fill keep 3 or more. */
inline double contrast(juce::Colour a, juce::Colour b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
} // namespace palette
