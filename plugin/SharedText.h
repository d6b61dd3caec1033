#pragma once

// A text that one thread replaces while others read it: a juce::String behind
// a spin lock held only for the copy. For names and paths the host or the
// message thread set and any thread may read (never the audio thread: a copy
// may allocate).

#include <juce_core/juce_core.h>

class SharedText
{
public:
    /** [[ any_thread ]] A copy. */
    juce::String get() const
    {
        const juce::SpinLock::ScopedLockType held(lock);
        return text;
    }

    /** [[ any_thread ]] Replaces the text and returns the one it held. */
    juce::String exchange(juce::String replacement)
    {
        {
            const juce::SpinLock::ScopedLockType held(lock);
            std::swap(text, replacement);
        }
        return replacement;
    }

    void set(juce::String replacement) { exchange(std::move(replacement)); }

private:
    mutable juce::SpinLock lock;
    juce::String text;
};
