/*
 * Loads a VST3 plug-in without a window and drives it the way a DAW does: blocks run on a thread
 * of their own while the calling message thread dispatches timers and posted messages. load comes
 * first, since the other methods work on the instance it creates. After that there are two ways to
 * play: process runs a whole buffer in one or more passes and returns allocation counts, while
 * beginSteps, playStep and endSteps keep the plug-in prepared between short stretches. Both report
 * the song position through a ScriptedPlayHead, which must outlive the plug-in's use of it. State,
 * program names and parameters are read from the same instance.
 */
#include "HeadlessHost.h"

#include "tests/support/alloc/AllocationCounter.h"

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <atomic>
#include <chrono>
#include <thread>

// Turns a fixed transport and a sample position into what a DAW reports. The position counts from
// the start of the buffer, and startSec shifts it into the song. The block loops set it just
// before each processBlock, so the plug-in reads the time of the block's first sample.
class HeadlessHost::ScriptedPlayHead : public juce::AudioPlayHead
{
public:
    ScriptedPlayHead(const Transport& t, double sampleRate) : transport(t), rate(sampleRate) {}

    void setSamplePosition(juce::int64 samplesFromStart) { position = samplesFromStart; }

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        // With startSec 1, position 24000 and a rate of 48000 this is 1.5 s; at 120 bpm the ppq
        // below becomes 3.0.
        const double timeSec = transport.startSec + (double)position / rate;
        info.setIsPlaying(transport.playing);
        info.setTimeInSeconds(timeSec);
        info.setTimeInSamples((juce::int64)std::llround(timeSec * rate));
        info.setBpm(transport.tempoBpm);
        double ppq = timeSec * transport.tempoBpm / 60.0;
        // Imitates a host that counts in whole ticks: at 960 ticks, 1.23456 quarters become 1185 /
        // 960 = 1.234375. With 0 ticks the position stays unrounded.
        if (const int ticks = transport.ticksPerQuarter; ticks > 0)
            ppq = std::round(ppq * ticks) / ticks;
        info.setPpqPosition(ppq);
        info.setTimeSignature(TimeSignature { transport.meterNumerator, transport.meterDenominator });
        // The bar length is in quarter notes, as ppq is: 6/8 gives 6 * 4 / 8 = 3. The bar start is
        // taken from the rounded ppq, so a position rounded up onto a bar line also reports the
        // new bar.
        const double beatsPerBar = transport.meterNumerator * 4.0 / transport.meterDenominator;
        info.setPpqPositionOfLastBarStart(std::floor(ppq / beatsPerBar) * beatsPerBar);
        return info;
    }

private:
    Transport transport;
    double rate;
    juce::int64 position = 0;
};

// Returns an empty string on success and otherwise the reason. Rate and block size are kept for
// later prepares and for reopen.
juce::String HeadlessHost::load(const juce::File& bundle, double sampleRate, int blockSize)
{
    rate = sampleRate;
    block = blockSize;
    formats.addFormat(new juce::VST3PluginFormat());
    auto* format = formats.getFormat(0);

    if (!bundle.exists())
        return "no plug-in at " + bundle.getFullPathName();

    juce::OwnedArray<juce::PluginDescription> found;
    format->findAllTypesForFile(found, bundle.getFullPathName());
    if (found.isEmpty())
        return "no VST3 plug-in found in " + bundle.getFullPathName();

    // The first type found in the bundle is used. Its description is kept so that reopen can
    // create the plug-in again without a new scan.
    desc = *found[0];
    juce::String error;
    instance = format->createInstanceFromDescription(desc, rate, block, error);
    if (instance == nullptr)
        return "could not create the plug-in: " + error;
    return {};
}

juce::String HeadlessHost::reopen()
{
    // Has to happen while the old instance still exists, because endSteps calls into it.
    if (stepHead != nullptr)
        endSteps();
    // The old instance goes before the new one is made, so the two never live side by side. Its
    // state is not carried over; a caller who wants it takes saveState first and calls loadState
    // afterwards.
    instance.reset();
    juce::String error;
    instance = formats.getFormat(0)->createInstanceFromDescription(desc, rate, block, error);
    return instance == nullptr ? "could not create the plug-in again: " + error : juce::String();
}

bool HeadlessHost::tryLayout(const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    auto layout = instance->getBusesLayout();
    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        return false;
    // Only the first bus in each direction changes; further buses keep their current layout.
    layout.inputBuses.getReference(0) = in;
    layout.outputBuses.getReference(0) = out;
    return instance->setBusesLayout(layout);
}

// The input bus stays in the layout but is disabled. A plug-in that has no input bus at all gets
// false from tryLayout.
bool HeadlessHost::tryLayoutWithoutInput(const juce::AudioChannelSet& out)
{
    return tryLayout(juce::AudioChannelSet::disabled(), out);
}

void HeadlessHost::prepare(bool offline)
{
    // The mode is set before prepareToPlay, so that the plug-in is already prepared as offline or
    // real time.
    instance->setNonRealtime(offline);
    instance->setRateAndBufferSizeDetails(rate, block);
    instance->prepareToPlay(rate, block);
}

// Runs the message loop for `seconds`, or until `done` returns true. `done` is asked before each
// slice of 10 ms; when it is empty the full time passes, and with 0 seconds nothing is dispatched.
void HeadlessHost::stand(double seconds, const std::function<bool()>& done)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    auto* mm = juce::MessageManager::getInstance();
    while (juce::Time::getMillisecondCounterHiRes() < until && !(done && done()))
        mm->runDispatchLoopUntil(10);
}

HeadlessHost::Allocations HeadlessHost::process(juce::AudioBuffer<float>& audio, const Playback& playback)
{
    using Pace = Playback::Pace;
    ScriptedPlayHead head(playback.transport, rate);
    instance->setPlayHead(&head);
    prepare(playback.pace == Pace::offline);
    stand(playback.leadInSeconds);

    const int channels = juce::jmax(instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
    // The output is written back into `audio`, so further passes need this copy of the input. On
    // return `audio` holds the output of the last pass.
    const juce::AudioBuffer<float> input(audio);
    Allocations allocations;

    // The plug-in is not prepared again between passes; only the position jumps back to the start,
    // so what it learned in one pass can show in the next.
    for (int pass = 0; pass < juce::jmax(1, playback.passes); ++pass)
    {
        if (pass > 0)
            audio.makeCopyOf(input, true);

        // The blocks go to a thread of their own, as a DAW's audio callback
        // calls them, while this (the message) thread keeps the plug-in's
        // timers and posted messages going.
        std::atomic<bool> finished { false };
        std::thread audioThread([&] {
            juce::AudioBuffer<float> scratch(channels, block);
            juce::MidiBuffer midi;
            midi.ensureSize(256);
            const double started = juce::Time::getMillisecondCounterHiRes();
            for (int start = 0; start < audio.getNumSamples(); start += block)
            {
                if (playback.pace == Pace::realTime)
                {
                    // Due times count from the start of the pass, not from the previous block, so
                    // small delays do not add up: at 48000, sample 4800 is due after 100 ms. A
                    // late block runs at once.
                    const double due = started + 1000.0 * start / rate;
                    const double now = juce::Time::getMillisecondCounterHiRes();
                    if (due > now)
                        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(due - now));
                }
                const int n = juce::jmin(block, audio.getNumSamples() - start);
                // The last block may be shorter: 1000 samples in blocks of 512 give 512 and 488.
                // The final argument keeps the memory already allocated.
                scratch.setSize(channels, n, false, false, true);
                // Clears what the last block left, so that plug-in channels beyond those of
                // `audio` get silence.
                scratch.clear();
                for (int ch = 0; ch < juce::jmin(channels, audio.getNumChannels()); ++ch)
                    scratch.copyFrom(ch, 0, audio, ch, start, n);

                head.setSamplePosition(start);
                midi.clear();
                // The first block is not counted: JUCE's VST3 hosting grows
                // its bus vectors there, on the host's side of the call. An
                // offline bounce may allocate (it makes its capture chunks).
                const bool counted = (pass > 0 || start > 0) && playback.pace != Pace::offline;
                // The counter works per thread, so the window has to open and close here on the
                // audio thread, tightly around processBlock.
                if (counted)
                    allocationCounter::begin();
                instance->processBlock(scratch, midi);
                if (counted)
                {
                    const auto counts = allocationCounter::end();
                    allocations.allocations += counts.allocations;
                    allocations.frees += counts.frees;
                    // A block that only frees memory counts here as well.
                    if (counts.allocations + counts.frees > 0)
                        ++allocations.blocksAllocating;
                    ++allocations.blocksCounted;
                }

                // When `audio` has more channels than the plug-in, the extra ones take the last: a
                // mono plug-in fills both sides of a stereo buffer.
                for (int ch = 0; ch < audio.getNumChannels(); ++ch)
                    audio.copyFrom(ch, start, scratch, juce::jmin(ch, channels - 1), 0, n);
            }
            finished = true;
        });
        auto* mm = juce::MessageManager::getInstance();
        while (!finished.load())
            mm->runDispatchLoopUntil(5);
        // After the join the totals and `audio` belong to this thread again, and the locals the
        // lambda refers to may go.
        audioThread.join();

        // The DAW stands: no blocks, the message thread runs.
        stand(playback.standSeconds, playback.doneStanding);
    }

    instance->releaseResources();
    // `head` is a local of this method, so the plug-in must let go of it before the return.
    instance->setPlayHead(nullptr);
    instance->setNonRealtime(false);
    return allocations;
}

// Defined here because ScriptedPlayHead is complete only in this place, and the owning pointer
// needs the full type to delete it.
HeadlessHost::HeadlessHost() = default;

// Ends open steps while both the plug-in and its play head still exist, whatever order the members
// are destroyed in.
HeadlessHost::~HeadlessHost()
{
    if (stepHead != nullptr)
        endSteps();
}

// Prepares once, in real-time mode, for a run of playStep calls. The play head is a member because
// it has to last from one step to the next.
void HeadlessHost::beginSteps(const Transport& transport)
{
    stepHead = std::make_unique<ScriptedPlayHead>(transport, rate);
    instance->setPlayHead(stepHead.get());
    prepare(false);
}

// Plays one stretch and drops the output. The blocks follow each other without pacing. From sample
// 1000, 1200 samples in blocks of 512 run as 512, 512 and 176; a stretch past the end of `audio`
// is cut there. A caller can jump in the song by choosing another startSample.
void HeadlessHost::playStep(const juce::AudioBuffer<float>& audio, int startSample, int numSamples)
{
    jassert(stepHead != nullptr);
    const int channels = juce::jmax(instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
    const int end = juce::jmin(audio.getNumSamples(), startSample + numSamples);
    std::atomic<bool> finished { false };
    std::thread audioThread([&] {
        juce::AudioBuffer<float> scratch(channels, block);
        juce::MidiBuffer midi;
        for (int start = startSample; start < end; start += block)
        {
            const int n = juce::jmin(block, end - start);
            scratch.setSize(channels, n, false, false, true);
            scratch.clear();
            for (int ch = 0; ch < juce::jmin(channels, audio.getNumChannels()); ++ch)
                scratch.copyFrom(ch, 0, audio, ch, start, n);
            stepHead->setSamplePosition(start);
            midi.clear();
            instance->processBlock(scratch, midi);
        }
        finished = true;
    });
    auto* mm = juce::MessageManager::getInstance();
    while (!finished.load())
        mm->runDispatchLoopUntil(5);
    audioThread.join();
}

void HeadlessHost::endSteps()
{
    instance->releaseResources();
    instance->setPlayHead(nullptr);
    // Destroyed last, once the plug-in no longer points to it.
    stepHead.reset();
}

// Joins the names of the plug-in's program lists into one: lists of 3 and 2 programs give five
// names, with the second list starting at index 3. The result is empty when the component offers
// no IUnitInfo.
juce::StringArray HeadlessHost::vst3ProgramNames()
{
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client(const VST3Client& client) override
        {
            auto* component = client.getIComponentPtr();
            Steinberg::Vst::IUnitInfo* units = nullptr;
            if (component == nullptr ||
                component->queryInterface(Steinberg::Vst::IUnitInfo::iid, reinterpret_cast<void**>(&units)) !=
                    Steinberg::kResultOk ||
                units == nullptr)
                return;
            for (Steinberg::int32 list = 0; list < units->getProgramListCount(); ++list)
            {
                Steinberg::Vst::ProgramListInfo info {};
                if (units->getProgramListInfo(list, info) != Steinberg::kResultOk)
                    continue;
                for (Steinberg::int32 k = 0; k < info.programCount; ++k)
                {
                    Steinberg::Vst::String128 name {};
                    // A name that cannot be read becomes an empty string, so the later names of
                    // the list keep their places.
                    names.add(units->getProgramName(info.id, k, name) == Steinberg::kResultOk
                                  ? juce::String(juce::CharPointer_UTF16(
                                        reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(name)))
                                  : juce::String());
                }
            }
            // A successful queryInterface adds a reference, which is given back here.
            units->release();
        }
        juce::StringArray names;
    } visitor;
    instance->getExtensions(visitor);
    return visitor.names;
}

// JUCE's VST3 hosting keeps the component's and the controller's states in
// an XML of its own; a DAW stores the component's bytes as they are.
juce::MemoryBlock HeadlessHost::saveState()
{
    juce::MemoryBlock hosted;
    instance->getStateInformation(hosted);
    juce::MemoryBlock state;
    // If the data is not JUCE's XML or has no component entry, the result is an empty block.
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary(hosted.getData(), (int)hosted.getSize()))
        if (const auto* component = xml->getChildByName("IComponent"))
            state.fromBase64Encoding(component->getAllSubText());
    return state;
}

// The counterpart of saveState: wraps the bare component bytes in the XML that JUCE's hosting
// expects. The text uses MemoryBlock's own base64 form, which both directions share. No controller
// entry is written.
void HeadlessHost::loadState(const juce::MemoryBlock& state)
{
    juce::XmlElement xml("VST3PluginState");
    xml.createNewChildElement("IComponent")->addTextElement(state.toBase64Encoding());
    juce::MemoryBlock hosted;
    juce::AudioProcessor::copyXmlToBinary(xml, hosted);
    instance->setStateInformation(hosted.getData(), (int)hosted.getSize());
}

// The parameters without the host's bypass; if the plug-in has none, nothing is left out. The
// pointers belong to the instance, so they are invalid after reopen.
juce::Array<juce::AudioProcessorParameter*> HeadlessHost::ownParameters()
{
    juce::Array<juce::AudioProcessorParameter*> result;
    auto* bypass = instance->getBypassParameter();
    for (auto* p : instance->getParameters())
        if (p != bypass)
            result.add(p);
    return result;
}
