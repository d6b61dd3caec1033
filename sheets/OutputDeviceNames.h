#pragma once

#include <juce_core/juce_core.h>

/** The output device names of the system as the plug-in's own output device
    finds them: every audio device type JUCE has here (ALSA, and JACK where
    it runs) scans for devices and lists its outputs, in order, a name
    already listed skipped. It may list nothing (no sound card, no access).
    Opens no device. [[ message_thread ]] */
juce::StringArray systemOutputDeviceNames();
