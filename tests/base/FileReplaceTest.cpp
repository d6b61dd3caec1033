#include "base/FileReplace.h"

#include "analysis/VoiceProfileFile.h"
#include "base/Settings.h"
#include "plugin/LinkFolder.h"
#include "project/AudioExport.h"
#include "project/MidiExport.h"
#include "project/SessionFile.h"
#include "project/TakeCache.h"
#include "tests/project/WriteProtectedFolder.h"
#include "tests/support/FullDisk.h"

#include <gtest/gtest.h>

#include <mutex>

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

namespace
{
/** The lines the product's log (Settings::setLog) gains while this lives. */
struct LogLines
{
    LogLines()
    {
        Settings::setLog([this](const juce::String& line) {
            const std::scoped_lock held(mutex);
            lines.add(line);
        });
    }
    ~LogLines() { Settings::setLog({}); }

    juce::String all()
    {
        const std::scoped_lock held(mutex);
        return lines.joinIntoString("\n");
    }

    std::mutex mutex;
    juce::StringArray lines;
};

/** One of the product's writers, writing `target` anew: version 1 before
    the disk is full, 2 on it; each new file is larger than a page. Its
    result: ok, or what it said of the failure. */
struct Writer
{
    const char* name;
    const char* file;
    std::function<juce::Result(const juce::File& target, int version, LogLines& log)> write;
    bool replaces = true; ///< false: a cache file, which is written once and never replaced
};

juce::AudioBuffer<float> tone(int version)
{
    juce::AudioBuffer<float> b(1, 2500);
    for (int i = 0; i < b.getNumSamples(); ++i)
        b.setSample(0, i, 0.1f * static_cast<float>(version) * std::sin(0.01f * static_cast<float>(i)));
    return b;
}

const Writer writers[] = {
    { "settings", "Sorvane Voriz.xml",
      [](const juce::File& target, int version, LogLines&) {
          Settings store(target);
          if (store.set("notes", juce::String::repeatedString(juce::String(version), 6000)))
              return juce::Result::ok();
          return juce::Result::fail(store.notSavedNote());
      } },
    { "session", "App.state",
      [](const juce::File& target, int version, LogLines&) {
          return writeSessionFile(target, [version](juce::OutputStream& out) {
              writeSessionContents(out, {}, {});
              out.writeRepeatedByte(static_cast<juce::uint8>(version), 9000);
          });
      } },
    { "WAV", "take.wav", [](const juce::File& target, int version, LogLines&) { return writeWav(target, tone(version), 48000.0); } },
    { "MIDI", "notes.mid",
      [](const juce::File& target, int version, LogLines&) {
          juce::MidiMessageSequence notes;
          for (int i = 0; i < 800; ++i)
          {
              notes.addEvent(juce::MidiMessage::noteOn(1, 40 + (i + version) % 40, static_cast<juce::uint8>(100)), i);
              notes.addEvent(juce::MidiMessage::noteOff(1, 40 + (i + version) % 40), i + 0.5);
          }
          return writeMidiFile(target, midiFileOf(notes));
      } },
    { "export of the edited singing", "Verse edited.wav",
      [](const juce::File& target, int version, LogLines&) {
          const auto b = tone(version);
          const std::vector<float> mid(b.getReadPointer(0), b.getReadPointer(0) + b.getNumSamples());
          SingingSource source;
          source.mid = &mid;
          source.rate = 48000.0;
          return writeEditedSinging(target, source);
      } },
    { "take cache", "takes/0123456789abcdef.wav",
      [](const juce::File& target, int version, LogLines&) {
          const auto b = tone(version);
          CacheWriteRequest request;
          request.file = target;
          request.first = std::make_shared<const std::vector<float>>(b.getReadPointer(0),
                                                                     b.getReadPointer(0) + b.getNumSamples());
          request.sampleRate = 48000.0;
          const auto outcome = cacheWriteJob(request);
          return outcome == CacheWriteOutcome::written ? juce::Result::ok()
                                                       : juce::Result::fail(cacheWriteLogLine(outcome, target));
      },
      false },
    { "voice profile", "voice-profile.json",
      [](const juce::File& target, int version, LogLines& log) {
          VoiceProfileFile file(target);
          VoiceProfile memory;
          juce::StringArray seen; // as many take keys as it keeps, long ones
          for (int i = 0; i < VoiceProfile::kMaxKeys; ++i)
              seen.add(juce::String::repeatedString(juce::String(version), 70) + juce::String(i));
          file.update(memory, [&](VoiceProfile& p) {
              p.seen = seen;
              return true;
          });
          // Memory holds what the file holds, whatever became of the write.
          if (file.read().seen != memory.seen)
              return juce::Result::fail("memory holds what the file does not");
          return memory.seen == seen ? juce::Result::ok() : juce::Result::fail(log.all());
      } },
    { "link folder", "link/clips.json",
      [](const juce::File& target, int version, LogLines&) {
          LinkFolder folder(target.getParentDirectory().getFullPathName().toStdString());
          std::string said;
          folder.setReport([&said](const std::string& line) { said = line; });
          if (!folder.create())
              return juce::Result::fail("no link folder");
          if (folder.replace("clips.json", std::string(9000, static_cast<char>('0' + version))))
              return juce::Result::ok();
          return juce::Result::fail(juce::String(said));
      } },
};

/** The files under `folder` (but the filler), by path from it. */
juce::StringArray filesUnder(const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles(juce::File::findFiles, true, "*"))
        if (f.getFileName() != ".filler")
            names.add(f.getRelativePathFrom(folder));
    names.sort(false);
    return names;
}
} // namespace

// On a full disk JUCE's buffered file stream loses the error of its last
// write: the settings came out as an empty file moved over the user's, and a
// file the disk took only in part (a short write) was renamed into place
// as if whole. Each of the product's writers, on a real full file system
// (none left, and one page left for a write that takes it in part): the old
// file stays as it was, nothing else is left behind, and the failure is
// said with the system's reason.
TEST(FileReplace, EveryWriterOnAFullDiskKeepsTheOldFileAndSaysSo)
{
    const auto place = juce::File::createTempFile("full-disk");
    FullDisk disk(place);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why;
    for (const int freePages : { 0, 1 })
        for (const auto& writer : writers)
        {
            SCOPED_TRACE(std::string(writer.name) + (freePages == 0 ? ", no byte free" : ", one page free"));
            const auto folder = place.getChildFile(juce::String(writer.name).replaceCharacter(' ', '-'));
            ASSERT_TRUE(folder.createDirectory());
            const auto target = folder.getChildFile(writer.file);
            LogLines log;
            juce::MemoryBlock old;
            if (writer.replaces)
            {
                const auto first = writer.write(target, 1, log);
                ASSERT_TRUE(first.wasOk()) << first.getErrorMessage();
                ASSERT_TRUE(target.loadFileAsData(old));
                ASSERT_GT(old.getSize(), 4096u);
            }
            const auto before = filesUnder(folder);

            ASSERT_TRUE(disk.fill(freePages)) << disk.freeBytes() << " bytes free";
            const auto second = writer.write(target, 2, log);
            EXPECT_TRUE(second.failed());
            juce::MemoryBlock now;
            if (writer.replaces)
            {
                ASSERT_TRUE(target.loadFileAsData(now));
                EXPECT_TRUE(now == old) << "the old file as it was: " << now.getSize() << " bytes of " << old.getSize();
            }
            else
                EXPECT_FALSE(target.exists());
            EXPECT_EQ(filesUnder(folder), before) << "nothing left behind";
            EXPECT_TRUE(second.getErrorMessage().isNotEmpty()) << "said";
            if (writer.replaces)
            {
                EXPECT_TRUE(second.getErrorMessage().contains("No space left on device")) << second.getErrorMessage();
            }

            disk.empty();
            folder.deleteRecursively();
        }
}
