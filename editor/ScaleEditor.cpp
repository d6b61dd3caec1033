/*
 * Edits a scale held as two masks with one bit per pitch class, and reports it as a single
 * integer. The constructor unpacks the code it is given, clicks and the three buttons change the
 * masks, and each such change ends in changed(), which repaints and passes code() to onChange.
 * leftMask takes precedence over inMask, so a key with both bits set counts as left as sung.
 * Painting and hit testing both take their geometry from keyBounds.
 */
#include "editor/ScaleEditor.h"

#include "editing/TrackScale.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

namespace
{
constexpr int kWhiteClasses[7] = { 0, 2, 4, 5, 7, 9, 11 };
/** The black key after white key j: its pitch class, or -1 (after E and B). */
constexpr int kBlackAfterWhite[7] = { 1, 3, -1, 6, 8, 10, -1 };

bool isBlack(int pitchClass)
{
    return pitchClass == 1 || pitchClass == 3 || pitchClass == 6 || pitchClass == 8 || pitchClass == 10;
}
} // namespace

ScaleEditor::ScaleEditor(int code, std::function<void(int)> onChangeToUse) : onChange(std::move(onChangeToUse))
{
    // Negative codes must be caught first: -1 has every bit set and would pass the custom bit test
    // below.
    if (code < 0)
        inMask = trackscale::kAllPitchClasses;
    else if ((code & trackscale::kCustomBit) != 0)
    {
        inMask = code & trackscale::kAllPitchClasses;
        leftMask = (code >> 12) & trackscale::kAllPitchClasses;
    }
    else
        inMask = trackscale::keyPitchClasses(code);

    majorButton.setTooltip("Start from the major key on the lowest In note");
    minorButton.setTooltip("Start from the minor key on the lowest In note");
    chromaticButton.setTooltip("Every semitone In");
    majorButton.onClick = [this] { startFromLowestIn(false); };
    minorButton.onClick = [this] { startFromLowestIn(true); };
    chromaticButton.onClick = [this] {
        // leftMask is left alone, so keys left as sung stay so, with their In bit now set
        // underneath.
        inMask = trackscale::kAllPitchClasses;
        changed();
    };
    for (auto* b : { &majorButton, &minorButton, &chromaticButton })
        addAndMakeVisible(*b);
    setSize(kWidth, kHeight);
}

ScaleEditor::~ScaleEditor() = default;

int ScaleEditor::code() const
{
    // The In set fills bits 0 to 11 and the left set bits 12 to 23, the layout the constructor
    // unpacks. With the C major keys In (0xAB5) and C sharp left, the low 24 bits are 0x002AB5.
    return ((leftMask << 12) & 0xFFF000) | (inMask & trackscale::kAllPitchClasses) | trackscale::kCustomBit;
}

ScaleEditor::State ScaleEditor::stateOf(int pitchClass) const
{
    if ((leftMask >> pitchClass) & 1)
        return State::left;
    return ((inMask >> pitchClass) & 1) ? State::in : State::out;
}

void ScaleEditor::changed()
{
    repaint();
    if (onChange)
        onChange(code());
}

juce::Rectangle<int> ScaleEditor::keyBounds(int pitchClass) const
{
    // At 420 px wide, d is 56: C starts at x 15 and is 54 px wide. C sharp spans 45 to 95, centred
    // on the gap between C and D, and overlaps them from y 70 to 100.
    const int c = getWidth() - 28, d = c / 7;
    for (int j = 0; j < 7; ++j)
    {
        if (kWhiteClasses[j] == pitchClass)
            return { 15 + j * d, 70, d - 2, getHeight() - 42 - 70 };
        if (kBlackAfterWhite[j] == pitchClass)
            return { d * (j + 1) - c / 14 + 17, 36, d - 6, 100 - 36 };
    }
    // An empty rectangle contains no point, so a pitch class outside 0 to 11 cannot be hit.
    return {};
}

int ScaleEditor::keyAt(juce::Point<int> p) const
{
    // Black keys are tested first because they lie over the upper part of the white ones.
    for (const int k : { 1, 3, 6, 8, 10 })
        if (keyBounds(k).contains(p))
            return k;
    if (p.y < 70 || p.y >= getHeight() - 42)
        return -1;
    for (const int k : kWhiteClasses)
        if (keyBounds(k).contains(p))
            return k;
    return -1;
}

void ScaleEditor::mouseMove(const juce::MouseEvent& e)
{
    // Repaints only when the key under the pointer changes, not on every move.
    const int k = keyAt(e.getPosition());
    if (k != hovered)
    {
        hovered = k;
        repaint();
    }
}

void ScaleEditor::mouseExit(const juce::MouseEvent&)
{
    hovered = -1;
    repaint();
}

void ScaleEditor::mouseDown(const juce::MouseEvent& e)
{
    const int k = keyAt(e.getPosition());
    if (k < 0)
        return;
    const int bit = 1 << k;
    switch (stateOf(k))
    {
    case State::left:
        // The In bit may be clear or already set at this point; setting it and clearing the left
        // bit gives In in both cases.
        inMask |= bit;
        leftMask &= ~bit;
        break;
    case State::in: inMask &= ~bit; break;
    case State::out: leftMask |= bit; break;
    }
    changed();
}

void ScaleEditor::startFromLowestIn(bool minor)
{
    // Stays 0, so C is the root when no key is In.
    int root = 0;
    for (int k = 0; k < 12; ++k)
        if ((inMask >> k) & 1)
        {
            root = k;
            break;
        }
    // Key codes 0 to 11 are major and 12 to 23 minor, so a lowest In note of 9 with `minor` gives
    // 21, A minor.
    inMask = trackscale::keyPitchClasses(root + (minor ? 12 : 0));
    leftMask = 0;
    changed();
}

void ScaleEditor::resized()
{
    constexpr int margin = 12, gap = 6, maxWidth = 90, rowHeight = 24;
    // Three equal buttons, capped at 90 px: at 420 px wide a third would be 128. They are placed
    // from the right edge inwards, which is why the list below runs backwards.
    const int width = std::min(maxWidth, (getWidth() - 2 * margin - 2 * gap) / 3);
    const int top = getHeight() - 30;
    int right = getWidth() - margin;
    for (auto* b : { &chromaticButton, &minorButton, &majorButton })
    {
        b->setBounds(right - width, top, width, rowHeight);
        right -= width + gap;
    }
}

void ScaleEditor::paint(juce::Graphics& g)
{
    g.fillAll(palette::colour(palette::raised));
    g.setColour(palette::colour(palette::ink));
    g.setFont(semiboldFont(12.0f));
    g.drawText("Scale", juce::Rectangle<int>(14, 10, 200, 18), juce::Justification::centredLeft, false);
    g.setColour(palette::colour(palette::inkMuted));
    g.setFont(sansFont(11.0f));
    g.drawText("Click a key: In, Out, Left as sung", juce::Rectangle<int>(getWidth() - 234, 10, 220, 18),
               juce::Justification::centredRight, false);

    auto drawKey = [&](int k) {
        const auto r = keyBounds(k).toFloat();
        const auto state = stateOf(k);
        juce::Colour fill(palette::accent);
        if (state == State::out)
            fill = palette::colour(isBlack(k) ? palette::ground : palette::chipHover);
        else if (state == State::left)
            fill = palette::colour(palette::chip);
        g.setColour(fill);
        g.fillRoundedRectangle(r, 3.0f);
        if (state == State::left)
        {
            juce::Path outline;
            // Drawn 1 px inside the key so that the 1.2 px dashes stay clear of the border drawn
            // afterwards.
            outline.addRoundedRectangle(r.reduced(1.0f), 3.0f);
            juce::Path dashed;
            const float dashes[] = { 3.0f, 3.0f };
            juce::PathStrokeType(1.2f).createDashedStroke(dashed, outline, dashes, 2);
            g.setColour(palette::colour(palette::keyLeftAsSung));
            g.fillPath(dashed);
        }
        g.setColour(palette::colour(k == hovered ? palette::inkMuted : palette::line));
        g.drawRoundedRectangle({ r.getX() + 0.5f, r.getY() + 0.5f, r.getWidth() - 1.0f, r.getHeight() - 1.0f }, 3.0f,
                               1.0f);
        const juce::Colour text(state == State::left ? palette::keyLeftAsSung
                                : state == State::in ? palette::ground
                                                     : palette::inkDim);
        g.setColour(text);
        g.setFont(mediumFont(11.0f));
        g.drawText(trackscale::kKeyNames[k], r.withTop(r.getBottom() - 22.0f), juce::Justification::centred, false);
        g.setFont(sansFont(9.5f));
        g.drawText(state == State::left ? "left"
                   : state == State::in ? "in"
                                        : "out",
                   juce::Rectangle<float>(r.getX(), r.getBottom() - 36.0f, r.getWidth(), 14.0f),
                   juce::Justification::centred, false);
    };
    // White keys go first so that the black ones are painted over them, matching the order in
    // keyAt.
    for (const int k : kWhiteClasses)
        drawKey(k);
    for (const int k : { 1, 3, 6, 8, 10 })
        drawKey(k);
}
