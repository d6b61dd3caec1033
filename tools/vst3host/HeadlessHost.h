#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

/*
    Loads one VST3 bundle through JUCE's VST3 hosting and drives it without a
    display: description, bus layouts, block-wise playback of a buffer with a
    scripted play head, and state save and restore.

    Threads: load, describe, the state calls and playback are called on the
    message thread (JUCE creates VST3 instances there). Playback hands the
    blocks to a thread of its own, as a DAW's audio callback does, while the
    calling thread keeps the message loop running: the plug-in's timers tick
    and its posted messages arrive during and after playback.
*/
class HeadlessHost
{
public:
    struct Transport
    {
        bool playing = true;
        double startSec = 0.0;
        double tempoBpm = 120.0;
        int meterNumerator = 4;
        int meterDenominator = 4;
        /** 0: the beat position is exact. Otherwise it is counted in whole
            ticks of this many a quarter note, the nearest tick to the
            sample clock, as DAWs that keep their timeline in ticks report
            it (e.g. 1920): a fraction of a tick away from the time. */
        int ticksPerQuarter = 0;
    };

    /** How the buffer is played. */
    struct Playback
    {
        Transport transport;
        enum class Pace
        {
            fast,     ///< real-time processing, the blocks as fast as the plug-in returns
            realTime, ///< one block every block's duration of wall-clock time, as an audio device asks
            offline   ///< an offline bounce: the plug-in is told it runs non-realtime
        };
        Pace pace = Pace::fast;
        /** The buffer is played this many times from the same timeline
            position; the output is the last pass's. */
        int passes = 1;
        /** Between activating the plug-in and the first block the DAW stands
            this long while the message loop runs, as a user presses play a
            moment after a project opens (the plug-in prepares its capture
            there). */
        double leadInSeconds = 0.3;
        /** After every pass the DAW stands this long (no blocks) while the
            message loop runs: time for the plug-in's background work. */
        double standSeconds = 0.0;
        /** Asked while standing; true ends the stand early. */
        std::function<bool()> doneStanding;
    };

    /** Loads the bundle; returns an error text, empty on success. */
    juce::String load(const juce::File& bundle, double sampleRate, int blockSize);

    /** Closes the instance and makes a new one of the same plug-in, as a DAW
        does when a project is closed and opened again; an error text, empty
        on success. */
    juce::String reopen();

    juce::AudioPluginInstance& plugin() { return *instance; }
    const juce::PluginDescription& description() const { return desc; }

    /** Offers a main-bus layout; true when the plug-in takes it. */
    bool tryLayout(const juce::AudioChannelSet& in, const juce::AudioChannelSet& out);
    bool tryLayoutWithoutInput(const juce::AudioChannelSet& out);

    /** What the plug-in's processing did with memory, counted per block on
        the processing thread (see AllocationCounter.h). */
    struct Allocations
    {
        uint64_t allocations = 0; ///< over the counted blocks
        uint64_t frees = 0;
        int blocksCounted = 0;    ///< every block but the first
        int blocksAllocating = 0; ///< blocks with at least one allocation or free
    };

    /** Prepares the plug-in and plays `audio` through it in blocks of the
        prepared size (the last may be shorter). The buffer is processed in
        place; its channel count must match the plug-in's outputs. Returns
        what the processing allocated (zeros where counting is not
        available); an offline bounce may allocate. */
    Allocations process(juce::AudioBuffer<float>& audio, const Playback& playback);

    /** Activates the plug-in at the loaded rate and block size, as a DAW does
        once a project is open (process() does it again before playing). */
    void prepare(bool offline = false);

    /** Playback by steps, as the window's tests drive it: begin() prepares
        the plug-in with the transport; each play() hands the next samples of
        the timeline to the plug-in in blocks on a thread of its own while
        this thread runs the message loop, and returns when they are played;
        between steps nothing plays (the DAW stands) until the next one.
        end() releases the plug-in. */
    void beginSteps(const Transport& transport);
    void playStep(const juce::AudioBuffer<float>& audio, int startSample, int numSamples);
    void endSteps();

    /** Runs the message loop for `seconds` (less when `done` says so). */
    static void stand(double seconds, const std::function<bool()>& done = {});

    /** The names of the plug-in's own program list as the VST3 unit
        interface gives them (what a validator or a host's preset menu reads);
        JUCE's hosting shows programs only when there are several. */
    juce::StringArray vst3ProgramNames();

    /** The plug-in component's state as a DAW stores it in its project: the
        bytes of IComponent::getState. */
    juce::MemoryBlock saveState();
    /** Hands such bytes back to the component and its controller. */
    void loadState(const juce::MemoryBlock& state);

    /** The plug-in's own parameters: the bypass parameter that a VST3 wrapper
        may add is left out. */
    juce::Array<juce::AudioProcessorParameter*> ownParameters();

    HeadlessHost();
    ~HeadlessHost();

private:
    class ScriptedPlayHead;
    std::unique_ptr<ScriptedPlayHead> stepHead;

    juce::AudioPluginFormatManager formats;
    juce::PluginDescription desc;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    double rate = 44100.0;
    int block = 512;
};
