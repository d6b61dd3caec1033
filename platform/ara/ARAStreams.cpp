/*
 * Plays the host's archive streams from memory and maps archived IDs to current modifications.
 * Reads and writes check their whole range before copying, so a failure moves no bytes and leaves
 * the position alone.
 */
#include "platform/ara/ARAStreams.h"

#include <algorithm>
#include <cstring>

// `archive` is declared before `totalLength`, so its size is already known here.
ARAInputStream::ARAInputStream(juce::MemoryBlock archiveBytes, int64_t reportedLength)
    : archive(std::move(archiveBytes)),
      totalLength(reportedLength >= 0 ? reportedLength : static_cast<int64_t>(archive.getSize()))
{}

int ARAInputStream::read(void* destBuffer, int maxBytesToRead)
{
    const int64_t count = std::min<int64_t>(std::max(maxBytesToRead, 0), totalLength - position);
    if (count <= 0)
        return 0;
    // The host reads [position, position + count) or fails the whole read.
    const bool beyondHeld = position + count > static_cast<int64_t>(archive.getSize());
    // Reaching `failFrom` exactly is still fine: with 8, a read of 4 bytes from 4 succeeds, one of
    // 5 fails.
    const bool injected = failFrom >= 0 && position + count > failFrom;
    if (beyondHeld || injected)
    {
        // Nothing resets this flag; it tells a failed read from the end of the stream, as both
        // return 0.
        failure = true;
        return 0;
    }
    std::memcpy(destBuffer, static_cast<const char*>(archive.getData()) + position, static_cast<size_t>(count));
    position += count;
    return static_cast<int>(count);
}

bool ARAInputStream::setPosition(juce::int64 newPosition)
{
    if (newPosition < 0 || newPosition > totalLength)
        return false;
    position = newPosition;
    return true;
}

bool ARAOutputStream::write(const void* dataToWrite, size_t numberOfBytes)
{
    const auto size = static_cast<int64_t>(data.getSize());
    if (failFrom >= 0 && size + static_cast<int64_t>(numberOfBytes) > failFrom)
        return false;
    data.append(dataToWrite, numberOfBytes);
    return true;
}

ARAAudioModification*
ARARestoreObjectsFilter::getAudioModificationToRestoreStateWithID(const std::string& archivedId) const
{
    // Two steps: archived ID to current ID, then a search of every source for the modification
    // that bears it now.
    const auto found = currentIds.find(archivedId);
    if (found == currentIds.end())
        return nullptr;
    for (const auto& source : document->getAudioSources())
        for (const auto& modification : source->getAudioModifications())
            if (modification->getPersistentID() == found->second)
                return modification.get();
    return nullptr;
}
