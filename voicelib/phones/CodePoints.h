#pragma once

// UTF-8 and code points for the syllable rules, which work letter by letter.
// Decoding is lenient on purpose: recognised words and phone texts come from
// models and files, and a stray byte must cost a letter, never a failure.

#include <string>

namespace voice
{

/** Decodes UTF-8: a lead byte starts a 2-, 3- or 4-byte sequence whose next
    bytes give their low six bits unchecked (a sequence cut off by the end uses
    the bytes present); stray continuation bytes and 0xF8.. are skipped. */
std::u32string toCodePoints(const std::string& text);

/** Encodes each code point in standard UTF-8 (1 to 4 bytes). */
std::string toUtf8(const std::u32string& text);

/** Lower-cases Latin (basic, Latin-1, Latin Extended-A), Greek and Cyrillic
    capitals; every other code point stays as it is. */
std::u32string lowerCodePoints(const std::u32string& text);

} // namespace voice
