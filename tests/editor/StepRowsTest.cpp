/*
 * Checks the text of the step rows in both directions: a value set in a row must read as the
 * expected text, and that text typed into the row's field must give the value back. The first test
 * walks a table of row specs, configuring a fresh ValueRow from a spec, showing the value, moving
 * the row to another value and then typing the text over it. The second calls the formatting
 * functions directly, with values close enough to a limit that rounding decides the wording.
 */
#include "editor/StepRows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr double keeps = std::numeric_limits<double>::quiet_NaN(); // the text holds no number: the row keeps its value

TEST(StepRows, EveryRowsValueReadsAsItsTextAndItsTextTypesBackToTheValue)
{
    struct Case
    {
        const steprows::Spec& spec;
        double value;
        const char* text;
        double typedBack;
    };
    // Words without a number, such as "as sung" or "centre", keep the row's value, but "none" and
    // "off" type back to 0. Pan reads its side as the sign, so "left 35" is -0.35. Literals with a
    // symbol are split after its bytes because a hex escape takes in every hex digit that follows:
    // "\xb1" joined to "20 c" would be read as one longer escape.
    const Case cases[] = {
        { steprows::correction, 0.0, "as sung", keeps },
        { steprows::correction, 0.2, "20%", 0.2 },
        { steprows::speedRow, 0.0, "0 ms robot", 0.0 },
        { steprows::speedRow, 20.0, "20 ms", 20.0 },
        { steprows::speedRow, 400.0, "400 ms", 400.0 },
        { steprows::humanize, 0.25, "25%", 0.25 },
        { steprows::vibrato, 1.0, "as sung", keeps },
        { steprows::vibrato, 1.5, "150%", 1.5 },
        { steprows::vibrato, 0.0, "0%", 0.0 },
        { steprows::drift, 1.5, "150%", 1.5 },
        { steprows::addVibrato, 0.0, "none", 0.0 },
        { steprows::addVibrato, 20.0,
          "\xc2\xb1"
          "20 c",
          20.0 },
        { steprows::vibratoRate, 5.5, "5.5 Hz", 5.5 },
        { steprows::vibratoRate, 3.0, "3.0 Hz", 3.0 },
        { steprows::formant, 0.0, "as sung", keeps },
        { steprows::formant, 1.5, "+1.5 st", 1.5 },
        { steprows::formant, -6.0,
          "\xe2\x88\x92"
          "6.0 st",
          -6.0 },
        { steprows::level, 12.0, "+12.0 dB", 12.0 },
        { steprows::level, -0.1,
          "\xe2\x88\x92"
          "0.1 dB",
          -0.1 },
        { steprows::levelEven, 1.0, "100%", 1.0 },
        { steprows::fadeIn, 0.0, "none", 0.0 },
        { steprows::fadeIn, 120.0, "120 ms", 120.0 },
        { steprows::fadeOut, 500.0, "500 ms", 500.0 },
        { steprows::sibilants, -12.0,
          "\xe2\x88\x92"
          "12.0 dB",
          -12.0 },
        { steprows::sibilants, 0.0, "as sung", keeps },
        { steprows::sibilants, 0.5, "+0.5 dB", 0.5 },
        { steprows::breaths, -24.0,
          "\xe2\x88\x92"
          "24.0 dB",
          -24.0 },
        { steprows::characterRow, 0.0, "the same singer", keeps },
        { steprows::characterRow, 0.4, "40%", 0.4 },
        { steprows::voiceLevel, -6.0,
          "\xe2\x88\x92"
          "6.0 dB",
          -6.0 },
        { steprows::voicePan, 0.0, "centre", keeps },
        { steprows::voicePan, -0.35, "left 35", -0.35 },
        { steprows::voicePan, 0.2, "right 20", 0.2 },
        { steprows::voicePan, -1.0, "left 100", -1.0 },
        { steprows::voiceFormant, 0.0, "as the lead", keeps },
        { steprows::voiceFormant, 0.3, "+0.3 st", 0.3 },
        { steprows::tighten, 0.0, "off", 0.0 },
        { steprows::tighten, 0.5, "50%", 0.5 },
        { steprows::tighten, 1.0, "100% tight", 1.0 },
        { steprows::follow, 0.99, "99%", 0.99 },
        { steprows::separation, 0.5, "50%", 0.5 },
    };
    for (const auto& c : cases)
    {
        const auto text = juce::String::fromUTF8(c.text);
        SCOPED_TRACE((juce::String(c.spec.label) + " at " + juce::String(c.value) + ": " + text).toStdString());
        ValueRow row;
        row.setSize(260, 40);
        steprows::configure(row, c.spec);
        row.showValue(c.value, false);
        EXPECT_EQ(row.valueText(), text);

        // Typed back over another value of the range.
        const double other = c.spec.minimum == c.value ? c.spec.maximum : c.spec.minimum;
        // The row starts from its minimum, or from its maximum when the case is the minimum
        // itself, so a parse that did nothing could not pass for one that gave the value back.
        row.showValue(other, false);
        int reports = 0;
        row.onChange = [&reports](double, bool) { ++reports; };
        row.beginTyping();
        row.textEditor()->setText(text, juce::dontSendNotification);
        row.parseTyped(true);
        // NaN compares unequal even to itself, so the marker has to be found with isnan. In these
        // cases the row must stay at the other value and report no change.
        if (std::isnan(c.typedBack))
        {
            EXPECT_EQ(row.value, other);
            EXPECT_EQ(reports, 0);
        }
        else
        {
            // A percentage is scaled on its way back, 20% to 0.2 for instance, so the comparison
            // leaves room for floating-point rounding. The value must also be reported exactly
            // once.
            EXPECT_NEAR(row.value, c.typedBack, 1e-9);
            EXPECT_EQ(reports, 1);
        }
    }
}

TEST(StepRows, SignedValuesNearZeroCarryNoSign)
{
    EXPECT_EQ(steprows::signedSt(0.004), "0.0 st");
    EXPECT_EQ(steprows::signedSt(-0.004), "0.0 st");
    // The sign follows the value and not the rounded text: 0.0041 still prints as 0.0 but carries
    // its plus.
    EXPECT_EQ(steprows::signedDb(0.0041), "+0.0 dB");
    EXPECT_EQ(steprows::pan(0.004), "centre");
    // The wording is chosen after rounding to whole percent: 0.996 becomes 100 and reads as fully
    // tight, while 0.004 becomes 0 and reads as off.
    EXPECT_EQ(steprows::match(0.996), "100% tight");
    EXPECT_EQ(steprows::match(0.004), "off");
}
} // namespace
