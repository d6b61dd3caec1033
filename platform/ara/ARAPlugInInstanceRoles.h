#pragma once

#include "platform/ara/ARAModelObjects.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <vector>

/*
    The roles a plug-in instance can be bound in by an ARA document:
    playback renderer (it plays the document's regions the host gives it),
    editor renderer (it plays what the editor previews) and editor view (it
    shows the document's selection). The document controller makes the role
    objects when the host binds an instance (ARADocumentController::bind);
    the instance's ARA extension owns them. Each role knows its document
    controller and is registered with it while it lives; the controller
    takes destroyed regions out of every role.

    Threads: the host changes the roles' regions and selection on the
    message thread, between processing calls; prepareToPlay,
    releaseResources and processBlock run where the host calls the
    processor's.
*/

/** What every role has: the document controller it was made by. */
class ARAInstanceRole
{
public:
    virtual ~ARAInstanceRole();

    /** Null only after the controller went first (a host that broke the
        order: instances go before their document). */
    ARADocumentController* getDocumentController() const noexcept { return controller; }

protected:
    explicit ARAInstanceRole(ARADocumentController& controller);

private:
    friend class ARADocumentController;
    ARADocumentController* controller;

    JUCE_DECLARE_NON_COPYABLE(ARAInstanceRole)
};

/** What a renderer does when the host renders through ARA. */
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

    /** Renders one block of the regions; false when nothing was rendered
        (the default). [[ audio_thread ]] */
    virtual bool processBlock(juce::AudioBuffer<float>& buffer, juce::AudioProcessor::Realtime realtime,
                              const juce::AudioPlayHead::PositionInfo& position) noexcept
    {
        juce::ignoreUnused(buffer, realtime, position);
        return false;
    }
};

/** A renderer with the playback regions the host asked it to play. */
class ARARendererWithRegions : public ARAInstanceRole, public ARARenderer
{
public:
    /** In the order the host added them. */
    const std::vector<ARAPlaybackRegion*>& getPlaybackRegions() const noexcept { return regions; }

    /** Host side: adds a region (once), or takes it out. */
    void addPlaybackRegion(ARAPlaybackRegion* region);
    void removePlaybackRegion(ARAPlaybackRegion* region);

protected:
    using ARAInstanceRole::ARAInstanceRole;

private:
    std::vector<ARAPlaybackRegion*> regions;
};

class ARAPlaybackRenderer : public ARARendererWithRegions
{
public:
    explicit ARAPlaybackRenderer(ARADocumentController& controller) : ARARendererWithRegions(controller) {}
};

class ARAEditorRenderer : public ARARendererWithRegions
{
public:
    explicit ARAEditorRenderer(ARADocumentController& controller) : ARARendererWithRegions(controller) {}
};

/** A stretch of playback time (seconds). */
struct ARAContentTimeRange
{
    double start = 0.0;
    double duration = 0.0;
};

/** What the user selected in the host: regions, region sequences and,
    possibly, a time range. */
class ARAViewSelection
{
public:
    ARAViewSelection() = default;
    ARAViewSelection(std::vector<ARAPlaybackRegion*> regions, std::vector<ARARegionSequence*> sequences,
                     std::optional<ARAContentTimeRange> timeRange)
        : regions(std::move(regions)), sequences(std::move(sequences)), timeRange(timeRange)
    {}

    const std::vector<ARAPlaybackRegion*>& getPlaybackRegions() const noexcept { return regions; }
    const std::vector<ARARegionSequence*>& getRegionSequences() const noexcept { return sequences; }
    /** Null when the selection has no time range. */
    const ARAContentTimeRange* getTimeRange() const noexcept { return timeRange ? &*timeRange : nullptr; }

private:
    friend class ARADocumentController;
    std::vector<ARAPlaybackRegion*> regions;
    std::vector<ARARegionSequence*> sequences;
    std::optional<ARAContentTimeRange> timeRange;
};

class ARAEditorView : public ARAInstanceRole
{
public:
    explicit ARAEditorView(ARADocumentController& controller) : ARAInstanceRole(controller) {}

    const ARAViewSelection& getViewSelection() const noexcept { return selection; }

    /** Host side: the user's selection changed. */
    void notifySelection(ARAViewSelection newSelection) { selection = std::move(newSelection); }

private:
    friend class ARADocumentController;
    ARAViewSelection selection;
};
