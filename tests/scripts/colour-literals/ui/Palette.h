// The one file whose literals are the colours.
inline constexpr unsigned pitchLine = 0xe6ffffff;
inline juce::Colour colour(unsigned argb)
{
    return juce::Colour(argb);
}
