#include "sheets/DawGuide.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
using HT = juce::PluginHostType;

juce::String u(const char* text)
{
    return juce::String::fromUTF8(text);
}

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

float textHeight(const juce::String& text, const juce::Font& font, float width)
{
    return std::ceil(layoutText(text, font, palette::colour(palette::inkHot), width).getHeight());
}
} // namespace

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

int DawGuide::panelCount(const juce::String& name)
{
    if (name == "Ableton Live" || name == "REAPER" || name == "Logic Pro")
        return 3;
    if (name == "Cubase" || name == "LUNA" || name == "Studio One / Studio Pro" || name == "FL Studio" ||
        name == "Any other DAW")
        return 2;
    if (name.startsWith("Sorvane Voriz"))
        return 1;
    return 0;
}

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
    columns = width < 640 ? 1 : 2;
    const float e = columns == 1 ? wd : (wd - columnGap) / 2.0f;
    float bottoms[2] = { 0.0f, 0.0f };
    cards.clear();
    for (const int index : order)
    {
        const auto& entry = entries()[static_cast<size_t>(index)];
        const bool screens = expanded[static_cast<size_t>(index)] && panelCount(entry.name) > 0;
        const bool wide = screens && columns == 2;
        const float cw = wide ? wd : e;
        float ch = 56.0f;
        for (const auto& step : entry.steps)
            ch += textHeight(step, sansFont(stepFontPx), cw - 46.0f) + 5.0f;
        if (screens)
            ch += screensHeight;
        ch += textHeight(entry.note, sansFont(noteFontPx), cw - 28.0f) + 3.0f;

        if (wide)
        {
            const float top = std::max(bottoms[0], bottoms[1]);
            cards.emplace_back(0.0f, top, cw, ch);
            bottoms[0] = bottoms[1] = top + ch + columnGap;
        }
        else
        {
            const int c = columns == 2 && bottoms[1] < bottoms[0] ? 1 : 0;
            cards.emplace_back(c == 0 ? 0.0f : e + columnGap, bottoms[c], cw, ch);
            bottoms[c] += ch + columnGap;
        }
    }
    const int height = static_cast<int>(std::ceil(columns == 1 ? bottoms[0] : std::max(bottoms[0], bottoms[1])));
    setSize(width, height);
    return height;
}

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
    const auto entry = static_cast<size_t>(order[static_cast<size_t>(i)]);
    expanded[entry] = !expanded[entry];
    hover = -1;
    layout(getWidth());
    repaint();
    if (onLayoutChanged)
        onLayoutChanged();
}

namespace
{
/** Draws a pill badge at the left of `line` and moves the line past it. */
void drawBadge(juce::Graphics& g, juce::Rectangle<float>& line, const juce::String& text, juce::Colour colour)
{
    const auto font = mediumFont(11.0f);
    const float w = std::min(font.getStringWidthFloat(text) + 14.0f, line.getWidth());
    const juce::Rectangle<float> pill(line.getX(), line.getCentreY() - 9.0f, w, 18.0f);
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
        g.drawRoundedRectangle(card.reduced(0.5f), 6.0f, 1.0f);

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
        const bool accentMethod = entry.method == "ARA" || entry.method == "Sorvane Link";
        drawBadge(g, line, entry.method, palette::colour(accentMethod ? palette::accent : palette::inkMuted));
        if (isHost)
            drawBadge(g, line, "you are here", palette::colour(palette::ink));

        const int screens = panelCount(entry.name);
        const bool unfolded = expanded[static_cast<size_t>(index)] && screens > 0;
        if (screens > 0)
        {
            g.setFont(mediumFont(11.5f));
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
            const float s = std::min(inner.getHeight(), 122.0f);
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
                juce::Graphics::ScopedSaveState saved(g);
                drawDawScreen(g, entry.name, j, panel.getX() + 10.0f, panel.getY() + 21.0f, std::max(pw - 20.0f, 0.0f),
                              std::max(s - 29.0f, 0.0f));
            }
            inner.removeFromTop(s);
            inner.removeFromTop(std::min(8.0f, inner.getHeight()));
        }

        inner.removeFromTop(std::min(3.0f, inner.getHeight()));
        const auto note = layoutText(entry.note, sansFont(noteFontPx), palette::colour(palette::inkDim), q);
        note.draw(g, { innerX, inner.getY(), std::max(q, 10.0f), inner.getHeight() });
    }
}

namespace
{
/** The shared pieces of the mock screens, in the screen's rectangle;
    positions are fractions of its width (across) and height (down). */
struct Screen
{
    juce::Graphics& g;
    float x, y, w, h;

    float X(float f) const { return x + f * w; }
    float Y(float f) const { return y + f * h; }
    juce::Rectangle<float> R(float fx, float fy, float fw, float fh) const { return { X(fx), Y(fy), fw * w, fh * h }; }

    void text(const juce::String& t, juce::Rectangle<float> r, juce::Colour c, float px = 10.5f,
              juce::Justification j = juce::Justification::centredLeft) const
    {
        g.setFont(sansFont(px));
        g.setColour(c);
        g.drawText(t, r, j, true);
    }

    void ring(juce::Rectangle<float> r) const
    {
        g.setColour(palette::colour(palette::accent));
        g.drawRoundedRectangle(r.expanded(2.5f), 4.0f, 1.5f);
    }

    /** A lane: the header box with its name; returns the content area. */
    juce::Rectangle<float> lane(const juce::String& name, juce::Rectangle<float> r) const
    {
        const float hw = std::min(0.27f * r.getWidth(), 52.0f);
        g.setColour(palette::colour(palette::chip));
        g.fillRoundedRectangle(r.withWidth(hw), 2.5f);
        text(name, r.withWidth(hw).withTrimmedLeft(5.0f), palette::colour(palette::inkMuted));
        g.setColour(palette::colour(palette::lineFaint));
        g.fillRect(r.getX() + hw, r.getBottom() - 1.0f, r.getWidth() - hw, 1.0f);
        return { r.getX() + hw + 3.0f, r.getY() + 2.0f, std::max(r.getWidth() - hw - 3.0f, 0.0f),
                 std::max(r.getHeight() - 4.0f, 0.0f) };
    }

    void waveform(juce::Colour c, juce::Rectangle<float> r) const
    {
        g.setColour(c);
        const float span = r.getWidth() - 6.0f;
        for (float bx = r.getX() + 3.0f; bx <= r.getRight() - 3.0f; bx += 2.5f)
        {
            const float t = span > 0.0f ? (bx - r.getX() - 3.0f) / span : 0.0f;
            const float half =
                std::max(1.0f, (r.getHeight() - 4.0f) / 2.0f - 1.0f) *
                (0.35f + 0.65f * std::abs(std::sin(9.0f * t)) * (0.6f + 0.4f * std::sin(31.0f * t + 1.0f)));
            const float bh = 2.0f * std::max(1.0f, half);
            g.fillRect(bx, r.getCentreY() - bh * 0.5f, 1.2f, bh);
        }
    }

    void clip(juce::Rectangle<float> r, bool selectedClip) const
    {
        g.setColour(palette::colour(selectedClip ? palette::guideMark : hostCard));
        g.fillRoundedRectangle(r, 2.5f);
        if (!selectedClip)
        {
            g.setColour(juce::Colour(hostEdge));
            g.drawRoundedRectangle(r, 2.5f, 1.0f);
        }
        waveform(palette::colour(selectedClip ? palette::inkOnNote : palette::guideBreath), r);
    }

    void slot(const juce::String& t, bool lit, juce::Rectangle<float> r) const
    {
        g.setColour(palette::colour(lit ? palette::raised : palette::chip));
        g.fillRoundedRectangle(r, 2.5f);
        g.setColour(palette::colour(lit ? hostEdge : palette::lineFaint));
        g.drawRoundedRectangle(r, 2.5f, 1.0f);
        text(t, r.withTrimmedLeft(5.0f), palette::colour(lit ? palette::ink : palette::inkDim));
        if (lit)
            ring(r);
    }

    void arrow(juce::Point<float> from, juce::Point<float> to, bool dashed = false) const
    {
        g.setColour(palette::colour(palette::inkSoft));
        const juce::Line<float> l(from, to);
        if (dashed)
        {
            const float pattern[] = { 3.5f, 3.0f };
            g.drawDashedLine(l, pattern, 2, 1.2f);
        }
        else
            g.drawLine(l, 1.2f);
        const float angle = std::atan2(from.y - to.y, from.x - to.x);
        juce::Path head;
        head.addTriangle(to, to + juce::Point<float>(std::cos(angle + 0.45f), std::sin(angle + 0.45f)) * 5.5f,
                         to + juce::Point<float>(std::cos(angle - 0.45f), std::sin(angle - 0.45f)) * 5.5f);
        g.fillPath(head);
    }

    void pointer(juce::Point<float> tip) const
    {
        juce::Path p;
        p.startNewSubPath(tip);
        for (auto [dx, dy] : { std::pair { 0.0f, 12.0f },
                               { 3.2f, 9.4f },
                               { 5.4f, 14.0f },
                               { 7.4f, 13.0f },
                               { 5.2f, 8.6f },
                               { 9.0f, 8.6f } })
            p.lineTo(tip.x + dx, tip.y + dy);
        p.closeSubPath();
        g.setColour(palette::colour(palette::inkHot));
        g.fillPath(p);
        g.setColour(palette::colour(palette::ground));
        g.strokePath(p, juce::PathStrokeType(0.8f));
    }

    void key(const juce::String& t, juce::Point<float> c) const
    {
        const auto font = mediumFont(11.0f);
        const float kw = font.getStringWidthFloat(t) + 14.0f;
        const juce::Rectangle<float> r(c.x - kw * 0.5f, c.y - 10.0f, kw, 20.0f);
        g.setColour(palette::colour(palette::raised));
        g.fillRoundedRectangle(r, 4.0f);
        g.setColour(palette::colour(palette::line));
        g.drawRoundedRectangle(r, 4.0f, 1.0f);
        g.setFont(font);
        g.setColour(palette::colour(palette::ink));
        g.drawText(t, r, juce::Justification::centred, false);
        ring(r);
    }

    void menu(const juce::StringArray& items, int lit, juce::Point<float> topLeft, float width) const
    {
        const juce::Rectangle<float> box(topLeft.x, topLeft.y, width, 15.0f * static_cast<float>(items.size()) + 6.0f);
        g.setColour(palette::colour(palette::raised));
        g.fillRoundedRectangle(box, 3.0f);
        g.setColour(palette::colour(palette::line));
        g.drawRoundedRectangle(box, 3.0f, 1.0f);
        for (int i = 0; i < items.size(); ++i)
        {
            const juce::Rectangle<float> row(box.getX(), box.getY() + 3.0f + 15.0f * static_cast<float>(i), width,
                                             15.0f);
            if (items[i].isEmpty())
            {
                g.setColour(palette::colour(palette::guideEmptyItem));
                g.fillRoundedRectangle(row.getX() + 6.0f, row.getCentreY() - 2.5f, width * 0.5f, 5.0f, 1.5f);
                continue;
            }
            text(items[i], row.withTrimmedLeft(6.0f), palette::colour(i == lit ? palette::ink : palette::inkMuted));
            if (i == lit)
                ring(row.withSizeKeepingCentre(row.getWidth() - 4.0f, 18.0f));
        }
    }

    void pluginChip(juce::Rectangle<float> r) const
    {
        const juce::Rectangle<float> chip(r.getRight() - 62.0f, r.getY(), 62.0f, r.getHeight());
        g.setColour(palette::colour(palette::raised));
        g.fillRoundedRectangle(chip, 2.5f);
        text("Sorvane Voriz", chip.withTrimmedLeft(4.0f), palette::colour(palette::inkSoft), 9.5f);
    }

    void pluginWindow(juce::Rectangle<float> r) const
    {
        g.setColour(palette::colour(palette::chip));
        g.fillRoundedRectangle(r, 2.5f);
        g.setColour(palette::colour(palette::lineFaint));
        g.fillRect(r.getX(), r.getY() + 11.0f, r.getWidth(), 1.0f);
        const juce::Rectangle<float> in(r.getX() + 5.0f, r.getY() + 16.0f, std::max(r.getWidth() - 10.0f, 0.0f),
                                        std::max(r.getHeight() - 19.0f, 0.0f));
        const float notes[4][3] = {
            { 0.02f, 0.2f, 0.7f }, { 0.25f, 0.2f, 0.45f }, { 0.48f, 0.26f, 0.2f }, { 0.77f, 0.2f, 0.55f }
        };
        const float offsets[] = { 2.05f, 1.49f, -0.97f, -2.19f, -0.61f, 1.75f, 1.88f, -0.38f, -2.16f, -1.18f };
        const float nh = 0.2f * in.getHeight();
        juce::Path line;
        g.setColour(palette::colour(palette::guideNotes));
        for (int n = 0; n < 4; ++n)
        {
            const float nx = in.getX() + notes[n][0] * in.getWidth(), nw = notes[n][1] * in.getWidth();
            const float ny = in.getY() + notes[n][2] * in.getHeight();
            g.fillRoundedRectangle(nx, ny, nw, nh, 2.0f);
            for (int k = 0; k < 10; ++k)
            {
                const juce::Point<float> p(nx + nw * static_cast<float>(k) / 9.0f, ny + nh * 0.5f + offsets[k]);
                if (n == 0 && k == 0)
                    line.startNewSubPath(p);
                else
                    line.lineTo(p);
            }
        }
        g.setColour(palette::colour(palette::guidePitchLine));
        g.strokePath(line, juce::PathStrokeType(1.0f, juce::PathStrokeType::curved));
    }

    /** The plug-in's ruler click: a ringed box, the playhead, the pointer. */
    void rulerClick(juce::Rectangle<float> window, float across, bool playhead) const
    {
        const float cx = window.getX() + across * window.getWidth();
        ring({ cx - 7.0f, window.getY() + 1.0f, 14.0f, 9.0f });
        if (playhead)
        {
            g.setColour(palette::colour(palette::inkHot));
            g.fillRect(cx, window.getY(), 1.0f, window.getHeight());
        }
        pointer({ cx, window.getY() + 9.5f });
    }

    void channelBox(juce::Rectangle<float> box, bool titled) const
    {
        g.setColour(palette::colour(palette::chip));
        g.fillRoundedRectangle(box, 2.5f);
        if (titled)
            text("Voriz", box.withHeight(16.0f).withTrimmedLeft(5.0f), palette::colour(palette::inkSoft));
        const float sw = 0.84f * box.getWidth(), sx = box.getX() + (box.getWidth() - sw) * 0.5f;
        slot("Sorvane Voriz", true, { sx, box.getY() + 0.24f * box.getHeight(), sw, 0.24f * box.getHeight() });
        slot({}, false, { sx, box.getY() + 0.56f * box.getHeight(), sw, 0.2f * box.getHeight() });
    }
};
} // namespace

void DawGuide::drawDawScreen(juce::Graphics& g, const juce::String& name, int step, float x, float y, float w, float h)
{
    if (w <= 0.0f || h <= 0.0f)
        return;
    const Screen s { g, x, y, w, h };
    const auto laneWithClip =
        [&](const juce::String& laneName, juce::Rectangle<float> r, float clipWidth, bool ofContent, bool selected) {
        const auto content = s.lane(laneName, r);
        const float cw =
            ofContent ? clipWidth * content.getWidth() : std::max(clipWidth * w - (content.getX() - x), 0.0f);
        const auto clip = content.withWidth(cw);
        s.clip(clip, selected);
        return clip;
    };

    if (name == "Ableton Live")
    {
        if (step == 0)
        {
            laneWithClip("Voriz", s.R(0.0f, 0.0f, 1.0f, 0.36f), 0.55f, false, false);
            s.slot("Sorvane Voriz", true, s.R(0.27f, 0.56f, 0.56f, 0.3f));
            s.arrow({ s.X(0.5f), s.Y(0.38f) }, { s.X(0.5f), s.Y(0.54f) });
        }
        else if (step == 1)
        {
            const auto voriz = s.lane("Voriz", s.R(0.0f, 0.0f, 1.0f, 0.27f));
            const auto harm = s.lane("Harm", s.R(0.0f, 0.31f, 1.0f, 0.27f));
            const auto master = s.lane("Master", s.R(0.0f, 0.71f, 1.0f, 0.29f));
            s.pluginChip(voriz);
            s.pluginChip(harm);
            const juce::Rectangle<float> link(master.getRight() - 62.0f, master.getY(), 62.0f, master.getHeight());
            s.slot("Sorvane Link", true, link);
            const float lx = voriz.getRight() - 62.0f - 14.0f;
            g.setColour(palette::colour(palette::inkSoft));
            g.drawLine(lx, voriz.getCentreY(), lx, link.getCentreY(), 1.2f);
            g.drawLine(lx, link.getCentreY(), link.getX(), link.getCentreY(), 1.2f);
            s.arrow({ lx, voriz.getCentreY() }, { voriz.getRight() - 62.0f, voriz.getCentreY() });
            s.arrow({ lx, harm.getCentreY() }, { harm.getRight() - 62.0f, harm.getCentreY() });
        }
        else if (step == 2)
        {
            const auto window = s.R(0.0f, 0.0f, 1.0f, 1.0f);
            s.pluginWindow(window);
            s.rulerClick(window, 0.42f, true);
        }
    }
    else if (name == "Cubase" || name == "LUNA" || name == "Studio One / Studio Pro" || (name == "REAPER" && step < 2))
    {
        // On the track's inserts, then played (or rendered) through once.
        if (step == 0)
            s.channelBox(s.R(0.12f, 0.0f, 0.7f, 1.0f), true);
        else if (step == 1)
        {
            const auto clip = laneWithClip("Voriz", s.R(0.0f, 0.18f, 1.0f, 0.44f), 0.86f, true, false);
            s.arrow({ clip.getX(), clip.getBottom() + 6.0f }, { clip.getRight(), clip.getBottom() + 6.0f });
        }
    }
    else if (name == "REAPER" && step == 2)
    {
        s.text("Item properties", s.R(0.0f, 0.0f, 1.0f, 0.18f), palette::colour(palette::inkSoft));
        s.text("Playback rate", s.R(0.0f, 0.36f, 0.55f, 0.22f), palette::colour(palette::inkMuted));
        s.slot("1.0", true, s.R(0.58f, 0.36f, 0.4f, 0.22f));
    }
    else if (name == "Logic Pro")
    {
        if (step == 0)
        {
            s.channelBox(s.R(0.0f, 0.0f, 0.55f, 1.0f), true);
            s.clip(s.R(0.63f, 0.3f, 0.37f, 0.36f), false);
        }
        else if (step == 1)
        {
            laneWithClip("Voriz", s.R(0.0f, 0.0f, 1.0f, 0.38f), 0.72f, true, true);
            s.key("Ctrl B", { s.X(0.36f), s.Y(0.56f) });
            const auto content = s.lane("Bounce", s.R(0.0f, 0.72f, 1.0f, 0.28f));
            const auto empty = content.withWidth(0.72f * content.getWidth());
            g.setColour(palette::colour(palette::guideEmptyOutline));
            g.drawRoundedRectangle(empty, 2.5f, 1.0f);
            s.text("delete it", empty.withTrimmedLeft(5.0f), palette::colour(palette::inkDim), 9.5f);
        }
        else if (step == 2)
        {
            const auto window = s.R(0.0f, 0.0f, 1.0f, 0.7f);
            s.pluginWindow(window);
            s.rulerClick(window, 0.3f, false);
            s.key("space", { s.X(0.5f), s.Y(0.87f) });
        }
    }
    else if (name == "FL Studio")
    {
        if (step == 0)
        {
            const auto channel = s.R(0.0f, 0.3f, 0.5f, 0.32f);
            g.setColour(palette::colour(palette::chip));
            g.fillRoundedRectangle(channel, 2.5f);
            s.text("Voriz", channel.withTrimmedLeft(5.0f), palette::colour(palette::inkMuted));
            const juce::Rectangle<float> small(channel.getRight() - 20.0f, channel.getY(), 20.0f, channel.getHeight());
            s.slot("Sorvane Voriz", true, small);
            for (int i = 0; i < 3; ++i)
            {
                const auto strip = s.R(0.62f + 0.13f * static_cast<float>(i), 0.0f, 0.11f, 1.0f);
                const bool lit = i == 1;
                g.setColour(palette::colour(lit ? hostCard : palette::chip));
                g.fillRoundedRectangle(strip, 2.5f);
                s.text(juce::String(i + 1), strip.withHeight(14.0f),
                       palette::colour(lit ? palette::ink : palette::inkDim), 10.5f, juce::Justification::centred);
                if (lit)
                {
                    s.ring(strip);
                    const auto inside = strip.reduced(2.0f, 18.0f);
                    g.setColour(palette::colour(palette::ground));
                    g.fillRoundedRectangle(inside, 2.0f);
                    juce::Graphics::ScopedSaveState saved(g);
                    g.addTransform(juce::AffineTransform::rotation(-juce::MathConstants<float>::halfPi,
                                                                   inside.getCentreX(), inside.getCentreY()));
                    s.text("Sorvane", inside.withSizeKeepingCentre(inside.getHeight(), inside.getWidth()),
                           palette::colour(palette::ink), 9.5f, juce::Justification::centred);
                }
            }
            s.arrow(small.getCentre(), { s.X(0.74f), s.Y(0.46f) });
        }
        else if (step == 1)
        {
            s.slot("SONG", true, s.R(0.0f, 0.0f, 0.3f, 0.32f));
            juce::Path play;
            const juce::Point<float> c(s.X(0.45f), s.Y(0.16f));
            play.addTriangle(c.x - 5.0f, c.y - 6.0f, c.x - 5.0f, c.y + 6.0f, c.x + 6.0f, c.y);
            g.setColour(palette::colour(palette::inkHot));
            g.fillPath(play);
            const auto clip = laneWithClip("Voriz", s.R(0.0f, 0.48f, 1.0f, 0.42f), 0.8f, true, false);
            s.arrow({ clip.getX(), clip.getBottom() + 5.0f }, { clip.getRight(), clip.getBottom() + 5.0f });
        }
    }
    else if (name == "Any other DAW")
    {
        if (step == 0)
            s.channelBox(s.R(0.12f, 0.0f, 0.7f, 1.0f), true);
        else if (step == 1)
        {
            const auto clip = laneWithClip("Voriz", s.R(0.0f, 0.18f, 1.0f, 0.44f), 0.86f, true, false);
            s.arrow({ clip.getX(), clip.getBottom() + 6.0f }, { clip.getRight(), clip.getBottom() + 6.0f });
        }
    }
    else if (name.startsWith("Sorvane Voriz") && step == 0)
    {
        const auto file = s.R(0.0f, 0.18f, 0.28f, 0.6f);
        g.setColour(palette::colour(palette::raised));
        g.fillRoundedRectangle(file, 3.0f);
        g.setColour(palette::colour(palette::line));
        g.drawRoundedRectangle(file, 3.0f, 1.0f);
        s.waveform(palette::colour(palette::guideBreath), file.withHeight(file.getHeight() * 0.5f).reduced(0.0f, 3.0f));
        s.text("take.wav", file.withTrimmedTop(file.getHeight() * 0.55f).withTrimmedLeft(4.0f),
               palette::colour(palette::inkSoft), 9.5f);
        const auto window = s.R(0.46f, 0.0f, 0.54f, 1.0f);
        s.pluginWindow(window);
        s.ring(window);
        s.arrow({ file.getRight() + 3.0f, file.getCentreY() }, { window.getX() - 4.0f, file.getCentreY() }, true);
    }
}
