#include "sheets/ButtonGuide.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/ShortcutText.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace
{
ButtonGuide::Row keysRow(const char* keys, const char* text, int figure)
{
    return { figure, {}, juce::String::fromUTF8(text), juce::String::fromUTF8(keys) };
}

ButtonGuide::Row nameRow(const char* name, const char* text, int figure)
{
    return { figure, juce::String::fromUTF8(name), juce::String::fromUTF8(text), {} };
}

struct SectionData
{
    const char* title;
    const char* note; ///< null for none
    std::vector<ButtonGuide::Row> rows;
    int id;
};

std::vector<ButtonGuide::Section> makeSections(std::vector<SectionData> data)
{
    std::vector<ButtonGuide::Section> out;
    for (auto& d : data)
        out.push_back({ juce::String::fromUTF8(d.title),
                        d.note != nullptr ? juce::String::fromUTF8(d.note) : juce::String(), std::move(d.rows), d.id });
    return out;
}
} // namespace

// clang-format off
const std::vector<ButtonGuide::Section>& ButtonGuide::stepSections()
{
    static const std::vector<Section> sections = makeSections({
    { "The steps", "The Edit panel goes by what you want done; the tools that go with a step light up in the pill.", {
          keysRow("1 – 5", "Open a step: 1 Pitch, 2 Tone, 3 Level, 4 Harmony, 5 Match (with two or more tracks).", 18),
          keysRow("?", "On a step's line: this card at that step.", 18),
      }, -1 },
    { "Selecting", "Selected notes are lifted and bright, the rest step back; the Edit panel and the keys work on them (none selected: on every note).", {
          keysRow("Click", "Select a note.", 25),
          keysRow("Shift / ⌘ click", "Add a note to the selection, or take it away.", 26),
          keysRow("Drag on the roll", "Select the notes inside a frame.", 27),
          keysRow("⌘A", "Select every note.", 28),
          keysRow("Esc", "Select none (the Edit panel then works on all of them).", 29),
          keysRow("N", "The next note whose pitch may be wrong, selected and heard (⇧N: the one before).", 41),
      }, -1 },
    { "Pitch", nullptr, {
          keysRow("Drag a note", "Move the selection up or down onto the scale's notes; ⌥ moves it freely. It sounds as you drag.", 30),
          keysRow("↑ / ↓", "The selection a semitone up or down; heard as it moves.", 31),
          keysRow("⇧↑ / ⇧↓", "Ten cents up or down: the fine touch.", 32),
          keysRow("Double-click a note", "The note onto its nearest scale note, its own wobble kept.", 33),
          keysRow("Delete", "The selection's edits taken off: back as sung.", 34),
          keysRow("M", "The vibrato tool: drag a note up or down for more or less vibrato.", 6),
          keysRow("D", "The drift tool: drag a note up or down for more or less drift.", 7),
          keysRow("R", "The speed tool: draw how fast the notes are tuned, over time.", 4),
          keysRow("P", "The pen (in the tool pill): draw the line the notes sing. ⇧ keeps it on the semitones, ⌥ rubs it out.", 2),
      }, -1 },
    { "Notes", "Fixing the transcription itself: where notes start and end, and which there are (the Notes chip over the roll too).", {
          keysRow("S", "Split the note under the pointer, where the pointer is.", 35),
          keysRow("J", "Join the selected neighbours into one note.", 36),
          keysRow("⌘ Delete", "Take the selected notes out of the transcription (the audio stays).", 37),
          keysRow("⌥ drag on the roll", "Draw a new note where there is none.", 38),
          keysRow("Drag a note's end", "Stretch or squeeze the note in time: its audio follows.", 39),
          keysRow("Right-click a note", "The note's menu: split, join, remove, snap, reset.", 40),
      }, -1 },
    { "Listening", nullptr, {
          keysRow("Click a note", "Hear the note on its own; held, it holds on as a steady tone.", 41),
          keysRow("Space / Shift+Space", "Play and pause: Space in the app. In a DAW Space is always the DAW's; Shift+Space plays the plugin's own playback (without ARA, the DAW stopped; with Sorvane Link in Live, it plays Live).", 24),
          keysRow("Drag along the ruler", "Loop a stretch: drag along the ruler (in the app).", 23),
          keysRow("Click the loop", "Switch the loop on or off.", 42),
          keysRow("Edited | Original", "Hear the edits, or the take as it was sung.", 14),
      }, -1 },
    { "View", nullptr, {
          keysRow("Scroll", "Move along the take, and up and down.", 43),
          keysRow("⌘ scroll", "Zoom the time in or out (or scroll over the ruler).", 44),
          keysRow("⌥ scroll", "Zoom the rows: taller or shorter semitones (or scroll over the note names).", 45),
          keysRow("⌘+ / ⌘−", "Zoom the time in or out; ⌘← ⌘→ too, and ⌘↑ ⌘↓ the rows.", 44),
          keysRow("Z", "The selected notes fill the view (none: all of them); Z again goes back.", 48),
          keysRow("Pinch", "Zoom both at once on a trackpad.", 46),
          // The keys as symbols, like every other card's, so they are shown with this system's names.
          keysRow("Middle / ⌘⌥ drag", "Grab the roll and move it (in the app Space drag too; in a DAW Space is the DAW's).", 47),
          keysRow("Double-click the roll", "Fit every note into view (⌘0 too).", 48),
          keysRow("F", "Follow the playhead while it plays, or not (also in the settings, Project).", 15),
      }, -1 },
    { "Undo", nullptr, {
          keysRow("⌘Z", "Undo any step: an edit, a split, a drawn line.", 49),
          keysRow("⇧⌘Z", "Redo it (or the arrows at the Edit panel's foot).", 50),
      }, -1 },
    { "Values", nullptr, {
          keysRow("Click the value", "On a slider's value: type one, Return keeps it, Esc leaves it.", 3),
          keysRow("Double-click it", "A slider back as sung.", 3),
          keysRow("⇧ drag", "A slider moved finely.", 3),
      }, -1 },
    });
    return sections;
}

const std::vector<ButtonGuide::Section>& ButtonGuide::areaSections()
{
    static const std::vector<Section> sections = makeSections({
    { "Pitch", "The pitch, one of two ways: Natural pulls each note onto the scale and keeps how it was sung; Hard tune is the effect.", {
          nameRow("Scale", "What Correction, Hard tune and dragging pull onto: every semitone, a key, or a scale of your own (notes in, out, or left as sung). The take's key is offered under it, one click.", 1),
          nameRow("Natural | Hard tune", "Natural: each note's centre onto the scale, its slides, vibrato and drift kept. Hard tune: the effect, every moment onto the scale, at its Speed.", 3),
          nameRow("Correction", "Natural: how far each note's centre is pulled onto the scale: 0% as sung, 100% right on it. A double-click on a note puts it there too.", 3),
          nameRow("Vibrato | Drift", "Natural: the sung vibrato scaled (0% out, 200% doubled), and the slow wandering about each note's centre. The brushes (M, D) do it note by note.", 6),
          nameRow("Add vibrato | Rate", "Natural: vibrato added on top, cents either side, in 150 ms into the note; Vibrato 0% first for an even one.", 10),
          nameRow("Speed", "Hard tune: how fast the pitch gets onto the scale. 0 ms is the robot; 20–80 ms tuned but alive; slower lets the vibrato through. The speed tool (R) draws it over time.", 4),
          nameRow("Humanize", "Hard tune: held notes get there slower, so they keep their life while quick ones are still tuned.", 5),
          nameRow("Pen  (P)", "Draw the line the notes sing, freehand. Shift keeps it on the semitones, alt rubs it out.", 2),
      }, 0 },
    { "Tone", "How the voice sounds: its colour, and the hiss and breath between the notes.", {
          nameRow("Formant", "The voice's colour moved, the pitch kept: up brighter and smaller, down darker and bigger.", 8),
          nameRow("Sibilants | Breaths", "The hiss of an s or sh, and the breath before a note, louder or softer; the singing untouched. Low hatched and dotted bands on the roll.", 53),
      }, 1 },
    { "Level", "How loud: the notes, evened out, faded.", {
          nameRow("Level", "The notes' loudness, in dB, over all of each note (its consonants too). The waveform shows it at once.", 9),
          nameRow("Level even", "Evens out the notes' levels: 100% brings each to its phrase's typical level (a soft verse stays soft), its own swell kept.", 51),
          nameRow("Fade in | out", "Each note faded in from silence, or out to it (its tail kept silent until the next note).", 52),
      }, 2 },
    { "Notes  (the chip over the roll)", "The notes themselves: where each starts and ends and which there are. Everything else lands on them.", {
          nameRow("Separation", "How readily the whole take is split into notes: up more, down fewer and longer; 50% as transcribed.", 54),
          nameRow("Next note to check", "The next note whose pitch may be wrong (very short, little of it voiced, or a jump in it), selected and heard (N).", 41),
          nameRow("Split at playhead", "Split the note under the playhead there (S splits at the pointer).", 35),
          nameRow("Join", "The selected neighbours joined into one note (J).", 36),
          nameRow("A note's ends", "Drag either end to stretch or squeeze it in time; its audio follows.", 39),
          nameRow("A note sideways", "Drag a note sideways to move it in time (onto the 16ths; alt freely), up or down for its pitch.", 30),
          nameRow("Words", "The words heard, beside the roll, each on its notes; click one to go there.", 17),
      }, -1 },
    { "Out", "Out to the DAW, from the bar below the roll (Edited | Original in the header compares it with the take).", {
          nameRow("Save MIDI | Drag MIDI", "The notes as a MIDI file (with the sung tempo's map when the take has one); drag from the bar below into the DAW. With two or more tracks, the arrow saves every track as one file, a channel each.", 22),
          nameRow("Save audio | Drag audio", "The singing as edited as a WAV; drag it into the DAW and drop it at the project's start.", 21),
          nameRow("Undo | Redo | Reset", "At the panel's foot: a step back or forward, and the selected notes (or all of them) back as sung.", 13),
      }, -1 },
    { "Harmony", "Harmonies made from this take: a second voice (up to four) sung by Sorvane from these notes, no other recording.", {
          nameRow("Add a harmony", "A third, sixth, fifth or octave above or below, or a double, counted through the key from each note: on the selected notes, or all. Or a set (3rd + 5th, a double left and right).", 1),
          nameRow("A harmony note", "Click one (violet, on the roll) and drag it to another note, step it with the arrows, or take it out with Delete; right-click for its interval.", 30),
          nameRow("Solo, Mute, Level, Pan", "Each harmony's own; Solo hears it alone, the lead quiet.", 20),
          nameRow("Character", "How much they sound like other singers: a little late, their own colour, a few cents apart.", 6),
          nameRow("Drag them out", "Drag audio's arrow: the harmonies alone, in two channels, to a track of their own; or each harmony alone, a file each, so the DAW makes a track of each (mono, its pan the DAW's) for its own EQ, compressor and reverb.", 21),
      }, 3 },
    { "Match", "For a double or harmony you recorded, on a track of its own: this track moves to the lead; the lead stays as it is.", {
          nameRow("Lead", "The track this one is tightened to; the first other one unless chosen.", 1),
          nameRow("Tighten timing", "This track's note starts and ends pulled onto the lead's words, by how they sound, the audio stretched to them: tight, or halfway for a little life. The pitch is kept.", 30),
          nameRow("Follow pitch movement", "Each note keeps its own interval to the lead (unison, an octave, a third) and follows its slides and drift: tight or halfway.", 6),
          nameRow("Soften s's and breaths", "12 dB down, so stacked s's and breaths don't pile up on the lead's.", 53),
          nameRow("Clashes", "A clay edge and a dot on a note: it rubs against the lead (a minor second, a tritone, a major seventh).", 25),
      }, 4 },
    { "Round the roll", "The tools over the roll's top left, the header's switches, the bar along the bottom.", {
          nameRow("Pointer  (V)", "Select, move and reshape notes; Esc brings it back from any other tool.", 25),
          nameRow("Edited | Original", "Hear the edits, or the take as it was sung; the edits are kept either way.", 14),
          nameRow("Track tabs", "One tab per track; click one to edit it. Faint notes behind are another track's (choose which at the right). A clay dot marks a note that rubs against it.", 17),
          nameRow("Spectrum", "Under the notes: the voice's tone note by note, its harmonics or its envelope. Drag the top edge to size it.", 16),
          nameRow("Edit | Words", "What sits beside the roll: the Edit panel's steps, or the words heard.", 17),
          nameRow("?", "This card: the keys and moves, and what each button does. The ? on a step opens it at that step.", 18),
          nameRow("Play", "Play and pause (Space in the app, Shift+Space in a DAW).", 24),
          nameRow("Open audio", "A file to transcribe and edit (the app; in a DAW the track feeds it, or drop a file on the roll).", 19),
          nameRow("The whole take", "The strip under the roll: the take's notes, the view framed. Click to go there, drag the frame to slide, its ends to zoom.", 43),
          nameRow("Loop", "Drag along the ruler to loop a stretch; click the loop to switch it on or off.", 23),
          nameRow("Track | Guide", "What you hear: the singing, the notes sung back by a guide voice, or both.", 20),
      }, -1 },
    });
    return sections;
}
// clang-format on

ButtonGuide::ButtonGuide(bool byStepToShow) : byStep(byStepToShow)
{
    setInterceptsMouseClicks(false, false);
}

ButtonGuide::~ButtonGuide() = default;

int ButtonGuide::columnsFor(int width)
{
    return width >= 860 ? 3 : width < 560 ? 1 : 2;
}

int ButtonGuide::layout(int width)
{
    columns = columnsFor(width);
    sectionTops.clear();
    int y = 0;
    for (const auto& s : sections())
    {
        sectionTops.push_back(y);
        const int lines = (static_cast<int>(s.rows.size()) + columns - 1) / columns;
        y += titleHeight + (s.note.isNotEmpty() ? noteHeight : 0) + cardPitch * lines + sectionGap;
    }
    setSize(width, y);
    return y;
}

juce::Rectangle<float> ButtonGuide::cardBounds(size_t section, size_t row) const
{
    if (section >= sectionTops.size() || section >= sections().size() || row >= sections()[section].rows.size())
        return {};
    const int n = columns;
    const float cw = (static_cast<float>(getWidth()) - static_cast<float>(10 * n - 10)) / static_cast<float>(n);
    const int k = static_cast<int>(row);
    const int top = sectionTops[section] + titleHeight + (sections()[section].note.isNotEmpty() ? noteHeight : 0) +
                    cardPitch * (k / n);
    return { (cw + 10.0f) * static_cast<float>(k % n), static_cast<float>(top), cw, static_cast<float>(cardHeight) };
}

void ButtonGuide::paint(juce::Graphics& g)
{
    const int n = columns;
    const float wd = static_cast<float>(getWidth());
    const float cw = (wd - static_cast<float>(10 * n - 10)) / static_cast<float>(n);
    const float inner = std::max(cw - 20.0f, 0.0f);
    const float u = std::min(inner, 104.0f);
    const float gap = std::min(inner - u, 12.0f);
    const float t = inner - u - gap;
    const int ti = juce::roundToInt(t);

    int y = 0;
    for (const auto& s : sections())
    {
        g.setFont(semiboldFont(11.5f));
        g.setColour(palette::colour(palette::inkMuted));
        g.drawText(s.title.toUpperCase(), 0, y, getWidth(), 16, juce::Justification::centredLeft, true);
        y += titleHeight;
        if (s.note.isNotEmpty())
        {
            g.setFont(sansFont(11.5f));
            g.setColour(palette::colour(palette::inkDim));
            g.drawText(s.note, 0, y - 8, getWidth(), 16, juce::Justification::centredLeft, true);
            y += noteHeight;
        }
        for (size_t k = 0; k < s.rows.size(); ++k)
        {
            const auto& row = s.rows[k];
            const float x = (cw + 10.0f) * static_cast<float>(static_cast<int>(k) % n);
            const float top = static_cast<float>(y + cardPitch * (static_cast<int>(k) / n));
            g.setColour(palette::colour(palette::chip));
            g.fillRoundedRectangle(x, top, cw, cardHeight, 5.0f);
            g.setColour(palette::colour(palette::lineFaint));
            g.drawRoundedRectangle(juce::Rectangle<float>(x, top, cw, cardHeight).reduced(0.5f), 5.0f, 1.0f);

            g.setColour(palette::colour(palette::ground));
            g.fillRoundedRectangle(x + 10.0f, top + 9.0f, u, 68.0f, 3.0f);
            {
                juce::Graphics::ScopedSaveState saved(g);
                g.reduceClipRegion(
                    juce::Rectangle<float>(x + 10.0f, top + 9.0f, u, 68.0f).getSmallestIntegerContainer());
                drawIllustrations(g, row.figure, x + 16.0f, top + 15.0f, std::max(u - 12.0f, 0.0f), 56.0f);
            }

            const int tx = juce::roundToInt(x + 10.0f + u + gap);
            const int itop = juce::roundToInt(top);
            int boxTop = 0;
            if (row.keys.isNotEmpty())
            {
                const auto keys = shortcutText(row.keys);
                const auto mono = monoFont(11.5f);
                const float chipW = std::min(mono.getStringWidthFloat(keys) + 12.0f, t);
                const juce::Rectangle<float> chip(static_cast<float>(tx), top + 9.0f, chipW, 19.0f);
                g.setColour(palette::colour(palette::ground));
                g.fillRoundedRectangle(chip, 3.0f);
                g.setColour(palette::colour(palette::line));
                g.drawRoundedRectangle(chip.reduced(0.5f), 3.0f, 1.0f);
                g.setFont(mono);
                g.setColour(palette::colour(palette::ink));
                g.drawText(keys, chip, juce::Justification::centred, true);
                boxTop = itop + 33;
            }
            else
            {
                g.setFont(semiboldFont(12.5f));
                g.setColour(palette::colour(palette::ink));
                g.drawText(shortcutText(row.name), tx, itop + 9, ti, 17, juce::Justification::centredLeft, true);
                boxTop = itop + 26;
            }
            g.setFont(sansFont(11.5f));
            g.setColour(palette::colour(palette::inkSoft));
            g.drawFittedText(shortcutText(row.text), tx, boxTop, ti, itop + cardHeight - 9 - boxTop,
                             juce::Justification::topLeft, 4, 1.0f);
        }
        const int lines = (static_cast<int>(s.rows.size()) + n - 1) / n;
        y += cardPitch * lines + sectionGap;
    }
}

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr uint8_t faint = 0x52;            ///< opacity of a sung or original line
constexpr uint8_t bright = 0xeb;           ///< opacity of an edited or target line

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

    /** The undo arc of figures 49 and 50, its head at the left or right end. */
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
} // namespace

void ButtonGuide::drawIllustrations(juce::Graphics& g, int figure, float x, float y, float w, float h)
{
    const Fig f { g, x, y, w, h };
    const auto white = palette::colour(palette::inkHot);
    const auto ink = palette::colour(palette::ink);
    switch (figure)
    {
    case 1: // a one-octave keyboard, the third black key dashed
    {
        const float key = w / 7.0f;
        g.setColour(palette::colour(palette::accent));
        for (int i = 0; i < 7; ++i)
            g.fillRoundedRectangle(x + key * static_cast<float>(i) + 1.0f, y, key - 2.0f, h, 2.0f);
        int blackIndex = 0;
        for (int after : { 1, 2, 4, 5, 6 })
        {
            const juce::Rectangle<float> r(x + key * static_cast<float>(after) - 0.32f * key, y, 0.64f * key,
                                           0.58f * h);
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
        break;
    }
    case 2: // the pen
    {
        f.scaleLine(0.3f);
        f.scaleLine(0.7f);
        f.wave(0.62f, 0.03f, 4.0f, faint, 0.0f, 0.3f);
        const float start = 0.62f; // the faint wave's value at 0.3 w
        auto drawn =
            f.curve([&](float t) { return start + (0.28f - start) * smoothStep((t - 0.3f) / 0.55f); }, 0.3f, 0.85f);
        f.stroke(drawn, palette::colour(palette::guideHalo), 4.0f);
        f.stroke(drawn, white.withAlpha(bright), 1.2f);
        g.setColour(palette::colour(palette::guideMark));
        g.fillEllipse(f.X(0.85f) - 3.5f, f.Y(0.28f) - 3.5f, 7.0f, 7.0f);
        break;
    }
    case 3: // correction: a line pulled onto the scale
        f.scaleLine(0.5f);
        f.wave(0.24f, 0.07f, 3.0f, faint);
        f.wave(0.37f, 0.07f, 3.0f, 0x8c);
        f.wave(0.5f, 0.07f, 3.0f, bright);
        f.label("0%", { x, y, w + 2.0f, 10.0f }, juce::Justification::centredRight);
        f.label("100%", { x, y + h - 10.0f, w + 2.0f, 10.0f }, juce::Justification::centredRight);
        break;
    case 4: // speed: a target step, a fast and a slow approach
    {
        juce::Path target;
        target.startNewSubPath(f.P(0.0f, 0.8f));
        target.lineTo(f.P(0.3f, 0.8f));
        target.lineTo(f.P(0.3f, 0.2f));
        target.lineTo(f.P(1.0f, 0.2f));
        f.stroke(target, white.withAlpha(bright), 1.3f);
        f.stroke(f.curve([](float t) { return 0.2f + 0.6f * std::exp(-(t - 0.3f) / 0.08f); }, 0.3f, 1.0f),
                 white.withAlpha(static_cast<uint8_t>(0x8c)), 1.4f);
        f.stroke(f.curve([](float t) { return 0.2f + 0.6f * std::exp(-4.0f * (t - 0.3f)); }, 0.3f, 1.0f),
                 white.withAlpha(faint), 1.4f);
        break;
    }
    case 5: // humanize: a short note settles fast, a long one slowly
        f.scaleLine(0.3f);
        f.scaleLine(0.75f);
        f.stroke(f.curve([](float t) { return 0.75f + 0.1f * std::exp(-t / 0.05f); }, 0.0f, 0.28f),
                 white.withAlpha(bright), 1.4f);
        f.stroke(f.curve(
                     [](float t) {
            const float s = (t - 0.36f) / 0.64f;
            return 0.3f + 0.16f * std::exp(-2.2f * s) + 0.03f * std::sin(2.0f * pi * 5.0f * s);
                     },
                     0.36f, 1.0f),
                 white.withAlpha(bright), 1.4f);
        f.label("short", { x, y + h - 10.0f, w, 10.0f }, juce::Justification::centredLeft);
        f.label("long", { x, y, w, 10.0f }, juce::Justification::centredRight);
        break;
    case 6: // vibrato: wide and faint, small and bright
        f.wave(0.5f, 0.22f, 4.0f, faint);
        f.wave(0.5f, 0.06f, 4.0f, bright);
        break;
    case 7: // drift: a wandering line and a steady one
        f.scaleLine(0.5f);
        f.stroke(f.curve([](float t) {
            return 0.4f + 0.2f * std::sin(4.398f * t + 0.3f) + 0.05f * std::sin(2.0f * pi * 5.0f * t);
        }),
                 white.withAlpha(faint), 1.4f);
        f.wave(0.5f, 0.05f, 5.0f, bright);
        break;
    case 8: // formant: a spectral envelope moved right
    {
        auto env = [](float t) {
            const float a = (t - 0.2f) / 0.08f, b = (t - 0.55f) / 0.1f;
            return 0.92f - 0.62f * std::exp(-a * a) - 0.42f * std::exp(-b * b) - 0.15f;
        };
        g.setColour(palette::colour(palette::guideHarmonics));
        for (int i = 1; i <= 11; ++i)
        {
            const float t = static_cast<float>(i) / 12.0f;
            g.drawLine(f.X(t), y + h, f.X(t), f.Y(env(t)), 1.4f);
        }
        f.stroke(f.curve(env), white.withAlpha(faint), 1.4f);
        f.stroke(f.curve([&](float t) { return env(t - 0.12f); }), white.withAlpha(bright), 1.4f);
        f.arrow(f.P(0.24f, 0.1f), f.P(0.38f, 0.1f));
        break;
    }
    case 9: // level: tall and faint, low and bright
    {
        auto env = [](float t) {
            return std::sin(pi * t) * (0.5f + 0.5f * std::sin(45.87f * t) * std::sin(13.19f * t));
        };
        f.bars(
            47, 0.0f, 1.0f, [&](float t) { return 0.96f * env(t); }, white.withAlpha(faint));
        f.bars(
            47, 0.0f, 1.0f, [&](float t) { return 0.44f * env(t); }, white.withAlpha(bright));
        break;
    }
    case 10: // add vibrato: fading in between 0.25 and 0.5 of the width
        f.stroke(f.curve([](float t) {
            const float fade = juce::jlimit(0.0f, 1.0f, (t - 0.25f) / 0.25f);
            return 0.5f + 0.22f * fade * std::sin(2.0f * pi * 4.0f * t);
        }),
                 white.withAlpha(bright), 1.4f);
        g.setColour(palette::colour(palette::guideMarker));
        g.fillRect(f.X(0.25f), y, 1.0f, h);
        break;
    case 13: // undo, redo, reset
    {
        f.wave(0.62f, 0.07f, 3.0f, bright);
        f.wave(0.32f, 0.0f, 1.0f, faint);
        juce::Path arc;
        arc.addCentredArc(f.X(0.5f), f.Y(0.5f), 13.0f, 13.0f, 0.0f, -2.2f, 1.6f, true);
        f.stroke(arc, palette::colour(palette::guideMark), 1.6f);
        const auto end = juce::Point<float>(f.X(0.5f), f.Y(0.5f)).getPointOnCircumference(13.0f, 1.6f);
        f.arrow(end.translated(0.0f, -4.0f), end.translated(0.0f, 2.0f));
        break;
    }
    case 14: // edited and original
        f.wave(0.25f, 0.25f * 0.5f, 3.0f, faint);
        f.label("original", { x + w - 46.0f, y, 46.0f, 10.0f }, juce::Justification::centredLeft);
        f.wave(0.75f, 0.05f * 0.5f, 3.0f, bright);
        f.label("edited", { x + w - 40.0f, y + h - 10.0f, 40.0f, 10.0f }, juce::Justification::centredLeft,
                palette::colour(palette::inkSoft));
        break;
    case 15: // follow the playhead
        g.setColour(palette::colour(palette::line));
        g.drawRect(juce::Rectangle<float>(x, y + 4.0f, 0.62f * w, h - 8.0f), 1.0f);
        g.setColour(palette::colour(palette::guideMarker));
        g.drawRect(juce::Rectangle<float>(f.X(0.38f), y + 4.0f, 0.62f * w, h - 8.0f), 1.0f);
        g.setColour(white.withAlpha(bright));
        g.fillRect(f.X(0.58f), y, 1.0f, h);
        f.arrow(f.P(0.62f, 0.5f), f.P(0.9f, 0.5f));
        break;
    case 16: // spectrum: harmonics above, bands of dots below
    {
        f.stroke(f.curve([](float t) { return 0.12f + 0.04f * std::sin(2.0f * pi * 2.0f * t); }),
                 white.withAlpha(faint), 1.1f);
        f.stroke(f.curve([](float t) { return 0.3f + 0.05f * std::sin(2.0f * pi * 2.0f * t + 0.6f); }),
                 white.withAlpha(static_cast<uint8_t>(0x99)), 1.1f);
        for (float dy = f.Y(0.48f); dy + 3.0f <= y + h; dy += 3.0f)
            for (float dx = x; dx + 3.0f <= x + w; dx += 3.0f)
            {
                const float t = (dx - x) / std::max(w, 1.0f), v = (dy - y) / h;
                const float upper = 0.6f + 0.04f * std::sin(2.0f * pi * 3.0f * t);
                const float a =
                    std::exp(-std::pow((v - upper) / 0.05f, 2.0f)) + std::exp(-std::pow((v - 0.85f) / 0.05f, 2.0f));
                g.setColour(white.withAlpha(juce::jlimit(0.04f, 0.8f, 0.8f * a)));
                g.fillRect(dx, dy, 3.0f, 3.0f);
            }
        break;
    }
    case 17: // words on their notes
    {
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
        break;
    }
    case 18: // the step panel in small
    {
        const juce::Rectangle<float> card(f.X(0.1f), y, 0.8f * w, h);
        g.setColour(palette::colour(palette::chip));
        g.fillRoundedRectangle(card, 3.0f);
        const float lengths[] = { 0.4f, 0.34f, 0.28f, 0.22f };
        for (int i = 0; i < 4; ++i)
        {
            const float ly = y + 8.0f + 11.0f * static_cast<float>(i);
            g.setColour(palette::colour(palette::line));
            g.fillRoundedRectangle(f.X(0.16f), ly, 14.0f, 7.0f, 1.5f);
            g.setColour(palette::colour(palette::inkDim));
            g.fillRect(f.X(0.16f) + 14.0f + 18.0f, ly + 2.5f, lengths[i] * w, 2.0f);
        }
        break;
    }
    case 19: // open audio: a page with a line of two swells
    {
        const float pw = 0.72f * h, px = x + (w - pw) * 0.5f;
        juce::Path page;
        page.startNewSubPath(px, y);
        page.lineTo(px + pw - 9.0f, y);
        page.lineTo(px + pw, y + 9.0f);
        page.lineTo(px + pw, y + h);
        page.lineTo(px, y + h);
        page.closeSubPath();
        page.startNewSubPath(px + pw - 9.0f, y);
        page.lineTo(px + pw - 9.0f, y + 9.0f);
        page.lineTo(px + pw, y + 9.0f);
        f.stroke(page, white.withAlpha(bright), 1.2f);
        const Fig in { g, px + 6.0f, y + 14.0f, pw - 12.0f, h - 28.0f };
        in.stroke(in.curve([](float t) { return 0.5f + 0.4f * std::sin(4.0f * pi * t) * std::sin(pi * t); }),
                  palette::colour(palette::accent), 1.2f);
        break;
    }
    case 20: // mix controls
    {
        g.setColour(palette::colour(palette::line));
        g.fillRect(x + 4.0f, f.Y(0.5f) - 1.0f, w - 8.0f, 2.0f);
        g.setColour(white);
        g.fillEllipse(f.X(0.35f) - 6.0f, f.Y(0.5f) - 6.0f, 12.0f, 12.0f);
        const Fig small { g, x, y, 0.4f * w, 0.35f * h };
        small.wave(0.5f, 0.4f, 3.0f, faint, 0.0f, 1.0f, 1.1f);
        f.note(0.62f, 0.78f, 0.82f, 0.14f);
        f.note(0.82f, 0.98f, 0.74f, 0.14f);
        break;
    }
    case 21: // drag audio out
        f.bars(
            27, 0.0f, 0.6f, [](float t) { return 0.84f * (0.35f + 0.65f * std::abs(std::sin(9.0f * t))); },
            white.withAlpha(bright));
        f.arrow(f.P(0.66f, 0.5f), { x + w - 2.0f, f.Y(0.5f) });
        break;
    case 22: // drag MIDI out
    {
        const Fig left { g, x, y, 0.6f * w, h };
        left.note(0.0f, 0.3f, 0.7f);
        left.note(0.34f, 0.62f, 0.45f);
        left.note(0.66f, 1.0f, 0.25f);
        f.arrow(f.P(0.66f, 0.5f), { x + w - 2.0f, f.Y(0.5f) });
        break;
    }
    case 23: // loop on the ruler
    case 42: // loop on or off
    {
        g.setColour(palette::colour(palette::line));
        g.fillRect(x, y + 14.0f, w, 1.0f);
        for (int k = 0; k <= 8; ++k)
            g.fillRect(x + w * static_cast<float>(k) / 8.0f, y + 8.0f, 1.0f, 6.0f);
        if (figure == 23)
        {
            g.setColour(palette::colour(palette::guideBar));
            g.fillRoundedRectangle(f.X(0.25f), y + 2.0f, 0.5f * w, 7.0f, 2.0f);
            g.setColour(palette::colour(palette::guideFrame));
            g.fillRect(f.X(0.25f), y + 16.0f, 0.5f * w, h - 16.0f);
            f.note(0.3f, 0.5f, 0.65f, 0.14f);
            f.note(0.52f, 0.7f, 0.5f, 0.14f);
        }
        else
        {
            g.setColour(palette::colour(palette::guideBar));
            g.fillRoundedRectangle(f.X(0.06f), y + 2.0f, 0.38f * w, 7.0f, 2.0f);
            g.setColour(palette::colour(palette::line));
            g.fillRoundedRectangle(f.X(0.56f), y + 2.0f, 0.38f * w, 7.0f, 2.0f);
            f.label("on", { f.X(0.06f), y + 20.0f, 0.38f * w, 12.0f }, juce::Justification::centred);
            f.label("off", { f.X(0.56f), y + 20.0f, 0.38f * w, 12.0f }, juce::Justification::centred);
            f.pointer(f.P(0.25f, 0.06f));
        }
        break;
    }
    case 24: // play
    {
        const auto c = f.P(0.5f, 0.5f);
        g.setColour(ink);
        g.fillEllipse(c.x - 18.0f, c.y - 18.0f, 36.0f, 36.0f);
        juce::Path tri;
        tri.addTriangle(c.x - 5.0f, c.y - 8.0f, c.x - 5.0f, c.y + 8.0f, c.x + 9.0f, c.y);
        g.setColour(palette::colour(palette::ground));
        g.fillPath(tri);
        break;
    }
    case 25: // select a note
        f.miniRoll(0.55f, 0b010);
        f.pointer(f.P(0.46f, 0.42f));
        f.click(f.P(0.46f, 0.42f));
        break;
    case 26: // add to the selection
        f.miniRoll(0.55f, 0b101);
        f.pointer(f.P(0.8f, 0.56f));
        f.click(f.P(0.8f, 0.56f));
        break;
    case 27: // select by a frame
    {
        f.miniRoll(0.55f, 0b110);
        const auto r = juce::Rectangle<float>(f.P(0.27f, 0.18f), f.P(0.99f, 0.8f));
        g.setColour(palette::colour(palette::guideFrame));
        g.fillRect(r);
        const auto c = palette::colour(palette::guideMark);
        f.dashedLine(r.getTopLeft(), r.getTopRight(), 3.0f, 2.0f, c);
        f.dashedLine(r.getTopRight(), r.getBottomRight(), 3.0f, 2.0f, c);
        f.dashedLine(r.getBottomRight(), r.getBottomLeft(), 3.0f, 2.0f, c);
        f.dashedLine(r.getBottomLeft(), r.getTopLeft(), 3.0f, 2.0f, c);
        f.pointer(f.P(0.99f, 0.8f));
        break;
    }
    case 28: // select all
        f.miniRoll(1.0f, 0b111);
        break;
    case 29: // select none
        f.miniRoll(0.85f);
        break;
    case 30: // drag a note
        f.scaleLine(0.3f);
        f.scaleLine(0.7f);
        f.note(0.2f, 0.8f, 0.7f, 0.16f, 0.22f);
        f.selected(0.2f, 0.8f, 0.3f);
        f.arrow(f.P(0.5f, 0.66f), f.P(0.5f, 0.4f), ink);
        f.pointer(f.P(0.62f, 0.3f));
        break;
    case 31: // a semitone
    case 32: // ten cents
    {
        for (float l : { 0.2f, 0.5f, 0.8f })
            f.scaleLine(l);
        g.setColour(palette::colour(palette::accent).withAlpha(static_cast<uint8_t>(0x38)));
        const auto sung = f.bar(0.15f, 0.65f, 0.5f, 0.16f);
        g.fillRoundedRectangle(sung, 2.0f);
        const float top = figure == 31 ? 0.13f : 0.37f;
        f.selected(0.15f, 0.65f, top + 0.08f);
        f.arrow(f.P(0.82f, 0.62f), f.P(0.82f, figure == 31 ? 0.18f : 0.44f), white);
        f.label(figure == 31 ? "1 st" : "10 c", { x, y + h - 10.0f, w, 10.0f }, juce::Justification::centredRight);
        break;
    }
    case 33: // double-click a note onto the scale
    {
        f.scaleLine(0.62f);
        f.note(0.1f, 0.9f, 0.42f, 0.16f, 0.22f);
        f.wave(0.42f, 0.04f, 3.0f, faint, 0.1f, 0.9f);
        f.selected(0.1f, 0.9f, 0.62f);
        f.wave(0.62f, 0.04f, 3.0f, bright, 0.1f, 0.9f);
        f.click(f.P(0.5f, 0.42f), true);
        break;
    }
    case 34: // back as sung
        f.note(0.1f, 0.9f, 0.65f, 0.16f, 0.22f);
        f.selected(0.1f, 0.9f, 0.3f);
        f.arrow(f.P(0.5f, 0.4f), f.P(0.5f, 0.58f), white);
        break;
    case 35: // split
        f.note(0.05f, 0.47f, 0.5f, 0.2f);
        f.note(0.53f, 0.95f, 0.5f, 0.2f);
        f.dashedLine(f.P(0.5f, 0.12f), f.P(0.5f, 0.88f), 3.0f, 2.0f, palette::colour(palette::guideMark));
        f.pointer(f.P(0.5f, 0.12f));
        break;
    case 36: // join
        f.selected(0.05f, 0.46f, 0.25f);
        f.selected(0.5f, 0.95f, 0.25f);
        f.selected(0.05f, 0.95f, 0.75f);
        break;
    case 37: // remove a note
        f.note(0.05f, 0.3f, 0.5f, 0.16f, 0.85f);
        f.note(0.36f, 0.64f, 0.5f, 0.16f, 0.2f);
        f.note(0.7f, 0.95f, 0.5f, 0.16f, 0.85f);
        g.setColour(palette::colour(palette::record));
        g.drawLine(f.X(0.4f), f.Y(0.3f), f.X(0.6f), f.Y(0.7f), 1.6f);
        g.drawLine(f.X(0.6f), f.Y(0.3f), f.X(0.4f), f.Y(0.7f), 1.6f);
        break;
    case 38: // draw a new note
        f.note(0.04f, 0.3f, 0.6f);
        f.selected(0.4f, 0.8f, 0.38f);
        f.arrow(f.P(0.42f, 0.62f), f.P(0.8f, 0.62f), palette::colour(palette::inkMuted));
        f.pointer(f.P(0.8f, 0.38f));
        break;
    case 39: // a note's end
        f.selected(0.1f, 0.62f, 0.5f, 0.22f);
        f.note(0.62f, 0.9f, 0.5f, 0.22f, 0.2f);
        g.setColour(white);
        g.fillRect(f.X(0.62f) - 1.0f, f.Y(0.36f), 2.0f, 0.28f * h);
        f.arrow(f.P(0.64f, 0.18f), f.P(0.9f, 0.18f), white);
        {
            const Fig low { g, x, f.Y(0.72f), w, 0.28f * h };
            low.wave(0.5f, 0.4f, 4.0f, faint, 0.1f, 0.9f, 1.0f);
        }
        break;
    case 40: // a note's menu
    {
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
        break;
    }
    case 41: // hear a note
    {
        f.selected(0.04f, 0.5f, 0.5f, 0.2f);
        const auto c = f.P(0.62f, 0.5f);
        const uint8_t alphas[] = { 0xbf, 0x80, 0x40 };
        for (int i = 0; i < 3; ++i)
        {
            juce::Path arc;
            const float r = 6.0f * static_cast<float>(i + 1);
            arc.addCentredArc(c.x, c.y, r, r, 0.0f, 0.6f, 2.55f, true);
            f.stroke(arc, white.withAlpha(alphas[i]), 1.3f);
        }
        break;
    }
    case 43: // move along
    case 47: // grab the roll
        f.miniRoll(0.5f);
        f.arrow(f.P(0.5f, 0.82f), f.P(0.12f, 0.82f), white);
        f.arrow(f.P(0.5f, 0.82f), f.P(0.88f, 0.82f), white);
        if (figure == 43)
            f.arrow(f.P(0.5f, 0.5f), f.P(0.5f, 0.1f), white);
        else
        {
            g.setColour(white);
            g.fillEllipse(f.X(0.5f) - 6.0f, f.Y(0.3f) - 6.0f, 12.0f, 12.0f);
        }
        break;
    case 44: // zoom the time
        f.note(0.3f, 0.45f, 0.5f, 0.18f, 0.25f);
        f.note(0.1f, 0.9f, 0.5f, 0.18f);
        f.arrow(f.P(0.4f, 0.85f), f.P(0.05f, 0.85f), white);
        f.arrow(f.P(0.6f, 0.85f), f.P(0.95f, 0.85f), white);
        break;
    case 45: // zoom the rows
        g.setColour(palette::colour(palette::line));
        g.fillRect(x, f.Y(0.4f), w, 1.0f);
        g.fillRect(x, f.Y(0.6f), w, 1.0f);
        f.note(0.3f, 0.7f, 0.5f, 0.2f, 0.25f);
        f.note(0.3f, 0.7f, 0.5f, 0.6f);
        f.arrow(f.P(0.85f, 0.4f), f.P(0.85f, 0.04f), white);
        f.arrow(f.P(0.85f, 0.6f), f.P(0.85f, 0.96f), white);
        break;
    case 46: // pinch
        f.note(0.32f, 0.68f, 0.5f, 0.3f);
        g.setColour(white);
        g.fillEllipse(f.X(0.3f) - 4.0f, f.Y(0.32f) - 4.0f, 8.0f, 8.0f);
        g.fillEllipse(f.X(0.7f) - 4.0f, f.Y(0.68f) - 4.0f, 8.0f, 8.0f);
        f.arrow(f.P(0.3f, 0.32f), f.P(0.08f, 0.08f), white);
        f.arrow(f.P(0.7f, 0.68f), f.P(0.92f, 0.92f), white);
        break;
    case 48: // fit to view
    {
        const Fig inset { g, x + 0.12f * w, y + 0.12f * h, 0.76f * w, 0.76f * h };
        inset.miniRoll(0.85f);
        g.setColour(palette::colour(palette::inkMuted));
        const float arm = 9.0f;
        for (auto [cx, cy, sx, sy] : { std::tuple { x, y, 1.0f, 1.0f },
                                       { x + w, y, -1.0f, 1.0f },
                                       { x, y + h, 1.0f, -1.0f },
                                       { x + w, y + h, -1.0f, -1.0f } })
        {
            g.drawLine(cx, cy, cx + sx * arm, cy, 1.4f);
            g.drawLine(cx, cy, cx, cy + sy * arm, 1.4f);
        }
        break;
    }
    case 49: // undo
    case 50: // redo
        f.undoArc(figure == 50);
        break;
    case 51: // level even
    {
        const float col = w / 11.0f;
        const float faintHeights[] = { 0.35f, 0.8f, 0.5f, 0.95f, 0.6f };
        for (int i = 0; i < 5; ++i)
        {
            g.setColour(white.withAlpha(faint));
            g.fillRect(x + col * (static_cast<float>(i) + 0.15f), y + h * (1.0f - faintHeights[i]), 0.7f * col,
                       faintHeights[i] * h);
            g.setColour(white.withAlpha(bright));
            g.fillRect(x + col * (static_cast<float>(i + 6) + 0.15f), y + h * 0.38f, 0.7f * col, 0.62f * h);
        }
        f.arrow(f.P(0.44f, 0.5f), f.P(0.56f, 0.5f));
        break;
    }
    case 52: // fades
    {
        auto env = [](float t) { return t < 0.3f ? t / 0.3f : t > 0.7f ? (1.0f - t) / 0.3f : 1.0f; };
        f.bars(
            51, 0.0f, 1.0f, [&](float t) { return 0.9f * env(t) * (0.4f + 0.6f * std::abs(std::sin(11.0f * t))); },
            white.withAlpha(bright));
        juce::Path fade;
        fade.startNewSubPath(f.P(0.0f, 0.5f));
        fade.lineTo(f.P(0.3f, 0.05f));
        fade.lineTo(f.P(0.7f, 0.05f));
        fade.lineTo(f.P(1.0f, 0.5f));
        g.setColour(palette::colour(palette::guideMark));
        g.strokePath(fade, juce::PathStrokeType(1.2f));
        break;
    }
    case 53: // sibilants and breaths
    {
        const float bandTop = f.Y(0.42f), bandH = 0.22f * h;
        g.setColour(palette::colour(palette::guideSibilant));
        for (float dx = x; dx <= f.X(0.22f); dx += 4.0f)
            for (float dy = bandTop; dy <= bandTop + bandH; dy += 4.0f)
                g.fillEllipse(dx - 0.6f, dy - 0.6f, 1.2f, 1.2f);
        {
            juce::Graphics::ScopedSaveState saved(g);
            g.reduceClipRegion(
                juce::Rectangle<float>(f.X(0.3f), bandTop, 0.16f * w, bandH).getSmallestIntegerContainer());
            g.setColour(palette::colour(palette::guideBreath));
            for (float dx = f.X(0.3f) - bandH; dx <= f.X(0.46f); dx += 4.0f)
                g.drawLine(dx, bandTop + bandH, dx + bandH, bandTop, 1.0f);
        }
        f.note(0.5f, 0.98f, 0.53f, 0.22f);
        break;
    }
    case 54: // separation
    {
        const Fig top { g, x, y, w, 0.5f * h }, bottom { g, x, y + 0.5f * h, w, 0.5f * h };
        top.note(0.02f, 0.98f, 0.5f, 0.4f, 0.45f);
        bottom.note(0.02f, 0.33f, 0.5f, 0.4f);
        bottom.note(0.35f, 0.64f, 0.5f, 0.4f);
        bottom.note(0.66f, 0.98f, 0.5f, 0.4f);
        break;
    }
    default: break;
    }
}
