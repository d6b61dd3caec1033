#include "views/ToneCard.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
const char* const modeWords[] = { "this take", "usual", "reference" };
const char* const vowelNames[] = { "", "a", "e", "i", "o", "u" };

juce::String utf8(const char* s)
{
    return juce::String::fromUTF8(s);
}

/** The mean of a curve over a note's frames; NaN unless more than 4 values. */
double noteMean(const std::vector<float>& curve, double start, double end)
{
    const long long first = std::max(0LL, static_cast<long long>(std::floor(start / 0.01)));
    const long long last = static_cast<long long>(std::floor(end / 0.01));
    double sum = 0.0;
    int count = 0;
    for (long long k = first; k <= last && k < static_cast<long long>(curve.size()); ++k)
        if (!std::isnan(curve[static_cast<size_t>(k)]))
        {
            sum += curve[static_cast<size_t>(k)];
            ++count;
        }
    return count > 4 ? sum / count : nan;
}

/** The take's mean vibrato depth over notes with a rate and 8 cents or more. */
double takeVibratoDepth(const TakeTraits& take)
{
    double sum = 0.0;
    int count = 0;
    for (const auto& v : take.noteVibrato)
        if (v.rate > 0.0 && v.depth >= 8.0)
        {
            sum += v.depth;
            ++count;
        }
    return count > 0 ? sum / count : nan;
}

/** The seven reference measures: ringing, pressed, clear, bright, steady,
    vibrato depth, air. */
std::array<double, 7> referenceMeasures(const LaneMeasures& lanes, int mode)
{
    const auto& take = lanes.take;
    const auto& p = lanes.profile;
    const double takeVibrato = takeVibratoDepth(take);
    const double takeAir = take.airMean >= 0.0 ? take.airMean : nan;
    std::array<double, 7> r { take.means[0], take.means[1], take.means[2], take.means[3],
                              take.means[4], takeVibrato,   takeAir };
    if (mode == 1)
        r = { p.toneRing,
              p.effort,
              p.toneClarity,
              p.toneBright,
              p.steady,
              p.vibratoDepth > 0.0 ? p.vibratoDepth : takeVibrato,
              p.air > 0.0 ? p.air : takeAir };
    else if (mode == 2)
        r = { p.reference[0],
              p.reference[1],
              p.reference[2],
              p.reference[3],
              p.reference[4],
              std::isnan(p.referenceVibrato) ? takeVibrato : p.referenceVibrato,
              std::isnan(p.referenceAir) ? takeAir : p.referenceAir };
    return r;
}

TakeTraits::Ladder toLadder(const VoiceProfile::Ladder& l)
{
    TakeTraits::Ladder out;
    for (size_t n = 0; n < 10; ++n)
        out[n] = static_cast<float>(l[n]);
    return out;
}

/** The ladder a note is compared with, and whether it is of its own vowel. */
TakeTraits::Ladder referenceLadder(const LaneMeasures& lanes, int mode, int vowel, bool& sameVowel)
{
    const auto& take = lanes.take;
    const auto& p = lanes.profile;
    const size_t v = static_cast<size_t>(vowel);
    sameVowel = false;
    if (mode == 0)
    {
        if (vowel > 0 && v < take.vowelLadders.size() && !std::isnan(take.vowelLadders[v][0]))
            return sameVowel = true, take.vowelLadders[v];
        return take.ladder;
    }
    if (mode == 1)
    {
        if (vowel > 0 && v < p.vowelTakes.size() && p.vowelTakes[v] > 0)
            return sameVowel = true, toLadder(p.vowelLadders[v]);
        if (p.ladderTakes >= 1)
            return toLadder(p.ladder);
        return take.ladder;
    }
    if (vowel > 0 && v < p.hasReferenceVowel.size() && p.hasReferenceVowel[v])
        return sameVowel = true, toLadder(p.referenceVowels[v]);
    if (p.hasReferenceLadder)
        return toLadder(p.referenceLadder);
    return take.ladder;
}

juce::String signedText(double v, int decimals)
{
    return (v >= 0.0 ? "+" : "") + juce::String(v, decimals);
}
} // namespace

int toneCompareMode(const VoiceProfile& profile)
{
    int m = std::clamp(profile.compare, 0, 2);
    if (m == 2 && !profile.hasReference)
        m = 1;
    if (m == 1 && profile.toneTakes < 1)
        m = 0;
    return m;
}

juce::String toneVerdict(const TakeTraits::Ladder& note, const TakeTraits::Ladder& reference)
{
    if (std::isnan(note[0]) || std::isnan(reference[0]))
        return {};
    double low = 0.0, high = 0.0;
    for (size_t n = 0; n < 3; ++n)
        low += static_cast<double>(note[n]) - reference[n];
    for (size_t n = 5; n < 10; ++n)
        high += static_cast<double>(note[n]) - reference[n];
    low /= 3.0;
    high /= 5.0;
    if (std::abs(low) < 3.0 && std::abs(high) < 3.0)
        return "alike";
    if (std::abs(high) >= std::abs(low))
        return high > 0.0 ? "brighter" : "darker";
    return low > 0.0 ? "fuller" : "thinner";
}

ToneCardButtons drawToneComparison(LaneMeasures& lanes, const ToneCardView& view, juce::Graphics& g, float x, float c,
                                   float w, float h, float pointerX, float pointerY)
{
    ToneCardButtons buttons {};
    const auto& take = lanes.take;
    const auto& profile = lanes.profile;
    const auto& result = take.result;
    const float R = x + w;
    const float Y0 = c + 30.0f, Y1 = c + h - 6.0f, A = Y1 - Y0;
    const int mode = toneCompareMode(profile);
    const bool hasSyllables = take.phones != nullptr;

    // Header.
    const auto font = sansFont(10.5f);
    g.setFont(font);
    g.setColour(palette::colour(palette::inkMuted));
    g.drawText("Compared with", juce::Rectangle<float>(68.0f, c + 6.0f, 90.0f, 16.0f), juce::Justification::centredLeft,
               true);
    const juce::String labels[] = { "This take",
                                    profile.toneTakes >= 1 ? juce::String("Usual") : juce::String("Usual (none yet)"),
                                    profile.hasReference ? "Reference: " + profile.referenceName
                                                         : juce::String("Reference (none yet)") };
    const bool available[] = { true, profile.toneTakes >= 1, profile.hasReference };
    float bx = 68.0f + font.getStringWidthFloat("Compared with") + 10.0f;
    for (int i = 0; i < 3; ++i)
    {
        const float bw = std::min(font.getStringWidthFloat(labels[i]) + 18.0f, 260.0f);
        const juce::Rectangle<float> r(bx, c + 5.0f, bw, 18.0f);
        const bool current = mode == i;
        g.setColour(palette::colour(current ? palette::raisedHot : palette::chip));
        g.fillRoundedRectangle(r, 4.0f);
        g.setColour(palette::colour(current ? palette::edgeHot : palette::lineFaint));
        g.drawRoundedRectangle(r.getX() + 0.5f, r.getY() + 0.5f, bw - 1.0f, 17.0f, 4.0f, 1.0f);
        g.setColour(palette::colour(current ? palette::ink : available[i] ? palette::inkSoft : palette::inkOff));
        g.drawText(labels[i], r.withTrimmedLeft(9.0f).withWidth(bw - 18.0f), juce::Justification::centredLeft, true);
        if (available[i])
            buttons[static_cast<size_t>(i)] = r;
        bx += bw + 6.0f;
    }
    float legendStart = bx - 6.0f + 24.0f;
    if (take.measured)
    {
        const juce::String use = "Use this take as reference";
        const float uw = font.getStringWidthFloat(use) + 18.0f;
        const float ux = bx + 10.0f;
        if (ux + uw < R - 200.0f)
        {
            const juce::Rectangle<float> r(ux, c + 5.0f, uw, 18.0f);
            g.setColour(palette::colour(palette::chip));
            g.fillRoundedRectangle(r, 4.0f);
            g.setColour(palette::colour(palette::lineFaint));
            g.drawRoundedRectangle(r.getX() + 0.5f, r.getY() + 0.5f, uw - 1.0f, 17.0f, 4.0f, 1.0f);
            g.setColour(palette::colour(palette::inkSoft));
            g.drawText(use, r.withTrimmedLeft(9.0f), juce::Justification::centredLeft, false);
            buttons[3] = r;
            legendStart = r.getRight() + 18.0f;
        }
        const juce::String lines = "lines: this note";
        const juce::String ticks = "ticks: " + juce::String(modeWords[mode]) + (hasSyllables ? ", same vowel" : "");
        const float lw = font.getStringWidthFloat(lines);
        if (R - 200.0f > legendStart + lw + 26.0f + 16.0f + font.getStringWidthFloat(ticks))
        {
            g.setColour(palette::colour(palette::accent));
            g.fillRect(legendStart + 2.0f, c + 9.0f, 1.5f, 10.0f);
            g.fillRect(legendStart + 6.0f, c + 12.0f, 1.5f, 7.0f);
            g.setColour(palette::colour(palette::inkMuted));
            g.drawText(lines, juce::Rectangle<float>(legendStart + 12.0f, c + 6.0f, 200.0f, 16.0f),
                       juce::Justification::centredLeft, false);
            const float tx = legendStart + 12.0f + lw + 26.0f;
            g.setColour(palette::colour(palette::toneLegendLine));
            g.fillRect(tx, c + 13.25f, 10.0f, 1.5f);
            g.setColour(palette::colour(palette::inkMuted));
            g.drawText(ticks, juce::Rectangle<float>(tx + 16.0f, c + 6.0f, 220.0f, 16.0f),
                       juce::Justification::centredLeft, false);
        }
    }

    // Empty states.
    if (A < 60.0f || result == nullptr || !take.measured)
    {
        if (result == nullptr)
            return buttons;
        const juce::String text = take.measured ? utf8("Drag the strip\xe2\x80\x99s top edge up to see the tone rows")
                                                : utf8("measuring\xe2\x80\xa6");
        const float ty = A < 60.0f ? std::min(c + h - 16.0f, c + 32.0f) : (Y0 + Y1) / 2.0f - 8.0f;
        g.setColour(palette::colour(palette::inkOff));
        g.drawText(text, juce::Rectangle<float>(68.0f, ty, R - 80.0f, 16.0f), juce::Justification::centredLeft, true);
        return buttons;
    }

    // Row labels.
    const float mid = (Y0 + 6.0f + Y1 - 20.0f) / 2.0f;
    g.setColour(palette::colour(palette::inkSoft));
    g.setFont(mediumFont(10.5f));
    g.drawText("Overtones", juce::Rectangle<float>(0.0f, mid - 12.0f, 48.0f, 12.0f), juce::Justification::centredRight,
               true);
    g.drawText("vs " + juce::String(modeWords[mode]), juce::Rectangle<float>(0.0f, Y1 - 16.0f, 48.0f, 16.0f),
               juce::Justification::centredRight, true);
    g.setColour(palette::colour(palette::inkOff));
    g.setFont(monoFont(8.5f));
    g.drawText(utf8("H1\xe2\x80\x93H10"), juce::Rectangle<float>(0.0f, mid + 1.0f, 48.0f, 11.0f),
               juce::Justification::centredRight, true);

    const auto& axis = view.axis;
    const auto& notes = result->notes;
    int hovered = -1;
    if (pointerX >= TimeAxis::namesWidth && pointerX <= R && pointerY >= Y0 && pointerY <= Y1)
    {
        const double t = toTranscribedTime(view.anchors, axis.timeAt(pointerX) - result->offset);
        for (size_t j = 0; j < notes.size(); ++j)
            if (notes[j].start <= t && t <= notes[j].start + notes[j].length)
                hovered = static_cast<int>(j);
    }

    const float B = Y1 - 20.0f;
    const float L = B - (Y0 + 6.0f);
    const auto barTop = [&](double v) { return B - static_cast<float>(std::clamp((v + 40.0) / 40.0, 0.0, 1.0)) * L; };
    float hoverLeft = 0.0f, hoverRight = 0.0f;
    for (size_t j = 0; j < notes.size(); ++j)
    {
        const auto& note = notes[j];
        const float xs = axis.xOf(result->offset + toCurrentTime(view.anchors, note.start));
        const float xe = axis.xOf(result->offset + toCurrentTime(view.anchors, note.start + note.length));
        if (xe < TimeAxis::namesWidth || xs > R)
            continue;
        const float xe2 = std::min(xe, R) - 1.0f;
        const float xs2 = std::max(xs, TimeAxis::namesWidth) + 0.5f;
        const float s = xe2 - xs2;
        if (s < 3.0f)
            continue;
        const bool isHovered = static_cast<int>(j) == hovered;
        const float k = std::min(s - 6.0f, 64.0f);
        const float centre = (xs2 + xe2) / 2.0f;
        if (isHovered)
            hoverLeft = xs2, hoverRight = xe2;
        const TakeTraits::Ladder ladder =
            j < take.noteLadders.size() ? take.noteLadders[j] : TakeTraits::unmeasuredLadder();
        if (k < 14.0f || std::isnan(ladder[0]))
            continue;
        const float left = centre - k / 2.0f;
        const float slot = k / 10.0f;
        if (isHovered)
            hoverLeft = left, hoverRight = left + k;
        g.setColour(palette::colour(isHovered ? palette::accent : palette::toneLadder));
        for (size_t n = 0; n < 10; ++n)
        {
            const float sc = left + slot * (static_cast<float>(n) + 0.5f);
            const float top = barTop(std::min(static_cast<double>(ladder[n]), 0.0));
            g.fillRect(sc - 0.75f, top, 1.5f, B - top);
        }
        const int vowel = j < take.noteVowels.size() ? take.noteVowels[j] : 0;
        bool sameVowel = false;
        const auto reference = referenceLadder(lanes, mode, vowel, sameVowel);
        if (std::isnan(reference[0]))
            continue;
        const float t = std::min(0.4f * slot, 3.0f);
        g.setColour(palette::colour(isHovered ? palette::toneReferenceHot : palette::toneReference));
        for (size_t n = 0; n < 10; ++n)
        {
            const float sc = left + slot * (static_cast<float>(n) + 0.5f);
            g.fillRect(sc - t, barTop(reference[n]) - 0.5f, 2.0f * t, 1.0f);
        }
        const juce::String word = toneVerdict(ladder, reference);
        const auto wordFont = sansFont(9.5f);
        const float ww = wordFont.getStringWidthFloat(word);
        if (s < ww + 4.0f)
            continue;
        g.setFont(wordFont);
        const juce::Colour wordColour(word == "alike" ? palette::inkOff : palette::inkSoft);
        const juce::String vowelText = sameVowel && vowel > 0 && vowel <= 5 ? vowelNames[vowel] : "";
        const float vw = wordFont.getStringWidthFloat(vowelText);
        if (vowelText.isNotEmpty() && s >= vw + 5.0f + ww + 4.0f)
        {
            const float start = centre - (vw + 5.0f + ww) / 2.0f;
            g.setColour(palette::colour(palette::inkOff));
            g.drawText(vowelText, juce::Rectangle<float>(start, Y1 - 16.0f, vw + 1.0f, 14.0f),
                       juce::Justification::centredLeft, false);
            g.setColour(wordColour);
            g.drawText(word, juce::Rectangle<float>(start + vw + 5.0f, Y1 - 16.0f, ww + 1.0f, 14.0f),
                       juce::Justification::centredLeft, false);
        }
        else
        {
            g.setColour(wordColour);
            g.drawText(word, juce::Rectangle<float>(centre - (ww + 4.0f) / 2.0f, Y1 - 16.0f, ww + 4.0f, 14.0f),
                       juce::Justification::centred, false);
        }
    }

    if (hovered < 0)
        return buttons;

    // The panel of the hovered note.
    const size_t j = static_cast<size_t>(hovered);
    const auto& note = notes[j];
    const float boxH = std::min(A - 2.0f, 186.0f);
    const float T = Y0 + 1.0f;
    float left = hoverRight + 8.0f;
    if (left + 230.0f > R - 4.0f)
        left = hoverLeft - 8.0f - 230.0f;
    left = std::max(left, 60.0f);
    g.setColour(palette::colour(palette::raised));
    g.fillRoundedRectangle(left, T, 230.0f, boxH, 4.0f);
    g.setColour(palette::colour(palette::line));
    g.drawRoundedRectangle(left + 0.5f, T + 0.5f, 229.0f, boxH - 1.0f, 4.0f, 1.0f);

    const int vowel = j < take.noteVowels.size() ? take.noteVowels[j] : 0;
    bool sameVowel = false;
    const auto reference = referenceLadder(lanes, mode, vowel, sameVowel);
    const auto ladder = j < take.noteLadders.size() ? take.noteLadders[j] : TakeTraits::unmeasuredLadder();
    juce::String title = "Overtones against " + juce::String(modeWords[mode]);
    if (sameVowel && vowel > 0 && vowel <= 5)
        title << utf8(", \xe2\x80\x9c") << vowelNames[vowel] << utf8("\xe2\x80\x9d");
    else if (vowel > 0 || hasSyllables)
        title << ", all vowels";
    const auto small = sansFont(9.5f);
    g.setFont(small);
    g.setColour(palette::colour(palette::inkMuted));
    g.drawText(title, juce::Rectangle<float>(left + 10.0f, T + 6.0f, 210.0f, 14.0f), juce::Justification::centredLeft,
               true);
    g.setColour(palette::colour(palette::toneRule));
    g.fillRect(left + 10.0f, T + 48.0f, 210.0f, 1.0f);
    if (std::isnan(ladder[0]) || std::isnan(reference[0]))
    {
        g.setColour(palette::colour(palette::inkOff));
        g.drawText("too short to measure", juce::Rectangle<float>(left + 10.0f, T + 22.0f, 210.0f, 52.0f),
                   juce::Justification::centred, false);
    }
    else
    {
        for (size_t n = 0; n < 10; ++n)
        {
            const double d = std::clamp(static_cast<double>(ladder[n]) - reference[n], -12.0, 12.0);
            const float bx2 = left + 10.0f + 21.0f * static_cast<float>(n) + 9.5f;
            const float len = static_cast<float>(d / 12.0) * 24.0f;
            g.setColour(palette::colour(d >= 0.0 ? palette::accent : palette::toneBelow));
            g.fillRect(bx2, std::min(T + 48.0f, T + 48.0f - len), 2.0f, std::abs(len));
        }
        g.setColour(palette::colour(palette::inkOff));
        g.setFont(monoFont(8.0f));
        g.drawText("H1", juce::Rectangle<float>(left + 10.0f, T + 74.0f, 30.0f, 10.0f),
                   juce::Justification::centredLeft, false);
        g.drawText("H10", juce::Rectangle<float>(left + 190.0f, T + 74.0f, 30.0f, 10.0f),
                   juce::Justification::centredRight, false);
        g.drawText("+12 dB", juce::Rectangle<float>(left + 180.0f, T + 22.0f, 40.0f, 10.0f),
                   juce::Justification::centredRight, false);
    }

    const double start = note.start, end = note.start + note.length;
    const auto ref = referenceMeasures(lanes, mode);
    const double values[] = { noteMean(take.smooth.ringing, start, end), noteMean(take.smooth.pressed, start, end),
                              noteMean(take.smooth.clear, start, end), noteMean(take.air, start, end),
                              noteMean(take.smooth.bright, start, end) };
    const double refs[] = { ref[0], ref[1], ref[2], ref[6], ref[3] };
    const double pitchShake = noteMean(take.jitter, start, end);
    const double levelShake = noteMean(take.shimmer, start, end);
    const auto vib = j < take.noteVibrato.size() ? take.noteVibrato[j] : TakeTraits::NoteVibrato {};
    const bool hasVibrato = vib.rate > 0.0 && vib.depth >= 8.0;
    const char* rowNames[] = { "Ringing", "Pressed", "Clear", "Breathy", "Bright", "Steady", "Vibrato" };
    for (int row = 0; row < 7; ++row)
    {
        const float y = T + 86.0f + 14.0f * static_cast<float>(row);
        if (y + 14.0f > T + boxH)
            break;
        juce::String value = "-", diff;
        if (row < 5)
        {
            const double v = values[row], r = refs[row];
            if (!std::isnan(v))
            {
                if (row == 3)
                    value = juce::String(juce::roundToInt(100.0 * v)) + " % air";
                else if (row == 4)
                    value = juce::String(v, 2) + " oct";
                else
                    value = juce::String(v, 1) + " dB";
                if (!std::isnan(r))
                {
                    const double dv = v - r;
                    diff = row == 3   ? (dv >= 0.0 ? "+" : "") + juce::String(juce::roundToInt(100.0 * dv))
                           : row == 4 ? signedText(dv, 2)
                                      : signedText(dv, 1);
                }
            }
        }
        else if (row == 5)
        {
            if (!std::isnan(pitchShake) && !std::isnan(levelShake))
                value = juce::String(pitchShake, 1) + " c" + utf8(" \xc2\xb7 ") + juce::String(levelShake, 2) + " dB";
        }
        else
        {
            value = "none";
            if (hasVibrato)
            {
                value = juce::String(vib.rate, 1) + " Hz" + utf8(" \xc2\xb7 ") +
                        juce::String(juce::roundToInt(vib.depth)) + " c";
                if (!std::isnan(ref[5]))
                {
                    const int dv = juce::roundToInt(vib.depth - ref[5]);
                    diff = (dv >= 0 ? "+" : "") + juce::String(dv) + " c";
                }
            }
        }
        g.setFont(small);
        g.setColour(palette::colour(palette::inkMuted));
        g.drawText(rowNames[row], juce::Rectangle<float>(left + 10.0f, y, 64.0f, 14.0f),
                   juce::Justification::centredLeft, false);
        g.setFont(monoFont(9.5f));
        g.setColour(palette::colour(palette::ink));
        g.drawText(value, juce::Rectangle<float>(left + 72.0f, y, 110.0f, 14.0f), juce::Justification::centredRight,
                   false);
        g.setColour(palette::colour(palette::inkMuted));
        g.drawText(diff, juce::Rectangle<float>(left + 182.0f, y, 40.0f, 14.0f), juce::Justification::centredRight,
                   false);
    }
    return buttons;
}

bool clickToneCard(LaneMeasures& lanes, const ToneCardButtons& buttons, juce::Point<float> p)
{
    const auto hit = [&](size_t i) {
        const auto& r = buttons[i];
        return r.getWidth() > 0.0f && r.getHeight() > 0.0f && r.contains(p);
    };
    for (size_t i = 0; i < 3; ++i)
        if (hit(i))
        {
            lanes.setCompare(static_cast<int>(i));
            return true;
        }
    if (hit(3) && lanes.take.measured && lanes.take.result != nullptr)
    {
        lanes.useTakeAsReference();
        return true;
    }
    return false;
}
