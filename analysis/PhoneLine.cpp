/*
 * Turns per-frame phone ids into a sparse line of onset times with a vowel class for each. Ids are
 * filtered against the vocabulary and repeats dropped, then the text of each remaining phone is
 * classed by its first code point. It keeps no state between calls.
 */
#include "analysis/PhoneLine.h"

namespace
{
/** The first code point of `text`, strictly decoded; -1 when the text is
    empty or does not start with a well-formed UTF-8 sequence. */
int32_t firstCodePoint(const std::string& text)
{
    if (text.empty())
        return -1;
    const auto lead = static_cast<unsigned char>(text[0]);
    int length = 0;
    int32_t value = 0;
    if (lead < 0x80)
        return lead;
    if ((lead & 0xE0) == 0xC0)
    {
        length = 2;
        value = lead & 0x1F;
    }
    else if ((lead & 0xF0) == 0xE0)
    {
        length = 3;
        value = lead & 0x0F;
    }
    else if ((lead & 0xF8) == 0xF0)
    {
        length = 4;
        value = lead & 0x07;
    }
    else
        return -1;
    // Checked before the loop, which would otherwise read past the end of a truncated sequence.
    if (static_cast<int>(text.size()) < length)
        return -1;
    for (int i = 1; i < length; ++i)
    {
        const auto next = static_cast<unsigned char>(text[static_cast<size_t>(i)]);
        if ((next & 0xC0) != 0x80)
            return -1;
        // Each continuation byte adds six bits: C3 A6 starts as 3 and becomes (3 << 6) | 0x26 =
        // 0xE6, which is æ.
        value = (value << 6) | (next & 0x3F);
    }
    return value;
}
} // namespace

// Only the first code point counts, so a diphthong takes the class of its opening vowel: "aɪ"
// gives 1.
uint8_t vowelClass(const std::string& phone)
{
    static const std::u32string classes[] = {
        U"aɑæɐʌä", U"eɛəɘɚɜɝɞœø", U"iɪyʏɨ", U"oɔɒɵɤ", U"uʊɯʉ",
    };
    const int32_t first = firstCodePoint(phone);
    if (first < 0)
        return 0;
    for (uint8_t k = 0; k < 5; ++k)
        if (classes[k].find(static_cast<char32_t>(first)) != std::u32string::npos)
            return static_cast<uint8_t>(k + 1);
    return 0;
}

Analysis::PhoneLine makePhoneLine(const std::vector<int>& ids, const voice::PhoneVocab& vocab)
{
    const auto valid = [&vocab](int id) {
        return id != vocab.blank && id >= 0 && static_cast<size_t>(id) < vocab.phones.size() &&
               !vocab.phones[static_cast<size_t>(id)].empty();
    };

    Analysis::PhoneLine line;
    for (size_t i = 0; i < ids.size(); ++i)
    {
        const int id = ids[i];
        // Compares with the raw previous id, not the last one kept: 5, 5, blank, 5 gives entries
        // at 0 and 0.06 s.
        if (!valid(id) || (i > 0 && id == ids[i - 1]))
            continue;
        // Times and vowels grow together, so they stay equally long and the times ascend, as
        // noteVowelClass needs for its search.
        line.times.push_back(static_cast<float>(static_cast<double>(i) / 50.0));
        line.vowels.push_back(vowelClass(vocab.phones[static_cast<size_t>(id)]));
    }
    return line;
}
