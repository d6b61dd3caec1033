/*
 * Scores a transcription against annotated notes by building two graphs of admissible pairs, one
 * on onset alone and one on onset and pitch, and taking a largest one-to-one matching of each. The
 * counts and per-pair errors land in a score that can be summed over takes, and the ratios are
 * worked out on demand from those counts. The median of the collected pitch errors gives an offset
 * that can be applied to a list of notes before another scoring.
 */
#include "voicelib/notes/NoteScore.h"

#include <algorithm>
#include <cmath>

namespace voice
{
namespace
{

// Times and pitches come from text files and 10 ms grids; a bound met to
// within this counts as met.
constexpr double kSlack = 1e-9;

// One MIDI number is 100 cents, so ours at 60.3 against 60.0 gives +30; positive means ours is the
// higher.
double centsBetween(const ScoredNote& ours, const ScoredNote& annotated)
{
    return (ours.pitch - annotated.pitch) * 100.0;
}

// A largest one-to-one matching of the bipartite graph `edges` (for each note
// of ours, the annotated notes it may pair with), by augmenting paths. Returns,
// per annotated note, the note of ours paired with it or -1.
std::vector<long> largestMatching(const std::vector<std::vector<size_t>>& edges, size_t annotated)
{
    std::vector<long> pairOf(annotated, -1);
    std::vector<char> seen;
    // Depth-first search for a path from note `u` of ours that ends at a free
    // annotated note, re-pairing the notes along it.
    auto augment = [&](auto&& self, size_t u) -> bool {
        // If note 0 may take A or B and note 1 only A, note 0 first takes A; note 1 then finds A
        // held, the recursion moves note 0 to B, and A goes to note 1.
        for (size_t v : edges[u])
        {
            if (seen[v])
                continue;
            seen[v] = 1;
            if (pairOf[v] < 0 || self(self, static_cast<size_t>(pairOf[v])))
            {
                pairOf[v] = static_cast<long>(u);
                return true;
            }
        }
        return false;
    };
    for (size_t u = 0; u < edges.size(); ++u)
    {
        // The marks hold for one search only; kept, they would hide annotated notes that a later
        // search may still re-pair.
        seen.assign(annotated, 0);
        augment(augment, u);
    }
    return pairOf;
}

} // namespace

NoteScore& NoteScore::operator+=(const NoteScore& other)
{
    annotated += other.annotated;
    transcribed += other.transcribed;
    matched += other.matched;
    onsetMatched += other.onsetMatched;
    merges += other.merges;
    splits += other.splits;
    pitchErrorsCents.insert(pitchErrorsCents.end(), other.pitchErrorsCents.begin(), other.pitchErrorsCents.end());
    onsetErrors.insert(onsetErrors.end(), other.onsetErrors.begin(), other.onsetErrors.end());
    return *this;
}

double NoteScore::precision() const
{
    return transcribed == 0 ? 0.0 : static_cast<double>(matched) / static_cast<double>(transcribed);
}

double NoteScore::recall() const
{
    return annotated == 0 ? 0.0 : static_cast<double>(matched) / static_cast<double>(annotated);
}

double NoteScore::f() const
{
    // Equal to 2PR / (P + R): 6 matches among 8 annotated and 10 transcribed notes give 12 / 18,
    // about 0.67.
    const size_t total = annotated + transcribed;
    return total == 0 ? 0.0 : 2.0 * static_cast<double>(matched) / static_cast<double>(total);
}

double NoteScore::onsetF() const
{
    const size_t total = annotated + transcribed;
    return total == 0 ? 0.0 : 2.0 * static_cast<double>(onsetMatched) / static_cast<double>(total);
}

NoteScore scoreNotes(const std::vector<ScoredNote>& annotated, const std::vector<ScoredNote>& transcribed,
                     const NoteScoreConfig& config)
{
    NoteScore score;
    score.annotated = annotated.size();
    score.transcribed = transcribed.size();
    // 1.05 - 1.0 comes out slightly above 0.05 in double, so without the slack a note exactly on
    // the bound would miss.
    const double onsetTolerance = config.onsetTolerance + kSlack;
    const double pitchTolerance = config.pitchToleranceCents + kSlack;

    std::vector<std::vector<size_t>> onsetEdges(transcribed.size()), noteEdges(transcribed.size());
    for (size_t u = 0; u < transcribed.size(); ++u)
        for (size_t v = 0; v < annotated.size(); ++v)
            if (std::fabs(transcribed[u].onset - annotated[v].onset) <= onsetTolerance)
            {
                // The pitch test sits inside the onset test, so noteEdges is a subset of
                // onsetEdges and matched cannot exceed onsetMatched.
                onsetEdges[u].push_back(v);
                if (std::fabs(centsBetween(transcribed[u], annotated[v])) <= pitchTolerance)
                    noteEdges[u].push_back(v);
            }

    const std::vector<long> notePairs = largestMatching(noteEdges, annotated.size());
    score.matched =
        static_cast<size_t>(std::count_if(notePairs.begin(), notePairs.end(), [](long u) { return u >= 0; }));

    // Matched afresh without regard to pitch, so a note may pair differently here than in
    // notePairs, and the pitch errors may exceed the pitch tolerance.
    const std::vector<long> onsetPairs = largestMatching(onsetEdges, annotated.size());
    for (size_t v = 0; v < annotated.size(); ++v)
        if (onsetPairs[v] >= 0)
        {
            const ScoredNote& ours = transcribed[static_cast<size_t>(onsetPairs[v])];
            ++score.onsetMatched;
            score.pitchErrorsCents.push_back(centsBetween(ours, annotated[v]));
            score.onsetErrors.push_back(ours.onset - annotated[v].onset);
        }

    for (const ScoredNote& ours : transcribed)
    {
        // Flags rather than counts: a note from 1.0 to 2.0 s over annotated onsets at 1.3 and 1.6
        // s is one merge, not two.
        bool runsAcross = false, startsInside = false, nearAnOnset = false;
        for (const ScoredNote& note : annotated)
        {
            runsAcross |= note.onset > ours.onset + onsetTolerance && note.onset < ours.offset - onsetTolerance;
            startsInside |= ours.onset > note.onset + onsetTolerance && ours.onset < note.offset - onsetTolerance;
            nearAnOnset |= std::fabs(ours.onset - note.onset) <= onsetTolerance;
        }
        score.merges += runsAcross ? 1 : 0;
        score.splits += startsInside && !nearAnOnset ? 1 : 0;
    }
    return score;
}

double medianPitchError(const NoteScore& score)
{
    std::vector<double> errors = score.pitchErrorsCents;
    if (errors.empty())
        return 0.0;
    std::sort(errors.begin(), errors.end());
    const size_t n = errors.size();
    return n % 2 == 1 ? errors[n / 2] : 0.5 * (errors[n / 2 - 1] + errors[n / 2]);
}

std::vector<ScoredNote> withPitchShift(std::vector<ScoredNote> notes, double cents)
{
    for (ScoredNote& note : notes)
        note.pitch += cents / 100.0;
    return notes;
}

std::array<size_t, 8> pitchErrorHistogram(const std::vector<double>& errorsCents)
{
    std::array<size_t, 8> counts {};
    for (double e : errorsCents)
    {
        // upper_bound finds the first edge above e, so its index is the bin: -25 gives 3 (-25..0),
        // and 100 or more gives 7, the last of the eight.
        const auto bin =
            std::upper_bound(kPitchErrorEdges.begin(), kPitchErrorEdges.end(), e) - kPitchErrorEdges.begin();
        ++counts[static_cast<size_t>(bin)];
    }
    return counts;
}

} // namespace voice
