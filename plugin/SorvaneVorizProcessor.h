#pragma once

#include "plugin/Log.h"
#include "plugin/TempoMap.h"

#include <juce_audio_processors/juce_audio_processors.h>

/*
    The plug-in instance as the host sees it: one per plug-in instance.

    Threads: constructed and destroyed on the host's thread (normally the
    message thread); processBlock runs on the host's audio thread; the fixed
    overrides and the state calls run wherever the host calls them; settings
    changes arrive on the message thread.

    An instance joins the Instances registry for its whole life and reads the
    starting values of a new project from the settings store.

    The audio path passes the input through unchanged until the rendered voice
    is played in its place.
*/
class SorvaneVorizProcessor : public juce::AudioProcessor, private juce::ChangeListener
{
public:
    SorvaneVorizProcessor();
    ~SorvaneVorizProcessor() override;

    const juce::String getName() const override { return "Sorvane Voriz"; }

    /** [[ message_thread ]] Stores the rate and block size. */
    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}

    /** [[ audio_thread ]] No locks, no allocation. */
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    /** Mono in with mono out, or stereo in with stereo out; nothing else. */
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    /** [[ any_thread ]] Keeps the cleaned DAW track name when the host gives one. */
    void updateTrackProperties(const TrackProperties& properties) override;

    /** The DAW track name without a leading "<digits>" tag or a trailing
        bracketed identifier of 32 or more hex digits and dashes. */
    static juce::String cleanTrackName(const juce::String& name);

    juce::String getTrackName() const;

    /** The host parameter "tavrolink": the link pairing number / 100,000, so
        that the DAW saves it with the project. */
    juce::AudioParameterFloat* linkParameter = nullptr;

    /** [[ any_thread ]] One line in the log, skipped when it repeats this
        instance's previous line. */
    void log(const juce::String& message) { logForInstance(this, lastLogLine, message); }

    /** Project values a new project starts from (the "new…" and "midi…"
        settings); the project state then keeps its own. */
    std::atomic<bool> midiSnap { false }, midiBend { false }, midiVelocity { true };
    std::atomic<bool> followPlayhead { true }, spectrumShown { false };

    /** Audition values that follow the settings store. */
    std::atomic<bool> auditionHold { true };
    std::atomic<float> auditionClickGain { 1.0f };

    TempoMap tempoMap;

    /** 32 lowercase hex digits, random per instance. */
    const juce::String instanceId;

    /** Set false first thing in the destructor; every lambda posted to another
        thread holds a copy and does nothing once it reads false. */
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);

private:
    /** [[ message_thread ]] The audition values follow the settings store. */
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    LastLogLine lastLogLine;
    mutable juce::SpinLock trackNameLock;
    juce::String trackName;

    double lastSampleRate = 0.0;
    int lastBlockSize = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SorvaneVorizProcessor)
};
