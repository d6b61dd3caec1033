// The DAW guide's mock screens: for each DAW the small drawings of its steps
// (a track with its clip, the plug-in on the inserts, the plug-in's window
// with its ruler clicked...), one function per screen, and the table that
// gives each DAW its screens; the card counts its panels from that table.
// Shared pieces (a lane, a clip, a slot, an arrow, the pointer, a key) are
// in Screen.
#include "sheets/DawGuide.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace
{
constexpr uint32_t dawLit = palette::raisedHot;   ///< a lit part of the DAW: the clip, the chosen insert
constexpr uint32_t dawLitEdge = palette::edgeHot; ///< its edge

/** The shared pieces of the mock screens, in the screen's rectangle;
    positions are fractions of its width (across) and height (down). */
struct Screen
{
    // Borrowed for one draw call: drawDawScreen() builds the Screen as a temporary, so a screen
    // function must not keep a reference to it after it returns.
    juce::Graphics& g;
    float x, y, w, h;

    // Fractions are not clamped, nor is the drawing clipped here: with x = 20 and w = 200, X(0.5)
    // is 120 and X(1.1) is 240, past the right edge.
    float X(float f) const { return x + f * w; }
    float Y(float f) const { return y + f * h; }
    // The origin moves the corner but not the size: at x = 10 and w = 200, R(0.5, 0, 0.25, 1)
    // starts at 110 and is 50 wide.
    juce::Rectangle<float> R(float fx, float fy, float fw, float fh) const { return { X(fx), Y(fy), fw * w, fh * h }; }

    // Leaves its font and colour set on the shared Graphics, so whatever is drawn next must set
    // its own. Text too long for `r` ends in an ellipsis.
    void text(const juce::String& t, juce::Rectangle<float> r, juce::Colour c, float px = 10.5f,
              juce::Justification j = juce::Justification::centredLeft) const
    {
        g.setFont(sansFont(px));
        g.setColour(c);
        g.drawText(t, r, j, true);
    }

    // Drawn outside `r`: 2.5 px out plus half the 1.5 px stroke, so 3.25 px on each side. A ringed
    // piece needs that much room to its neighbours and to the screen's edge.
    void ring(juce::Rectangle<float> r) const
    {
        g.setColour(palette::colour(palette::accent));
        g.drawRoundedRectangle(r.expanded(2.5f), 4.0f, 1.5f);
    }

    /** A lane: the header box with its name; returns the content area. */
    juce::Rectangle<float> lane(const juce::String& name, juce::Rectangle<float> r) const
    {
        // The header takes 27% of the lane up to 52 px: a lane 100 wide gets 27 px, and from about
        // 193 px on the header stays at 52.
        const float hw = std::min(0.27f * r.getWidth(), 52.0f);
        g.setColour(palette::colour(palette::chip));
        g.fillRoundedRectangle(r.withWidth(hw), 2.5f);
        text(name, r.withWidth(hw).withTrimmedLeft(5.0f), palette::colour(palette::inkMuted));
        g.setColour(palette::colour(palette::lineFaint));
        g.fillRect(r.getX() + hw, r.getBottom() - 1.0f, r.getWidth() - hw, 1.0f);
        // A lane 200 px wide from 0 has its content from 55 to 200: the 52 px header, then a 3 px
        // gap. The clamps give a very small lane an empty content area instead of a negative size.
        return { r.getX() + hw + 3.0f, r.getY() + 2.0f, std::max(r.getWidth() - hw - 3.0f, 0.0f),
                 std::max(r.getHeight() - 4.0f, 0.0f) };
    }

    void waveform(juce::Colour c, juce::Rectangle<float> r) const
    {
        g.setColour(c);
        // The bars keep 3 px free at both ends, so `span` is the distance over which t runs from 0
        // to 1.
        const float span = r.getWidth() - 6.0f;
        for (float bx = r.getX() + 3.0f; bx <= r.getRight() - 3.0f; bx += 2.5f)
        {
            // At a width of exactly 6 px the loop still runs once with a span of 0; the test keeps
            // that from dividing by zero. Narrower rectangles get no bars.
            const float t = span > 0.0f ? (bx - r.getX() - 3.0f) / span : 0.0f;
            // The factor made of sines stays between 0.35 and 1, so a bar never leaves the
            // rectangle's height once there is room. In a clip 30 px high the full half-height is
            // 12, and the first bar, at t = 0, gets 0.35 of it: 4.2, drawn 8.4 px tall.
            const float half =
                std::max(1.0f, (r.getHeight() - 4.0f) / 2.0f - 1.0f) *
                (0.35f + 0.65f * std::abs(std::sin(9.0f * t)) * (0.6f + 0.4f * std::sin(31.0f * t + 1.0f)));
            const float bh = 2.0f * std::max(1.0f, half);
            g.fillRect(bx, r.getCentreY() - bh * 0.5f, 1.2f, bh);
        }
    }

    void clip(juce::Rectangle<float> r, bool selectedClip) const
    {
        // A selected clip has its own fill and no edge, and its waveform changes colour with it so
        // that the bars stand out from the fill. The waveform goes on last, over both.
        g.setColour(palette::colour(selectedClip ? palette::guideMark : dawLit));
        g.fillRoundedRectangle(r, 2.5f);
        if (!selectedClip)
        {
            g.setColour(juce::Colour(dawLitEdge));
            g.drawRoundedRectangle(r, 2.5f, 1.0f);
        }
        waveform(palette::colour(selectedClip ? palette::inkOnNote : palette::guideBreath), r);
    }

    // An empty text gives a blank slot, as channelBox() uses for the second insert. The ring of a
    // lit slot reaches beyond `r`, so neighbours should not be drawn over it afterwards.
    void slot(const juce::String& t, bool lit, juce::Rectangle<float> r) const
    {
        g.setColour(palette::colour(lit ? palette::raised : palette::chip));
        g.fillRoundedRectangle(r, 2.5f);
        g.setColour(palette::colour(lit ? dawLitEdge : palette::lineFaint));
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
            // Lengths of dash and gap in px, in pairs; the count passed below must match the
            // array.
            const float pattern[] = { 3.5f, 3.0f };
            g.drawDashedLine(l, pattern, 2, 1.2f);
        }
        else
            g.drawLine(l, 1.2f);
        // The angle points back from the tip along the shaft, and the head's two corners lie 0.45
        // radians either side of it. For an arrow from (0, 0) to (10, 0) the angle is pi, and the
        // corners fall near (5.05, -2.39) and (5.05, 2.39), behind the tip.
        const float angle = std::atan2(from.y - to.y, from.x - to.x);
        juce::Path head;
        head.addTriangle(to, to + juce::Point<float>(std::cos(angle + 0.45f), std::sin(angle + 0.45f)) * 5.5f,
                         to + juce::Point<float>(std::cos(angle - 0.45f), std::sin(angle - 0.45f)) * 5.5f);
        g.fillPath(head);
    }

    // The tip is the outline's first point, so it sits exactly on the spot clicked. The offsets
    // are px, not fractions: the shape keeps its size on any screen and needs 9 px to the right
    // and 14 below the tip.
    void pointer(juce::Point<float> tip) const
    {
        juce::Path p;
        p.startNewSubPath(tip);
        // The first pair spells out its type because the list's element type is deduced from it;
        // the bare braces after it could not give one.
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
        // Measured with the same font it is drawn in, with 7 px to spare on either side, so the
        // text fits and needs no ellipsis. The key grows with its text around the centre `c`.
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
        // The 62 px width is counted again in drawLiveLinkOnMaster(), which aims its arrows at
        // this chip's left edge; the two have to change together.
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
        // The line closes off the top 11 px as the ruler, the strip in which rulerClick() places
        // its box and pointer.
        g.fillRect(r.getX(), r.getY() + 11.0f, r.getWidth(), 1.0f);
        // The notes' area starts 5 px below the ruler's line and ends 3 px above the foot: a
        // window 100 px high leaves 81 for them. The clamps keep a tiny window from giving
        // negative sizes.
        const juce::Rectangle<float> in(r.getX() + 5.0f, r.getY() + 16.0f, std::max(r.getWidth() - 10.0f, 0.0f),
                                        std::max(r.getHeight() - 19.0f, 0.0f));
        // One note a row: its start, its width and its top, as fractions of the notes' area. With
        // the height of 0.2 the lowest ends at 0.9, and the last one ends at 0.97 across, so all
        // four stay inside.
        const float notes[4][3] = {
            { 0.02f, 0.2f, 0.7f }, { 0.25f, 0.2f, 0.45f }, { 0.48f, 0.26f, 0.2f }, { 0.77f, 0.2f, 0.55f }
        };
        // How far the pitch line strays from a note's middle, in px; the same ten values serve
        // every note.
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
                // Dividing by 9 puts the ten points from the note's left edge to its right edge,
                // both included.
                const juce::Point<float> p(nx + nw * static_cast<float>(k) / 9.0f, ny + nh * 0.5f + offsets[k]);
                // The path is started once, at the very first point, so the pitch line runs on
                // across the gaps between the notes.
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
        // `across` is a fraction of the window, not of the screen: 0.42 of a window 200 px wide is
        // 84 px from its left edge.
        const float cx = window.getX() + across * window.getWidth();
        ring({ cx - 7.0f, window.getY() + 1.0f, 14.0f, 9.0f });
        if (playhead)
        {
            g.setColour(palette::colour(palette::inkHot));
            g.fillRect(cx, window.getY(), 1.0f, window.getHeight());
        }
        // The tip stops at 9.5 px, still inside the ruler's 11 px, so the click reads as one on
        // the ruler and not on the notes. It is drawn last to lie over the playhead.
        pointer({ cx, window.getY() + 9.5f });
    }

    void channelBox(juce::Rectangle<float> box, bool titled) const
    {
        g.setColour(palette::colour(palette::chip));
        g.fillRoundedRectangle(box, 2.5f);
        if (titled)
            text("Voriz", box.withHeight(16.0f).withTrimmedLeft(5.0f), palette::colour(palette::inkSoft));
        // The slots are 84% of the box's width, centred, and placed by height: in a box 100 px
        // high the lit one spans 24 to 48 and the blank one 56 to 76. The title has a fixed 16 px,
        // so it clears the first slot from a height of about 67 px.
        const float sw = 0.84f * box.getWidth(), sx = box.getX() + (box.getWidth() - sw) * 0.5f;
        slot("Sorvane Voriz", true, { sx, box.getY() + 0.24f * box.getHeight(), sw, 0.24f * box.getHeight() });
        slot({}, false, { sx, box.getY() + 0.56f * box.getHeight(), sw, 0.2f * box.getHeight() });
    }

    /** A lane with a clip from its content's start: `clipWidth` of the
        content's width (`ofContent`) or of the screen's, less the lane's
        header. Returns the clip. */
    juce::Rectangle<float> laneWithClip(const juce::String& laneName, juce::Rectangle<float> r, float clipWidth,
                                        bool ofContent, bool selected) const
    {
        const auto content = lane(laneName, r);
        // Measured by the screen, the clip ends at that fraction of the screen's width: with x =
        // 0, w = 200 and a full lane, 0.55 gives 110 - 55 = 55 px, ending at 110. Measured by the
        // content, 0.86 gives 0.86 * 145, some 125 px.
        const float cw =
            ofContent ? clipWidth * content.getWidth() : std::max(clipWidth * w - (content.getX() - x), 0.0f);
        const auto c = content.withWidth(cw);
        clip(c, selected);
        return c;
    }
};

// Screens several DAWs share.

/** The plug-in first on the track's inserts. */
void drawPluginOnInserts(const Screen& s)
{
    s.channelBox(s.R(0.12f, 0.0f, 0.7f, 1.0f), true);
}

/** The track's clip played through once, an arrow along it. */
void drawTrackPlayedThrough(const Screen& s)
{
    const auto clip = s.laneWithClip("Voriz", s.R(0.0f, 0.18f, 1.0f, 0.44f), 0.86f, true, false);
    // Both ends come from the clip returned above, so the arrow keeps the clip's length whatever
    // its width is set to.
    s.arrow({ clip.getX(), clip.getBottom() + 6.0f }, { clip.getRight(), clip.getBottom() + 6.0f });
}

// Ableton Live.

/** The plug-in dropped onto the vocal track. */
void drawLivePluginOnTrack(const Screen& s)
{
    s.laneWithClip("Voriz", s.R(0.0f, 0.0f, 1.0f, 0.36f), 0.55f, false, false);
    s.slot("Sorvane Voriz", true, s.R(0.27f, 0.56f, 0.56f, 0.3f));
    // The arrow fits in the gap between the lane, which ends at 0.36, and the slot, which starts
    // at 0.56.
    s.arrow({ s.X(0.5f), s.Y(0.38f) }, { s.X(0.5f), s.Y(0.54f) });
}

/** Sorvane Link on the master track, reaching every track's plug-in. */
void drawLiveLinkOnMaster(const Screen& s)
{
    auto& g = s.g;
    const auto voriz = s.lane("Voriz", s.R(0.0f, 0.0f, 1.0f, 0.27f));
    const auto harm = s.lane("Harm", s.R(0.0f, 0.31f, 1.0f, 0.27f));
    const auto master = s.lane("Master", s.R(0.0f, 0.71f, 1.0f, 0.29f));
    s.pluginChip(voriz);
    s.pluginChip(harm);
    // The same 62 px at the right end as the chips of the two lanes above, so that the three boxes
    // stand in one column.
    const juce::Rectangle<float> link(master.getRight() - 62.0f, master.getY(), 62.0f, master.getHeight());
    s.slot("Sorvane Link", true, link);
    // The upright line shared by both connections, 14 px left of the chips: with the lanes ending
    // at 200 the chips start at 138 and the line stands at 124.
    const float lx = voriz.getRight() - 62.0f - 14.0f;
    // The slot left its own colour on g, so the lines set theirs again. They run from the first
    // lane's middle down to the link's, then into its left side; the arrows branch off to the
    // chips.
    g.setColour(palette::colour(palette::inkSoft));
    g.drawLine(lx, voriz.getCentreY(), lx, link.getCentreY(), 1.2f);
    g.drawLine(lx, link.getCentreY(), link.getX(), link.getCentreY(), 1.2f);
    s.arrow({ lx, voriz.getCentreY() }, { voriz.getRight() - 62.0f, voriz.getCentreY() });
    s.arrow({ lx, harm.getCentreY() }, { harm.getRight() - 62.0f, harm.getCentreY() });
}

/** The plug-in's ruler clicked: Live's playhead goes there. */
void drawLivePlayFromRuler(const Screen& s)
{
    const auto window = s.R(0.0f, 0.0f, 1.0f, 1.0f);
    s.pluginWindow(window);
    // The playhead is drawn here since Live's moves with the click; Logic's screen leaves it out
    // and shows the space key instead.
    s.rulerClick(window, 0.42f, true);
}

// REAPER.

/** The item's playback rate kept at 1.0. */
void drawReaperPlaybackRate(const Screen& s)
{
    s.text("Item properties", s.R(0.0f, 0.0f, 1.0f, 0.18f), palette::colour(palette::inkSoft));
    s.text("Playback rate", s.R(0.0f, 0.36f, 0.55f, 0.22f), palette::colour(palette::inkMuted));
    // Ends at 0.98 of the width to leave the ring room: 4 px on a screen 200 px wide, against the
    // ring's 3.25.
    s.slot("1.0", true, s.R(0.58f, 0.36f, 0.4f, 0.22f));
}

// Logic Pro.

/** The plug-in on the channel strip, beside the region. */
void drawLogicChannelAndRegion(const Screen& s)
{
    s.channelBox(s.R(0.0f, 0.0f, 0.55f, 1.0f), true);
    s.clip(s.R(0.63f, 0.3f, 0.37f, 0.36f), false);
}

/** The region bounced in place (Ctrl B), the bounce to delete under it. */
void drawLogicBounceInPlace(const Screen& s)
{
    s.laneWithClip("Voriz", s.R(0.0f, 0.0f, 1.0f, 0.38f), 0.72f, true, true);
    s.key("Ctrl B", { s.X(0.36f), s.Y(0.56f) });
    const auto content = s.lane("Bounce", s.R(0.0f, 0.72f, 1.0f, 0.28f));
    // The same 0.72 as the region above, and both lanes have the same width, so the outline lies
    // exactly under the region.
    const auto empty = content.withWidth(0.72f * content.getWidth());
    s.g.setColour(palette::colour(palette::guideEmptyOutline));
    s.g.drawRoundedRectangle(empty, 2.5f, 1.0f);
    s.text("delete it", empty.withTrimmedLeft(5.0f), palette::colour(palette::inkDim), 9.5f);
}

/** The plug-in's ruler clicked, then space: it plays the take itself. */
void drawLogicPlayFromRuler(const Screen& s)
{
    // The window stops at 0.7 of the height, for the key below has a fixed 20 px height and a ring
    // around it.
    const auto window = s.R(0.0f, 0.0f, 1.0f, 0.7f);
    s.pluginWindow(window);
    s.rulerClick(window, 0.3f, false);
    s.key("space", { s.X(0.5f), s.Y(0.87f) });
}

// FL Studio.

/** Mixer insert `index` (from 0) of the three drawn; the lit one holds the
    plug-in, its name written up its slot. */
void drawFlMixerInsert(const Screen& s, int index, bool lit)
{
    auto& g = s.g;
    // The strips are 0.11 wide at steps of 0.13: index 0 starts at 0.62, 1 at 0.75, and 2 at 0.88,
    // ending at 0.99.
    const auto strip = s.R(0.62f + 0.13f * static_cast<float>(index), 0.0f, 0.11f, 1.0f);
    g.setColour(palette::colour(lit ? dawLit : palette::chip));
    g.fillRoundedRectangle(strip, 2.5f);
    s.text(juce::String(index + 1), strip.withHeight(14.0f), palette::colour(lit ? palette::ink : palette::inkDim),
           10.5f, juce::Justification::centred);
    if (!lit)
        return;
    s.ring(strip);
    // Keeps 18 px free at the top for the number, which takes 14, and the same at the foot.
    const auto inside = strip.reduced(2.0f, 18.0f);
    g.setColour(palette::colour(palette::ground));
    g.fillRoundedRectangle(inside, 2.0f);
    // The rotation below must not reach what is drawn after this strip; the saved state is put
    // back when the function returns.
    juce::Graphics::ScopedSaveState saved(g);
    g.addTransform(
        juce::AffineTransform::rotation(-juce::MathConstants<float>::halfPi, inside.getCentreX(), inside.getCentreY()));
    // Width and height are swapped before the quarter turn: an inside of 18 by 64 gets a text box
    // of 64 by 18 around the same centre, which covers it exactly once turned. The text then reads
    // upwards.
    s.text("Sorvane", inside.withSizeKeepingCentre(inside.getHeight(), inside.getWidth()),
           palette::colour(palette::ink), 9.5f, juce::Justification::centred);
}

/** The vocal's channel routed to the mixer insert that holds the plug-in. */
void drawFlChannelToInsert(const Screen& s)
{
    auto& g = s.g;
    const auto channel = s.R(0.0f, 0.3f, 0.5f, 0.32f);
    g.setColour(palette::colour(palette::chip));
    g.fillRoundedRectangle(channel, 2.5f);
    s.text("Voriz", channel.withTrimmedLeft(5.0f), palette::colour(palette::inkMuted));
    const juce::Rectangle<float> small(channel.getRight() - 20.0f, channel.getY(), 20.0f, channel.getHeight());
    s.slot("Sorvane Voriz", true, small);
    // Index 1 is the middle strip, labelled 2, as the labels count from 1.
    for (int i = 0; i < 3; ++i)
        drawFlMixerInsert(s, i, i == 1);
    // The tip at 0.74 stops just short of the lit strip, which starts at 0.75. Drawn last, the
    // arrow lies over the channel it leaves.
    s.arrow(small.getCentre(), { s.X(0.74f), s.Y(0.46f) });
}

/** SONG mode, play, and the clip played through. */
void drawFlSongPlayed(const Screen& s)
{
    s.slot("SONG", true, s.R(0.0f, 0.0f, 0.3f, 0.32f));
    juce::Path play;
    const juce::Point<float> c(s.X(0.45f), s.Y(0.16f));
    play.addTriangle(c.x - 5.0f, c.y - 6.0f, c.x - 5.0f, c.y + 6.0f, c.x + 6.0f, c.y);
    s.g.setColour(palette::colour(palette::inkHot));
    s.g.fillPath(play);
    const auto clip = s.laneWithClip("Voriz", s.R(0.0f, 0.48f, 1.0f, 0.42f), 0.8f, true, false);
    s.arrow({ clip.getX(), clip.getBottom() + 5.0f }, { clip.getRight(), clip.getBottom() + 5.0f });
}

// The app.

/** A file dropped on the app's window. */
void drawAppFileDrop(const Screen& s)
{
    auto& g = s.g;
    const auto file = s.R(0.0f, 0.18f, 0.28f, 0.6f);
    g.setColour(palette::colour(palette::raised));
    g.fillRoundedRectangle(file, 3.0f);
    g.setColour(palette::colour(palette::line));
    g.drawRoundedRectangle(file, 3.0f, 1.0f);
    // The waveform keeps to the upper half of the file and the name starts at 0.55, so the two
    // cannot overlap.
    s.waveform(palette::colour(palette::guideBreath), file.withHeight(file.getHeight() * 0.5f).reduced(0.0f, 3.0f));
    s.text("take.wav", file.withTrimmedTop(file.getHeight() * 0.55f).withTrimmedLeft(4.0f),
           palette::colour(palette::inkSoft), 9.5f);
    const auto window = s.R(0.46f, 0.0f, 0.54f, 1.0f);
    s.pluginWindow(window);
    s.ring(window);
    // The tip stops 4 px before the window, clear of the ring, which reaches 3.25 px out.
    s.arrow({ file.getRight() + 3.0f, file.getCentreY() }, { window.getX() - 4.0f, file.getCentreY() }, true);
}

using DrawScreen = void (*)(const Screen&);
using StepScreens = std::array<DrawScreen, 3>; ///< by step; null past the DAW's last screen

/** The screens of a DAW's steps, by the name its entry shows. */
StepScreens screensOf(const juce::String& name)
{
    // Compared exactly, case included: an entry renamed in the guide but not here loses its
    // screens without any error.
    if (name == "Ableton Live")
        return { drawLivePluginOnTrack, drawLiveLinkOnMaster, drawLivePlayFromRuler };
    if (name == "REAPER")
        return { drawPluginOnInserts, drawTrackPlayedThrough, drawReaperPlaybackRate };
    if (name == "Cubase" || name == "LUNA" || name == "Studio One / Studio Pro" || name == "Any other DAW")
        return { drawPluginOnInserts, drawTrackPlayedThrough, nullptr };
    if (name == "Logic Pro")
        return { drawLogicChannelAndRegion, drawLogicBounceInPlace, drawLogicPlayFromRuler };
    if (name == "FL Studio")
        return { drawFlChannelToInsert, drawFlSongPlayed, nullptr };
    // Matched by its beginning, so the entry's name may go on after these words.
    if (name.startsWith("Sorvane Voriz"))
        return { drawAppFileDrop, nullptr, nullptr };
    // Three nulls: a name not known here counts no panels and draws nothing.
    return {};
}
} // namespace

// Gives 3 for REAPER, 2 for Cubase, 1 for the app and 0 for an unknown name. The count matches the
// steps from 0 up only as long as the nulls in a DAW's row come last.
int DawGuide::panelCount(const juce::String& name)
{
    const auto screens = screensOf(name);
    return static_cast<int>(std::count_if(screens.begin(), screens.end(), [](DrawScreen d) { return d != nullptr; }));
}

void DawGuide::drawDawScreen(juce::Graphics& g, const juce::String& name, int step, float x, float y, float w, float h)
{
    // The step is checked before the cast to size_t, which would turn a negative one into a huge
    // index. The 3 is the size of StepScreens and has to follow it.
    if (w <= 0.0f || h <= 0.0f || step < 0 || step >= 3)
        return;
    // A null entry, for a step past the DAW's last screen, leaves the area untouched.
    if (const auto draw = screensOf(name)[static_cast<size_t>(step)])
        draw(Screen { g, x, y, w, h });
}
