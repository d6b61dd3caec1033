// What NoteView draws over its picture: the running drag's preview, the
// retune speed strip, the brush value, the hover readout, the flash, the
// render notice and the progress card, each a step of its own in the order
// they stack.

#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "views/NoteView.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
// The strip's ground and the progress veil are filled from this corner or edge, so the keys and
// the ruler stay uncovered.
constexpr float noteAreaLeft = RollGeometry::keysWidth;
constexpr float noteAreaTop = RollGeometry::rulerHeight;

/** A floating card: a rounded fill with the line colour's edge. */
void floatingBox(juce::Graphics& g, juce::Rectangle<float> r, juce::uint32 fill)
{
    g.setColour(juce::Colour(fill));
    g.fillRoundedRectangle(r, 4.0f);
    // The outline is drawn half a pixel inside the box: a 1 px stroke is centred on its path, so
    // on the box itself half of it would fall outside the fill.
    g.setColour(palette::colour(palette::line));
    g.drawRoundedRectangle(r.reduced(0.5f), 4.0f, 1.0f);
}

/** The note being drawn with the Alt drag, on its row (project seconds). */
void paintNewNotePreview(juce::Graphics& g, const RollGeometry& geo, double fromSec, double toSec, double row,
                         float rowHeight)
{
    const float x0 = geo.xOf(fromSec);
    const float x1 = geo.xOf(toSec);
    // A drag that has barely moved still shows, as the width never drops below 2 px. The height is
    // 2 px less than the row and starts 1 px down, which leaves a gap to the rows above and below.
    const juce::Rectangle<float> r(x0, geo.rowTop(row) + 1.0f, std::max(x1 - x0, 2.0f), rowHeight - 2.0f);
    g.setColour(palette::colour(palette::newNoteFill));
    g.fillRoundedRectangle(r, 2.5f);
    g.setColour(palette::colour(palette::noteOutlineBright));
    g.drawRoundedRectangle(r, 2.5f, 1.5f);
}

/** The frame a drag on the empty roll selects with. */
void paintSelectionFrame(juce::Graphics& g, juce::Rectangle<float> frame)
{
    g.setColour(palette::colour(palette::frameFill));
    g.fillRect(frame);
    g.setColour(palette::colour(palette::frameEdge));
    g.drawRect(frame, 1.0f);
}

/** The speed tool's strip along the roll's foot: 0 ms (instant) at its top,
    400 ms at its bottom. */
struct SpeedStrip
{
    float top = 0.0f, height = 0.0f;
    float right = 0.0f; ///< the roll's right edge
};

/** The strip's ground, its quarter lines and their times. */
void paintSpeedGrid(juce::Graphics& g, const SpeedStrip& strip)
{
    const float s = strip.height, top = strip.top, width = strip.right;
    g.setColour(palette::colour(palette::speedStrip));
    g.fillRect(noteAreaLeft, top, width - noteAreaLeft, s);
    g.setColour(palette::colour(palette::lineFaint));
    // The times run linearly down the strip, so 100 ms sits a quarter of the way and 200 ms
    // halfway. Rounding down to whole pixels keeps each line crisp instead of smeared over two
    // rows.
    for (const float row : { top, top + s / 4.0f, top + s / 2.0f, top + s })
        g.fillRect(noteAreaLeft, std::floor(row), width - noteAreaLeft, 1.0f);
    g.setFont(monoFont(9.5f));
    g.setColour(palette::colour(palette::inkDim));
    // A label hangs below its line, except the last: it is raised by its own 12 px height, since
    // below the bottom line there is no strip left.
    const std::pair<float, const char*> labels[] = {
        { top, "instant" }, { top + s / 4.0f, "100 ms" }, { top + s / 2.0f, "200 ms" }, { top + s - 12.0f, "400 ms" }
    };
    for (const auto& [y, text] : labels)
        g.drawText(text, juce::Rectangle<float>(60.0f, y, 60.0f, 12.0f), juce::Justification::centredLeft, false);
}

/** A note's speed: a mark across the note at its set speed, and the line
    drawn over it (broken where nothing is drawn). */
void paintNoteSpeed(juce::Graphics& g, const RollGeometry& geo, const SpeedStrip& strip, const voice::Note& n,
                    double offset, const NoteEdit& e)
{
    const float top = strip.top, s = strip.height;
    // Same linear scale as the grid: in a strip 80 px high, a speed of 100 ms lands 20 px below
    // the top.
    const float y = top + s * static_cast<float>(e.speed / 400.0);
    g.setColour(palette::colour(palette::speedMark));
    g.fillRect(geo.xOf(n.start + offset), y, geo.xOf(n.start + n.length + offset) - geo.xOf(n.start + offset), 1.0f);
    juce::Path line;
    bool open = false;
    for (size_t i = 0; i < e.speedLine.size(); ++i)
    {
        const float value = e.speedLine[i];
        // NaN marks a frame where nothing is drawn. Closing the run here makes the next real value
        // start a subpath of its own, so the curve never bridges the gap.
        if (std::isnan(value))
        {
            open = false;
            continue;
        }
        // speedLine holds one value per 10 ms, counted from speedStart in take time. With
        // speedStart 20, entry 5 stands at 25 * 0.01 = 0.25 s, and the take's offset then moves it
        // to project time.
        const float px = geo.xOf((static_cast<double>(i) + e.speedStart) * 0.01 + offset);
        // Drawn values slower than 400 ms are held at the strip's bottom edge.
        const float py = top + s * std::min(value, 400.0f) / 400.0f;
        if (open)
            line.lineTo(px, py);
        else
            line.startNewSubPath(px, py);
        open = true;
    }
    g.setColour(palette::colour(palette::speedCurve));
    g.strokePath(line, juce::PathStrokeType(1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

/** Whether any edit pulls a pitch, so that a speed would be heard. */
bool anyPitchPull(const std::map<int, NoteEdit>& edits)
{
    // The neutral values differ by field: vibrato and drift are factors that rest at 1, the others
    // rest at 0. A speed on its own does not count as a pull. No edits at all gives false, which
    // brings up the extra help line.
    return std::any_of(edits.begin(), edits.end(), [](const auto& entry) {
        const auto& e = entry.second;
        return e.hardTune || e.cents != 0.0 || e.correction != 0.0 || e.vibrato != 1.0 || e.drift != 1.0 ||
               e.addVibrato != 0.0;
    });
}

/** The strip's title and how to use it, line by line as far as it has room;
    with nothing pulled yet, what to do first. */
void paintSpeedHelp(juce::Graphics& g, const SpeedStrip& strip, bool anyPull)
{
    // What remains of the strip after a 4 px margin above and below. The lambda moves y down and
    // takes the same amount off left, so the two must change together. A strip 30 px high leaves
    // 22: the title gets 15, the instructions 7, and a third line is dropped.
    float left = strip.height - 8.0f, y = strip.top + 4.0f;
    // 196 is the text's left edge at 126 plus 70 px kept free on the right. A very narrow view
    // gives zero, not a negative width.
    const float textWidth = std::max(strip.right - 196.0f, 0.0f);
    auto line = [&](const juce::String& text, const juce::Font& font, juce::uint32 colour) {
        const float h = std::min(15.0f, left);
        if (h <= 0.0f)
            return;
        g.setFont(font);
        g.setColour(juce::Colour(colour));
        g.drawText(text, juce::Rectangle<float>(126.0f, y, textWidth, h), juce::Justification::centredLeft, true);
        y += h;
        left -= h;
    };
    // The order is the priority: when room runs out the later lines are squeezed or dropped first,
    // so the title goes last.
    line("Retune speed", semiboldFont(11.5f), palette::ink);
    line("Draw how fast the notes are pulled onto their pitch: high in this strip instant (the hard, robotic tune), "
         "low 400 ms (natural, the vibrato let through). Alt rubs out.",
         sansFont(11.0f), palette::inkMuted);
    if (!anyPull)
        line("Nothing to slow down yet: Hard tune the notes (or set Correction, Vibrato, Drift) first.",
             sansFont(11.0f), palette::ink);
}
} // namespace

void NoteView::paintOverlays(juce::Graphics& g)
{
    paintStrokePreview(g);
    // paintSpeedStrip reads the take without checking it, so this test for null has to stay in
    // front of the call.
    if (currentTool == speedTool && lines.take() != nullptr)
        paintSpeedStrip(g);
    paintBrushValue(g);
    paintHoverReadout(g);
    paintFlash(g);
    paintRenderNotice(g);
    paintProgressCard(g);
}

void NoteView::paintStrokePreview(juce::Graphics& g)
{
    const auto& take = lines.take();
    const float k = geo.view().pxPerSemitone;
    // The drag's two ends are in take time and may come in either order, as one can draw
    // leftwards. The smaller becomes the start, and the offset turns both into project seconds.
    if (stroke.mode == rollstrokes::newNote && take != nullptr)
        paintNewNotePreview(g, geo, std::min(stroke.drawA, stroke.drawB) + take->offset,
                            std::max(stroke.drawA, stroke.drawB) + take->offset, stroke.drawRow, k);
    if (stroke.mode == rollstrokes::band && stroke.band.getWidth() > 0.0f && stroke.band.getHeight() > 0.0f)
        paintSelectionFrame(g, stroke.band);
}

void NoteView::paintSpeedStrip(juce::Graphics& g)
{
    const auto& take = lines.take();
    const float width = static_cast<float>(getWidth()), height = static_cast<float>(getHeight());
    const float s = rollstrokes::speedStripHeight(height);
    // The strip ends exactly at the view's lower edge, whatever height it is given.
    const SpeedStrip strip { height - s, s, width };
    paintSpeedGrid(g, strip);
    // Edits are keyed by note index, and a key may match no note of this take. The negative check
    // must come first, because the cast would turn -1 into a huge index.
    for (const auto& [note, e] : lines.edits())
        if (note >= 0 && static_cast<size_t>(note) < take->notes.size())
            paintNoteSpeed(g, geo, strip, take->notes[static_cast<size_t>(note)], take->offset, e);
    // Painted after the marks and curves, so the text stays readable where they cross it.
    paintSpeedHelp(g, strip, anyPitchPull(lines.edits()));
}

void NoteView::paintBrushValue(juce::Graphics& g)
{
    if (stroke.mode != rollstrokes::brush || stroke.brushText.isEmpty())
        return;
    const auto font = monoFont(11.0f);
    // The box floats up and to the right of the pointer: 20 px high from 26 px above, its bottom
    // stays 6 px clear. The 14 px added to the text's width become 7 on each side.
    const juce::Rectangle<float> r(stroke.pointer.x + 14.0f, stroke.pointer.y - 26.0f,
                                   font.getStringWidthFloat(stroke.brushText) + 14.0f, 20.0f);
    floatingBox(g, r, palette::floatingCard);
    g.setFont(font);
    g.setColour(palette::colour(palette::ink));
    g.drawText(stroke.brushText, r, juce::Justification::centred, false);
}

void NoteView::paintHoverReadout(juce::Graphics& g)
{
    const auto [title, detail] = hoverReadout();
    if (title.isEmpty())
        return;
    // A hovered note takes precedence; a noise span is used as the anchor only when no note is
    // hovered.
    const auto item = scene.hovered >= 0 ? noteRect(scene.hovered) : noiseSpanRect(scene.hoveredSpan);
    const auto titleFont = semiboldFont(12.0f), detailFont = monoFont(11.0f);
    const float tw = titleFont.getStringWidthFloat(title), dw = detailFont.getStringWidthFloat(detail);
    // The width is 12 px margin, title, 12 px gap, detail, 12 px margin. A title of 40 px and a
    // detail of 60 ask for 136. The detail is placed at tw + 24 below, so these figures must
    // change together.
    const auto r = rollstrokes::readoutBox(item, tw + 12.0f + dw + 24.0f, static_cast<float>(getWidth()));
    floatingBox(g, r, palette::raised);
    g.setFont(titleFont);
    g.setColour(palette::colour(palette::ink));
    g.drawText(title, juce::Rectangle<float>(r.getX() + 12.0f, r.getY(), tw + 2.0f, 24.0f),
               juce::Justification::centredLeft, false);
    g.setFont(detailFont);
    g.setColour(palette::colour(palette::inkMuted));
    g.drawText(detail, juce::Rectangle<float>(r.getX() + tw + 24.0f, r.getY(), r.getWidth() - tw - 24.0f, 24.0f),
               juce::Justification::centredLeft, true);
}

void NoteView::paintRenderNotice(juce::Graphics& g)
{
    if (scene.renderNotice.isEmpty())
        return;
    const auto font = sansFont(12.5f);
    const auto r = renderNoticeArea();
    floatingBox(g, r, palette::raised);
    g.setColour(palette::colour(palette::accent));
    // The dot covers 11 to 17 px from the box's left edge; the text starts at 24, which leaves 7
    // px between them.
    g.fillEllipse(r.getX() + 11.0f, r.getY() + 8.0f, 6.0f, 6.0f);
    g.setFont(font);
    g.setColour(palette::colour(palette::ink));
    g.drawText(scene.renderNotice, r.withTrimmedLeft(24.0f), juce::Justification::centredLeft, false);
}

void NoteView::paintProgressCard(juce::Graphics& g)
{
    // A negative value means there is no progress to show. Zero is real progress and draws the
    // card with an empty bar.
    if (scene.progress < 0.0)
        return;
    const float width = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight()) - noteAreaTop;
    g.setColour(palette::colour(palette::progressVeil));
    g.fillRect(noteAreaLeft, noteAreaTop, width - noteAreaLeft, h);
    // Centred in the note area, not in the whole view: 130 and 35 are half the card's 260 by 70.
    const juce::Rectangle<float> card(noteAreaLeft + (width - noteAreaLeft) / 2.0f - 130.0f,
                                      noteAreaTop + h / 2.0f - 35.0f, 260.0f, 70.0f);
    floatingBox(g, card, palette::raised);
    // Kept within 0 to 1 so that neither the percentage nor the bar can run past its end.
    const auto p = std::clamp(scene.progress, 0.0, 1.0);
    const juce::Rectangle<float> line(card.getX() + 18.0f, card.getY() + 14.0f, 224.0f, 20.0f);
    g.setFont(mediumFont(14.0f));
    g.setColour(palette::colour(palette::ink));
    g.drawText(scene.progressTitle, line, juce::Justification::centredLeft, true);
    g.setFont(monoFont(12.0f));
    g.setColour(palette::colour(palette::inkMuted));
    // Rounded to the nearest whole percent, so 0.456 reads 46%. It shares the title's rectangle
    // and is set against its right end.
    g.drawText(juce::String(static_cast<int64_t>(std::nearbyint(p * 100.0))) + "%", line,
               juce::Justification::centredRight, false);
    g.setColour(palette::colour(palette::lineFaint));
    g.fillRoundedRectangle(card.getX() + 18.0f, card.getY() + 52.0f, 224.0f, 3.0f, 1.5f);
    g.setColour(palette::colour(palette::ink));
    // Laid over the track from the same corner; at 0.25 it covers 56 of the 224 px.
    g.fillRoundedRectangle(card.getX() + 18.0f, card.getY() + 52.0f, static_cast<float>(p * 224.0), 3.0f, 1.5f);
}
