#pragma once

#include "platform/ara/ARAModelObjects.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

/*
    The document archive as the plug-in reads and writes it. The host keeps
    the plug-in's archive inside its project; when it saves, it hands the
    plug-in an output stream to write the archive to, and when it loads, an
    input stream over the archive it kept. Filters make a partial store
    (only some audio modifications, as for a copy into another document) or
    a partial restore (archived IDs mapped onto the document's current
    modifications, as for an import).

    The streams are the host's: their reads and writes can fail (a full
    disk, a damaged project). Tests play the host: an input stream can
    report a total length beyond the bytes it holds, and both streams can be
    told to fail from a given byte on.

    Threads: a stream is used by one thread at a time, the one the host
    stores or restores on.
*/

/** The host's archive, read. A read that fails (beyond the bytes held, or
    from the failure position on) reads nothing and marks the stream
    failed. */
class ARAInputStream : public juce::InputStream
{
public:
    /** Over `archive`; `reportedLength` (-1: the archive's size) is the
        total length the host reports. */
    explicit ARAInputStream(juce::MemoryBlock archive, int64_t reportedLength = -1);

    /** Failure injection: every read that reaches byte `position` fails. */
    void failReadsFrom(int64_t position) noexcept { failFrom = position; }

    /** A read failed. */
    bool failed() const noexcept { return failure; }

    juce::int64 getTotalLength() override { return totalLength; }
    bool isExhausted() override { return position >= totalLength; }
    int read(void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition(juce::int64 newPosition) override;

private:
    juce::MemoryBlock archive;
    int64_t totalLength;
    int64_t position = 0;
    int64_t failFrom = -1;
    bool failure = false;
};

/** The host's archive, written. Writes only append; a write that fails
    writes nothing. */
class ARAOutputStream : public juce::OutputStream
{
public:
    ARAOutputStream() = default;

    /** Failure injection: a write that would reach byte `position` fails. */
    void failWritesFrom(int64_t position) noexcept { failFrom = position; }

    /** What was written. */
    const juce::MemoryBlock& getData() const noexcept { return data; }

    void flush() override {}
    bool setPosition(juce::int64 newPosition) override { return newPosition == getPosition(); }
    juce::int64 getPosition() override { return static_cast<juce::int64>(data.getSize()); }
    bool write(const void* dataToWrite, size_t numberOfBytes) override;

private:
    juce::MemoryBlock data;
    int64_t failFrom = -1;
};

/** A partial store: only these audio modifications are wanted. */
class ARAStoreObjectsFilter
{
public:
    explicit ARAStoreObjectsFilter(std::vector<ARAAudioModification*> modifications)
        : modifications(std::move(modifications))
    {}

    const std::vector<ARAAudioModification*>& getAudioModificationsToStore() const noexcept { return modifications; }

private:
    std::vector<ARAAudioModification*> modifications;
};

/** A partial restore: which current audio modification takes the state
    archived under an ID, if any. */
class ARARestoreObjectsFilter
{
public:
    /** `currentIdForArchivedId`: archived ID -> the persistent ID of the
        modification in `document` that takes its state. */
    ARARestoreObjectsFilter(const ARADocument& document, std::map<std::string, std::string> currentIdForArchivedId)
        : document(&document), currentIds(std::move(currentIdForArchivedId))
    {}

    /** Null when the archived ID is not to be restored, or its modification
        is not in the document. */
    ARAAudioModification* getAudioModificationToRestoreStateWithID(const std::string& archivedId) const;

private:
    const ARADocument* document;
    std::map<std::string, std::string> currentIds;
};
