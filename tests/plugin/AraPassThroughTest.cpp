// Playing ARA regions straight from their sources, resampled by the 32-tap
// windowed sinc.
#include "plugin/AraPassThrough.h"

#include "plugin/SorvaneDocumentController.h"
#include "tests/support/juce/AraScript.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
// Sets up a controller with one sequence and hands out readers as playback would. The members
// depend on their order: dc comes from specialisation and sequence from dc. The readers are
// declared last and so go before the controller.
struct Document
{
    SorvaneDocumentController specialisation;
    ARADocumentController& dc = *specialisation.getDocumentController();
    ARARegionSequence* sequence = dc.createRegionSequence("Lead");
    std::map<ARAAudioSource*, std::shared_ptr<ARAAudioSourceReader>> readers;

    ARAPlaybackRegion* region(ARAAudioSourceSamples samples, const ARAPlaybackRegion::Properties& where,
                              bool access = true)
    {
        // The id counts the sources so far: src0, src1 and so on. That works because the next line
        // adds an entry at once, even though its reader is still missing.
        auto* source = dc.createAudioSource("take", "src" + std::to_string(readers.size()), std::move(samples), access);
        readers[source] = nullptr;
        return dc.createPlaybackRegion(dc.createAudioModification(source, "mod"), sequence, where);
    }

    // The function makes a reader on first request and returns the same one afterwards. It
    // captures this, so the document must stay in place while it is used.
    std::function<std::shared_ptr<ARAAudioSourceReader>(ARAAudioSource*)> readerFor()
    {
        return [this](ARAAudioSource* s) {
            auto& r = readers[s];
            if (r == nullptr)
                r = std::make_shared<ARAAudioSourceReader>(s);
            return r;
        };
    }
};

// The same tone as arascript::sineSamples gives at its default level, as a function of source
// time.
double sine(double hz, double t, int channel)
{
    return 0.5 * std::sin(2.0 * juce::MathConstants<double>::pi * hz * t + 0.5 * channel);
}
} // namespace

TEST(AraPassThrough, TapWeights)
{
    // At distance 0 the formula would divide zero by zero, so the weight there has to be the
    // limit, c itself.
    EXPECT_DOUBLE_EQ(passThroughTap(1.0, 0.0), 1.0);
    EXPECT_NEAR(passThroughTap(1.0, 3.0), 0.0, 1e-15) << "the sinc's zeros at whole samples";
    // The 32 taps reach 16 samples to either side. From there on the weight must be exactly zero,
    // not merely small.
    EXPECT_EQ(passThroughTap(1.0, 16.0), 0.0);
    EXPECT_EQ(passThroughTap(1.0, -16.5), 0.0);
    const double c = 44100.0 / 48000.0;
    const double d = 0.3;
    // The cut-off c times a sinc narrowed by c, under a Blackman window that falls to 0.42 - 0.5 +
    // 0.08 = 0 at distance 16.
    const double expected = c * std::sin(c * juce::MathConstants<double>::pi * d) /
                            (c * juce::MathConstants<double>::pi * d) *
                            (0.42 + 0.5 * std::cos(juce::MathConstants<double>::pi * d / 16.0) +
                             0.08 * std::cos(2.0 * juce::MathConstants<double>::pi * d / 16.0));
    EXPECT_NEAR(passThroughTap(c, d), expected, 1e-15);
}

TEST(AraPassThrough, PlaysUnstretchedRegionsAtTheProjectRate)
{
    struct Case
    {
        const char* name;
        double sourceRate, projectRate;
        double tolerance;
    };
    // Equal rates copy the source; resampled, a 440 Hz tone comes through
    // (the downsampling's cut-off keeps it, c = 0.91875, weights not
    // normalised: a slight loss of level).
    for (const auto& c : { Case { "equal", 48000.0, 48000.0, 1e-6 }, Case { "up", 44100.0, 48000.0, 2e-3 },
                           Case { "down", 48000.0, 44100.0, 2e-2 } })
    {
        SCOPED_TRACE(c.name);
        Document doc;
        // Playing from 1 s, source 0.25..1.25 s.
        auto* r = doc.region(arascript::sineSamples(c.sourceRate, 2, 2.0, 440.0), arascript::place(1.0, 1.0, 0.25, 1.0));
        juce::AudioBuffer<float> block(2, 512);
        block.clear();
        // Half a second into the region: sample 72,000 at 48 kHz, 66,150 at 44.1 kHz.
        const auto at = static_cast<int64_t>(1.5 * c.projectRate);
        playRegionsFromSources(block, 2, at, c.projectRate, { r }, doc.readerFor());
        for (int j : { 0, 100, 511 })
        {
            const double t = 0.25 + 0.5 + j / c.projectRate; // source time
            EXPECT_NEAR(block.getSample(0, j), sine(440.0, t, 0), c.tolerance) << j;
            EXPECT_NEAR(block.getSample(1, j), sine(440.0, t, 1), c.tolerance) << j;
        }
    }
}

TEST(AraPassThrough, SkipsWhatCannotBePlayed)
{
    Document doc;
    const auto samples = arascript::sineSamples(48000.0, 1, 2.0, 440.0);
    // A region plays only if its lengths in playback and source agree closely: 1.0005 s against
    // 1.0 s passes, 1.002 s does not.
    auto* slightly = doc.region(samples, arascript::place(0.0, 1.0005, 0.0, 1.0));
    auto* stretched = doc.region(samples, arascript::place(0.0, 1.002, 0.0, 1.0));
    auto* locked = doc.region(samples, arascript::place(0.0, 0.0, 1.0), false);
    auto* later = doc.region(samples, arascript::place(5.0, 0.0, 1.0));

    const auto play = [&](ARAPlaybackRegion* region) {
        juce::AudioBuffer<float> block(1, 256);
        for (int i = 0; i < 256; ++i)
            block.setSample(0, i, 7.0f); // what the DAW sent is replaced
        // The block starts at 0.25 s and lasts about 5 ms, inside the first three regions and far
        // before the one at 5 s.
        playRegionsFromSources(block, 1, 48000 / 4, 48000.0, { region }, doc.readerFor());
        return block.getMagnitude(0, 0, 256);
    };
    EXPECT_GT(play(slightly), 0.1f) << "0.5 ms stretch: played";
    EXPECT_EQ(play(stretched), 0.0f) << "2 ms stretch: not played";
    EXPECT_EQ(play(locked), 0.0f) << "no sample access";
    EXPECT_EQ(play(later), 0.0f) << "not in this block";
}
