// Not a window folder: its colours are not checked.
const auto plotLine = juce::Colour(0xff336699);
