#include "editor/AnalysisRefresh.h"

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <cwctype>
#include <locale.h>

namespace
{
constexpr double shortNoteSec = 0.09;
constexpr double pitchedShare = 0.6;
constexpr double jumpSemitones = 7.0;
constexpr double semitoneSlack = 1e-9; ///< a step of exactly 7 read back from Hz is no jump

double midiOfHz(double hz)
{
    return 12.0 * std::log2(hz / 440.0) + 69.0;
}

/** The letters of `text`, in their case, by the C.UTF-8 character classes
    (never the host's locale, which a plug-in must not change). */
juce::String lettersOf(const juce::String& text)
{
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    juce::String out;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (utf8 != static_cast<locale_t>(nullptr) ? iswalpha_l(static_cast<wint_t>(c), utf8) != 0
                                                   : juce::CharacterFunctions::isLetter(c))
            out += juce::String::charToString(c);
    }
    return out;
}
} // namespace

std::vector<juce::String> noteDoubts(const std::vector<voice::Note>& notes, const std::vector<double>& pitchHz)
{
    std::vector<juce::String> doubts;
    doubts.reserve(notes.size());
    const auto frames = static_cast<long>(pitchHz.size());
    for (const auto& n : notes)
    {
        juce::StringArray reasons;
        if (n.length < shortNoteSec)
            reasons.add("very short");

        const long a = std::max(0L, std::lround(n.start / doubtFrameSeconds));
        const long b = std::min(std::lround((n.start + n.length) / doubtFrameSeconds), frames);
        long pitched = 0;
        bool jumps = false;
        double previous = 0.0;
        for (long f = a; f < b; ++f)
        {
            const double hz = pitchHz[static_cast<size_t>(f)];
            if (!(hz > 0.0))
                continue;
            const double m = midiOfHz(hz);
            if (pitched > 0 && std::abs(m - previous) > jumpSemitones + semitoneSlack)
                jumps = true;
            previous = m;
            ++pitched;
        }
        if (static_cast<double>(pitched) < pitchedShare * static_cast<double>(std::max(b - a, 1L)))
            reasons.add("little of it has a pitch");
        if (jumps)
            reasons.add("its pitch jumps");
        doubts.push_back(reasons.joinIntoString(", "));
    }
    return doubts;
}

std::vector<MatchedWord> matchWords(const Syllables* syllables, const AnalysisResult* result)
{
    if (syllables == nullptr || result == nullptr || syllables->result != result ||
        syllables->perNote.size() != result->notes.size() || syllables->fromWords.size() != result->notes.size())
        return {};

    juce::StringArray tokens;
    tokens.addTokens(syllables->text, " \t\r\n", "");
    std::vector<MatchedWord> words;
    std::vector<juce::String> remaining;
    for (const auto& t : tokens)
        if (t.trim().isNotEmpty())
        {
            words.push_back({ t });
            remaining.push_back(lettersOf(t));
        }

    // Each word-made syllable is looked for in the next few words' letters
    // not matched yet, so one misheard syllable cannot drag the matching far
    // ahead; a syllable found nowhere is skipped and moves nothing.
    constexpr size_t lookAhead = 4;
    size_t next = 0;
    int last = -1;
    for (size_t j = 0; j < result->notes.size(); ++j)
    {
        const juce::String& t = syllables->perNote[j];
        if (t.isEmpty())
            continue;
        const int note = static_cast<int>(j);
        if (t == "-")
        {
            if (last >= 0)
            {
                auto& w = words[static_cast<size_t>(last)];
                if (w.firstNote < 0)
                    w.firstNote = note;
                w.lastNote = note;
            }
            continue;
        }
        if (!syllables->fromWords[j])
            continue;
        const juce::String letters = lettersOf(t);
        if (letters.isEmpty() || next >= words.size())
            continue;
        size_t found = words.size();
        int at = -1;
        for (size_t k = next; k < std::min(next + lookAhead, words.size()); ++k)
            if ((at = remaining[k].indexOf(letters)) >= 0)
            {
                found = k;
                break;
            }
        if (found == words.size())
            continue;
        for (size_t k = next; k < found; ++k)
            remaining[k] = {};
        remaining[found] = remaining[found].substring(at + letters.length());
        auto& w = words[found];
        if (w.firstNote < 0)
            w.firstNote = note;
        w.lastNote = note;
        last = static_cast<int>(found);
        next = found + (remaining[found].isEmpty() ? 1 : 0);
    }

    std::vector<MatchedWord> kept;
    for (auto& w : words)
        if (w.firstNote >= 0)
        {
            const auto& first = result->notes[static_cast<size_t>(w.firstNote)];
            const auto& lastNote = result->notes[static_cast<size_t>(w.lastNote)];
            w.startSec = result->offset + first.start;
            w.endSec = result->offset + lastNote.start + lastNote.length;
            kept.push_back(std::move(w));
        }
    return kept;
}

juce::String wordsPanelMessage(const WordsState& s)
{
    const juce::String none = "No words heard in this take.";
    const juce::String listening = juce::String::fromUTF8("Listening for the words\xe2\x80\xa6");
    if (!s.hasNotes)
        return "The words come with the notes.";
    if (s.wordsKept)
        return {};
    // Decided from the analysis's own state, not from its status text: a
    // message about the DAW's feed can take the header's place at any time,
    // and words still being heard are not "no words".
    if (s.syllablesForResult)
        return s.syllablesFinal || !s.listening ? none : listening;
    return s.listening ? listening : none;
}

std::vector<juce::Image> spectrumPictures(const std::vector<uint8_t>& layer)
{
    constexpr size_t bands = 200, blockColumns = 2048;
    // One table for the curve: the same 256 answers for every pixel.
    static const auto shade = [] {
        std::array<uint8_t, 256> t {};
        for (size_t b = 0; b < t.size(); ++b)
            t[b] = static_cast<uint8_t>(std::lround(255.0 * std::pow(static_cast<double>(b) / 255.0, 1.6)));
        return t;
    }();

    std::vector<juce::Image> pictures;
    const size_t columns = layer.size() / bands;
    for (size_t first = 0; first < columns; first += blockColumns)
    {
        const size_t width = std::min(blockColumns, columns - first);
        juce::Image picture(juce::Image::SingleChannel, static_cast<int>(width), static_cast<int>(bands), true);
        const juce::Image::BitmapData pixels(picture, juce::Image::BitmapData::writeOnly);
        for (size_t c = 0; c < width; ++c)
        {
            const uint8_t* column = layer.data() + (first + c) * bands;
            for (size_t j = 0; j < bands; ++j)
                *pixels.getPixelPointer(static_cast<int>(c), static_cast<int>(bands - 1 - j)) = shade[column[j]];
        }
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

bool keepsSpectrumPictures(const AnalysisResult* shown, const AnalysisResult* next, const void* picturedLayer)
{
    const bool sameTake = shown != nullptr && next != nullptr && next->id != 0 && next->id == shown->id;
    return sameTake && next->spectrum.get() == picturedLayer;
}

bool fitsNewTake(bool trackSwitched, const AnalysisResult* next, const AnalysisResult* shown)
{
    if (trackSwitched || next == nullptr)
        return false;
    if (shown != nullptr)
        return next->name != shown->name;
    return true;
}
