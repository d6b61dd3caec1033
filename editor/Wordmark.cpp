/*
 * Parses an SVG held as a string literal into a drawable, anew on each call, so the caller owns
 * what it gets.
 */
#include "editor/Wordmark.h"

namespace
{
// Four notes of a phrase on a roll, and the sung line gliding through them.
const char* const wordmarkSvg =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64.32158 17" width="64.32158" height="17">
  <g fill="#d2cab8">
    <rect x="0" y="10" width="13" height="3" rx="1.5"/>
    <rect x="17" y="6" width="11" height="3" rx="1.5"/>
    <rect x="32" y="2" width="14" height="3" rx="1.5"/>
    <rect x="50" y="8" width="14.32158" height="3" rx="1.5"/>
  </g>
  <path d="M1 15.5 C6 15.5 9 14 13 14.5 S16 10.5 19 10.5 S26 10 29 10.5 S31 6 35 6.5 S43 6 46 6.5 S48 12.5 52 12.5 S60 12 63.3 12.5"
        fill="none" stroke="#eeeeee" stroke-width="1.2" stroke-linecap="round"/>
</svg>)svg";
} // namespace

std::unique_ptr<juce::Drawable> makeWordmark()
{
    // parseXML gives null on malformed text and createFromSVG needs an element to read, so a
    // broken literal ends in a null result.
    const auto xml = juce::parseXML(juce::String(wordmarkSvg));
    return xml != nullptr ? juce::Drawable::createFromSVG(*xml) : nullptr;
}
