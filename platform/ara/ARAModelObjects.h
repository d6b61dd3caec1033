#pragma once

#include "platform/ara/ARAContentUpdateScopes.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

/*
    The objects of an ARA document as the plug-in sees them: audio sources
    (the host's audio files or recordings), audio modifications (one edit
    state of a source, the thing the plug-in keeps its work under, named by a
    persistent ID that survives saving), region sequences (the host's
    tracks) and playback regions (a stretch of a modification placed on a
    sequence's timeline).

    Ownership follows the document: the document owns its sources and
    sequences, a source owns its modifications, a modification owns its
    regions. Only the document controller creates, changes and destroys them
    (ARADocumentController, on the host's behalf); destroying a source also
    destroys its modifications and their regions, after the source's
    listeners were told.

    Threads: the host edits the document and the plug-in reads it on the
    message thread. Two things are for any thread: whether sample access is
    enabled, and reading samples through an ARAAudioSourceReader, which never
    touches a source that changed its samples or was destroyed (the reader
    is told first and waits for no read in progress; ARAAudioSourceReader.h).
*/

class ARADocument;
class ARADocumentController;
class ARAAudioSource;
class ARAAudioModification;
class ARARegionSequence;
class ARAPlaybackRegion;

/** Told of changes to an audio source. [[ message_thread ]] */
class ARAAudioSourceListener
{
public:
    virtual ~ARAAudioSourceListener() = default;

    /** The source's content changed; `scopes` says whether the samples did. */
    virtual void doUpdateAudioSourceContent(ARAAudioSource* source, ARAContentUpdateScopes scopes)
    {
        juce::ignoreUnused(source, scopes);
    }

    /** The source is about to be destroyed, with its modifications and regions. */
    virtual void willDestroyAudioSource(ARAAudioSource* source) { juce::ignoreUnused(source); }
};

/** A source's audio as the host gives it: format and the host's read call. */
struct ARAAudioSourceSamples
{
    /** The host's read: `count` samples of every channel from `start`
        (0 <= start, start + count <= sampleCount) into `channels`, one
        pointer per channel of the source, any of them null to skip that
        channel. False when the host could not read them. [[ any_thread ]] */
    using Read = std::function<bool(int64_t start, int count, float* const* channels)>;

    double sampleRate = 44100.0; ///< Hz; a host may give 0 for a source it cannot describe
    int channelCount = 1;
    int64_t sampleCount = 0;
    Read read; ///< empty: every read fails
};

class ARAAudioSource
{
public:
    ~ARAAudioSource();

    /** The host's name for it; empty when it gave none. */
    const juce::String& getName() const noexcept { return name; }
    const std::string& getPersistentID() const noexcept { return persistentID; }
    double getSampleRate() const;
    int getChannelCount() const;
    int64_t getSampleCount() const;

    /** The host allows reading the samples now. [[ any_thread ]] */
    bool isSampleAccessEnabled() const noexcept { return sampleAccess.load(); }

    ARADocument* getDocument() const noexcept { return document; }
    const std::vector<std::unique_ptr<ARAAudioModification>>& getAudioModifications() const noexcept
    {
        return modifications;
    }

    /** A listener may remove itself (or others) while it is being told. */
    void addListener(ARAAudioSourceListener* listener);
    void removeListener(ARAAudioSourceListener* listener);

    /** Failure injection (tests play the host): the next `reads` reads of
        the samples succeed and every later one fails; -1, never fail.
        [[ any_thread ]] */
    void failReadsAfter(int64_t reads) noexcept { readsBeforeFailure.store(reads); }

    /** Reads samples through the host, as ARAAudioSourceReader does; false
        when the host fails or sample access is off. [[ any_thread ]] */
    bool readHostSamples(int64_t start, int count, float* const* channels) const;

private:
    friend class ARADocumentController;
    friend class ARAAudioSourceReader;

    /** What a reader holds of its source: the source, until it goes stale
        (samples changed, source destroyed). Reads hold `lock` shared; the
        source empties `source` holding it exclusively, which waits for
        reads in progress. */
    struct ReaderLink
    {
        std::shared_mutex lock;
        const ARAAudioSource* source = nullptr;
    };

    ARAAudioSource(ARADocument& document, juce::String name, std::string persistentID, ARAAudioSourceSamples samples,
                   bool sampleAccessEnabled);

    std::shared_ptr<ReaderLink> attachReader() const;
    /** Every reader made so far goes stale. */
    void detachReaders();
    /** Waits until no read through a reader is in progress. */
    void waitForReads();
    std::shared_ptr<const ARAAudioSourceSamples> currentSamples() const;
    /** Calls `tell` on each listener, skipping any removed meanwhile. */
    void callListeners(const std::function<void(ARAAudioSourceListener&)>& tell);

    ARADocument* document;
    juce::String name;
    std::string persistentID;
    mutable std::mutex samplesMutex;
    std::shared_ptr<const ARAAudioSourceSamples> samples; ///< under samplesMutex
    std::atomic<bool> sampleAccess;
    mutable std::atomic<int64_t> readsBeforeFailure { -1 };
    mutable std::mutex readersMutex;
    mutable std::vector<std::weak_ptr<ReaderLink>> readerLinks; ///< under readersMutex
    std::vector<std::unique_ptr<ARAAudioModification>> modifications;
    std::vector<ARAAudioSourceListener*> listeners;

    JUCE_DECLARE_NON_COPYABLE(ARAAudioSource)
};

class ARAAudioModification
{
public:
    ~ARAAudioModification();

    /** The ID the plug-in keeps its work under; survives saving the
        document, and the host may change it. */
    const std::string& getPersistentID() const noexcept { return persistentID; }
    ARAAudioSource* getAudioSource() const noexcept { return source; }
    const std::vector<std::unique_ptr<ARAPlaybackRegion>>& getPlaybackRegions() const noexcept { return regions; }

private:
    friend class ARADocumentController;
    ARAAudioModification(ARAAudioSource& source, std::string persistentID)
        : source(&source), persistentID(std::move(persistentID))
    {}

    ARAAudioSource* source;
    std::string persistentID;
    std::vector<std::unique_ptr<ARAPlaybackRegion>> regions;

    JUCE_DECLARE_NON_COPYABLE(ARAAudioModification)
};

class ARARegionSequence
{
public:
    const juce::String& getName() const noexcept { return name; }
    ARADocument* getDocument() const noexcept { return document; }
    /** Its playback regions, in the order they were placed on it. */
    const std::vector<ARAPlaybackRegion*>& getPlaybackRegions() const noexcept { return regions; }

private:
    friend class ARADocumentController;
    ARARegionSequence(ARADocument& document, juce::String name) : document(&document), name(std::move(name)) {}

    ARADocument* document;
    juce::String name;
    std::vector<ARAPlaybackRegion*> regions;

    JUCE_DECLARE_NON_COPYABLE(ARARegionSequence)
};

class ARAPlaybackRegion
{
public:
    /** Where a region sits (seconds). Playback time is the timeline's;
        modification time is the source's (a modification does not move
        its source's samples). A duration that differs between the two
        means the host stretches the region. */
    struct Properties
    {
        double startInPlaybackTime = 0.0;
        double durationInPlaybackTime = 0.0;
        double startInAudioModificationTime = 0.0;
        double durationInAudioModificationTime = 0.0;
    };

    ARAAudioModification* getAudioModification() const noexcept { return modification; }
    ARARegionSequence* getRegionSequence() const noexcept { return sequence; }

    double getStartInPlaybackTime() const noexcept { return properties.startInPlaybackTime; }
    double getDurationInPlaybackTime() const noexcept { return properties.durationInPlaybackTime; }
    double getEndInPlaybackTime() const noexcept
    {
        return properties.startInPlaybackTime + properties.durationInPlaybackTime;
    }
    double getStartInAudioModificationTime() const noexcept { return properties.startInAudioModificationTime; }
    double getDurationInAudioModificationTime() const noexcept { return properties.durationInAudioModificationTime; }
    double getEndInAudioModificationTime() const noexcept
    {
        return properties.startInAudioModificationTime + properties.durationInAudioModificationTime;
    }

private:
    friend class ARADocumentController;
    ARAPlaybackRegion(ARAAudioModification& modification, ARARegionSequence& sequence, const Properties& properties)
        : modification(&modification), sequence(&sequence), properties(properties)
    {}

    ARAAudioModification* modification;
    ARARegionSequence* sequence;
    Properties properties;

    JUCE_DECLARE_NON_COPYABLE(ARAPlaybackRegion)
};

class ARADocument
{
public:
    ARADocumentController* getDocumentController() const noexcept { return controller; }
    /** In the order the host created them. */
    const std::vector<std::unique_ptr<ARAAudioSource>>& getAudioSources() const noexcept { return sources; }
    /** In document order (the host's track order). */
    const std::vector<std::unique_ptr<ARARegionSequence>>& getRegionSequences() const noexcept { return sequences; }

private:
    friend class ARADocumentController;
    explicit ARADocument(ARADocumentController& controller) : controller(&controller) {}

    ARADocumentController* controller;
    std::vector<std::unique_ptr<ARAAudioSource>> sources;
    std::vector<std::unique_ptr<ARARegionSequence>> sequences;

    JUCE_DECLARE_NON_COPYABLE(ARADocument)
};
