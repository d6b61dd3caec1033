#pragma once

// What the window's header says about an update: the notice's text, its
// tooltip and whether it shows, from the Updater's state. The editor owns the
// button and calls this on every change message of the Updater.
//
// Threads: [[ message_thread ]].

#include "updater/Updater.h"

struct UpdateNotice
{
    juce::String text; // empty: the notice is hidden
    juce::String tooltip;

    bool isVisible() const noexcept { return text.isNotEmpty(); }
};

/** The notice for a state, the release's version and the last error. */
UpdateNotice updateNoticeFor(int state, const juce::String& version, const juce::String& error);

/** The notice for the updater's present state (copies taken under its lock). */
UpdateNotice updateNoticeFor(const Updater& updater);
