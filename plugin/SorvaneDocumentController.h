#pragma once

#include "platform/ara/ARADocumentController.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

/*
    The plug-in as an ARA document controller: one per ARA document, made
    by the host through the plug-in's ARA factory.

    When the host saves its document, the controller writes the document
    archive "TVAR": one record per vocal track, holding the track's project
    state (the bytes the processor's getStateInformation gives) under the
    persistent IDs of the audio modifications the track plays. When the
    host loads a document, it reads the archive back into `restoredStates`,
    from modification ID to state; a processor bound to the document that
    has no take yet asks stateFor() for its state and restores it.

    The archive, little-endian throughout:
        int32 magic      "TVAR" read as a big-endian number, so the stream
                         begins with the letters reversed, "RAVT"
        int32 version    1
        int32 trackCount
        per track:  int32 idCount, idCount texts (UTF-8 bytes and a 0),
                    int64 stateSize, stateSize bytes of project state
    A reader takes at most 100,000 tracks and 100,000 IDs per track, state
    sizes up to 2^31 bytes, and only IDs of printable ASCII (space to
    tilde); an ID it cannot use is skipped, the rest of its track still read.

    An archive of a newer version is never parsed: it is kept whole in
    `keptArchive` and written back byte for byte, so that opening and saving
    a project in this older build loses nothing of it. This build then never
    writes over it: a track this build worked on stays in the instance's own
    state (which the host saves with the project too), and the log says so.

    Restored states that no bound instance claims are written back as they
    came (while their modifications are still in the document), so a track
    whose instance was never opened keeps its work.

    Threads: the host's store and restore calls run on whatever thread the
    host makes them on; stateFor and keepsNewerArchive on the message
    thread. The restored table and the kept archive are guarded by one
    mutex, and the bound processors are reached through the controller map,
    under its lock (AraControllerMap.h).
*/

/** One track of the archive while storing. */
struct ArchiveTrack
{
    std::vector<std::string> ids; ///< audio-modification persistent IDs: sorted, unique, none empty
    juce::MemoryBlock state;      ///< the track's project state
};

/** A bound instance's claim on a track, as the store weighs it. */
struct ArchiveClaim
{
    std::vector<std::string> ids; ///< the IDs of its regions: sorted, unique, none empty
    bool windowOpen = false;      ///< its plug-in window is open
    int64_t requestNumber = 0;    ///< its lead render's request number (how much was edited)
    size_t instance = 0;          ///< which instance claims (the caller's index)
};

class SorvaneDocumentController : public ARADocumentControllerSpecialisation
{
public:
    /** "TVAR" read as a big-endian 32-bit number (written little-endian). */
    static constexpr int32_t archiveMagic = 0x54564152;
    static constexpr int32_t archiveVersion = 1;
    static constexpr int32_t maxTracks = 100000;
    static constexpr int32_t maxIdsPerTrack = 100000;
    static constexpr int64_t maxStateBytes = int64_t(1) << 31;

    SorvaneDocumentController() = default;
    ~SorvaneDocumentController() override;

    /** The restored state of the first of the IDs [first, last), in that
        order, that the archive held; null when none did. All IDs of one
        archived track share one block. [[ any_thread ]] */
    std::shared_ptr<juce::MemoryBlock> stateFor(const std::string* first, const std::string* last) const;

    /** The document's archive is a newer version's, kept whole. [[ any_thread ]] */
    bool keepsNewerArchive() const;

    /** One claim per distinct ID list, in the order first claimed: of two
        claims on the same IDs the one with the open window wins when only
        one has a window, otherwise the later one only with a greater
        request number. */
    static std::vector<ArchiveClaim> chooseTracks(const std::vector<ArchiveClaim>& claims);

protected:
    bool doRestoreObjectsFromStream(ARAInputStream& input, const ARARestoreObjectsFilter* filter) override;
    bool doStoreObjectsToStream(ARAOutputStream& output, const ARAStoreObjectsFilter* filter) override;
    ARAPlaybackRenderer* doCreatePlaybackRenderer() override;

private:
    /** The restore itself; doRestoreObjectsFromStream turns an allocation
        failure of it into a failed restore (a DAW opening a damaged project
        must not be brought down). */
    bool restoreArchive(ARAInputStream& input, const ARARestoreObjectsFilter* filter);

    /** The tracks of the bound instances whose IDs are wanted (all when
        `wanted` is null), with their states. */
    std::vector<ArchiveTrack> instanceTracks(const std::vector<std::string>* wanted);

    mutable std::mutex archiveMutex;
    /** Read from the archive, by modification ID; only grows. Under archiveMutex. */
    std::map<std::string, std::shared_ptr<juce::MemoryBlock>> restoredStates;
    /** A newer version's archive, whole (magic, version, the rest); empty
        when none. Under archiveMutex. */
    juce::MemoryBlock keptArchive;

    JUCE_DECLARE_NON_COPYABLE(SorvaneDocumentController)
};

/** The playback renderer an instance gets: it renders nothing itself, the
    processor's own processBlock plays the regions. */
class SorvanePlaybackRenderer : public ARAPlaybackRenderer
{
public:
    explicit SorvanePlaybackRenderer(ARADocumentController& controller) : ARAPlaybackRenderer(controller) {}

    /** True, leaving the buffer as it is. */
    bool processBlock(juce::AudioBuffer<float>& buffer, juce::AudioProcessor::Realtime realtime,
                      const juce::AudioPlayHead::PositionInfo& position) noexcept override;
};

/** The plug-in's ARA factory: what it tells the host and how the host makes
    document controllers. Built once per process; every call logs the
    host's request. [[ any_thread ]] */
const ARAFactory* createARAFactory();
