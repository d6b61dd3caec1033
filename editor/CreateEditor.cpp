// The one window file that knows the processor: the processor declares
// createEditor, the window defines it, so plugin/ never includes the window.
#include "editor/SorvaneVorizEditor.h"
#include "plugin/SorvaneVorizProcessor.h"

juce::AudioProcessorEditor* SorvaneVorizProcessor::createEditor()
{
    return new SorvaneVorizEditor(*this, *this);
}
