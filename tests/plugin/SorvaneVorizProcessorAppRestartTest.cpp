// The app restarted: its holder gives the app's own track the project state
// it saved at quit, which holds no audio in file mode. The file the track had
// open (kept in the settings) comes back under the restored notes, or the
// notes say their file is missing and wait for it.
#include "plugin/SorvaneVorizProcessor.h"

#include "base/Settings.h"
#include "project/AudioExport.h"
#include "tests/plugin/FileModeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
using filemodetest::noModels;

juce::String remembered()
{
    return Settings::instance().file->getValue(SorvaneVorizProcessor::lastFileKey);
}

juce::String statusOf(SorvaneVorizProcessor& p)
{
    const std::lock_guard<std::mutex> held(p.analysis.jobMutex);
    return p.analysis.status;
}

class AppRestart : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile("app-restart");
        ASSERT_TRUE(folder.createDirectory().wasOk());
        ASSERT_TRUE(Settings::instance().set(SorvaneVorizProcessor::lastFileKey, ""));
        take = wav("verse.wav", 1.0);
    }
    void TearDown() override
    {
        Settings::instance().set(SorvaneVorizProcessor::lastFileKey, "");
        folder.deleteRecursively();
    }

    juce::File wav(const juce::String& name, double seconds)
    {
        const int n = static_cast<int>(seconds * 48000.0);
        juce::AudioBuffer<float> b(1, n);
        for (int k = 0; k < n; ++k)
            b.setSample(0, k, 0.2f * std::sin(0.05f * static_cast<float>(k)));
        const auto f = folder.getChildFile(name);
        EXPECT_TRUE(writeWav(f, b, 48000.0).wasOk());
        return f;
    }

    /** The app's own track as the Standalone wrapper makes it. */
    static std::unique_ptr<SorvaneVorizProcessor> appTrack()
    {
        auto p = std::make_unique<SorvaneVorizProcessor>(noModels());
        p->fileMode = true;
        p->appOwnTrack = true;
        return p;
    }

    /** What the app saved at quit: `take` open with one note raised 50
        cents. */
    juce::MemoryBlock savedAtQuit()
    {
        auto p = appTrack();
        EXPECT_TRUE(p->readAudioFile(take.getFullPathName())); // opened, not transcribed
        auto result = std::make_shared<AnalysisResult>();
        result->id = 7;
        result->length = 1.0;
        voice::Note n;
        n.start = 0.25;
        n.length = 0.5;
        n.key = 60;
        n.pitch = 60.0;
        result->notes = { n };
        p->setResult(result, nullptr, {});
        p->adoptResult();
        NoteEdit edit;
        edit.cents = 50.0;
        {
            const std::lock_guard<std::mutex> held(p->stateMutex);
            p->retuner.setEdits({ { 0, edit } });
        }
        juce::MemoryBlock state;
        p->getStateInformation(state);
        return state;
    }

    static void expectNoteAndEdit(SorvaneVorizProcessor& p)
    {
        ASSERT_NE(p.retuner.result(), nullptr);
        EXPECT_EQ(p.retuner.result()->notes.size(), 1u);
        const auto edits = p.retuner.edits();
        ASSERT_EQ(edits.count(0), 1u);
        EXPECT_EQ(edits.at(0).cents, 50.0);
    }

    juce::File folder, take;
};
} // namespace

TEST_F(AppRestart, TheOpenedFileComesBackUnderTheNotesAndTheirEditsRender)
{
    const auto state = savedAtQuit();
    EXPECT_EQ(remembered(), take.getFullPathName()) << "the app's own track remembers what it opened";

    auto p = appTrack();
    p->prepareToPlay(48000.0, 512);
    p->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_EQ(p->filePath.get(), take.getFullPathName());
    p->adoptResult(); // posted by the analysis; run here

    expectNoteAndEdit(*p);
    ASSERT_NE(p->retuner.audio(), nullptr);
    EXPECT_EQ(p->retuner.audio()->size(), 48000u) << "the lead renders over the file's audio";
    EXPECT_TRUE(p->editCarries.empty()) << "the saved transcription stays with its own file";
    EXPECT_FALSE(statusOf(*p).contains("file")) << statusOf(*p);
    while (!p->retuner.rendersCurrentEdits())
        std::this_thread::yield();
    EXPECT_TRUE(p->exportRendered(false));

    // A later restore (a state the user loads) is no restart: nothing reopens.
    auto again = appTrack();
    again->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    ASSERT_EQ(again->filePath.get(), take.getFullPathName());
    const auto other = wav("other.wav", 0.5);
    ASSERT_TRUE(again->loadAudioFile(other));
    again->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_EQ(again->filePath.get(), other.getFullPathName());
    EXPECT_EQ(remembered(), other.getFullPathName());
}

// A file gone or unreadable at start: the notes stay (nothing the user made is
// lost, and the next quit saves them again), the status says why they cannot
// be heard, and opening the file again brings its audio under them.
TEST_F(AppRestart, AMissingFileIsSaidAndTheNotesWaitForItsReturn)
{
    const auto state = savedAtQuit();
    juce::MemoryBlock audioBytes;
    ASSERT_TRUE(take.loadFileAsData(audioBytes));
    struct Case
    {
        const char* what;
        std::function<bool(const juce::File&)> spoil;
        juce::String said;
    };
    const Case cases[] = {
        { "gone", [](const juce::File& f) { return f.deleteFile(); }, "the take's file is gone: " },
        { "unreadable", [](const juce::File& f) { return f.replaceWithText("not audio"); },
          "the take's file cannot be read: " },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.spoil(take));
        auto p = appTrack();
        p->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        EXPECT_TRUE(p->filePath.get().isEmpty());
        EXPECT_TRUE(statusOf(*p).contains(c.said + take.getFullPathName())) << statusOf(*p);
        p->adoptResult();
        expectNoteAndEdit(*p);
        EXPECT_EQ(remembered(), take.getFullPathName()) << "kept for the next start";

        ASSERT_TRUE(take.replaceWithData(audioBytes.getData(), audioBytes.getSize()));
        ASSERT_TRUE(p->loadAudioFile(take));
        EXPECT_EQ(p->filePath.get(), take.getFullPathName());
        p->adoptResult();
        expectNoteAndEdit(*p);
        ASSERT_NE(p->retuner.audio(), nullptr);
        EXPECT_EQ(p->retuner.audio()->size(), 48000u);
        EXPECT_FALSE(statusOf(*p).contains("file")) << statusOf(*p);
    }
}

// A state saved before the app remembered its file: the notes say so.
TEST_F(AppRestart, NotesWhoseFileWasNeverRememberedSaySo)
{
    const auto state = savedAtQuit();
    ASSERT_TRUE(Settings::instance().set(SorvaneVorizProcessor::lastFileKey, ""));
    auto p = appTrack();
    p->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_TRUE(p->filePath.get().isEmpty());
    EXPECT_TRUE(statusOf(*p).contains("the take's file is not known")) << statusOf(*p);
}

// Only the app's own track remembers its file, and only its start restore
// reopens it: a DAW instance, a file track and a session open leave the
// remembered file alone and open nothing else.
TEST_F(AppRestart, OnlyTheAppsOwnTrackRemembersAndASessionOpensItsOwnFiles)
{
    const auto state = savedAtQuit();
    const auto b = wav("b.wav", 0.5);

    SorvaneVorizProcessor daw(noModels());
    daw.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_TRUE(daw.filePath.get().isEmpty()) << "a DAW's instance";

    auto plain = std::make_unique<SorvaneVorizProcessor>(noModels());
    plain->fileMode = true; // file mode, but not the app's own track
    plain->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_TRUE(plain->filePath.get().isEmpty());

    auto app = appTrack();
    ASSERT_TRUE(app->loadAudioFile(take));
    auto* track = app->addFileTrack(b, &state);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->filePath.get(), b.getFullPathName());
    EXPECT_EQ(remembered(), take.getFullPathName()) << "a file track's file is not the app's";

    // A session opened in a freshly started app: its first file, not the
    // remembered one, becomes the own track's take.
    juce::MemoryOutputStream session;
    app->writeSession(session);
    ASSERT_TRUE(Settings::instance().set(SorvaneVorizProcessor::lastFileKey, b.getFullPathName()));
    auto fresh = appTrack();
    juce::MemoryInputStream in(session.getData(), session.getDataSize(), false);
    ASSERT_EQ(fresh->readSession(in), 2);
    EXPECT_EQ(fresh->filePath.get(), take.getFullPathName());
    EXPECT_EQ(remembered(), take.getFullPathName());
    EXPECT_TRUE(fresh->editCarries.empty());
}
