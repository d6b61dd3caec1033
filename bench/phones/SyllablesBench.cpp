// Syllables on notes at the largest size the alignment searches in a band:
// 2,000 syllables against 2,000 notes (a table just above the whole-search
// limit). Words of two syllables, one note every 500, 150 or 60 ms (the
// denser, the more notes fall inside the band), the words a little late as a
// recogniser's are. Run on one core: the call has no threads.
#include "voicelib/phones/NoteSyllables.h"

#include <benchmark/benchmark.h>

#include <thread>

namespace
{
constexpr int noteCount = 2000;

std::vector<voice::Note> makeNotes(double noteSpacingSec)
{
    std::vector<voice::Note> notes(noteCount);
    for (int i = 0; i < noteCount; ++i)
    {
        notes[(size_t)i].start = i * noteSpacingSec;
        notes[(size_t)i].length = noteSpacingSec * 0.9;
        notes[(size_t)i].key = 60 + i % 12;
        notes[(size_t)i].pitch = notes[(size_t)i].key;
    }
    return notes;
}

// Each word covers two notes; its syllables split it in two.
std::vector<voice::Word> makeWords(double noteSpacingSec)
{
    static const char* const texts[] = { " hello", " river", " morning", " water", " over", " silver" };
    std::vector<voice::Word> words(noteCount / 2);
    for (size_t w = 0; w < words.size(); ++w)
    {
        words[w].start = (double)w * 2 * noteSpacingSec + 0.08;
        words[w].end = words[w].start + 2 * noteSpacingSec - 0.1;
        words[w].probability = 0.9;
        words[w].text = texts[w % 6];
    }
    return words;
}

void syllablesForNotesLargestBand(benchmark::State& state)
{
    // Denser notes put more of them inside the 30 s band.
    const double spacingSec = (double)state.range(0) / 1000.0;
    const auto notes = makeNotes(spacingSec);
    const auto words = makeWords(spacingSec);
    size_t filled = 0;
    for (auto _ : state)
    {
        const auto result =
            voice::syllablesForNotes(words, "en", notes, {}, nullptr, true, std::numeric_limits<double>::infinity());
        filled = 0;
        for (const auto& n : result.notes)
            filled += n.fromWords ? 1 : 0;
        benchmark::DoNotOptimize(filled);
    }
    state.counters["noteSpacingMs"] = (double)state.range(0);
    state.counters["notes"] = noteCount;
    state.counters["syllables"] = (double)words.size() * 2;
    state.counters["notesWithWords"] = (double)filled;
    state.counters["cores"] = (double)std::thread::hardware_concurrency();
}
BENCHMARK(syllablesForNotesLargestBand)->Arg(500)->Arg(150)->Arg(60)->Unit(benchmark::kMillisecond);
} // namespace
