/*
 * Works out and paints the window's header and its bottom status line from plain input structs,
 * keeping no state between calls. For the header, small functions settle the take's name, its
 * facts and the status text with the widths they may use, and paintHeader draws the result. For
 * the status line, statusLineRuns measures each piece of text and cuts its width out of one
 * shrinking rectangle, and paintRuns draws the list. The order in which pieces are added is
 * therefore their priority when the window is narrow.
 */
#include "editor/WindowChrome.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/ReadoutText.h"
#include "voicelib/notes/Units.h"

#include <algorithm>
#include <cmath>

namespace
{
const juce::String dot = juce::String::fromUTF8("  \xc2\xb7  ");

/** The key's name as the scale names it (flats where a key signature has
    them): "D major", "Bb minor". */
juce::String keyName(const AnalysisResult::Key& key)
{
    static const char* const names[] = { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
    // The remainder is taken twice because C++ keeps the sign of a negative number: a root of -1
    // gives -1, then 11, which is "B".
    return juce::String(names[((key.root % 12) + 12) % 12]) + (key.minor ? " minor" : " major");
}

bool tempoFound(const AnalysisResult& r)
{
    // The flag alone is not trusted: a zero, negative, infinite or NaN tempo counts as not found,
    // so no such figure reaches the text.
    return r.tempo.found && r.tempo.bpm > 0.0 && std::isfinite(r.tempo.bpm);
}

int floorWidth(const juce::Font& font, const juce::String& text)
{
    return static_cast<int>(runTextWidth(font, text));
}

/** The title block's width T. */
int titleWidth()
{
    // The wider of the block's two lines, with 6 px between name and version. The texts and fonts
    // must match those paintHeader draws, since everything to the right is placed from this width.
    return std::max(floorWidth(semiboldFont(15.0f), "Voriz") + floorWidth(sansFont(11.0f), "1.0.0") + 6,
                    floorWidth(sansFont(11.5f), "Editor"));
}

/** Lays a right-aligned run at the right end of `area` and takes its width
    and then min(what is left, `gap`) off the area's right. */
void rightRun(juce::Rectangle<float>& area, std::vector<TextRun>& runs, const juce::String& text,
              const juce::Font& font, juce::Colour colour, float gap)
{
    // The run gets 2 px more than it measures, but no more than is left, so the area's width
    // cannot turn negative. It does not skip empty text; the caller tests that.
    const float w = std::min(runTextWidth(font, text) + 2.0f, area.getWidth());
    runs.push_back({ text, font, colour, area.withLeft(area.getRight() - w), juce::Justification::centredRight, true });
    area.removeFromRight(w);
    area.removeFromRight(std::min(area.getWidth(), gap));
}
} // namespace

float runTextWidth(const juce::Font& font, const juce::String& text)
{
    // Lays the glyphs out without drawing. The -1 takes in all of them, and the last argument
    // counts white space, so trailing blanks add to the width.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox(0, -1, true).getWidth();
}

// Adds a run to the list and paints nothing. Empty text or a used-up area adds no run and takes no
// gap. In an area 100 wide, a text of 40 with a gap of 14 gets 42 and leaves 44.
void drawTextRun(juce::Rectangle<float>& area, std::vector<TextRun>& runs, const juce::String& text,
                 const juce::Font& font, juce::Colour colour, float gap)
{
    if (text.isEmpty() || area.getWidth() <= 0.0f)
        return;
    const float w = std::min(runTextWidth(font, text) + 2.0f, area.getWidth());
    runs.push_back({ text, font, colour, area.withWidth(w), juce::Justification::centredLeft, false });
    area.removeFromLeft(w);
    area.removeFromLeft(std::min(area.getWidth(), gap));
}

bool isTranscriptionFailure(const juce::String& status)
{
    // Failures are recognised by how the status text begins, upper and lower case counting, so
    // rewording one of these messages means changing it here too.
    return status.startsWith("Missing model") || status.startsWith("Could not load the models") ||
           status.startsWith("Transcription failed");
}

juce::String headerTakeName(const AnalysisResult* result, bool fileMode, const juce::String& dawTrackName,
                            const juce::String& openedFile)
{
    const auto withoutExtension = [](const juce::String& name) {
        // Cuts at the last dot, so "song.v2.wav" becomes "song.v2".
        return name.containsChar('.') ? name.upToLastOccurrenceOf(".", false, false) : name;
    };
    // A result named "playback" counts as having no name of its own. It then takes the DAW track's
    // name, or in file mode none at all; the opened file's name serves until there is a result.
    if (result != nullptr && result->name != "playback")
        return withoutExtension(juce::String::fromUTF8(result->name.c_str()));
    if (!fileMode)
        return dawTrackName;
    return result == nullptr ? withoutExtension(openedFile) : juce::String();
}

juce::String headerTakeFacts(const AnalysisResult* r)
{
    if (r == nullptr)
        return {};
    // Parts that were not found are left out, so no separator stands beside a gap. The note count
    // is added in every case, so a result always gives some text.
    juce::StringArray parts;
    if (r->keyFound)
        parts.add(keyName(r->key));
    if (tempoFound(*r))
    {
        parts.add(tempoText(r->tempo.bpm) + " bpm");
        parts.add(juce::String(r->tempo.beatsInBar) + "/" + juce::String(r->tempo.beatUnit));
    }
    if (r->length > 0.0)
        parts.add(formatMinutesSeconds(r->length));
    parts.add(juce::String(r->notes.size()) + (r->notes.size() == 1 ? " note" : " notes"));
    return parts.joinIntoString(dot);
}

juce::String findCountText(const HeaderInput& in)
{
    if (in.findText.trim().isEmpty())
        return {};
    // `findCurrent` counts from 0 and the text from 1: index 2 of 7 matches reads "3/7". A search
    // that finds nothing shows "0", a blank one shows no count.
    return in.findMatches > 0 ? juce::String(in.findCurrent + 1) + "/" + juce::String(in.findMatches) : "0";
}

HeaderStatus headerStatus(const HeaderInput& in)
{
    HeaderStatus st;
    // A negative `wordsProgress` means no words job is running, so 0 already counts as busy.
    const bool busy = in.busy || in.wordsProgress >= 0.0;
    const auto* r = in.result;
    // The mix warning replaces the status text just when a result with notes is there, it was not
    // judged solo, and no job is running; progress messages are not hidden by it.
    if (r == nullptr || busy || r->soloVoriz || r->notes.empty())
        st.text = in.statusText;
    else
    {
        st.text = "Sounds like a mix, not a solo vocal";
        st.warning = true;
    }
    // While busy the need is at least 150 px, which leaves room for the 140 px progress bar under
    // even a short text.
    if (st.text.isNotEmpty() || busy)
        st.need = std::max(busy ? 150 : 0, floorWidth(sansFont(12.0f), st.text) + 8);
    st.titleWidth = titleWidth();
    const int room = in.find.getX() - st.titleWidth;
    // The smallest of a quarter of the window, the text's need and the room beyond 346 px wins.
    // With a width of 1200, a need of 200, the find box at 900 and a title of 80, room is 820 and
    // the result is min(300, 200, 474) = 200. It may be negative in a narrow window, hence the
    // clamp that follows.
    st.s = std::min({ in.width / 4, st.need, room - 346 });
    st.width = std::clamp(st.s, 0, 280);
    // Above 109 px a text is drawn even if it must wrap or shrink; at or below that it has to fit
    // whole. A slot of 100 for a need of 150 is dropped, a need of 60 in a slot of 60 is drawn.
    st.drawn = st.s >= 1 && (st.s > 109 || st.width >= st.need);
    // A status text that is not drawn keeps no room: the take's facts get it.
    if (!st.drawn)
        st.width = 0;
    // 164 is the 148 px from the title's end to the take text plus the 16 px right of the status
    // text, so the take block ends exactly where the status begins. In the example above that
    // leaves 820 - 200 - 164 = 456.
    st.takeWidth = room - st.width - 164;
    return st;
}

void paintHeader(juce::Graphics& g, const HeaderInput& in)
{
    const int W = in.width;
    const int H = in.height;

    // 1. Bands.
    g.fillAll(palette::colour(palette::ground));
    g.setColour(palette::colour(palette::gutter));
    // The heights are capped by the window's own, so a window shorter than 50 or 74 px does not
    // get bands reaching outside it.
    g.fillRect(0, 0, W, std::min(H, 50));
    g.fillRect(0, H - std::min(H, 74), W, std::min(H, 74));

    // 2. The Edited / Original frame.
    auto both = in.edited.isEmpty() ? in.original : in.original.isEmpty() ? in.edited : in.edited.getUnion(in.original);
    if (!both.isEmpty())
    {
        const auto x = static_cast<float>(both.getX());
        const auto y = static_cast<float>(both.getY());
        const auto w = static_cast<float>(both.getWidth());
        const auto h = static_cast<float>(both.getHeight());
        g.setColour(palette::colour(in.editedEnabled ? palette::originalFrameOn : palette::originalFrameOff));
        // The frame reaches 4 px past the buttons at each side; the half pixel and the 1 px taken
        // off put its stroke on whole pixels. Buttons 100 wide get a rectangle 107 wide from x -
        // 3.5.
        g.drawRoundedRectangle(x - 3.5f, y + 0.5f, std::max(std::max(w + 8.0f, 0.0f) - 1.0f, 0.0f),
                               std::max(std::max(h, 0.0f) - 1.0f, 0.0f), 4.0f, 1.0f);
        g.fillRect(static_cast<float>(in.original.getX()) - 0.5f, y + 7.0f, 1.0f, h - 14.0f);
    }

    // 3. Rules.
    g.setColour(palette::colour(palette::lineFaint));
    // The rule is the last row of the 50 px band; in a window too short to have that row its
    // height comes out as 0.
    g.fillRect(0, 49, W, std::max(std::min(H, 50) - 49, 0));
    g.fillRect(0, H - std::min(H, 74), W, 1);
    g.setColour(palette::colour(palette::divider));
    g.fillRect(20, H - std::min(H, 24), std::max(W - 40, 0), 1);

    // 5. Wordmark.
    if (in.wordmark != nullptr)
        in.wordmark->drawWithin(g, { 20.0f, 16.5f, 64.32158f, 17.0f }, juce::RectanglePlacement::stretchToFit, 1.0f);
    g.setColour(palette::colour(palette::lineFaint));
    g.fillRect(98, 15, 1, 20);

    // 6. Title block.
    const auto titleFont = semiboldFont(15.0f);
    g.setFont(titleFont);
    g.setColour(palette::colour(palette::ink));
    g.drawText("Voriz", juce::Rectangle<float>(112.0f, 12.0f, 90.0f, 18.0f), juce::Justification::centredLeft, false);
    g.setFont(sansFont(11.0f));
    g.setColour(palette::colour(palette::inkDim));
    // 118 is the title's left edge at 112 plus the 6 px gap that titleWidth counts.
    g.drawText("1.0.0", juce::Rectangle<float>(118.0f + runTextWidth(titleFont, "Voriz"), 13.0f, 50.0f, 18.0f),
               juce::Justification::centredLeft, false);
    g.setFont(sansFont(11.5f));
    g.setColour(palette::colour(palette::inkMuted));
    g.drawText("Editor", juce::Rectangle<float>(112.0f, 29.0f, 90.0f, 14.0f), juce::Justification::centredLeft, false);

    // 7.-11. The take block.
    const auto name = headerTakeName(in.result, in.fileMode, in.dawTrackName, in.openedFile);
    const auto facts = headerTakeFacts(in.result);
    const auto st = headerStatus(in);
    const int T = st.titleWidth;
    const int B = st.takeWidth;
    // For whole pixels both tests ask for at least 81; with less, the divider goes as well as the
    // text.
    if ((name.isNotEmpty() && B >= 81) || (name.isEmpty() && facts.isNotEmpty() && B > 80))
    {
        g.setColour(palette::colour(palette::lineFaint));
        g.fillRect(T + 130, 16, 1, 18);
        const int x = T + 148;
        if (name.isNotEmpty() && facts.isNotEmpty())
        {
            g.setFont(semiboldFont(13.0f));
            g.setColour(palette::colour(palette::ink));
            g.drawText(name, x, 9, B, 16, juce::Justification::centredLeft, true);
            g.setFont(sansFont(11.5f));
            g.setColour(palette::colour(palette::inkMuted));
            g.drawText(facts, x, 26, B, 15, juce::Justification::centredLeft, true);
        }
        else
        {
            // With just one of name and facts, it is centred over the full 50 px instead of taking
            // one of two lines.
            g.setFont(name.isNotEmpty() ? semiboldFont(13.0f) : sansFont(12.5f));
            g.setColour(palette::colour(name.isNotEmpty() ? palette::ink : palette::inkMuted));
            g.drawText(name.isNotEmpty() ? name : facts, x, 0, B, 50, juce::Justification::centredLeft, true);
        }
    }

    // 12. The find box's frame and magnifier.
    const auto f = in.find.toFloat();
    if (!in.find.isEmpty())
    {
        g.setColour(palette::colour(in.findFocused ? palette::chipHover : palette::chip));
        g.fillRoundedRectangle(f, 4.0f);
        g.setColour(palette::colour(in.findFocused ? palette::line : palette::lineFaint));
        g.drawRoundedRectangle(f.getX() + 0.5f, f.getY() + 0.5f, std::max(f.getWidth() - 1.0f, 0.0f),
                               std::max(f.getHeight() - 1.0f, 0.0f), 4.0f, 1.0f);
        g.setColour(palette::colour(in.findText.isNotEmpty() || in.findFocused ? palette::inkSoft : palette::inkDim));
        const float cx = f.getX() + 16.0f;
        const float cy = f.getY() + f.getHeight() / 2.0f - 1.0f;
        g.drawEllipse(cx - 4.5f, cy - 4.5f, 9.0f, 9.0f, 1.3f);
        g.drawLine(cx + 3.2f, cy + 3.2f, cx + 6.5f, cy + 6.5f, 1.4f);

        // 13. Match count.
        if (const auto count = findCountText(in); count.isNotEmpty())
        {
            const bool any = in.findMatches > 0;
            g.setFont(monoFont(11.0f));
            g.setColour(palette::colour(any ? palette::inkDim : palette::inkOff));
            g.drawText(count,
                       in.find.withWidth(std::max(in.find.getWidth() - 10, 0)), juce::Justification::centredRight,
                       true);
        }
    }

    // 14. Status area and progress bars.
    if (st.drawn)
    {
        const bool wordsBusy = in.wordsProgress >= 0.0;
        const bool busy = in.busy || wordsBusy;
        const int F = in.find.getX();
        // The text is centred in a lower box while a bar is shown, which lifts it: 42 px for one
        // bar at 38, 38 px for two bars at 34 and 40.
        const int h = !busy ? 50 : wordsBusy ? 38 : 42;
        g.setFont(sansFont(12.0f));
        g.setColour(palette::colour(st.warning ? palette::ink : busy ? palette::inkSoft : palette::inkDim));
        g.drawFittedText(st.text, F - st.width - 16, 0, st.width, h, juce::Justification::centredRight, 2, 0.9f);
        // 156 is the bar's 140 px plus the 16 px margin, so bars and status text share one right
        // edge.
        const auto x = static_cast<float>(F - 156);
        const auto bar = [&](float y, double amount, uint32_t colour) {
            g.setColour(palette::colour(palette::lineFaint));
            g.fillRoundedRectangle(x, y, 140.0f, 2.0f, 1.0f);
            g.setColour(juce::Colour(colour));
            // The amount is clamped, so progress outside 0 to 1 stays within the track; 0.25 fills
            // 35 px.
            g.fillRoundedRectangle(x, y, static_cast<float>(std::clamp(amount, 0.0, 1.0) * 140.0), 2.0f, 1.0f);
        };
        // The words job takes precedence over `in.busy`: the upper bar is then drawn full and the
        // lower one follows the words.
        if (wordsBusy)
        {
            bar(34.0f, 1.0, palette::ink);
            bar(40.0f, in.wordsProgress, palette::inkSoft);
        }
        else if (in.busy)
            bar(38.0f, in.progress, palette::ink);
    }
}

juce::String statusLineHint()
{
    return juce::String::fromUTF8(
        "Scroll to move  \xc2\xb7  scroll on the ruler zooms time, on the note names the rows "
        "(or Ctrl / Alt + scroll)  \xc2\xb7  Z the selection");
}

juce::String withFileName(const juce::String& text)
{
    for (int i = 0; i < text.length(); ++i)
        if (text[i] == '/' && (i == 0 || text[i - 1] == ' '))
        {
            const auto name = juce::File(text.substring(i).trimEnd()).getFileName();
            return name.isEmpty() ? text : text.substring(0, i) + name;
        }
    return text;
}

std::vector<TextRun> statusLineRuns(const StatusLineInput& in)
{
    std::vector<TextRun> runs;
    const auto& area = in.area;
    // Inset by 20 px at each side, with sizes held at 0 or more so that later cuts start from a
    // valid area.
    juce::Rectangle<float> a(static_cast<float>(area.getX() + 20), static_cast<float>(area.getY()),
                             static_cast<float>(std::max(area.getWidth() - 40, 0)),
                             static_cast<float>(std::max(area.getHeight(), 0)));
    const auto* r = in.result.get();

    // The failure first: it must be read at every width, before the tempo
    // and the readouts take their share.
    if (in.failure.isNotEmpty() && a.getWidth() > 0.0f)
    {
        const auto font = sansFont(11.5f);
        const auto failure = withFileName(in.failure);
        const float w = std::min(runTextWidth(font, failure) + 2.0f, a.getWidth());
        runs.push_back(
            { failure, font, palette::colour(palette::ink), a.withWidth(w), juce::Justification::centredLeft, true });
        a.removeFromLeft(w);
        a.removeFromLeft(std::min(a.getWidth(), 24.0f));
    }

    // Tempo, at the right.
    juce::String label, value;
    // A file has no DAW timeline to follow, so its tempo comes from the take, as it does while the
    // DAW's is unknown. If the take has none either, both strings stay empty and nothing is added.
    if (in.fileMode || !in.dawTempoKnown)
    {
        if (r != nullptr && tempoFound(*r))
        {
            label = "Tempo from the singing";
            value = tempoText(r->tempo.bpm) + " BPM  " + juce::String(r->tempo.beatsInBar) + "/" +
                    juce::String(r->tempo.beatUnit);
        }
    }
    else
    {
        label = "DAW tempo";
        value = tempoText(in.dawBpm) + " BPM  " + juce::String(in.dawNumerator) + "/" + juce::String(in.dawDenominator);
    }
    if (value.isNotEmpty())
    {
        // The value goes first because runs are laid from the right edge inwards; the label then
        // lands to its left.
        rightRun(a, runs, value, monoFont(11.0f), palette::colour(palette::inkMuted), 10.0f);
        rightRun(a, runs, label, sansFont(11.5f), palette::colour(palette::inkOff), 24.0f);
    }

    // Under the mouse.
    const double t = in.mouseTime;
    // A negative time means the mouse is not over the roll's time; the hint then takes the room
    // and the readouts are skipped.
    if (t < 0.0 || r == nullptr)
    {
        drawTextRun(a, runs, statusLineHint(), sansFont(11.5f), palette::colour(palette::inkOff), 14.0f);
        return runs;
    }
    drawTextRun(a, runs, formatMinutesSecondsMillis(t), monoFont(11.0f), palette::colour(palette::inkMuted), 10.0f);
    if (const auto at = barPositionAt(in.grid, t))
        drawTextRun(a, runs,
                    "bar " + juce::String(at->bar) + juce::String::fromUTF8(" \xc2\xb7 ") +
                        juce::String(static_cast<int64_t>(std::floor(at->beat)) + 1),
                    sansFont(11.5f), palette::colour(palette::inkDim), 22.0f);

    // The sign is tested before the cast, since -1 as size_t would be a huge index. An index past
    // the last note falls through to the sung line below.
    if (in.hoverNote >= 0 && static_cast<size_t>(in.hoverNote) < r->notes.size())
    {
        const auto& n = r->notes[static_cast<size_t>(in.hoverNote)];
        // The note is named by the pitch it sounds at, as its box, the key
        // strip and the roll's readout name it; where that is another note
        // than the one sung, the sung one follows.
        const double sung = n.pitch > 0.0 ? n.pitch : n.key;
        // Say the note was sung at 60.1 and now sounds at 62.2: the key is 62, the offset 20
        // cents, and the sung key 60 is added because it differs. Without a finite hover pitch
        // both keys are the note's own, so no sung name follows.
        const double sounds = std::isfinite(in.hoverPitch) ? in.hoverPitch : sung;
        const int key = std::isfinite(in.hoverPitch) ? static_cast<int>(std::lround(sounds)) : n.key;
        const int sungKey = std::isfinite(in.hoverPitch) ? static_cast<int>(std::lround(sung)) : n.key;
        drawTextRun(a, runs, pitchClassName(key), semiboldFont(11.5f), palette::colour(palette::ink), 8.0f);
        drawTextRun(a, runs, centsText((sounds - key) * 100.0), monoFont(11.0f), palette::colour(palette::inkSoft),
                    14.0f);
        if (sungKey != key)
            drawTextRun(a, runs, "sung " + pitchClassName(sungKey), sansFont(11.5f), palette::colour(palette::inkDim),
                        14.0f);
        drawTextRun(a, runs, juce::String(static_cast<int64_t>(std::nearbyint(n.length * 1000.0))) + " ms",
                    monoFont(11.0f), palette::colour(palette::inkMuted), 14.0f);
        // Two velocity steps make one dB, with 110 as 0 dB: a velocity of 100 reads "-5 dB". The
        // integer cast also turns a rounded negative zero into a plain 0.
        drawTextRun(a, runs, juce::String(static_cast<int64_t>(std::nearbyint((n.velocity - 110) / 2.0))) + " dB",
                    monoFont(11.0f), palette::colour(palette::inkMuted), 14.0f);
    }
    else if (r->f0Hop > 0.0 && !r->f0.empty())
    {
        // The frame nearest the mouse, counted from the line's own start: at t = 2.0 with offset
        // 0.5, start 0 and a hop of 0.01 it is frame 150. It stays a double until the range is
        // checked, so a time before the line is not cast to an unsigned index.
        const double j = std::round((t - r->offset - r->f0Start) / r->f0Hop);
        // A frame at 0 Hz or below has no pitch to convert, so nothing is added for it.
        if (j >= 0.0 && j < static_cast<double>(r->f0.size()) && r->f0[static_cast<size_t>(j)] > 0.0f)
        {
            const double m = voice::hzToMidi(static_cast<double>(r->f0[static_cast<size_t>(j)]));
            // The nearest semitone gives the name and the remainder the cents: 69.3 is key 69 and
            // 30 cents.
            const double k = std::round(m);
            drawTextRun(a, runs, "sung", sansFont(11.5f), palette::colour(palette::inkDim), 6.0f);
            drawTextRun(a, runs, pitchClassName(static_cast<int>(k)), semiboldFont(11.5f),
                        palette::colour(palette::inkSoft), 8.0f);
            drawTextRun(a, runs, centsText((m - k) * 100.0), monoFont(11.0f), palette::colour(palette::inkMuted),
                        14.0f);
        }
    }
    return runs;
}

void paintRuns(juce::Graphics& g, const std::vector<TextRun>& runs)
{
    // Each run brings the font it was measured with; drawing it in another would no longer fit the
    // width set aside.
    for (const auto& run : runs)
    {
        g.setFont(run.font);
        g.setColour(run.colour);
        g.drawText(run.text, run.area, run.justification, run.ellipsis);
    }
}
