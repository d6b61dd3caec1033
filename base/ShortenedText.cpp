#include "base/ShortenedText.h"

juce::String shortenedText(const juce::String& text, int maxChars)
{
    if (maxChars <= 0)
        return {};
    // (A juce::String counts its characters by walking them: a 16 MiB text
    // is walked once here, and only a short one is built.)
    const int length = text.length();
    if (length <= maxChars)
        return text;
    const int kept = maxChars - 1;
    const int head = kept / 3;
    const int tail = kept - head;
    return text.substring(0, head) + juce::String::charToString(0x2026) + text.substring(length - tail);
}

juce::String shortenedText(const juce::String& text, int maxChars, float budget,
                           const std::function<float(const juce::String&)>& measure)
{
    auto whole = shortenedText(text, maxChars);
    if (measure(whole) <= budget)
        return whole;
    // The longest cut that fits: fewer characters never measure wider.
    int fits = 0, wide = whole.length();
    juce::String best;
    while (wide - fits > 1)
    {
        const int mid = (fits + wide) / 2;
        auto cut = shortenedText(whole, mid);
        if (measure(cut) <= budget)
        {
            fits = mid;
            best = std::move(cut);
        }
        else
            wide = mid;
    }
    return best;
}
