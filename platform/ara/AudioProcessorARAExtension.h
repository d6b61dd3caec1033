#pragma once

// The processor's side of our own ARA model: the roles a plug-in instance
// can be bound in by an ARA document, as the processor sees them. No ARA
// SDK or ARA host exists here; the model is written from what the processor
// expects of it and keeps the names of JUCE's ARA glue, so that on a
// platform with the SDK the glue can take its place.
//
// An instance is bound at most once, in any of three roles: playback
// renderer (it plays the document's regions), editor renderer (it plays
// what the editor previews) and editor view (it shows the document's
// selection). The host binds it through its document controller
// (ARADocumentController::bind), which makes the role objects; the
// extension owns them from then on, so an instance must go before its
// document controller (as ARA requires of hosts). Until it is bound every
// getter answers null and the preparation calls do nothing.
//
// Threads: the getters are [[ any_thread ]] once binding is over (the
// binding happens before the host processes); prepare and release run where
// the host calls prepareToPlay and releaseResources.

#include "platform/ara/ARADocumentController.h"
#include "platform/ara/ARAPlugInInstanceRoles.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class AudioProcessorARAExtension
{
public:
    virtual ~AudioProcessorARAExtension() = default;

    ARAPlaybackRenderer* getPlaybackRenderer() const noexcept { return playbackRenderer.get(); }
    ARAEditorRenderer* getEditorRenderer() const noexcept { return editorRenderer.get(); }
    ARAEditorView* getEditorView() const noexcept { return editorView.get(); }

    /** Bound to a document controller (in any roles, none included). */
    bool isBoundToARA() const noexcept { return boundController != nullptr; }

    /** Host side, through ARADocumentController::bind: makes the role
        objects on `controller` for the `roles` bits (ARAInstanceRoles; none
        is allowed) and calls didBindToARA. False, changing nothing, when
        already bound. */
    bool bindToARA(ARADocumentController& controller, uint32_t roles);

protected:
    /** Called once the instance was bound (in whichever roles). */
    virtual void didBindToARA() noexcept {}

    /** Prepares the bound renderers; false when not bound. */
    bool prepareToPlayForARA(double sampleRate, int samplesPerBlock, int numChannels,
                             juce::AudioProcessor::ProcessingPrecision precision)
    {
        if (playbackRenderer != nullptr)
            playbackRenderer->prepareToPlay(sampleRate, samplesPerBlock, numChannels, precision);
        if (editorRenderer != nullptr)
            editorRenderer->prepareToPlay(sampleRate, samplesPerBlock, numChannels, precision);
        return isBoundToARA();
    }

    /** Releases the bound renderers; false when not bound. */
    bool releaseResourcesForARA()
    {
        if (playbackRenderer != nullptr)
            playbackRenderer->releaseResources();
        if (editorRenderer != nullptr)
            editorRenderer->releaseResources();
        return isBoundToARA();
    }

private:
    ARADocumentController* boundController = nullptr;
    std::unique_ptr<ARAPlaybackRenderer> playbackRenderer;
    std::unique_ptr<ARAEditorRenderer> editorRenderer;
    std::unique_ptr<ARAEditorView> editorView;
};
