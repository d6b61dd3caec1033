// Paints by flooding the whole clip region with JUCE's named opaque black.
void Window::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black);
}
