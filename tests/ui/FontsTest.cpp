/*
 * Checks the four font functions from one table: each must give its own family and style at the
 * height asked for, hand back the same typeface object on a second call, and share that object
 * with no other function.
 */
#include "ui/Fonts.h"

#include <gtest/gtest.h>

namespace
{
TEST(Fonts, EachFunctionGivesItsEmbeddedTypefaceMadeOnce)
{
    struct Case
    {
        const char* name;
        juce::Font (*make)(float);
        const char* family;
        const char* style;
    };
    const Case cases[] = {
        { "sansFont", sansFont, "DM Sans", "Regular" },
        { "mediumFont", mediumFont, "DM Sans", "Medium" },
        { "semiboldFont", semiboldFont, "DM Sans", "SemiBold" },
        { "monoFont", monoFont, "Geist Mono", "Regular" },
    };
    // One slot per case: a fifth entry in cases needs a fifth slot here and a higher bound in the
    // loops at the end.
    const juce::Typeface* seen[4] = {};
    int i = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto font = c.make(13.0f);
        const auto face = font.getTypefacePtr();
        // Stops the test before the dereferences below.
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->getName(), c.family);
        EXPECT_EQ(face->getStyle(), c.style);
        EXPECT_FLOAT_EQ(font.getHeight(), 13.0f);
        EXPECT_EQ(font.getExtraKerningFactor(), 0.0f);
        EXPECT_EQ(font.getHorizontalScale(), 1.0f);
        // Another height keeps the very typeface object: made once, never looked up again.
        EXPECT_EQ(c.make(11.5f).getTypefacePtr().get(), face.get());
        EXPECT_GT(font.getStringWidthFloat("Transcribe"), 0.0f);
        seen[i++] = face.get();
    }
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
            EXPECT_NE(seen[a], seen[b]);
}
} // namespace
