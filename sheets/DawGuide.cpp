/*
 * Builds the guide from one static table of DAW entries, then measures, places and paints a card
 * for each. The constructor matches the host against the table and puts its entry first in the
 * display order, unfolded. layout() measures the text and fills the card rectangles that painting
 * and hit testing read, so until it has run nothing is drawn or clickable. A click flips one
 * entry's fold flag, runs layout() again and then tells the owner. Cards and hover go by display
 * position, fold flags by table index, and the order list turns the first into the second.
 */
#include "sheets/DawGuide.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
using HT = juce::PluginHostType;

// The table's literals are read as UTF-8, because juce::String's plain char constructor expects
// ASCII only.
juce::String u(const char* text)
{
    return juce::String::fromUTF8(text);
}

// Writes the given type into a PluginHostType so that JUCE's own test, which covers several Live
// versions, judges the host passed in and not the one detected at construction.
bool isLive(const DawGuide::Host& h)
{
    HT t;
    t.type = h.type;
    return t.isAbletonLive();
}

bool isCubaseOrNuendo(const DawGuide::Host& h)
{
    HT t;
    t.type = h.type;
    return t.isCubase() || t.isNuendo();
}

constexpr uint32_t hostCard = palette::raisedHot;
constexpr uint32_t hostEdge = palette::edgeHot;
// Used for measuring in layout() and for drawing in paint(); both must use the same size or the
// text won't fit its card.
constexpr float stepFontPx = 12.5f;
constexpr float noteFontPx = 11.5f;

/** A text as one run in a font and colour, word-wrapped at `width` (at
    least 10 px) from the top left. */
juce::TextLayout layoutText(const juce::String& text, const juce::Font& font, juce::Colour colour, float width)
{
    juce::AttributedString s;
    s.setWordWrap(juce::AttributedString::byWord);
    s.setJustification(juce::Justification::topLeft);
    s.append(text, font, colour);
    juce::TextLayout layout;
    layout.createLayout(s, std::max(width, 10.0f));
    return layout;
}

// Rounded up to whole pixels, as paint() does when it steps past each text. The colour is there
// only because layoutText() needs one; it doesn't affect the height.
float textHeight(const juce::String& text, const juce::Font& font, float width)
{
    return std::ceil(layoutText(text, font, palette::colour(palette::inkHot), width).getHeight());
}
} // namespace

// Built on the first call and kept for the life of the program, so references to it stay valid;
// C++ makes that first initialisation thread-safe. The position in the table is the entry index
// used throughout the class. The name is also the key passed to panelCount() and drawDawScreen(),
// so renaming an entry here affects which screens it gets.
const std::vector<DawGuide::Entry>& DawGuide::entries()
{
    // clang-format off
    static const std::vector<Entry> table {
        { "Ableton Live", "Sorvane Link",
          { u("Put Sorvane Voriz on the vocal track."),
            u("Put Sorvane Link on the master track, once a Set (Max for Live: User Library, Max Audio Effect). Every Sorvane Voriz in the Set gets its own track's clips: nothing to play."),
            u("Click Sorvane's ruler: Live's playhead and Play Start go there; play (or space in Sorvane) plays Live from there.") },
          u("Without Max for Live: right-click the track, Freeze Track, then Unfreeze Track, or play it through once. Warped clips are laid as recorded: Warp off, or consolidate them first."),
          isLive },
        // This build has no ARA binding on Linux: in every DAW the plug-in
        // gets the take as the track plays (or renders) through it.
        { "Cubase", "play it",
          { u("Insert Sorvane Voriz on the vocal track, first in the chain."),
            u("Play it through once, or export the track (File > Export > Audio Mixdown): the notes come as it passes.") },
          u("It hears only what plays through the track: a muted or bypassed track sends it nothing."),
          isCubaseOrNuendo },
        { "REAPER", "play it",
          { u("Put Sorvane Voriz in the vocal track's FX, first in the chain."),
            u("Play the item through once, or render it through the FX (Item > Apply track/take FX to items as new take, then undo): the notes come as it passes."),
            u("Keep the item's playback rate at 1.0 (Item properties): a stretched item is heard as sung.") },
          u("In the item's take FX it hears that item alone; on the track, everything the track plays."),
          [](const Host& h) { return h.type == HT::Reaper; } },
        { "LUNA", "play it",
          { u("Insert Sorvane Voriz on the vocal track, first in the chain."),
            u("Play it through once: the notes come as it plays.") },
          u("Not in the plug-in list? LUNA > Settings > Manage Plugins, find Sorvane Voriz and rescan it: its format must say VST3."),
          [](const Host& h) { return h.path.contains("LUNA.app"); } },
        { "Studio One / Studio Pro", "play it",
          { u("Drag Sorvane Voriz from the browser onto the vocal track's inserts, first in the chain."),
            u("Play it through once, or render it (Event > Render Selection): the notes come as it passes.") },
          u("It hears only what plays through the track: a muted track sends it nothing."),
          [](const Host& h) { return h.type == HT::StudioOne || h.path.contains("Studio Pro"); } },
        { "Logic Pro", "Bounce in Place",
          { u("Insert Sorvane Voriz on the vocal track."),
            u("Select the region, Track > Bounce in Place (Ctrl B): the notes come in seconds. Then delete the bounce."),
            u("Click Sorvane's ruler, then play (or space in Sorvane): Sorvane plays the take itself, straight to the system's default output.") },
          u("Freeze does not reach the plug-in in Logic. Playing the track through once works too."),
          [](const Host& h) { return h.type == HT::AppleLogic; } },
        { "FL Studio", "play it",
          { u("Put Sorvane Voriz on the mixer insert the vocal's channel is routed to."),
            u("Play it through once in SONG mode.") },
          u("No ARA in FL. If Sorvane says nothing arrives, check that routing."),
          [](const Host& h) { return h.type == HT::FruityLoops; } },
        { "Any other DAW", "play it",
          { u("Put Sorvane Voriz on the vocal track, first in the chain."),
            u("Play it through once.") },
          u("An offline render (bounce in place, export) may be quicker: it depends on the DAW."),
          {} },
        { "Sorvane Voriz (the app)", "a file",
          { u("Drop a wav, aiff, flac, mp3 or m4a on it, or Open audio.") },
          u("Its own transport: space, the ruler, a loop on the ruler."),
          [](const Host&) { return false; } },
    };
    // clang-format on
    return table;
}

// The first match in table order wins. A host of unknown type whose path contains "LUNA.app" fails
// the first three tests and gives 3. Entries with an empty hostTest are skipped before the call,
// since calling an empty std::function throws.
int DawGuide::entryFor(const Host& host)
{
    const auto& table = entries();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].hostTest && table[i].hostTest(host))
            return static_cast<int>(i);
    return -1;
}

DawGuide::Host DawGuide::runningHost()
{
    return { HT().type, HT::getHostPath() };
}

DawGuide::DawGuide() : DawGuide(runningHost()) {}

// With host entry 3 the display order becomes 3, 0, 1, 2, 4 and so on. With -1 nothing is unfolded
// and the order is that of the table.
DawGuide::DawGuide(const Host& host) : hostEntry(entryFor(host)), expanded(entries().size(), false)
{
    if (hostEntry >= 0)
    {
        expanded[static_cast<size_t>(hostEntry)] = true;
        order.push_back(hostEntry);
    }
    for (int i = 0; i < static_cast<int>(entries().size()); ++i)
        if (i != hostEntry)
            order.push_back(i);
}

DawGuide::~DawGuide() = default;

int DawGuide::layout(int width)
{
    const float wd = static_cast<float>(width);
    // At 640 px there are two columns of (640 - 12) / 2 = 314 px, the second starting at x = 326;
    // at 639 px there is one column of the full width.
    columns = width < 640 ? 1 : 2;
    const float e = columns == 1 ? wd : (wd - columnGap) / 2.0f;
    // The y at which the next card of each column would start, gap included.
    float bottoms[2] = { 0.0f, 0.0f };
    cards.clear();
    for (const int index : order)
    {
        const auto& entry = entries()[static_cast<size_t>(index)];
        // An unfolded entry without screens counts as folded here, so it gets no strip and no
        // extra width. paint() applies the same condition; the two must agree.
        const bool screens = expanded[static_cast<size_t>(index)] && panelCount(entry.name) > 0;
        const bool wide = screens && columns == 2;
        const float cw = wide ? wd : e;
        // The fixed parts that paint() uses up: 14 px padding at top and bottom, the 22 px header
        // line and the 6 px below it.
        float ch = 56.0f;
        // The 46 px are the 28 px of side padding and the 18 px number column; the 5 px are the
        // gap paint() leaves after each step.
        for (const auto& step : entry.steps)
            ch += textHeight(step, sansFont(stepFontPx), cw - 46.0f) + 5.0f;
        if (screens)
            ch += screensHeight;
        ch += textHeight(entry.note, sansFont(noteFontPx), cw - 28.0f) + 3.0f;

        if (wide)
        {
            // A full-width card has to clear both columns. With bottoms at 212 and 162 it starts
            // at 212, leaving the right column empty for 50 px, and afterwards both columns
            // continue from the same y.
            const float top = std::max(bottoms[0], bottoms[1]);
            cards.emplace_back(0.0f, top, cw, ch);
            bottoms[0] = bottoms[1] = top + ch + columnGap;
        }
        else
        {
            // The shorter column takes the card, the left one on a tie. After a first card 200 px
            // high the bottoms are 212 and 0, so the second card goes right.
            const int c = columns == 2 && bottoms[1] < bottoms[0] ? 1 : 0;
            cards.emplace_back(c == 0 ? 0.0f : e + columnGap, bottoms[c], cw, ch);
            bottoms[c] += ch + columnGap;
        }
    }
    // The gap added after the last card is part of the height.
    const int height = static_cast<int>(std::ceil(columns == 1 ? bottoms[0] : std::max(bottoms[0], bottoms[1])));
    setSize(width, height);
    return height;
}

// Tests an area 4 px larger on each side than the label paint() draws, so a change to one needs
// the other moved too. Cards without screens have no button and are skipped.
int DawGuide::buttonAt(float x, float y) const
{
    for (size_t i = 0; i < cards.size() && i < order.size(); ++i)
    {
        if (panelCount(entries()[static_cast<size_t>(order[i])].name) == 0)
            continue;
        const auto& c = cards[i];
        if (juce::Rectangle<float>(c.getRight() - 80.0f, c.getY() + 10.0f, 70.0f, 30.0f).contains(x, y))
            return static_cast<int>(i);
    }
    return -1;
}

// Repaints only when the hovered button changes, not on every move.
void DawGuide::mouseMove(const juce::MouseEvent& e)
{
    const int now = buttonAt(e.position.x, e.position.y);
    setMouseCursor(now >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::ParentCursor);
    if (now != hover)
    {
        hover = now;
        repaint();
    }
}

void DawGuide::mouseExit(const juce::MouseEvent&)
{
    if (hover != -1)
    {
        hover = -1;
        repaint();
    }
}

void DawGuide::mouseDown(const juce::MouseEvent& e)
{
    const int i = buttonAt(e.position.x, e.position.y);
    if (i < 0)
        return;
    // Position to table index: the fold flag belongs to the entry, wherever its card is shown.
    const auto entry = static_cast<size_t>(order[static_cast<size_t>(i)]);
    expanded[entry] = !expanded[entry];
    // The cards may move under the pointer, so the old hover position no longer holds; the next
    // mouse move finds it afresh.
    hover = -1;
    layout(getWidth());
    // Needed because setSize() in layout() triggers no repaint when the size stays the same,
    // though a card may have changed.
    repaint();
    // Called last, so the owner already sees the new size and cards.
    if (onLayoutChanged)
        onLayoutChanged();
}

namespace
{
/** Draws a pill badge at the left of `line` and moves the line past it. */
void drawBadge(juce::Graphics& g, juce::Rectangle<float>& line, const juce::String& text, juce::Colour colour)
{
    const auto font = mediumFont(11.0f);
    // Never wider than what is left of the line; longer text is shortened with an ellipsis.
    const float w = std::min(font.getStringWidthFloat(text) + 14.0f, line.getWidth());
    const juce::Rectangle<float> pill(line.getX(), line.getCentreY() - 9.0f, w, 18.0f);
    // The cast selects the 0 to 255 overload of withAlpha(); a plain int would be ambiguous with
    // the float one.
    g.setColour(colour.withAlpha(static_cast<uint8_t>(0x24)));
    g.fillRoundedRectangle(pill, 9.0f);
    g.setFont(font);
    g.setColour(colour);
    g.drawText(text, pill, juce::Justification::centred, true);
    line.removeFromLeft(w);
    line.removeFromLeft(std::min(line.getWidth(), 6.0f));
}
} // namespace

void DawGuide::paint(juce::Graphics& g)
{
    for (size_t i = 0; i < cards.size() && i < order.size(); ++i)
    {
        const int index = order[i];
        const auto& entry = entries()[static_cast<size_t>(index)];
        const bool isHost = index == hostEntry;
        const auto card = cards[i];
        g.setColour(palette::colour(isHost ? hostCard : palette::chip));
        g.fillRoundedRectangle(card, 6.0f);
        g.setColour(palette::colour(isHost ? hostEdge : palette::lineFaint));
        // Inset by half the stroke width so that the 1 px outline stays inside the card.
        g.drawRoundedRectangle(card.reduced(0.5f), 6.0f, 1.0f);

        // From here on each part is cut off the top of this rectangle, in the same order and with
        // the same heights as layout() added up. The min and max limits keep sizes from going
        // negative in a very small card.
        auto inner =
            juce::Rectangle<float>(card.getX() + 14.0f, card.getY() + 14.0f, std::max(card.getWidth() - 28.0f, 0.0f),
                                   std::max(card.getHeight() - 28.0f, 0.0f));
        const float q = inner.getWidth();
        const float innerX = inner.getX();

        // The header line: name, method badge, "you are here".
        auto line = inner.removeFromTop(std::min(22.0f, inner.getHeight()));
        const auto nameFont = semiboldFont(14.5f);
        g.setFont(nameFont);
        g.setColour(palette::colour(palette::ink));
        const float nameW = std::min(nameFont.getStringWidthFloat(entry.name) + 2.0f, line.getWidth());
        g.drawText(entry.name, line.removeFromLeft(nameW), juce::Justification::centredLeft, true);
        line.removeFromLeft(std::min(10.0f, line.getWidth()));
        // Compared by text, so the accent depends on the exact wording of the method in the table.
        const bool accentMethod = entry.method == "ARA" || entry.method == "Sorvane Link";
        drawBadge(g, line, entry.method, palette::colour(accentMethod ? palette::accent : palette::inkMuted));
        if (isHost)
            drawBadge(g, line, "you are here", palette::colour(palette::ink));

        const int screens = panelCount(entry.name);
        const bool unfolded = expanded[static_cast<size_t>(index)] && screens > 0;
        if (screens > 0)
        {
            g.setFont(mediumFont(11.5f));
            // Hover holds a display position, hence the comparison with i and not with index.
            g.setColour(palette::colour(hover == static_cast<int>(i) ? palette::ink : palette::inkMuted));
            g.drawText(unfolded ? "Hide" : "Show how",
                       juce::Rectangle<float>(card.getRight() - 76.0f, card.getY() + 14.0f, 62.0f, 22.0f),
                       juce::Justification::centredRight, true);
        }

        inner.removeFromTop(std::min(6.0f, inner.getHeight()));
        for (int k = 0; k < entry.steps.size(); ++k)
        {
            g.setFont(monoFont(11.5f));
            g.setColour(palette::colour(palette::inkMuted));
            g.drawText(juce::String(k + 1), juce::Rectangle<float>(innerX, inner.getY(), std::min(q, 18.0f), 16.0f),
                       juce::Justification::centredLeft, false);
            const auto text =
                layoutText(entry.steps[k], sansFont(stepFontPx), palette::colour(palette::inkSoft), q - 18.0f);
            const float th = std::min(std::ceil(text.getHeight()), inner.getHeight());
            text.draw(g, { innerX + 18.0f, inner.getY(), std::max(q - 18.0f, 10.0f), th });
            inner.removeFromTop(th);
            inner.removeFromTop(std::min(5.0f, inner.getHeight()));
        }

        if (unfolded)
        {
            inner.removeFromTop(std::min(3.0f, inner.getHeight()));
            // The 3 px above, 122 px of panels and 8 px below make up the 133 px of screensHeight.
            const float s = std::min(inner.getHeight(), 122.0f);
            // Panels share the width with 8 px gaps, up to 232 px each. With three screens and q =
            // 612 each gets (612 - 16) / 3, about 198.7 px; with q = 772 the share would be 252,
            // so the limit applies. There is at least one screen here, so the division is sound.
            const float pw =
                std::min((q - 8.0f * static_cast<float>(screens - 1)) / static_cast<float>(screens), 232.0f);
            for (int j = 0; j < screens; ++j)
            {
                const juce::Rectangle<float> panel(innerX + static_cast<float>(j) * (pw + 8.0f), inner.getY(), pw, s);
                g.setColour(palette::colour(palette::ground));
                g.fillRoundedRectangle(panel, 5.0f);
                g.setColour(palette::colour(palette::lineFaint));
                g.drawRoundedRectangle(panel.reduced(0.5f), 5.0f, 1.0f);
                g.setFont(monoFont(10.0f));
                g.setColour(palette::colour(palette::inkMuted));
                g.drawText(juce::String(j + 1),
                           juce::Rectangle<float>(panel.getX() + 8.0f, panel.getY() + 5.0f, std::max(pw - 16.0f, 0.0f),
                                                  12.0f),
                           juce::Justification::centredLeft, false);
                // Restores font, colour and clip after each panel, so that nothing drawDawScreen()
                // sets carries over into later drawing.
                juce::Graphics::ScopedSaveState saved(g);
                // The 29 px are 21 px for the number row and 8 px at the bottom, leaving a 93 px
                // high screen in a full panel.
                drawDawScreen(g, entry.name, j, panel.getX() + 10.0f, panel.getY() + 21.0f, std::max(pw - 20.0f, 0.0f),
                              std::max(s - 29.0f, 0.0f));
            }
            inner.removeFromTop(s);
            inner.removeFromTop(std::min(8.0f, inner.getHeight()));
        }

        inner.removeFromTop(std::min(3.0f, inner.getHeight()));
        const auto note = layoutText(entry.note, sansFont(noteFontPx), palette::colour(palette::inkDim), q);
        // The note takes all the height that remains, which is what layout() measured for it at
        // this same width.
        note.draw(g, { innerX, inner.getY(), std::max(q, 10.0f), inner.getHeight() });
    }
}
