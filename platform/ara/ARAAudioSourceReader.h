#pragma once

#include "platform/ara/ARAModelObjects.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/*
    Reads an audio source's samples through the host, as any
    juce::AudioFormatReader reads a file: 32-bit float samples at the
    source's rate, channel count and length as they were when the reader was
    made.

    A reader goes stale for good when its source's samples change or the
    source is destroyed; while the host has sample access switched off it
    reads nothing either. A stale reader never touches its source again, and
    the source waits for a read in progress before it changes or goes, so a
    reader may outlive its source. isValid() tells; a read through a reader
    that is not valid, or one the host fails, returns false with the samples
    cleared. Samples outside the source's length read as silence.

    Threads: made and destroyed on the message thread (or wherever the
    document is edited); readSamples and isValid on any thread, one read at
    a time per reader.
*/
class ARAAudioSourceReader : public juce::AudioFormatReader
{
public:
    explicit ARAAudioSourceReader(ARAAudioSource* source);

    /** The source is still there with the samples the reader was made for,
        and the host allows reading them. [[ any_thread ]] */
    bool isValid() const;

    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override;

private:
    std::shared_ptr<ARAAudioSource::ReaderLink> link;

    JUCE_DECLARE_NON_COPYABLE(ARAAudioSourceReader)
};
