// The own playback device through a null device type of our own, run block by
// block: what each block plays (the take, the render's changes, harmonies,
// solo, bypass), how the position advances, and how openings fail.
#include "plugin/OwnOutputDevice.h"

#include "tests/plugin/NullAudioDevice.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{

class RecordingLog : public InstanceLog
{
public:
    void write(const juce::String& line) override { lines.push_back(line.toStdString()); }
    void forgetLastLine() override {}
    std::vector<std::string> lines;
};

/** The take's mid signal at timeline sample s (side = mid / 4). */
float midAt(int64_t s)
{
    return 0.001f * static_cast<float>(s % 997);
}

class OwnOutputDeviceTest : public ::testing::Test
{
protected:
    static constexpr double projectRate_ = 1000.0;

    void SetUp() override
    {
        projectRate = projectRate_;
        chunks.chunkLength = 30000;
        fillCapture(true);
        transport.playing = true;
        transport.position = 0.5;
        transport.stopTime = 1000.0;
    }

    void fillCapture(bool stereo)
    {
        chunks.releaseAll();
        chunks.make(0, stereo);
        for (int64_t s = 0; s < 30000; ++s)
        {
            chunks.chunk(0, 0)[s] = midAt(s);
            if (stereo)
                chunks.chunk(1, 0)[s] = midAt(s) * 0.25f;
        }
    }

    DeviceOut::Sources sources()
    {
        return { transport, snapshots, chunks, projectRate, bypassed, takeComposed, araTakeStart, shown };
    }

    /** Opens the own device on a null type with these devices. */
    bool open(std::vector<NullAudioDeviceType::Device> devices, const juce::String& name = {})
    {
        device = std::make_unique<OwnOutputDevice>([devices](juce::AudioDeviceManager& m) {
            m.addAudioDeviceType(std::make_unique<NullAudioDeviceType>(devices));
        });
        return device->open(name, sources(), log);
    }

    NullAudioDevice& running()
    {
        auto* d = dynamic_cast<NullAudioDevice*>(device->manager()->getCurrentAudioDevice());
        EXPECT_NE(d, nullptr);
        return *d;
    }

    /** A lead render at `rate` from take sample 0 with the take at `offset`
        s: a difference of 0.1 over [from, to), for a stereo take -0.1 on the
        right. */
    static std::shared_ptr<Retuned> render(double rate, double offset, int64_t from, int64_t to, bool stereo = true)
    {
        auto r = std::make_shared<Retuned>();
        r->sampleRate = rate;
        r->takeOffset = offset;
        auto piece = std::make_shared<Retuned::Piece>();
        piece->start = from;
        piece->samples.assign(static_cast<size_t>(to - from), 0.1f);
        if (stereo)
            piece->other.assign(static_cast<size_t>(to - from), -0.1f);
        r->pieces.push_back(piece);
        return r;
    }

    /** A harmony mix of one voice sounding 0.2 of the take over its whole
        length with gain `gain`, panned (1, 0.5). */
    static std::shared_ptr<HarmonyMix> harmony(float gain, bool solo, double rate = projectRate_)
    {
        auto r = std::make_shared<Retuned>();
        r->sampleRate = rate;
        r->audio = std::make_shared<std::vector<float>>(30000, 0.2f);
        HarmonyMix::Voice voice;
        voice.render = r;
        voice.spans = { { 0, 30000 } };
        voice.gain = voice.gainIgnoringSolo = gain;
        voice.panLeft = 1.0f;
        voice.panRight = 0.5f;
        auto mix = std::make_shared<HarmonyMix>();
        mix->voices.push_back(voice);
        mix->solo = solo;
        return mix;
    }

    OwnTransport transport;
    RenderSnapshots snapshots;
    CaptureChunks chunks;
    std::atomic<double> projectRate { 0.0 };
    std::atomic<bool> bypassed { false }, takeComposed { false };
    std::atomic<double> araTakeStart { 0.0 }, shown { 0.0 };
    RecordingLog log;
    std::unique_ptr<OwnOutputDevice> device;
    const NullAudioDevice::Config atProjectRate { 2, projectRate_, 64, {} };
};

TEST_F(OwnOutputDeviceTest, OpensAndPlaysTheCapturedTake)
{
    ASSERT_TRUE(open({ { "Null Out", atProjectRate } }));
    EXPECT_TRUE(device->deviceOpen.load());
    EXPECT_EQ(device->deviceName, "Null Out");
    EXPECT_EQ(log.lines, std::vector<std::string> {
                             "its own playback straight to Null Out (the DAW sends no blocks while it stands)" });
    EXPECT_EQ(device->callback()->deviceRate, projectRate_);
    EXPECT_EQ(device->callback()->scratch.size(), 8192u) << "max(8192, 4 x 64)";

    const auto out = running().run(64);
    ASSERT_EQ(out.size(), 2u);
    for (int i = 0; i < 64; ++i)
    {
        const float mid = midAt(500 + i), side = mid * 0.25f;
        ASSERT_FLOAT_EQ(out[0][static_cast<size_t>(i)], mid + side) << i;
        ASSERT_FLOAT_EQ(out[1][static_cast<size_t>(i)], mid - side) << i;
    }
    EXPECT_NEAR(transport.position.load(), 0.564, 1e-12);
    EXPECT_NEAR(shown.load(), 0.564, 1e-12);

    device->close();
    EXPECT_FALSE(device->deviceOpen.load());
    EXPECT_EQ(device->manager(), nullptr);
    EXPECT_EQ(device->callback(), nullptr);
}

// What a block plays, case by case, at the project rate (one source sample
// per output sample) from 0.5 s: render changes cover take samples 100..400
// of a take at 0.2 s, so timeline samples 300..600.
TEST_F(OwnOutputDeviceTest, WhatABlockPlays)
{
    struct Case
    {
        const char* name;
        bool stereoTake, bypass, renderAtOtherRate, harmony, solo, noVoices;
        // Expected at timeline sample s: the take part and the additions.
        bool take, change;
        float harmonyLeft, harmonyRight;
    };
    const Case cases[] = {
        { "stereo take with render and harmony", true, false, false, true, false, false, true, true, 0.1f, 0.05f },
        { "mono take: both channels the mid", false, false, false, false, false, false, true, true, 0, 0 },
        { "bypass: the take only", true, true, false, true, false, false, true, false, 0, 0 },
        { "render at another rate: not played", true, false, true, false, false, false, true, false, 0, 0 },
        { "solo: only the harmony", true, false, false, true, true, false, false, false, 0.1f, 0.05f },
        { "solo without voices: silence", true, false, false, false, true, true, false, false, 0, 0 },
    };
    ASSERT_TRUE(open({ { "Null Out", atProjectRate } }));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        fillCapture(c.stereoTake);
        bypassed = c.bypass;
        snapshots.playingRender =
            render(c.renderAtOtherRate ? 2000.0 : projectRate_, 0.2, 100, 400, c.stereoTake);
        snapshots.harmonyMix = c.harmony ? harmony(0.5f, c.solo) : nullptr;
        if (c.noVoices)
        {
            snapshots.harmonyMix = std::make_shared<HarmonyMix>();
            std::const_pointer_cast<HarmonyMix>(snapshots.harmonyMix)->solo = true;
        }
        transport.position = 0.5;
        const auto out = running().run(200);
        for (int i = 0; i < 200; ++i)
        {
            const int64_t s = 500 + i;
            const float mid = c.take ? midAt(s) : 0.0f;
            const float side = c.take && c.stereoTake ? mid * 0.25f : 0.0f;
            const bool covered = c.change && s < 600;
            const float left = mid + side + (covered ? 0.1f : 0.0f) + c.harmonyLeft;
            const float change = c.stereoTake ? -0.1f : 0.1f; // a mono take's render has one channel
            const float right = mid - side + (covered ? change : 0.0f) + c.harmonyRight;
            ASSERT_NEAR(out[0][static_cast<size_t>(i)], left, 1e-6f) << i;
            ASSERT_NEAR(out[1][static_cast<size_t>(i)], right, 1e-6f) << i;
        }
        EXPECT_NEAR(transport.position.load(), 0.7, 1e-12);
    }
}

TEST_F(OwnOutputDeviceTest, ADeviceAtAnotherRateInterpolates)
{
    // A device at twice the project rate: half a source sample per output
    // sample, linear between them; the render's change likewise.
    ASSERT_TRUE(open({ { "Fast", { 2, 2000.0, 64, {} } } }));
    snapshots.playingRender = render(projectRate_, 0.0, 510, 100000);
    const auto out = running().run(64);
    for (int i = 0; i < 64; ++i)
    {
        const double x = 500.0 + i * 0.5;
        const auto v = static_cast<int64_t>(std::floor(x));
        const auto f = static_cast<float>(x - static_cast<double>(v));
        const float mid = midAt(v) + (midAt(v + 1) - midAt(v)) * f;
        const float a = v >= 510 ? 0.1f : 0.0f, b = v + 1 >= 510 ? 0.1f : 0.0f;
        ASSERT_NEAR(out[0][static_cast<size_t>(i)], mid * 1.25f + a + (b - a) * f, 1e-6f) << i;
    }
    EXPECT_DOUBLE_EQ(transport.position.load(), 0.5 + 64.0 / 2000.0);
}

TEST_F(OwnOutputDeviceTest, TheComposedTakeAndAOneChannelDevice)
{
    ASSERT_TRUE(open({ { "Mono Out", { 1, projectRate_, 64, {} } } }));
    ComposedTake composed;
    composed.rate = 500.0;
    composed.mid = std::make_shared<const std::vector<float>>(1000, 0.3f);
    composed.side = std::make_shared<const std::vector<float>>(1000, 0.1f);
    snapshots.composed = composed;
    takeComposed = true;
    araTakeStart = 0.4;
    transport.position = 0.3; // 0.1 s before the composed take begins
    const auto out = running().run(200);
    ASSERT_EQ(out.size(), 1u);
    // x = 500 (pos - 0.4) from -50 in steps of 0.5: silence before index 0,
    // a ramp from 0 between index -1 and 0, then the take's left mix.
    EXPECT_NEAR(out[0][0], 0.0f, 1e-6f);
    EXPECT_NEAR(out[0][98], 0.0f, 1e-6f);
    EXPECT_NEAR(out[0][99], 0.2f, 1e-6f) << "half-way from index -1 (0) to index 0 (0.4)";
    EXPECT_NEAR(out[0][100], 0.4f, 1e-6f);
    EXPECT_NEAR(out[0][199], 0.4f, 1e-6f);
}

TEST_F(OwnOutputDeviceTest, PositionRules)
{
    ASSERT_TRUE(open({ { "Null Out", atProjectRate } }));
    auto& d = running();

    // Not playing: silence, no advance.
    transport.playing = false;
    auto out = d.run(64);
    EXPECT_EQ(out[0], std::vector<float>(64, 0.0f));
    EXPECT_DOUBLE_EQ(transport.position.load(), 0.5);

    // A block larger than the scratch: silence, no advance.
    transport.playing = true;
    out = d.run(8193);
    EXPECT_EQ(out[0], std::vector<float>(8193, 0.0f));
    EXPECT_EQ(out[1], std::vector<float>(8193, 0.0f));
    EXPECT_DOUBLE_EQ(transport.position.load(), 0.5);

    // The snapshot lock held by a publisher: silence, but the position moves.
    snapshots.publishLock.enter();
    out = d.run(64);
    snapshots.publishLock.exit();
    EXPECT_EQ(out[0], std::vector<float>(64, 0.0f));
    EXPECT_NEAR(transport.position.load(), 0.564, 1e-12);

    // Reaching the stop time stops the own transport.
    transport.stopTime = 0.6;
    d.run(32);
    EXPECT_TRUE(transport.playing.load());
    d.run(32);
    EXPECT_NEAR(transport.position.load(), 0.628, 1e-12);
    EXPECT_NEAR(shown.load(), 0.628, 1e-12);
    EXPECT_FALSE(transport.playing.load());
}

TEST(OwnTransport, AnAdvanceLosesToASeek)
{
    OwnTransport t;
    t.position = 1.0;
    const double from = t.position.load(); // a block starts
    t.position = 7.0;                      // a seek meanwhile
    EXPECT_FALSE(t.advance(from, from + 0.01));
    EXPECT_DOUBLE_EQ(t.position.load(), 7.0);
    EXPECT_TRUE(t.advance(7.0, 7.01));
    EXPECT_DOUBLE_EQ(t.position.load(), 7.01);
}

// A seek made while a block renders: the block's advance loses, the position
// stays where the seek put it.
TEST_F(OwnOutputDeviceTest, ASeekDuringABlockWins)
{
    struct SeekingDeviceOut : DeviceOut
    {
        using DeviceOut::DeviceOut;
        void render(double pos, float* left, float* right, int n) noexcept override
        {
            DeviceOut::render(pos, left, right, n);
            if (seekTo >= 0.0)
                seeker->position = std::exchange(seekTo, -1.0);
        }
        OwnTransport* seeker = nullptr;
        double seekTo = -1.0;
    };
    SeekingDeviceOut out(sources());
    out.seeker = &transport;
    NullAudioDevice d("Null Out", atProjectRate);
    out.audioDeviceAboutToStart(&d);
    std::vector<float> left(64), right(64);
    float* channels[] = { left.data(), right.data() };

    out.seekTo = 42.0;
    out.audioDeviceIOCallbackWithContext(nullptr, 0, channels, 2, 64, {});
    EXPECT_DOUBLE_EQ(transport.position.load(), 42.0);
    EXPECT_DOUBLE_EQ(shown.load(), 0.0) << "the lost advance shows nothing";
    out.audioDeviceIOCallbackWithContext(nullptr, 0, channels, 2, 64, {});
    EXPECT_NEAR(transport.position.load(), 42.064, 1e-12) << "the next block goes on from the seek";
}

// The device's thread plays blocks while the message thread seeks: after a
// seek, no block that began before it may set the position back near the
// old one.
TEST_F(OwnOutputDeviceTest, ASeekDuringTheDevicesBlocksWins)
{
    ASSERT_TRUE(open({ { "Null Out", atProjectRate } }));
    auto& d = running();
    transport.position = 0.0;
    std::atomic<bool> stop { false };
    std::thread deviceThread([&] {
        while (!stop.load())
            d.run(16);
    });
    for (int seek = 1; seek <= 300; ++seek)
    {
        const double target = 100.0 * seek;
        transport.position = target;
        // Whatever blocks run meanwhile only move on from the target.
        ASSERT_GE(transport.position.load(), target);
    }
    stop = true;
    deviceThread.join();
    EXPECT_GE(transport.position.load(), 30000.0);
}

TEST_F(OwnOutputDeviceTest, OpeningsThatFail)
{
    struct Case
    {
        const char* name;
        std::vector<NullAudioDeviceType::Device> devices;
        juce::String setting;
        bool opens;
        std::string line;
    };
    const std::vector<Case> cases = {
        { "no output device at all", {}, {}, false, "its own playback: the output could not be opened ()" },
        { "a name on a system without outputs", {}, "Speakers", false,
          "its own playback: the output could not be opened ()" },
        { "the device refuses", { { "Busy", { 2, 1000.0, 64, "the device is busy" } } }, {}, false,
          "its own playback: the output could not be opened (the device is busy)" },
        { "a name that exists nowhere: JUCE falls back to a device it has", { { "Null Out", atProjectRate } },
          "No Such Device", true, "its own playback straight to Null Out (the DAW sends no blocks while it stands)" },
        { "a named device", { { "Null Out", atProjectRate }, { "Other", atProjectRate } }, "Other", true,
          "its own playback straight to Other (the DAW sends no blocks while it stands)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        log.lines.clear();
        EXPECT_EQ(open(c.devices, c.setting), c.opens);
        EXPECT_EQ(log.lines, std::vector<std::string> { c.line });
        EXPECT_EQ(device->deviceOpen.load(), c.opens);
        EXPECT_EQ(device->openingFailed.load(), !c.opens);
        EXPECT_EQ(device->manager() == nullptr, !c.opens);
    }
}

// The timer's rule: open 151 ms after the own transport started while the
// DAW is silent; a failed opening is logged once and not tried again until
// the own transport has been switched off; close when it stops.
TEST_F(OwnOutputDeviceTest, TheTimerOpensOnceAndRetriesOnlyAfterAToggle)
{
    bool deviceThere = false;
    int attempts = 0;
    OwnOutputDevice own([&](juce::AudioDeviceManager& m) {
        ++attempts;
        std::vector<NullAudioDeviceType::Device> devices;
        if (deviceThere)
            devices.push_back({ "Null Out", atProjectRate });
        m.addAudioDeviceType(std::make_unique<NullAudioDeviceType>(devices));
    });
    int settingReads = 0;
    const auto setting = [&settingReads] {
        ++settingReads;
        return juce::String();
    };
    OwnOutputDevice::Tick tick;
    tick.ownPlaying = true;
    tick.ownStartMs = 1000;
    tick.lastBlockMs = 900;

    struct Step
    {
        uint32_t now;
        bool playing;
        int attempts;
        size_t lines;
        bool open;
    };
    const Step steps[] = {
        { 1150, true, 0, 0, false }, // started 150 ms ago: not yet
        { 1151, true, 1, 1, false }, // fails: one line
        { 1300, true, 1, 1, false }, // no new attempt
        { 5000, true, 1, 1, false },
        { 5100, false, 1, 1, false }, // switched off: the failure is forgotten
        { 5200, true, 2, 2, false },  // on again: one more attempt (fails again)
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.now);
        tick.nowMs = s.now;
        tick.ownPlaying = s.playing;
        own.follow(tick, setting, sources(), log);
        EXPECT_EQ(attempts, s.attempts);
        EXPECT_EQ(log.lines.size(), s.lines);
        EXPECT_EQ(own.deviceOpen.load(), s.open);
    }
    EXPECT_EQ(settingReads, 2) << "the setting is read at each opening";

    // The DAW sent a block 150 ms ago: no opening.
    deviceThere = true;
    tick.ownPlaying = false;
    own.follow(tick, setting, sources(), log);
    tick.ownPlaying = true;
    tick.nowMs = 9000;
    tick.lastBlockMs = 8850;
    own.follow(tick, setting, sources(), log);
    EXPECT_FALSE(own.deviceOpen.load());
    tick.nowMs = 9001;
    own.follow(tick, setting, sources(), log);
    EXPECT_TRUE(own.deviceOpen.load());

    // The own transport stopped: the next tick closes the device.
    tick.ownPlaying = false;
    own.follow(tick, setting, sources(), log);
    EXPECT_FALSE(own.deviceOpen.load());
    EXPECT_EQ(own.manager(), nullptr);
}

} // namespace
