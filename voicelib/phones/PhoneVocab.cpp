#include "voicelib/phones/PhoneVocab.h"

#include <cctype>
#include <climits>
#include <fstream>
#include <iterator>

namespace voice
{
namespace
{

constexpr long kLargestId = 100000;

// A decimal number read the way C's atoi reads it (leading white space, a
// sign, the digits up to the first other character; no digits read as 0), but
// never wrapped: tooLarge says when its magnitude exceeds `limit`, and then the
// value is meaningless.
long readDecimal(const char* s, long limit, bool& tooLarge)
{
    while (std::isspace(static_cast<unsigned char>(*s)))
        ++s;
    const bool negative = *s == '-';
    if (*s == '-' || *s == '+')
        ++s;
    long value = 0;
    tooLarge = false;
    for (; *s >= '0' && *s <= '9'; ++s)
    {
        value = value * 10 + (*s - '0');
        if (value > limit)
        {
            tooLarge = true;
            return 0;
        }
    }
    return negative ? -value : value;
}

} // namespace

bool readPhoneVocab(PhoneVocab& vocab, const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto npos = std::string::npos;

    const size_t key = text.find("\"vocab\"");
    if (key == npos)
        return false;
    // Filled apart and kept only when the whole file is usable.
    std::vector<std::string> phones;

    size_t pos = text.find('{', key);
    if (pos != npos)
    {
        ++pos;
        while (true)
        {
            const size_t keyOpen = text.find('"', pos);
            if (keyOpen == npos)
                break;
            const size_t close = text.find('}', pos);
            if (close != npos && close < keyOpen)
                break;
            const size_t keyClose = text.find('"', keyOpen + 1);
            if (keyClose == npos)
                break;
            bool outside = false;
            const long id = readDecimal(text.substr(keyOpen + 1, keyClose - keyOpen - 1).c_str(), kLargestId, outside);
            const size_t colon = text.find(':', keyClose + 1);
            if (colon == npos)
                break;
            const size_t valueOpen = text.find('"', colon + 1);
            if (valueOpen == npos)
                break;
            std::string value;
            size_t i = valueOpen + 1;
            for (; i < text.size() && text[i] != '"'; ++i)
            {
                if (text[i] == '\\' && i + 1 < text.size())
                    ++i;
                value += text[i];
            }
            if (i >= text.size())
                break; // the value's closing quote is missing
            if (!outside && id >= 0)
            {
                if (phones.size() < static_cast<size_t>(id) + 1)
                    phones.resize(static_cast<size_t>(id) + 1);
                phones[static_cast<size_t>(id)] = std::move(value);
            }
            pos = i + 1;
        }
    }

    // A blank beyond int range would wrap onto some other id and silence that
    // phone; such a file is refused whole.
    int blank = vocab.blank;
    const size_t blankKey = text.find("\"blank\"");
    if (blankKey != npos)
    {
        const size_t colon = text.find(':', blankKey);
        if (colon != npos)
        {
            bool outside = false;
            blank = static_cast<int>(readDecimal(text.c_str() + colon + 1, INT_MAX, outside));
            if (outside)
                return false;
        }
    }
    vocab.phones = std::move(phones);
    vocab.blank = blank;
    return !vocab.phones.empty();
}

} // namespace voice
