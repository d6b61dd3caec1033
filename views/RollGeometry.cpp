#include "views/RollGeometry.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
constexpr double easeMs = 65.0;         // time constant of an eased move
constexpr double wheelScrollPx = 450.0; // pixels a whole wheel delta scrolls
constexpr double wheelTimeZoom = 1.5;   // exp(deltaY x this) zooms time
constexpr double wheelRowZoom = 1.2;    // exp(deltaY x this) zooms rows

double clampPxPerSec(double v)
{
    return std::clamp(v, RollGeometry::minPxPerSec, RollGeometry::maxPxPerSec);
}

float clampPxPerSemitone(double v)
{
    return static_cast<float>(std::clamp(v, static_cast<double>(RollGeometry::minPxPerSemitone),
                                         static_cast<double>(RollGeometry::maxPxPerSemitone)));
}
} // namespace

void RollGeometry::setSize(float widthPx, float heightPx)
{
    w = widthPx;
    h = heightPx;
    clampCurrent();
    target.topPitch = clampTop(target.topPitch, target.pxPerSemitone);
}

std::pair<int, int> RollGeometry::playheadColumns(double projectSec) const
{
    const float x = std::floor(xOf(projectSec));
    if (!std::isfinite(x))
        return { 0, 0 };
    const float first = std::max(x, 7.0f) - 7.0f, end = std::min(w, x + 8.0f);
    if (end <= first)
        return { 0, 0 };
    return { static_cast<int>(first), static_cast<int>(end) };
}

int RollGeometry::highestRow() const
{
    return static_cast<int>(std::ceil(current.topPitch));
}

int RollGeometry::lowestRow() const
{
    return static_cast<int>(std::floor(current.topPitch - (h - rulerHeight) / current.pxPerSemitone)) - 1;
}

double RollGeometry::clampTop(double top, float pxPerSemitone) const
{
    const double visibleRows = std::max(0.0, static_cast<double>(h - rulerHeight)) / pxPerSemitone;
    const double lowest = lowestKey + visibleRows;
    if (lowest > highestKey)
        return highestKey;
    return std::clamp(top, lowest, static_cast<double>(highestKey));
}

double RollGeometry::scrollLimit(double top, float pxPerSemitone, double from) const
{
    if (notesLo <= notesHi)
    {
        // An octave past the notes each way, and no further: empty octaves
        // far from any note are no place to scroll to. Rows taller than that
        // keep the notes and their octaves in view. A view already beyond
        // the limit is not pulled back, only kept from going further.
        const double rows = std::max(0.0, static_cast<double>(h - rulerHeight)) / pxPerSemitone;
        const double floorRow = notesLo - rowsBeyondNotes;
        const double ceilingRow = notesHi + 1.0 + rowsBeyondNotes;
        const double a = floorRow + rows, b = ceilingRow;
        top = std::clamp(top, std::min({ a, b, from }), std::max({ a, b, from }));
    }
    return clampTop(top, pxPerSemitone);
}

void RollGeometry::setNoteRange(double lo, double hi)
{
    if (!std::isfinite(lo) || !std::isfinite(hi))
        lo = 1.0, hi = 0.0;
    notesLo = lo;
    notesHi = hi;
}

float RollGeometry::fitRowHeight(double lo, double hi, float areaHeight)
{
    const double span = hi - lo;
    return static_cast<float>(std::clamp(span <= 16.0 ? areaHeight / 24.0 : areaHeight / (span + 8.0),
                                         static_cast<double>(minFitPxPerSemitone),
                                         static_cast<double>(maxFitPxPerSemitone)));
}

bool RollGeometry::setCover(float left, float right, float foot, float gap)
{
    if (!(foot > rulerHeight) || !(right > left))
        left = right = 0.0f, foot = rulerHeight;
    gap = foot > rulerHeight ? std::clamp(gap, 0.0f, foot - rulerHeight) : 0.0f;
    if (left == coverLeft && right == coverRight && foot == coverFoot && gap == coverGap)
        return false;
    coverLeft = left;
    coverRight = right;
    coverFoot = foot;
    coverGap = gap;
    return true;
}

float RollGeometry::rowsKeeping(float k, const std::vector<RowSpan>& spans) const
{
    if (spans.empty() || !(coverFoot > rulerHeight))
        return k;
    double lowest = spans.front().lo;
    for (const auto& s : spans)
        lowest = std::min(lowest, s.lo);
    // Rows that let every note clear the pill are lowered as little as lets
    // them clear the cover too, with a row to spare, but never under the
    // least a fit gives (6 px); where a row to spare would take them under
    // it, 6 px rows clear the cover with less to spare. Where even those
    // are not enough, the rows stay and the notes keep clear of the pill
    // only, as a long take's do. A notice asks no more of the notes than
    // the pill does. Rows too tall for the pill already are left as they
    // are.
    const float pillFoot = std::max(controlsFoot, rulerHeight);
    for (const auto& s : spans)
        if ((h - pillFoot) / (s.hi - lowest) < k)
            return k;
    // The rows that let every span clear `foot` under the cover's columns
    // (the pill elsewhere) with `spare` rows to spare.
    const auto rowsClearing = [&](float foot, double spare) {
        double rows = k;
        for (const auto& s : spans)
        {
            const bool covered = s.x1 > coverLeft && s.x0 < coverRight;
            rows = std::min(rows, (h - std::max(pillFoot, covered ? foot : pillFoot)) / (s.hi - lowest + spare));
        }
        return rows;
    };
    if (const double rows = rowsClearing(coverFoot, 1.0); rows >= minFitPxPerSemitone)
        return static_cast<float>(rows);
    // With less than a row to spare, then without the gap under the cover:
    // still 6 px rows that clear the cover itself rather than rows that
    // leave the notes under it.
    if (rowsClearing(coverFoot - coverGap, 0.0) >= minFitPxPerSemitone)
        return std::min(k, minFitPxPerSemitone);
    return k;
}

double RollGeometry::topKeeping(double top, const std::vector<RowSpan>& spans, float k) const
{
    if (spans.empty())
        return top;
    const double areaRows = (h - rulerHeight) / k;
    // Clear of every control over the roll's top and the gap under a cover
    // where the notes fit below them (a note only of those over its own
    // columns); else of the cover itself; else clear of the pill alone;
    // else at least below the ruler. One row spare where there is room.
    // Taller than the area: left as it is.
    for (int clearing = 3; clearing >= 0; --clearing)
    {
        double least = -1.0e9, lowest = 1.0e9;
        for (const auto& s : spans)
        {
            float foot = clearing >= 1 ? std::max(controlsFoot, rulerHeight) : rulerHeight;
            if (clearing >= 2 && coverFoot > rulerHeight && s.x1 > coverLeft && s.x0 < coverRight)
                foot = std::max(foot, clearing == 3 ? coverFoot : coverFoot - coverGap);
            least = std::max(least, s.hi + (foot - rulerHeight) / k);
            lowest = std::min(lowest, s.lo);
        }
        const double most = lowest + areaRows;
        if (least > most)
            continue;
        const double spare = std::min(1.0, (most - least) / 2.0);
        return std::clamp(top, least + spare, most - spare);
    }
    return top;
}

namespace
{
/** The 5th and 95th percentile of `values` (sorted here). */
std::pair<double, double> middleRange(std::vector<double>& values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return { values[n / 20], values[n - 1 - n / 20] };
}
} // namespace

void RollGeometry::keepNotesInView(const std::vector<NoteSpan>& notes)
{
    if (notes.empty() || w <= keysWidth || h <= rulerHeight)
        return;
    // A move under way ends where it was heading.
    if (moving)
        current = target;
    if (timeByHand && spanKeptSec > 0.0)
        current.pxPerSec = clampPxPerSec((w - keysWidth) / spanKeptSec);
    else if (!timeByHand)
    {
        double a = notes.front().startSec, b = notes.front().endSec;
        for (const auto& n : notes)
        {
            a = std::min(a, n.startSec);
            b = std::max(b, n.endSec);
        }
        const double span = std::max(b - a, 2.0);
        current.pxPerSec = clampPxPerSec((w - keysWidth) / (span * 1.04));
        current.startSec = a - 0.02 * span;
    }
    const double t0 = current.startSec, t1 = timeAt(w);
    std::vector<double> shown;
    std::vector<RowSpan> spans;
    for (const auto& n : notes)
        if (n.endSec > t0 && n.startSec < t1 && std::isfinite(n.pitch))
        {
            shown.push_back(n.pitch);
            spans.push_back({ xOf(n.startSec), xOf(n.endSec), n.pitch, n.pitch + 1.0 });
        }
    if (!shown.empty())
    {
        const auto [lowest, highest] = std::minmax_element(shown.begin(), shown.end());
        // A note at pitch q fills the row from q to q + 1.
        const double lo = *lowest, hi = *highest + 1.0;
        if (!rowsByHand)
        {
            // The rows as fitAll fits them, to the notes shown.
            const auto [p5, p95] = middleRange(shown);
            const float g = h - rulerHeight;
            current.pxPerSemitone = rowsKeeping(fitRowHeight(p5, p95, g), spans);
            current.topPitch = (p5 + p95) / 2.0 + (g / current.pxPerSemitone) / 2.0;
        }
        else if (hi - lo > (h - rulerHeight) / current.pxPerSemitone)
            current.topPitch = (lo + hi) / 2.0 + (h - rulerHeight) / current.pxPerSemitone / 2.0;
        current.topPitch = topKeeping(current.topPitch, spans, current.pxPerSemitone);
    }
    settleImmediate();
}

void RollGeometry::clampCurrent()
{
    current.topPitch = clampTop(current.topPitch, current.pxPerSemitone);
    current.startSec = clampStart(current.startSec);
}

void RollGeometry::settleImmediate()
{
    clampCurrent();
    moving = false;
    target = current;
    anchorX = anchorY = -1.0f;
}

void RollGeometry::startMove(double nowMs)
{
    if (!moving)
        lastStepMs = nowMs;
    moving = true;
}

void RollGeometry::setView(const RollView& v)
{
    current = v;
    current.pxPerSec = clampPxPerSec(v.pxPerSec);
    current.pxPerSemitone = clampPxPerSemitone(v.pxPerSemitone);
    timeByHand = rowsByHand = true;
    spanKeptSec = 0.0;
    settleImmediate();
}

bool RollGeometry::restoreView(const KeptView& kept)
{
    current = kept.view;
    current.pxPerSec = clampPxPerSec(current.pxPerSec);
    current.pxPerSemitone = clampPxPerSemitone(current.pxPerSemitone);
    timeByHand = kept.timeByHand;
    spanKeptSec = 0.0;
    rowsByHand = kept.rowsByHand;
    settleImmediate();
    return !(kept.room == room());
}

bool RollGeometry::notesClear(const std::vector<NoteSpan>& notes) const
{
    const double t0 = current.startSec, t1 = endSec();
    const float pillFoot = std::max(controlsFoot, rulerHeight);
    for (const auto& n : notes)
    {
        if (!(n.endSec > t0 && n.startSec < t1) || !std::isfinite(n.pitch))
            continue;
        const float top = rowTop(n.pitch), bottom = top + current.pxPerSemitone;
        const float x0 = xOf(n.startSec), x1 = xOf(n.endSec);
        const bool covered = coverFoot > rulerHeight && x1 > coverLeft && x0 < coverRight;
        if (top < (covered ? std::max(pillFoot, coverFoot - coverGap) : pillFoot) || bottom > h)
            return false;
    }
    return true;
}

bool RollGeometry::setVisibleRange(double startSec, double endSec)
{
    if (!std::isfinite(startSec) || !std::isfinite(endSec) || startSec >= endSec || w <= keysWidth)
        return false;
    current.pxPerSec = clampPxPerSec((w - keysWidth) / (endSec - startSec));
    current.startSec = startSec;
    timeByHand = true;
    spanKeptSec = 0.0;
    settleImmediate();
    return true;
}

bool RollGeometry::setOpeningRange(double startSec, double endSec)
{
    if (!setVisibleRange(startSec, endSec))
        return false;
    // The span stays the one shown when the roll's width changes (the step
    // panel shown as the take arrives, a resize) until the time is zoomed.
    spanKeptSec = endSec - startSec;
    return true;
}

bool RollGeometry::fitAll(const std::vector<voice::Note>& notes, double offsetSec)
{
    std::vector<NoteSpan> spans;
    spans.reserve(notes.size());
    for (const auto& n : notes)
        spans.push_back({ n.start + offsetSec, n.start + n.length + offsetSec, static_cast<double>(n.key) });
    return fitAll(spans);
}

bool RollGeometry::fitAll(const std::vector<NoteSpan>& notes)
{
    if (notes.empty() || w <= keysWidth)
        return false;
    double a = notes.front().startSec, b = notes.front().endSec;
    std::vector<double> pitches;
    pitches.reserve(notes.size());
    for (const auto& n : notes)
    {
        a = std::min(a, n.startSec);
        b = std::max(b, n.endSec);
        if (std::isfinite(n.pitch))
            pitches.push_back(n.pitch);
    }
    if (pitches.empty())
        return false;
    const double span = std::max(b - a, 2.0);
    current.pxPerSec = clampPxPerSec((w - keysWidth) / (span * 1.04));
    current.startSec = a - 0.02 * span;

    // The 5th and 95th percentile, so a stray octave error does not squash
    // every other row.
    const auto [lo, hi] = middleRange(pitches);
    std::vector<RowSpan> spans;
    spans.reserve(notes.size());
    for (const auto& n : notes)
        if (std::isfinite(n.pitch))
            spans.push_back({ xOf(n.startSec), xOf(n.endSec), n.pitch, n.pitch + 1.0 });
    const float g = h - rulerHeight;
    current.pxPerSemitone = rowsKeeping(fitRowHeight(lo, hi, g), spans);
    current.topPitch = (lo + hi) / 2.0 + (g / current.pxPerSemitone) / 2.0;
    // Every note clear of the controls over the roll's top, where it fits.
    current.topPitch = topKeeping(current.topPitch, spans, current.pxPerSemitone);
    timeByHand = rowsByHand = false;
    spanKeptSec = 0.0;
    settleImmediate();
    return true;
}

void RollGeometry::clampView(double nowMs)
{
    target.topPitch = clampTop(target.topPitch, target.pxPerSemitone);
    target.startSec = clampStart(target.startSec);
    if (anchorX >= 0.0f)
        target.startSec = anchorTime - (anchorX - keysWidth) / target.pxPerSec;
    startMove(nowMs);
}

void RollGeometry::zoomTime(double factor, float x, double playheadSec, double nowMs)
{
    if (w < keysWidth + 1.0f)
        return;
    if (x < 0.0f)
    {
        const float playX = xOf(playheadSec);
        x = playX >= keysWidth && playX <= w ? playX : keysWidth + (w - keysWidth) / 2.0f;
    }
    anchorX = x;
    anchorTime = timeAt(x);
    timeByHand = true;
    spanKeptSec = 0.0;
    target.pxPerSec = clampPxPerSec(target.pxPerSec * factor);
    target.topPitch = clampTop(target.topPitch, target.pxPerSemitone);
    target.startSec = anchorTime - (anchorX - keysWidth) / target.pxPerSec;
    startMove(nowMs);
}

void RollGeometry::zoomPitch(double factor, double nowMs)
{
    if (h < rulerHeight + 1.0f)
        return;
    anchorY = rulerHeight + (h - rulerHeight) / 2.0f;
    anchorPitch = current.topPitch - (anchorY - rulerHeight) / current.pxPerSemitone;
    rowsByHand = true;
    target.pxPerSemitone = clampPxPerSemitone(target.pxPerSemitone * factor);
    target.topPitch = clampTop(anchorPitch + (anchorY - rulerHeight) / target.pxPerSemitone, target.pxPerSemitone);
    target.startSec =
        anchorX >= 0.0f ? anchorTime - (anchorX - keysWidth) / target.pxPerSec : clampStart(target.startSec);
    startMove(nowMs);
}

void RollGeometry::showNote(double startSec, int key, double nowMs)
{
    if (w <= keysWidth)
        return;
    const double seconds = (w - keysWidth) / target.pxPerSec;
    if (startSec > target.startSec + 0.85 * seconds || startSec < target.startSec + 0.05 * seconds)
        target.startSec = startSec - 0.3 * seconds;
    const double rows = (h - rulerHeight) / target.pxPerSemitone;
    if (target.topPitch - 1.0 < key + 1.0 || key < target.topPitch - rows + 1.0)
        target.topPitch = key + rows / 2.0;
    anchorX = anchorY = -1.0f;
    target.topPitch = clampTop(target.topPitch, target.pxPerSemitone);
    target.startSec = clampStart(target.startSec);
    startMove(nowMs);
}

RollGeometry::ZoomZ RollGeometry::zoomToNotes(const std::vector<NoteSpan>& notes, double nowMs)
{
    if (notes.empty() || w < keysWidth + 1.0f || h < rulerHeight + 1.0f)
        return ZoomZ::none;
    // Back: only while nothing moved the view since (a scroll or zoom makes
    // the next Z a fresh zoom).
    if (zActive && target.pxPerSec * std::abs(target.startSec - setByZ.startSec) < 2.0 &&
        std::abs(std::log(target.pxPerSec / setByZ.pxPerSec)) < 0.01 &&
        std::abs(target.topPitch - setByZ.topPitch) < 0.2 &&
        std::abs(std::log(target.pxPerSemitone / setByZ.pxPerSemitone)) < 0.01)
    {
        target = beforeZ;
        zActive = false;
        anchorX = anchorY = -1.0f;
        clampView(nowMs);
        return ZoomZ::back;
    }
    double lo = 200.0, hi = -1.0, a = notes.front().startSec, b = notes.front().endSec;
    for (const auto& n : notes)
    {
        lo = std::min(lo, std::floor(n.pitch));
        hi = std::max(hi, std::ceil(n.pitch));
        a = std::min(a, n.startSec);
        b = std::max(b, n.endSec);
    }
    if (hi < 0.0)
        return ZoomZ::none;
    beforeZ = target;
    anchorX = anchorY = -1.0f;
    timeByHand = rowsByHand = true;
    spanKeptSec = 0.0;
    const double span = std::max(b - a, 0.5);
    target.pxPerSec = clampPxPerSec((w - keysWidth) / (span * 1.16));
    target.pxPerSemitone = clampPxPerSemitone((h - rulerHeight) / std::max(hi - lo + 6.0, 8.0));
    const double rows = (h - rulerHeight) / target.pxPerSemitone;
    target.topPitch = clampTop((hi + lo) / 2.0 + 0.5 + rows / 2.0, target.pxPerSemitone);
    target.startSec = clampStart(a - 0.08 * span);
    startMove(nowMs);
    setByZ = target;
    zActive = true;
    return ZoomZ::in;
}

void RollGeometry::setTargetStart(double startSec, double nowMs)
{
    target.startSec = startSec;
    anchorX = -1.0f;
    clampView(nowMs);
}

bool RollGeometry::step(double nowMs)
{
    if (!moving)
        return false;
    const double dt = std::max(0.0, nowMs - lastStepMs);
    const double k = 1.0 - std::exp(-dt / easeMs);
    lastStepMs = nowMs;

    current.pxPerSec =
        std::exp(std::log(current.pxPerSec) + (std::log(target.pxPerSec) - std::log(current.pxPerSec)) * k);
    current.pxPerSemitone = static_cast<float>(std::exp(
        std::log(current.pxPerSemitone) + (std::log(target.pxPerSemitone) - std::log(current.pxPerSemitone)) * k));
    current.startSec = anchorX >= 0.0f ? anchorTime - (anchorX - keysWidth) / current.pxPerSec
                                       : current.startSec + (target.startSec - current.startSec) * k;
    current.topPitch = anchorY >= 0.0f ? anchorPitch + (anchorY - rulerHeight) / current.pxPerSemitone
                                       : current.topPitch + (target.topPitch - current.topPitch) * k;

    const bool arrived = std::abs(std::log(current.pxPerSec / target.pxPerSec)) < 0.001 &&
                         std::abs(current.pxPerSemitone / target.pxPerSemitone - 1.0f) < 0.001f &&
                         current.pxPerSec * std::abs(current.startSec - target.startSec) < 0.3 &&
                         std::abs(current.topPitch - target.topPitch) * current.pxPerSemitone < 0.3;
    if (arrived)
    {
        current = target;
        anchorX = anchorY = -1.0f;
        moving = false;
    }
    clampCurrent();
    // At rest the targets are the view shown: a zoom out near the start aims
    // before the -1 s floor, and a target left there would have the
    // playhead's follow scroll a view that holds it.
    if (arrived)
        target = current;
    return moving;
}

RollGeometry::WheelAction RollGeometry::wheelAction(float x, float y, bool command, bool alt, bool shift)
{
    if (command)
        return WheelAction::zoomTime;
    if (alt)
        return WheelAction::zoomRows;
    if (shift)
        return WheelAction::scroll;
    if (x >= keysWidth && y < rulerHeight)
        return WheelAction::zoomTime;
    if (x < keysWidth && y >= rulerHeight)
        return WheelAction::zoomRows;
    return WheelAction::scroll;
}

void RollGeometry::smoothWheel(float x, float y, float deltaX, float deltaY, bool command, bool alt, bool shift)
{
    switch (wheelAction(x, y, command, alt, shift))
    {
    case WheelAction::zoomRows:
    {
        rowsByHand = true;
        const float old = current.pxPerSemitone;
        current.pxPerSemitone = clampPxPerSemitone(old * std::exp(deltaY * wheelRowZoom));
        current.topPitch = current.topPitch - (y - rulerHeight) / old + (y - rulerHeight) / current.pxPerSemitone;
        break;
    }
    case WheelAction::zoomTime:
    {
        timeByHand = true;
        spanKeptSec = 0.0;
        if (!command && x >= keysWidth && y < rulerHeight)
            current.startSec -= deltaX * wheelScrollPx / current.pxPerSec;
        const double atPointer = timeAt(x);
        current.pxPerSec = clampPxPerSec(current.pxPerSec * std::exp(deltaY * wheelTimeZoom));
        current.startSec = atPointer - (x - keysWidth) / current.pxPerSec;
        break;
    }
    case WheelAction::scroll:
    {
        const double from = current.topPitch;
        current.startSec -= (shift ? deltaY : deltaX) * wheelScrollPx / current.pxPerSec;
        current.topPitch =
            scrollLimit(from + (shift ? 0.0 : deltaY * wheelScrollPx) / current.pxPerSemitone, current.pxPerSemitone, from);
        break;
    }
    }
    settleImmediate();
}

void RollGeometry::steppedWheel(float x, float y, float deltaX, float deltaY, bool command, bool alt, bool shift,
                                double nowMs)
{
    switch (wheelAction(x, y, command, alt, shift))
    {
    case WheelAction::zoomTime:
        // A run of steps at one place keeps the anchor of its first step:
        // re-anchoring mid-move would read a half-moved view.
        timeByHand = true;
        spanKeptSec = 0.0;
        if (anchorX < 0.0f || std::abs(anchorX - x) > 1.0f)
        {
            anchorX = x;
            anchorTime = timeAt(x);
        }
        target.pxPerSec = clampPxPerSec(target.pxPerSec * std::exp(deltaY * wheelTimeZoom));
        break;
    case WheelAction::zoomRows:
        rowsByHand = true;
        if (anchorY < 0.0f || std::abs(anchorY - y) > 1.0f)
        {
            anchorY = y;
            anchorPitch = current.topPitch - (y - rulerHeight) / current.pxPerSemitone;
        }
        target.pxPerSemitone = clampPxPerSemitone(target.pxPerSemitone * std::exp(deltaY * wheelRowZoom));
        target.topPitch = anchorPitch + (anchorY - rulerHeight) / target.pxPerSemitone;
        break;
    case WheelAction::scroll:
        anchorX = anchorY = -1.0f;
        target.startSec -= (shift ? deltaY : deltaX) * wheelScrollPx / target.pxPerSec;
        target.topPitch = scrollLimit(target.topPitch + (shift ? 0.0 : deltaY * stepRowsPerDelta),
                                      target.pxPerSemitone, target.topPitch);
        break;
    }
    clampView(nowMs);
}

void RollGeometry::pinch(float x, float y, float scale)
{
    const double atTime = timeAt(x);
    const double atPitch = current.topPitch - (y - rulerHeight) / current.pxPerSemitone;
    timeByHand = rowsByHand = true;
    spanKeptSec = 0.0;
    current.pxPerSec = clampPxPerSec(current.pxPerSec * scale);
    current.pxPerSemitone = clampPxPerSemitone(current.pxPerSemitone * scale);
    current.startSec = atTime - (x - keysWidth) / current.pxPerSec;
    current.topPitch = atPitch + (y - rulerHeight) / current.pxPerSemitone;
    settleImmediate();
}

void RollGeometry::grab(const RollView& from, float dx, float dy)
{
    current.startSec = from.startSec - dx / current.pxPerSec;
    current.topPitch = scrollLimit(from.topPitch + dy / current.pxPerSemitone, current.pxPerSemitone, from.topPitch);
    settleImmediate();
}
