/*
 * Gathers the names afresh on each call through a short-lived device manager, scanning every type
 * first, since JUCE lists a type's names only after a scan.
 */
#include "sheets/OutputDeviceNames.h"

#include <juce_audio_devices/juce_audio_devices.h>

juce::StringArray systemOutputDeviceNames()
{
    juce::AudioDeviceManager manager;
    juce::OwnedArray<juce::AudioIODeviceType> types;
    manager.createAudioDeviceTypes(types);
    juce::StringArray names;
    for (auto* type : types)
    {
        type->scanForDevices();
        for (const auto& name : type->getDeviceNames(false))
            names.addIfNotAlreadyThere(name);
    }
    return names;
}
