/*
 * Shows a help card of shortcuts and controls as titled sections of small cards, each with a
 * figure, a key chip or a name, and a text. The words come from two static tables. layout()
 * measures them for a given width, stores where each card and its parts lie and sets the
 * component's height; paint() then draws from those stored places, so layout() has to run first
 * and again when the width changes. Measuring and drawing go through the same font, wrapping and
 * shortcutText calls, which is what makes the text fit its boxes.
 */
#include "sheets/ButtonGuide.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/ShortcutText.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
// Leaves the name empty. A row with keys is measured and drawn as a chip, one without as a plain
// name, so a row should fill just one of the two. fromUTF8 is needed because the literals hold
// characters outside ASCII, such as ⌘, arrows and dashes.
ButtonGuide::Row keysRow(const char* keys, const char* text, int figure)
{
    return { figure, {}, juce::String::fromUTF8(text), juce::String::fromUTF8(keys) };
}

// The counterpart of keysRow: the keys stay empty, which is what sends partsOf and paint down
// their name branch.
ButtonGuide::Row nameRow(const char* name, const char* text, int figure)
{
    return { figure, juce::String::fromUTF8(name), juce::String::fromUTF8(text), {} };
}

// One section as it is typed in the tables below, with plain literals that makeSections turns into
// strings. The tables fill it by position, so a change in the order of the fields has to be made
// in each entry too.
struct SectionData
{
    const char* title;
    const char* note; ///< null for none
    std::vector<ButtonGuide::Row> rows;
    // The step a section explains, counted from 0, or -1 when it belongs to none. In areaSections
    // Pitch, Tone, Level, Harmony and Match have 0 to 4, one less than the keys 1 to 5 that open
    // them.
    int id;
};

// Takes the table by value so that the rows can be moved out of it. A null note becomes an empty
// string, and layout and paint both test for that to leave out the note's line.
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
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The order here is the order on screen: rows fill each line of cards from left
    // to right, then go on to the next line. Key symbols stay as typed; they pass through
    // shortcutText when a card is measured or drawn.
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
    // Same form as stepSections, but told by control instead of by key, and here the sections of
    // the five steps carry their step's id. Sections without a step sit between them with -1, so
    // an id is not an index into this list.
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
    // Neither the guide nor its children take clicks; they go to whatever lies behind it.
    setInterceptsMouseClicks(false, false);
}

ButtonGuide::~ButtonGuide() = default;

int ButtonGuide::columnsFor(int width)
{
    // Three columns from 860 px, two from 560 to 859 px, one below that.
    return width >= 860 ? 3 : width < 560 ? 1 : 2;
}

namespace
{
/** The widths of a card's parts for a guide `width` wide in `n` columns:
    the card, the figure's well, the gap after it and the text column. */
struct Widths
{
    float card = 0.0f, well = 0.0f, gap = 0.0f, text = 0.0f;
};

Widths widthsFor(float width, int n)
{
    Widths w;
    // n columns have n - 1 gaps of 10 px between them. For a width of 860 in 3 columns that is
    // (860 - 20) / 3 = 280 for each card.
    w.card = (width - static_cast<float>(10 * n - 10)) / static_cast<float>(n);
    // 10 px of padding on either side. The floor at 0 keeps the widths below from going negative
    // in a very narrow guide.
    const float inner = std::max(w.card - 20.0f, 0.0f);
    // The figure takes its room first, then the gap, and the text gets the rest. A 280 px card has
    // 260 inside: 104 for the well, 12 for the gap, 144 for the text. A 100 px card has 80 inside,
    // all of it taken by the well, which leaves no gap and no text width.
    w.well = std::min(inner, 104.0f);
    w.gap = std::min(inner - w.well, 12.0f);
    // Rounded to whole pixels, as the column's left edge is in partsOf, so the text boxes start
    // and end on whole pixels across.
    w.text = static_cast<float>(juce::roundToInt(inner - w.well - w.gap));
    return w;
}

// This font and the two after it are used both by partsOf to measure and by paint to draw. Setting
// a font directly in either place would let text outgrow the box measured for it.
juce::Font keysFont()
{
    return monoFont(11.5f);
}

juce::Font nameFont()
{
    return semiboldFont(12.5f);
}

juce::Font textFont()
{
    return sansFont(11.5f);
}

/** `text` in `font` wrapped by words into lines `width` wide, from the top
    left: every word of it is laid out, however many lines it takes. */
juce::TextLayout wrapped(const juce::String& text, const juce::Font& font, juce::Colour colour, float width,
                         juce::Justification justification = juce::Justification::topLeft)
{
    juce::AttributedString s;
    s.setText(text);
    s.setFont(font);
    s.setColour(colour);
    s.setJustification(justification);
    s.setWordWrap(juce::AttributedString::byWord);
    juce::TextLayout layout;
    // At least 1 px wide, since the text column can come out as 0 in a narrow guide.
    layout.createLayout(s, std::max(width, 1.0f));
    return layout;
}

/** Where a card's parts lie when its top left is (x, top): its key chip or
    name, and its text, each whole. A card is 86 px high, taller where its
    text (or a name or keys too long for one line) needs more. */
ButtonGuide::CardParts partsOf(const ButtonGuide::Row& row, float x, float top, const Widths& w)
{
    ButtonGuide::CardParts p;
    // In a 280 px card at x = 0 the column starts at 10 + 104 + 12 = 126.
    const float tx = static_cast<float>(juce::roundToInt(x + 10.0f + w.well + w.gap));
    float textTop = 0.0f;
    if (row.keys.isNotEmpty())
    {
        // Measured after shortcutText, because paint draws its result and that can differ in
        // length from the typed keys.
        const auto keys = shortcutText(row.keys);
        const float keysWidth = keysFont().getStringWidthFloat(keys);
        float chipHeight = 19.0f;
        // The chip has 6 px of padding left and right, hence the 12. Keys that do not fit on one
        // line are wrapped, and the chip grows to their height plus 4 px above and below: a
        // wrapped height of 27.2 gives 28 + 8 = 36. paint insets the chip by the same 6 and 4 px.
        if (keysWidth + 12.0f > w.text)
            chipHeight =
                std::max(chipHeight, std::ceil(wrapped(keys, keysFont(), {}, w.text - 12.0f).getHeight()) + 8.0f);
        // The chip hugs short keys and stops at the column's width. With a one-line chip the text
        // starts 9 + 19 + 5 = 33 px below the card's top.
        p.label = { tx, top + 9.0f, std::min(keysWidth + 12.0f, w.text), chipHeight };
        textTop = p.label.getBottom() + 5.0f;
    }
    else
    {
        const auto name = shortcutText(row.name);
        float nameHeight = 17.0f;
        // A name has no chip round it, so it may use the column's full width, and the text follows
        // it with no extra gap: 9 + 17 = 26 px below the card's top for a name on one line.
        if (nameFont().getStringWidthFloat(name) > w.text)
            nameHeight = std::max(nameHeight, std::ceil(wrapped(name, nameFont(), {}, w.text).getHeight()));
        p.label = { tx, top + 9.0f, w.text, nameHeight };
        textTop = p.label.getBottom();
    }
    const float textHeight = std::ceil(wrapped(shortcutText(row.text), textFont(), {}, w.text).getHeight());
    // (The Part's boxes end 9 px above the card's foot: 44 px under a chip,
    // 51 under a name, four lines at most.)
    const float partsRoom = top + static_cast<float>(ButtonGuide::cardHeight) - 9.0f - textTop;
    p.text = { tx, textTop, w.text, std::max(textHeight, partsRoom) };
    // The card grows only when the text pushes its foot down. A text 60 px high under a one-line
    // chip ends at 33 + 60 = 93, and with the 9 px margin the card is 102 high instead of 86.
    p.card = { x, top, w.card, std::max(static_cast<float>(ButtonGuide::cardHeight), p.text.getBottom() + 9.0f - top) };
    return p;
}
} // namespace

// Places everything for `width`, resizes the component to fit and returns the height it needs. It
// rebuilds all stored places from scratch, so it can be called again for another width.
int ButtonGuide::layout(int width)
{
    // Kept for paint, which has to work out the same widths as here.
    columns = columnsFor(width);
    sectionTops.clear();
    cards.clear();
    const int n = columns;
    const auto w = widthsFor(static_cast<float>(width), n);
    int y = 0;
    for (const auto& s : sections())
    {
        sectionTops.push_back(y);
        y += titleHeight + (s.note.isNotEmpty() ? noteHeight : 0);
        // Added for each section, even one without rows, so that cards and sectionTops share the
        // index of sections().
        auto& placed = cards.emplace_back();
        // A line of cards is as tall as its tallest card; each card of it
        // takes that height.
        for (size_t first = 0; first < s.rows.size(); first += static_cast<size_t>(n))
        {
            // The last line may be short: 8 rows in 3 columns give lines of 3, 3 and 2 cards.
            const size_t end = std::min(s.rows.size(), first + static_cast<size_t>(n));
            float lineHeight = static_cast<float>(cardHeight);
            for (size_t k = first; k < end; ++k)
            {
                // With 280 px cards the columns start at 0, 290 and 580.
                const float x = (w.card + 10.0f) * static_cast<float>(k - first);
                placed.push_back(partsOf(s.rows[k], x, static_cast<float>(y), w));
                lineHeight = std::max(lineHeight, placed.back().card.getHeight());
            }
            // Only the card's box is stretched. Its label and text keep their places at the top,
            // so a short card beside a tall one has empty room at its foot.
            for (size_t k = first; k < end; ++k)
                placed[k].card.setHeight(lineHeight);
            // cardPitch less cardHeight is the space between two lines of cards. Rounding the
            // height up keeps y whole and the next line clear of this one.
            y += static_cast<int>(std::ceil(lineHeight)) + (cardPitch - cardHeight);
        }
        y += sectionGap;
    }
    setSize(width, y);
    return y;
}

// In the guide's own coordinates, with the height already evened out along its line. An index out
// of range, or a call before the first layout, gives an empty rectangle.
juce::Rectangle<float> ButtonGuide::cardBounds(size_t section, size_t row) const
{
    if (section >= cards.size() || row >= cards[section].size())
        return {};
    return cards[section][row].card;
}

// Same index rules as cardBounds; out of range gives parts that are all empty.
ButtonGuide::CardParts ButtonGuide::cardParts(size_t section, size_t row) const
{
    if (section >= cards.size() || row >= cards[section].size())
        return {};
    return cards[section][row];
}

void ButtonGuide::paint(juce::Graphics& g)
{
    // The cards' boxes are stored but the well's width is not, so it is worked out again here. It
    // agrees with the boxes as long as the component still has the width that layout gave it.
    const auto w = widthsFor(static_cast<float>(getWidth()), columns);
    const auto& all = sections();
    // The extra bounds matter before the first layout, when cards and sectionTops are empty and
    // nothing is drawn.
    for (size_t i = 0; i < all.size() && i < cards.size() && i < sectionTops.size(); ++i)
    {
        const auto& s = all[i];
        int y = sectionTops[i];
        g.setFont(semiboldFont(11.5f));
        g.setColour(palette::colour(palette::inkMuted));
        g.drawText(s.title.toUpperCase(), 0, y, getWidth(), 16, juce::Justification::centredLeft, true);
        y += titleHeight;
        if (s.note.isNotEmpty())
        {
            g.setFont(sansFont(11.5f));
            g.setColour(palette::colour(palette::inkDim));
            // The note gets a single line and is shortened with an ellipsis when the guide is too
            // narrow for it. It is drawn 8 px higher than the end of the title's band, to sit
            // close under the title.
            g.drawText(s.note, 0, y - 8, getWidth(), 16, juce::Justification::centredLeft, true);
        }
        for (size_t k = 0; k < s.rows.size() && k < cards[i].size(); ++k)
        {
            const auto& row = s.rows[k];
            const auto& parts = cards[i][k];
            const auto card = parts.card;
            const float x = card.getX(), top = card.getY();
            g.setColour(palette::colour(palette::chip));
            g.fillRoundedRectangle(card, 5.0f);
            g.setColour(palette::colour(palette::lineFaint));
            g.drawRoundedRectangle(card.reduced(0.5f), 5.0f, 1.0f);

            g.setColour(palette::colour(palette::ground));
            // The well keeps its 68 px whatever the card's height. In a card of the usual 86 px
            // that leaves 9 px above and below it.
            g.fillRoundedRectangle(x + 10.0f, top + 9.0f, w.well, 68.0f, 3.0f);
            {
                // The clip keeps a figure from painting over the text beside it. The saved state
                // ends with this block, so the chip and the text are drawn unclipped.
                juce::Graphics::ScopedSaveState saved(g);
                g.reduceClipRegion(
                    juce::Rectangle<float>(x + 10.0f, top + 9.0f, w.well, 68.0f).getSmallestIntegerContainer());
                // The figure sits 6 px inside the well on each side, so it gets 68 - 12 = 56 px of
                // height and, in a full well, 104 - 12 = 92 px of width.
                drawIllustrations(g, row.figure, x + 16.0f, top + 15.0f, std::max(w.well - 12.0f, 0.0f), 56.0f);
            }

            // The same test as in partsOf, so parts.label is a chip here and a name's box in the
            // other branches.
            if (row.keys.isNotEmpty())
            {
                const auto keys = shortcutText(row.keys);
                const auto chip = parts.label;
                g.setColour(palette::colour(palette::ground));
                g.fillRoundedRectangle(chip, 3.0f);
                g.setColour(palette::colour(palette::line));
                g.drawRoundedRectangle(chip.reduced(0.5f), 3.0f, 1.0f);
                g.setColour(palette::colour(palette::ink));
                // 19 is the height partsOf gives a chip whose keys fit on one line; a taller chip
                // means they were wrapped. The two numbers have to change together, as does the 17
                // for names below.
                if (chip.getHeight() <= 19.0f)
                {
                    g.setFont(keysFont());
                    g.drawText(keys, chip, juce::Justification::centred, false);
                }
                else
                    wrapped(keys, keysFont(), palette::colour(palette::ink), chip.getWidth() - 12.0f,
                            juce::Justification::centredTop)
                        .draw(g, chip.reduced(6.0f, 4.0f));
            }
            else if (parts.label.getHeight() <= 17.0f)
            {
                g.setFont(nameFont());
                g.setColour(palette::colour(palette::ink));
                g.drawText(shortcutText(row.name), parts.label, juce::Justification::centredLeft, false);
            }
            else
                wrapped(shortcutText(row.name), nameFont(), palette::colour(palette::ink), parts.label.getWidth())
                    .draw(g, parts.label);
            // Wrapped at the width it was measured with, so it breaks into the same lines and fits
            // the height partsOf set aside.
            wrapped(shortcutText(row.text), textFont(), palette::colour(palette::inkSoft), parts.text.getWidth())
                .draw(g, parts.text);
        }
    }
}
