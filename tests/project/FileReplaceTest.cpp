#include "project/AudioExport.h"
#include "project/FileReplace.h"
#include "project/MidiExport.h"
#include "project/SessionFile.h"
#include "tests/project/WriteProtectedFolder.h"

#include <gtest/gtest.h>

namespace
{
/** The files of a folder, by name. */
juce::StringArray namesIn(const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
        names.add(f.getFileName());
    names.sort(false);
    return names;
}
} // namespace

TEST(FileReplace, ReplacesOnlyWithACompleteFile)
{
    WriteProtectedFolder place;
    const auto target = place.folder.getChildFile("take.bin");
    ASSERT_TRUE(target.replaceWithText("old"));

    // A writer that fails leaves the old file and no temporary one.
    const auto refused = replaceFile(target, [](juce::OutputStream& out) {
        out.writeString("half");
        return false;
    });
    EXPECT_TRUE(refused.failed());
    EXPECT_EQ(target.loadFileAsString(), "old");
    EXPECT_EQ(namesIn(place.folder), juce::StringArray("take.bin"));

    // Too short a result counts as a failure too.
    const auto tooShort = replaceFile(
        target, target.getSiblingFile("take.saving"), [](juce::OutputStream& out) { return out.writeInt(7); }, 11);
    EXPECT_TRUE(tooShort.failed());
    EXPECT_EQ(target.loadFileAsString(), "old");
    EXPECT_EQ(namesIn(place.folder), juce::StringArray("take.bin"));

    // A leftover temporary file from an earlier crash does not stop a save.
    ASSERT_TRUE(target.getSiblingFile("take.bin.saving").replaceWithText("stale"));
    const auto written =
        replaceFile(target, [](juce::OutputStream& out) { return out.writeText("new", false, false, nullptr); });
    EXPECT_TRUE(written.wasOk()) << written.getErrorMessage();
    EXPECT_EQ(target.loadFileAsString(), "new");
    EXPECT_EQ(namesIn(place.folder), juce::StringArray("take.bin"));

    // The folder is made when missing.
    const auto deeper = place.folder.getChildFile("a/b/take.bin");
    EXPECT_TRUE(replaceFile(deeper, [](juce::OutputStream& out) { return out.writeByte(1); }).wasOk());
    EXPECT_TRUE(deeper.existsAsFile());
}

// Each save into a folder that may not be written: it says why, keeps the old
// file as it was and leaves nothing behind.
TEST(FileReplace, WriteProtectedFolderKeepsTheTargetAndLeavesNothingBehind)
{
    juce::AudioBuffer<float> audio(2, 100);
    audio.clear();
    juce::MidiMessageSequence notes;
    notes.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100)), 0.0);

    const struct
    {
        const char* name;
        std::function<juce::Result(const juce::File&)> save;
    } saves[] = {
        { "take.wav", [&](const juce::File& f) { return writeWav(f, audio, 48000.0); } },
        { "notes.mid", [&](const juce::File& f) { return writeMidiFile(f, midiFileOf(notes)); } },
        { "songs.sorvane",
          [](const juce::File&
                 f) { return writeSessionFile(f, [](juce::OutputStream& out) { writeSessionContents(out, {}, {}); }); } },
    };
    for (const auto& save : saves)
    {
        SCOPED_TRACE(save.name);
        WriteProtectedFolder place;
        const auto target = place.folder.getChildFile(save.name);
        ASSERT_TRUE(target.replaceWithText("the old file"));

        const bool failedWithAReason = place.whileProtected([&] {
            const auto result = save.save(target);
            return result.failed() && result.getErrorMessage().isNotEmpty();
        });
        EXPECT_TRUE(failedWithAReason);
        EXPECT_EQ(target.loadFileAsString(), "the old file");
        EXPECT_EQ(namesIn(place.folder), juce::StringArray(save.name));

        // And the same save where it may write replaces the file.
        EXPECT_TRUE(save.save(target).wasOk());
        EXPECT_NE(target.loadFileAsString(), "the old file");
        EXPECT_EQ(namesIn(place.folder), juce::StringArray(save.name));
    }
}
