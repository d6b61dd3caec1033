// The window over several tracks in one process: the app's own track and
// its file tracks (and, for switching, other app tracks without files). The
// tab row, switching with each track's view kept, Solo, the menus, removing
// a track (asked, undone) and the mix panel reaching what the app plays.
#include "editor/tracks/MixPanel.h"
#include "editor/EditPanelBody.h"
#include "editor/Overview.h"
#include "editor/SorvaneVorizEditor.h"
#include "editor/HarmonyMenus.h"
#include "editor/harmonies/HarmonyArea.h"
#include "editor/header/HeaderArea.h"
#include "project/AudioExport.h"
#include "project/SessionFile.h"
#include "tests/plugin/FileModeTestSupport.h"
#include "tests/plugin/ProcessorHarness.h"
#include "tests/support/juce/PointerEvents.h"
#include "tests/support/juce/TestHome.h"

#include "tests/support/juce/PointerEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>

/** A roll's kept view as a failing test says it. */
static void PrintTo(const RollGeometry::KeptView& v, std::ostream* os)
{
    *os << "start " << v.view.startSec << " s, " << v.view.pxPerSec << " px/s, top " << v.view.topPitch << ", "
        << v.view.pxPerSemitone << " px a row" << (v.timeByHand ? ", time by hand" : "")
        << (v.rowsByHand ? ", rows by hand" : "");
}

namespace
{
using filemodetest::noModels;
using filemodetest::ScriptedDialogs;

class TracksWindow : public TemporaryHomeTest
{
protected:
    void SetUp() override
    {
        TemporaryHomeTest::SetUp();
        folder = home.getChildFile("takes");
        ASSERT_TRUE(folder.createDirectory().wasOk());
    }

    /** A mono WAV file of a constant `level`, 0.5 s at 48 kHz. */
    juce::File wav(const juce::String& name, float level)
    {
        juce::AudioBuffer<float> b(1, 24000);
        for (int k = 0; k < b.getNumSamples(); ++k)
            b.setSample(0, k, level);
        const auto f = folder.getChildFile(name);
        EXPECT_TRUE(writeWav(f, b, 48000.0).wasOk());
        return f;
    }

    std::unique_ptr<SorvaneVorizProcessor> app()
    {
        auto p = std::make_unique<SorvaneVorizProcessor>(noModels());
        p->fileMode = true;
        return p;
    }

    static std::unique_ptr<SorvaneVorizEditor> openWindow(SorvaneVorizProcessor& p)
    {
        return std::unique_ptr<SorvaneVorizEditor>(dynamic_cast<SorvaneVorizEditor*>(p.createEditor()));
    }

    /** The window's dialogs, answered by the test. */
    static ScriptedDialogs& scriptDialogs(SorvaneVorizEditor& w)
    {
        auto d = std::make_unique<ScriptedDialogs>();
        auto& ref = *d;
        w.setDialogs(std::move(d));
        return ref;
    }

    /** The track's analysis has published its transcription of the file. */
    static void waitTranscribed(TrackDoor& t)
    {
        ASSERT_TRUE(harness::pumpUntil([&] { return t.currentResult() != nullptr && !t.isTranscribing(); }));
    }

    static std::vector<juce::String> tabNames(SorvaneVorizEditor& w)
    {
        std::vector<juce::String> names;
        for (const auto& tab : w.trackArea().tabs().contents().tabs)
            names.push_back(tab.name);
        return names;
    }

    juce::File folder;
};

std::shared_ptr<AnalysisResult> resultWithNotes(int notes)
{
    auto r = std::make_shared<AnalysisResult>();
    r->length = 4.0;
    for (int i = 0; i < notes; ++i)
    {
        voice::Note n;
        n.start = 0.5 * i;
        n.length = 0.4;
        n.pitch = 60.0 + i;
        n.key = 60 + i;
        r->notes.push_back(n);
    }
    return r;
}

const TrackMenuItem* item(const std::vector<TrackMenuItem>& items, int id)
{
    for (const auto& i : items)
        if (i.kind == TrackMenuItem::item && i.id == id)
            return &i;
    return nullptr;
}
} // namespace

TEST_F(TracksWindow, ThreeFilesBecomeThreeTabsAndTheWindowSwitchesBetweenThem)
{
    auto own = app();
    ASSERT_TRUE(own->loadAudioFile(wav("Verse.wav", 0.1f)));
    auto w = openWindow(*own);
    ASSERT_NE(w, nullptr);
    auto& tabs = w->trackArea().tabs();
    EXPECT_FALSE(tabs.isVisible()) << "one track: no tab row";
    const auto rollAlone = w->roll().getBounds();

    auto* b = own->openFileTrack(wav("Harmony.wav", 0.2f), nullptr);
    auto* c = own->openFileTrack(wav("Double.wav", 0.3f), nullptr);
    ASSERT_TRUE(b != nullptr && c != nullptr);
    w->timerCallback(); // the tabs follow on the timer's next tick
    ASSERT_TRUE(tabs.isVisible());
    EXPECT_EQ(tabs.getBounds(), layOutEditor(w->layoutInput()).tabs);
    EXPECT_LT(w->roll().getHeight(), rollAlone.getHeight()) << "the window was laid out again for the row";
    EXPECT_EQ(tabNames(*w), (std::vector<juce::String> { "Verse", "Harmony", "Double" }));
    EXPECT_EQ(tabs.contents().shown, own.get());
    EXPECT_TRUE(tabs.contents().fileMode);

    w->trackArea().trackTabClicked(c);
    EXPECT_EQ(w->shownTrackDoor(), c);
    EXPECT_EQ(tabs.contents().shown, c);
    w->trackArea().trackTabClicked(reinterpret_cast<void*>(0x10)); // no track of the window's
    EXPECT_EQ(w->shownTrackDoor(), c);

    // The row as drawn: the shown tab lit, the others not, the Mix button there.
    const auto image = tabs.createComponentSnapshot(tabs.getLocalBounds());
    const auto& areas = tabs.tabAreas();
    ASSERT_EQ(areas.size(), 3u);
    const auto probe = [&](juce::Rectangle<int> r) { return image.getPixelAt(r.getX() + 4, r.getY() + 4); };
    EXPECT_EQ(probe(areas[2]), juce::Colour(0xff3a3a3a));
    EXPECT_EQ(probe(areas[1]), juce::Colour(0xff181818));
    EXPECT_FALSE(tabs.mixArea().isEmpty());
    EXPECT_GT(areas[1].getX(), areas[0].getRight()) << "left to right";

    w.reset();
    own->closeFileTracks();
}

TEST_F(TracksWindow, SwitchingKeepsEachTracksViewAndSelectionAndSoloFollows)
{
    auto own = app(), other = app(), third = app();
    own->analysis.restoreFromProject(resultWithNotes(3), nullptr);
    other->analysis.restoreFromProject(resultWithNotes(2), nullptr);
    auto w = openWindow(*own);
    ASSERT_EQ(w->trackArea().tracks(), (std::vector<TrackDoor*> { own.get(), other.get(), third.get() }));

    w->select({ 1, 2 });
    w->noteView().flash("2 notes in view");
    w->trackArea().showTrack(other.get());
    EXPECT_EQ(w->noteView().flashText(), "") << "a message about the other track's notes is taken down";
    EXPECT_EQ(w->shownResultForTests(), other->currentResult());
    EXPECT_EQ(dynamic_cast<Overview&>(w->overviewComponent()).shownResult(), other->currentResult())
        << "the overview strip shows the shown track's take";
    EXPECT_TRUE(w->selection().empty()) << "a track never seen starts without a selection";
    w->select({ 0 });
    w->trackArea().showTrack(nullptr); // the own track
    EXPECT_EQ(w->selection(), (std::vector<int> { 1, 2 }));
    w->trackArea().showTrack(other.get());
    EXPECT_EQ(w->selection(), (std::vector<int> { 0 }));

    // Solo keeps the tracks in the background quiet, and moves with the window.
    w->trackArea().setSolo(true);
    EXPECT_TRUE(own->soloSilenced() && third->soloSilenced());
    EXPECT_FALSE(other->soloSilenced());
    w->trackArea().showTrack(third.get());
    EXPECT_TRUE(own->soloSilenced() && other->soloSilenced());
    EXPECT_FALSE(third->soloSilenced());
    auto late = app();
    w->timerCallback();
    EXPECT_TRUE(late->soloSilenced()) << "a track that joins is quiet from the next tick";

    // A new transcription of the shown track comes in on the next tick.
    w->select({ 0 });
    third->analysis.restoreFromProject(resultWithNotes(4), nullptr);
    w->timerCallback();
    EXPECT_EQ(w->shownResultForTests(), third->currentResult());
    EXPECT_TRUE(w->selection().empty()) << "the selection indexed the old notes";
    w->select({ 3 });

    // A transcription that changed while the window was away: its selection
    // indexed other notes and is not brought back.
    w->trackArea().showTrack(own.get());
    other->analysis.restoreFromProject(resultWithNotes(5), nullptr);
    w->trackArea().showTrack(other.get());
    EXPECT_EQ(w->shownResultForTests(), other->currentResult());
    EXPECT_TRUE(w->selection().empty());

    // The shown track going away takes the window back to its own track.
    TrackDoor* gone = other.get();
    other.reset();
    EXPECT_EQ(w->shownTrackDoor(), own.get());
    const auto left = w->trackArea().tracks();
    EXPECT_EQ(std::count(left.begin(), left.end(), gone), 0);

    w.reset();
    EXPECT_FALSE(third->soloSilenced() || late->soloSilenced()) << "a closed window leaves no track quiet";
}

TEST_F(TracksWindow, EachTrackKeepsItsZoomAndScrollAndOnlyATakeNewToTheViewIsFitted)
{
    const auto named = [](const char* name, int notes) {
        auto r = resultWithNotes(notes);
        r->name = name;
        return r;
    };
    auto own = app(), other = app();
    own->analysis.restoreFromProject(named("verse.wav", 8), nullptr);
    other->analysis.restoreFromProject(named("harmony.wav", 6), nullptr);
    auto w = openWindow(*own);
    w->setSize(1100, 620);
    w->timerCallback();
    auto& roll = w->noteView();
    const auto ticks = [&] {
        for (int k = 0; k < 3; ++k)
            w->timerCallback();
    };

    // The user zooms and scrolls the first track, and looks at the second.
    roll.setView(3.0, 150.0, 70.0);
    const auto ownView = roll.keptView();
    w->trackArea().showTrack(other.get());
    ticks();
    EXPECT_EQ(roll.result(), other->currentResult());
    EXPECT_NE(roll.keptView(), ownView) << "a track not shown before has its take fitted";
    EXPECT_FALSE(roll.geometry().timeZoomedByHand() || roll.geometry().rowsZoomedByHand()) << "fitted";
    // (Scrolled into the take first: a zoom out at the take's start leaves
    // the view's start before the earliest one, which a restore clamps.)
    roll.setView(4.0, 150.0, 70.0);
    roll.zoomTime(0.5, 400.0f);
    roll.zoomPitch(1.5);
    while (roll.geometry().animating())
        roll.timerCallback();
    const auto otherView = roll.keptView();
    ASSERT_NE(otherView, ownView);

    // Back and forth: each track shows the view it had.
    w->trackArea().showTrack(own.get());
    ticks();
    EXPECT_EQ(roll.keptView(), ownView);
    w->trackArea().showTrack(other.get());
    ticks();
    EXPECT_EQ(roll.keptView(), otherView);

    // The shown track's take transcribed again keeps the view; a new take
    // on it (another name) is fitted.
    other->analysis.restoreFromProject(named("harmony.wav", 5), nullptr);
    ticks();
    EXPECT_EQ(roll.keptView(), otherView);
    other->analysis.restoreFromProject(named("harmony-2.wav", 5), nullptr);
    ticks();
    EXPECT_NE(roll.keptView().view.pxPerSec, otherView.view.pxPerSec);
    EXPECT_FALSE(roll.geometry().timeZoomedByHand() || roll.geometry().rowsZoomedByHand()) << "fitted";

    // A take that arrives on a track while another is shown is fitted when
    // that track is shown again; the view it had was of another take.
    roll.setView(2.0, 150.0, 70.0);
    const auto secondView = roll.keptView();
    w->trackArea().showTrack(own.get());
    ticks();
    EXPECT_EQ(roll.keptView(), ownView);
    other->analysis.restoreFromProject(named("harmony-3.wav", 7), nullptr);
    w->trackArea().showTrack(other.get());
    ticks();
    EXPECT_NE(roll.keptView(), secondView);
    EXPECT_FALSE(roll.geometry().timeZoomedByHand() || roll.geometry().rowsZoomedByHand()) << "fitted";
}

TEST_F(TracksWindow, RemovingATrackThatHoldsWorkAsksAndUndoBringsItBackAsItWas)
{
    auto own = app();
    ASSERT_TRUE(own->loadAudioFile(wav("Verse.wav", 0.1f)));
    auto* b = own->openFileTrack(wav("Harmony.wav", 0.2f), nullptr);
    auto* c = own->openFileTrack(wav("Double.wav", 0.3f), nullptr);
    ASSERT_TRUE(b != nullptr && c != nullptr);
    waitTranscribed(*b);
    auto w = openWindow(*own);
    auto& dialogs = scriptDialogs(*w);

    // b holds work: a harmony voice, two undo steps, a name, a mix. Its
    // history is the window's: started when the window takes up b's
    // transcription (once b has adopted it), then a change on top.
    ASSERT_TRUE(harness::pumpUntil([&] { return b->leadResult() != nullptr; }));
    w->trackArea().showTrack(b);
    ASSERT_EQ(b->editHistory().size(), 1u) << "showing b started its history from its take";
    HarmonyVoice voice;
    voice.interval = 3;
    b->setVoices({ voice });
    UndoStep second { b->leadResult() };
    second.voices = { voice };
    second.scale = 5;
    b->editHistory().push(std::move(second));
    ASSERT_TRUE(b->editHistory().canUndo());
    b->setTrackName("Harmony high");
    b->setTrackMix({ -4.5f, true });
    const auto stateBefore = b->projectState();

    const auto items = w->trackArea().trackMenuItems(b);
    ASSERT_NE(item(items, trackmenu::remove), nullptr);
    w->trackArea().trackMenuChosen(b, trackmenu::remove);
    ASSERT_EQ(dialogs.asked.size(), 1u) << "a track with work is not thrown away on one click";
    EXPECT_EQ(dialogs.asked[0].buttons, (juce::StringArray { "Remove", "Cancel" }));
    dialogs.asked[0].answer(0);
    ASSERT_EQ(w->trackArea().tracks().size(), 3u) << "Cancel keeps it";

    w->trackArea().trackMenuChosen(b, trackmenu::remove);
    ASSERT_EQ(dialogs.asked.size(), 2u);
    dialogs.asked[1].answer(1);
    EXPECT_EQ(w->trackArea().tracks(), (std::vector<TrackDoor*> { own.get(), c }));
    EXPECT_EQ(w->shownTrackDoor(), own.get()) << "removing the shown track first went back to the own track";
    EXPECT_EQ(w->trackArea().removedTrackName(), "Harmony high");
    const auto menu = w->trackArea().trackMenuItems(c);
    const auto* bringBack = item(menu, trackmenu::bringBack);
    ASSERT_NE(bringBack, nullptr);
    EXPECT_EQ(bringBack->text, "Undo removing Harmony high");

    w->trackArea().trackMenuChosen(c, trackmenu::bringBack);
    const auto t = w->trackArea().tracks();
    ASSERT_EQ(t.size(), 3u);
    auto* back = t[1];
    EXPECT_NE(back, c) << "back in its place";
    EXPECT_TRUE(back->projectState() == stateBefore) << "the identical project state";
    EXPECT_EQ(back->getTrackName(), "Harmony high");
    EXPECT_EQ(back->trackMix().levelDb, -4.5f);
    EXPECT_TRUE(back->trackMix().quiet);
    EXPECT_EQ(back->harmonyVoices().size(), 1u);
    EXPECT_EQ(back->editHistory().size(), 2u);
    EXPECT_TRUE(back->editHistory().canUndo()) << "its undo steps came back with it";
    EXPECT_TRUE(w->trackArea().removedTrackName().isEmpty());

    // The track read its transcription back from its state as a new record;
    // the window taking it up must find the history its own, not start anew.
    ASSERT_TRUE(harness::pumpUntil([&] { return back->leadResult() != nullptr; }));
    w->trackArea().showTrack(back);
    EXPECT_EQ(back->editHistory().size(), 2u);
    EXPECT_TRUE(back->editHistory().canUndo()) << "its undo steps outlive the window taking it up again";
    w->trackArea().showTrack(own.get());

    // A track without work goes at once.
    w->trackArea().trackMenuChosen(c, trackmenu::remove);
    EXPECT_EQ(dialogs.asked.size(), 2u);
    EXPECT_EQ(w->trackArea().tracks().size(), 2u);

    w.reset();
    own->closeFileTracks();
}

TEST_F(TracksWindow, RemovingTheOwnTrackHandsItTheNextTrackOrSaysWhyNotAndCanBeUndone)
{
    auto own = app();
    ASSERT_TRUE(own->loadAudioFile(wav("Verse.wav", 0.1f)));
    const auto harmony = wav("Harmony.wav", 0.2f);
    auto* b = own->openFileTrack(harmony, nullptr);
    ASSERT_NE(b, nullptr);
    b->setTrackName("High");
    b->setTrackMix({ -2.0f, true });
    auto w = openWindow(*own);
    auto& dialogs = scriptDialogs(*w);

    ASSERT_TRUE(harmony.moveFileTo(folder.getChildFile("moved.wav")));
    w->trackArea().trackMenuChosen(own.get(), trackmenu::remove);
    ASSERT_EQ(dialogs.told.size(), 1u) << "a failed takeover says why";
    EXPECT_TRUE(dialogs.told[0].warning);
    EXPECT_TRUE(dialogs.told[0].message.contains("no longer there")) << dialogs.told[0].message;
    EXPECT_EQ(w->trackArea().tracks().size(), 2u) << "and changes nothing";

    ASSERT_TRUE(folder.getChildFile("moved.wav").moveFileTo(harmony));
    waitTranscribed(*own);
    waitTranscribed(*b);
    // The own track holds its transcription again with its pictures (drawn
    // after the notes), and the window's edit model took that in: the steps
    // below follow the one the model started the history with.
    ASSERT_TRUE(harness::pumpUntil([&] {
        const auto r = own->leadResult();
        return r != nullptr && !r->spectrum->empty() && w->edits().shownResult() == r;
    }));
    own->setTrackName("Low");
    own->editHistory().push({ own->currentResult() });
    UndoStep edited { own->currentResult() };
    edited.scale = 2;
    own->editHistory().push(std::move(edited));
    w->trackArea().trackMenuChosen(own.get(), trackmenu::remove);
    EXPECT_EQ(w->trackArea().tracks().size(), 2u) << "nothing removed before the user says so";
    const auto ownState = own->projectState();
    const auto harmonyState = b->projectState();
    w->trackArea().trackMenuChosen(own.get(), trackmenu::remove);
    EXPECT_EQ(dialogs.asked.size(), 2u);
    dialogs.asked[1].answer(1);
    EXPECT_EQ(w->trackArea().tracks(), (std::vector<TrackDoor*> { own.get() }));
    EXPECT_EQ(own->openedFilePath(), harmony.getFullPathName());
    EXPECT_EQ(own->getTrackName(), "High");
    EXPECT_EQ(own->trackMix().levelDb, -2.0f);
    EXPECT_TRUE(own->trackMix().quiet);
    EXPECT_TRUE(own->editHistory().empty());
    EXPECT_TRUE(w->trackArea().tabs().isVisible()) << "one track, but the removal is undone from its tab's menu";

    // Undone: the own track has its file, state, name and history again, and
    // the next track is back behind it as it was.
    EXPECT_EQ(w->trackArea().removedTrackName(), "Low");
    ASSERT_TRUE(w->trackArea().undoTrackRemoval());
    const auto t = w->trackArea().tracks();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0], own.get());
    EXPECT_TRUE(own->projectState() == ownState);
    EXPECT_EQ(own->getTrackName(), "Low");
    EXPECT_EQ(own->editHistory().size(), 2u);
    EXPECT_EQ(own->trackMix().levelDb, 0.0f);
    EXPECT_TRUE(t[1]->projectState() == harmonyState);
    EXPECT_EQ(t[1]->getTrackName(), "High");
    EXPECT_EQ(t[1]->trackMix().levelDb, -2.0f);
    EXPECT_TRUE(w->trackArea().tabs().isVisible());

    w.reset();
    own->closeFileTracks();
}

// A question asked over the own track, answered after that track was removed
// (the next track took its place at the own track's door): the answer
// reaches nothing. Rows in the staged order: asked, removed, answered.
// (Each answer acted on whatever track stood at the door: the next track had
// its snap flag flipped, was renamed, given a voice, or had its voices
// muted.)
TEST_F(TracksWindow, AnswersAskedOverTheOwnTrackReachNothingOnceTheNextTrackTookItsPlace)
{
    HarmonyVoice voice;
    voice.interval = 4;
    struct Row
    {
        const char* what;
        std::function<std::function<void()>(SorvaneVorizEditor&, ScriptedDialogs&)> ask; ///< gives the answer
        std::function<bool(TrackDoor&)> reached;
    };
    bool snapWas = false; // the next track's snap flag before the answer
    const Row rows[] = {
        { "the notes chip's menu (snap to the grid)",
          [&snapWas](SorvaneVorizEditor& w, ScriptedDialogs&) {
              snapWas = w.trackArea().tracks()[1]->currentValues().midiSnap;
              auto answer = w.headerArea().menuAnswer();
              return [answer] { answer(ExportAction::toggleSnap); };
          },
          [&snapWas](TrackDoor& t) { return t.currentValues().midiSnap != snapWas; } },
        { "Rename…",
          [](SorvaneVorizEditor& w, ScriptedDialogs& d) {
              w.trackArea().renameTrack(w.trackArea().tracks()[0]);
              const auto at = d.askedTexts.size() - 1;
              return [&d, at] { d.askedTexts[at].answer(1, "Renamed"); };
          },
          [](TrackDoor& t) { return t.getTrackName() == "Renamed"; } },
        { "the add-harmony menu",
          [](SorvaneVorizEditor& w, ScriptedDialogs&) {
              const auto opened = w.harmonyArea().openMenu(-1, -1);
              return [&w, opened] {
                  w.harmonyArea().menuChosen(opened,
                                             harmonymenus::idOf({ harmonymenus::Choice::Kind::interval, 7 }));
              };
          },
          [](TrackDoor& t) { return t.harmonyVoices().size() > 1; } },
        { "the offer to mute dragged harmonies",
          [](SorvaneVorizEditor& w, ScriptedDialogs& d) {
              w.headerArea().runExportAction(ExportAction::dragHarmoniesMixed);
              w.headerArea().audioChip().onDragDone();
              const auto at = d.asked.size() - 1;
              return [&d, at] { d.asked[at].answer(1); };
          },
          [](TrackDoor& t) { return !t.harmonyVoices().empty() && t.harmonyVoices()[0].mute; } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        auto own = app();
        ASSERT_TRUE(own->loadAudioFile(wav("Verse.wav", 0.1f)));
        auto* b = own->openFileTrack(wav("Harmony.wav", 0.2f), nullptr);
        ASSERT_NE(b, nullptr);
        waitTranscribed(*own);
        waitTranscribed(*b);
        own->setVoices({ voice });
        b->setVoices({ voice });
        auto w = openWindow(*own);
        auto& dialogs = scriptDialogs(*w);

        const auto answer = row.ask(*w, dialogs);
        ASSERT_FALSE(row.reached(*own)) << "not before the answer";
        w->trackArea().removeTrack(own.get());
        ASSERT_FALSE(dialogs.asked.empty());
        dialogs.asked.back().answer(1); // "Remove": the track holds a voice
        ASSERT_EQ(w->trackArea().tracks().size(), 1u);
        ASSERT_EQ(own->openedFilePath(), folder.getChildFile("Harmony.wav").getFullPathName());
        answer();
        EXPECT_FALSE(row.reached(*own)) << "the answer reached the track that took the removed one's place";
        w.reset();
        own->closeFileTracks();
    }
}

TEST_F(TracksWindow, TabMenusBehindMenuAndRename)
{
    auto own = app();
    ASSERT_TRUE(own->loadAudioFile(wav("Verse.wav", 0.1f)));
    auto* b = own->openFileTrack(wav("Harmony.wav", 0.2f), nullptr);
    ASSERT_NE(b, nullptr);
    auto w = openWindow(*own);

    // Two tracks: the behind button toggles, no menu.
    w->trackArea().showBehindMenu(true);
    EXPECT_TRUE(w->trackArea().tabs().contents().behind);
    EXPECT_TRUE(w->trackArea().tabs().contents().footer.isEmpty());

    auto* c = own->openFileTrack(wav("Double.wav", 0.3f), nullptr);
    ASSERT_NE(c, nullptr);
    waitTranscribed(*b);
    waitTranscribed(*c);

    // Move left is never offered to the first added track, Move right never to the last tab.
    struct Case
    {
        TrackDoor* track;
        bool left, right, remove;
    };
    const Case cases[] = { { own.get(), false, false, true }, { b, false, true, true }, { c, true, false, true } };
    for (const auto& k : cases)
    {
        const auto items = w->trackArea().trackMenuItems(k.track);
        ASSERT_NE(item(items, trackmenu::moveLeft), nullptr);
        EXPECT_EQ(item(items, trackmenu::moveLeft)->enabled, k.left);
        EXPECT_EQ(item(items, trackmenu::moveRight)->enabled, k.right);
        EXPECT_EQ(item(items, trackmenu::remove) != nullptr, k.remove);
    }
    w->trackArea().trackMenuChosen(b, trackmenu::moveRight);
    EXPECT_EQ(w->trackArea().tracks(), (std::vector<TrackDoor*> { own.get(), c, b }));
    w->trackArea().trackMenuChosen(b, trackmenu::moveLeft);
    EXPECT_EQ(w->trackArea().tracks(), (std::vector<TrackDoor*> { own.get(), b, c }));

    // The behind menu: a track chosen leads even over "Every other track".
    w->trackArea().behindMenuChosen(trackmenu::everyOther);
    EXPECT_EQ(w->trackArea().tabs().contents().footer, "Every other track behind");
    w->trackArea().behindMenuChosen(trackmenu::trackBase + 2);
    EXPECT_EQ(w->trackArea().leadTrack(), c);
    EXPECT_EQ(w->trackArea().tabs().contents().footer, "Double behind");
    const auto items = w->trackArea().behindMenuItems();
    ASSERT_NE(item(items, trackmenu::trackBase + 2), nullptr);
    EXPECT_TRUE(item(items, trackmenu::trackBase + 2)->ticked);
    EXPECT_FALSE(item(items, trackmenu::everyOther)->ticked);
    EXPECT_EQ(item(items, trackmenu::trackBase), nullptr) << "the shown track is not offered";
    w->trackArea().behindMenuChosen(trackmenu::nothing);
    EXPECT_EQ(w->trackArea().tabs().contents().footer, "Other tracks hidden");

    w->trackArea().applyRename(b, "  Bass  ");
    EXPECT_EQ(tabNames(*w)[1], "Bass");
    w->trackArea().applyRename(b, "   ");
    EXPECT_EQ(tabNames(*w)[1], "Harmony") << "blanks give the default name back";

    w.reset();
    own->closeFileTracks();
}

// A session read back with a record whose path or name is of any length, up
// to a text of 16 MiB (a session's longest): the track whose file is not
// there is held with a tab saying it is not open, whose name (the path's
// last part) was drawn whole and took the window down; a long name ran
// across the Solo and Mix buttons, and a message said the whole path. Each
// shows a shortened form, its start and its end, that fits its place.
TEST_F(TracksWindow, APathOrNameOfAnyLengthShowsShortenedToFitItsPlace)
{
    // A session of two files, written by a window over them.
    juce::MemoryBlock written;
    {
        auto writer = app();
        ASSERT_TRUE(writer->loadAudioFile(wav("Verse.wav", 0.1f)));
        ASSERT_NE(writer->openFileTrack(wav("Harmony.wav", 0.2f), nullptr), nullptr);
        const auto session = folder.getChildFile("two.sorvane");
        ASSERT_TRUE(writer->writeSessionFile(session).wasOk());
        writer->closeFileTracks();
        ASSERT_TRUE(session.loadFileAsData(written));
    }
    const auto two = readSessionContents(written.getData(), written.getSize());
    ASSERT_EQ(two.records.size(), 2u);

    /** `bytes` long: "/take " + letters + " end.wav", one file name. */
    const auto longPath = [](size_t bytes) {
        std::string p = "/take " + std::string(bytes - 14, 'a') + " end.wav";
        return juce::String::fromUTF8(p.data(), static_cast<int>(p.size()));
    };
    struct Case
    {
        const char* name;
        size_t pathBytes; ///< a held record's path between the two (0: none)
        size_t nameBytes; ///< the second file's name as the session gives it (0: its own)
    };
    const Case cases[] = {
        { "a held path of 16 MiB", 16777216, 0 },
        { "a held path of 4 MB", 4000000, 0 },
        { "a held path of 1 MB", 1000000, 0 },
        { "an open track named by 1 MB", 0, 1000000 },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        std::vector<SessionTrack> records = two.records;
        if (k.nameBytes > 0)
            records[1].name = juce::String::repeatedString("b", static_cast<int>(k.nameBytes));
        if (k.pathBytes > 0)
        {
            SessionTrack held;
            held.path = longPath(k.pathBytes);
            held.state = records[1].state;
            held.name = "Held";
            records.insert(records.begin() + 1, held);
        }
        juce::MemoryOutputStream out;
        writeSessionContents(out, records, {});
        juce::MemoryInputStream in(out.getData(), out.getDataSize(), false);

        auto own = app();
        ASSERT_EQ(own->readSession(in), 2);
        ASSERT_EQ(own->heldTracks().size(), k.pathBytes > 0 ? 1 : 0);
        auto w = openWindow(*own);
        auto& told = scriptDialogs(*w);
        w->setSize(1100, 620);
        w->timerCallback();
        auto& tabs = w->trackArea().tabs();
        ASSERT_TRUE(tabs.isVisible());
        const auto image = w->createComponentSnapshot(w->getLocalBounds()); // (drawn whole, it died here)
        EXPECT_EQ(image.getWidth(), 1100);

        const auto& areas = tabs.tabAreas();
        ASSERT_EQ(areas.size(), k.pathBytes > 0 ? 3u : 2u);
        for (const auto& area : areas)
        {
            EXPECT_LT(area.getWidth(), 320) << "a tab of a readable width";
            EXPECT_LT(area.getRight(), tabs.mixArea().getX()) << "clear of the Mix and Solo buttons";
        }
        if (k.pathBytes > 0)
        {
            // Its tab's click says why it is not open, naming the path's
            // start and its file's name.
            const auto& held = tabs.contents().tabs[2];
            ASSERT_EQ(held.track, nullptr);
            EXPECT_EQ(held.state, "not open");
            const auto drawn = tabs.shownNames()[2];
            EXPECT_TRUE(drawn.startsWith("take a") && drawn.endsWith("a end.wav")) << drawn;
            ASSERT_TRUE(tabs.onHeldTab != nullptr);
            tabs.onHeldTab(held.heldPath);
            ASSERT_EQ(told.told.size(), 1u);
            const auto& message = told.told[0].message;
            EXPECT_LT(message.length(), 400);
            EXPECT_TRUE(message.startsWith("/take aaa")) << message.substring(0, 200);
            EXPECT_TRUE(message.contains("aaa end.wav: its file is gone")) << message.substring(0, 400);
        }
        w.reset();
        own->closeFileTracks();
    }
}

TEST_F(TracksWindow, AClickOnAnotherTracksFaintNoteShowsThatTrackWithTheNoteSelected)
{
    auto own = app(), other = app();
    own->analysis.restoreFromProject(resultWithNotes(3), nullptr);
    // The other track sings two notes at once: 60, and 64 moved down to 61.
    auto two = resultWithNotes(2);
    two->notes[0].start = 1.0;
    two->notes[1].start = 1.2;
    two->notes[0].length = two->notes[1].length = 1.0;
    two->notes[1].pitch = 64.0;
    two->notes[1].key = 64;
    other->analysis.restoreFromProject(two, nullptr);
    other->adoptResult();
    NoteEdit down;
    down.cents = -300.0;
    other->setLeadEdits({ { 1, down } });

    auto w = openWindow(*own);
    w->setSize(1100, 620);
    w->trackArea().showBehindMenu(true); // (two tracks: at once, no menu)
    w->timerCallback();
    auto& roll = w->noteView();
    for (const int note : { 1, 0 })
    {
        SCOPED_TRACE(note);
        w->trackArea().showTrack(own.get());
        w->select({ 2 });
        const auto& behind = roll.notesBehind();
        ASSERT_EQ(behind.size(), 2u);
        const auto& faint = behind[static_cast<size_t>(note)];
        ASSERT_EQ(faint.track, static_cast<TrackDoor*>(other.get()));
        const auto& g = roll.geometry();
        const float x = static_cast<float>(g.xOf((faint.start + faint.end) / 2.0));
        const float y = static_cast<float>(g.rowTop(faint.pitch) + g.view().pxPerSemitone / 2.0);
        roll.mouseDown(pointer::at(roll, x, y));
        roll.mouseUp(pointer::at(roll, x, y));
        EXPECT_EQ(w->shownTrackDoor(), other.get());
        EXPECT_EQ(w->selection(), std::vector<int> { note }) << "the note clicked, of the two sung then";
    }
}

// The Match step's lead menu picks the lead only: what is drawn behind the
// notes stays as the behind menu set it.
TEST_F(TracksWindow, ChoosingALeadKeepsWhatIsDrawnBehind)
{
    auto own = app(), other = app(), third = app();
    own->analysis.restoreFromProject(resultWithNotes(3), nullptr);
    // The notes drawn behind are those a track sings (its renderer's take).
    for (auto [track, notes] : { std::pair { other.get(), 2 }, { third.get(), 4 } })
    {
        const auto result = resultWithNotes(notes);
        track->analysis.restoreFromProject(result, nullptr);
        track->retuner.setTake(result, nullptr, {}, 48000.0);
    }
    auto w = openWindow(*own);
    auto& area = w->trackArea();
    ASSERT_EQ(area.tracks(), (std::vector<TrackDoor*> { own.get(), other.get(), third.get() }));

    struct Case
    {
        int behind; ///< the behind menu's choice before the lead is chosen
        juce::String footer;
        size_t notesBehind;
    };
    for (const auto& k : { Case { trackmenu::everyOther, "Every other track behind", 2 + 4 },
                           Case { trackmenu::nothing, "Other tracks hidden", 0 } })
    {
        SCOPED_TRACE(k.footer);
        area.behindMenuChosen(trackmenu::trackBase + 1);
        area.behindMenuChosen(k.behind);
        w->matchArea().leadChosen(2);
        EXPECT_EQ(area.leadTrack(), third.get());
        EXPECT_EQ(area.tabs().contents().footer, k.footer);
        EXPECT_EQ(area.otherTrackNotes().size(), k.notesBehind);
        const auto items = area.behindMenuItems();
        ASSERT_NE(item(items, k.behind), nullptr);
        EXPECT_TRUE(item(items, k.behind)->ticked);
        EXPECT_FALSE(item(items, trackmenu::trackBase + 2)->ticked);
    }
    EXPECT_EQ(w->editPanel().body().leadName, "Track 3") << "the Match step follows the new lead at once";
}

TEST_F(TracksWindow, TheTabsHaveNoMenuInADaw)
{
    SorvaneVorizProcessor a(noModels()), b(noModels());
    auto w = openWindow(a);
    EXPECT_EQ(w->trackArea().tracks(), (std::vector<TrackDoor*> { &a, &b }));
    EXPECT_TRUE(w->trackArea().trackMenuItems(&b).empty());
    EXPECT_TRUE(w->trackArea().tabs().contents().tabs.size() == 2 && !w->trackArea().tabs().contents().fileMode);
    EXPECT_TRUE(w->trackArea().tabs().mixArea().isEmpty()) << "no Mix button in a DAW";
}

TEST_F(TracksWindow, TheMixPanelsLevelAndMuteReachWhatTheAppPlays)
{
    auto own = app();
    ASSERT_TRUE(own->loadAudioFile(wav("Verse.wav", 0.1f)));
    auto* b = own->openFileTrack(wav("Harmony.wav", 0.2f), nullptr);
    ASSERT_NE(b, nullptr);
    auto w = openWindow(*own);
    w->trackArea().showMixPanel(w->trackArea().tabs().mixArea());
    auto* panel = w->trackArea().openCallOutForTests() == nullptr
                      ? nullptr
                      : dynamic_cast<MixPanel*>(w->trackArea().openCallOutForTests()->getChildComponent(0));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getWidth(), 300);
    EXPECT_EQ(panel->getHeight(), 2 * 52 + 20);
    const auto& rows = panel->rowList();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1]->mute.getBounds().getY(), 19) << "the button's top in a row of 52";

    // Each level is a value row as the step panel's, named after its track:
    // a drag on its track reports as it goes, a typed number is in dB.
    auto& gain0 = rows[0]->gain;
    EXPECT_EQ(gain0.label, "Verse");
    EXPECT_EQ(gain0.getHeight(), 40);
    std::vector<float> heard;
    const auto y = static_cast<float>(gain0.getHeight() - 6);
    gain0.mouseDown(pointer::at(gain0, 0.0f, y));
    heard.push_back(own->trackMix().levelDb);
    gain0.mouseDrag(pointer::at(gain0, static_cast<float>(gain0.getWidth()), y, juce::ModifierKeys::leftButtonModifier));
    heard.push_back(own->trackMix().levelDb);
    EXPECT_EQ(heard, (std::vector<float> { -30.0f, 6.0f })) << "the level follows the drag before its release";
    gain0.mouseUp(pointer::at(gain0, static_cast<float>(gain0.getWidth()), y));
    for (auto [row, typed] : { std::pair { 0, "-6" }, std::pair { 1, "3" } })
    {
        auto& gain = rows[static_cast<size_t>(row)]->gain;
        gain.beginTyping();
        gain.textEditor()->setText(typed, false);
        gain.parseTyped(true);
    }
    EXPECT_EQ(own->trackMix().levelDb, -6.0f);
    EXPECT_EQ(b->trackMix().levelDb, 3.0f);
    EXPECT_EQ(rows[1]->gain.valueText(), "+3.0 dB");
    EXPECT_EQ(rows[0]->gain.valueText(), juce::String::fromUTF8("\xe2\x88\x92" "6.0 dB"));

    harness::Driver d(*own, 48000.0, 512);
    // A tenth of a second, so that level changes have settled; its last sample.
    const std::vector<float> silence(4800, 0.0f);
    const auto playAt = [&] {
        own->ownTransport.position = 0.1;
        own->ownTransport.playing = true;
        return d.play({ silence }, 0)[0].back();
    };
    const float gOwn = std::pow(10.0f, -6.0f / 20.0f), gB = std::pow(10.0f, 3.0f / 20.0f);
    EXPECT_NEAR(playAt(), 0.1f * gOwn + 0.2f * gB, 1e-3);

    rows[1]->mute.triggerClick(); // delivered asynchronously
    ASSERT_TRUE(harness::pumpUntil([&] { return b->trackMix().quiet; }));
    EXPECT_EQ(b->trackMix().levelDb, 3.0f) << "muting keeps the level";
    EXPECT_NEAR(playAt(), 0.1f * gOwn, 1e-3);
    w->trackArea().refreshTrackTabs();
    EXPECT_EQ(w->trackArea().tabs().contents().tabs[1].state, "muted");

    // A processor going away closes the panel, whichever it was: here the
    // track of its second row. The panel is opened anew and looked at once
    // the messages posted by then are delivered (the call-out of a process
    // in the background closes itself on a timer of its own, 200 ms on).
    if (auto* box = dynamic_cast<juce::CallOutBox*>(w->trackArea().openCallOutForTests()))
        box->dismiss();
    ASSERT_TRUE(harness::pumpUntil([&] { return w->trackArea().openCallOutForTests() == nullptr; }));
    w->trackArea().showMixPanel(w->trackArea().tabs().mixArea());
    juce::Component::SafePointer<juce::Component> box = w->trackArea().openCallOutForTests();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(own->removeFileTrack(b));
    ASSERT_TRUE(drainMessages());
    EXPECT_TRUE(box == nullptr || !box->isVisible()) << "closed with the track";
    w.reset();
    own->closeFileTracks();
}

// The export chips' saves ask through the window's dialogs, also after the
// window was given others: a chooser never opens beside the window's own, and
// a scripted answer reaches the save.
TEST_F(TracksWindow, TheExportChipsAskThroughTheWindowsCurrentDialogs)
{
    auto own = app();
    ASSERT_TRUE(own->loadAudioFile(wav("Verse.wav", 0.1f)));
    auto w = openWindow(*own);
    ASSERT_NE(w, nullptr);
    waitTranscribed(*own);
    auto& dialogs = scriptDialogs(*w);
    w->headerArea().runExportAction(ExportAction::saveMidi);
    ASSERT_EQ(dialogs.choosers.size(), 1u);
    EXPECT_EQ(dialogs.choosers[0].title, "Save the notes as MIDI");
    EXPECT_EQ(dialogs.choosers[0].pattern, "*.mid");
    const auto target = folder.getChildFile("Verse notes.mid");
    dialogs.choosers[0].chosen(target);
    EXPECT_TRUE(target.existsAsFile() || !dialogs.told.empty()) << "written, or the window's dialogs say why not";
    w.reset();
    own->closeFileTracks();
}

TEST_F(TracksWindow, InADawEveryInstancesTrackGoesIntoTheMidiFilesAndAnotherInstancesTrackSavesItsOwn)
{
    // Before, the MIDI chip counted only the own track and its file tracks:
    // with two instances shown as tabs, "every track" wrote one of them, and
    // a track of the other instance, shown and saved alone, wrote nothing.
    SorvaneVorizProcessor a(noModels()), b(noModels());
    a.setResult(resultWithNotes(3), nullptr, {});
    b.setResult(resultWithNotes(4), nullptr, {});
    auto w = openWindow(a);
    ASSERT_NE(w, nullptr);
    auto& dialogs = scriptDialogs(*w);

    w->headerArea().runExportAction(ExportAction::saveAllMidi);
    ASSERT_EQ(dialogs.choosers.size(), 1u);
    const auto all = folder.getChildFile("all.mid");
    dialogs.choosers[0].chosen(all);
    juce::MidiFile read;
    {
        juce::FileInputStream in(all);
        ASSERT_TRUE(in.openedOk());
        ASSERT_TRUE(read.readFrom(in));
    }
    std::vector<juce::String> names;
    for (int t = 0; t < read.getNumTracks(); ++t)
        for (const auto* e : *read.getTrack(t))
            if (e->message.isTrackNameEvent())
                names.push_back(e->message.getTextFromTextMetaEvent());
    EXPECT_EQ(names, tabNames(*w)) << "a track a tab, named as the tab";

    // The tracks and names are read when the chooser answers: a track
    // renamed while it was open goes in by its new name (the list was taken
    // as the menu's item was chosen).
    w->headerArea().runExportAction(ExportAction::saveAllMidi);
    ASSERT_EQ(dialogs.choosers.size(), 2u);
    b.setTrackName("Renamed meanwhile");
    w->trackArea().refreshTrackTabs();
    const auto later = folder.getChildFile("later.mid");
    dialogs.choosers[1].chosen(later);
    juce::MidiFile readLater;
    {
        juce::FileInputStream in(later);
        ASSERT_TRUE(in.openedOk());
        ASSERT_TRUE(readLater.readFrom(in));
    }
    std::vector<juce::String> laterNames;
    for (int t = 0; t < readLater.getNumTracks(); ++t)
        for (const auto* e : *readLater.getTrack(t))
            if (e->message.isTrackNameEvent())
                laterNames.push_back(e->message.getTextFromTextMetaEvent());
    EXPECT_EQ(laterNames, tabNames(*w));
    EXPECT_NE(std::find(laterNames.begin(), laterNames.end(), "Renamed meanwhile"), laterNames.end());
    dialogs.choosers.erase(dialogs.choosers.begin() + 1);

    w->trackArea().showTrack(&b);
    w->headerArea().runExportAction(ExportAction::saveMidi);
    ASSERT_EQ(dialogs.choosers.size(), 2u);
    const auto alone = folder.getChildFile("b.mid");
    dialogs.choosers[1].chosen(alone);
    EXPECT_TRUE(alone.existsAsFile()) << "the other instance's shown track is saved";
    w.reset();
}
