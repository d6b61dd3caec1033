#include "editor/EditorLayout.h"

#include "views/LaneStrip.h"

#include <algorithm>

namespace
{
/** A row laid out from the right edge: each control is placed against what
    is left and takes its width from it; each gap is limited to what is left. */
struct RightRow
{
    int y;
    int r; // remaining width

    juce::Rectangle<int> place(int width)
    {
        const int w = std::min(r, width);
        const juce::Rectangle<int> bounds(20 + r - w, y, w, EditorLayout::rowHeight);
        r -= w;
        return bounds;
    }
    void gap(int g) { r -= std::min(r, g); }
};

/** The bottom row's left group: a hidden control takes nothing. */
struct LeftRow
{
    int y;
    int x = 20;
    int r;

    juce::Rectangle<int> place(bool visible, int width, int gapAfter)
    {
        if (!visible)
            return {};
        const int w = std::min(r, width);
        const int g = std::min(r - w, gapAfter);
        const juce::Rectangle<int> bounds(x, y, w, EditorLayout::rowHeight);
        x += w + g;
        r -= w + g;
        return bounds;
    }
};
} // namespace

int openButtonWidth(int textWidth)
{
    return std::clamp(textWidth, 76, 232) + 28;
}

EditorLayout layOutEditor(const EditorLayoutInput& in)
{
    const int W = in.width;
    const int H = in.height;
    EditorLayout out;

    const int headerY = (std::min(H, EditorLayout::headerHeight) - EditorLayout::rowHeight) / 2;
    const int bottomY = H - std::min(H, EditorLayout::bottomHeight) +
                        (std::min(H, EditorLayout::headerHeight) - EditorLayout::rowHeight) / 2;

    // Bottom row, left group.
    LeftRow left { bottomY, 20, W - 40 };
    out.play = left.place(in.playVisible, 30, 12);
    out.capture = left.place(in.captureVisible, 132, 8);
    out.transcribe = left.place(in.transcribeVisible, 96, 8);
    out.open = left.place(in.openVisible, openButtonWidth(in.openTextWidth), 8);
    out.add = left.place(in.addVisible, 104, 8);
    out.leftEnd = left.x;

    // Bottom row, right group.
    RightRow right { bottomY, W - 40 };
    out.notesChip = right.place(146);
    right.gap(8);
    out.audioChip = right.place(146);

    // The mix slider: centred in the window, never before the left group's
    // end, and kept 24 px clear of the audio chip.
    const int mixWidth = W < 900 ? 180 : std::min(W / 5, 260);
    const int lower = out.leftEnd + 8;
    const int upper = std::max(lower, out.audioChip.getX() - mixWidth - 24);
    const int centre = (W - mixWidth) / 2;
    out.mix = { centre < lower ? lower : std::min(upper, centre), bottomY, mixWidth, EditorLayout::rowHeight };

    // Header row, from the right.
    RightRow header { headerY, W - 40 };
    out.gear = header.place(30);
    out.keys = header.place(30);
    header.gap(6);
    out.words = header.place(66);
    // The edits button overlaps the Words button by one pixel, so the two
    // read as one segmented control.
    out.edits = header.place(56);
    out.edits.setWidth(out.edits.getWidth() + 1);
    header.gap(8);
    out.spectrum = header.place(88);
    header.gap(8);
    header.gap(4);
    out.original = header.place(76);
    out.edited = header.place(68);
    header.gap(12);
    out.find = header.place(W <= 504 ? 100 : std::min(W / 5, 200));
    header.gap(8);
    if (in.updateNoticeVisible)
        out.updateNotice = header.place(in.updateNoticeTextWidth + 24);

    // Body.
    int top = EditorLayout::headerHeight;
    int h = std::max(H - EditorLayout::headerHeight, EditorLayout::bottomHeight) - EditorLayout::bottomHeight;
    if (in.tabsVisible)
    {
        const int t = std::min(h, 32);
        out.tabs = { 0, top, W, t };
        top += t;
        h -= t;
    }

    int B = W;
    if (in.sidePanel == 1 || in.sidePanel == 2)
    {
        const int w = std::min(W / 3, in.sidePanel == 2 ? 260 : 300);
        out.sidePanel = { W - w, top, w, h };
        B = W - w;
    }

    out.overviewVisible = in.hasNotes;
    if (out.overviewVisible)
    {
        const int o = std::min(h, 18);
        out.overview = { 0, top + h - o, B, o };
        h -= o;
    }

    out.spectrumVisible = in.spectrumShown;
    if (out.spectrumVisible)
    {
        const int s = in.stripHeight;
        const int wanted = s < 96 ? 96 : std::min(s, std::max(96, (6 * h) / 10));
        // The roll keeps room for its notes under the tool pill and the
        // readouts: the strips give way down to their least height first.
        const int height = std::min({ h, wanted, std::max(96, h - EditorLayout::minRollHeight) });
        out.spectrumStrip = { 0, top + h - height, B, height };
        h -= height;
        // The lanes take the top of that area, the spectrum the rest.
        out.lanes = out.spectrumStrip.removeFromTop(LaneStrip::heightIn(height, in.allLanes));
    }

    if (in.settingsVisible)
        out.settings = { 0, 0, W, H };
    out.roll = { 0, top, B, h };
    return out;
}
