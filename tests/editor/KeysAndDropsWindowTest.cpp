// The window over a real processor: audio dropped on it or chosen (a take,
// new tracks, "Can't open", the DAW's hint, the second drop that replaces
// work), the keys that act on the window, the answer to the offer to mute
// dragged-out harmonies, and the find box over the take's words.
#include "base/Clock.h"
#include "base/Folders.h"
#include "editor/SorvaneVorizEditor.h"
#include "project/AudioExport.h"
#include "project/ProjectState.h"
#include "tests/plugin/FileModeTestSupport.h"
#include "tests/plugin/ProcessorHarness.h"
#include "tests/support/juce/TestHome.h"

#include <gtest/gtest.h>

#include <memory>

namespace keys_drops_test
{
namespace
{
using filemodetest::noModels;
using filemodetest::ScriptedDialogs;

// Compared whole with the window's flash text, so a change of wording in the editor has to be made
// here too.
const juce::String dawHint =
    "In a DAW the take is the track: put the file on this track in the DAW (or open it in the Sorvane Voriz app)";
const juce::String armedText = "Drop it again to replace this take: its edits, harmonies and note fixes go";

// Each test builds its processor first and its window second, as locals, so the window is
// destroyed before the processor it shows. Files are written under the fixture's own folder, and
// what the window would ask or tell goes to ScriptedDialogs, where the test reads it back or
// answers it.
class KeysAndDrops : public TemporaryHomeTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because the next line makes its folder inside home. A failed
        // ASSERT here makes googletest skip the test body.
        TemporaryHomeTest::SetUp();
        folder = home.getChildFile("takes");
        ASSERT_TRUE(folder.createDirectory().wasOk());
    }

    /** A mono WAV file, 0.5 s at 48 kHz. */
    juce::File wav(const juce::String& name)
    {
        // 24000 samples at 48000 Hz give the 0.5 s. The samples are a constant 0.1 rather than
        // zero, so the file is not silent.
        juce::AudioBuffer<float> b(1, 24000);
        for (int k = 0; k < b.getNumSamples(); ++k)
            b.setSample(0, k, 0.1f);
        const auto f = folder.getChildFile(name);
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not
        // compile in a function that returns a File.
        EXPECT_TRUE(writeWav(f, b, 48000.0).wasOk());
        return f;
    }

    // fileMode true stands for the app and false for a plug-in in a DAW. It is set before a window
    // is opened on the processor.
    std::unique_ptr<SorvaneVorizProcessor> processor(bool fileMode)
    {
        auto p = std::make_unique<SorvaneVorizProcessor>(noModels());
        p->fileMode = fileMode;
        return p;
    }

    // Gives the window to the caller and hands back its dialogs through the second parameter. The
    // window owns the dialogs, so the raw pointer must not be used once the window is gone.
    static std::unique_ptr<SorvaneVorizEditor> openWindow(SorvaneVorizProcessor& p, ScriptedDialogs*& dialogs)
    {
        std::unique_ptr<SorvaneVorizEditor> w(dynamic_cast<SorvaneVorizEditor*>(p.createEditor()));
        auto d = std::make_unique<ScriptedDialogs>();
        dialogs = d.get();
        // Put in place before the test acts on the window, so that its first message or chooser is
        // already recorded.
        w->setDialogs(std::move(d));
        return w;
    }

    juce::File folder;
};

TEST_F(KeysAndDrops, OnlyDragsThatCarryAudioAreTaken)
{
    auto p = processor(true);
    ScriptedDialogs* d = nullptr;
    auto w = openWindow(*p, d);
    // One audio file among others is enough, and the case of the extension does not matter. The
    // paths are made up, so the answer comes from the names alone; "/x/wav" further down has no
    // extension and is refused.
    EXPECT_TRUE(w->isInterestedInFileDrag({ "/x/notes.pdf", "/x/TAKE.WAV" }));
    EXPECT_TRUE(w->isInterestedInFileDrag({ "/x/a.ogg" }));
    EXPECT_FALSE(w->isInterestedInFileDrag({ "/x/notes.pdf", "/x/wav" }));
    EXPECT_FALSE(w->isInterestedInFileDrag({}));
}

TEST_F(KeysAndDrops, ThreeFilesDroppedOnTheAppWithATakeBecomeThreeTracksAndTheThirdIsShown)
{
    auto own = processor(true);
    // The loaded take is what makes the dropped files become new tracks; without one, a dropped
    // file becomes the take itself.
    ASSERT_TRUE(own->loadAudioFile(wav("Verse.wav")));
    ScriptedDialogs* d = nullptr;
    auto w = openWindow(*own, d);
    const auto pdf = folder.getChildFile("lyrics.pdf");
    // The PDF really exists, so it is passed over for its type and not because it is missing.
    ASSERT_TRUE(pdf.replaceWithText("%PDF"));

    w->filesDropped({ wav("a.wav").getFullPathName(), pdf.getFullPathName(), wav("b.wav").getFullPathName(),
                      wav("C.WAV").getFullPathName() },
                    0, 0);

    const auto t = w->trackArea().tracks();
    // The processor's own track stays at index 0 and the three audio files follow in drop order:
    // a.wav at 1, b.wav at 2, C.WAV at 3. ASSERT, because the lines below index up to 3.
    ASSERT_EQ(t.size(), 4u) << "the PDF is passed over";
    EXPECT_EQ(t[1]->openedFilePath(), folder.getChildFile("a.wav").getFullPathName());
    EXPECT_EQ(t[3]->openedFilePath(), folder.getChildFile("C.WAV").getFullPathName());
    EXPECT_EQ(w->shownTrackDoor(), t[3]);
    EXPECT_TRUE(w->trackArea().tabs().isVisible());
    EXPECT_EQ(own->openedFilePath(), folder.getChildFile("Verse.wav").getFullPathName()) << "the take stays";
    // A file passed over for its type brings no message, unlike one that has an audio extension
    // but fails to open.
    EXPECT_TRUE(d->told.empty());
}

TEST_F(KeysAndDrops, AFileThatIsNotAudioOrCannotBeReadSaysCantOpenAndChangesNothing)
{
    // The name ends in .wav, so the file gets past the check on names and fails only when its
    // content is read.
    const auto garbage = folder.getChildFile("notes.wav");
    ASSERT_TRUE(garbage.replaceWithText("not a sound"));
    // A WAV cut off inside its header.
    const auto damaged = wav("damaged.wav");
    ASSERT_TRUE(damaged.replaceWithData(damaged.loadFileAsString().toRawUTF8(), 20));
    // Never created: a third way to fail, beside wrong content and a damaged header.
    const auto missing = folder.getChildFile("gone.flac");
    const juce::StringArray drop { garbage.getFullPathName(), damaged.getFullPathName(), missing.getFullPathName() };

    // Both passes drop the same three files on a new processor and window, since loading a take
    // and adding a track must fail alike.
    for (const bool withTake : { false, true })
    {
        SCOPED_TRACE(withTake ? "a take: files become tracks" : "no take: a file becomes the take");
        auto own = processor(true);
        if (withTake)
        {
            ASSERT_TRUE(own->loadAudioFile(wav("Verse.wav")));
        }
        // Empty in the first pass and the path of Verse.wav in the second; a failed drop must
        // leave either as it was.
        const auto before = own->openedFilePath();
        ScriptedDialogs* d = nullptr;
        auto w = openWindow(*own, d);

        w->filesDropped(drop, 0, 0);

        ASSERT_EQ(d->told.size(), 3u) << "each file is told, and the next still tried";
        EXPECT_EQ(d->told[0].title, "Can't open notes.wav");
        EXPECT_EQ(d->told[0].message, "It has no audio in it, or it is in a format Sorvane can't read. Try a wav, "
                                      "aiff, flac, mp3 or m4a with sound in it.");
        EXPECT_FALSE(d->told[0].warning);
        EXPECT_EQ(d->told[1].title, "Can't open damaged.wav");
        EXPECT_EQ(d->told[2].title, "Can't open gone.flac");
        // Just the processor's own track in both passes: a file that fails to open leaves no empty
        // track behind.
        EXPECT_EQ(w->trackArea().tracks().size(), 1u);
        EXPECT_EQ(own->openedFilePath(), before);
        EXPECT_EQ(w->shownTrackDoor(), own.get());
    }
}

TEST_F(KeysAndDrops, InADawADropGivesTheHintOnceAndLoadsNothingButTheWindowsOwnDragComesBack)
{
    auto p = processor(false);
    ScriptedDialogs* d = nullptr;
    auto w = openWindow(*p, d);
    // There is no take and no work here, so it is the DAW mode that stops these files from
    // loading.
    w->filesDropped({ wav("a.wav").getFullPathName(), wav("b.wav").getFullPathName() }, 0, 0);
    EXPECT_EQ(w->noteView().flashText(), dawHint);
    EXPECT_TRUE(p->openedFilePath().isEmpty());
    EXPECT_EQ(w->trackArea().tracks().size(), 1u);

    const auto drags = dragFolder();
    ASSERT_TRUE(drags.usable()) << drags.failure;
    const auto own = drags.folder.getChildFile("Take edited.wav");
    // A single letter will do as content, because this drop is answered without loading the file.
    // What sets it apart from a.wav and b.wav is that it lies in the folder for the window's own
    // drags.
    ASSERT_TRUE(own.replaceWithText("x"));
    w->filesDropped({ own.getFullPathName() }, 0, 0);
    EXPECT_EQ(w->noteView().flashText(), "Dropped back on itself: nothing replaced");
    EXPECT_TRUE(d->told.empty());
}

TEST_F(KeysAndDrops, WorkOnAnEmptyTakeIsReplacedOnlyByTheSameFileDroppedAgainWithinFourSeconds)
{
    ManualClock clock; // outlives the processor
    auto own = processor(true);
    own->setClock(clock);
    // Work without a take: two history steps (one alone is no work).
    auto& history = static_cast<TrackDoor&>(*own).editHistory();
    history.push(UndoStep { nullptr, nullptr, {}, {}, {}, -1 });
    ScriptedDialogs* d = nullptr;
    auto w = openWindow(*own, d);
    const auto a = wav("a.wav").getFullPathName();
    const auto b = wav("b.wav").getFullPathName();

    {
        SCOPED_TRACE("one step is no work: replaced at once");
        auto fresh = processor(true);
        // The control case, on a separate processor so that the history under test is left alone:
        // with a single step the first drop loads at once.
        static_cast<TrackDoor&>(*fresh).editHistory().push(UndoStep { nullptr, nullptr, {}, {}, {}, -1 });
        ScriptedDialogs* fd = nullptr;
        auto fw = openWindow(*fresh, fd);
        fw->filesDropped({ a }, 0, 0);
        EXPECT_EQ(fresh->openedFilePath(), a);
    }

    history.push(UndoStep { nullptr, nullptr, {}, {}, {}, 3 });
    // Makes sure the second push was kept as a step of its own; otherwise the drops below would
    // meet no work and load at once.
    ASSERT_GE(history.size(), 2u);
    // Counted from this drop: a.wav arms at 0 ms, b.wav arms at 1000, b.wav again at 5001 is 4001
    // ms late and arms anew, and b.wav at 9000 comes 3999 ms after that and replaces. Each refused
    // drop thus restarts the wait for the file it names.
    w->filesDropped({ a }, 0, 0);
    EXPECT_EQ(w->noteView().flashText(), armedText);
    EXPECT_TRUE(own->openedFilePath().isEmpty());

    clock.advance(1000);
    w->filesDropped({ b }, 0, 0);
    EXPECT_TRUE(own->openedFilePath().isEmpty()) << "another file arms anew";
    clock.advance(4001);
    w->filesDropped({ b }, 0, 0);
    EXPECT_TRUE(own->openedFilePath().isEmpty()) << "the same file after more than 4 s arms anew";
    clock.advance(3999);
    w->filesDropped({ b }, 0, 0);
    EXPECT_EQ(own->openedFilePath(), b);
}

TEST_F(KeysAndDrops, ANewerVersionsProjectIsWorkADropAsksToReplace)
{
    juce::MemoryBlock newer;
    newer.append("TVST", 4);
    // Counted from currentVersion, so the block stays one version ahead whenever the format moves
    // on.
    const int32_t version = ProjectState::currentVersion + 1;
    newer.append(&version, 4);
    // 26 is the length of the text without its closing zero, which makes a block of 4 + 4 + 26 =
    // 34 bytes.
    newer.append("what a later version holds", 26);
    auto own = processor(true);
    own->setStateInformation(newer.getData(), static_cast<int>(newer.getSize()));
    ScriptedDialogs* d = nullptr;
    auto w = openWindow(*own, d);

    w->filesDropped({ wav("a.wav").getFullPathName() }, 0, 0);
    EXPECT_EQ(w->noteView().flashText(), armedText);
    // No take was ever opened, so the project that could not be taken in is by itself enough to
    // hold the drop back.
    EXPECT_TRUE(own->openedFilePath().isEmpty());
}

TEST_F(KeysAndDrops, TheChoosersOpenATakeAndAddTracksThroughTheDropRules)
{
    auto own = processor(true);
    ScriptedDialogs* d = nullptr;
    auto w = openWindow(*own, d);
    ASSERT_TRUE(w->openButtonForTests().isVisible());

    w->openButtonForTests().triggerClick();
    // triggerClick posts its click to the message loop, so the chooser appears only once messages
    // are pumped. ASSERT, because choosers[0] is read next.
    ASSERT_TRUE(harness::pumpUntil([&] { return d->choosers.size() == 1; }));
    EXPECT_EQ(d->choosers[0].title, "Audio to transcribe");
    // The same callback is called three times. An empty File and a folder must both leave the
    // track without a take and the callback still usable for the real file.
    d->choosers[0].chosen({});     // cancelled
    d->choosers[0].chosen(folder); // a folder
    EXPECT_TRUE(own->openedFilePath().isEmpty());
    d->choosers[0].chosen(wav("Verse.wav"));
    EXPECT_EQ(own->openedFilePath(), folder.getChildFile("Verse.wav").getFullPathName());

    // Called directly rather than through a button, so the second chooser is there without
    // pumping.
    w->dropArea().addAudio();
    ASSERT_EQ(d->choosers.size(), 2u);
    EXPECT_EQ(d->choosers[1].title, "Audio to add as a track");
    d->choosers[1].chosen(wav("Harmony.wav"));
    // With Verse.wav as the take, the chosen file becomes track 1 and is shown, just as a dropped
    // one would be.
    ASSERT_EQ(w->trackArea().tracks().size(), 2u);
    EXPECT_EQ(w->shownTrackDoor(), w->trackArea().tracks()[1]);
}

TEST_F(KeysAndDrops, OpenAudioOverWorkAsksForASecondClick)
{
    ManualClock clock;
    auto own = processor(true);
    own->setClock(clock);
    // One harmony voice is the work to protect; no audio has been opened yet.
    own->setVoices({ HarmonyVoice {} });
    ScriptedDialogs* d = nullptr;
    auto w = openWindow(*own, d);
    // The window's ticks, a second's worth: they read the track's clock.
    const auto ticks = [&] {
        for (int i = 0; i < 60; ++i)
            w->timerCallback();
    };
    clock.advance(1000); // (an arm is kept as a clock time other than 0)
    ticks();
    // Counted from the start of the test: this call arms at 1000 ms, the arm has lapsed at 5000,
    // the next call arms again at 5000, and the one at 8999 opens the chooser. Exactly 4000 ms is
    // already too late, while 3999 is still in time.
    w->dropArea().openFile();
    EXPECT_TRUE(d->choosers.empty());
    EXPECT_EQ(w->openButtonForTests().getButtonText(), "Click again to replace: the edits go") << "at once";
    ticks();
    EXPECT_EQ(w->openButtonForTests().getButtonText(), "Click again to replace: the edits go");
    clock.advance(4000);
    ticks();
    EXPECT_EQ(w->openButtonForTests().getButtonText(), juce::String::fromUTF8("Open audio\xe2\x80\xa6"));
    w->dropArea().openFile();
    EXPECT_TRUE(d->choosers.empty()) << "an arm lasts under 4 s";
    clock.advance(3999);
    ticks();
    w->dropArea().openFile();
    EXPECT_EQ(d->choosers.size(), 1u);
    ticks();
    // The second click uses up the arm, so the label returns to normal although the 4 s are not
    // over.
    EXPECT_EQ(w->openButtonForTests().getButtonText(), juce::String::fromUTF8("Open audio\xe2\x80\xa6"));

    // Over a take it replaces, and "+ Add audio" appears beside it.
    EXPECT_FALSE(w->addButtonForTests().isVisible());
    // The file loads without another question, since the second click already answered it.
    d->choosers[0].chosen(wav("Verse.wav"));
    ticks();
    EXPECT_EQ(w->openButtonForTests().getButtonText(), juce::String::fromUTF8("Replace audio\xe2\x80\xa6"));
    EXPECT_TRUE(w->addButtonForTests().isVisible());
}

TEST_F(KeysAndDrops, TheWindowsKeysActOnTheWindowAndTheShownTrack)
{
    auto own = processor(true);
    ScriptedDialogs* d = nullptr;
    auto w = openWindow(*own, d);
    // Read rather than assumed, so the test holds whichever way the setting starts.
    const bool following = own->currentValues().followPlayhead;

    EXPECT_TRUE(w->keyPressed(juce::KeyPress('f', {}, 'f')));
    EXPECT_NE(own->currentValues().followPlayhead, following);
    EXPECT_EQ(w->noteView().flashText(), following ? "Not following the playhead (F)" : "Following the playhead");
    // The same letter with an upper-case key code: both codes must reach the toggle, and this
    // second press puts the setting back.
    EXPECT_TRUE(w->keyPressed(juce::KeyPress('F', {}, 'f')));
    EXPECT_EQ(own->currentValues().followPlayhead, following);

    // Starts from the words so that key 3 has a panel to switch away from.
    w->showWordsFromCard();
    EXPECT_TRUE(w->keyPressed(juce::KeyPress('3', {}, '3')));
    EXPECT_EQ(w->sidePanel(), 1);
    EXPECT_TRUE(w->stepPanelComponent().isVisible());

    EXPECT_TRUE(w->keyPressed(juce::KeyPress('Z', juce::ModifierKeys::commandModifier, 'z')))
        << "the app consumes an undo with nothing to undo";

    EXPECT_TRUE(w->keyPressed(juce::KeyPress(',', juce::ModifierKeys::commandModifier, ',')));
    EXPECT_TRUE(w->settingsComponent().isVisible());
    // Must come while the settings are still open; Escape then closes them, so the order of these
    // presses matters.
    EXPECT_FALSE(w->keyPressed(juce::KeyPress(juce::KeyPress::spaceKey, {}, ' '))) << "declined under a sheet";
    EXPECT_TRUE(w->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(w->settingsComponent().isVisible());

    EXPECT_TRUE(w->keyPressed(juce::KeyPress('S', juce::ModifierKeys::commandModifier, 's')));
    // Exactly one message also shows that none of the earlier keys told the user anything.
    ASSERT_EQ(d->told.size(), 1u);
    EXPECT_EQ(d->told[0].title, "Nothing to save") << "Cmd+S reached the session's save";
}

TEST_F(KeysAndDrops, TheRulerSeeksAndLoopsTheTransportOwnerInTheAppAndOnlySeeksTheShownTrackInADaw)
{
    // The app with a file track shown: the own track owns the transport.
    auto own = processor(true);
    ASSERT_TRUE(own->loadAudioFile(wav("Verse.wav")));
    ScriptedDialogs* d = nullptr;
    auto w = openWindow(*own, d);
    auto* added = dynamic_cast<SorvaneVorizProcessor*>(own->openFileTrack(wav("b.wav"), nullptr));
    ASSERT_NE(added, nullptr);
    // Shown explicitly, so that the shown track and the track that owns the transport are two
    // different ones. Otherwise the checks below could not tell which of them was moved.
    w->trackArea().showTrack(added);
    auto& roll = w->noteView();
    // Both are callbacks that may be unset; calling an empty one would throw, so this is checked
    // first.
    ASSERT_TRUE(roll.onSeek && roll.onLoop);
    roll.onSeek(0.25);
    EXPECT_DOUBLE_EQ(own->ownTransport.position.load(), 0.25);
    EXPECT_DOUBLE_EQ(added->ownTransport.position.load(), 0.0) << "the shown file track does not play alone";
    roll.onLoop(0.1, 0.4, true);
    EXPECT_DOUBLE_EQ(own->loopStart.load(), 0.1);
    EXPECT_DOUBLE_EQ(own->loopEnd.load(), 0.4);
    // The loop end of the shown track is still 0, so the loop went to the own track alone.
    EXPECT_DOUBLE_EQ(added->loopEnd.load(), 0.0);

    // A DAW: the shown track seeks; the loop and Space are the DAW's.
    auto daw = processor(false);
    ScriptedDialogs* dd = nullptr;
    auto wd = openWindow(*daw, dd);
    auto& dawRoll = wd->noteView();
    EXPECT_FALSE(dawRoll.onLoop) << "a ruler drag seeks rather than loops";
    EXPECT_FALSE(dawRoll.spaceGrab);
    ASSERT_TRUE(dawRoll.onSeek);
    dawRoll.onSeek(1.5);
    EXPECT_DOUBLE_EQ(daw->ownTransport.position.load(), 1.5);
    EXPECT_DOUBLE_EQ(daw->playheadSeconds(), 1.5) << "stopped: the playhead shows the place at once";
}

TEST_F(KeysAndDrops, MutingTheDraggedHarmoniesIsOneUndoStepForAllOfThem)
{
    auto own = processor(true);
    own->setVoices({ HarmonyVoice {}, HarmonyVoice {} });
    ScriptedDialogs* d = nullptr;
    auto w = openWindow(*own, d);
    auto& history = static_cast<TrackDoor&>(*own).editHistory();
    // Records both voices unmuted, as they stand before the answer. The count is taken after this
    // push, so only steps made by the answers add to it.
    history.push(UndoStep { nullptr, nullptr, {}, {}, own->harmonyVoices(), -1 });
    const auto steps = history.size();

    // Answer 2 keeps the harmonies sounding and answer 1 mutes them. Keeping is tried first, while
    // an unwanted mute would still show.
    w->muteHarmoniesAnswered(2);
    EXPECT_FALSE(own->harmonyVoices()[0].mute) << "kept";

    w->muteHarmoniesAnswered(1);
    for (const auto& v : own->harmonyVoices())
        EXPECT_TRUE(v.mute);
    // Two voices change but the history grows by one, so a single undo has to restore both.
    EXPECT_EQ(history.size(), steps + 1);
    w->edits().stepHistory(false);
    for (const auto& v : own->harmonyVoices())
        EXPECT_FALSE(v.mute) << "one undo brings every voice back";
}

TEST_F(KeysAndDrops, FindMarksTheNotesOfEveryFoundWordAndStepsThroughThem)
{
    auto own = processor(true);
    ScriptedDialogs* d = nullptr;
    auto w = openWindow(*own, d);
    auto result = std::make_shared<AnalysisResult>();
    result->length = 4.0;
    // One syllable for each of the six notes, written as UTF-8 bytes. They make up four words:
    // "Où" on note 0, "est" on note 1, and "l'été" and "été" on notes 2 to 5.
    const char* sung[] = { "O\xc3\xb9", "est", "l'\xc3\xa9", "t\xc3\xa9", "-", "\xc3\xa9t\xc3\xa9" };
    auto syllables = std::make_shared<Syllables>();
    for (int i = 0; i < 6; ++i)
    {
        voice::Note n;
        n.start = 0.5 * i;
        n.length = 0.4;
        n.key = 60 + i;
        n.pitch = 60.0 + i;
        // notes, perNote and fromWords grow together, so one index means the same note in all
        // three.
        result->notes.push_back(n);
        syllables->perNote.push_back(juce::String::fromUTF8(sung[i]));
        syllables->fromWords.push_back(true);
    }
    // A plain pointer to the very object passed to setResult below; the local shared pointer keeps
    // it alive through the test.
    syllables->result = result.get();
    syllables->text = juce::String::fromUTF8("O\xc3\xb9 est l'\xc3\xa9t\xc3\xa9, \xc3\xa9t\xc3\xa9");
    static_cast<TrackDoor&>(*own).setResult(result, syllables, {});
    // The window picks up the new words in its timer callback, so the wait calls that itself until
    // all four are there.
    ASSERT_TRUE(harness::pumpUntil([&] {
        w->timerCallback();
        return w->takeWords().size() == 4;
    }));

    auto& box = w->findArea().box();
    box.setText(juce::String::fromUTF8("\xc3\x89T\xc3\x89"), true); // ÉTÉ
    // The box reports its change through the message loop, hence the wait.
    ASSERT_TRUE(harness::pumpUntil([&] { return !w->findArea().matches().empty(); })) << "searched as typed";
    // These are word indices. Capitals find small letters, and word 2 matches although "l'" stands
    // before the searched letters and a comma after them.
    EXPECT_EQ(w->findArea().matches(), std::vector<int>({ 2, 3 }));
    EXPECT_EQ(w->findArea().current(), 0);
    // Note indices this time: the two found words cover notes 2 to 5, and note 4, whose syllable
    // is just "-", is marked with them.
    EXPECT_EQ(w->noteView().foundNotes(), std::vector<int>({ 2, 3, 4, 5 }));
    EXPECT_EQ(w->lyricsComponent().flow.found, std::vector<int>({ 2, 3 }));
    // focused is a word index while current counts within the matches: current 0 is word 2 here,
    // and after Return current 1 is word 3.
    EXPECT_EQ(w->lyricsComponent().flow.focused, 2);

    box.onReturnKey();
    EXPECT_EQ(w->findArea().current(), 1);
    EXPECT_EQ(w->lyricsComponent().flow.focused, 3);
    // Set without notification, and the handler is then called by hand, so the search has run
    // before the next check. The current match is 1 at this point, so a search that started over
    // would show as 0.
    box.setText(juce::String::fromUTF8("\xc3\xa9t\xc3\xa9 !"), false);
    box.onTextChange();
    EXPECT_EQ(w->findArea().current(), 1) << "the same letters keep the current match";
    box.onReturnKey();
    EXPECT_EQ(w->findArea().current(), 0) << "the last wraps to the first";

    box.onEscapeKey();
    EXPECT_TRUE(box.getText().isEmpty());
    EXPECT_TRUE(w->findArea().matches().empty());
    EXPECT_TRUE(w->noteView().foundNotes().empty());
    EXPECT_TRUE(w->lyricsComponent().flow.found.empty());
    // -1 stands for none, here and for current, because 0 is a valid index in both.
    EXPECT_EQ(w->lyricsComponent().flow.focused, -1);
    EXPECT_EQ(w->findArea().current(), -1);
}
} // namespace
} // namespace keys_drops_test
