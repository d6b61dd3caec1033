// A colour in a comment, juce::Colour(0xff111111), is not drawn.
void paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff111111));
    g.setColour(palette::colour(palette::pitchLine));
    g.setColour(juce::Colours::white.withAlpha(0.5f));
    const juce::Colour shade(0xd9111111);
    line(g, 0xffa4a4a4u);
    g.setColour(juce::Colour::fromRGB(17, 17, 17));
    g.setColour(juce::Colour::fromString("ff111111"));
    g.setColour(juce::Colour(17, 17, 17));
    label.setText("0xffffffff is white", juce::dontSendNotification);
    /* juce::Colours::black, a note
       spread over lines */
    g.setColour(palette::alpha(palette::ink, 0.5f)); // juce::Colours::red
    const auto hsv = juce::Colour::fromHSV(hue, 0.5f, 0.5f, 1.0f);
    const int codePoint = 0x10ffff;
    g.setColour(juce::Colour(static_cast<juce::uint8>(255), 255, 255, alpha));
}
