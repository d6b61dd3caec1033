#include "editor/SorvaneVorizEditor.h"
#include "plugin/TrackDoor.h"

// The processor asks for its window here, so plugin/ never includes the window.
juce::AudioProcessorEditor* createTrackEditor(TrackDoor& door)
{
    return new SorvaneVorizEditor(door);
}
