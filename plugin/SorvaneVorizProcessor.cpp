#include "plugin/SorvaneVorizProcessor.h"

#include "plugin/Instances.h"
#include "project/Settings.h"

namespace
{
juce::String randomInstanceId()
{
    return juce::Uuid().toDashedString().removeCharacters("-").toLowerCase();
}

// The state until the full project state lands: the link pairing value, so
// that a host's save and restore keeps it.
constexpr const char* stateTag = "SorvaneVorizState";
} // namespace

SorvaneVorizProcessor::SorvaneVorizProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      instanceId(randomInstanceId())
{
    auto parameter = std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { "tavrolink", 1 },
                                                                 "Sorvane Link (pairing, set by itself)",
                                                                 juce::NormalisableRange<float>(0.0f, 1.0f), 0.0f);
    Instances::instance().add(this);

    linkParameter = parameter.get();
    addParameter(parameter.release());

    auto& settings = Settings::instance();
    spectrumShown = settings.file->getBoolValue("newSpectrum", false);
    followPlayhead = settings.file->getBoolValue("newFollow", true);
    midiSnap = settings.file->getBoolValue("midiSnap", false);
    midiBend = settings.file->getBoolValue("midiBend", false);
    midiVelocity = settings.file->getBoolValue("midiVelocity", true);
    settings.addChangeListener(this);
    changeListenerCallback(&settings);
}

SorvaneVorizProcessor::~SorvaneVorizProcessor()
{
    alive->store(false);
    Instances::instance().remove(this);
    Settings::instance().removeChangeListener(this);
}

void SorvaneVorizProcessor::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    auto& settings = Settings::instance();
    if (source != &settings)
        return;
    auditionHold = settings.file->getBoolValue("auditionHold", true);
    // Not clamped here: the settings sheet keeps "auditionDb" within its range.
    auditionClickGain = (float)std::pow(10.0, settings.file->getDoubleValue("auditionDb", 0.0) / 20.0);
}

void SorvaneVorizProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    lastSampleRate = sampleRate;
    lastBlockSize = samplesPerBlock;
}

void SorvaneVorizProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ignoreUnused(buffer, midi);
    // Pass-through: in-place buffers already hold the input on the output
    // channels; channels with no input counterpart are cleared.
    for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear(ch, 0, buffer.getNumSamples());
}

juce::AudioProcessorEditor* SorvaneVorizProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor(*this);
}

void SorvaneVorizProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    juce::XmlElement xml(stateTag);
    xml.setAttribute("tavrolink", (double)linkParameter->get());
    copyXmlToBinary(xml, destData);
}

void SorvaneVorizProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr || !xml->hasTagName(stateTag))
        return;
    const auto value = (float)xml->getDoubleAttribute("tavrolink", 0.0);
    if (std::isfinite(value))
        *linkParameter = juce::jlimit(0.0f, 1.0f, value);
}

bool SorvaneVorizProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    // A disabled main input is an empty set, which never equals mono or stereo.
    return layouts.getMainInputChannelSet() == out;
}

void SorvaneVorizProcessor::updateTrackProperties(const TrackProperties& properties)
{
    if (properties.name.isEmpty())
        return;
    const auto cleaned = cleanTrackName(properties.name);
    const juce::SpinLock::ScopedLockType lock(trackNameLock);
    trackName = cleaned;
}

juce::String SorvaneVorizProcessor::getTrackName() const
{
    const juce::SpinLock::ScopedLockType lock(trackNameLock);
    return trackName;
}

juce::String SorvaneVorizProcessor::cleanTrackName(const juce::String& name)
{
    auto result = name.trim();

    // "<12> Lead" -> "Lead": a tag of one or more digits before the name.
    if (result.startsWithChar('<'))
    {
        const int close = result.indexOfChar('>');
        if (close >= 2 && result.substring(1, close).containsOnly("0123456789"))
            result = result.substring(close + 1).trim();
    }

    // "Lead [uuid]" -> "Lead": an identifier the DAW appends to the name.
    if (result.endsWithChar(']'))
    {
        const int open = result.lastIndexOfChar('[');
        if (open > 0)
        {
            const auto inside = result.substring(open + 1, result.length() - 1);
            if (inside.length() >= 32 && inside.containsOnly("0123456789abcdefABCDEF-"))
                result = result.substring(0, open).trim();
        }
    }
    return result;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new SorvaneVorizProcessor();
}
