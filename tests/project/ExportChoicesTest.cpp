/*
 * Compares whole menus as single strings: texts() flattens the items, and joining them with | puts
 * order, wording, separators and ticks into one expected value. The drag mode and the note flags
 * go in as plain values and come back as changed copies, so each step can start from a known
 * state. The file name checks cover what is put around a take's name and what is dropped from it.
 */
#include "project/ExportChoices.h"

#include <gtest/gtest.h>

namespace
{
// Carries neither `enabled` nor `action`, so a test that cares about those has to look at the item
// itself.
juce::StringArray texts(const std::vector<ExportMenuItem>& items)
{
    juce::StringArray out;
    for (const auto& i : items)
        out.add(i.kind == ExportMenuItem::Kind::separator ? "--" : i.text + (i.ticked ? " [x]" : ""));
    return out;
}
} // namespace

TEST(ExportChoices, TheAudioMenuFollowsVoicesAndMode)
{
    const DragMode singing, mixed { true, false }, eachAlone { true, true };
    // The label depends on the mode alone: with no voices, the mixed mode still reads "Drag
    // harmony" although the menu has shrunk to the save item.
    const struct
    {
        int voices;
        DragMode mode;
        const char* expected;
        const char* label;
    } cases[] = {
        { 0, singing, "Save as WAV file...", "Drag audio" },
        { 0, mixed, "Save as WAV file...", "Drag harmony" },
        { 1, singing, "Drag|The singing as edited [x]|The harmony alone|--|Save as WAV file...", "Drag audio" },
        { 1, eachAlone, "Drag|The singing as edited|The harmony alone|--|Save the harmonies as WAV file...",
          "Drag harmonies" },
        { 3, mixed,
          "Drag|The singing as edited|The harmonies alone, mixed [x]|Each harmony alone, a file each|--|"
          "Save the harmonies as WAV file...",
          "Drag harmony" },
        { 3, eachAlone,
          "Drag|The singing as edited|The harmonies alone, mixed|Each harmony alone, a file each [x]|--|"
          "Save each harmony as a WAV file...",
          "Drag harmonies" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(texts(audioExportItems(c.voices, c.mode)).joinIntoString("|"), c.expected);
        EXPECT_EQ(audioChipLabel(c.mode), c.label);
    }
    // Separate files need both the mode and at least two voices.
    EXPECT_TRUE(savesEachHarmonyAlone(eachAlone, 2));
    EXPECT_FALSE(savesEachHarmonyAlone(eachAlone, 1));
    EXPECT_FALSE(savesEachHarmonyAlone(mixed, 4));

    auto mode = choose(singing, ExportAction::dragEachAlone);
    EXPECT_TRUE(mode.harmonies && mode.eachAlone);
    // Going back to the mix has to clear eachAlone as well, or the earlier choice would linger.
    mode = choose(mode, ExportAction::dragHarmoniesMixed);
    EXPECT_TRUE(mode.harmonies && !mode.eachAlone);
    EXPECT_FALSE(choose(mode, ExportAction::dragSinging).harmonies);
}

TEST(ExportChoices, TheNotesMenuTogglesEachFlag)
{
    const MidiNoteOptions flags { true, false, true };
    auto items = midiOptionsItems(false, 1, flags);
    EXPECT_EQ(texts(items).joinIntoString("|"),
              juce::String::fromUTF8("Save as MIDI file\xe2\x80\xa6|--|How the notes go out|"
                                     "Snap to the grid (16ths) [x]|Pitch bend: vibrato and slides|"
                                     "Velocity from loudness [x]"));
    EXPECT_FALSE(items[0].enabled);
    // A second voice puts the save-all item at index 1, where the separator was before.
    items = midiOptionsItems(true, 2, flags);
    EXPECT_TRUE(items[0].enabled);
    EXPECT_EQ(items[1].action, ExportAction::saveAllMidi);

    const auto bent = toggle(flags, ExportAction::toggleBend);
    EXPECT_TRUE(bent.snap && bent.bend && bent.velocity);
    // Snap and velocity start on and bend off, so flipping the first two leaves nothing set.
    const auto plain = toggle(toggle(flags, ExportAction::toggleSnap), ExportAction::toggleVelocity);
    EXPECT_FALSE(plain.snap || plain.bend || plain.velocity);
}

TEST(ExportChoices, FileNames)
{
    // Only the last extension goes; earlier dots belong to the name.
    EXPECT_EQ(takeFileStem("verse.take.wav"), "verse.take");
    EXPECT_EQ(takeFileStem("a/b: c.wav"), "ab c"); // what a file name may not hold is left out
    EXPECT_EQ(takeFileStem("", "take"), "take");
    EXPECT_EQ(dragPrefix(""), "");
    EXPECT_EQ(dragPrefix("Lead Vox"), "Lead Vox - ");
    EXPECT_EQ(audioDragSuffix({}, 2, 2), " (edited)");
    // Harmonies asked for with no voices fall back to the singing's suffix.
    EXPECT_EQ(audioDragSuffix({ true, false }, 0, 2), " (edited)");
    // Intervals count scale steps from zero, so -4 is a 5th below.
    EXPECT_EQ(audioDragSuffix({ true, false }, 1, -4), " (harmony, 5th below)");
    EXPECT_EQ(audioDragSuffix({ true, true }, 3, 2), " (harmonies)");
}
