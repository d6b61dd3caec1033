/*
 * Joins the spectrum strip to the tone card through two callbacks, one drawing and one taking
 * presses; both refer to the same measures, so a press shows in the next drawing, and calling
 * again replaces both.
 */
#include "editor/ToneCardWiring.h"

#include "views/ToneCard.h"

void showToneCardIn(SpectrumStrip& strip, LaneMeasures& measures)
{
    strip.drawToneCard = [&measures](juce::Graphics& g, const TimeAxis& axis, const TimeAnchors& anchors,
                                     juce::Rectangle<float> area, juce::Point<float> pointer) {
        return drawToneComparison(measures, ToneCardView { axis, anchors }, g, area.getX(), area.getY(),
                                  area.getWidth(), area.getHeight(), pointer.x, pointer.y);
    };
    strip.pressToneCard = [&measures](const SpectrumStrip::CardButtons& buttons, juce::Point<float> p) {
        return clickToneCard(measures, buttons, p);
    };
}
