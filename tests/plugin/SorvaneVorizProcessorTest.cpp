#include "plugin/SorvaneVorizProcessor.h"

#include "plugin/Instances.h"
#include "base/Settings.h"
#include "render/Retuner.h"
#include "views/LaneStrip.h"
#include "views/SpectrumStrip.h"
#include "tests/support/juce/TestHome.h"
#include "updater/Updater.h"

#include <gtest/gtest.h>

#include <cstring>

#include <atomic>
#include <thread>

namespace
{
using Set = juce::AudioChannelSet;

juce::AudioProcessor::BusesLayout layout(const Set& in, const Set& out)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add(in);
    l.outputBuses.add(out);
    return l;
}
} // namespace

TEST(SorvaneVorizProcessor, FixedOverrides)
{
    SorvaneVorizProcessor p;
    EXPECT_EQ(p.getName(), "Sorvane Voriz");
    EXPECT_FALSE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());
    EXPECT_FALSE(p.isMidiEffect());
    EXPECT_EQ(p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ(p.getNumPrograms(), 1);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    // Hosts list the one program as a factory preset; a nameless one fails
    // the VST3 validator.
    EXPECT_EQ(p.getProgramName(0), "Default");
    EXPECT_TRUE(p.hasEditor());
    EXPECT_EQ(p.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(p.getTotalNumInputChannels(), 2);
    EXPECT_EQ(p.getTotalNumOutputChannels(), 2);
    EXPECT_EQ(p.instanceId.length(), 32);
    EXPECT_TRUE(p.instanceId.containsOnly("0123456789abcdef"));
}

TEST(SorvaneVorizProcessor, LinkParameter)
{
    SorvaneVorizProcessor p;
    ASSERT_EQ(p.getParameters().size(), 1);
    auto* param = p.linkParameter;
    ASSERT_NE(param, nullptr);
    EXPECT_EQ(param->getParameterID(), "tavrolink");
    EXPECT_EQ(param->getVersionHint(), 1);
    EXPECT_EQ(param->getName(100), "Sorvane Link (pairing, set by itself)");
    EXPECT_EQ(param->range.start, 0.0f);
    EXPECT_EQ(param->range.end, 1.0f);
    EXPECT_EQ(param->range.interval, 0.0f);
    EXPECT_EQ(param->range.skew, 1.0f);
    EXPECT_EQ(static_cast<juce::AudioProcessorParameter*>(param)->getDefaultValue(), 0.0f);
    EXPECT_EQ(param->getLabel(), "");
    EXPECT_EQ(param->getCategory(), juce::AudioProcessorParameter::genericParameter);
    EXPECT_TRUE(param->isAutomatable());
    EXPECT_FALSE(param->isMetaParameter());
    EXPECT_FALSE(param->isOrientationInverted());
}

TEST(SorvaneVorizProcessor, BusLayouts)
{
    SorvaneVorizProcessor p;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::disabled(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE((c.in.getDescription() + " -> " + c.out.getDescription()).toStdString());
        EXPECT_EQ(p.checkBusesLayoutSupported(layout(c.in, c.out)), c.accepted);
    }
}

TEST(SorvaneVorizProcessor, CleansTrackNames)
{
    struct Case
    {
        const char* given;
        const char* kept;
    };
    const Case cases[] = {
        { "  <07> Lead Vox [aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee] ", "Lead Vox" },
        { "Lead Vox [take two]", "Lead Vox [take two]" },
        { "[aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee]", "[aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee]" },
        { "<x> Lead", "<x> Lead" },
        { "<> Lead", "<> Lead" },
        { "<1a> Lead", "<1a> Lead" },
        { "<12> Lead", "Lead" },
        { "Lead [0123456789abcdef0123456789abcde]", "Lead [0123456789abcdef0123456789abcde]" }, // 31 hex digits
        { "Lead [0123456789abcdef0123456789abcdef]", "Lead" },
        { "Chœur [aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee]", "Chœur" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(SorvaneVorizProcessor::cleanTrackName(juce::String::fromUTF8(c.given)),
                  juce::String::fromUTF8(c.kept));
    }
}

TEST(SorvaneVorizProcessor, NoTrackNameKeepsTheEarlierOne)
{
    SorvaneVorizProcessor p;
    juce::AudioProcessor::TrackProperties named;
    named.name = "<3> Backing";
    p.updateTrackProperties(named);
    EXPECT_EQ(p.getTrackName(), "Backing");
    p.updateTrackProperties({});
    EXPECT_EQ(p.getTrackName(), "Backing");
}

TEST(SorvaneVorizProcessor, StateRoundTripAndForeignData)
{
    // The project values (and the link pairing number, 0 before the first
    // link step) travel in the project state.
    SorvaneVorizProcessor fresh;
    juce::MemoryBlock freshState;
    fresh.getStateInformation(freshState);
    EXPECT_EQ(freshState.getSize(), 56u + 44u)
        << "a new instance's values, no tempo heard, no transcription, and the index of their four parts";

    SorvaneVorizProcessor a;
    a.mix = 0.25f;
    a.scale = 14;
    a.fixedTempo = 96.0;
    juce::MemoryBlock state;
    a.getStateInformation(state);
    ASSERT_GE(state.getSize(), 8u);
    EXPECT_EQ(std::memcmp(state.getData(), "TVST", 4), 0);

    SorvaneVorizProcessor b;
    b.setStateInformation(state.getData(), (int)state.getSize());
    EXPECT_FLOAT_EQ(b.mix.load(), 0.25f);
    EXPECT_EQ(b.scale.load(), 14);
    EXPECT_EQ(b.fixedTempo.load(), 96.0);

    // Data that is not ours leaves the instance as it was.
    const char junk[] = "not a state";
    b.setStateInformation(junk, (int)sizeof(junk));
    b.setStateInformation(nullptr, 0);
    EXPECT_FLOAT_EQ(b.mix.load(), 0.25f);
    EXPECT_EQ(b.scale.load(), 14);
}

TEST(SorvaneVorizProcessor, ReadersOfAFreshStoreTakeTheDefaults)
{
    // Each test program runs with a fresh home folder: no key is set yet, so
    // every reader answers with its own default, held here against the
    // values each key is documented with.
    auto& settings = Settings::instance();
    SorvaneVorizProcessor p;
    const auto yes = [](bool b) { return juce::String(b ? "true" : "false"); };
    const struct
    {
        const char* key;
        const char* expected;
        std::function<juce::String()> reader;
    } rows[] = {
        { "newSpectrum", "false", [&] { return yes(p.spectrumShown.load()); } },
        { "newFollow", "true", [&] { return yes(p.followPlayhead.load()); } },
        { "midiSnap", "false", [&] { return yes(p.midiSnap.load()); } },
        { "midiBend", "false", [&] { return yes(p.midiBend.load()); } },
        { "midiVelocity", "true", [&] { return yes(p.midiVelocity.load()); } },
        { "auditionHold", "true", [&] { return yes(p.auditionHold.load()); } },
        { "auditionDb", "0.0", [&] { return juce::String(20.0 * std::log10(p.auditionClickGain.load()), 1); } },
        { "allLanes", "false", [&] { return yes(LaneStrip::allLanesOn()); } },
        { "spectrumTone", "false", [&] { return yes(SpectrumStrip::toneView()); } },
        // (Equal on a machine of one or two cores; eight here.)
        { "renderAllCores", "true",
          [&] { return yes(p.retuner.workerLimit() == Retuner::workersFor(Retuner::processorCount(), true)); } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.key);
        ASSERT_FALSE(settings.file->containsKey(row.key));
        EXPECT_EQ(row.reader(), row.expected);
    }
}

TEST(SorvaneVorizProcessor, FollowsTheAuditionSettings)
{
    // Each test program runs with a fresh home folder: no key is set yet.
    auto& settings = Settings::instance();
    ASSERT_FALSE(settings.file->containsKey("auditionDb"));

    SorvaneVorizProcessor p;
    EXPECT_FLOAT_EQ(p.auditionClickGain.load(), 1.0f); // missing key: 0 dB
    EXPECT_TRUE(p.auditionHold.load());

    ASSERT_TRUE(settings.set("auditionDb", -6.0));
    ASSERT_TRUE(settings.set("auditionHold", false));
    ASSERT_TRUE(drainMessages());
    EXPECT_NEAR(p.auditionClickGain.load(), 0.501f, 0.001f);
    EXPECT_FALSE(p.auditionHold.load());

    // A hand-edited file: the level is read within the range the settings
    // sheet offers (-24 to +6 dB), never as a gain of any size.
    const struct
    {
        const char* stored;
        float gain;
    } rows[] = {
        { "6.0", 1.9953f },   { "6.5", 1.9953f },  { "60", 1.9953f }, { "-24", 0.0631f },
        { "-24.5", 0.0631f }, { "-200", 0.0631f }, { "nan", 1.0f },   { "inf", 1.9953f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.stored);
        ASSERT_TRUE(settings.set("auditionDb", juce::String(row.stored)));
        ASSERT_TRUE(drainMessages());
        EXPECT_NEAR(p.auditionClickGain.load(), row.gain, 1e-4f);
    }
    ASSERT_TRUE(settings.set("auditionDb", 0.0));
}

TEST(SorvaneVorizProcessor, NewProjectValuesComeFromTheSettings)
{
    auto& settings = Settings::instance();
    ASSERT_TRUE(settings.set("midiSnap", true));
    ASSERT_TRUE(settings.set("newFollow", false));
    {
        SorvaneVorizProcessor p;
        EXPECT_TRUE(p.midiSnap.load());
        EXPECT_FALSE(p.followPlayhead.load());
        EXPECT_FALSE(p.midiBend.load());
        EXPECT_TRUE(p.midiVelocity.load());
        EXPECT_FALSE(p.spectrumShown.load());
    }
}

TEST(SorvaneVorizProcessor, LivesInTheInstancesRegistry)
{
    const auto before = Instances::instance().all().size();
    {
        SorvaneVorizProcessor p;
        const auto all = Instances::instance().all();
        EXPECT_EQ(all.size(), before + 1);
        EXPECT_NE(std::find(all.begin(), all.end(), &p), all.end());
    }
    EXPECT_EQ(Instances::instance().all().size(), before);
}

TEST(SorvaneVorizProcessor, PrepareToPlayMatrix)
{
    struct Case
    {
        const char* name;
        bool fileMode;
        double secondRate;
        bool captureKept;
        bool rateChanged;
    };
    const Case cases[] = {
        { "the same rate again keeps the capture", false, 44100.0, true, false },
        { "a new rate frees the capture and forgets what was heard", false, 48000.0, false, true },
        { "in file mode a new rate keeps the capture but is still noted", true, 48000.0, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SorvaneVorizProcessor p;

        // The first call sizes the capture without counting as a change.
        p.prepareToPlay(44100.0, 512);
        EXPECT_FALSE(p.rateChanged.load());
        EXPECT_EQ(p.chunks.chunkLength.load(), 1323000);
        EXPECT_EQ(p.projectRate.load(), 44100.0);

        ASSERT_TRUE(p.ensureLiveChunk(0));
        ASSERT_TRUE(p.ensureLiveChunk(5));
        p.chunks.chunk(0, 0)[7] = 0.5f;
        p.markHeard(0, 44100 * 10, true);
        p.heard.heardStart = 0;
        p.heard.heardEnd = 44100 * 10;
        p.transcriptionWanted = true;

        // (A file-mode track is one from its start; set here so that there is
        // a capture to keep.)
        p.fileMode = c.fileMode;
        p.prepareToPlay(c.secondRate, 256);
        EXPECT_EQ(p.rateChanged.load(), c.rateChanged);
        EXPECT_EQ(p.projectRate.load(), c.secondRate);
        EXPECT_EQ(p.chunks.chunk(0, 5) != nullptr, c.captureKept);
        // The chunk under the play position is there either way: kept, or
        // made afresh at the new rate for the next blocks.
        ASSERT_NE(p.chunks.chunk(0, 0), nullptr);
        EXPECT_EQ(p.heard.heardStart.load(), c.captureKept ? 0 : -1);
        EXPECT_EQ(p.heard.secondHeard(3), c.captureKept);
        EXPECT_EQ(p.transcriptionWanted.load(), c.captureKept);
        EXPECT_EQ(p.chunks.chunk(0, 0)[7], c.captureKept ? 0.5f : 0.0f);
        if (!c.captureKept)
            EXPECT_EQ(p.chunks.chunkLength.load(), static_cast<int64_t>(c.secondRate * 30.0));
        // The file-track mix: at least two channels and 4096 samples.
        EXPECT_EQ(p.fileTrackMix.getNumChannels(), 2);
        EXPECT_EQ(p.fileTrackMix.getNumSamples(), 4096);
    }
}

TEST(SorvaneVorizProcessor, ACaptureChunkWithoutMemoryIsSkippedNotThrown)
{
    SorvaneVorizProcessor p;
    // No memory for a chunk: a chunk length whose byte size overflows fails
    // new[] with std::bad_alloc, as exhausted memory does. It must not reach
    // the timer, a restore or an offline block.
    p.prepareToPlay(48000.0, 512);
    p.chunks.releaseAll(); // the chunks prepareToPlay made ahead
    p.chunks.chunkLength = int64_t { 1 } << 62;
    bool made = true;
    EXPECT_NO_THROW(made = p.ensureLiveChunk(0));
    EXPECT_FALSE(made);
    EXPECT_EQ(p.chunks.chunk(0, 0), nullptr);
    EXPECT_EQ(p.chunks.chunk(1, 0), nullptr);
    EXPECT_TRUE(p.lastLogLine.get().contains("no memory")) << p.lastLogLine.get();

    // An offline block at that slot plays on without its capture.
    p.setNonRealtime(true);
    juce::AudioBuffer<float> buffer(2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    EXPECT_NO_THROW(p.processBlock(buffer, midi));
}

TEST(SorvaneVorizProcessor, TheLastInstanceStopsTheUpdater)
{
    auto& updater = Updater::instance();
    ASSERT_TRUE(Instances::instance().all().empty());
    const int before = updater.stops();
    {
        SorvaneVorizProcessor first;
        {
            SorvaneVorizProcessor second;
        }
        EXPECT_EQ(updater.stops(), before) << "one of two went: the other still runs";
    }
    EXPECT_EQ(updater.stops(), before + 1);
}

TEST(SorvaneVorizProcessor, ManyInstancesBuiltAndDestroyedOnAWorker)
{
    // A host may build and destroy instances off the message thread while
    // the message loop runs (and settings change under them).
    auto& settings = Settings::instance();
    std::atomic<int> running { 2 };
    std::thread worker([&] {
        for (int round = 0; round < 6; ++round)
        {
            std::vector<std::unique_ptr<SorvaneVorizProcessor>> live;
            for (int i = 0; i < 3; ++i)
            {
                live.push_back(std::make_unique<SorvaneVorizProcessor>());
                live.back()->prepareToPlay(48000.0, 256);
            }
            live.clear();
        }
        --running;
    });
    std::thread second([&] {
        for (int i = 0; i < 8; ++i)
            SorvaneVorizProcessor p;
        --running;
    });

    bool hold = false;
    while (running.load() > 0)
    {
        settings.set("auditionHold", hold = !hold);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    worker.join();
    second.join();
    EXPECT_TRUE(drainMessages());
    EXPECT_TRUE(Instances::instance().all().empty());
}
