/*
 * Checks how a line of phone ids, one per frame of 20 ms, becomes two lists of times: sibilants,
 * and the wider set of noise phones. In these cases the sibilant times also appear among the noise
 * times. The vocabulary decides both what an id means and which id is the blank.
 */
#include "voicelib/phones/NoisePhones.h"

#include <gtest/gtest.h>

namespace
{

using Times = std::vector<double>;

// Id 0 is the blank.
const voice::PhoneVocab kVocab { { "<blank>", "s", "t", "a", "m", "tʃ", "dz", "tʰ", "b", "ɡ", "g", "ʂ" }, 0 };

void expectTimes(const Times& got, const Times& want)
{
    // A size mismatch leaves this helper before the loop can index past the shorter list.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-12) << i;
}

TEST(NoisePhones, CountsEveryNoiseFrame)
{
    // Repeated ids are not merged: s in frames 10 and 11 gives both 0.20 and 0.22, and t in frame
    // 13 gives 0.26. The vocabulary has 12 entries, so id 12 is the first one out of range.
    const struct
    {
        const char* name;
        std::vector<int> ids;
        Times sibilant;
        Times noise;
    } cases[] = {
        { "s s blank t at frames 10 to 13",
          { 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 1, 1, 0, 2 },
          { 0.20, 0.22 },
          { 0.20, 0.22, 0.26 } },
        { "blank, negative and out-of-range ids, vowels and m add nothing", { 0, -1, 12, 99, 3, 4 }, {}, {} },
        { "tʃ and dz are sibilants, tʰ and b only noise, IPA ɡ neither, Latin g noise",
          { 5, 6, 7, 8, 9, 10, 11 },
          { 0.0, 0.02, 0.12 },
          { 0.0, 0.02, 0.04, 0.06, 0.10, 0.12 } },
        { "empty", {}, {}, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto heard = voice::noisePhones(c.ids, kVocab);
        expectTimes(heard.sibilant, c.sibilant);
        expectTimes(heard.noise, c.noise);
    }
}

TEST(NoisePhones, HonoursABlankOtherThanZero)
{
    const voice::PhoneVocab vocab { { "s", "a" }, 0 };
    // The same id 0 is silent with one vocabulary and a sibilant with the other, so the blank must
    // come from the field and not be assumed to be 0.
    voice::PhoneVocab blankIsA = vocab;
    blankIsA.blank = 1;
    EXPECT_TRUE(voice::noisePhones({ 0 }, vocab).noise.empty()) << "id 0 is the blank here";
    EXPECT_EQ(voice::noisePhones({ 0 }, blankIsA).sibilant.size(), 1u);
}

} // namespace
