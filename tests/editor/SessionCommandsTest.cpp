// The window's Save session and Open session commands over a file-mode
// processor: what they ask, and that nothing open is thrown away unasked.
#include "editor/SessionCommands.h"

#include "project/AudioExport.h"
#include "project/SessionFile.h"
#include "tests/plugin/FileModeTestSupport.h"
#include "tests/plugin/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using filemodetest::noModels;
using filemodetest::ScriptedDialogs;

// Each test gets its own empty folder, a file-mode processor and dialogs that record a question or
// chooser instead of showing it. A test runs a command, looks at what was recorded, then calls the
// recorded answer or chosen callback itself, so the command goes on from there, one step at a
// time.
class SessionCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks a free name in the temp directory and creates nothing, so the
        // folder has to be made before a helper can write into it.
        folder = juce::File::createTempFile("session-commands");
        ASSERT_TRUE(folder.createDirectory().wasOk());
        main.fileMode = true;
        // Counts the commands' reports that the tracks changed. Files loaded straight into main,
        // as openTwo does, do not pass through the commands and are not counted.
        commands.tracksChanged = [this] { ++changes; };
    }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File wav(const juce::String& name)
    {
        // One channel of 4800 samples, 0.1 s at 48 kHz: a sine of 0.05 radians a sample, about 382
        // Hz, peaking at 0.2.
        juce::AudioBuffer<float> b(1, 4800);
        for (int k = 0; k < 4800; ++k)
            b.setSample(0, k, 0.2f * std::sin(0.05f * static_cast<float>(k)));
        const auto f = folder.getChildFile(name);
        // EXPECT rather than ASSERT, as ASSERT returns without a value and does not compile in a
        // function that returns a file.
        EXPECT_TRUE(writeWav(f, b, 48000.0).wasOk());
        return f;
    }

    /** main holds a.wav with b.wav as a file track. */
    void openTwo()
    {
        ASSERT_TRUE(main.loadAudioFile(wav("a.wav")));
        // The main file is kept apart from the file tracks, so main.fileTracks has size 1 after
        // this, not 2. An ASSERT failing here leaves this helper, not the test that called it.
        ASSERT_NE(main.addFileTrack(wav("b.wav"), nullptr), nullptr);
    }

    /** A session of other.wav (and missing.wav), written by another processor. */
    juce::File otherSession(bool withAudio = true)
    {
        SorvaneVorizProcessor other(noModels());
        other.fileMode = true;
        const auto f = withAudio ? wav("other.wav") : folder.getChildFile("other.txt");
        if (!withAudio)
        {
            EXPECT_TRUE(f.replaceWithText("no audio"));
        }
        // The path is set directly, without loading the file. That is what lets a session name
        // other.txt, which could not be loaded as audio.
        other.filePath.exchange(f.getFullPathName());
        // Two names, so that a test can hold the good and the broken session at once without one
        // overwriting the other.
        const auto session = folder.getChildFile(withAudio ? "other.sorvane" : "broken.sorvane");
        EXPECT_TRUE(other.writeSessionFile(session).wasOk());
        return session;
    }

    juce::File folder;
    SorvaneVorizProcessor main { noModels() };
    ScriptedDialogs dialogs;
    // Built from main and dialogs, so it has to be declared after both: members are constructed in
    // the order they are declared and destroyed in reverse.
    SessionCommands commands { main, dialogs };
    int changes = 0;
};
} // namespace

// One run through three saves that share the same dialogs: with nothing open, to a newly chosen
// file, and to a file that cannot be replaced. The counts of what was told therefore add up along
// the way.
TEST_F(SessionCommandsTest, SavingSaysWhatWentWrongAndKeepsTheOldFile)
{
    commands.saveSession(false);
    ASSERT_EQ(dialogs.told.size(), 1u);
    EXPECT_EQ(dialogs.told[0].title, "Nothing to save");

    openTwo();
    commands.saveSession(false);
    ASSERT_EQ(dialogs.choosers.size(), 1u) << "no session yet: Save asks where";
    const auto& chooser = dialogs.choosers[0];
    EXPECT_EQ(chooser.kind, Dialogs::Choose::fileToSave);
    // The suggested name is taken from the main file: a.wav gives a.sorvane.
    EXPECT_EQ(chooser.start.getFileName(), "a.sorvane");
    // The name is given without an extension, and the session must still end up in song.sorvane.
    chooser.chosen(folder.getChildFile("song"));
    EXPECT_EQ(commands.sessionFile, folder.getChildFile("song.sorvane"));
    EXPECT_TRUE(commands.sessionFile.existsAsFile());

    // A save that cannot replace the file says so, with the reason; the
    // session saved before stays whole.
    const auto before = commands.sessionFile.loadFileAsString();
    // A folder now stands where the save needs the name song.saving. With a file inside, it can be
    // neither written as a file nor removed by a plain delete, so the save fails on any system and
    // for any user.
    ASSERT_TRUE(folder.getChildFile("song.saving").createDirectory().wasOk());
    ASSERT_TRUE(folder.getChildFile("song.saving").getChildFile("x").replaceWithText("x"));
    commands.saveSession(false);
    // The second message of this test; the first was "Nothing to save".
    ASSERT_EQ(dialogs.told.size(), 2u);
    EXPECT_EQ(dialogs.told[1].title, "Not saved");
    EXPECT_TRUE(dialogs.told[1].message.startsWith("The session could not be written to " +
                                                   commands.sessionFile.getFullPathName() + ": "));
    EXPECT_EQ(commands.sessionFile.loadFileAsString(), before);
}

TEST_F(SessionCommandsTest, OpeningAsksBeforeFilesInNoSessionAreClosed)
{
    openTwo();
    struct Case
    {
        // The index of the button pressed: 0 stops, 1 goes to the save chooser, 2 goes on to the
        // open chooser without saving.
        int answer;
        size_t saveChoosers, openChoosers;
    };
    for (const Case c : { Case { 0, 0, 0 }, Case { 1, 1, 0 }, Case { 2, 0, 1 } })
    {
        SCOPED_TRACE(c.answer);
        // Emptied in place, as commands goes on using this same object. Without it the second
        // round would find two questions and the choosers of the round before.
        dialogs = {};
        commands.openSession();
        ASSERT_EQ(dialogs.asked.size(), 1u);
        EXPECT_EQ(dialogs.asked[0].title, "Keep what is open?");
        dialogs.asked[0].answer(c.answer);
        size_t saves = 0, opens = 0;
        // Sorts the choosers by kind. Answer 1 must give one save chooser and no open chooser yet:
        // the open chooser has to wait until the save has its file.
        for (const auto& ch : dialogs.choosers)
            (ch.kind == Dialogs::Choose::fileToSave ? saves : opens) += 1;
        EXPECT_EQ(saves, c.saveChoosers);
        EXPECT_EQ(opens, c.openChoosers);
        EXPECT_EQ(main.fileTracks.size(), 1u) << "nothing closed yet";
    }
}

TEST_F(SessionCommandsTest, AFailedSaveOfTheOpenSessionStopsAndAsksBeforeClosingIt)
{
    openTwo();
    // With a session file set, opening another session saves this one first without asking. The
    // question expected below comes from that save failing, as song.saving is blocked in the same
    // way as in the first test.
    commands.sessionFile = folder.getChildFile("song.sorvane");
    ASSERT_TRUE(folder.getChildFile("song.saving").createDirectory().wasOk());
    ASSERT_TRUE(folder.getChildFile("song.saving").getChildFile("x").replaceWithText("x"));

    commands.openSession();
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].title, "Not saved");
    EXPECT_TRUE(dialogs.choosers.empty()) << "no chooser before the answer";
    dialogs.asked[0].answer(0);
    EXPECT_TRUE(dialogs.choosers.empty());
    EXPECT_EQ(main.fileTracks.size(), 1u);

    // "Open anyway" goes on to the chooser.
    commands.openSession();
    // The dialogs were not emptied, so the question of the second attempt is the last one;
    // asked[0] is the one already answered with 0.
    dialogs.asked.back().answer(2);
    ASSERT_EQ(dialogs.choosers.size(), 1u);
    EXPECT_EQ(dialogs.choosers[0].kind, Dialogs::Choose::fileToOpen);
    EXPECT_EQ(dialogs.choosers[0].start, folder);
}

// The cases run in order on the same processor. The two that fail come first, since they expect
// a.wav and its one file track to be still open; the third replaces them and the fourth replaces
// the third.
TEST_F(SessionCommandsTest, OpeningReplacesTheTracksOrLeavesThemAsTheyWere)
{
    openTwo();
    const auto a = main.filePath.get();
    const auto header = folder.getChildFile("empty.sorvane");
    {
        juce::MemoryOutputStream out;
        // A session with no tracks at all: it reads as a session but has nothing to open.
        writeSessionContents(out, {}, {});
        ASSERT_TRUE(header.replaceWithData(out.getData(), out.getDataSize()));
    }
    const auto broken = otherSession(false);
    const auto good = otherSession(true);
    // Two tracks, the second at +32 dB, whose count says 1: the count
    // changed after the save, so the check at its end no longer fits.
    const auto damaged = folder.getChildFile("damaged.sorvane");
    {
        SorvaneVorizProcessor other(noModels());
        other.fileMode = true;
        ASSERT_TRUE(other.loadAudioFile(wav("one.wav")));
        auto* second = other.addFileTrack(wav("two.wav"), nullptr);
        ASSERT_NE(second, nullptr);
        second->trackLevelDb = 32.0f;
        juce::MemoryOutputStream out;
        other.writeSession(out);
        // A copy, since the stream hands out its data as const and the count has to be
        // overwritten.
        juce::MemoryBlock bytes(out.getData(), out.getDataSize());
        bytes[8] = 1;
        ASSERT_TRUE(damaged.replaceWithData(bytes.getData(), bytes.getSize()));
    }
    // The reader's own wording of the repairs, taken before the command runs, so that the message
    // and the log lines below are compared with what the reader reports and not with fixed text.
    const auto repairs = readSessionContents(*damaged.createInputStream()).problems;
    ASSERT_EQ(repairs.size(), 3) << repairs.joinIntoString("\n").toStdString(); // the check, the count, the level

    struct Case
    {
        const char* what;
        juce::File file;
        juce::String title;   ///< what is told, or nothing
        juce::String message; ///< the start of what is told
        // The main file expected afterwards. When it equals a, the case expects that the session
        // did not open.
        juce::String mainFile;
        size_t fileTracks;
    };
    const Case cases[] = {
        { "a header without tracks opens nothing", header, "Nothing opened",
          "No file of that session could be read (moved, from", a, 1 },
        { "a session whose files do not open: what was open is read back", broken, "Nothing opened",
          "No file of that session could be read (moved, unreadable", a, 1 },
        { "a session that opens replaces the tracks",
          good,
          {},
          {},
          folder.getChildFile("other.wav").getFullPathName(),
          0 },
        // Opened as the reader repaired it, and said as the app says its
        // kept tracks' damage.
        { "a damaged session opens repaired and says so", damaged,
          "The session was damaged: every track that could be read is open",
          "The session file " + damaged.getFullPathName() + " was damaged: " + repairs.joinIntoString(". ") + ".",
          folder.getChildFile("one.wav").getFullPathName(), 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        dialogs = {};
        // Forgets the session that the case before opened. Otherwise openSession would save over
        // that file instead of asking, and there would be no question to answer.
        commands.sessionFile = juce::File();
        // Marked before the command runs, so that the lines it logs can be looked up below.
        const harness::LogMark log;
        commands.openSession();
        dialogs.asked.back().answer(2); // "Don't save"
        dialogs.choosers.back().chosen(c.file);
        const bool opened = c.mainFile != a;
        if (c.title.isNotEmpty())
        {
            ASSERT_EQ(dialogs.told.size(), 1u);
            EXPECT_EQ(dialogs.told[0].title, c.title);
            EXPECT_TRUE(dialogs.told[0].message.startsWith(c.message)) << dialogs.told[0].message;
        }
        else
        {
            EXPECT_TRUE(dialogs.told.empty());
        }
        // The commands take on the chosen file only when it opened; after a failure Save must not
        // point at a session that was never read.
        EXPECT_EQ(commands.sessionFile, opened ? c.file : juce::File());
        EXPECT_EQ(main.filePath.get(), c.mainFile);
        EXPECT_EQ(main.fileTracks.size(), c.fileTracks);
        if (c.file == damaged)
        {
            ASSERT_EQ(main.fileTracks.size(), 1u);
            // Written as +32 dB, the level comes back as 6 dB, the third of the repairs.
            EXPECT_EQ(main.fileTracks[0]->trackLevelDb.load(), 6.0f);
            const auto said = log.with("the session " + damaged.getFullPathName().toStdString() + ": ");
            ASSERT_EQ(said.size(), 3u);
            for (int i = 0; i < repairs.size(); ++i)
                EXPECT_NE(said[static_cast<size_t>(i)].find(repairs[i].toStdString()), std::string::npos)
                    << said[static_cast<size_t>(i)];
        }
    }
    // The header case changes nothing, the broken one closes the tracks and reads them back (1),
    // the good one replaces them (2) and so does the damaged one (3).
    EXPECT_EQ(changes, 3) << "the tracks were read back once and replaced twice";
}

// A session read otherwise than it was written (a version 3 without its
// check ending read as version 2, bytes changed since it was saved) was
// rewritten by the first Save as read, and no copy of the file as it came
// was anywhere. The first save over it keeps the file as it came beside it
// and says so; a later save makes no further copy, and a sound session is
// saved over without one. Through Save and through the save that comes
// before another session opens.
TEST_F(SessionCommandsTest, TheFirstSaveOverASessionReadWithRepairsKeepsItAsItCame)
{
    openTwo();
    juce::MemoryBlock sound;
    {
        SorvaneVorizProcessor other(noModels());
        other.fileMode = true;
        ASSERT_TRUE(other.loadAudioFile(wav("one.wav")));
        ASSERT_NE(other.addFileTrack(wav("two.wav"), nullptr), nullptr);
        juce::MemoryOutputStream out;
        other.writeSession(out);
        sound = out.getMemoryBlock();
    }
    // Byte 4 holds the version and the last 8 bytes are the check ending. Setting the one to 3 and
    // cutting off the other gives a file the reader has to repair.
    auto version3 = sound;
    version3[4] = 3;
    version3.setSize(version3.getSize() - 8);
    auto changed = sound;
    changed[8] = 1; // the count
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        bool repaired;
        bool saveBeforeAnOpen; ///< saved by opening another session, not by Save
    };
    const Case cases[] = {
        { "version 3 without its check ending, by Save", version3, true, false },
        { "bytes changed since it was saved, by Save", changed, true, false },
        { "version 3 without its check ending, before another opens", version3, true, true },
        { "a sound session, by Save", sound, false, false },
    };
    const auto file = folder.getChildFile("song.sorvane");
    const auto copy = folder.getChildFile("song (as it came).sorvane");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The copy of the case before has to go, or it would stand in for one that this case
        // failed to make.
        copy.deleteFile();
        ASSERT_TRUE(file.replaceWithData(c.bytes.getData(), c.bytes.getSize()));
        dialogs = {};
        // After the first round this still names song.sorvane, and openSession would save over the
        // bytes just put there before reading them.
        commands.sessionFile = juce::File();
        commands.openSession();
        dialogs.asked.back().answer(2); // "Don't save"
        dialogs.choosers.back().chosen(file);
        ASSERT_EQ(commands.sessionFile, file);
        ASSERT_EQ(dialogs.told.size(), c.repaired ? 1u : 0u);
        if (c.repaired)
            EXPECT_TRUE(dialogs.told[0].message.endsWith("The first save over it keeps the file as it came beside it."))
                << dialogs.told[0].message;
        // Drops the message about the damage, so that what is told from here on comes from the
        // saves.
        dialogs.told.clear();

        // Saves in the way the case asks for. On the second way openSession writes the session
        // before it shows its chooser, and cancelling the chooser leaves the same session open, so
        // this can be called twice.
        const auto save = [&] {
            if (!c.saveBeforeAnOpen)
            {
                commands.saveSession(false);
                return;
            }
            commands.openSession();
            ASSERT_FALSE(dialogs.choosers.empty());
            dialogs.choosers.back().chosen(juce::File()); // the chooser cancelled
        };
        save();
        // Whatever state the file came in, the save must leave one that reads without repairs and
        // in the current version.
        const auto now = readSessionContents(*file.createInputStream());
        EXPECT_TRUE(now.valid && now.problems.isEmpty() && now.version == session::version)
            << now.problems.joinIntoString("\n");
        if (!c.repaired)
        {
            EXPECT_FALSE(copy.exists());
            EXPECT_TRUE(dialogs.told.empty());
            continue;
        }
        juce::MemoryBlock kept;
        ASSERT_TRUE(copy.loadFileAsData(kept));
        EXPECT_TRUE(kept == c.bytes) << "the file as it came";
        ASSERT_EQ(dialogs.told.size(), 1u);
        EXPECT_EQ(dialogs.told[0].title, "Saved: the session as it came is kept beside it");
        EXPECT_TRUE(dialogs.told[0].message.contains(copy.getFullPathName())) << dialogs.told[0].message;
        // The file on disk is sound by now, so a second save has nothing to keep: no second copy
        // and no second message.
        save();
        EXPECT_FALSE(folder.getChildFile("song (as it came 2).sorvane").exists()) << "one copy";
        EXPECT_EQ(dialogs.told.size(), 1u) << "said once";
    }
}
