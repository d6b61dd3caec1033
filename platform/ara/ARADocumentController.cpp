/*
 * Builds, edits and tears down the object tree of one ARA document, and hands role objects to
 * plug-in instances. The document owns sources and region sequences, a source owns its
 * modifications, and a modification owns its regions; sequences, renderers and editor selections
 * hold plain pointers to regions. Each destroy call therefore removes those plain pointers before
 * it deletes the region. Role objects enter themselves in the controller's list when constructed
 * and leave it when destroyed, and that list is how a dying region is found in them.
 */
#include "platform/ara/ARADocumentController.h"

#include "platform/ara/AudioProcessorARAExtension.h"

#include <algorithm>

namespace
{

// Deletes the object whose address matches, since the vector holds the owning pointer. The address
// is only compared, and an object not in the list changes nothing.
template <typename T, typename P>
void eraseOwned(std::vector<std::unique_ptr<T>>& owned, const P* object)
{
    std::erase_if(owned, [object](const std::unique_ptr<T>& o) { return o.get() == object; });
}

} // namespace

//==============================================================================
ARAInstanceRole::ARAInstanceRole(ARADocumentController& c) : controller(&c)
{
    controller->registerRole(*this);
}

ARAInstanceRole::~ARAInstanceRole()
{
    // The pointer is null when the document controller was destroyed before this role; there is
    // then no list left to leave.
    if (controller != nullptr)
        controller->unregisterRole(*this);
}

void ARARendererWithRegions::addPlaybackRegion(ARAPlaybackRegion* region)
{
    // Null and repeated regions are ignored, so a region is listed at most once.
    if (region != nullptr && std::find(regions.begin(), regions.end(), region) == regions.end())
        regions.push_back(region);
}

void ARARendererWithRegions::removePlaybackRegion(ARAPlaybackRegion* region)
{
    std::erase(regions, region);
}

//==============================================================================
ARADocumentController::ARADocumentController(ARADocumentControllerSpecialisation& s)
    : specialisation(s), document(*this)
{}

ARADocumentController::~ARADocumentController()
{
    // A host must unbind its instances first; roles still alive keep a null
    // controller rather than a dangling one.
    jassert(roles.empty());
    for (auto* role : roles)
        role->controller = nullptr;
    // With the list empty, the teardown below no longer reaches into any role.
    roles.clear();
    // Sources go before sequences: destroying a source's regions also edits the sequence each
    // region lies on, so the sequences must still exist.
    while (!document.sources.empty())
        destroyAudioSource(document.sources.back().get());
    document.sequences.clear();
}

void ARADocumentController::unregisterRole(ARAInstanceRole& role)
{
    std::erase(roles, &role);
}

void ARADocumentController::forgetRegion(const ARAPlaybackRegion* region)
{
    // The role and sequence lists hold non-const pointers; the cast only lets the address be
    // compared with theirs.
    auto* r = const_cast<ARAPlaybackRegion*>(region);
    for (auto* role : roles)
    {
        if (auto* renderer = dynamic_cast<ARARendererWithRegions*>(role))
            renderer->removePlaybackRegion(r);
        if (auto* view = dynamic_cast<ARAEditorView*>(role))
            std::erase(view->selection.regions, r);
    }
    // Reads the region itself to find its sequence, so this function has to run while the region
    // is still alive.
    std::erase(region->getRegionSequence()->regions, r);
}

void ARADocumentController::destroyRegionsOf(ARAAudioModification& modification)
{
    // Every region is taken out of the roles and its sequence first; the clear that follows
    // deletes them all.
    for (const auto& region : modification.regions)
        forgetRegion(region.get());
    modification.regions.clear();
}

//==============================================================================
ARAAudioSource* ARADocumentController::createAudioSource(juce::String name, std::string persistentID,
                                                         ARAAudioSourceSamples samples, bool sampleAccessEnabled)
{
    // The vector holds pointers, so the returned address stays valid while other sources come and
    // go, until this one is destroyed.
    document.sources.push_back(
        std::unique_ptr<ARAAudioSource>(new ARAAudioSource(document, std::move(name), std::move(persistentID),
                                                           std::move(samples), sampleAccessEnabled)));
    return document.sources.back().get();
}

void ARADocumentController::updateAudioSourceContent(ARAAudioSource* source, ARAContentUpdateScopes scopes,
                                                     std::optional<ARAAudioSourceSamples> newSamples)
{
    if (scopes.affectSamples())
    {
        // Readers go stale before the audio is replaced, so none of them can return old samples
        // for one block and new ones for the next.
        source->detachReaders();
        if (newSamples)
        {
            // Built before the mutex is taken, which keeps the allocation and the move of the
            // audio out of the locked section.
            auto replacement = std::make_shared<const ARAAudioSourceSamples>(std::move(*newSamples));
            const std::lock_guard<std::mutex> lock(source->samplesMutex);
            source->samples = std::move(replacement);
        }
    }
    // Listeners are called last, so one that reads the source from its callback finds the
    // replacement already in place. They are told even when the samples are unchanged.
    source->callListeners(
        [source, scopes](ARAAudioSourceListener& l) { l.doUpdateAudioSourceContent(source, scopes); });
}

void ARADocumentController::enableAudioSourceSamplesAccess(ARAAudioSource* source, bool enable)
{
    // The flag is cleared before the wait; in the other order a new read could begin after the
    // wait had ended.
    source->sampleAccess.store(enable);
    if (!enable)
        source->waitForReads();
}

void ARADocumentController::destroyAudioSource(ARAAudioSource* source)
{
    // Told first, while the source still has its modifications and regions for the listeners to
    // look at.
    source->callListeners([source](ARAAudioSourceListener& l) { l.willDestroyAudioSource(source); });
    // Readers can outlive the source, so they are cut off from it before any of it is deleted.
    source->detachReaders();
    for (const auto& modification : source->modifications)
        destroyRegionsOf(*modification);
    source->modifications.clear();
    eraseOwned(document.sources, source);
}

ARAAudioModification* ARADocumentController::createAudioModification(ARAAudioSource* source, std::string persistentID)
{
    source->modifications.push_back(
        std::unique_ptr<ARAAudioModification>(new ARAAudioModification(*source, std::move(persistentID))));
    return source->modifications.back().get();
}

void ARADocumentController::updateAudioModificationProperties(ARAAudioModification* modification,
                                                              std::string persistentID)
{
    modification->persistentID = std::move(persistentID);
}

void ARADocumentController::destroyAudioModification(ARAAudioModification* modification)
{
    // Must come before the modification is deleted, or sequences and roles would keep pointers to
    // regions that went with it.
    destroyRegionsOf(*modification);
    eraseOwned(modification->getAudioSource()->modifications, modification);
}

ARARegionSequence* ARADocumentController::createRegionSequence(juce::String name)
{
    document.sequences.push_back(std::unique_ptr<ARARegionSequence>(new ARARegionSequence(document, std::move(name))));
    return document.sequences.back().get();
}

void ARADocumentController::destroyRegionSequence(ARARegionSequence* sequence)
{
    // destroyPlaybackRegion takes the region out of this same list, so the loop asks for the last
    // one afresh each time and ends when the list is empty.
    while (!sequence->regions.empty())
        destroyPlaybackRegion(sequence->regions.back());
    // Editor views can have the sequence itself selected, apart from its regions.
    for (auto* role : roles)
        if (auto* view = dynamic_cast<ARAEditorView*>(role))
            std::erase(view->selection.sequences, sequence);
    eraseOwned(document.sequences, sequence);
}

ARAPlaybackRegion* ARADocumentController::createPlaybackRegion(ARAAudioModification* modification,
                                                               ARARegionSequence* sequence,
                                                               const ARAPlaybackRegion::Properties& properties)
{
    // The modification owns the region and the sequence only refers to it. Both entries are
    // needed: destroying a modification finds its regions through the first, destroying a sequence
    // through the second.
    modification->regions.push_back(
        std::unique_ptr<ARAPlaybackRegion>(new ARAPlaybackRegion(*modification, *sequence, properties)));
    auto* region = modification->regions.back().get();
    sequence->regions.push_back(region);
    return region;
}

void ARADocumentController::updatePlaybackRegionProperties(ARAPlaybackRegion* region,
                                                           const ARAPlaybackRegion::Properties& properties)
{
    region->properties = properties;
}

void ARADocumentController::destroyPlaybackRegion(ARAPlaybackRegion* region)
{
    // Comes before the erase, which deletes the region that forgetRegion still has to read.
    forgetRegion(region);
    eraseOwned(region->getAudioModification()->regions, region);
}

//==============================================================================
bool ARADocumentController::storeObjectsToStream(ARAOutputStream& output, const ARAStoreObjectsFilter* filter)
{
    // Saving does not clear the data-changed flag here; notifyModelUpdates does that.
    return specialisation.doStoreObjectsToStream(output, filter);
}

bool ARADocumentController::restoreObjectsFromStream(ARAInputStream& input, const ARARestoreObjectsFilter* filter)
{
    return specialisation.doRestoreObjectsFromStream(input, filter);
}

bool ARADocumentController::bind(AudioProcessorARAExtension& instance, uint32_t roleBits)
{
    return instance.bindToARA(*this, roleBits);
}

std::unique_ptr<ARAPlaybackRenderer> ARADocumentController::makePlaybackRenderer()
{
    // Ownership of the raw pointer starts here, so an override must return a fresh object that
    // nothing else deletes.
    return std::unique_ptr<ARAPlaybackRenderer>(specialisation.doCreatePlaybackRenderer());
}

std::unique_ptr<ARAEditorRenderer> ARADocumentController::makeEditorRenderer()
{
    return std::unique_ptr<ARAEditorRenderer>(specialisation.doCreateEditorRenderer());
}

std::unique_ptr<ARAEditorView> ARADocumentController::makeEditorView()
{
    return std::unique_ptr<ARAEditorView>(specialisation.doCreateEditorView());
}

//==============================================================================
ARADocumentControllerSpecialisation::ARADocumentControllerSpecialisation()
    : documentController(new ARADocumentController(*this))
{}

// The derived class's part is already gone when the document controller is deleted here, so source
// listeners told during that teardown must not depend on it.
ARADocumentControllerSpecialisation::~ARADocumentControllerSpecialisation() = default;

ARAPlaybackRenderer* ARADocumentControllerSpecialisation::doCreatePlaybackRenderer()
{
    // The new role is given the controller it registers with; an override has to pass the same one
    // for regions to be cleaned out of its role.
    return new ARAPlaybackRenderer(*documentController);
}

ARAEditorRenderer* ARADocumentControllerSpecialisation::doCreateEditorRenderer()
{
    return new ARAEditorRenderer(*documentController);
}

ARAEditorView* ARADocumentControllerSpecialisation::doCreateEditorView()
{
    return new ARAEditorView(*documentController);
}

//==============================================================================
bool AudioProcessorARAExtension::bindToARA(ARADocumentController& controller, uint32_t roles)
{
    // A second bind is refused before anything changes, so the existing controller and roles stay
    // in place.
    if (isBoundToARA())
        return false;
    boundController = &controller;
    // Each bit is tested by itself, so roles can be combined: 5 makes a playback renderer and an
    // editor view but no editor renderer.
    if ((roles & araPlaybackRendererRole) != 0)
        playbackRenderer = controller.makePlaybackRenderer();
    if ((roles & araEditorRendererRole) != 0)
        editorRenderer = controller.makeEditorRenderer();
    if ((roles & araEditorViewRole) != 0)
        editorView = controller.makeEditorView();
    // Called last, so the hook finds the controller and the requested roles already set.
    didBindToARA();
    return true;
}
