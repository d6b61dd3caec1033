/*
 * Turns step row values into the words shown beside them and holds each row's settings as a
 * constant table. A formatter takes the raw stored value, so fractions are multiplied by 100 here
 * while semitones, decibels, milliseconds and cents go in as they are. Each table pairs a range
 * with the formatter for its unit, or with null for plain percent. Control enters through
 * configure, which copies one table into a ValueRow. Nothing here changes after start-up, so the
 * tables can be shared by several rows.
 */
#include "editor/StepRows.h"

#include <cmath>

namespace steprows
{
namespace
{
// The minus sign is built from its code point, so it does not depend on how this source is
// encoded. signedValue sets it before an absolute value, which keeps the ASCII hyphen out of the
// text.
juce::String minus()
{
    return juce::String::charToString(static_cast<juce::juce_wchar>(0x2212));
}

// Takes a fraction and does not clamp it: 0.42 reads "42%" and 1.25 reads "125%".
juce::String percent(double v)
{
    return juce::String(juce::roundToInt(v * 100.0)) + "%";
}
} // namespace

juce::String signedValue(double v, const char* unit)
{
    // The small band around zero keeps rounding leftovers from getting a sign: 0.002 st reads "0.0
    // st", while 1.5 reads "+1.5 st". The number itself is printed from the absolute value, so the
    // sign appears once.
    const juce::String sign = v > 0.004 ? juce::String("+") : v < -0.004 ? minus() : juce::String();
    return sign + juce::String(std::abs(v), 1) + " " + unit;
}

juce::String signedSt(double v)
{
    return signedValue(v, "st");
}

juce::String signedDb(double v)
{
    return signedValue(v, "dB");
}

juce::String pan(double v)
{
    // Rounding comes before the test for the centre, so the text cannot read "left 0": -0.004
    // rounds to 0 and gives "centre", -0.35 gives "left 35".
    const int n = juce::roundToInt(std::abs(v) * 100.0);
    if (n == 0)
        return "centre";
    return juce::String(v < 0.0 ? "left " : "right ") + juce::String(n);
}

juce::String character(double v)
{
    // 0.005 is half a percent; anything below it would round to "0%", so the words take over
    // exactly there.
    return v < 0.005 ? juce::String("the same singer") : percent(v);
}

juce::String speed(double v)
{
    // Below 0.5 the rounded figure would be 0, so the wording changes where the number would run
    // out. The same limit serves added and fade.
    return v < 0.5 ? juce::String("0 ms robot") : juce::String(juce::roundToInt(v)) + " ms";
}

juce::String added(double v)
{
    // The plus-minus sign is two bytes of UTF-8 and has to go through fromUTF8, since JUCE's plain
    // char constructor expects ASCII.
    return v < 0.5 ? juce::String("none")
                   : juce::String::fromUTF8("\xc2\xb1") + juce::String(juce::roundToInt(v)) + " c";
}

juce::String rate(double v)
{
    return juce::String(v, 1) + " Hz";
}

juce::String fade(double v)
{
    return v < 0.5 ? juce::String("none") : juce::String(juce::roundToInt(v)) + " ms";
}

juce::String match(double v)
{
    // Both ends are tested before percent gets the value. Without the upper test 0.996 would read
    // "100%"; 0.99 still reads "99%".
    if (v < 0.005)
        return "off";
    if (v > 0.995)
        return "100% tight";
    return percent(v);
}

// The tables are filled by position, so a field added to Spec must be added at the same place in
// every one of them. The header's extern declarations also matter: without them a const at
// namespace scope would be private to this file. Fraction rows such as this one pair a 0.01 step
// with a typing scale of 100, so a step is one percent.
const Spec correction { "Correction",
                        0,
                        1,
                        0,
                        0.01,
                        100,
                        "as sung",
                        nullptr,
                        "Pull each note's centre onto its nearest scale note: 0% as sung, 100% right on it; the note "
                        "moves whole, its slides, vibrato and drift kept (double-click: as sung; double-click a note "
                        "to put it on its scale note)" };
// The value is in milliseconds. The table cannot be called plain "speed", because the formatter of
// that name lives in the same namespace; characterRow has its suffix for the same reason.
const Spec speedRow { "Speed",
                      0,
                      400,
                      0,
                      1,
                      1,
                      "",
                      speed,
                      "How fast the pitch gets onto the scale: 0 ms at once, the robot; 20-80 ms tuned but alive; "
                      "slower lets the vibrato and the scoops through (double-click: 0)" };
const Spec humanize { "Humanize",
                      0,
                      1,
                      0,
                      0.01,
                      100,
                      "",
                      nullptr,
                      "Held notes get there slower (up to 4x the Speed on notes held over a second), so they keep "
                      "their life while quick ones are still tuned" };
// A factor on what was sung, so the neutral value is 1 and not 0 as for Correction; the maximum of
// 2 is the 200% in the help text.
const Spec vibrato {
    "Vibrato", 0,       2,
    1,         0.01,    100,
    "as sung", nullptr, "The vibrato as sung: 0% takes it out, 200% doubles it (double-click: as sung)"
};
// Also a factor with 1 as neutral, but it stops at 1.5, that is 150%.
const Spec drift {
    "Drift",   0,       1.5,
    1,         0.01,    100,
    "as sung", nullptr, "The slow wandering about each note's centre: 0% holds it on the centre (double-click: as sung)"
};
// In cents, with whole steps to match the formatter's rounding; the default 0 formats as "none".
const Spec addVibrato { "Add vibrato",
                        0,
                        100,
                        0,
                        1,
                        1,
                        "",
                        added,
                        "Vibrato added on top of what is sung, in cents either side; it comes in 150 ms into the "
                        "note (take the sung vibrato out with Vibrato 0% for an even one)" };
const Spec vibratoRate { "Rate", 3, 8, 5.5, 0.1, 1, "", rate, "The added vibrato's rate, swings per second" };
// In semitones; the 0.1 step matches the one decimal signedSt prints, so each step shows.
const Spec formant { "Formant",
                     -6,
                     6,
                     0,
                     0.1,
                     1,
                     "as sung",
                     signedSt,
                     "The voice's colour (its formants) moved up or down, the pitch kept: up brighter and smaller, "
                     "down darker and bigger" };
const Spec level { "Level",   -12,      12,
                   0,         0.1,      1,
                   "as sung", signedDb, "The notes' level, in dB (over all of each note, its consonants too)" };
const Spec levelEven { "Level even",
                       0,
                       1,
                       0,
                       0.01,
                       100,
                       "",
                       nullptr,
                       "Even out the notes' levels: 100% brings each to its phrase's typical note level (a soft "
                       "verse stays soft), its own swell within kept; Level still works on top" };
// In milliseconds, from 0 ("none") to half a second; Fade out mirrors the same range.
const Spec fadeIn { "Fade in", 0,    500,
                    0,         1,    1,
                    "",        fade, "Fade each note in from silence over this long (its consonant too)" };
const Spec fadeOut { "Fade out", 0,    500,
                     0,          1,    1,
                     "",         fade, "Fade each note out to silence over its last stretch, this long" };
// The range is lopsided: 24 dB down but 6 dB up. Breaths uses the same limits and step.
const Spec sibilants { "Sibilants",
                       -24,
                       6,
                       0,
                       0.5,
                       1,
                       "as sung",
                       signedDb,
                       "The notes' sibilants (s, sh, z, ts: the hiss before or after a note), louder or softer, the "
                       "singing untouched; they show hatched on the roll" };
const Spec breaths { "Breaths",
                     -24,
                     6,
                     0,
                     0.5,
                     1,
                     "as sung",
                     signedDb,
                     "The breaths before the notes, louder or softer (down to near silence); they show dotted on "
                     "the roll" };
// Starts at 0.4, which reads "40%", so a configured row does not begin at "the same singer".
const Spec characterRow { "Character",
                          0,
                          1,
                          0.4,
                          0.01,
                          100,
                          "",
                          character,
                          "How much the harmonies sound like other singers: up to 25 ms late and a few cents apart (a "
                          "double later still, wandering, as a second take does). 0: exactly with the lead (each "
                          "one's colour: its Formant)" };
// The default is -6 dB and not 0, so a freshly configured harmony row sits below the lead.
const Spec voiceLevel { "Level", -24, 6, -6, 0.1, 1, "", signedDb, "This harmony's level against the lead" };
// Runs from -1 at the left to 1 at the right; one 0.01 step moves the figure in the text by one,
// as from "left 35" to "left 36".
const Spec voicePan { "Pan",
                      -1,
                      1,
                      0,
                      0.01,
                      100,
                      "centre",
                      pan,
                      "Where this harmony sits, left to right (on a stereo track; a mono one keeps it in the middle). "
                      "Double-click: centre" };
const Spec voiceFormant { "Formant",
                          -6,
                          6,
                          0,
                          0.1,
                          1,
                          "as the lead",
                          signedSt,
                          "This harmony's own colour, the pitch kept: down darker and bigger, up brighter and "
                          "smaller. Double-click: as the lead" };
const Spec tighten { "Tighten timing",
                     0,
                     1,
                     0,
                     0.01,
                     100,
                     "",
                     match,
                     "Pulls this track's note starts and ends onto the lead's words (the audio stretched to them, "
                     "the pitch kept). 0: as sung" };
const Spec follow { "Follow pitch movement",
                    0,
                    1,
                    0,
                    0.01,
                    100,
                    "",
                    match,
                    "Follows the lead's slides and drift. Keeps its own notes, so a third stays a third; at 100% it "
                    "takes the lead's vibrato too" };
// Names percent outright where other fraction rows leave the formatter null; the default 0.5 reads
// "50%".
const Spec separation { "Separation (the whole take)",
                        0,
                        1,
                        0.5,
                        0.01,
                        100,
                        "",
                        percent,
                        "How readily the take is split into notes (all of it, not the selection): up more notes, a "
                        "slide or a syllable on a held note splits; down fewer, longer ones. As transcribed: 50% "
                        "(double-click). Edits stay with the notes they overlap most; the words are set again by "
                        "Words." };

// Every setting is overwritten, so a row can be configured again from another table without
// keeping anything of the first one.
void configure(ValueRow& row, const Spec& spec)
{
    row.label = spec.label;
    row.minimum = spec.minimum;
    row.maximum = spec.maximum;
    row.defaultValue = spec.defaultValue;
    // The current value is replaced as well, so a value read from a track has to be put in after
    // this call, or it is lost.
    row.value = spec.defaultValue;
    row.step = spec.step;
    row.typingScale = spec.typingScale;
    row.textAtDefault = spec.textAtDefault;
    // A null pointer becomes an empty std::function. Calling an empty one throws, so whoever
    // formats the value must test it first and fall back to percent.
    row.formatter = spec.formatter != nullptr ? std::function<juce::String(double)>(spec.formatter)
                                              : std::function<juce::String(double)>();
    row.setTooltip(spec.tooltip);
}
} // namespace steprows
