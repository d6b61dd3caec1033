/*
 * Converts between UTF-8 and code points and lower-cases by range arithmetic one code point at a
 * time, so the length in code points stays the same; malformed bytes are dropped or decoded to
 * some value rather than reported.
 */
#include "voicelib/phones/CodePoints.h"

namespace voice
{

std::u32string toCodePoints(const std::string& text)
{
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();)
    {
        const auto lead = static_cast<unsigned char>(text[i++]);
        char32_t cp;
        int following;
        if (lead < 0x80)
        {
            out.push_back(lead);
            continue;
        }
        // The lead byte's high bits give the length and its low bits the top of the value: C3 A9
        // yields 3, then 3 << 6 | 0x29 = 0xE9.
        if ((lead & 0xe0) == 0xc0)
            cp = lead & 0x1f, following = 1;
        else if ((lead & 0xf0) == 0xe0)
            cp = lead & 0x0f, following = 2;
        else if ((lead & 0xf8) == 0xf0)
            cp = lead & 0x07, following = 3;
        else
            continue; // a stray continuation byte, or 0xF8 and above
        // A following byte is consumed whatever it is, so a C3 before a plain letter takes that
        // letter with it.
        for (; following > 0 && i < text.size(); --following)
            cp = cp << 6 | (static_cast<unsigned char>(text[i++]) & 0x3f);
        out.push_back(cp);
    }
    return out;
}

std::string toUtf8(const std::u32string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : text)
    {
        if (cp < 0x80)
            out += static_cast<char>(cp);
        else if (cp < 0x800)
        {
            out += static_cast<char>(0xc0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3f));
        }
        else if (cp < 0x10000)
        {
            out += static_cast<char>(0xe0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        }
        else
        {
            out += static_cast<char>(0xf0 | (cp >> 18 & 0x07));
            out += static_cast<char>(0x80 | (cp >> 12 & 0x3f));
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        }
    }
    return out;
}

std::u32string lowerCodePoints(const std::u32string& text)
{
    std::u32string out = text;
    for (char32_t& c : out)
    {
        // In 0x100..0x137 and 0x14A..0x177 capitals are even, so setting the low bit gives the
        // small letter; in the ranges from 0x139 and 0x179 they are odd, so adding the low bit
        // does (0x141 becomes 0x142). 0xD7 is the multiplication sign, not a letter.
        if ((c >= 0x41 && c <= 0x5a) || (c >= 0xc0 && c <= 0xde && c != 0xd7))
            c += 0x20;
        else if (c == 0x178)
            c = 0xff;
        else if ((c >= 0x100 && c <= 0x137) || (c >= 0x14a && c <= 0x177))
            c |= 1;
        else if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17e))
            c += c & 1;
        else if ((c >= 0x391 && c <= 0x3a9 && c != 0x3a2) || (c >= 0x410 && c <= 0x42f))
            c += 0x20;
        else if (c >= 0x400 && c <= 0x40f)
            c += 0x50;
    }
    return out;
}

} // namespace voice
