#include "plugin/TrackDoor.h"

// Until the product's own window stands, a track opens JUCE's generic editor.
juce::AudioProcessorEditor* createTrackEditor(TrackDoor& door)
{
    return new juce::GenericAudioProcessorEditor(door.audioProcessor());
}
