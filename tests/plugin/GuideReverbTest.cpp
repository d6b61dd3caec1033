// The guide's own reverb against juce::Reverb, whose room it must give to
// the bit: the same input through both, over the block-size table, with the
// guide's change of room in the middle (the gains glide) and a reset.
#include "plugin/GuideReverb.h"

#include "tests/plugin/BlockTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace
{
const juce::Reverb::Parameters startRoom { 0.5f, 0.5f, 0.33f, 0.4f, 1.0f, 0.0f };
const juce::Reverb::Parameters guideRoom { 0.55f, 0.45f, 0.18f, 0.8f, 0.6f, 0.0f };
const juce::Reverb::Parameters frozenRoom { 0.9f, 0.2f, 0.5f, 0.1f, 0.3f, 1.0f };

TEST(GuideReverb, GivesJucesReverbToTheBit)
{
    const juce::ScopedNoDenormals noDenormals;
    // (At 4 kHz every line is shorter than the reverb's span of work.)
    for (double rate : { 44100.0, 48000.0, 96000.0, 22050.0, 4000.0 })
        for (const auto& pattern : blocktable::patterns())
        {
            SCOPED_TRACE(std::to_string(rate) + " " + pattern.name);
            // Bursts of noise with silence between, so the tails ring out.
            const int total = (int)(0.6 * rate);
            std::mt19937 random(7);
            std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
            std::vector<float> left(total), right(total);
            for (int i = 0; i < total; ++i)
            {
                const bool burst = (i / (int)(0.05 * rate)) % 3 == 0;
                left[i] = burst ? noise(random) : 0.0f;
                right[i] = burst ? 0.5f * noise(random) : 0.0f;
            }

            juce::Reverb reference;
            GuideReverb ours;
            // As the guide sets them up: a room at 44.1 kHz, then its rate and its room.
            reference.setParameters(startRoom);
            reference.setSampleRate(44100.0);
            ours.setParameters(startRoom);
            ours.setSampleRate(44100.0);
            reference.setSampleRate(rate);
            reference.setParameters(guideRoom);
            ours.setSampleRate(rate);
            ours.setParameters(guideRoom);

            std::vector<float> refL = left, refR = right, ourL = left, ourR = right;
            bool wasReset = false, wasFrozen = false;
            blocktable::forEachBlock(total, pattern, [&](int offset, int n) {
                if (!wasReset && offset >= (int)(0.25 * rate)) // a jump: both to silence
                {
                    reference.reset();
                    ours.reset();
                    wasReset = true;
                }
                if (!wasFrozen && offset >= (int)(0.52 * rate)) // another room, frozen: the tail is held
                {
                    reference.setParameters(frozenRoom);
                    ours.setParameters(frozenRoom);
                    wasFrozen = true;
                }
                reference.processStereo(refL.data() + offset, refR.data() + offset, n);
                ours.processStereo(ourL.data() + offset, ourR.data() + offset, n);
            });
            ASSERT_EQ(std::memcmp(refL.data(), ourL.data(), sizeof(float) * (size_t)total), 0);
            ASSERT_EQ(std::memcmp(refR.data(), ourR.data(), sizeof(float) * (size_t)total), 0);
            EXPECT_NE(ourL.back(), 0.0f); // the tail rang, not a silent pass-through
        }
}
} // namespace
