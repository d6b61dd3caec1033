// Reading ARA sources into mid and side at the take's rate, laying regions
// out as one take, and the reader job's reports.

#include "plugin/AraSourceReading.h"

#include "tests/support/juce/AraScript.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace
{

// Gives the tests a controller to create sources with; nothing is archived, so both overrides just
// report success.
class PlainController : public ARADocumentControllerSpecialisation
{
protected:
    bool doRestoreObjectsFromStream(ARAInputStream&, const ARARestoreObjectsFilter*) override { return true; }
    bool doStoreObjectsToStream(ARAOutputStream&, const ARAStoreObjectsFilter*) override { return true; }
};

/** A source of constant channels (value c + 1 scaled by `level` on channel c). */
ARAAudioSourceSamples constantSamples(double rate, int channels, int64_t count, float level)
{
    ARAAudioSourceSamples s;
    s.sampleRate = rate;
    s.channelCount = channels;
    s.sampleCount = count;
    // Channels have different values so that a mix-up shows. A null pointer marks a channel the
    // caller does not want.
    s.read = [channels, level](int64_t, int n, float* const* out) {
        for (int c = 0; c < channels; ++c)
            if (out[c] != nullptr)
                std::fill_n(out[c], n, level * static_cast<float>(c + 1));
        return true;
    };
    return s;
}

std::shared_ptr<AraSourceAudio> audioOf(std::vector<float> mid, std::vector<float> side = {}, double rate = 10.0)
{
    auto a = std::make_shared<AraSourceAudio>();
    a->rate = rate;
    // The length has to be taken before mid is moved from on the next line.
    a->sourceSamples = static_cast<int64_t>(mid.size());
    a->mid = std::move(mid);
    a->side = std::move(side);
    return a;
}

// The owner's flag as the reader functions expect it: true means keep going.
const std::atomic<bool> alive { true };

TEST(AraComposition, LaysRegionsOutAtTheSourcesSpeed)
{
    // Sources at the take's rate of 4 Hz (times in quarter seconds are exact):
    // A counts 1, 2, 3, ...; B is a constant 100 with a side of 7.
    auto* a = reinterpret_cast<ARAAudioSource*>(0x10);
    // These addresses serve only as map keys. No source lives there, so composeRegions must look
    // audio up by pointer and not follow it.
    auto* b = reinterpret_cast<ARAAudioSource*>(0x20);
    std::vector<float> counting(100);
    for (size_t i = 0; i < counting.size(); ++i)
        counting[i] = static_cast<float>(i + 1);
    const AraSourceAudioMap audio { { a, audioOf(counting, {}, 4.0) },
                                    { b,
                                      audioOf(std::vector<float>(100, 100.0f), std::vector<float>(100, 7.0f), 4.0) } };

    // A record holds the source, start and end in the song, start and end in the source, and a
    // name. The expected take follows, with its start in the song and the number of regions
    // counted as stretched.
    struct Case
    {
        const char* name;
        std::vector<RegionRecord> records;
        std::vector<float> mid;
        std::vector<float> side; ///< empty: no side
        double start;
        int stretched;
    };
    // At 4 Hz the first case starts at source sample 0.5 * 4 = 2, whose value is 3, and runs 1.25
    // * 4 = 5 samples. In the longer stretch, 24.25 s is sample 97; three samples are left before
    // the source ends at 100, and the fourth is silence. A region without audio still takes up its
    // length.
    const Case cases[] = {
        { "one region", { { a, 1.0, 2.25, 0.5, 1.75, "x" } }, { 3, 4, 5, 6, 7 }, {}, 1.0, 0 },
        { "a gap between regions",
          { { a, 0.0, 0.5, 0.0, 0.5, "" }, { a, 1.0, 1.25, 0.0, 0.25, "" } },
          { 1, 2, 0, 0, 1 },
          {},
          0.0,
          0 },
        { "overlaps add up",
          { { a, 0.0, 0.75, 0.0, 0.75, "" }, { b, 0.25, 1.0, 0.0, 0.75, "" } },
          { 1, 102, 103, 100 },
          { 0, 7, 7, 7 },
          0.0,
          0 },
        { "stretched longer: laid at the source's speed, ends with the source",
          { { a, 0.0, 1.0, 24.25, 24.75, "" } },
          { 98, 99, 100, 0 },
          {},
          0.0,
          1 },
        { "stretched shorter: cut at its end", { { a, 0.0, 0.5, 0.0, 1.25, "" } }, { 1, 2 }, {}, 0.0, 1 },
        { "2 ms off counts as stretched", { { a, 0.0, 0.502, 0.0, 0.5, "" } }, { 1, 2 }, {}, 0.0, 1 },
        { "0.5 ms off does not", { { a, 0.0, 0.5005, 0.0, 0.5, "" } }, { 1, 2 }, {}, 0.0, 0 },
        { "a source without audio adds nothing", { { nullptr, 0.0, 0.5, 0.0, 0.5, "" } }, { 0, 0 }, {}, 0.0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto take = composeRegions(c.records, audio, 4.0);
        EXPECT_EQ(take.mid, c.mid);
        // The take has a side only if a source brings one; in the overlap case, the part without b
        // is filled with zeros.
        EXPECT_EQ(take.side.has_value(), !c.side.empty());
        if (take.side)
        {
            EXPECT_EQ(*take.side, c.side);
        }
        EXPECT_DOUBLE_EQ(take.start, c.start);
        EXPECT_EQ(take.stretched, c.stretched);
        EXPECT_DOUBLE_EQ(take.rate, 4.0);
    }
}

TEST(AraComposition, TheTakeEndsThreeHoursAfterItsFirstRegion)
{
    // A low-rate source keeps the three hours small: 4 Hz, 4 hours.
    auto* s = reinterpret_cast<ARAAudioSource*>(0x10);
    const AraSourceAudioMap audio { { s, audioOf(std::vector<float>(4 * 3600 * 4, 1.0f), {}, 4.0) } };
    // The take runs from 100 s to 10,900 s. The second region starts at 8000 s, so only 2900 s of
    // its 6000 s fit.
    const std::vector<RegionRecord> records { { s, 100.0, 4000.0, 0.0, 3900.0, "" },
                                              { s, 8000.0, 14000.0, 0.0, 6000.0, "" } };
    const auto take = composeRegions(records, audio, 4.0);
    ASSERT_EQ(take.mid.size(), size_t(4 * 10800));
    EXPECT_EQ(take.mid.back(), 1.0f) << "the second region is cut at the three hours";
    // The first region fills 3900 s of the take, and this sample lies just behind it.
    EXPECT_EQ(take.mid[4 * 3900 + 10], 0.0f) << "the gap";
}

struct Read
{
    // Stays at -1 if no report came, which a real sample count cannot be.
    int64_t samples = -1;
    double rate = 0;
    int channels = 0;
    float peak = 0;
};

// Reads a whole source through a reader of its own and copies the report into seen, if given. The
// result is null when the source cannot be read.
std::shared_ptr<const AraSourceAudio> read(ARAAudioSource* source, double rate, Read* seen = nullptr)
{
    ARAAudioSourceReader reader(source);
    return readSourceAudio(reader, rate, alive, [seen](int64_t n, double r, int c, float p) {
        if (seen != nullptr)
            *seen = { n, r, c, p };
    });
}

TEST(AraSourceRead, MidAndSideWithNonFiniteSamplesSilenced)
{
    PlainController plugin;
    auto& dc = *plugin.getDocumentController();
    auto samples = std::make_shared<juce::AudioBuffer<float>>(2, 6);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each non-finite sample faces a finite one in the other channel, so the test can see that
    // only the bad one is silenced and its partner kept.
    const float left[] = { 0.5f, inf, 0.25f, -0.75f, nan, 0.0f };
    const float right[] = { 0.5f, 0.1f, -0.25f, 0.25f, 0.5f, -inf };
    samples->copyFrom(0, 0, left, 6);
    samples->copyFrom(1, 0, right, 6);
    auto* stereo = dc.createAudioSource("s", "s", arascript::bufferSamples(samples, 1000.0));

    Read seen;
    const auto audio = read(stereo, 1000.0, &seen);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(seen.samples, 6);
    EXPECT_EQ(seen.channels, 2);
    // The peak is that of the channels, here the -0.75 on the left; mid and side reach only 0.5.
    EXPECT_FLOAT_EQ(seen.peak, 0.75f);
    EXPECT_EQ(audio->sourceSamples, 6);
    EXPECT_DOUBLE_EQ(audio->rate, 1000.0);
    // Mid is half the sum and side half the difference, left minus right. At index 1 the infinity
    // counts as 0, which leaves 0.05 and -0.05 from the right channel's 0.1.
    EXPECT_EQ(audio->mid, std::vector<float>({ 0.5f, 0.05f, 0.0f, -0.25f, 0.25f, 0.0f }));
    EXPECT_EQ(audio->side, std::vector<float>({ 0.0f, -0.05f, 0.25f, -0.5f, -0.25f, 0.0f }));

    auto* mono = dc.createAudioSource("m", "m", constantSamples(1000.0, 1, 10, 0.5f));
    const auto monoAudio = read(mono, 1000.0);
    ASSERT_NE(monoAudio, nullptr);
    EXPECT_EQ(monoAudio->mid, std::vector<float>(10, 0.5f));
    // An empty side, not one full of zeros, is what marks a mono source.
    EXPECT_TRUE(monoAudio->side.empty());

    // Three channels: mid is their mean, side the first two's half difference.
    auto* three = dc.createAudioSource("t", "t", constantSamples(1000.0, 3, 4, 0.25f));
    const auto threeAudio = read(three, 1000.0);
    // The channels hold 0.25, 0.5 and 0.75: their mean is 0.5, and (0.25 - 0.5) / 2 is -0.125.
    EXPECT_FLOAT_EQ(threeAudio->mid[0], 0.5f);
    EXPECT_FLOAT_EQ(threeAudio->side[0], -0.125f);
}

TEST(AraSourceRead, ReadsInTwoSecondBlocksAndFailsOnAFailedBlock)
{
    PlainController plugin;
    auto& dc = *plugin.getDocumentController();
    // 5 s at 1 kHz: blocks of 2,000 samples, three of them.
    auto* s = dc.createAudioSource("s", "s", constantSamples(1000.0, 1, 5000, 0.5f));
    // Three good reads are enough and two are not, which together fix the number of blocks at
    // three.
    s->failReadsAfter(3);
    EXPECT_NE(read(s, 1000.0), nullptr);
    s->failReadsAfter(2);
    // Two good blocks do not make a partial result: the whole read is given up.
    EXPECT_EQ(read(s, 1000.0), nullptr) << "the third block fails";

    struct Bad
    {
        const char* name;
        double rate;
        int64_t count;
    };
    for (const Bad& bad :
         { Bad { "no rate", 0.0, 100 }, Bad { "a negative rate", -48000.0, 100 }, Bad { "no samples", 48000.0, 0 } })
    {
        SCOPED_TRACE(bad.name);
        auto* b = dc.createAudioSource("b", "b", constantSamples(bad.rate, 1, bad.count, 0.5f));
        // Such sources are turned down with a null result, before a length or a ratio could be
        // worked out from them.
        EXPECT_EQ(read(b, 48000.0), nullptr);
    }
}

TEST(AraSourceRead, AtMostTheFirstThreeHours)
{
    PlainController plugin;
    auto& dc = *plugin.getDocumentController();
    auto* s = dc.createAudioSource("s", "s", constantSamples(4.0, 1, 4 * 3600 * 4, 0.5f));
    Read seen;
    const auto audio = read(s, 4.0, &seen);
    ASSERT_NE(audio, nullptr);
    // Three hours are 10,800 s, or 43,200 samples at 4 Hz; the source holds 57,600.
    EXPECT_EQ(seen.samples, 4 * 10800);
    EXPECT_EQ(audio->mid.size(), size_t(4 * 10800));
    EXPECT_EQ(audio->sourceSamples, 4 * 3600 * 4) << "the source's own length, before the limit";
}

TEST(AraSourceRead, ResampledToTheTakesRate)
{
    PlainController plugin;
    auto& dc = *plugin.getDocumentController();
    const double hz = 441.0;
    auto* s = dc.createAudioSource("s", "s", arascript::sineSamples(48000.0, 2, 1.0, hz));
    const auto audio = read(s, 44100.0);
    ASSERT_NE(audio, nullptr);
    EXPECT_DOUBLE_EQ(audio->rate, 44100.0);
    // One second stays one second: 48,000 samples in, 44,100 out, with nothing lost at the end.
    ASSERT_EQ(audio->mid.size(), 44100u);
    ASSERT_EQ(audio->side.size(), 44100u);
    // Away from the ends (the converter fades within its kernel there), mid
    // is the mean of the two channels' sines at the new rate.
    double worst = 0.0;
    for (size_t i = 200; i < 44100 - 200; ++i)
    {
        const double t = static_cast<double>(i) / 44100.0;
        const double w = 2.0 * juce::MathConstants<double>::pi * hz * t;
        // Each channel has a level of 0.5, so their mean carries the factor 0.25. The second
        // channel runs 0.5 radians ahead.
        const double want = 0.25 * (std::sin(w) + std::sin(w + 0.5));
        // Only the largest error is kept, for one check at the end instead of one for each of
        // 43,700 samples.
        worst = std::max(worst, std::abs(audio->mid[i] - want));
    }
    EXPECT_LT(worst, 2e-3);
}

TEST(AraSourceRead, StopsEarlyWhenTheOwnerGoes)
{
    PlainController plugin;
    auto& dc = *plugin.getDocumentController();
    auto* s = dc.createAudioSource("s", "s", constantSamples(1000.0, 1, 6000, 0.5f));
    // The flag is down from the start, so no block gets read.
    const std::atomic<bool> gone { false };
    ARAAudioSourceReader reader(s);
    const auto audio = readSourceAudio(reader, 1000.0, gone, {});
    ASSERT_NE(audio, nullptr) << "it goes on with what it has";
    // The length is that of the whole source, and what was not read stays silent.
    EXPECT_EQ(audio->mid, std::vector<float>(6000, 0.0f));
}

/** What the job reported. */
struct Reports
{
    std::vector<std::string> order;
    AraSourceAudioMap audio;
    std::vector<RegionRecord> records;
    AraComposition take;
    // The number of inputs handed back with the final report.
    size_t readersBack = 0;

    // The callbacks capture this, so the Reports object must outlive the job that uses them.
    AraReadReports sink()
    {
        AraReadReports r;
        r.sourceRead = [this](int64_t n, double, int, float) { order.push_back("read " + std::to_string(n)); };
        r.readFailed = [this](AraSourceInputs readers) {
            order.push_back("failed");
            readersBack = readers.size();
        };
        r.readEnded = [this](AraSourceInputs readers) {
            order.push_back("ended");
            readersBack = readers.size();
        };
        r.composed =
            [this](AraSourceAudioMap a, std::vector<RegionRecord> recs, AraComposition t, AraSourceInputs readers) {
            order.push_back("composed");
            audio = std::move(a);
            records = std::move(recs);
            take = std::move(t);
            readersBack = readers.size();
        };
        return r;
    }
};

TEST(AraReadJob, ReadsNewSourcesReusesOthersAndEndsWithOneReport)
{
    PlainController plugin;
    auto& dc = *plugin.getDocumentController();
    auto* fresh = dc.createAudioSource("fresh", "f", constantSamples(100.0, 1, 100, 0.5f));
    auto* known = dc.createAudioSource("known", "k", constantSamples(100.0, 1, 100, 0.5f));
    const auto reused = audioOf(std::vector<float>(100, 0.25f), {}, 100.0);
    // An input carries either a reader, for a source still to be read, or finished audio to reuse.
    // The other half is null.
    AraSourceInputs inputs { { fresh, { std::make_shared<ARAAudioSourceReader>(fresh), nullptr } },
                             { known, { nullptr, reused } } };
    const std::vector<RegionRecord> records { { fresh, 0.0, 1.0, 0.0, 1.0, "f" }, { known, 1.0, 2.0, 0.0, 1.0, "k" } };

    // On a thread of its own, as the processor runs it.
    Reports reports;
    std::thread job([&] { readAndComposeSources(inputs, records, 100.0, alive, reports.sink()); });
    // The job writes to reports from its own thread; joining first makes it sound to look at them
    // here.
    job.join();
    EXPECT_EQ(reports.order, std::vector<std::string>({ "read 100", "composed" })) << "only the new source is read";
    // The very same audio object comes back: reuse passes the pointer on and copies no samples.
    EXPECT_EQ(reports.audio.at(known), reused);
    EXPECT_TRUE(sameRegions(reports.records, records));
    // Two regions of 1 s at 100 Hz, one after the other: index 50 falls in the fresh source, index
    // 150 in the known one.
    ASSERT_EQ(reports.take.mid.size(), 200u);
    EXPECT_EQ(reports.take.mid[50], 0.5f);
    EXPECT_EQ(reports.take.mid[150], 0.25f);
    EXPECT_EQ(reports.readersBack, 2u) << "the readers go back to be released where they were made";

    // A source that cannot be read.
    Reports failing;
    // Not even the first read succeeds now.
    fresh->failReadsAfter(0);
    readAndComposeSources({ { fresh, { std::make_shared<ARAAudioSourceReader>(fresh), nullptr } } }, records, 100.0,
                          alive, failing.sink());
    // A source is reported as read only after it succeeded, and nothing is composed after a
    // failure, so this is the only entry.
    EXPECT_EQ(failing.order, std::vector<std::string>({ "failed" }));
    EXPECT_EQ(failing.readersBack, 1u);

    // The host's read throws: the job ends quietly.
    ARAAudioSourceSamples throwing = constantSamples(100.0, 1, 100, 0.5f);
    // The return type has to be written out, since a body that only throws would be taken to
    // return void.
    throwing.read = [](int64_t, int, float* const*) -> bool { throw std::bad_alloc(); };
    auto* bad = dc.createAudioSource("bad", "b", throwing);
    Reports ended;
    // This runs on the test's own thread. On a std::thread, as above, an exception that escaped
    // the job would end the program, so the job has to catch it.
    readAndComposeSources({ { bad, { std::make_shared<ARAAudioSourceReader>(bad), nullptr } } }, records, 100.0, alive,
                          ended.sink());
    EXPECT_EQ(ended.order, std::vector<std::string>({ "ended" }));
    // The readers come back on this path too, so their release does not depend on how the job
    // ended.
    EXPECT_EQ(ended.readersBack, 1u);
}

} // namespace
