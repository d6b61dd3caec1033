/*
 * Draws the tone card, a strip that sets each note's overtones against one of three comparisons,
 * and answers presses on its buttons. Each drawing first lays out the frame and the header, then
 * paints the header, the notes' columns and last the panel of the note under the pointer. Notes
 * and curves are held in transcribed time while the screen shows current time, so positions pass
 * through the anchors in both directions. NaN marks what could not be measured, and a ladder
 * counts as unmeasured when its first value is NaN. The drawing returns the button rectangles,
 * which the caller hands to clickToneCard on a press.
 */
#include "views/ToneCard.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace
{
// Stands for "not measured" through all the sums below. It compares unequal even to itself, so it
// has to be tested with std::isnan.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Indexed by the comparison mode, which toneCompareMode keeps within 0 to 2.
const char* const modeWords[] = { "this take", "usual", "reference" };
// Indexed by a note's vowel number. 0 means no vowel, and callers check for 1 to 5 before they
// read a name.
const char* const vowelNames[] = { "", "a", "e", "i", "o", "u" };

// For literals with bytes outside ASCII, such as the dash or the quotes: juce::String's plain
// constructor expects ASCII, so these must be decoded as UTF-8 explicitly.
juce::String utf8(const char* s)
{
    return juce::String::fromUTF8(s);
}

/** The mean of a curve over a note's frames; NaN unless more than 4 values. */
double noteMean(const std::vector<float>& curve, double start, double end)
{
    // Curves hold one value per 10 ms. A note from 1.004 s to 1.057 s covers frames 100 to 105,
    // both included. A start before 0 begins at frame 0, as a negative index would wrap in the
    // cast to size_t.
    const long long first = std::max(0LL, static_cast<long long>(std::floor(start / 0.01)));
    const long long last = static_cast<long long>(std::floor(end / 0.01));
    double sum = 0.0;
    int count = 0;
    // A curve may end before the note does, so the loop stops at whichever comes first; an empty
    // curve adds nothing and the result is NaN.
    for (long long k = first; k <= last && k < static_cast<long long>(curve.size()); ++k)
        if (!std::isnan(curve[static_cast<size_t>(k)]))
        {
            sum += curve[static_cast<size_t>(k)];
            ++count;
        }
    // NaN frames are left out of both the sum and the count, so gaps don't pull the mean down.
    // Five measured frames, 50 ms in all, are the least that gives a value.
    return count > 4 ? sum / count : nan;
}

/** The take's mean vibrato depth over notes with a rate and 8 cents or more. */
double takeVibratoDepth(const TakeTraits& take)
{
    double sum = 0.0;
    int count = 0;
    // The limits match those in vibratoRow, so a note whose row says "none" doesn't enter the mean
    // it would be compared with.
    for (const auto& v : take.noteVibrato)
        if (v.rate > 0.0 && v.depth >= 8.0)
        {
            sum += v.depth;
            ++count;
        }
    return count > 0 ? sum / count : nan;
}

/** The seven reference measures: ringing, pressed, clear, bright, steady,
    vibrato depth, air. */
std::array<double, 7> referenceMeasures(const LaneMeasures& lanes, int mode)
{
    // The order of the seven values is a contract with measureRows, which picks them by index: 0
    // to 4 follow the take's means, 5 is the vibrato depth, 6 the air.
    const auto& take = lanes.take;
    const auto& p = lanes.profile;
    const double takeVibrato = takeVibratoDepth(take);
    // A negative mean says there is no air value. As NaN it leaves the row's difference blank
    // instead of giving a false number.
    const double takeAir = take.airMean >= 0.0 ? take.airMean : nan;
    std::array<double, 7> r { take.means[0], take.means[1], take.means[2], take.means[3],
                              take.means[4], takeVibrato,   takeAir };
    // In the profile's usual values a vibrato or air of 0 or less counts as missing and the take's
    // own value steps in. The reference marks the same two as missing with NaN, hence the
    // different tests in the two branches.
    if (mode == 1)
        r = { p.toneRing,
              p.effort,
              p.toneClarity,
              p.toneBright,
              p.steady,
              p.vibratoDepth > 0.0 ? p.vibratoDepth : takeVibrato,
              p.air > 0.0 ? p.air : takeAir };
    else if (mode == 2)
        r = { p.reference[0],
              p.reference[1],
              p.reference[2],
              p.reference[3],
              p.reference[4],
              std::isnan(p.referenceVibrato) ? takeVibrato : p.referenceVibrato,
              std::isnan(p.referenceAir) ? takeAir : p.referenceAir };
    return r;
}

// Copies value by value because the profile's ladder is a type of its own; both kinds then go
// through the same drawing and verdict code.
TakeTraits::Ladder toLadder(const VoiceProfile::Ladder& l)
{
    TakeTraits::Ladder out;
    for (size_t n = 0; n < 10; ++n)
        out[n] = static_cast<float>(l[n]);
    return out;
}

/** The ladder a note is compared with, and whether it is of its own vowel. */
TakeTraits::Ladder referenceLadder(const LaneMeasures& lanes, int mode, int vowel, bool& sameVowel)
{
    // Each mode tries the ladder of the note's own vowel first, then the one over all vowels, and
    // in the end the take's own. Only the first step sets sameVowel, which decides whether the
    // vowel is named on screen.
    const auto& take = lanes.take;
    const auto& p = lanes.profile;
    // A negative vowel would turn into a huge index here, so each use below tests vowel > 0 first
    // and then the size of the list.
    const size_t v = static_cast<size_t>(vowel);
    sameVowel = false;
    if (mode == 0)
    {
        // The comma expression sets the out parameter and then returns the ladder to its right.
        if (vowel > 0 && v < take.vowelLadders.size() && !std::isnan(take.vowelLadders[v][0]))
            return sameVowel = true, take.vowelLadders[v];
        return take.ladder;
    }
    if (mode == 1)
    {
        if (vowel > 0 && v < p.vowelTakes.size() && p.vowelTakes[v] > 0)
            return sameVowel = true, toLadder(p.vowelLadders[v]);
        if (p.ladderTakes >= 1)
            return toLadder(p.ladder);
        // Without any ladder in the profile, the note is set against its own take. The result may
        // still be unmeasured, so callers test its first value.
        return take.ladder;
    }
    if (vowel > 0 && v < p.hasReferenceVowel.size() && p.hasReferenceVowel[v])
        return sameVowel = true, toLadder(p.referenceVowels[v]);
    if (p.hasReferenceLadder)
        return toLadder(p.referenceLadder);
    return take.ladder;
}

// Adds the plus sign that juce::String leaves out; a minus comes with the number itself. Zero
// reads as "+0.0".
juce::String signedText(double v, int decimals)
{
    return (v >= 0.0 ? "+" : "") + juce::String(v, decimals);
}
} // namespace

// Turns the stored choice into one that has data behind it. The steps go down in order, so one
// missing comparison can lead to the next: a choice of 2 without a reference becomes 1, and with
// no toned takes either becomes 0. Testing them the other way round could leave mode 1 with
// nothing to show.
int toneCompareMode(const VoiceProfile& profile)
{
    int m = std::clamp(profile.compare, 0, 2);
    if (m == 2 && !profile.hasReference)
        m = 1;
    if (m == 1 && profile.toneTakes < 1)
        m = 0;
    return m;
}

// Sums up the difference in one word from two bands: the mean over H1 to H3 and the mean over H6
// to H10, with H4 and H5 left out. Differences of +6, +3 and +3 dB below and -1 dB throughout
// above give low = 4 and high = -1, so "fuller". An unmeasured ladder on either side gives an
// empty string.
juce::String toneVerdict(const TakeTraits::Ladder& note, const TakeTraits::Ladder& reference)
{
    if (std::isnan(note[0]) || std::isnan(reference[0]))
        return {};
    double low = 0.0, high = 0.0;
    for (size_t n = 0; n < 3; ++n)
        low += static_cast<double>(note[n]) - reference[n];
    for (size_t n = 5; n < 10; ++n)
        high += static_cast<double>(note[n]) - reference[n];
    low /= 3.0;
    high /= 5.0;
    // Both bands must stay under 3 dB for "alike"; a single one at 3 dB or more is enough for
    // another word.
    if (std::abs(low) < 3.0 && std::abs(high) < 3.0)
        return "alike";
    // The band that moved further names the result, and a tie goes to the upper one: low +2 and
    // high -4 read "darker".
    if (std::abs(high) >= std::abs(low))
        return high > 0.0 ? "brighter" : "darker";
    return low > 0.0 ? "fuller" : "thinner";
}

namespace
{
// Shared by measureHeader, which sizes the button from it, and the drawing, so the text and its
// room can't drift apart.
const juce::String useAsReferenceText = "Use this take as reference";

/** The card's measures several steps need: its right edge, the rows'
    band (from 30 px under the top to 6 px over the bottom) and the
    comparison in force. */
struct ToneCardFrame
{
    float top = 0.0f, right = 0.0f;
    float rowsTop = 0.0f, rowsBottom = 0.0f, rowsHeight = 0.0f;
    float barsBottom = 0.0f, barsHeight = 0.0f; ///< the overtone lines' foot and their 40 dB height
    int mode = 0;
    bool hasSyllables = false;

    /** The y of a level `v` dB against the note's strongest, on the 40 dB
        scale of the lines. */
    float barTop(double v) const
    {
        // 0 dB reaches the full height, -10 dB gives 30 / 40 = 0.75 of it, and -40 dB or less lies
        // on the foot. The clamp also holds reference levels above 0 dB at the top, since
        // drawReferenceTicks passes them as they are.
        return barsBottom - static_cast<float>(std::clamp((v + 40.0) / 40.0, 0.0, 1.0)) * barsHeight;
    }
};

// With top = 0 and h = 200 the rows run from 30 to 194, and the lines stand on 174 and are 138 px
// tall. The 20 px under them hold the verdict. On a low strip the heights can come out negative,
// so drawToneComparison checks rowsHeight before it draws any row.
ToneCardFrame measureFrame(const LaneMeasures& lanes, float x, float top, float w, float h)
{
    ToneCardFrame f;
    f.top = top;
    f.right = x + w;
    f.rowsTop = top + 30.0f;
    f.rowsBottom = top + h - 6.0f;
    f.rowsHeight = f.rowsBottom - f.rowsTop;
    f.barsBottom = f.rowsBottom - 20.0f;
    f.barsHeight = f.barsBottom - (f.rowsTop + 6.0f);
    f.mode = toneCompareMode(lanes.profile);
    // Changes wording only: the legend's "same vowel" and the panel title's "all vowels".
    f.hasSyllables = lanes.take.phones != nullptr;
    return f;
}

/** The header line as laid out: "Compared with", the three comparison
    buttons, "Use this take as reference" where it fits and the legend where
    it fits. */
struct ToneCardHeader
{
    juce::Font font = sansFont(10.5f);
    std::array<juce::String, 3> labels;
    std::array<bool, 3> available {};
    std::array<juce::Rectangle<float>, 3> compare; ///< drawn whether available or not
    juce::Rectangle<float> useAsReference;         ///< empty when not drawn
    bool legend = false;
    float legendStart = 0.0f;
    juce::String lines, ticks;
    float linesWidth = 0.0f;
};

// Lays the header out from left to right with bx as the running edge, measuring in the very font
// that draws it. Painting and hit testing both read the result, so a button reacts exactly where
// it is seen.
ToneCardHeader measureHeader(const LaneMeasures& lanes, const ToneCardFrame& frame)
{
    const auto& profile = lanes.profile;
    const float c = frame.top, R = frame.right;
    ToneCardHeader header;
    const auto& font = header.font;
    header.labels = { "This take", profile.toneTakes >= 1 ? juce::String("Usual") : juce::String("Usual (none yet)"),
                      profile.hasReference ? "Reference: " + profile.referenceName
                                           : juce::String("Reference (none yet)") };
    // The same conditions as in toneCompareMode, so the mode in force is one of the available
    // ones.
    header.available = { true, profile.toneTakes >= 1, profile.hasReference };
    float bx = 68.0f + font.getStringWidthFloat("Compared with") + 10.0f;
    for (size_t i = 0; i < 3; ++i)
    {
        // 18 px leave 9 px of padding on each side. The cap keeps a long reference name from
        // pushing everything else off the header; the drawing shortens such a label with an
        // ellipsis.
        const float bw = std::min(font.getStringWidthFloat(header.labels[i]) + 18.0f, 260.0f);
        header.compare[i] = { bx, c + 5.0f, bw, 18.0f };
        bx += bw + 6.0f;
    }
    // bx already includes the 6 px gap after the last button. That gap is taken off again so the
    // 24 px count from the button's edge.
    header.legendStart = bx - 6.0f + 24.0f;
    // Before the take is measured there is nothing to store or to explain, so the reference
    // button's rectangle stays empty and the legend stays off.
    if (!lanes.take.measured)
        return header;
    const float uw = font.getStringWidthFloat(useAsReferenceText) + 18.0f;
    const float ux = bx + 10.0f;
    // The last 200 px of the header are kept free: with R = 1000 the button has to end before 800.
    // If it doesn't fit, the legend may still start after the comparison buttons.
    if (ux + uw < R - 200.0f)
    {
        header.useAsReference = { ux, c + 5.0f, uw, 18.0f };
        header.legendStart = header.useAsReference.getRight() + 18.0f;
    }
    header.lines = "lines: this note";
    header.ticks = "ticks: " + juce::String(modeWords[frame.mode]) + (frame.hasSyllables ? ", same vowel" : "");
    header.linesWidth = font.getStringWidthFloat(header.lines);
    // The 26 px separate the two halves of the legend and the 16 px hold the tick mark in front of
    // its text, the same steps drawLegend takes.
    header.legend =
        R - 200.0f > header.legendStart + header.linesWidth + 26.0f + 16.0f + font.getStringWidthFloat(header.ticks);
    return header;
}

/** Where a press acts: the comparisons that exist and the reference button
    when drawn. */
ToneCardButtons hitAreas(const ToneCardHeader& header)
{
    // Indices 0 to 2 are the comparison modes and 3 is the reference button. Unavailable ones are
    // drawn but keep an empty rectangle here, which clickToneCard takes as no hit.
    ToneCardButtons buttons {};
    for (size_t i = 0; i < 3; ++i)
        if (header.available[i])
            buttons[i] = header.compare[i];
    buttons[3] = header.useAsReference;
    return buttons;
}

void drawCompareButtons(juce::Graphics& g, const ToneCardHeader& header, const ToneCardFrame& frame)
{
    // This font stays set for drawUseAsReferenceButton, drawLegend and drawEmptyState, which set
    // none of their own, so this has to run before them.
    g.setFont(header.font);
    g.setColour(palette::colour(palette::inkMuted));
    g.drawText("Compared with", juce::Rectangle<float>(68.0f, frame.top + 6.0f, 90.0f, 16.0f),
               juce::Justification::centredLeft, true);
    for (size_t i = 0; i < 3; ++i)
    {
        const auto& r = header.compare[i];
        const float bw = r.getWidth();
        // Lights up the mode in force, which may differ from the stored choice when that one has
        // no data.
        const bool current = frame.mode == static_cast<int>(i);
        g.setColour(palette::colour(current ? palette::raisedHot : palette::chip));
        g.fillRoundedRectangle(r, 4.0f);
        g.setColour(palette::colour(current ? palette::edgeHot : palette::lineFaint));
        // Insetting by half a pixel puts the 1 px outline on whole pixels, where it stays sharp.
        g.drawRoundedRectangle(r.getX() + 0.5f, r.getY() + 0.5f, bw - 1.0f, 17.0f, 4.0f, 1.0f);
        g.setColour(palette::colour(current ? palette::ink : header.available[i] ? palette::inkSoft : palette::inkOff));
        g.drawText(header.labels[i], r.withTrimmedLeft(9.0f).withWidth(bw - 18.0f), juce::Justification::centredLeft,
                   true);
    }
}

void drawUseAsReferenceButton(juce::Graphics& g, const ToneCardHeader& header)
{
    const auto& r = header.useAsReference;
    if (r.isEmpty())
        return;
    g.setColour(palette::colour(palette::chip));
    g.fillRoundedRectangle(r, 4.0f);
    g.setColour(palette::colour(palette::lineFaint));
    g.drawRoundedRectangle(r.getX() + 0.5f, r.getY() + 0.5f, r.getWidth() - 1.0f, 17.0f, 4.0f, 1.0f);
    g.setColour(palette::colour(palette::inkSoft));
    g.drawText(useAsReferenceText, r.withTrimmedLeft(9.0f), juce::Justification::centredLeft, false);
}

/** The legend: two accent lines for "this note", a tick for the reference. */
void drawLegend(juce::Graphics& g, const ToneCardHeader& header, const ToneCardFrame& frame)
{
    if (!header.legend)
        return;
    const float c = frame.top, start = header.legendStart;
    g.setColour(palette::colour(palette::accent));
    // Both lines end at c + 19, on a common foot like the overtones they stand for.
    g.fillRect(start + 2.0f, c + 9.0f, 1.5f, 10.0f);
    g.fillRect(start + 6.0f, c + 12.0f, 1.5f, 7.0f);
    g.setColour(palette::colour(palette::inkMuted));
    g.drawText(header.lines, juce::Rectangle<float>(start + 12.0f, c + 6.0f, 200.0f, 16.0f),
               juce::Justification::centredLeft, false);
    const float tx = start + 12.0f + header.linesWidth + 26.0f;
    g.setColour(palette::colour(palette::toneLegendLine));
    g.fillRect(tx, c + 13.25f, 10.0f, 1.5f);
    g.setColour(palette::colour(palette::inkMuted));
    g.drawText(header.ticks, juce::Rectangle<float>(tx + 16.0f, c + 6.0f, 220.0f, 16.0f),
               juce::Justification::centredLeft, false);
}

/** Why there are no rows: the take being measured, or a strip too low. */
void drawEmptyState(juce::Graphics& g, const LaneMeasures& lanes, const ToneCardFrame& frame, float h)
{
    const float c = frame.top, A = frame.rowsHeight;
    // A take still being measured says so even when the strip is too low as well; dragging
    // wouldn't help it yet.
    const juce::String text = lanes.take.measured ? utf8("Drag the strip\xe2\x80\x99s top edge up to see the tone rows")
                                                  : utf8("measuring\xe2\x80\xa6");
    // On a low strip the text sits just under the header but stays inside the card: h = 40 gives c
    // + 24 instead of c + 32. With enough height it is centred on the rows.
    const float ty = A < 60.0f ? std::min(c + h - 16.0f, c + 32.0f) : (frame.rowsTop + frame.rowsBottom) / 2.0f - 8.0f;
    g.setColour(palette::colour(palette::inkOff));
    g.drawText(text, juce::Rectangle<float>(68.0f, ty, frame.right - 80.0f, 16.0f), juce::Justification::centredLeft,
               true);
}

/** The names left of the rows: "Overtones H1-H10" and "vs ...". */
void drawRowLabels(juce::Graphics& g, const ToneCardFrame& frame)
{
    const float Y1 = frame.rowsBottom;
    // The middle of the overtone lines, from the same 6 px and 20 px that measureFrame takes off
    // the rows.
    const float mid = (frame.rowsTop + 6.0f + Y1 - 20.0f) / 2.0f;
    g.setColour(palette::colour(palette::inkSoft));
    g.setFont(mediumFont(10.5f));
    g.drawText("Overtones", juce::Rectangle<float>(0.0f, mid - 12.0f, 48.0f, 12.0f), juce::Justification::centredRight,
               true);
    g.drawText("vs " + juce::String(modeWords[frame.mode]), juce::Rectangle<float>(0.0f, Y1 - 16.0f, 48.0f, 16.0f),
               juce::Justification::centredRight, true);
    g.setColour(palette::colour(palette::inkOff));
    g.setFont(monoFont(8.5f));
    g.drawText(utf8("H1\xe2\x80\x93H10"), juce::Rectangle<float>(0.0f, mid + 1.0f, 48.0f, 11.0f),
               juce::Justification::centredRight, true);
}

/** The note under the pointer (the last one holding its time), or -1. */
int hoveredNote(const AnalysisResult& result, const ToneCardView& view, const ToneCardFrame& frame, float pointerX,
                float pointerY)
{
    const bool onRows = pointerX >= TimeAxis::namesWidth && pointerX <= frame.right && pointerY >= frame.rowsTop &&
                        pointerY <= frame.rowsBottom;
    if (!onRows)
        return -1;
    int hovered = -1;
    // Undoes the steps of measureColumn in reverse: from pixel to timeline, less the take's
    // offset, then to transcribed time, in which the notes' starts are kept. The two must change
    // together, or the panel would show a note other than the one under the pointer.
    const double t = toTranscribedTime(view.anchors, view.axis.timeAt(pointerX) - result.offset);
    // Runs on after a match, and both ends of a note count as inside. Where one note ends and the
    // next starts at 1.5 s, a pointer at 1.5 s picks the later one.
    for (size_t j = 0; j < result.notes.size(); ++j)
        if (result.notes[j].start <= t && t <= result.notes[j].start + result.notes[j].length)
            hovered = static_cast<int>(j);
    return hovered;
}

/** Where a note's column sits: its span on screen (inside the time area)
    and, when its ladder is drawn, the ladder's ten slots. */
struct ToneColumn
{
    bool shown = false;  ///< on screen and 3 px wide or more
    bool ladder = false; ///< the ladder is drawn (14 px for it, and measured)
    float spanLeft = 0.0f, spanRight = 0.0f, span = 0.0f;
    float centre = 0.0f, left = 0.0f, width = 0.0f, slot = 0.0f;

    // Centre of slot n, counted from 0: with 5 px slots the first lies 2.5 px and the last 47.5 px
    // from the left.
    float slotCentre(size_t n) const { return left + slot * (static_cast<float>(n) + 0.5f); }
    /** What the hover panel stands beside: the ladder, else the span. */
    std::pair<float, float> extent() const
    {
        return ladder ? std::pair { left, left + width } : std::pair { spanLeft, spanRight };
    }
};

ToneColumn measureColumn(const AnalysisResult& result, const ToneCardView& view, const ToneCardFrame& frame,
                         const voice::Note& note, const TakeTraits::Ladder& ladder)
{
    // Each early return leaves later fields at 0, so callers test shown before using the span and
    // ladder before using slotCentre.
    ToneColumn col;
    const float R = frame.right;
    const float xs = view.axis.xOf(result.offset + toCurrentTime(view.anchors, note.start));
    const float xe = view.axis.xOf(result.offset + toCurrentTime(view.anchors, note.start + note.length));
    if (xe < TimeAxis::namesWidth || xs > R)
        return col;
    // Trimming 1 px on the right and half a pixel on the left keeps neighbouring notes apart. A
    // note from x = 100 to 140 spans 100.5 to 139, so 38.5 px; its ladder is 32.5 px wide, starts
    // at 103.5 and has slots of 3.25 px.
    col.spanRight = std::min(xe, R) - 1.0f;
    col.spanLeft = std::max(xs, TimeAxis::namesWidth) + 0.5f;
    col.span = col.spanRight - col.spanLeft;
    if (col.span < 3.0f)
        return col;
    col.shown = true;
    // Leaves 3 px free on each side. The cap stops long notes from stretching their ladder, which
    // then stands in the middle of the span.
    col.width = std::min(col.span - 6.0f, 64.0f);
    col.centre = (col.spanLeft + col.spanRight) / 2.0f;
    // Such a note still counts as shown, so it can be hovered and its panel has a span to stand
    // beside.
    if (col.width < 14.0f || std::isnan(ladder[0]))
        return col;
    col.ladder = true;
    col.left = col.centre - col.width / 2.0f;
    col.slot = col.width / 10.0f;
    return col;
}

/** The note's overtones as ten lines, 40 dB tall against its strongest. */
void drawNoteLadder(juce::Graphics& g, const ToneCardFrame& frame, const ToneColumn& col,
                    const TakeTraits::Ladder& ladder, bool hovered)
{
    g.setColour(palette::colour(hovered ? palette::accent : palette::toneLadder));
    for (size_t n = 0; n < 10; ++n)
    {
        const float sc = col.slotCentre(n);
        // The line reaches from the level down to the common foot, so an overtone 40 dB or more
        // under the strongest has no height.
        const float top = frame.barTop(std::min(static_cast<double>(ladder[n]), 0.0));
        g.fillRect(sc - 0.75f, top, 1.5f, frame.barsBottom - top);
    }
}

/** A tick across each line where the comparison stands. */
void drawReferenceTicks(juce::Graphics& g, const ToneCardFrame& frame, const ToneColumn& col,
                        const TakeTraits::Ladder& reference, bool hovered)
{
    // Half the tick's width. 0.4 of a slot to either side covers 0.8 of it, so ticks of
    // neighbouring overtones don't touch: a slot of 3.25 px gives 1.3 px each way.
    const float t = std::min(0.4f * col.slot, 3.0f);
    g.setColour(palette::colour(hovered ? palette::toneReferenceHot : palette::toneReference));
    for (size_t n = 0; n < 10; ++n)
    {
        const float sc = col.slotCentre(n);
        g.fillRect(sc - t, frame.barTop(reference[n]) - 0.5f, 2.0f * t, 1.0f);
    }
}

/** The word for what moved most under the note, after its vowel when the
    comparison is of that vowel and there is room for both. */
void drawVerdict(juce::Graphics& g, const ToneCardFrame& frame, const ToneColumn& col, const juce::String& word,
                 const juce::String& vowelText)
{
    const float Y1 = frame.rowsBottom;
    const auto wordFont = sansFont(9.5f);
    const float ww = wordFont.getStringWidthFloat(word);
    // The whole span counts, not the ladder's width, so the word may be wider than the lines above
    // it. A word 30 px wide needs 34 px; with a vowel 6 px wide in front both need 45 px, and
    // between the two the word stands alone.
    if (col.span < ww + 4.0f)
        return;
    g.setFont(wordFont);
    const juce::Colour wordColour(word == "alike" ? palette::inkOff : palette::inkSoft);
    const float vw = wordFont.getStringWidthFloat(vowelText);
    if (vowelText.isNotEmpty() && col.span >= vw + 5.0f + ww + 4.0f)
    {
        // Centres the vowel, the 5 px gap and the word as one group.
        const float start = col.centre - (vw + 5.0f + ww) / 2.0f;
        g.setColour(palette::colour(palette::inkOff));
        g.drawText(vowelText, juce::Rectangle<float>(start, Y1 - 16.0f, vw + 1.0f, 14.0f),
                   juce::Justification::centredLeft, false);
        g.setColour(wordColour);
        g.drawText(word, juce::Rectangle<float>(start + vw + 5.0f, Y1 - 16.0f, ww + 1.0f, 14.0f),
                   juce::Justification::centredLeft, false);
    }
    else
    {
        g.setColour(wordColour);
        g.drawText(word, juce::Rectangle<float>(col.centre - (ww + 4.0f) / 2.0f, Y1 - 16.0f, ww + 4.0f, 14.0f),
                   juce::Justification::centred, false);
    }
}

// The measured lists may be shorter than the list of notes. A note past the end gets the
// unmeasured ladder instead of a read out of bounds.
TakeTraits::Ladder ladderOfNote(const TakeTraits& take, size_t j)
{
    return j < take.noteLadders.size() ? take.noteLadders[j] : TakeTraits::unmeasuredLadder();
}

// 0 for a note without an entry, which makes referenceLadder skip its search by vowel.
int vowelOfNote(const TakeTraits& take, size_t j)
{
    return j < take.noteVowels.size() ? take.noteVowels[j] : 0;
}

/** Every note's column: its ladder, its reference's ticks and its word.
    Returns where the hovered note's column stands (0, 0 when off screen). */
std::pair<float, float> drawNoteColumns(juce::Graphics& g, const LaneMeasures& lanes, const ToneCardView& view,
                                        const ToneCardFrame& frame, int hovered)
{
    // Needs a result that isn't null; drawToneComparison returns before this call when there is
    // none.
    const auto& take = lanes.take;
    const auto& notes = take.result->notes;
    std::pair<float, float> hoveredExtent { 0.0f, 0.0f };
    for (size_t j = 0; j < notes.size(); ++j)
    {
        const TakeTraits::Ladder ladder = ladderOfNote(take, j);
        const auto col = measureColumn(*take.result, view, frame, notes[j], ladder);
        if (!col.shown)
            continue;
        const bool isHovered = static_cast<int>(j) == hovered;
        // Recorded before the ladder test, so a note too narrow or too short for a ladder still
        // tells the panel where to stand.
        if (isHovered)
            hoveredExtent = col.extent();
        if (!col.ladder)
            continue;
        drawNoteLadder(g, frame, col, ladder, isHovered);
        const int vowel = vowelOfNote(take, j);
        bool sameVowel = false;
        const auto reference = referenceLadder(lanes, frame.mode, vowel, sameVowel);
        // Without a measured comparison the note keeps its lines but gets neither ticks nor a
        // word.
        if (std::isnan(reference[0]))
            continue;
        drawReferenceTicks(g, frame, col, reference, isHovered);
        const juce::String vowelText = sameVowel && vowel > 0 && vowel <= 5 ? vowelNames[vowel] : "";
        drawVerdict(g, frame, col, toneVerdict(ladder, reference), vowelText);
    }
    return hoveredExtent;
}

/** The hovered note's panel: 230 px wide beside its column (right, else
    left), over the rows. */
struct TonePanel
{
    float left = 0.0f, top = 0.0f, height = 0.0f;
};

TonePanel placePanel(const ToneCardFrame& frame, std::pair<float, float> column)
{
    TonePanel p;
    // 186 px hold all seven measure rows, which end 86 + 7 * 14 = 184 px under the panel's top. On
    // a lower strip the panel shrinks and drawMeasureRows leaves rows out.
    p.height = std::min(frame.rowsHeight - 2.0f, 186.0f);
    p.top = frame.rowsTop + 1.0f;
    p.left = column.second + 8.0f;
    // With the right edge at 1000 and a column from 780 to 830, the right side would end at 838 +
    // 230 = 1068, past 996, so the panel moves to 780 - 238 = 542.
    if (p.left + 230.0f > frame.right - 4.0f)
        p.left = column.first - 8.0f - 230.0f;
    // Keeps the panel clear of the names when the left side has no room either. It also catches a
    // hovered note without a shown column, whose extent is 0, 0.
    p.left = std::max(p.left, 60.0f);
    return p;
}

void drawPanelFrame(juce::Graphics& g, const TonePanel& p)
{
    g.setColour(palette::colour(palette::raised));
    g.fillRoundedRectangle(p.left, p.top, 230.0f, p.height, 4.0f);
    g.setColour(palette::colour(palette::line));
    g.drawRoundedRectangle(p.left + 0.5f, p.top + 0.5f, 229.0f, p.height - 1.0f, 4.0f, 1.0f);
}

/** "Overtones against ...", naming the vowel when compared by vowel. */
void drawPanelTitle(juce::Graphics& g, const TonePanel& p, const ToneCardFrame& frame, int vowel, bool sameVowel)
{
    juce::String title = "Overtones against " + juce::String(modeWords[frame.mode]);
    // The vowel is named only if the comparison is really of that vowel. "All vowels" appears when
    // vowels are known but weren't used; a take without them gets no addition.
    if (sameVowel && vowel > 0 && vowel <= 5)
        title << utf8(", \xe2\x80\x9c") << vowelNames[vowel] << utf8("\xe2\x80\x9d");
    else if (vowel > 0 || frame.hasSyllables)
        title << ", all vowels";
    g.setFont(sansFont(9.5f));
    g.setColour(palette::colour(palette::inkMuted));
    g.drawText(title, juce::Rectangle<float>(p.left + 10.0f, p.top + 6.0f, 210.0f, 14.0f),
               juce::Justification::centredLeft, true);
}

/** Each overtone's difference from the comparison as a bar up or down
    from a rule, +-12 dB full; or why there is none. */
void drawOvertoneDifferences(juce::Graphics& g, const TonePanel& p, const TakeTraits::Ladder& ladder,
                             const TakeTraits::Ladder& reference)
{
    const float left = p.left, T = p.top;
    g.setColour(palette::colour(palette::toneRule));
    g.fillRect(left + 10.0f, T + 48.0f, 210.0f, 1.0f);
    // Either side may lack a ladder, and a single NaN would spoil the bars' geometry. The return
    // also skips the scale labels, which would have nothing to explain.
    if (std::isnan(ladder[0]) || std::isnan(reference[0]))
    {
        g.setColour(palette::colour(palette::inkOff));
        g.drawText("too short to measure", juce::Rectangle<float>(left + 10.0f, T + 22.0f, 210.0f, 52.0f),
                   juce::Justification::centred, false);
        return;
    }
    for (size_t n = 0; n < 10; ++n)
    {
        const double d = std::clamp(static_cast<double>(ladder[n]) - reference[n], -12.0, 12.0);
        // Ten slots of 21 px fill the 210 px of the rule; 9.5 px centres the 2 px bar in its slot.
        const float bx2 = left + 10.0f + 21.0f * static_cast<float>(n) + 9.5f;
        // 12 dB make 24 px. A difference of +6 gives len = 12 and a bar from T + 36 to the rule at
        // T + 48; -6 gives len = -12, so it starts at the rule and hangs 12 px below.
        const float len = static_cast<float>(d / 12.0) * 24.0f;
        g.setColour(palette::colour(d >= 0.0 ? palette::accent : palette::toneBelow));
        g.fillRect(bx2, std::min(T + 48.0f, T + 48.0f - len), 2.0f, std::abs(len));
    }
    g.setColour(palette::colour(palette::inkOff));
    g.setFont(monoFont(8.0f));
    g.drawText("H1", juce::Rectangle<float>(left + 10.0f, T + 74.0f, 30.0f, 10.0f), juce::Justification::centredLeft,
               false);
    g.drawText("H10", juce::Rectangle<float>(left + 190.0f, T + 74.0f, 30.0f, 10.0f), juce::Justification::centredRight,
               false);
    g.drawText("+12 dB", juce::Rectangle<float>(left + 180.0f, T + 22.0f, 40.0f, 10.0f),
               juce::Justification::centredRight, false);
}

/** One of the panel's seven measures as its row shows it: the note's value
    and its difference from the comparison ("-" and "" when unmeasured). */
struct MeasureRow
{
    const char* name = "";
    juce::String value = "-", diff;
};

/** How a mean's row reads its value. */
enum class MeanUnit
{
    decibels,   ///< "2.5 dB", the difference "+1.2"
    airPercent, ///< "26 % air", the difference in points
    octaves     ///< "0.28 oct", the difference "-0.02"
};

/** A row of one of the note's means against the comparison's `r`. */
MeasureRow meanRow(const char* name, MeanUnit unit, double v, double r)
{
    MeasureRow shown;
    shown.name = name;
    // The row keeps its "-" and an empty difference, since without the note's own value there is
    // nothing to compare.
    if (std::isnan(v))
        return shown;
    // Air is stored as a fraction. A value of 0.26 against 0.21 reads "26 % air" with the
    // difference "+5", in points rather than as a ratio.
    if (unit == MeanUnit::airPercent)
        shown.value = juce::String(juce::roundToInt(100.0 * v)) + " % air";
    else if (unit == MeanUnit::octaves)
        shown.value = juce::String(v, 2) + " oct";
    else
        shown.value = juce::String(v, 1) + " dB";
    if (!std::isnan(r))
    {
        const double dv = v - r;
        shown.diff = unit == MeanUnit::airPercent ? (dv >= 0.0 ? "+" : "") + juce::String(juce::roundToInt(100.0 * dv))
                     : unit == MeanUnit::octaves  ? signedText(dv, 2)
                                                  : signedText(dv, 1);
    }
    return shown;
}

/** Steady: the note's pitch shake (cents) and level shake (dB). */
MeasureRow steadyRow(double pitchShake, double levelShake)
{
    MeasureRow shown;
    shown.name = "Steady";
    // Both shakes must be measured, as the row shows them as a pair. It carries no difference from
    // the comparison.
    if (!std::isnan(pitchShake) && !std::isnan(levelShake))
        shown.value = juce::String(pitchShake, 1) + " c" + utf8(" \xc2\xb7 ") + juce::String(levelShake, 2) + " dB";
    return shown;
}

/** Vibrato: the note's rate and depth ("none" under 8 cents or without a
    rate), the depth against the comparison's. */
MeasureRow vibratoRow(const TakeTraits::NoteVibrato& vib, double referenceDepth)
{
    MeasureRow shown;
    shown.name = "Vibrato";
    shown.value = "none";
    const bool hasVibrato = vib.rate > 0.0 && vib.depth >= 8.0;
    if (!hasVibrato)
        return shown;
    shown.value =
        juce::String(vib.rate, 1) + " Hz" + utf8(" \xc2\xb7 ") + juce::String(juce::roundToInt(vib.depth)) + " c";
    if (!std::isnan(referenceDepth))
    {
        // Rounded before the sign is chosen, so the text agrees with the number shown: a depth of
        // 42.3 against 35 gives "+7 c", and -0.3 gives "+0 c".
        const int dv = juce::roundToInt(vib.depth - referenceDepth);
        shown.diff = (dv >= 0 ? "+" : "") + juce::String(dv) + " c";
    }
    return shown;
}

/** The seven rows of note `j`: its means over its span against the
    comparison's, its steadiness and its vibrato. */
std::array<MeasureRow, 7> measureRows(const LaneMeasures& lanes, int mode, size_t j)
{
    const auto& take = lanes.take;
    const auto& note = take.result->notes[j];
    // These are transcribed times, the same ones the curves are indexed by, so the anchors aren't
    // applied here.
    const double start = note.start, end = note.start + note.length;
    const auto mean = [&](const std::vector<float>& curve) { return noteMean(curve, start, end); };
    const auto ref = referenceMeasures(lanes, mode);
    const auto vib = j < take.noteVibrato.size() ? take.noteVibrato[j] : TakeTraits::NoteVibrato {};
    // The rows don't follow the order of ref: Breathy stands fourth but reads index 6, and Bright
    // comes after it with index 3. When a row moves, its index has to move with it.
    return { meanRow("Ringing", MeanUnit::decibels, mean(take.smooth.ringing), ref[0]),
             meanRow("Pressed", MeanUnit::decibels, mean(take.smooth.pressed), ref[1]),
             meanRow("Clear", MeanUnit::decibels, mean(take.smooth.clear), ref[2]),
             meanRow("Breathy", MeanUnit::airPercent, mean(take.air), ref[6]),
             meanRow("Bright", MeanUnit::octaves, mean(take.smooth.bright), ref[3]),
             steadyRow(mean(take.jitter), mean(take.shimmer)),
             vibratoRow(vib, ref[5]) };
}

/** The measures' rows, 14 px each under the overtones, as many as the
    panel holds. */
void drawMeasureRows(juce::Graphics& g, const TonePanel& p, const std::array<MeasureRow, 7>& rows)
{
    const auto small = sansFont(9.5f);
    for (size_t row = 0; row < rows.size(); ++row)
    {
        const float y = p.top + 86.0f + 14.0f * static_cast<float>(row);
        // Stops at the first row that wouldn't fit whole. A panel 130 px high holds three, as the
        // third ends at 128 and the fourth would end at 142.
        if (y + 14.0f > p.top + p.height)
            break;
        g.setFont(small);
        g.setColour(palette::colour(palette::inkMuted));
        g.drawText(rows[row].name, juce::Rectangle<float>(p.left + 10.0f, y, 64.0f, 14.0f),
                   juce::Justification::centredLeft, false);
        g.setFont(monoFont(9.5f));
        g.setColour(palette::colour(palette::ink));
        g.drawText(rows[row].value, juce::Rectangle<float>(p.left + 72.0f, y, 110.0f, 14.0f),
                   juce::Justification::centredRight, false);
        g.setColour(palette::colour(palette::inkMuted));
        g.drawText(rows[row].diff, juce::Rectangle<float>(p.left + 182.0f, y, 40.0f, 14.0f),
                   juce::Justification::centredRight, false);
    }
}

/** The panel of the hovered note `j` beside its column. */
void drawHoverPanel(juce::Graphics& g, const LaneMeasures& lanes, const ToneCardFrame& frame, size_t j,
                    std::pair<float, float> column)
{
    const auto& take = lanes.take;
    const auto panel = placePanel(frame, column);
    drawPanelFrame(g, panel);
    // Looks the vowel and the comparison up just as drawNoteColumns does, so the panel's bars and
    // the ticks on the note tell the same story.
    const int vowel = vowelOfNote(take, j);
    bool sameVowel = false;
    const auto reference = referenceLadder(lanes, frame.mode, vowel, sameVowel);
    drawPanelTitle(g, panel, frame, vowel, sameVowel);
    drawOvertoneDifferences(g, panel, ladderOfNote(take, j), reference);
    drawMeasureRows(g, panel, measureRows(lanes, frame.mode, j));
}
} // namespace

ToneCardButtons drawToneComparison(LaneMeasures& lanes, const ToneCardView& view, juce::Graphics& g, float x, float y,
                                   float w, float h, float pointerX, float pointerY)
{
    // The frame comes first because the header's width and the mode depend on it. The header is
    // drawn and its buttons returned on every path, so the comparison can be changed even while no
    // rows are shown.
    const auto frame = measureFrame(lanes, x, y, w, h);
    const auto header = measureHeader(lanes, frame);
    const auto buttons = hitAreas(header);

    drawCompareButtons(g, header, frame);
    drawUseAsReferenceButton(g, header);
    drawLegend(g, header, frame);
    const auto& result = lanes.take.result;
    // All the row drawing below reads the result's notes, so this test has to come before it.
    if (result == nullptr)
        return buttons;
    // The same 60 px limit by which drawEmptyState places its text.
    if (frame.rowsHeight < 60.0f || !lanes.take.measured)
    {
        drawEmptyState(g, lanes, frame, h);
        return buttons;
    }
    drawRowLabels(g, frame);
    const int hovered = hoveredNote(*result, view, frame, pointerX, pointerY);
    const auto hoveredColumn = drawNoteColumns(g, lanes, view, frame, hovered);
    // Drawn after all the columns, because the panel lies over its neighbours.
    if (hovered >= 0)
        drawHoverPanel(g, lanes, frame, static_cast<size_t>(hovered), hoveredColumn);
    return buttons;
}

bool clickToneCard(LaneMeasures& lanes, const ToneCardButtons& buttons, juce::Point<float> p)
{
    const auto hit = [&](size_t i) {
        const auto& r = buttons[i];
        // An empty rectangle means a button that is unavailable or wasn't drawn, so it can't be
        // hit.
        return r.getWidth() > 0.0f && r.getHeight() > 0.0f && r.contains(p);
    };
    for (size_t i = 0; i < 3; ++i)
        if (hit(i))
        {
            // The button's index is the comparison mode itself. True tells the caller that the
            // press was used.
            lanes.setCompare(static_cast<int>(i));
            return true;
        }
    // The rectangles come from an earlier drawing, so the take's state is tested again at the
    // moment of the press.
    if (hit(3) && lanes.take.measured && lanes.take.result != nullptr)
    {
        lanes.useTakeAsReference();
        return true;
    }
    return false;
}
