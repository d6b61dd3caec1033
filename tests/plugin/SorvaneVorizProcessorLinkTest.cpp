// The processor's link with the companion device, its transport requests and
// its own output device: pairing, laying clips into the take (and keeping a
// reopened take whose clips did not change), the play toggle, and the device
// opened and closed by the timer's rule.
#include "plugin/SorvaneVorizProcessor.h"

#include "plugin/LinkPairing.h"
#include "project/Folders.h"
#include "tests/plugin/NullAudioDevice.h"
#include "tests/support/juce/TestHome.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace
{
namespace fs = std::filesystem;

class ProcessorLinkTest : public TemporaryHomeTest
{
protected:
    void SetUp() override
    {
        TemporaryHomeTest::SetUp();
        linkPath = home.getChildFile("tavro-link").getFullPathName().toStdString();
    }

    LinkFolder folder() const { return LinkFolder(linkPath); }

    /** The instance lines of the log so far. */
    std::string logText() const { return logFolder().getChildFile("ara.log").loadFileAsString().toStdString(); }

    /** Runs the message loop until the link reader has reported (at most 10 s). */
    static bool waitForTheReader(const SorvaneVorizProcessor& p)
    {
        for (int turn = 0; turn < 1000 && p.linkReading; ++turn)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        return !p.linkReading;
    }

    /** A stereo float WAV: left 0.5, right 0.1, at `rate`. */
    std::string wav(const std::string& name, double seconds, double rate)
    {
        const auto file = home.getChildFile(name);
        auto stream = std::make_unique<juce::FileOutputStream>(file);
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(stream.get(), rate, 2, 32, {}, 0));
        stream.release();
        const auto n = static_cast<size_t>(seconds * rate);
        std::vector<float> left(n, 0.5f), right(n, 0.1f);
        const float* channels[] = { left.data(), right.data() };
        writer->writeFromFloatArrays(channels, 2, static_cast<int>(n));
        return file.getFullPathName().toStdString();
    }

    /** The companion writes the clip list of pairing number n. */
    void clipList(int n, const std::string& text, int64_t ms)
    {
        const auto path = linkPath + "/" + std::to_string(n) + ".json";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        setTime(path, ms);
    }

    static void setTime(const std::string& path, int64_t ms)
    {
        const struct timespec times[2] = { { ms / 1000, (ms % 1000) * 1000000 }, { ms / 1000, (ms % 1000) * 1000000 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    std::string linkPath;
};

TEST_F(ProcessorLinkTest, PairingThroughTheParameter)
{
    SorvaneVorizProcessor a, b, c;
    for (auto* p : { &a, &b, &c })
        p->setLinkFolder(folder());
    *a.linkParameter = 0.04711f;
    *b.linkParameter = 0.04711f; // restored from the same project

    a.followLink();
    EXPECT_EQ(a.pairingNumber.load(), 4711);
    EXPECT_EQ(LinkPairing::fromParameter(a.linkParameter->get()), 4711);
    EXPECT_TRUE(fs::is_directory(linkPath)) << "the folder is made with the first number";

    b.followLink();
    const int nb = b.pairingNumber.load();
    EXPECT_NE(nb, 4711);
    EXPECT_GE(nb, 1);
    EXPECT_LE(nb, LinkPairing::maxNumber);
    EXPECT_EQ(LinkPairing::fromParameter(b.linkParameter->get()), nb) << "written back so the DAW saves it";

    c.followLink();
    const int nc = c.pairingNumber.load();
    EXPECT_GE(nc, 1);
    EXPECT_NE(nc, 4711);
    EXPECT_NE(nc, nb);

    const auto text = logText();
    EXPECT_EQ(text.find("Sorvane Link: this instance is 4711"), std::string::npos) << "a kept number is not logged";
    EXPECT_NE(text.find("Sorvane Link: this instance is " + std::to_string(nb) + " (" + linkPath + "/" +
                        std::to_string(nb) + ".json)"),
              std::string::npos)
        << text;

    // A value put into the parameter later is replaced on the next step.
    *a.linkParameter = 0.5f;
    a.followLink();
    EXPECT_EQ(LinkPairing::fromParameter(a.linkParameter->get()), 4711);
    EXPECT_EQ(a.pairingNumber.load(), 4711);
}

// A reopened project: the same clips (paths, sizes, times, positions, tempo)
// keep the restored take, its notes and edits; a touched audio file makes a
// new signature and a new transcription.
TEST_F(ProcessorLinkTest, ReopeningWithTheSameClipsKeepsTheTake)
{
    constexpr double rate = 8000.0;
    const auto take = wav("take.wav", 1.0, rate);
    setTime(take, 1700000000000);
    const std::string list = R"({"tempo":120,"clips":[{"path":")" + take + R"(","start":2,"end":4}]})";
    const std::vector<LinkClip> clips = { { take, 1.0, 2.0, 0.0 } };
    const auto saved = clipListSignature(120.0, clips);

    struct Case
    {
        const char* name;
        bool touched;
    };
    for (const Case c : { Case { "the same clips", false }, Case { "a touched file", true } })
    {
        SCOPED_TRACE(c.name);
        if (c.touched)
            setTime(take, 1700000005000);
        SorvaneVorizProcessor p;
        p.setLinkFolder(folder());
        p.prepareToPlay(rate, 512);
        *p.linkParameter = LinkPairing::toParameter(31);

        // What the project state brought back.
        auto result = std::make_shared<AnalysisResult>();
        result->offset = 1.0;
        result->length = 1.0;
        result->name = "playback";
        p.linkSignature = saved;
        p.restoredFromProject = true;
        p.analysis.restoreFromProject(result, nullptr);
        ASSERT_NE(p.analysis.result(), nullptr);
        p.restoredSerial = p.analysis.result()->id;
        ASSERT_TRUE(drainMessages());
        ASSERT_EQ(p.linkSignature, saved) << "a restored take keeps the signature it was saved with";

        p.followLink(); // the pairing number, the folder
        clipList(31, list, 1700000000500 + (c.touched ? 1 : 0));
        p.followLink();
        ASSERT_TRUE(p.linkReading);
        ASSERT_TRUE(waitForTheReader(p));

        EXPECT_FLOAT_EQ(p.chunks.sampleAt(0, static_cast<int64_t>(1.5 * rate)), 0.3f) << "mid";
        EXPECT_FLOAT_EQ(p.chunks.sampleAt(1, static_cast<int64_t>(1.5 * rate)), 0.2f) << "side";
        EXPECT_EQ(p.laid.laidFirst, static_cast<int64_t>(rate));
        EXPECT_TRUE(p.heardCompletely(1.0, 2.0));
        const auto text = logText();
        EXPECT_NE(text.find("Sorvane Link: 1 clip(s) at 120.00 bpm (0 warped, 0 file(s) not found)"), std::string::npos)
            << text;
        if (!c.touched)
        {
            EXPECT_NE(text.find("Sorvane Link: 1.00..2.00 s laid as heard; the same clips as saved, the take kept "
                                "as it was"),
                      std::string::npos)
                << text;
            EXPECT_TRUE(p.pendingLinkSignature.isEmpty());
            EXPECT_EQ(p.analysis.result()->id, p.restoredSerial) << "nothing transcribed";
        }
        else
        {
            EXPECT_NE(text.find("Sorvane Link: 1.00..2.00 s laid as heard; transcribing"), std::string::npos) << text;
            EXPECT_EQ(p.pendingLinkSignature, clipListSignature(120.0, clips));
            EXPECT_NE(p.pendingLinkSignature, saved);
        }
    }
}

TEST_F(ProcessorLinkTest, ALayingAtARateTheProjectLeftIsReadAgain)
{
    const auto take = wav("take.wav", 0.5, 8000.0);
    SorvaneVorizProcessor p;
    p.setLinkFolder(folder());
    p.prepareToPlay(8000.0, 512);
    *p.linkParameter = LinkPairing::toParameter(32);
    p.followLink();
    clipList(32, R"({"tempo":120,"clips":[{"path":")" + take + R"(","start":0,"end":1}]})", 1700000000000);
    p.followLink();
    ASSERT_TRUE(p.linkReading);
    p.prepareToPlay(16000.0, 512); // before the reader reports
    ASSERT_TRUE(waitForTheReader(p));
    EXPECT_EQ(p.laid.laidFirst, -1) << "dropped";
    EXPECT_EQ(p.linkPoll.linkFileTime, 0) << "the same version is read again";
    p.followLink();
    EXPECT_TRUE(p.linkReading);
    ASSERT_TRUE(waitForTheReader(p));
    EXPECT_EQ(p.laid.laidEnd, 8000) << "0.5 s at 16 kHz";
}

TEST_F(ProcessorLinkTest, TheInstanceFileAndCommands)
{
    SorvaneVorizProcessor p;
    p.setLinkFolder(folder());
    const auto file = linkInstanceFile(p);
    EXPECT_EQ(file.getFullPathName().toStdString(), linkPath + "/instances/" + p.instanceId.toStdString() + ".json");
    p.trackName.set("Lead");
    p.scale = 12;
    p.writeInstanceFile();
    EXPECT_EQ(file.loadFileAsString(), "{\"name\": \"Lead\", \"scale\": 12}");
    p.scale = -1;
    p.writeInstanceFile();
    EXPECT_FALSE(file.exists()) << "no chosen scale, no detected key";

    // Commands: none without a pairing number, in file mode, or while the
    // companion is gone.
    EXPECT_FALSE(linkCommand(p, 1, 0.0));
    p.followLink();
    const int n = p.pairingNumber.load();
    ManualClock clock;
    p.setClock(clock);
    EXPECT_FALSE(linkCommand(p, 1, 0.0));
    const auto alive = linkPath + "/alive";
    std::ofstream(alive).flush();
    setTime(alive, clock.epochMillis() - 1000);
    ASSERT_TRUE(linkCommand(p, 0, 12.5));
    EXPECT_EQ(juce::File(juce::String(linkPath + "/" + std::to_string(n) + ".cmd")).loadFileAsString().toStdString(),
              std::to_string(clock.epochMillis()) + " seek 12.500000");
    p.fileMode = true;
    EXPECT_FALSE(linkCommand(p, 1, 0.0));
    p.fileMode = false;
    p.setClock(Clock::system());
}

// The play toggle without ARA and without the companion starts the own
// transport; the timer's rule opens the own device on a null device type,
// which plays the capture; a second toggle stops it and the device closes. A
// device that cannot be opened is tried once until the transport is toggled.
TEST_F(ProcessorLinkTest, TheOwnTransportPlaysThroughTheOwnDevice)
{
    constexpr double rate = 1000.0;
    ManualClock clock;
    SorvaneVorizProcessor p;
    p.setClock(clock);
    p.setLinkFolder(folder());
    ASSERT_TRUE(
        p.setBusesLayout({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::mono() } })); // a mono take
    p.prepareToPlay(rate, 64);
    ASSERT_TRUE(p.ensureLiveChunk(0));
    EXPECT_EQ(p.chunks.chunk(1, 0), nullptr);
    for (int64_t s = 0; s < 30000; ++s)
        p.chunks.chunk(0, 0)[s] = 0.001f * static_cast<float>(s % 100);

    bool deviceThere = false;
    int openings = 0;
    p.ownDevice.setDeviceTypes([&](juce::AudioDeviceManager& m) {
        ++openings;
        std::vector<NullAudioDeviceType::Device> devices;
        if (deviceThere)
            devices.push_back({ "Null Out", { 2, rate, 64, {} } });
        m.addAudioDeviceType(std::make_unique<NullAudioDeviceType>(devices));
    });

    p.togglePlayback();
    EXPECT_FALSE(p.ownTransport.playing.load()) << "no transcription: nothing to play";
    auto result = std::make_shared<AnalysisResult>();
    result->offset = 0.5;
    result->length = 5.0;
    p.analysis.restoreFromProject(result, nullptr);
    ASSERT_TRUE(drainMessages());

    // No device at all: one attempt, one line, none again while it plays.
    p.togglePlayback();
    ASSERT_TRUE(p.ownTransport.playing.load());
    EXPECT_DOUBLE_EQ(p.ownTransport.position.load(), 0.5) << "from the take's start";
    p.tickOutputDevice();
    EXPECT_EQ(openings, 0) << "not 151 ms yet";
    clock.advance(151);
    for (int tick = 0; tick < 5; ++tick)
    {
        p.tickOutputDevice();
        clock.advance(100);
    }
    EXPECT_EQ(openings, 1);
    EXPECT_TRUE(p.ownDevice.openingFailed.load());
    const auto text = logText();
    const std::string failed = "its own playback: the output could not be opened ()";
    ASSERT_NE(text.find(failed), std::string::npos) << text;
    EXPECT_EQ(text.find(failed, text.find(failed) + 1), std::string::npos) << "logged once";

    // Toggled off and on again: the next attempt finds the device.
    deviceThere = true;
    p.togglePlayback();
    p.tickOutputDevice();
    EXPECT_FALSE(p.ownDevice.openingFailed.load());
    p.togglePlayback();
    clock.advance(151);
    p.tickOutputDevice();
    EXPECT_EQ(openings, 2);
    ASSERT_TRUE(p.ownDevice.deviceOpen.load());
    EXPECT_NE(logText().find("its own playback straight to Null Out (the DAW sends no blocks while it stands)"),
              std::string::npos);

    auto* device = dynamic_cast<NullAudioDevice*>(p.ownDevice.manager()->getCurrentAudioDevice());
    ASSERT_NE(device, nullptr);
    const auto out = device->run(64);
    for (int i = 0; i < 64; ++i)
    {
        const float mid = 0.001f * static_cast<float>((500 + i) % 100);
        ASSERT_FLOAT_EQ(out[0][static_cast<size_t>(i)], mid) << i;
        ASSERT_FLOAT_EQ(out[1][static_cast<size_t>(i)], mid) << "a mono take on both channels";
    }
    EXPECT_NEAR(p.playPosition.load(), 0.564, 1e-12);

    // A seek moves the own position; the device goes on from there.
    p.seekTo(2.0);
    EXPECT_DOUBLE_EQ(p.ownTransport.position.load(), 2.0);
    EXPECT_DOUBLE_EQ(p.playPosition.load(), 2.0);
    device->run(64);
    EXPECT_NEAR(p.ownTransport.position.load(), 2.064, 1e-12);

    // A second toggle stops the own transport; the next tick closes the device.
    p.togglePlayback();
    EXPECT_FALSE(p.ownTransport.playing.load());
    EXPECT_TRUE(p.ownDevice.deviceOpen.load());
    p.tickOutputDevice();
    EXPECT_FALSE(p.ownDevice.deviceOpen.load());

    // A new project rate closes an open device before the capture goes.
    p.togglePlayback();
    clock.advance(151);
    p.tickOutputDevice();
    ASSERT_TRUE(p.ownDevice.deviceOpen.load());
    p.prepareToPlay(2000.0, 64);
    EXPECT_FALSE(p.ownDevice.deviceOpen.load());
}

} // namespace
