#include "HeadlessHost.h"

#include "tests/support/alloc/AllocationCounter.h"

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

class HeadlessHost::ScriptedPlayHead : public juce::AudioPlayHead
{
public:
    ScriptedPlayHead(const Transport& t, double sampleRate) : transport(t), rate(sampleRate) {}

    void setSamplePosition(juce::int64 samplesFromStart) { position = samplesFromStart; }

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        const double timeSec = transport.startSec + (double)position / rate;
        info.setIsPlaying(transport.playing);
        info.setTimeInSeconds(timeSec);
        info.setTimeInSamples((juce::int64)std::llround(timeSec * rate));
        info.setBpm(transport.tempoBpm);
        info.setPpqPosition(timeSec * transport.tempoBpm / 60.0);
        info.setTimeSignature(TimeSignature { transport.meterNumerator, transport.meterDenominator });
        const double beatsPerBar = transport.meterNumerator * 4.0 / transport.meterDenominator;
        const double ppq = timeSec * transport.tempoBpm / 60.0;
        info.setPpqPositionOfLastBarStart(std::floor(ppq / beatsPerBar) * beatsPerBar);
        return info;
    }

private:
    Transport transport;
    double rate;
    juce::int64 position = 0;
};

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

    desc = *found[0];
    juce::String error;
    instance = format->createInstanceFromDescription(desc, rate, block, error);
    if (instance == nullptr)
        return "could not create the plug-in: " + error;
    return {};
}

bool HeadlessHost::tryLayout(const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    auto layout = instance->getBusesLayout();
    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        return false;
    layout.inputBuses.getReference(0) = in;
    layout.outputBuses.getReference(0) = out;
    return instance->setBusesLayout(layout);
}

bool HeadlessHost::tryLayoutWithoutInput(const juce::AudioChannelSet& out)
{
    return tryLayout(juce::AudioChannelSet::disabled(), out);
}

HeadlessHost::Allocations HeadlessHost::process(juce::AudioBuffer<float>& audio, const Transport& transport)
{
    ScriptedPlayHead head(transport, rate);
    instance->setPlayHead(&head);
    instance->setRateAndBufferSizeDetails(rate, block);
    instance->prepareToPlay(rate, block);

    const int channels = juce::jmax(instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
    juce::AudioBuffer<float> scratch(channels, block);
    juce::MidiBuffer midi;
    midi.ensureSize(256);
    Allocations allocations;

    for (int start = 0; start < audio.getNumSamples(); start += block)
    {
        const int n = juce::jmin(block, audio.getNumSamples() - start);
        scratch.setSize(channels, n, false, false, true);
        scratch.clear();
        for (int ch = 0; ch < juce::jmin(channels, audio.getNumChannels()); ++ch)
            scratch.copyFrom(ch, 0, audio, ch, start, n);

        head.setSamplePosition(start);
        midi.clear();
        // The first block is not counted: JUCE's VST3 hosting grows its bus
        // vectors there, on the host's side of the call.
        if (start > 0)
            allocationCounter::begin();
        instance->processBlock(scratch, midi);
        if (start > 0)
        {
            const auto counts = allocationCounter::end();
            allocations.allocations += counts.allocations;
            allocations.frees += counts.frees;
            if (counts.allocations + counts.frees > 0)
                ++allocations.blocksAllocating;
            ++allocations.blocksCounted;
        }

        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            audio.copyFrom(ch, start, scratch, juce::jmin(ch, channels - 1), 0, n);
    }

    instance->releaseResources();
    instance->setPlayHead(nullptr);
    return allocations;
}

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
                    names.add(units->getProgramName(info.id, k, name) == Steinberg::kResultOk
                                  ? juce::String(juce::CharPointer_UTF16(
                                        reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(name)))
                                  : juce::String());
                }
            }
            units->release();
        }
        juce::StringArray names;
    } visitor;
    instance->getExtensions(visitor);
    return visitor.names;
}

juce::MemoryBlock HeadlessHost::saveState()
{
    juce::MemoryBlock state;
    instance->getStateInformation(state);
    return state;
}

void HeadlessHost::loadState(const juce::MemoryBlock& state)
{
    instance->setStateInformation(state.getData(), (int)state.getSize());
}

juce::Array<juce::AudioProcessorParameter*> HeadlessHost::ownParameters()
{
    juce::Array<juce::AudioProcessorParameter*> result;
    auto* bypass = instance->getBypassParameter();
    for (auto* p : instance->getParameters())
        if (p != bypass)
            result.add(p);
    return result;
}
