// vst3host: a headless VST3 host for tests and for running the plug-in on a
// file from the command line.
//
//   vst3host describe <bundle>
//   vst3host scan <bundle>
//       What the host sees of the plug-in: name, category, buses,
//       parameters, layouts. scan does what describe does in the environment
//       it was given, as a DAW's plug-in scanner runs: DISPLAY is left as it
//       is, set or not (describe, like every command that opens no window,
//       names no reachable display, see main()).
//   vst3host run <bundle> --out OUT.wav [--in IN.wav] [--rate HZ] [--block N]
//                [--start SEC] [--tempo BPM] [--ticks N] [--stopped]
//                [--realtime | --offline] [--passes N] [--stand SEC]
//                [--watch FILE --until TEXT]
//                [--load-state FILE] [--settle SEC] [--save-state FILE]
//       Plays the input (by default as fast as the plug-in returns, told it
//       runs in real time; --realtime paces the blocks to the clock as an
//       audio device does; --offline is a bounce) --passes times; after
//       each pass the DAW stands --stand seconds while the plug-in's
//       messages and timers run (ending a second after --watch FILE grows by
//       a line holding --until TEXT). --load-state hands a saved state to the
//       plug-in before playing and then lets it settle for --settle seconds;
//       --save-state saves its state after the run. --ticks N reports the
//       beat position in whole ticks of N a quarter note, as DAWs that keep
//       their timeline in ticks do (0, the default: exact). Also reports the
//       allocations and frees the plug-in's real-time processing made on the
//       processing thread, where this build can count them.
//   vst3host wider-buses <bundle> [--rate HZ] [--block N]
//       Plays a tone through the plug-in as a host that asks for stereo in
//       and mono out, is refused, and sends two channels a bus all the same
//       (Ardour 7 on a mono track with strict I/O); says whether the
//       arrangement was taken and the output's peak on each channel.
//   vst3host state <bundle> <parameter-index> <value> [<value> ...] [--settle SEC]
//       After SEC seconds of the plug-in's timers (0 by default), for each
//       value: the parameter set to it, the state saved, the parameter
//       moved to the other end of its range, the state restored; prints
//       "moved V" and "restored V". No turn of the message loop between
//       the steps or the values, as a validator's state test runs.
//   vst3host restore-rounds <bundle> [--rounds N] [--seed S]
//       N rounds (20 by default) of a validator's state restoration: every
//       parameter set to a random value, the state saved, a fresh instance
//       given the state; each round passes when every parameter comes back
//       within 0.00001 right after the restore and still after the fresh
//       instance's timers have run. The timers run between all the steps.
//   vst3host validator-restore <bundle> --watch FILE --until TEXT
//                [--first-step before-save|after-save]
//       A validator's state restoration on an instance it just opened, as
//       pluginval runs it when a randomised order puts it first: the state
//       saved, each parameter's value read, each parameter set elsewhere
//       (setValue, as the validator sets it), the state restored, each
//       value read again; prints "saved ID V" and "restored ID V" for each,
//       and "same-state yes|no" (the state saved again is the one saved
//       first, as the validator checks from strictness 8). The message loop
//       runs only at the one place --first-step names, before the save
//       (the default) or after it, before the values are read: until FILE
//       has grown, since before the load, by a line holding TEXT (the
//       plug-in's log: its first link step drew a number), at most 60 s;
//       "first-step" says whether the line was there at the save.
//   vst3host editor <bundle> --png OUT.png [--settle SEC]
//       Opens the plug-in's window on the display (a real one: run it under
//       tests/support/with-xvfb where there is none), lets it paint for
//       --settle seconds (default 1) and writes what the display shows of
//       it as a PNG; prints the window's size.
//   vst3host window <bundle> --in IN.wav --dir DIR --script "STEP; STEP; ..."
//                [--start SEC] [--edit CENTS] [--rate HZ] [--block N]
//       Opens the plug-in's window as the editor command does and plays the
//       input through the plug-in by steps, the transport playing from
//       --start (default 1 s), the window's readout (a line of what it shows:
//       notes, the seconds they were transcribed from, capture time, edits,
//       render, status text, title; written by the plug-in for this host)
//       read between them. Steps:
//         play SEC      the next SEC seconds of the input, as fast as the
//                       plug-in returns, the message loop running meanwhile
//                       (and for 0.15 s after every 5 s of it)
//         busy SEC      the host busy with work of its own for SEC seconds (as
//                       a picture can take on a loaded machine): the message
//                       loop runs, no block comes, the plug-in's clock stands
//         wait COND [S] the message loop runs until the readout meets COND
//                       (FIELD>NUMBER or FIELD=TEXT, e.g. notes>10,
//                       render=ready), failing after S seconds (default 120)
//         file PATH [S] the message loop runs until the file PATH exists (one
//                       the window writes, e.g. through its save chooser),
//                       failing after S seconds (default 120)
//         shot NAME     after four more of the window's ticks, DIR/NAME.png
//                       and a line "shot NAME: READOUT"
//         size W H      the window resized as a DAW's frame resizes it
//         sizes         a line "sizes: W x H > W x H ...": every size the
//                       host's frame took since the window opened, the one
//                       read as it attached the window first
//         click P [MODS]    a press and release of the left button at P, with
//                           MODS held (e.g. alt, ctrl+shift)
//         drag P1 P2 [MODS] pressed at P1, moved to P2 in steps, released
//         move P            the pointer to P (a hover)
//         key SPEC          a key with its modifiers: s, ctrl+a, ctrl+shift+z,
//                           Return, Escape (X key names)
//         type TEXT         the characters of TEXT typed
//       A point P is "X Y" in the window's coordinates, or a place the
//       window's places readout names (a button's text, quoted when it has
//       spaces; "Correction value", "tab:Harmony", "menu:3rd above", "roll",
//       "note:K", "note:last", "note:longest"; "Use *" the one whose name
//       begins so), its centre, optionally moved by
//       "+DX,DY" pixels, or semitones of the roll with an "s" (note:3+0,-1s).
//       The hands' steps are synthesised X input on the display (XTest); each
//       ends after two more of the window's ticks.
//         ticks N       the message loop runs for N more of the window's ticks
//         save NAME     the plug-in's state as a DAW saves it, DIR/NAME.state
//         bounce NAME   an offline bounce of the whole input, DIR/NAME.wav
//                       ("bounce NAME: SAMPLES" is printed)
//         reopen NAME   the window and the instance closed, a new instance
//                       given DIR/NAME.state and its window opened
//       The plug-in's clock (HostClock.h) runs while the input plays and
//       while the script waits, ticks, uses its hands, saves, bounces or
//       reopens; it stands while the host does its own work: between the
//       pieces of a play and after them, shot, size and busy. So a DAW
//       that stands long enough for the plug-in to take it as stopped is one
//       the script let stand, however long the host's own steps take.
//       --edit CENTS: once the plug-in has notes and the window is open, it
//       moves every note by CENTS (its test hook), so the render of an edit
//       can be followed.
//
// Output lines are "key: value" so that tests can read them.
#include "tests/support/alloc/AllocationCounter.h"
#include "HeadlessHost.h"
#include "HostClock.h"
#include "WindowPicture.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <map>

namespace
{
void say(const juce::String& key, const juce::String& value)
{
    std::cout << key << ": " << value << std::endl;
}

int fail(const juce::String& message)
{
    std::cerr << "vst3host: " << message << std::endl;
    return 1;
}

juce::String option(const juce::StringArray& args, const juce::String& name, const juce::String& fallback = {})
{
    const int i = args.indexOf(name);
    return (i >= 0 && i + 1 < args.size()) ? args[i + 1] : fallback;
}

// Two seconds of a test signal: a vowel-like harmonic tone on the left, a
// slow chirp on the right, both well below full scale.
juce::AudioBuffer<float> makeTestSignal(double rate)
{
    const int n = (int)(rate * 2.0);
    juce::AudioBuffer<float> audio(2, n);
    double phaseL = 0.0, phaseR = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        phaseL += juce::MathConstants<double>::twoPi * 220.0 / rate;
        phaseR += juce::MathConstants<double>::twoPi * (200.0 + 300.0 * t) / rate;
        float left = 0.0f;
        for (int h = 1; h <= 8; ++h)
            left += (float)(0.25 / h * std::sin(h * phaseL));
        audio.setSample(0, i, left);
        audio.setSample(1, i, (float)(0.3 * std::sin(phaseR)));
    }
    return audio;
}

bool readWav(const juce::File& file, juce::AudioBuffer<float>& audio, double& rate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
        return false;
    audio.setSize((int)reader->numChannels, (int)reader->lengthInSamples);
    reader->read(&audio, 0, (int)reader->lengthInSamples, 0, true, true);
    rate = reader->sampleRate;
    return true;
}

bool writeWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), rate, (unsigned int)audio.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
}

juce::String layoutName(const juce::AudioChannelSet& set)
{
    if (set == juce::AudioChannelSet::disabled())
        return "none";
    return set == juce::AudioChannelSet::mono()
               ? "mono"
               : (set == juce::AudioChannelSet::stereo() ? "stereo" : set.getDescription());
}

int describe(HeadlessHost& host)
{
    auto& p = host.plugin();
    const auto& d = host.description();
    say("name", d.name);
    say("manufacturer", d.manufacturerName);
    say("category", d.category);
    say("version", d.version);
    say("is-instrument", d.isInstrument ? "yes" : "no");
    say("accepts-midi", p.acceptsMidi() ? "yes" : "no");
    say("produces-midi", p.producesMidi() ? "yes" : "no");
    const auto programs = host.vst3ProgramNames();
    say("programs", juce::String(programs.size()));
    for (int i = 0; i < programs.size(); ++i)
        say("program " + juce::String(i), programs[i]);
    say("inputs", juce::String(p.getTotalNumInputChannels()));
    say("outputs", juce::String(p.getTotalNumOutputChannels()));

    const auto params = host.ownParameters();
    say("parameters", juce::String(params.size()));
    for (auto* param : params)
    {
        const auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(param);
        say("parameter", (hosted != nullptr ? hosted->getParameterID() : juce::String(param->getParameterIndex())) +
                             " | " + param->getName(256) + " | default " + juce::String(param->getDefaultValue()) +
                             " | automatable " + (param->isAutomatable() ? "yes" : "no"));
    }

    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    const std::pair<juce::AudioChannelSet, juce::AudioChannelSet> layouts[] = {
        { mono, mono }, { stereo, stereo }, { mono, stereo }, { stereo, mono }
    };
    for (const auto& [in, out] : layouts)
        say("layout " + layoutName(in) + "/" + layoutName(out), host.tryLayout(in, out) ? "accepted" : "refused");
    host.tryLayout(stereo, stereo);
    return 0;
}

/** A host that keeps the channel counts it scanned, as Ardour 7 does on a
    mono track with strict I/O: it asks for stereo in and mono out, is
    refused (the plug-in falls back to mono in and out), and sends two
    channels a bus all the same. A tone is played through for two seconds
    with the DAW rolling, into output buffers the host left full of noise;
    the output's peak on each channel over the last second is said. */
int widerBuses(HeadlessHost& host, double rate, int block)
{
    using namespace Steinberg;
    struct ComponentOf : juce::ExtensionsVisitor
    {
        Vst::IComponent* component = nullptr;
        void visitVST3Client(const VST3Client& client) override
        {
            component = static_cast<Vst::IComponent*>(client.getIComponentPtr());
        }
    } visitor;
    host.plugin().getExtensions(visitor);
    auto* component = visitor.component;
    Vst::IAudioProcessor* processor = nullptr;
    if (component == nullptr ||
        component->queryInterface(Vst::IAudioProcessor::iid, reinterpret_cast<void**>(&processor)) != kResultOk ||
        processor == nullptr)
        return fail("the instance gives no VST3 audio processor");

    processor->setProcessing(false);
    component->setActive(false);
    component->activateBus(Vst::kAudio, Vst::kInput, 0, true);
    component->activateBus(Vst::kAudio, Vst::kOutput, 0, true);
    Vst::SpeakerArrangement in = Vst::SpeakerArr::kStereo, out = Vst::SpeakerArr::kMono;
    say("arrangement stereo/mono", processor->setBusArrangements(&in, 1, &out, 1) == kResultTrue ? "accepted" : "refused");
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, block, rate };
    processor->setupProcessing(setup);
    component->setActive(true);
    processor->setProcessing(true);

    std::vector<float> inputs[2], outputs[2];
    float* inPtrs[2] = {};
    float* outPtrs[2] = {};
    for (int ch = 0; ch < 2; ++ch)
    {
        inputs[ch].resize(static_cast<size_t>(block));
        outputs[ch].resize(static_cast<size_t>(block));
        inPtrs[ch] = inputs[ch].data();
        outPtrs[ch] = outputs[ch].data();
    }
    Vst::AudioBusBuffers inBus, outBus;
    inBus.numChannels = 2;
    inBus.channelBuffers32 = inPtrs;
    outBus.numChannels = 2;
    outBus.channelBuffers32 = outPtrs;
    Vst::ProcessContext context {};
    context.state = Vst::ProcessContext::kPlaying;
    context.sampleRate = rate;
    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = block;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    data.processContext = &context;

    juce::Random noise(7);
    float peaks[2] = {};
    const int64_t total = static_cast<int64_t>(2.0 * rate);
    for (int64_t at = 0; at < total; at += block)
    {
        for (int i = 0; i < block; ++i)
        {
            const auto t = static_cast<double>(at + i) / rate;
            const auto v = static_cast<float>(0.5 * std::sin(2.0 * juce::MathConstants<double>::pi * 220.0 * t));
            inputs[0][static_cast<size_t>(i)] = v;
            inputs[1][static_cast<size_t>(i)] = v;
            for (auto& o : outputs)
                o[static_cast<size_t>(i)] = noise.nextFloat() * 2.0f - 1.0f;
        }
        context.projectTimeSamples = at;
        processor->process(data);
        if (at >= total / 2)
            for (int ch = 0; ch < 2; ++ch)
                for (const float v : outputs[ch])
                    peaks[ch] = std::max(peaks[ch], std::abs(v));
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }
    processor->setProcessing(false);
    component->setActive(false);
    processor->release();
    say("output peak 1", juce::String(peaks[0], 4));
    say("output peak 2", juce::String(peaks[1], 4));
    return 0;
}

juce::String parameterId(const juce::AudioProcessorParameter& param)
{
    const auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*>(&param);
    return hosted != nullptr ? hosted->getParameterID() : juce::String(param.getParameterIndex());
}

int run(HeadlessHost& host, const juce::StringArray& args, double rate)
{
    juce::AudioBuffer<float> audio;
    const auto inPath = option(args, "--in");
    if (inPath.isNotEmpty())
    {
        double fileRate = 0.0;
        if (!readWav(juce::File(inPath), audio, fileRate))
            return fail("cannot read " + inPath);
        if (std::abs(fileRate - rate) > 0.5)
            return fail("the file's rate " + juce::String(fileRate) + " differs from --rate " + juce::String(rate));
    }
    else
    {
        audio = makeTestSignal(rate);
    }

    // A mono file plays through the plug-in's mono layout, anything else as stereo.
    const auto set = audio.getNumChannels() == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    if (audio.getNumChannels() > 2)
        audio.setSize(2, audio.getNumSamples(), true);
    if (!host.tryLayout(set, set))
        return fail("the plug-in refused the " + layoutName(set) + " layout");

    const auto loadPath = option(args, "--load-state");
    if (loadPath.isNotEmpty())
    {
        juce::MemoryBlock state;
        if (!juce::File(loadPath).loadFileAsData(state))
            return fail("cannot read the state " + loadPath);
        host.loadState(state);
        say("state-loaded", juce::String((int)state.getSize()));
        // As a DAW opening a project: the plug-in is activated and its
        // messages and timers run before the transport starts.
        host.prepare(args.contains("--offline"));
        HeadlessHost::stand(option(args, "--settle", "0").getDoubleValue());
    }

    HeadlessHost::Playback playback;
    playback.transport.playing = !args.contains("--stopped");
    playback.transport.startSec = option(args, "--start", "0").getDoubleValue();
    playback.transport.tempoBpm = option(args, "--tempo", "120").getDoubleValue();
    playback.transport.ticksPerQuarter = juce::jmax(0, option(args, "--ticks", "0").getIntValue());
    if (args.contains("--realtime"))
        playback.pace = HeadlessHost::Playback::Pace::realTime;
    else if (args.contains("--offline"))
        playback.pace = HeadlessHost::Playback::Pace::offline;
    playback.passes = juce::jmax(1, option(args, "--passes", "1").getIntValue());
    playback.standSeconds = juce::jmax(0.0, option(args, "--stand", "0").getDoubleValue());
    // --watch FILE --until TEXT: a stand ends a second after FILE has grown by
    // a line holding TEXT since the run began (the plug-in's log, say; the
    // second lets what follows the line settle).
    const juce::File watched(option(args, "--watch"));
    const auto until = option(args, "--until");
    if (watched != juce::File() && until.isNotEmpty())
    {
        const auto from = watched.getSize();
        auto seenAt = std::make_shared<double>(0.0);
        playback.doneStanding = [watched, until, from, seenAt] {
            const double now = juce::Time::getMillisecondCounterHiRes();
            if (*seenAt > 0.0)
                return now - *seenAt >= 1000.0;
            juce::FileInputStream in(watched);
            if (!in.openedOk() || in.getTotalLength() <= from)
                return false;
            in.setPosition(from);
            if (in.readEntireStreamAsString().contains(until))
                *seenAt = now;
            return false;
        };
    }

    const juce::AudioBuffer<float> input(audio);
    const auto allocations = host.process(audio, playback);

    float maxDifference = 0.0f;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            maxDifference = juce::jmax(maxDifference, std::abs(audio.getSample(ch, i) - input.getSample(ch, i)));

    say("channels", juce::String(audio.getNumChannels()));
    say("samples", juce::String(audio.getNumSamples()));
    say("max-difference", juce::String(maxDifference, 9));
    if (allocationCounter::available())
    {
        say("allocations", juce::String(allocations.allocations));
        say("frees", juce::String(allocations.frees));
        say("blocks-counted", juce::String(allocations.blocksCounted));
        say("blocks-allocating", juce::String(allocations.blocksAllocating));
    }

    const auto outPath = option(args, "--out");
    if (outPath.isNotEmpty() && !writeWav(juce::File(outPath), audio, rate))
        return fail("cannot write " + outPath);
    if (outPath.isNotEmpty())
        say("wrote", outPath);

    const auto savePath = option(args, "--save-state");
    if (savePath.isNotEmpty())
    {
        const auto state = host.saveState();
        if (!juce::File(savePath).replaceWithData(state.getData(), state.getSize()))
            return fail("cannot write the state " + savePath);
        say("state-bytes", juce::String((int)state.getSize()));
    }
    for (auto* param : host.ownParameters())
        say("parameter-value", parameterId(*param) + " " + juce::String(param->getValue(), 6));
    return 0;
}

// After --settle seconds of the message loop (the plug-in's timers run),
// for each value in turn: sets the parameter, saves the state, moves the
// parameter elsewhere, restores the state and reports the value, with no
// turn of the message loop between the steps nor between the values (as a
// validator's state test runs them).
int stateRoundTrip(HeadlessHost& host, const juce::StringArray& args)
{
    const auto params = host.ownParameters();
    const int index = args[2].getIntValue();
    if (index < 0 || index >= params.size())
        return fail("no parameter " + juce::String(index));
    HeadlessHost::stand(option(args, "--settle", "0").getDoubleValue());
    auto* param = params[index];
    for (int i = 3; i < args.size() && !args[i].startsWith("--"); ++i)
    {
        const auto value = static_cast<float>(args[i].getDoubleValue());
        param->setValueNotifyingHost(value);
        const auto state = host.saveState();
        param->setValueNotifyingHost(value < 0.5f ? 1.0f : 0.0f);
        const float moved = param->getValue();
        host.loadState(state);
        say("state-bytes", juce::String((int)state.getSize()));
        say("moved " + args[i], juce::String(moved, 6));
        say("restored " + args[i], juce::String(param->getValue(), 6));
    }
    return 0;
}
// A validator's state restoration test, round after round, each in instances
// of its own (see the usage above). A plug-in that moves a parameter by
// itself, or leaves one out of its state, fails rounds.
int restoreRounds(const juce::File& bundle, const juce::StringArray& args, double rate, int block)
{
    const int rounds = juce::jmax(1, option(args, "--rounds", "20").getIntValue());
    const auto seed =
        option(args, "--seed", juce::String(juce::Random::getSystemRandom().nextInt64())).getLargeIntValue();
    say("seed", juce::String(seed));
    juce::Random random(seed);
    constexpr float tolerance = 0.00001f;
    constexpr double tickSeconds = 0.25; // a few ticks of a 10 Hz timer
    int passed = 0;
    for (int round = 0; round < rounds; ++round)
    {
        juce::MemoryBlock state;
        std::vector<float> saved;
        {
            HeadlessHost first;
            if (const auto error = first.load(bundle, rate, block); error.isNotEmpty())
                return fail(error);
            HeadlessHost::stand(tickSeconds);
            for (auto* param : first.ownParameters())
                param->setValueNotifyingHost(random.nextFloat());
            HeadlessHost::stand(tickSeconds);
            for (auto* param : first.ownParameters())
                saved.push_back(param->getValue());
            state = first.saveState();
        }
        HeadlessHost fresh;
        if (const auto error = fresh.load(bundle, rate, block); error.isNotEmpty())
            return fail(error);
        fresh.loadState(state);
        const auto params = fresh.ownParameters();
        juce::String differences;
        const auto compare = [&](const char* when) {
            for (int i = 0; i < params.size() && i < static_cast<int>(saved.size()); ++i)
                if (std::abs(params[i]->getValue() - saved[static_cast<size_t>(i)]) > tolerance)
                    differences << " " << parameterId(*params[i]) << " " << when << " "
                                << juce::String(params[i]->getValue(), 6) << " (saved "
                                << juce::String(saved[static_cast<size_t>(i)], 6) << ")";
        };
        compare("restored");
        HeadlessHost::stand(tickSeconds);
        compare("after-ticks");
        if (differences.isEmpty())
            ++passed;
        else
            say("round " + juce::String(round + 1) + " failed", differences.trim());
    }
    say("rounds-passed", juce::String(passed) + " of " + juce::String(rounds));
    return 0;
}

// A validator's state restoration the moment the instance opens (see the
// usage above).
int validatorRestore(const juce::File& bundle, const juce::StringArray& args, double rate, int block)
{
    const juce::File watched(option(args, "--watch"));
    const auto until = option(args, "--until");
    const auto at = option(args, "--first-step", "before-save");
    if (watched == juce::File() || until.isEmpty() || (at != "before-save" && at != "after-save"))
        return fail("validator-restore needs --watch FILE --until TEXT, and --first-step before-save|after-save");
    // From before the load: the plug-in's timers run from its construction.
    const auto from = watched.getSize();
    const auto lineSeen = [&] {
        juce::FileInputStream in(watched);
        if (!in.openedOk() || in.getTotalLength() <= from)
            return false;
        in.setPosition(from);
        return in.readEntireStreamAsString().contains(until);
    };
    const auto standForTheFirstStep = [&] {
        HeadlessHost::stand(60.0, lineSeen);
        return lineSeen();
    };

    HeadlessHost host;
    if (const auto error = host.load(bundle, rate, block); error.isNotEmpty())
        return fail(error);
    if (at == "before-save" && !standForTheFirstStep())
        return fail("no line holding \"" + until + "\" in " + watched.getFullPathName());
    const auto state = host.saveState();
    say("first-step", lineSeen() ? "before the save" : "after the save");
    if (at == "after-save" && !standForTheFirstStep())
        return fail("no line holding \"" + until + "\" in " + watched.getFullPathName());
    const auto params = host.ownParameters();
    std::vector<float> saved;
    for (auto* param : params)
    {
        saved.push_back(param->getValue());
        param->setValue(saved.back() < 0.5f ? 0.75f : 0.25f);
    }
    host.loadState(state);
    for (int i = 0; i < params.size(); ++i)
    {
        say("saved " + parameterId(*params[i]), juce::String(saved[static_cast<size_t>(i)], 6));
        say("restored " + parameterId(*params[i]), juce::String(params[i]->getValue(), 6));
    }
    say("same-state", host.saveState() == state ? "yes" : "no");
    return 0;
}
} // namespace

namespace
{
/** Every size the host's frame of the plug-in's window took, in order: what
    the plug-in asked the frame for through its resizeView, and what the host
    read from it as it attached it. */
struct FrameSizes : juce::ComponentListener
{
    juce::StringArray sizes;

    void componentMovedOrResized(juce::Component& frame, bool, bool wasResized) override
    {
        const auto size = juce::String(frame.getWidth()) + " x " + juce::String(frame.getHeight());
        if (wasResized && sizes[sizes.size() - 1] != size)
            sizes.add(size);
    }
};

std::unique_ptr<juce::AudioProcessorEditor> openWindow(HeadlessHost& host, FrameSizes* frameSizes = nullptr)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor(host.plugin().createEditorIfNeeded());
    if (editor == nullptr)
        return nullptr;
    editor->setOpaque(true);
    editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible(true);
    if (frameSizes != nullptr)
    {
        // The size the frame has once attached comes first; what the plug-in
        // asks for after that follows as it happens.
        frameSizes->sizes.clearQuick();
        frameSizes->componentMovedOrResized(*editor, false, true);
        editor->addComponentListener(frameSizes);
    }
    return editor;
}

/** What the display shows of the window, as a PNG file; an error text, empty
    on success. */
juce::String writePicture(juce::AudioProcessorEditor& editor, const juce::File& file)
{
    auto* peer = editor.getPeer();
    if (peer == nullptr)
        return "the window is not on the desktop";
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;
    std::string error;
    if (!grabXWindow(reinterpret_cast<unsigned long>(peer->getNativeHandle()), w, h, pixels, error))
        return error;
    juce::Image image(juce::Image::ARGB, w, h, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt(x, y, juce::Colour(pixels[(size_t)y * (size_t)w + (size_t)x]));
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat format;
    if (!out.openedOk() || !format.writeImageToStream(image, out))
        return "cannot write " + file.getFullPathName();
    return {};
}

/** The window's readout as fields ("ticks" → "12", "status" → "…"). */
std::map<juce::String, juce::String> readoutFields(const juce::String& line)
{
    std::map<juce::String, juce::String> fields;
    for (const auto& part : juce::StringArray::fromTokens(line, "|", ""))
    {
        const auto field = part.trim();
        fields[field.upToFirstOccurrenceOf(" ", false, false)] = field.fromFirstOccurrenceOf(" ", false, false);
    }
    return fields;
}

/** The window's places readout ("X Y W H NAME" lines) as name → bounds. */
std::map<juce::String, juce::Rectangle<int>> readPlaces(const juce::File& file)
{
    std::map<juce::String, juce::Rectangle<int>> places;
    for (const auto& line : juce::StringArray::fromLines(file.loadFileAsString()))
    {
        const auto words = juce::StringArray::fromTokens(line, " ", "");
        if (words.size() < 5)
            continue;
        juce::String rest = line;
        for (int k = 0; k < 4; ++k)
            rest = rest.fromFirstOccurrenceOf(" ", false, false);
        places[rest] = { words[0].getIntValue(), words[1].getIntValue(), words[2].getIntValue(),
                         words[3].getIntValue() };
    }
    return places;
}

/** A script's point (see the usage): "X Y" or PLACE[+DX,DY]. `next` is the
    word after the point. False, with `error` set, when it names nothing. */
bool pointOf(const juce::StringArray& words, int& next, const std::map<juce::String, juce::Rectangle<int>>& places,
             juce::Point<int>& at, juce::String& error)
{
    const auto first = words[next].unquoted();
    if (first.containsOnly("-0123456789") && next + 1 < words.size() && words[next + 1].containsOnly("-0123456789"))
    {
        at = { first.getIntValue(), words[next + 1].getIntValue() };
        next += 2;
        return true;
    }
    ++next;
    auto name = first;
    juce::String dx = "0", dy = "0";
    if (const int plus = first.lastIndexOfChar('+'); plus > 0 && first.substring(plus).containsChar(','))
    {
        name = first.substring(0, plus);
        dx = first.substring(plus + 1).upToFirstOccurrenceOf(",", false, false);
        dy = first.fromLastOccurrenceOf(",", false, false);
    }
    auto found = places.find(name);
    // "Use *": the one place whose name begins so (a text that names the key).
    if (name.endsWithChar('*'))
    {
        found = places.end();
        for (auto p = places.begin(); p != places.end(); ++p)
            if (p->first.startsWith(name.dropLastCharacters(1)))
                found = p;
    }
    if (found == places.end())
    {
        error = "the window shows no " + name;
        return false;
    }
    const auto semitone = places.count("semitone") != 0 ? places.at("semitone").getHeight() : 0;
    const auto offset = [&](const juce::String& d) {
        return d.endsWithChar('s') ? juce::roundToInt(d.dropLastCharacters(1).getDoubleValue() * semitone)
                                   : d.getIntValue();
    };
    at = found->second.getCentre() + juce::Point<int>(offset(dx), offset(dy));
    return true;
}

/** X key names of a modifier list ("ctrl+shift" → Control_L, Shift_L). */
std::vector<std::string> modifierKeys(const juce::String& spec)
{
    std::vector<std::string> keys;
    for (const auto& k : juce::StringArray::fromTokens(spec, "+", ""))
    {
        const auto m = k.toLowerCase();
        keys.push_back(m == "ctrl" ? "Control_L" : m == "shift" ? "Shift_L" : m == "alt" ? "Alt_L" : k.toStdString());
    }
    return keys;
}

/** FIELD>NUMBER or FIELD=TEXT over the readout's fields. */
bool meets(const std::map<juce::String, juce::String>& fields, const juce::String& condition)
{
    const bool greater = condition.containsChar('>');
    const auto name = condition.upToFirstOccurrenceOf(greater ? ">" : "=", false, false).trim();
    const auto wanted = condition.fromFirstOccurrenceOf(greater ? ">" : "=", false, false).trim();
    const auto found = fields.find(name);
    if (found == fields.end())
        return false;
    return greater ? found->second.getDoubleValue() > wanted.getDoubleValue() : found->second == wanted;
}
} // namespace

int showEditor(HeadlessHost& host, const juce::StringArray& args)
{
    const auto png = option(args, "--png");
    if (png.isEmpty())
        return fail("editor needs --png OUT.png");
    auto editor = openWindow(host);
    if (editor == nullptr)
        return fail("the plug-in has no window");
    const double settle = option(args, "--settle", "1").getDoubleValue();
    const auto until = juce::Time::getMillisecondCounterHiRes() + settle * 1000.0;
    while (juce::Time::getMillisecondCounterHiRes() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    say("editor", juce::String(editor->getWidth()) + " x " + juce::String(editor->getHeight()));

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(png);
    if (const auto error = writePicture(*editor, file); error.isNotEmpty())
        return fail(error);
    say("picture", file.getFullPathName());
    editor.reset();
    return 0;
}

// The window followed by steps (see the usage above). The plug-in's timers
// run only inside the message loop this thread runs, so a readout read
// between steps is what the window last showed.
int followWindow(HeadlessHost& host, const juce::StringArray& args, double rate, const juce::File& readout)
{
    juce::AudioBuffer<float> audio;
    double fileRate = 0.0;
    const auto inPath = option(args, "--in");
    if (inPath.isEmpty() || !readWav(juce::File(inPath), audio, fileRate))
        return fail("window needs --in IN.wav (a readable WAV file)");
    if (std::abs(fileRate - rate) > 0.5)
        return fail("the file's rate " + juce::String(fileRate) + " differs from --rate " + juce::String(rate));
    const auto set = audio.getNumChannels() == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    if (audio.getNumChannels() > 2)
        audio.setSize(2, audio.getNumSamples(), true);
    if (!host.tryLayout(set, set))
        return fail("the plug-in refused the " + layoutName(set) + " layout");
    const auto dir = juce::File::getCurrentWorkingDirectory().getChildFile(option(args, "--dir", "."));
    if (!dir.createDirectory())
        return fail("cannot make " + dir.getFullPathName());

    HeadlessHost::Transport transport;
    transport.startSec = option(args, "--start", "1").getDoubleValue();
    host.beginSteps(transport);
    FrameSizes frameSizes;
    auto editor = openWindow(host, &frameSizes);
    if (editor == nullptr)
        return fail("the plug-in has no window");
    // The size the host read as it attached the window (some hosts keep it
    // as the smallest the user may drag the window to).
    say("opened", juce::String(editor->getWidth()) + " x " + juce::String(editor->getHeight()));
    parkXPointer(); // no hover in the pictures
    // As a user presses play a moment after the project opens: the plug-in's
    // housekeeping (10 Hz) prepares its capture meanwhile.
    HeadlessHost::stand(0.3);

    auto* mm = juce::MessageManager::getInstance();
    const auto read = [&] { return readoutFields(readout.loadFileAsString().trim()); };
    const auto readLine = [&] { return readout.loadFileAsString().trim(); };
    // Runs the message loop until `done`, at most `seconds`: false when it
    // ran out.
    const auto runUntil = [&](const std::function<bool()>& done, double seconds) {
        const auto until = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
        while (!done())
        {
            if (juce::Time::getMillisecondCounterHiRes() > until)
                return false;
            mm->runDispatchLoopUntil(5);
        }
        return true;
    };
    const auto ticksNow = [&] { return read()["ticks"].getLargeIntValue(); };
    const auto moreTicks = [&](int ticks) {
        const auto from = ticksNow();
        return runUntil([&] { return ticksNow() >= from + ticks; }, 10.0);
    };
    const auto twoMoreTicks = [&] { return moreTicks(2); };

    // The user's hands on the display, and where the window says its things are.
    const auto places = readout.getSiblingFile(readout.getFileNameWithoutExtension() + "-places.txt");
    XHands hands;
    std::string handsError;
    double lastPress = 0.0;
    // The display delivers the event and the window handles it.
    const auto settleInput = [&] { HeadlessHost::stand(0.05); };

    int cursor = 0;
    for (const auto& rawStep : juce::StringArray::fromTokens(option(args, "--script"), ";", ""))
    {
        const auto words = juce::StringArray::fromTokens(rawStep.trim(), " ", "\"");
        if (words.isEmpty())
            continue;
        const auto what = words[0];
        if (what == "play" && words.size() >= 2)
        {
            // Faster than real time, so in pieces of 5 s with the message loop
            // run between them long enough for the housekeeping to prepare
            // the capture ahead, as it does while a DAW plays.
            const int samples = juce::roundToInt(words[1].getDoubleValue() * rate);
            const int end = juce::jmin(audio.getNumSamples(), cursor + samples);
            // A DAW playing in real time would send blocks all the while, so
            // the plug-in's clock stands between the pieces and after them.
            const int piece = juce::roundToInt(5.0 * rate);
            while (cursor < end)
            {
                const int n = juce::jmin(piece, end - cursor);
                host.playStep(audio, cursor, n);
                cursor += n;
                if (cursor < end)
                {
                    const hostclock::Hold between;
                    HeadlessHost::stand(0.15);
                }
            }
            const hostclock::Hold after;
            if (!twoMoreTicks())
                return fail("the window does not tick (no readout at " + readout.getFullPathName() + ")");
        }
        else if (what == "busy" && words.size() >= 2)
        {
            const hostclock::Hold busy;
            HeadlessHost::stand(words[1].getDoubleValue());
        }
        else if (what == "wait" && words.size() >= 2)
        {
            const double seconds = words.size() >= 3 ? words[2].getDoubleValue() : 120.0;
            if (!runUntil([&] { return meets(read(), words[1]); }, seconds))
                return fail("wait " + words[1] + ": not met in " + juce::String(seconds) + " s; the window shows " +
                            readLine());
        }
        else if (what == "file" && words.size() >= 2)
        {
            const juce::File file(words[1].unquoted());
            const double seconds = words.size() >= 3 ? words[2].getDoubleValue() : 120.0;
            if (!runUntil([&] { return file.existsAsFile(); }, seconds))
                return fail("file " + file.getFullPathName() + ": not written in " + juce::String(seconds) +
                            " s; the window shows " + readLine());
            say("file " + file.getFileName(), juce::String(file.getSize()) + " bytes");
        }
        else if ((what == "click" || what == "drag" || what == "move") && words.size() >= 2)
        {
            int next = 1;
            juce::Point<int> from, to;
            juce::String error;
            if (!pointOf(words, next, readPlaces(places), from, error))
                return fail(rawStep.trim() + ": " + error);
            to = from;
            if (what == "drag" && (next >= words.size() || !pointOf(words, next, readPlaces(places), to, error)))
                return fail(rawStep.trim() + ": " + (error.isEmpty() ? "no point to drag to" : error));
            const auto mods = modifierKeys(next < words.size() ? words[next] : juce::String());
            if (!hands.ready(handsError))
                return fail("no hands: " + juce::String(handsError));
            const auto window = reinterpret_cast<unsigned long>(editor->getPeer()->getNativeHandle());
            // A user's separate clicks are further apart than a double-click.
            runUntil([&] { return juce::Time::getMillisecondCounterHiRes() > lastPress + 600.0; }, 1.0);
            hands.moveTo(window, from.x, from.y);
            settleInput();
            if (what != "move")
            {
                for (const auto& m : mods)
                    hands.key(m, true);
                hands.button(true);
                lastPress = juce::Time::getMillisecondCounterHiRes();
                settleInput();
                // A hand moves in steps.
                for (int k = 1; k <= 8 && what == "drag"; ++k)
                {
                    hands.moveTo(window, from.x + (to.x - from.x) * k / 8, from.y + (to.y - from.y) * k / 8);
                    settleInput();
                }
                hands.button(false);
                settleInput();
                for (auto m = mods.rbegin(); m != mods.rend(); ++m)
                    hands.key(*m, false);
            }
            if (!twoMoreTicks())
                return fail("the window does not tick");
        }
        else if (what == "key" && words.size() >= 2)
        {
            auto keys = modifierKeys(words[1]);
            if (!hands.ready(handsError))
                return fail("no hands: " + juce::String(handsError));
            for (size_t k = 0; k < keys.size(); ++k)
                if (!hands.key(keys[k], true))
                    return fail("no key " + juce::String(keys[k]));
            settleInput();
            for (auto k = keys.rbegin(); k != keys.rend(); ++k)
                hands.key(*k, false);
            if (!twoMoreTicks())
                return fail("the window does not tick");
        }
        else if (what == "type" && words.size() >= 2)
        {
            if (!hands.ready(handsError))
                return fail("no hands: " + juce::String(handsError));
            for (const auto c : rawStep.trim().substring(4).trim().unquoted())
            {
                if (!hands.typeCharacter(static_cast<char>(c)))
                    return fail("no key types " + juce::String::charToString(c));
                settleInput();
            }
            if (!twoMoreTicks())
                return fail("the window does not tick");
        }
        else if (what == "ticks" && words.size() >= 2)
        {
            if (!moreTicks(words[1].getIntValue()))
                return fail("the window does not tick");
        }
        else if (what == "save" && words.size() >= 2)
        {
            const auto state = host.saveState();
            if (!dir.getChildFile(words[1] + ".state").replaceWithData(state.getData(), state.getSize()))
                return fail("cannot write " + words[1] + ".state");
            say("save " + words[1], juce::String(static_cast<int>(state.getSize())) + " bytes");
        }
        else if (what == "bounce" && words.size() >= 2)
        {
            // The DAW stops, bounces the whole timeline offline and plays on.
            host.endSteps();
            auto bounced = audio;
            HeadlessHost::Playback playback;
            playback.transport = transport;
            playback.pace = HeadlessHost::Playback::Pace::offline;
            host.process(bounced, playback);
            if (!writeWav(dir.getChildFile(words[1] + ".wav"), bounced, rate))
                return fail("cannot write " + words[1] + ".wav");
            host.beginSteps(transport);
            say("bounce " + words[1], juce::String(bounced.getNumSamples()));
        }
        else if (what == "reopen" && words.size() >= 2)
        {
            juce::MemoryBlock state;
            if (!dir.getChildFile(words[1] + ".state").loadFileAsData(state))
                return fail("no state " + words[1]);
            editor.reset();
            if (const auto error = host.reopen(); error.isNotEmpty())
                return fail(error);
            if (!host.tryLayout(set, set))
                return fail("the new instance refused the " + layoutName(set) + " layout");
            host.loadState(state);
            host.beginSteps(transport);
            editor = openWindow(host, &frameSizes);
            if (editor == nullptr)
                return fail("the plug-in has no window");
            parkXPointer();
            HeadlessHost::stand(0.3);
            if (!twoMoreTicks())
                return fail("the reopened window does not tick");
            say("reopen " + words[1], readLine());
        }
        else if (what == "size" && words.size() >= 3)
        {
            const hostclock::Hold picturing;
            editor->setSize(words[1].getIntValue(), words[2].getIntValue());
            if (!twoMoreTicks())
                return fail("the window does not tick");
            say("size " + words[1] + " " + words[2],
                juce::String(editor->getWidth()) + " x " + juce::String(editor->getHeight()));
        }
        else if (what == "sizes")
        {
            say("sizes", frameSizes.sizes.joinIntoString(" > "));
        }
        else if (what == "shot" && words.size() >= 2)
        {
            // Four ticks: what the last of them changed is painted on the
            // display by then (the window paints after its tick). A picture
            // is of one moment of the DAW's time.
            const hostclock::Hold picturing;
            if (!moreTicks(4))
                return fail("the window does not tick");
            if (const auto error = writePicture(*editor, dir.getChildFile(words[1] + ".png")); error.isNotEmpty())
                return fail(error);
            say("shot " + words[1], readLine());
        }
        else
        {
            return fail("unknown step " + rawStep.trim());
        }
    }
    editor.reset();
    host.endSteps();
    return 0;
}

int main(int argc, char** argv)
{
    // A display that takes a connection and closes it at once (one going
    // away, or the tests' stand-in) makes Xlib's first write to it raise
    // SIGPIPE, which would end the host before the plug-in can say there is
    // no window; DAWs ignore it, and so does this host.
    std::signal(SIGPIPE, SIG_IGN);

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    if (args.size() < 2)
    {
        std::cerr << "usage: vst3host describe|scan|run|wider-buses|state|restore-rounds|validator-restore|editor|window <bundle> "
                     "[options]"
                  << std::endl;
        return 2;
    }

    // Unless asked to show the plug-in's window, the host opens none, so
    // neither it nor the plug-in it loads (the same process) may reach an X
    // display: JUCE connects to $DISPLAY, or to ":0.0" when that is unset, as
    // soon as anything asks for the desktop, and a display that goes away
    // then ends the process ("XIO: fatal IO error"). A name without a colon
    // is no display address: Xlib refuses it at once without opening a
    // socket, and JUCE runs without a display. (scan leaves the environment
    // as a DAW's scanner has it: what the plug-in itself reaches then.)
    if (args[0] != "editor" && args[0] != "window" && args[0] != "scan")
        ::setenv("DISPLAY", "none", 1);

    // What the window command hands the plug-in (its test hooks read them
    // once; set here, before any of its threads).
    juce::File readout;
    if (args[0] == "window")
    {
        const auto dir = juce::File::getCurrentWorkingDirectory().getChildFile(option(args, "--dir", "."));
        dir.createDirectory();
        readout = dir.getChildFile("window-readout.txt");
        readout.deleteFile();
        ::setenv("SORVANE_WINDOW_READOUT", readout.getFullPathName().toRawUTF8(), 1);
        if (const auto cents = option(args, "--edit"); cents.isNotEmpty())
            ::setenv("SORVANE_ARA_TEST_EDIT", cents.toRawUTF8(), 1);
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const auto command = args[0];
    const double rate = option(args, "--rate", "44100").getDoubleValue();
    const int block = option(args, "--block", "512").getIntValue();
    if (rate <= 0.0 || block <= 0)
        return fail("--rate and --block must be positive");

    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile(args[1]);
    if (command == "restore-rounds")
        return restoreRounds(bundle, args, rate, block);
    if (command == "validator-restore")
        return validatorRestore(bundle, args, rate, block);

    int result = 0;
    {
        HeadlessHost host;
        const auto error = host.load(bundle, rate, block);
        if (error.isNotEmpty())
            return fail(error);

        if (command == "describe" || command == "scan")
            result = describe(host);
        else if (command == "run")
            result = run(host, args, rate);
        else if (command == "wider-buses")
            result = widerBuses(host, rate, block);
        else if (command == "editor")
            result = showEditor(host, args);
        else if (command == "window")
            result = followWindow(host, args, rate, readout);
        else if (command == "state" && args.size() >= 4)
            result = stateRoundTrip(host, args);
        else
            result = fail("unknown command " + command);
    }
    return result;
}
