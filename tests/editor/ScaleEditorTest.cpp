// The scale editor's keys: where they are, how a click cycles them, the three
// buttons, the codes it starts from and reports, and the fills it paints.
#include "editor/ScaleEditor.h"

#include <gtest/gtest.h>

namespace
{
constexpr int kCustom = 1 << 24;

void click(ScaleEditor& e, juce::Point<int> at)
{
    const juce::MouseEvent event(juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), {}, 0.0f, 0.0f, 0.0f,
                                 0.0f, 0.0f, &e, &e, juce::Time(), at.toFloat(), juce::Time(), 1, false);
    e.mouseDown(event);
}

juce::TextButton& button(ScaleEditor& e, const juce::String& text)
{
    for (auto* c : e.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*>(c); b != nullptr && b->getButtonText() == text)
            return *b;
    throw std::runtime_error("no button " + text.toStdString());
}
} // namespace

TEST(ScaleEditor, StartsFromTheTracksScale)
{
    const struct
    {
        int code;
        int reported;
    } cases[] = {
        { -1, kCustom | 0xFFF },
        { 0, kCustom | 0xAB5 },  // C major: C D E F G A B
        { 21, kCustom | 0xAB5 }, // A minor: the same notes
        { 14, kCustom | 0x6B5 }, // D minor: D E F G A Bb C
        { kCustom | (0x00F << 12) | 0x0F0, kCustom | (0x00F << 12) | 0x0F0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScaleEditor(c.code, {}).code(), c.reported) << c.code;
}

TEST(ScaleEditor, KeysSitWhereTheyAreDrawn)
{
    ScaleEditor e(-1, {});
    // 420 wide: white keys 56 px apart from x 15, y 70..134; black keys y 36..100.
    const struct
    {
        juce::Point<int> at;
        int key;
    } cases[] = {
        { { 15, 120 }, 0 }, { { 14, 120 }, -1 },  { { 68, 120 }, 0 },  { { 69, 120 }, -1 }, // the gap
        { { 71, 120 }, 2 }, { { 400, 120 }, 11 }, { { 40, 69 }, -1 },  { { 40, 134 }, -1 },
        { { 45, 36 }, 1 },  { { 45, 35 }, -1 },   { { 45, 80 }, 1 },                        // black over white
        { { 45, 100 }, 0 }, { { 350, 50 }, 10 },  { { 380, 50 }, -1 }, { { 170, 50 }, -1 }, // no black key after E
    };
    for (const auto& c : cases)
        EXPECT_EQ(e.keyAt(c.at), c.key) << c.at.toString();
}

TEST(ScaleEditor, ClicksCycleAKeyAndTheButtonsStartAgain)
{
    std::vector<int> reported;
    ScaleEditor e(0, [&](int code) { reported.push_back(code); });
    const auto cKey = e.keyBounds(0).getCentre(), cSharp = e.keyBounds(1).getCentre();

    // In -> Out -> Left as sung -> In.
    click(e, cKey);
    click(e, cKey);
    click(e, cKey);
    ASSERT_EQ(reported.size(), 3u);
    EXPECT_EQ(reported[0], kCustom | 0xAB4);
    EXPECT_EQ(reported[1], kCustom | (0x001 << 12) | 0xAB4);
    EXPECT_EQ(reported[2], kCustom | 0xAB5);
    click(e, { 2, 2 });
    EXPECT_EQ(reported.size(), 3u) << "no key, no report";

    // Chromatic keeps the keys left as sung.
    click(e, cSharp); // Out -> Left as sung
    button(e, "Chromatic").triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    EXPECT_EQ(reported.back(), kCustom | (0x002 << 12) | 0xFFF);

    // Major from the lowest In note: C without any; E with E and G only.
    ScaleEditor none(kCustom, {});
    none.startFromLowestIn(false);
    EXPECT_EQ(none.code(), kCustom | 0xAB5);
    ScaleEditor eg(kCustom | (1 << 4) | (1 << 7) | (0x800 << 12), {});
    eg.startFromLowestIn(false);
    EXPECT_EQ(eg.code(), kCustom | 0xB5A) << "E major (E F# G# A B C# D#), nothing left";
}

TEST(ScaleEditor, PaintsEachKeyInItsStatesFill)
{
    // C In, C# Out (black), D Out (white), D# Left as sung.
    ScaleEditor e(kCustom | (0x008 << 12) | 0x001, {});
    e.setBounds(0, 0, ScaleEditor::kWidth, ScaleEditor::kHeight);
    const auto image = e.createComponentSnapshot(e.getLocalBounds());
    const auto fillAt = [&](int key) {
        // Inside the key, clear of its outline, its dashes, its words and
        // (a white key) the black keys over it.
        const auto r = e.keyBounds(key);
        const bool black = key == 1 || key == 3;
        return image.getPixelAt(r.getX() + (black ? 8 : 4), r.getY() + (black ? 8 : 34)).getARGB();
    };
    EXPECT_EQ(image.getPixelAt(5, 5).getARGB(), 0xff2a2a2au);
    EXPECT_EQ(fillAt(0), 0xffd2cab8u);
    EXPECT_EQ(fillAt(1), 0xff111111u);
    EXPECT_EQ(fillAt(2), 0xff282828u);
    EXPECT_EQ(fillAt(3), 0xff202020u);
}
