#pragma once

#include "platform/ara/ARAHostPlaybackController.h"
#include "platform/ara/ARAModelObjects.h"
#include "platform/ara/ARAPlugInInstanceRoles.h"
#include "platform/ara/ARAStreams.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/*
    The plug-in's side of one ARA document. The host makes one document
    controller per document through the plug-in's ARA factory; the plug-in's
    own class (an ARADocumentControllerSpecialisation) decides what the
    archive holds and which role objects instances get, and owns the
    document controller object that holds the document.

    No ARA host exists here: the host-side calls below (creating and
    changing the document's objects, storing and restoring the archive,
    binding instances, the model update) are what a host's calls come in
    as, and tests play the host through them. Edits take effect and notify
    at once; a real host brackets them in editing cycles, which changes
    nothing the plug-in sees at the message thread's next turn.

    Destroying an object destroys what hangs off it (a source its
    modifications, a modification or sequence its regions) and takes a
    destroyed region out of every renderer and selection; a source's
    listeners are told before anything of it goes.

    Threads: host edits and role changes on the message thread. Store and
    restore on whatever thread the host makes them on. The document data
    changed flag on any thread.
*/

class ARADocumentControllerSpecialisation;
class AudioProcessorARAExtension;

/** The roles the host binds an instance in (a bit each). */
enum ARAInstanceRoles : uint32_t
{
    araPlaybackRendererRole = 1u << 0,
    araEditorRendererRole = 1u << 1,
    araEditorViewRole = 1u << 2,
};

class ARADocumentController
{
public:
    ~ARADocumentController();

    ARADocument* getDocument() noexcept { return &document; }
    const ARADocument* getDocument() const noexcept { return &document; }
    ARADocumentControllerSpecialisation& getSpecialisation() const noexcept { return specialisation; }

    /** The host's transport, or null when the host offers none. */
    ARAHostPlaybackController* getHostPlaybackController() const noexcept { return hostPlaybackController; }

    /** Plug-in side: the document's data changed, so the host should save
        it; the host is told at its next model update. [[ any_thread ]] */
    void setDocumentDataChanged() noexcept { documentDataChanged.store(true); }

    //==============================================================================
    // Host side

    void setHostPlaybackController(ARAHostPlaybackController* controller) noexcept
    {
        hostPlaybackController = controller;
    }

    /** The host's periodic model update: true when the plug-in asked it to
        save the document since the last one (the flag is cleared). */
    bool notifyModelUpdates() noexcept { return documentDataChanged.exchange(false); }

    ARAAudioSource* createAudioSource(juce::String name, std::string persistentID, ARAAudioSourceSamples samples,
                                      bool sampleAccessEnabled = true);
    /** The source's content changed. When `scopes` affect the samples, every
        reader of the source goes stale first and `newSamples`, when given,
        replace the source's audio; then the source's listeners are told. */
    void updateAudioSourceContent(ARAAudioSource* source, ARAContentUpdateScopes scopes,
                                  std::optional<ARAAudioSourceSamples> newSamples = std::nullopt);
    /** Switching access off returns once no read through a reader is in progress. */
    void enableAudioSourceSamplesAccess(ARAAudioSource* source, bool enable);
    void destroyAudioSource(ARAAudioSource* source);

    ARAAudioModification* createAudioModification(ARAAudioSource* source, std::string persistentID);
    /** The host gave the modification another persistent ID. */
    void updateAudioModificationProperties(ARAAudioModification* modification, std::string persistentID);
    void destroyAudioModification(ARAAudioModification* modification);

    ARARegionSequence* createRegionSequence(juce::String name);
    void destroyRegionSequence(ARARegionSequence* sequence);

    ARAPlaybackRegion* createPlaybackRegion(ARAAudioModification* modification, ARARegionSequence* sequence,
                                            const ARAPlaybackRegion::Properties& properties);
    void updatePlaybackRegionProperties(ARAPlaybackRegion* region, const ARAPlaybackRegion::Properties& properties);
    void destroyPlaybackRegion(ARAPlaybackRegion* region);

    /** The host saves: the plug-in writes its archive (all of it, or what
        the filter asks for). */
    bool storeObjectsToStream(ARAOutputStream& output, const ARAStoreObjectsFilter* filter = nullptr);
    /** The host loads: the plug-in reads its archive (all of it, or as the
        filter maps it). */
    bool restoreObjectsFromStream(ARAInputStream& input, const ARARestoreObjectsFilter* filter = nullptr);

    /** Binds an instance in `roles` (ARAInstanceRoles bits), once; false
        when it is bound already. */
    bool bind(AudioProcessorARAExtension& instance, uint32_t roles);

    /** The role objects alive now (made by bind, owned by the instances). */
    const std::vector<ARAInstanceRole*>& getInstanceRoles() const noexcept { return roles; }

private:
    friend class ARADocumentControllerSpecialisation;
    friend class ARAInstanceRole;
    friend class AudioProcessorARAExtension;

    explicit ARADocumentController(ARADocumentControllerSpecialisation& specialisation);

    std::unique_ptr<ARAPlaybackRenderer> makePlaybackRenderer();
    std::unique_ptr<ARAEditorRenderer> makeEditorRenderer();
    std::unique_ptr<ARAEditorView> makeEditorView();

    void registerRole(ARAInstanceRole& role) { roles.push_back(&role); }
    void unregisterRole(ARAInstanceRole& role);
    /** Takes a region that is about to go out of every role. */
    void forgetRegion(const ARAPlaybackRegion* region);
    void destroyRegionsOf(ARAAudioModification& modification);

    ARADocumentControllerSpecialisation& specialisation;
    ARADocument document;
    ARAHostPlaybackController* hostPlaybackController = nullptr;
    std::atomic<bool> documentDataChanged { false };
    std::vector<ARAInstanceRole*> roles;

    JUCE_DECLARE_NON_COPYABLE(ARADocumentController)
};

/** The plug-in's own document controller class derives from this; it owns
    the document controller object. */
class ARADocumentControllerSpecialisation
{
public:
    ARADocumentControllerSpecialisation();
    /** Deletes the document controller, and with it the document. */
    virtual ~ARADocumentControllerSpecialisation();

    ARADocumentController* getDocumentController() const noexcept { return documentController.get(); }

    /** The plug-in's class behind a document controller, or null. */
    template <typename Specialisation>
    static Specialisation* getSpecialisedDocumentController(const ARADocumentController* controller) noexcept
    {
        return controller != nullptr ? dynamic_cast<Specialisation*>(&controller->getSpecialisation()) : nullptr;
    }

protected:
    /** Reads the plug-in's archive; false when it cannot be read. */
    virtual bool doRestoreObjectsFromStream(ARAInputStream& input, const ARARestoreObjectsFilter* filter) = 0;
    /** Writes the plug-in's archive; false when a write failed. */
    virtual bool doStoreObjectsToStream(ARAOutputStream& output, const ARAStoreObjectsFilter* filter) = 0;
    /** The role objects for a newly bound instance, made on the document
        controller (the instance takes ownership). */
    virtual ARAPlaybackRenderer* doCreatePlaybackRenderer();
    virtual ARAEditorRenderer* doCreateEditorRenderer();
    virtual ARAEditorView* doCreateEditorView();

private:
    friend class ARADocumentController;
    std::unique_ptr<ARADocumentController> documentController;

    JUCE_DECLARE_NON_COPYABLE(ARADocumentControllerSpecialisation)
};

/** The API generations of ARA a factory can name (the SDK's constants stand
    in their place where the SDK exists). */
enum class ARAAPIGeneration
{
    ara2_0_Final,
};

/** What the plug-in's ARA factory tells the host, and how the host makes
    and deletes document controllers. A plain record; the host's entry
    point would hand it out. */
struct ARAFactory
{
    ARAAPIGeneration lowestSupportedApiGeneration = ARAAPIGeneration::ara2_0_Final;
    ARAAPIGeneration highestSupportedApiGeneration = ARAAPIGeneration::ara2_0_Final;
    std::string factoryID;
    std::string plugInName;
    std::string manufacturerName;
    std::string informationURL;
    std::string version;
    std::string documentArchiveID;
    std::vector<std::string> compatibleDocumentArchiveIDs;
    std::vector<int> analyzeableContentTypes;
    uint32_t supportedPlaybackTransformationFlags = 0;
    bool supportsStoringAudioFileChunks = false;
    ARADocumentControllerSpecialisation* (*createDocumentController)() = nullptr;
    void (*destroyDocumentController)(ARADocumentControllerSpecialisation*) = nullptr;
};
