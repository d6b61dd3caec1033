#include "editing/Knob.h"

struct Knob : public juce::Component
{
};

// The value a knob shows, worked out without one.
double knobValue(double x) { return x; }
