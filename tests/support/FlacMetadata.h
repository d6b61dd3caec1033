#pragma once

// A FLAC stream given a large metadata block before its first frame, as a
// tagger's picture or an encoder's padding makes one: JUCE's writer puts its
// frames a few dozen bytes in, while takes from elsewhere often start them
// kilobytes in, so a file cut there holds no frame at all.

#include <juce_core/juce_core.h>

#include <cstdint>

/** `flac` (a FLAC stream from its "fLaC") with a PADDING block appended to
    its metadata, sized so that the first frame starts at byte
    `firstFrameAt`; an empty block when the stream cannot be given one (its
    metadata already reaches that far, or is not whole). */
inline juce::MemoryBlock withMetadataUpTo(const juce::MemoryBlock& flac, size_t firstFrameAt)
{
    const auto* data = static_cast<const uint8_t*>(flac.getData());
    const size_t size = flac.getSize();
    size_t at = 4;
    size_t lastHeader = 0;
    for (bool last = false; !last;)
    {
        if (at + 4 > size)
            return {};
        last = (data[at] & 0x80) != 0;
        lastHeader = at;
        at += 4 + (static_cast<size_t>(data[at + 1]) << 16 | static_cast<size_t>(data[at + 2]) << 8 | data[at + 3]);
    }
    if (at + 4 > firstFrameAt || at > size)
        return {};
    const size_t padding = firstFrameAt - at - 4;
    juce::MemoryBlock out(data, at);
    static_cast<uint8_t*>(out.getData())[lastHeader] &= 0x7F; // no longer the last block
    const uint8_t header[4] = { 0x81, static_cast<uint8_t>(padding >> 16), static_cast<uint8_t>(padding >> 8),
                                static_cast<uint8_t>(padding) };
    out.append(header, sizeof header);
    juce::MemoryBlock zeros(padding, true);
    out.append(zeros.getData(), zeros.getSize());
    out.append(data + at, size - at);
    return out;
}
