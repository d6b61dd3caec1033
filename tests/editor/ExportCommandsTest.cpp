// The window's export commands over a track: the save that waits for the
// render (stepped on a manual clock), what it says when it cannot write, the
// drags that never wait, and the offer to mute dragged harmonies.
#include "editor/header/ExportCommands.h"

#include "base/Settings.h"
#include "tests/plugin/FileModeTestSupport.h"
#include "tests/render/RenderFixture.h"
#include "tests/support/juce/TestHome.h"

#include <gtest/gtest.h>

namespace
{
using filemodetest::noModels;
using filemodetest::ScriptedDialogs;

class ExportCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile("export-commands");
        ASSERT_TRUE(folder.createDirectory().wasOk());
        commands.dragFolder = [this] { return DragFolder { drags(), ownFolder(drags()) }; };
        // The track named as the window names it: found again while it is
        // still one of the window's.
        commands.nameTrack = [this](TrackDoor& t) -> std::function<TrackDoor*()> {
            return [this, named = &t] { return trackShown && named == &track ? &track : nullptr; };
        };
        commands.flash = [this](const juce::String& text) { flashed.add(text); };
        commands.startWaiter = [this](ExportWaiter::Calls calls) {
            waiters.push_back(std::make_unique<ExportWaiter>(clock, std::move(calls)));
        };
    }
    void TearDown() override { folder.deleteRecursively(); }

    /** The track with a transcribed, rendered take named "take.wav". */
    void renderTrack()
    {
        svtest::SynthConfig config;
        config.sampleRate = 48000.0;
        take = rendertest::makeTake(config, rendertest::melody(1));
        auto result = std::make_shared<AnalysisResult>(*take.result);
        result->id = AnalysisResult::nextId();
        result->name = "take.wav";
        filemodetest::renderLead(track, result, take.audio, {}, config.sampleRate, {});
    }

    juce::File drags() const { return folder.getChildFile("drags"); }

    juce::File folder;
    rendertest::Take take;
    SorvaneVorizProcessor track { noModels() };
    bool trackShown = true;
    ManualClock clock;
    ScriptedDialogs dialogs;
    ExportCommands commands { dialogs, clock };
    std::vector<std::unique_ptr<ExportWaiter>> waiters;
    juce::StringArray flashed;
};
} // namespace

TEST_F(ExportCommandsTest, TheSaveWaitsForTheRenderThenWritesOrSaysWhyNot)
{
    commands.exportAudio(track, {});
    EXPECT_TRUE(dialogs.choosers.empty()) << "no transcription: nothing to save";

    renderTrack();
    commands.exportAudio(track, {});
    ASSERT_EQ(dialogs.choosers.size(), 1u);
    const auto& chooser = dialogs.choosers[0];
    EXPECT_EQ(chooser.title, "Save the singing as edited");
    EXPECT_EQ(chooser.start.getFileName(), "Sorvane Voriz - take (edited).wav");
    EXPECT_EQ(chooser.pattern, "*.wav");

    chooser.chosen(juce::File());
    EXPECT_TRUE(waiters.empty()) << "cancelled";

    // Written once the render is current (it is); the extension is made "wav".
    chooser.chosen(folder.getChildFile("mine"));
    ASSERT_EQ(waiters.size(), 1u);
    EXPECT_EQ(waiters[0]->poll(), ExportWaiter::Outcome::written);
    EXPECT_TRUE(folder.getChildFile("mine.wav").existsAsFile());
    EXPECT_TRUE(dialogs.told.empty());

    // A file that cannot be written is reported with the reason.
    ASSERT_TRUE(folder.getChildFile("in the way.wav").createDirectory().wasOk());
    chooser.chosen(folder.getChildFile("in the way.wav"));
    EXPECT_EQ(waiters.back()->poll(), ExportWaiter::Outcome::written);
    ASSERT_EQ(dialogs.told.size(), 1u);
    EXPECT_EQ(dialogs.told[0].title, "Not saved");
    EXPECT_TRUE(dialogs.told[0].message.startsWith("in the way.wav was not written: ")) << dialogs.told[0].message;
    EXPECT_TRUE(dialogs.told[0].warning);

    // The take's audio missing: said when the wait ends.
    track.takeAudioPresent = false;
    chooser.chosen(folder.getChildFile("missing.wav"));
    EXPECT_EQ(waiters.back()->poll(), ExportWaiter::Outcome::written);
    ASSERT_EQ(dialogs.told.size(), 2u);
    EXPECT_TRUE(dialogs.told[1].message.contains("this take's audio is not on this computer yet"));
    EXPECT_FALSE(folder.getChildFile("missing.wav").exists());

    // The window gone: the wait ends without a word.
    track.takeAudioPresent = true;
    {
        ExportCommands closing { dialogs, clock };
        closing.nameTrack = commands.nameTrack;
        closing.startWaiter = commands.startWaiter;
        closing.exportAudio(track, {});
        dialogs.choosers.back().chosen(folder.getChildFile("closed.wav"));
    }
    EXPECT_EQ(waiters.back()->poll(), ExportWaiter::Outcome::abandoned);
    EXPECT_EQ(dialogs.told.size(), 2u);
    EXPECT_FALSE(folder.getChildFile("closed.wav").exists());
}

// A save names its track and take as the file is chosen; what changes
// before the chooser answers, or while the waiter waits, is found then:
// the track removed (a track made later at its address is not it), or the
// own track holding the next track's take in its place. Nothing is written,
// said. (The waiter held the track by its address and took the own track
// whatever it held: another track's take was written under this one's name.)
TEST_F(ExportCommandsTest, ASaveWhoseTrackWentOrHoldsAnotherTakeWritesNothingAndSaysSo)
{
    struct Case
    {
        const char* what;
        bool waiting;     ///< the change comes while the waiter waits (else before the chooser answers)
        bool anotherTake; ///< the track holds another take (else it was removed)
        DragMode mode;
    };
    const Case cases[] = {
        { "removed before the answer", false, false, {} },
        { "another take before the answer", false, true, {} },
        { "removed while waiting", true, false, {} },
        { "another take while waiting", true, true, {} },
        { "harmonies mixed, another take while waiting", true, true, { true, false } },
        { "each harmony alone, removed while waiting", true, false, { true, true } },
        { "each harmony alone, another take before the answer", false, true, { true, true } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        renderTrack();
        track.voices.resize(c.mode.eachAlone ? 2 : 0);
        trackShown = true;
        dialogs = {};
        waiters.clear();
        commands.exportAudio(track, c.mode);
        ASSERT_EQ(dialogs.choosers.size(), 1u);
        const auto change = [&] {
            if (c.anotherTake)
                renderTrack(); // a take of its own id, as the next track's taken over
            else
                trackShown = false;
        };
        if (!c.waiting)
            change();
        const auto file = folder.getChildFile(juce::String(c.what) + ".wav");
        dialogs.choosers[0].chosen(c.mode.eachAlone ? folder : file);
        if (c.waiting)
        {
            ASSERT_EQ(waiters.size(), 1u);
            change();
            EXPECT_EQ(waiters[0]->poll(), ExportWaiter::Outcome::trackLost);
        }
        else
            EXPECT_TRUE(waiters.empty());
        EXPECT_FALSE(file.exists());
        EXPECT_EQ(folder.findChildFiles(juce::File::findDirectories, false).size(), 0);
        ASSERT_EQ(dialogs.told.size(), 1u);
        EXPECT_EQ(dialogs.told[0].title, "Not saved");
        const juce::String why = c.anotherTake ? "its track holds another take or transcription now."
                                               : "its track was removed meanwhile.";
        const juce::String start = c.mode.eachAlone ? "The harmonies were not written: " : file.getFileName() + " was not written: ";
        EXPECT_EQ(dialogs.told[0].message, start + why);
        track.voices.clear();
    }
}

TEST_F(ExportCommandsTest, DragsNeverWaitAndNameTheirFiles)
{
    EXPECT_EQ(commands.dragMidiFile(track), juce::File()) << "no notes yet";

    track.takeAudioPresent = false;
    track.retuner.setResult(std::make_shared<AnalysisResult>(), {});
    EXPECT_EQ(commands.dragAudioFile(track, {}), juce::File());
    ASSERT_EQ(flashed.size(), 1);
    EXPECT_TRUE(flashed[0].startsWith("Play the track through once first"));

    track.takeAudioPresent = true;
    renderTrack();
    track.trackName.exchange("Lead");
    const auto first = commands.dragAudioFile(track, {});
    const auto second = commands.dragAudioFiles(track, {});
    EXPECT_EQ(first.getFileName(), "Lead - take (edited).wav");
    ASSERT_EQ(second.size(), 1);
    // An earlier drag stays; JUCE numbers a name ending in ")" in brackets.
    EXPECT_EQ(juce::File(second[0]).getFileName(), "Lead - take (edited)(2).wav");
    EXPECT_EQ(first.getParentDirectory(), drags());
}

TEST_F(ExportCommandsTest, NothingIsWrittenThroughADragFolderSomeoneElseCouldReach)
{
    renderTrack();
    // Another local user planted a link where the drag folder goes.
    const auto theirs = folder.getChildFile("theirs");
    ASSERT_TRUE(theirs.createDirectory().wasOk());
    ASSERT_TRUE(theirs.createSymbolicLink(drags(), true));

    EXPECT_EQ(commands.dragAudioFile(track, {}), juce::File());
    EXPECT_TRUE(commands.dragAudioFiles(track, {}).isEmpty());
    EXPECT_EQ(commands.dragMidiFile(track), juce::File());
    EXPECT_EQ(theirs.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
    ASSERT_EQ(flashed.size(), 3);
    for (const auto& text : flashed)
        EXPECT_EQ(text, "Nothing to drag: " + drags().getFullPathName() + " is a link, so no file is written there");

    // Once it is the user's own folder again, drags write into it.
    ASSERT_TRUE(drags().deleteFile());
    EXPECT_TRUE(commands.dragAudioFile(track, {}).existsAsFile());
}

TEST_F(ExportCommandsTest, DraggedHarmoniesOfferToBeMutedHere)
{
    renderTrack();
    const auto voice = [](bool mute) {
        HarmonyVoice v;
        v.mute = mute;
        return v;
    };
    struct Case
    {
        const char* what;
        DragMode mode;
        std::vector<HarmonyVoice> voices;
        const char* title; ///< null: no offer
        const char* button;
    };
    const Case cases[] = {
        { "the singing was dragged", { false, false }, { voice(false) }, nullptr, nullptr },
        { "no voices", { true, false }, {}, nullptr, nullptr },
        { "every voice muted already", { true, true }, { voice(true), voice(true) }, nullptr, nullptr },
        { "one voice", { true, false }, { voice(false) }, "The harmony is on a track of its own", "Mute it here" },
        { "two voices, one muted",
          { true, true },
          { voice(true), voice(false) },
          "The harmonies are on tracks of their own",
          "Mute them here" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        dialogs = {};
        track.voices = c.voices;
        int muted = 0;
        commands.offerMuteHarmonies(track, c.mode, [&muted, this](TrackDoor& t) { muted += &t == &track; });
        if (c.title == nullptr)
        {
            EXPECT_TRUE(dialogs.asked.empty());
            continue;
        }
        ASSERT_EQ(dialogs.asked.size(), 1u);
        EXPECT_EQ(dialogs.asked[0].title, c.title);
        EXPECT_TRUE(dialogs.asked[0].message.endsWith("\n\n(Unmute them on the Harmony step any time.)"));
        EXPECT_EQ(dialogs.asked[0].buttons, juce::StringArray({ c.button, "Keep them" }));
        dialogs.asked[0].answer(0);
        EXPECT_EQ(muted, 0);
        dialogs.asked[0].answer(1);
        EXPECT_EQ(muted, 1);
    }

    // Answered after the track went, or took another take: nothing is muted
    // (the answer muted whatever track was shown then).
    track.voices = { voice(false) };
    for (const bool anotherTake : { false, true })
    {
        SCOPED_TRACE(anotherTake ? "another take" : "the track went");
        dialogs = {};
        trackShown = true;
        int muted = 0;
        commands.offerMuteHarmonies(track, { true, false }, [&muted](TrackDoor&) { ++muted; });
        ASSERT_EQ(dialogs.asked.size(), 1u);
        if (anotherTake)
            renderTrack();
        else
            trackShown = false;
        dialogs.asked[0].answer(1);
        EXPECT_EQ(muted, 0);
    }
}

TEST_F(ExportCommandsTest, AMidiToggleFlipsTheTracksFlagAndBecomesTheDefault)
{
    track.midiSnap = false;
    track.midiBend = true;
    track.midiVelocity = true;
    ExportCommands::toggleMidiFlag(track, ExportAction::toggleSnap);
    EXPECT_TRUE(track.midiSnap.load());
    EXPECT_TRUE(track.midiBend.load());
    ExportCommands::toggleMidiFlag(track, ExportAction::toggleVelocity);
    EXPECT_FALSE(track.midiVelocity.load());
    auto& settings = *Settings::instance().file;
    EXPECT_TRUE(settings.getBoolValue("midiSnap", false));
    EXPECT_TRUE(settings.getBoolValue("midiBend", false));
    EXPECT_FALSE(settings.getBoolValue("midiVelocity", true));
    Settings::instance().setMidiDefaults(false, false, true); // later processors start as new ones do
}

TEST_F(ExportCommandsTest, EachHarmonyIsSavedIntoANewFolderAndAMissingOneIsReported)
{
    renderTrack();
    track.voices.resize(2);
    auto render = std::make_shared<Retuned>();
    render->audio = std::make_shared<std::vector<float>>(100, 0.5f);
    render->sampleRate = 1000.0;
    auto mix = std::make_shared<HarmonyMix>();
    mix->voices.resize(2);
    mix->voices[0].render = render; // the second voice has nothing rendered
    mix->voices[0].spans = { { 0, 100 } };
    {
        const juce::SpinLock::ScopedLockType held(track.snapshots.publishLock);
        track.snapshots.harmonyMix = mix;
    }
    track.markHarmoniesFollowedForTest();

    commands.exportAudio(track, { true, true });
    ASSERT_EQ(dialogs.choosers.size(), 1u);
    EXPECT_EQ(dialogs.choosers[0].kind, Dialogs::Choose::folder);
    EXPECT_EQ(dialogs.choosers[0].title, "Save each harmony as a WAV file (pick a folder)");
    for (int i = 0; i < 2; ++i)
    {
        dialogs.choosers[0].chosen(folder);
        ASSERT_EQ(waiters.size(), static_cast<size_t>(i + 1));
        EXPECT_EQ(waiters.back()->poll(), ExportWaiter::Outcome::written);
    }
    // Each save makes a folder of its own beside the earlier one.
    const auto first = folder.getChildFile("Sorvane Voriz - take (harmonies)");
    EXPECT_EQ(first.findChildFiles(juce::File::findFiles, false).size(), 1);
    EXPECT_EQ(folder.findChildFiles(juce::File::findDirectories, false).size(), 2);
    ASSERT_EQ(dialogs.told.size(), 2u);
    EXPECT_EQ(dialogs.told[0].title, "Not saved");
    EXPECT_TRUE(dialogs.told[0].message.startsWith("1 of 2 harmonies could not be written into "))
        << dialogs.told[0].message;
}

namespace
{
class ExportStartFolder : public TemporaryHomeTest
{};
} // namespace

// The save choosers open in a folder that is there: the one the last save
// chose while it is there, else the desktop folder where there is one, else
// the home. (They opened in the desktop folder whether it was there or not:
// a list of nothing on a system without one.)
TEST_F(ExportStartFolder, EachSaveChooserOpensInAFolderThatIsThere)
{
    SorvaneVorizProcessor track { noModels() };
    auto result = std::make_shared<AnalysisResult>();
    result->name = "take.wav";
    track.retuner.setResult(result, {});
    ManualClock clock;
    ScriptedDialogs dialogs;
    std::unique_ptr<ExportCommands> commands;
    struct Chooser
    {
        const char* name;
        std::function<void()> open;
    };
    const Chooser choosers[] = {
        { "Save as WAV file...", [&] { commands->exportAudio(track, {}); } },
        { "every track's notes",
          [&] { commands->exportAllMidi([&] { return ExportCommands::TrackList { { &track }, { "take" } }; }); } },
    };
    const auto desktop = home.getChildFile("Desktop");
    const auto exports = home.getChildFile("exports");
    const auto startOfNext = [&](const Chooser& c) {
        const auto before = dialogs.choosers.size();
        c.open();
        return dialogs.choosers.size() == before ? juce::String("no chooser")
                                                 : dialogs.choosers.back().start.getParentDirectory().getFullPathName();
    };
    for (const auto& c : choosers)
    {
        SCOPED_TRACE(c.name);
        commands = std::make_unique<ExportCommands>(dialogs, clock);
        // (No track can be named: nothing is written.)
        EXPECT_EQ(startOfNext(c), home.getFullPathName()) << "no desktop folder: the home";
        ASSERT_TRUE(desktop.createDirectory().wasOk());
        EXPECT_EQ(startOfNext(c), desktop.getFullPathName());

        // Saved into a folder: the next chooser of either kind opens there;
        // a chooser cancelled changes nothing.
        ASSERT_TRUE(exports.createDirectory().wasOk());
        dialogs.choosers.back().chosen(exports.getChildFile("mine"));
        for (const auto& next : choosers)
            EXPECT_EQ(startOfNext(next), exports.getFullPathName()) << "after a save, " << next.name;
        dialogs.choosers.back().chosen(juce::File());
        EXPECT_EQ(startOfNext(c), exports.getFullPathName());

        // That folder gone: the desktop again, then the home.
        ASSERT_TRUE(exports.deleteRecursively());
        EXPECT_EQ(startOfNext(c), desktop.getFullPathName());
        ASSERT_TRUE(desktop.deleteRecursively());
        EXPECT_EQ(startOfNext(c), home.getFullPathName());
    }
}
