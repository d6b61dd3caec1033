/*
 * Edits a take's notes as a list of self-contained entries. noteEntries gathers what is otherwise
 * held by note index in separate containers (sung times, edits, words, selection) into one entry
 * per note, so that sorting, inserting and erasing cannot pull them apart. An operation then
 * changes the list, and rebuildFromEntries writes it back as a new result under new indexes. An
 * operation that returns false has left the list as it was. join, remove and shift act on the
 * selected entries, while split and span take a position in the list.
 */
#include "editing/NoteOps.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace noteops
{
namespace
{
double endOf(const Entry& e)
{
    return e.note.start + e.note.length;
}

/** The note's pitch over its own span, or `fallback` where nothing there is
    voiced; the key follows the pitch. */
void repitch(Entry& e, const std::vector<double>& pitch, double fallback)
{
    // Reads the note's start and length, so both must be final before repitch is called. NaN is
    // the sign of a span with no voiced frame.
    const double p = pitchOverSpan(pitch, e.note.start, endOf(e));
    e.note.pitch = std::isnan(p) ? fallback : p;
    e.note.key = static_cast<int32_t>(std::round(e.note.pitch));
}

void sortByStart(std::vector<Entry>& entries)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.note.start < b.note.start; });
}

// span and draw set a wholly covered note to length 0 and leave it to this pass, which lets them
// walk the list without erasing from it.
void dropShort(std::vector<Entry>& entries)
{
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const Entry& e) { return e.note.length < kKeepSeconds; }),
                  entries.end());
}

/** Seconds of sung audio per second of the note's current span. */
double sungRate(const Entry& e)
{
    // A note of 0.5 s that covers 1 s of sung audio has rate 2. The fallback of 1 avoids dividing
    // by a zero length.
    return e.note.length > 0.0 ? (e.sungEnd - e.sungStart) / e.note.length : 1.0;
}

/** The word of a note's second part: a hyphen carries the word on. */
juce::String continuation(const juce::String& word)
{
    return word.isEmpty() ? juce::String() : juce::String("-");
}
} // namespace

std::vector<Entry> noteEntries(const AnalysisResult& result, const Syllables* syllables,
                               const std::map<int, NoteEdit>& edits, const std::vector<int>& selection)
{
    const size_t n = result.notes.size();
    // Sung times are used only when both arrays match the notes one to one; otherwise a note
    // counts as sung where it stands.
    const bool sungArrays = n > 0 && result.sungStarts.size() == n && result.sungEnds.size() == n;
    const bool texts = syllables != nullptr && syllables->perNote.size() == n;
    std::vector<Entry> entries(n);
    for (size_t i = 0; i < n; ++i)
    {
        auto& e = entries[i];
        e.note = result.notes[i];
        e.sungStart = sungArrays ? result.sungStarts[i] : e.note.start;
        e.sungEnd = sungArrays ? result.sungEnds[i] : endOf(e);
        if (const auto found = edits.find(static_cast<int>(i)); found != edits.end())
            e.edit = found->second;
        if (texts)
        {
            e.text = syllables->perNote[i];
            e.textFlag = i < syllables->fromWords.size() && syllables->fromWords[i];
        }
        // binary_search needs the selection in ascending order; rebuildFromEntries writes it that
        // way.
        e.selected = std::binary_search(selection.begin(), selection.end(), static_cast<int>(i));
    }
    return entries;
}

// The new indexes are the positions after the sort, and the edits, selection and syllables are all
// keyed by them. Indexes held from before may name other notes afterwards.
Rebuilt rebuildFromEntries(std::vector<Entry> entries, const AnalysisResult& old, const Syllables* oldSyllables)
{
    sortByStart(entries);

    Rebuilt out;
    out.result = std::make_shared<AnalysisResult>(old);
    auto& r = *out.result;
    r.notes.clear();
    r.sungStarts.clear();
    r.sungEnds.clear();
    if (oldSyllables != nullptr && oldSyllables->perNote.size() == old.notes.size())
    {
        out.syllables = std::make_shared<Syllables>(*oldSyllables);
        // The syllables name their result by address, so the copy has to be pointed at the new
        // one.
        out.syllables->result = out.result.get();
        out.syllables->perNote.clear();
        out.syllables->fromWords.clear();
    }

    bool timed = false;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& e = entries[i];
        r.notes.push_back(e.note);
        r.sungStarts.push_back(e.sungStart);
        r.sungEnds.push_back(e.sungEnd);
        timed = timed || std::abs(e.sungStart - e.note.start) > kSungTolerance ||
                std::abs(e.sungEnd - endOf(e)) > kSungTolerance;
        if (e.edit.has_value() && !e.edit->isDefault())
            out.edits.emplace(static_cast<int>(i), *e.edit);
        if (e.selected)
            out.selection.push_back(static_cast<int>(i));
        if (out.syllables != nullptr)
        {
            out.syllables->perNote.push_back(e.text);
            out.syllables->fromWords.push_back(e.textFlag);
        }
    }
    // When the notes all stand where they were sung, within kSungTolerance, the arrays are left
    // empty. noteEntries reads empty arrays as exactly that case.
    if (!timed)
    {
        r.sungStarts.clear();
        r.sungEnds.clear();
    }
    return out;
}

std::vector<std::pair<double, double>> selectedSpans(const AnalysisResult& result, const std::vector<int>& selection)
{
    const size_t n = result.notes.size();
    const bool sungArrays = result.sungStarts.size() == n && result.sungEnds.size() == n;
    std::vector<std::pair<double, double>> spans;
    for (const int i : selection)
    {
        if (i < 0 || static_cast<size_t>(i) >= n)
            continue;
        const auto k = static_cast<size_t>(i);
        const auto& note = result.notes[k];
        spans.push_back(sungArrays ? std::make_pair(result.sungStarts[k], result.sungEnds[k])
                                   : std::make_pair(note.start, note.start + note.length));
    }
    // Sorting by start lets the merge look at the last span alone. Spans 1.0-1.5, 1.7-2.0 and
    // 2.5-3.0 become 1.0-2.0 and 2.5-3.0, since the second gap of 0.5 s is too long.
    std::sort(spans.begin(), spans.end());

    // Notes sung close together make one span, so a voice singing only them
    // does not stop in the short gaps between them.
    constexpr double kMergeGapSeconds = 0.3;
    std::vector<std::pair<double, double>> merged;
    for (const auto& s : spans)
    {
        // Taking the larger end matters when a span lies inside the one before it.
        if (!merged.empty() && s.first <= merged.back().second + kMergeGapSeconds)
            merged.back().second = std::max(merged.back().second, s.second);
        else
            merged.push_back(s);
    }
    return merged;
}

// Takes the median of the voiced frames from the first at or after `from` up to, but not
// including, `to`, so a few stray frames hardly move it. Values are MIDI numbers: 440 Hz is 69 and
// 220 Hz is 57. Returns NaN when nothing is voiced, which callers have to test for.
double pitchOverSpan(const std::vector<double>& pitch, double from, double to)
{
    std::vector<double> midi;
    for (auto i = static_cast<size_t>(std::max(std::ceil(from / kFrameSeconds), 0.0));
         i < pitch.size() && static_cast<double>(i) * kFrameSeconds < to; ++i)
        if (pitch[i] > 0.0)
            midi.push_back(69.0 + 12.0 * std::log2(pitch[i] / 440.0));
    if (midi.empty())
        return std::numeric_limits<double>::quiet_NaN();
    const auto middle = midi.begin() + static_cast<std::ptrdiff_t>(midi.size() / 2);
    std::nth_element(midi.begin(), middle, midi.end());
    return *middle;
}

// Cuts one entry in two at t, which must lie more than kMinNoteSeconds from both ends. The second
// part starts as a full copy, so it keeps the edit, velocity and selection.
bool split(std::vector<Entry>& entries, const std::vector<double>& pitch, int index, double t)
{
    if (index < 0 || static_cast<size_t>(index) >= entries.size())
        return false;
    auto& first = entries[static_cast<size_t>(index)];
    const double start = first.note.start, length = first.note.length;
    if (t <= start + kMinNoteSeconds || t >= start + length - kMinNoteSeconds)
        return false;

    Entry second = first;
    const double oldPitch = first.note.pitch;
    // The cut falls at the same proportion of the sung range: a note at 1.0 s of length 1.0 s,
    // sung from 2.0 s to 2.5 s and cut at 1.4 s, is cut at 2.2 s of the sung audio. This reads
    // first.sungEnd, so it has to come before that is overwritten.
    const double sungSplit = first.sungStart + (t - start) * (first.sungEnd - first.sungStart) / length;

    first.note.length = t - start;
    first.sungEnd = sungSplit;
    second.note.start = t;
    second.note.length = start + length - t;
    second.sungStart = sungSplit;

    repitch(first, pitch, oldPitch);
    repitch(second, pitch, oldPitch);
    second.text = continuation(first.text);

    // Comes last because inserting can move the entries, which leaves the reference first invalid.
    entries.insert(entries.begin() + index + 1, std::move(second));
    return true;
}

// Folds each run of neighbouring selected entries into its first one, which keeps its own edit,
// text and start. Neighbours are meant by list position, so an unselected entry between two
// selected ones keeps them apart.
bool join(std::vector<Entry>& entries, const std::vector<double>& pitch)
{
    bool merged = false;
    for (size_t i = 1; i < entries.size();)
    {
        auto& before = entries[i - 1];
        const auto& e = entries[i];
        if (!(before.selected && e.selected))
        {
            ++i;
            continue;
        }
        // The later of the two ends wins, since the second note may end inside the first.
        before.note.length = std::max(endOf(before), endOf(e)) - before.note.start;
        before.sungEnd = std::max(before.sungEnd, e.sungEnd);
        before.note.velocity = std::max(before.note.velocity, e.note.velocity);
        repitch(before, pitch, before.note.pitch);
        // i stays where it is, so the entry that moves into the gap is compared with the merged
        // note next; this is how three or more become one.
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
        merged = true;
    }
    return merged;
}

bool remove(std::vector<Entry>& entries)
{
    const size_t before = entries.size();
    entries.erase(std::remove_if(entries.begin(), entries.end(), [](const Entry& e) { return e.selected; }),
                  entries.end());
    return entries.size() != before;
}

bool span(std::vector<Entry>& entries, int index, double start, double end)
{
    if (index < 0 || static_cast<size_t>(index) >= entries.size())
        return false;
    const double b = std::max(start, 0.0);
    if (end - b < kMinNoteSeconds)
        return false;
    // Only the note's place changes. Its sung times stay, so the same sung range now belongs to a
    // longer or shorter note; the same holds for the neighbours cut below.
    auto& target = entries[static_cast<size_t>(index)];
    target.note.start = b;
    target.note.length = end - b;

    for (auto& e : entries)
    {
        if (&e == &target || !(e.note.start < end && endOf(e) > b))
            continue;
        // With a span of 2.0-3.0 s, a note at 1.5-2.4 s ends at 2.0 s and one at 2.6-3.4 s starts
        // at 3.0 s. A note that reaches over both ends takes this first branch and keeps only its
        // front part.
        if (e.note.start < b)
            e.note.length = b - e.note.start;
        else if (endOf(e) > end)
        {
            // The length has to be set first, because endOf reads the start that the next line
            // changes.
            e.note.length = endOf(e) - end;
            e.note.start = end;
        }
        else
            e.note.length = 0.0;
    }
    // Erasing can move entries, so index and target may no longer name the note after this.
    dropShort(entries);
    return true;
}

bool shift(std::vector<Entry>& entries, double seconds)
{
    // Like a new span or a drawn note, a moved note never starts before the
    // take (a negative start has no audio to play): the move stops where the
    // first selected note reaches 0, so that the notes keep their spacing
    // rather than piling up there.
    double first = std::numeric_limits<double>::infinity();
    for (const auto& e : entries)
        if (e.selected)
            first = std::min(first, e.note.start);
    if (first == std::numeric_limits<double>::infinity())
        return false;
    // With the first selected note at 0.4 s, a move of -1 s becomes -0.4 s. A first start already
    // below 0 allows no move to the left.
    seconds = std::max(seconds, -std::max(first, 0.0));
    // Tested after the limit above, so a move stopped entirely at 0 reports no change.
    if (std::abs(seconds) < kMinShiftSeconds)
        return false;
    for (auto& e : entries)
        if (e.selected)
            e.note.start += seconds;

    // Runs after the selected notes have moved, so that the comparison uses their final places.
    // Selected notes are not cut against each other, and sung times are not altered.
    for (const auto& r : entries)
    {
        if (!r.selected)
            continue;
        for (auto& s : entries)
        {
            if (s.selected || !(endOf(s) > r.note.start && s.note.start < endOf(r)))
                continue;
            if (s.note.start < r.note.start)
                s.note.length = r.note.start - s.note.start;
            else if (endOf(s) > endOf(r))
            {
                s.note.length = endOf(s) - endOf(r);
                s.note.start = endOf(r);
            }
        }
    }
    dropShort(entries);
    return true;
}

bool draw(std::vector<Entry>& entries, const std::vector<double>& pitch, double start, double end, double midiPitch)
{
    const double b = std::max(start, 0.0);
    if (end - b < kMinNoteSeconds)
        return false;
    // Clears the selection so that the drawn note is the one selected entry, by which it is found
    // again after the sort.
    for (auto& e : entries)
        e.selected = false;

    Entry drawn;
    drawn.note.start = b;
    drawn.note.length = end - b;
    drawn.note.velocity = 100;
    repitch(drawn, pitch, midiPitch);
    // Taken as sung where it stands, unless the loop below finds a note around it.
    drawn.sungStart = b;
    drawn.sungEnd = end;
    drawn.selected = true;
    entries.push_back(std::move(drawn));
    sortByStart(entries);

    const auto isDrawn = [](const Entry& e) { return e.selected; };
    const auto at = std::find_if(entries.begin(), entries.end(), isDrawn);
    // This position holds through both loops, because neither adds, removes or reorders entries.
    const size_t d = static_cast<size_t>(at - entries.begin());

    // Drawn inside a note, the new note plays that note's audio, mapped as
    // that note maps its span onto what was sung.
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& c = entries[i];
        if (i == d || !(c.note.start <= b && c.note.length > 0.0 && endOf(c) >= end))
            continue;
        // For a note at 1.0-2.0 s sung from 3.0 s to 5.0 s the rate is 2, and drawing 1.25-1.5 s
        // inside it gives the sung range 3.5-4.0 s. This has to happen before the next loop, which
        // cuts the surrounding note.
        const double rate = sungRate(c);
        entries[d].sungStart = c.sungStart + (b - c.note.start) * rate;
        entries[d].sungEnd = c.sungStart + (end - c.note.start) * rate;
        break;
    }

    // Tails wait in a list of their own: adding them to entries inside the loop could invalidate
    // the reference e.
    std::vector<Entry> tails;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        auto& e = entries[i];
        if (i == d || !(e.note.start < end && endOf(e) > b))
            continue;
        // Unlike span, drawing cuts the sung range along with the note, so what remains keeps its
        // rate and its audio stays in place.
        const double rate = sungRate(e);
        const double oldStart = e.note.start, oldEnd = endOf(e), oldPitch = e.note.pitch;
        if (oldStart < b && oldEnd > end)
        {
            // The drawn note lies inside this one, which becomes a front part and a tail. In the
            // example above the front is sung 3.0-3.5 s and the tail 4.0-5.0 s.
            Entry tail = e;
            tail.note.start = end;
            tail.note.length = oldEnd - end;
            tail.sungStart = e.sungStart + (end - oldStart) * rate;
            // The fade in belongs to the old note's beginning, which the tail does not have; the
            // front part loses its fade out for the same reason.
            if (tail.edit.has_value())
                tail.edit->fadeIn = 0.0;
            tail.selected = false;
            tail.text = continuation(e.text);
            repitch(tail, pitch, oldPitch);
            tails.push_back(std::move(tail));

            e.note.length = b - oldStart;
            e.sungEnd = e.sungStart + (b - oldStart) * rate;
            if (e.edit.has_value())
                e.edit->fadeOut = 0.0;
            repitch(e, pitch, oldPitch);
        }
        else if (oldStart >= b && oldEnd > end)
        {
            e.note.start = end;
            e.note.length = oldEnd - end;
            // Skips the sung audio that lay under the drawn note; sungEnd stays.
            e.sungStart += (end - oldStart) * rate;
        }
        else if (oldStart >= b)
            e.note.length = 0.0;
        else
        {
            e.note.length = b - oldStart;
            e.sungEnd -= rate * (oldEnd - b);
        }
    }
    for (auto& t : tails)
        entries.push_back(std::move(t));
    // The tails were added at the end and some notes now start later, so the order has to be
    // restored.
    sortByStart(entries);
    dropShort(entries);
    return true;
}

} // namespace noteops
