/*
 * Compares the text formatters with a table of expected strings, chosen at rounding, sign and
 * carry edges.
 */
#include "ui/ReadoutText.h"

#include <gtest/gtest.h>

TEST(ReadoutText, TimesNotesCentsAndTempi)
{
    // 3725 s is 62 * 60 + 5, as minutes do not roll over into hours. Milliseconds are cut, not
    // rounded: 61.2345 ends in .234. A tempo of 119.96 rounds to 120.0 and loses its zero decimal.
    const struct
    {
        juce::String got;
        // UTF-8 bytes. Where a digit follows an escape the literal is split, or the digit would be
        // read as part of the escape.
        const char* want;
    } cases[] = {
        { formatMinutesSeconds(-3.0), "0:00" },
        { formatMinutesSeconds(59.9999995), "1:00" }, // 1e-6 is added before flooring
        { formatMinutesSeconds(65.0), "1:05" },
        { formatMinutesSeconds(3725.0), "62:05" },
        { formatMinutesSecondsMillis(61.2345), "1:01.234" },
        { formatMinutesSecondsMillis(-1.0), "0:00.000" },
        { pitchClassName(60), "C4" },
        { pitchClassName(69), "A4" },
        { pitchClassName(0), "C-1" },
        { pitchClassName(61), "C#4" },
        { pitchClassName(-1), "B-1" },
        { centsText(12.6), "+13 c" },
        { centsText(0.0), "+0 c" },
        { centsText(-0.2), "+0 c" }, // a hair under the key is no "−0"
        { centsText(-0.5), "+0 c" },
        { centsText(-2.5), juce::CharPointer_UTF8("\xe2\x88\x92"
                                                  "2 c") }, // ties to even, a true minus
        { tempoText(119.96), "120" },
        { tempoText(119.9), "119.9" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, juce::String(juce::CharPointer_UTF8(c.want)));
}
