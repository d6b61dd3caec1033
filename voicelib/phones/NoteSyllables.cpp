// Syllables on notes by dynamic programming over (syllables used, notes
// used). Moves: match a syllable to a note (cost: distance of the syllable's
// time from the note's start, plus how well its onset label fits the
// consonant heard there), drop a syllable, hold the previous syllable onto a
// note (a melisma), or leave a note empty. The table is quadratic, so once it
// would pass `bandCells` cells each syllable row searches only the notes
// within `bandSeconds` of its time; rows are stored compactly (one cost and
// one move byte per searched cell).

#include "voicelib/phones/NoteSyllables.h"

#include "voicelib/phones/OnsetLabels.h"
#include "voicelib/phones/SpelledSyllables.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <set>
#include <utility>

namespace voice
{
namespace
{

constexpr double kUnsureBelow = 0.3; // word probability under which a word is unsure
constexpr double kUnsureDrop = 0.2;  // dropping a syllable of an unsure word
// Charged when either side has no label, so a missing label does not rule out a match.
constexpr double kEmptyLabelCost = 0.2;
constexpr double kConsonantHold = 0.6; // holding onto a note that starts with a consonant
// In units of timeScale; beyond it a match costs no more, however far away the note is.
constexpr double kTimeCap = 3.0;
constexpr double kHoldGapSeconds = 0.15;

// Looks the pair up both ways round, since each is listed once. Equal labels are not in the list;
// the caller tests equality first.
bool similarLabels(const std::string& a, const std::string& b)
{
    static const std::set<std::pair<std::string, std::string>> pairs = {
        { "t", "d" },  { "th", "d" }, { "th", "t" },  { "m", "w" }, { "m", "n" },
        { "n", "ng" }, { "ch", "j" }, { "sh", "ch" }, { "p", "b" }, { "k", "g" },
        { "s", "z" },  { "f", "v" },  { "w", "V" },   { "y", "V" }, { "h", "V" },
    };
    return pairs.count({ a, b }) > 0 || pairs.count({ b, a }) > 0;
}

std::string trimmed(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\n");
    // A blank string must leave here, because substr from npos would throw.
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\n") - first + 1);
}

struct Syllable
{
    std::string text;
    bool beginsWord = false;
    bool unsure = false;
    double time = 0.0;
    std::string label;
};

// How a cell was reached, which the backward walk undoes: drop came from (i - 1, j), match from (i
// - 1, j - 1), hold and empty from (i, j - 1). The origin and cells not reached keep none.
enum Move : uint8_t
{
    none,
    drop,
    match,
    hold,
    empty
};

// The searched columns lo..hi of each row, stored one row after another.
class Table
{
public:
    Table(std::vector<size_t> lo, std::vector<size_t> hi) : lo_(std::move(lo)), hi_(std::move(hi))
    {
        // Prefix sums of the row widths, both ends included: rows 0..2 and 1..3 give offsets 0, 3,
        // 6, so cell (1, 2) is at 3 + 2 - 1 = 4. Needs lo <= hi in each row.
        offset_.resize(lo_.size() + 1);
        for (size_t i = 0; i < lo_.size(); ++i)
            offset_[i + 1] = offset_[i] + (hi_[i] - lo_[i] + 1);
        cost_.assign(offset_.back(), std::numeric_limits<double>::infinity());
        move_.assign(offset_.back(), none);
    }

    bool inside(size_t i, size_t j) const { return j >= lo_[i] && j <= hi_[i]; }
    size_t lo(size_t i) const { return lo_[i]; }
    size_t hi(size_t i) const { return hi_[i]; }
    double& cost(size_t i, size_t j) { return cost_[offset_[i] + j - lo_[i]]; }
    uint8_t& move(size_t i, size_t j) { return move_[offset_[i] + j - lo_[i]]; }

    void relax(size_t i, size_t j, double c, Move m)
    {
        if (!inside(i, j))
            return;
        // Strictly less, so among equal costs the move offered first stays.
        if (c < cost(i, j))
        {
            cost(i, j) = c;
            move(i, j) = m;
        }
    }

private:
    std::vector<size_t> lo_, hi_, offset_;
    std::vector<double> cost_;
    std::vector<uint8_t> move_;
};

} // namespace

// Cell (i, j) holds the cheapest way found to use up the first i syllables and j notes. Costs are
// pushed forward from (0, 0), then the moves are followed back from (S, N) to write the texts. A
// note left empty gets an empty string, a held one "-". The band search needs noteStarts
// ascending.
std::vector<std::string> alignSyllables(const std::vector<WordSyllables>& words, const std::vector<double>& noteStarts,
                                        const std::vector<std::string>& noteLabels, const std::vector<double>& noteEnds,
                                        const SyllableCosts& costs)
{
    std::vector<Syllable> syllables;
    for (const auto& word : words)
    {
        const size_t n = word.syllables.size();
        for (size_t k = 0; k < n; ++k)
        {
            Syllable s;
            s.text = word.syllables[k];
            s.beginsWord = k == 0;
            s.unsure = word.probability < kUnsureBelow;
            // The syllables split the word's span evenly: three in a word from 1.0 to 1.6 s get
            // 1.0, 1.2 and 1.4 s.
            s.time = word.start +
                     (word.end - word.start) * static_cast<double>(k) / static_cast<double>(std::max<size_t>(n, 1));
            s.label = k < word.onsets.size() ? word.onsets[k] : spelledOnset(s.text);
            syllables.push_back(std::move(s));
        }
    }
    const size_t S = syllables.size();
    const size_t N = noteStarts.size();
    auto label = [&](size_t j) -> const std::string& {
        static const std::string none;
        return j < noteLabels.size() ? noteLabels[j] : none;
    };

    std::vector<size_t> lo(S + 1, 0), hi(S + 1, N);
    // Multiplied as double so that a huge table cannot wrap around and pass for a small one.
    if (S >= 1 && static_cast<double>(S + 1) * static_cast<double>(N + 1) > costs.bandCells)
    {
        for (size_t i = 0; i <= S; ++i)
        {
            // Row i is centred on syllable i, the next to be placed; the last row has none and
            // borrows the last syllable's time.
            const double t = syllables[std::min(i, S - 1)].time;
            lo[i] = static_cast<size_t>(std::lower_bound(noteStarts.begin(), noteStarts.end(), t - costs.bandSeconds) -
                                        noteStarts.begin());
            hi[i] = static_cast<size_t>(std::upper_bound(noteStarts.begin(), noteStarts.end(), t + costs.bandSeconds) -
                                        noteStarts.begin());
        }
        // The path starts at (0, 0) and ends at (S, N), so both corners must be in the band.
        lo[0] = 0;
        hi[S] = N;
        // These passes make both bounds non-decreasing and give each row a column in common with
        // the next, so a chain of empty notes and drops can reach (S, N) even across a long
        // stretch without words.
        for (size_t i = S; i-- > 0;)
            lo[i] = std::min(lo[i], lo[i + 1]);
        for (size_t i = 1; i <= S; ++i)
            hi[i] = std::max(hi[i], hi[i - 1]);
        for (size_t i = 0; i < S; ++i)
            hi[i] = std::max(hi[i], lo[i + 1]);
    }

    Table table(lo, hi);
    table.cost(0, 0) = 0.0;
    // Moves lead only to a higher i or j, so in this order a cell's cost is final when it is read.
    for (size_t i = 0; i <= S; ++i)
    {
        for (size_t j = table.lo(i); j <= table.hi(i); ++j)
        {
            const double c = table.cost(i, j);
            if (!std::isfinite(c))
                continue;
            if (i < S)
                table.relax(i + 1, j, c + (syllables[i].unsure ? kUnsureDrop : costs.dropSyllable), drop);
            if (i < S && j < N)
            {
                const std::string& a = label(j);
                const std::string& b = syllables[i].label;
                const double labelCost = a.empty() || b.empty() ? kEmptyLabelCost
                                         : a == b               ? 0.0
                                         : similarLabels(a, b)  ? costs.similarFactor * costs.mismatch
                                                                : costs.mismatch;
                // With a timeScale of 0.5 s, 1 s apart costs 2 and anything from 1.5 s costs the
                // cap of 3.
                const double timeCost =
                    std::min(std::abs(noteStarts[j] - syllables[i].time) / costs.timeScale, kTimeCap);
                table.relax(i + 1, j + 1, c + timeCost + labelCost, match);
            }
            // Holding needs a syllable already used, hence i > 0. A note labelled with a consonant
            // costs more to hold, since a held vowel does not start with one.
            if (i > 0 && j < N)
            {
                const std::string& a = label(j);
                const double base = a.empty() ? costs.melismaUnlabelled : costs.melismaLabelled;
                const double onset = a.empty() || a == "V" ? 0.0 : kConsonantHold;
                const bool gap = j > 0 && j - 1 < noteEnds.size() && noteStarts[j] - noteEnds[j - 1] > kHoldGapSeconds;
                table.relax(i, j + 1, c + base + onset + (gap ? costs.gapMelisma : 0.0), hold);
            }
            if (j < N)
                table.relax(i, j + 1, c + costs.emptyNote, empty);
        }
    }

    std::vector<std::string> texts(N);
    std::deque<std::string> pending; // dropped syllables after the next match, in syllable order
    size_t i = S, j = N;
    while (table.inside(i, j) && !(i == 0 && j == 0))
    {
        const uint8_t m = table.move(i, j);
        if (m == match)
        {
            // Walking back, the syllables dropped after this match are already in pending: with
            // "hel" matched and "lo" and the next word "my" dropped, the note gets "hello my".
            // Syllables dropped before the first match do not appear in the texts.
            std::string text = syllables[i - 1].text;
            for (const auto& p : pending)
                text += p;
            pending.clear();
            texts[j - 1] = std::move(text);
            --i, --j;
        }
        else if (m == hold)
        {
            texts[j - 1].assign(1, '-');
            --j;
        }
        else if (m == empty)
            --j;
        else if (m == drop)
        {
            const Syllable& s = syllables[i - 1];
            // An unsure syllable vanishes when dropped; a sure one is kept for the match before
            // it, with a space if it begins a word.
            if (!s.unsure)
            {
                std::string piece = s.beginsWord ? " " : "";
                piece += s.text;
                pending.push_front(std::move(piece));
            }
            --i;
        }
        else
            break;
    }
    return texts;
}

NoteSyllables syllablesForNotes(const std::vector<Word>& words, const std::string& language,
                                const std::vector<Note>& notes, const std::vector<NotePhones>& notePhones,
                                const Pronunciations* dict, bool removeLag, double until)
{
    NoteSyllables result;
    result.language = language;
    result.notes.resize(notes.size());

    std::vector<WordSyllables> prepared;
    prepared.reserve(words.size());
    for (const auto& word : words)
    {
        const std::string text = trimmed(word.text);
        if (!result.text.empty() && !text.empty())
            result.text += ' ';
        result.text += text;
        WordSyllables w;
        w.start = word.start;
        w.end = word.end;
        w.probability = word.probability;
        w.syllables = spellSyllables(text, language);
        w.onsets = syllableOnsets(text, w.syllables, language, dict);
        prepared.push_back(std::move(w));
    }

    std::vector<double> starts, ends;
    for (const auto& note : notes)
    {
        // Takes a leading run of notes, which keeps index j the same in starts, notes and
        // notePhones; relies on notes being in start order.
        if (!(note.start < until))
            break;
        starts.push_back(note.start);
        ends.push_back(note.start + note.length);
    }

    if (removeLag)
    {
        // How late the recogniser's word starts run against the note starts:
        // the upper median of the offsets of the words that start just after a note.
        std::vector<double> offsets;
        for (const auto& w : prepared)
        {
            // Finds the last note starting at most 0.1 s after the word: a word at 5.3 s with
            // notes at 5.0 and 5.35 s is compared with 5.35, offset -0.05.
            const auto after = std::upper_bound(starts.begin(), starts.end(), w.start + 0.1);
            if (after == starts.begin())
                continue;
            const double offset = w.start - *(after - 1);
            if (offset > -0.1 && offset < 0.8)
                offsets.push_back(offset);
        }
        // With fewer than five offsets the word times stay as they are, so one or two odd words
        // cannot shift the whole take.
        if (offsets.size() >= 5)
        {
            std::sort(offsets.begin(), offsets.end());
            const double lag = offsets[offsets.size() / 2];
            for (auto& w : prepared)
            {
                w.start -= lag;
                w.end -= lag;
            }
        }
    }

    std::vector<std::string> labels;
    for (size_t j = 0; j < starts.size(); ++j)
        labels.push_back(j < notePhones.size() ? noteOnsetLabel(notePhones[j]) : std::string());

    const auto texts = alignSyllables(prepared, starts, labels, ends, SyllableCosts {});
    for (size_t j = 0; j < starts.size(); ++j)
    {
        // Held notes count as filled, since their text is "-"; only notes without any text fall
        // back to their phones, marked false.
        if (!texts[j].empty())
            result.notes[j] = { texts[j], true };
        else if (j < notePhones.size())
            result.notes[j] = { notePhoneText(notePhones[j]), false };
    }
    return result;
}

} // namespace voice
