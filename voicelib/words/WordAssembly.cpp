// Word assembly from recogniser tokens. Token times are taken from the aligned
// (DTW) time where the recogniser has one, because the plain token start is
// only interpolated between timestamp tokens and drifts by up to a second in
// sung audio; the plain start stands in when alignment did not run.

#include "voicelib/words/WordAssembly.h"

#include <algorithm>
#include <cctype>

namespace voice
{
namespace
{

bool holdsWordByte(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return !std::ispunct(u) && !std::isspace(u);
    });
}

double tokenSeconds(const RecognisedToken& token)
{
    return static_cast<double>(token.tDtw >= 0 ? token.tDtw : token.t0) / 100.0;
}

} // namespace

std::vector<Word> assembleWords(const std::vector<RecognisedSegment>& segments, int32_t firstSpecialId)
{
    std::vector<Word> words;
    std::vector<double> probabilities; // of the last word's tokens
    for (const auto& segment : segments)
    {
        const size_t firstOfSegment = words.size();
        bool firstKept = true;
        for (const auto& token : segment.tokens)
        {
            if (token.id >= firstSpecialId)
                continue;
            const bool mayBegin = firstKept || (!token.text.empty() && token.text[0] == ' ');
            const bool begins = mayBegin && (firstKept || holdsWordByte(token.text));
            firstKept = false;
            if (begins)
            {
                const double start = tokenSeconds(token);
                if (words.size() > firstOfSegment)
                    words.back().end = std::max(words.back().start, start);
                words.push_back({ start, start, token.p, token.text });
                probabilities.assign(1, token.p);
                continue;
            }
            Word& word = words.back();
            word.text += token.text;
            probabilities.push_back(token.p);
            double mean = 0.0;
            for (double p : probabilities)
                mean += p / static_cast<double>(probabilities.size());
            word.probability = mean;
        }
        if (words.size() > firstOfSegment)
            words.back().end = std::max(words.back().start, static_cast<double>(segment.t1) / 100.0);
    }
    return words;
}

} // namespace voice
