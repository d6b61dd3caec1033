#include "voicelib/phones/PhoneVocab.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace voice
{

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
    vocab.phones.clear();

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
            const int id = std::atoi(text.substr(keyOpen + 1, keyClose - keyOpen - 1).c_str());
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
            if (id >= 0 && id <= 100000)
            {
                if (vocab.phones.size() < static_cast<size_t>(id) + 1)
                    vocab.phones.resize(static_cast<size_t>(id) + 1);
                vocab.phones[static_cast<size_t>(id)] = std::move(value);
            }
            pos = i + 1;
        }
    }

    const size_t blank = text.find("\"blank\"");
    if (blank != npos)
    {
        const size_t colon = text.find(':', blank);
        if (colon != npos)
            vocab.blank = std::atoi(text.c_str() + colon + 1);
    }
    return !vocab.phones.empty();
}

} // namespace voice
