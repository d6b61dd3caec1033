#pragma once

// The first piece of our own ARA model: the roles a plug-in instance can be
// bound in by an ARA document, as the processor sees them. No ARA SDK or ARA
// host exists here; the model is written from what the processor expects of
// it and keeps the names of JUCE's ARA glue, so that on a platform with the
// SDK the glue can take its place.
//
// An instance is bound at most once, in any of three roles: playback renderer
// (it plays the document's regions), editor renderer (it plays what the
// editor previews) and editor view (it shows the document's selection). Until
// it is bound every getter answers null and the preparation calls do nothing.
//
// Threads: the getters are [[ any_thread ]] once binding is over (the binding
// happens before the host processes); prepare and release run where the host
// calls prepareToPlay and releaseResources.

#include <juce_audio_processors/juce_audio_processors.h>

/** A renderer an instance may be bound as. */
class ARARenderer
{
public:
    virtual ~ARARenderer() = default;

    /** The host's processing set-up, passed on from prepareToPlay. */
    virtual void prepareToPlay(double sampleRate, int maximumSamplesPerBlock, int numChannels,
                               juce::AudioProcessor::ProcessingPrecision precision)
    {
        juce::ignoreUnused(sampleRate, maximumSamplesPerBlock, numChannels, precision);
    }

    /** Passed on from releaseResources. */
    virtual void releaseResources() {}
};

class ARAPlaybackRenderer : public ARARenderer
{};

class ARAEditorRenderer : public ARARenderer
{};

class ARAEditorView
{
public:
    virtual ~ARAEditorView() = default;
};

class AudioProcessorARAExtension
{
public:
    virtual ~AudioProcessorARAExtension() = default;

    ARAPlaybackRenderer* getPlaybackRenderer() const noexcept { return playbackRenderer; }
    ARAEditorRenderer* getEditorRenderer() const noexcept { return editorRenderer; }
    ARAEditorView* getEditorView() const noexcept { return editorView; }

    /** Bound in at least one role. */
    bool isBoundToARA() const noexcept
    {
        return playbackRenderer != nullptr || editorRenderer != nullptr || editorView != nullptr;
    }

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

    /** The binding: the document hands the instance its roles once. */
    void bindToARA(ARAPlaybackRenderer* playback, ARAEditorRenderer* editor, ARAEditorView* view) noexcept
    {
        playbackRenderer = playback;
        editorRenderer = editor;
        editorView = view;
        didBindToARA();
    }

private:
    ARAPlaybackRenderer* playbackRenderer = nullptr;
    ARAEditorRenderer* editorRenderer = nullptr;
    ARAEditorView* editorView = nullptr;
};
