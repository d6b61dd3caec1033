// Controls wired through the window on the display, each by a user's click,
// key or typed value: a word of the words panel, the settings sheet over
// another track and its bar grid, the roll's hover readout, the history
// after a project state is read, and on a real take the notes card and the
// Match step.
#include "editor/EditPanelBody.h"
#include "sheets/SettingsSheet.h"
#include "tests/editor/census/WindowOnTake.h"
#include "tests/plugin/FileModeTestSupport.h"
#include "tests/support/juce/TestHome.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace wiredcontrols
{
namespace
{
using windowontake::Hands;
using windowontake::OnDisplay;
using windowontake::WindowOnTake;

/** `count` notes 1.5 s apart (0.8 s long) from 1 s, one word each. */
std::pair<std::shared_ptr<AnalysisResult>, std::shared_ptr<Syllables>> wordyTake(int count)
{
    auto r = std::make_shared<AnalysisResult>();
    r->id = AnalysisResult::nextId();
    r->name = "wordy.wav";
    // The take ends where one more note would start: for 40 notes that is 61.0 s, while the last
    // starts at 59.5 s and ends at 60.3 s.
    r->length = 1.0 + 1.5 * count;
    auto words = std::make_shared<Syllables>();
    // A plain address without ownership: the words are tied to this very result, so a caller that
    // uses them keeps both halves of the pair.
    words->result = r.get();
    words->language = "en";
    for (int i = 0; i < count; ++i)
    {
        // The keys run 60 to 64 and start over, each pitch exactly on its key. Note 7 starts at
        // 11.5 s with key 62.
        r->notes.push_back(
            { .start = 1.0 + 1.5 * i, .length = 0.8, .key = 60 + i % 5, .velocity = 100, .pitch = 60.0 + i % 5 });
        // perNote and fromWords get one entry for each note, in the notes' order, so index i means
        // the same note in all three lists. The text is the same words joined by single spaces.
        words->perNote.push_back("w" + juce::String(i));
        words->fromWords.push_back(true);
        words->text << (i > 0 ? " " : "") << "w" << i;
    }
    return { r, words };
}

// A left click at a point in c's own coordinates, for places inside a component that the readout's
// names do not reach. c has to outlive its own mouseDown, since the release goes to the same
// reference. The settling afterwards delivers posted messages and ticks the window, so a caller
// can check the outcome at once.
void pressAt(Hands& h, juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods = {})
{
    c.mouseDown(pointer::at(c, at.x, at.y, mods.withFlags(juce::ModifierKeys::leftButtonModifier)));
    c.mouseUp(pointer::at(c, at.x, at.y, mods));
    h.settle();
}

class WiredInWindow : public TemporaryHomeTest
{};

// The same click is made twice, once with fileMode on and once off. The roll has to scroll to the
// note in both, while the transport may move in the first run alone.
TEST_F(WiredInWindow, AWordClickedScrollsTheRollToItsNoteAndOnlyTheAppsTransportGoesThere)
{
    for (const bool fileMode : { true, false })
    {
        SCOPED_TRACE(fileMode ? "the app" : "a DAW");
        SorvaneVorizProcessor p(filemodetest::noModels());
        p.fileMode = fileMode;
        p.prepareToPlay(44100.0, 512);
        const auto [take, words] = wordyTake(40);
        p.setResult(take, words, {});
        // Declared after the processor, so the window and its frame are destroyed before the
        // processor they show.
        OnDisplay d(p);
        auto& h = d.hands;
        auto& w = *d.window;
        ASSERT_TRUE(h.click("Words"));
        auto& panel = w.lyricsComponent();
        ASSERT_TRUE(panel.isShowing());
        ASSERT_EQ(panel.flow.boxes.size(), 40u);
        // The roll on the first seconds only: the last word's note is far out of view.
        w.noteView().setView(0.0, 200.0, 70.0);
        // Taken before the click, as the DAW run compares the playhead with it afterwards.
        const double playheadBefore = p.playheadSeconds();

        // The last word's box, at index 39; the size check above makes the index valid. Its place
        // is in the flow's own coordinates, which the press uses too, so scrolling the viewport
        // does not shift it.
        const auto box = panel.flow.boxes[39];
        panel.viewport.setViewPosition(0, juce::roundToInt(box.getY()));
        pressAt(h, panel.flow, box.getCentre());

        const auto target = w.noteView().geometry().targetView();
        // Note starts count from the take's beginning, and the offset moves them onto the timeline
        // the roll shows: 1.0 + 1.5 x 39 = 59.5 s, plus the offset.
        const double noteAt = take->notes[39].start + take->offset;
        // The seconds in view: the roll's width without the column of keys, divided by the pixels
        // a second takes. 800 px of notes at 200 px a second show 4 s, so a roll still starting at
        // 0 would miss a note at 59.5 s.
        const double seen = (w.noteView().getWidth() - RollGeometry::keysWidth) / target.pxPerSec;
        EXPECT_LE(target.startSec, noteAt);
        EXPECT_LT(noteAt, target.startSec + seen) << "the roll goes to the word's note";
        if (fileMode)
            EXPECT_NEAR(p.ownTransport.position.load(), panel.flow.words[39].start, 1e-9)
                << "the app's transport goes to the word";
        else
        {
            // Exact equality is meant: the value must not have been touched, so there is no
            // rounding to allow for.
            EXPECT_EQ(p.playheadSeconds(), playheadBefore) << "a DAW's playhead stays where the DAW has it";
            EXPECT_FALSE(p.ownTransport.positionInForce.load());
        }
    }
}

// The second track here is a second processor, not a file opened in the first: the window of `own`
// lists it as a tab and can show it. The test follows one sheet from the first track's values to
// the second's, then changes the second's through it.
TEST_F(WiredInWindow, TheOpenSettingsSheetShowsTheShownTracksValuesAndTheRollTakesANewGridAtOnce)
{
    SorvaneVorizProcessor own(filemodetest::noModels()), other(filemodetest::noModels());
    for (auto* p : { &own, &other })
    {
        p->fileMode = true;
        p->prepareToPlay(44100.0, 512);
    }
    const auto values = [](int beats, double bpm) {
        ProjectValues v;
        v.tempoSource = 2;
        v.fixedTempo = bpm;
        v.beatsPerBar = beats;
        return v;
    };
    // The two tracks differ in both beats and tempo, so a sheet or grid left on the first track's
    // values shows up as 3 where 6 is expected.
    own.setValues(values(3, 90.0));
    other.setValues(values(6, 140.0));
    // (A grid is laid over notes.)
    own.setResult(wordyTake(4).first, nullptr, {});
    other.setResult(wordyTake(5).first, nullptr, {});
    OnDisplay d(own);
    auto& h = d.hands;
    auto& w = *d.window;
    auto& tabs = w.trackArea().tabs();
    ASSERT_TRUE(tabs.isShowing()) << "two tracks, two tabs";
    pressAt(h, w.gearForTests(), w.gearForTests().getLocalBounds().getCentre().toFloat());
    auto& sheet = w.settingsComponent();
    ASSERT_TRUE(sheet.isVisible());
    // The choice holds the index of a segment, not the number of beats, so the expected value goes
    // through beatsChoiceIndex too.
    EXPECT_EQ(sheet.beatsChoice.selected, beatsChoiceIndex(3));

    // The other track's tab, the sheet still open.
    ASSERT_EQ(tabs.tabAreas().size(), 2u);
    pressAt(h, tabs, tabs.tabAreas()[1].getCentre().toFloat());
    ASSERT_EQ(w.shownTrackDoor(), &other);
    ASSERT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.beatsChoice.selected, beatsChoiceIndex(6)) << "the sheet read the shown track's values again";
    EXPECT_EQ(w.noteView().grid().beatsPerBar, 6);

    // Another beats a bar chosen in the sheet: the roll's grid has it before
    // the window's next tick.
    auto& choice = sheet.beatsChoice;
    // Its section, by the sheet's navigation.
    for (int i = 0; i < static_cast<int>(sheet.sections.size()) && !choice.isShowing(); ++i)
        pressAt(h, sheet, sheet.navItem(i).getCentre());
    // The loop above stops at the first section that shows the choice, or after the last one; this
    // catches the second case.
    ASSERT_TRUE(choice.isShowing());
    const int four = beatsChoiceIndex(4);
    // Finds the segment by asking the control itself, pixel by pixel, so the test knows nothing of
    // its layout. An x of 0 means not found yet, which works because a hit is stored as x + 4.
    // That step also moves the press off the segment's left edge: a first hit at (120, 0) is
    // pressed at (124, 0).
    juce::Point<float> at;
    for (int y = 0; y < choice.getHeight() && at.x == 0.0f; ++y)
        for (int x = 0; x < choice.getWidth() && at.x == 0.0f; ++x)
            if (choice.segmentAt({ static_cast<float>(x), static_cast<float>(y) }) == four)
                at = { x + 4.0f, static_cast<float>(y) };
    ASSERT_GT(at.x, 0.0f);
    // Pressed directly and not through pressAt, which would settle and tick the window: the new
    // grid has to be there from the click alone.
    choice.mouseDown(pointer::at(choice, at.x, at.y));
    choice.mouseUp(pointer::at(choice, at.x, at.y));
    // The sheet belongs to the window of `own`, yet the choice has to land in the track shown,
    // which is `other`.
    EXPECT_EQ(other.currentValues().beatsPerBar, 4);
    EXPECT_EQ(w.noteView().grid().beatsPerBar, 4) << "the roll's grid follows at once";
    // The window goes back to its own processor's track before it closes.
    w.trackArea().trackTabClicked(static_cast<TrackDoor*>(&own));
}

// Both values lie exactly on a half (0.125 has an exact binary form), so the rounding rule alone
// decides: to the even neighbour, 12.5 cents reads 12 and 0.5 dB reads 0. Rounding halves away
// from zero would give 13 and 1.
TEST_F(WiredInWindow, TheHoverReadoutRoundsHalvesToTheEvenNeighbour)
{
    SorvaneVorizProcessor p(filemodetest::noModels());
    p.fileMode = true;
    p.prepareToPlay(44100.0, 512);
    auto r = std::make_shared<AnalysisResult>();
    r->id = AnalysisResult::nextId();
    r->name = "halves.wav";
    r->length = 4.0;
    // 0.125 semitone over its key (12.5 cents), loudness 111 ((111 - 110) x 0.5 = 0.5 dB).
    r->notes.push_back({ .start = 1.0, .length = 1.5, .key = 60, .velocity = 111, .pitch = 60.125 });
    p.setResult(r, nullptr, {});
    OnDisplay d(p);
    auto& roll = d.window->noteView();
    const auto place = d.hands.place("note:0");
    // An unknown name gives an empty rectangle, whose centre would be a meaningless place to
    // hover.
    ASSERT_FALSE(place.isEmpty());
    // The readout's places are in window coordinates, while the roll's mouseMove expects its own.
    const auto at = roll.getLocalPoint(d.window.get(), place.getCentre()).toFloat();
    roll.mouseMove(pointer::at(roll, at.x, at.y));
    const auto [title, detail] = roll.hoverReadout();
    EXPECT_EQ(title, "C4");
    EXPECT_TRUE(detail.contains("+12 c")) << detail;
    EXPECT_TRUE(detail.contains("1500 ms")) << detail;
    // The spaces are part of the check: with "0 dB" alone, "-0 dB" or "10 dB" would pass as well.
    EXPECT_TRUE(detail.endsWith("   0 dB")) << detail;
}

TEST_F(WiredInWindow, AStateWithoutNotesOrOfANewerVersionLeavesNothingToUndo)
{
    // What an older instance's project gives (no transcription) and what a
    // newer version writes (kept whole, read not at all).
    juce::MemoryBlock empty;
    {
        // A processor that was given no result writes the first state. It is gone before the one
        // under test is made.
        SorvaneVorizProcessor fresh(filemodetest::noModels());
        fresh.getStateInformation(empty);
    }
    juce::MemoryOutputStream newer;
    newer.write("TVST", 4);
    newer.writeInt(1000);
    newer.writeInt64(0);
    const std::vector<std::pair<const char*, juce::MemoryBlock>> states { { "no transcription", empty },
                                                                          { "newer", newer.getMemoryBlock() } };
    for (const auto& [what, state] : states)
    {
        SCOPED_TRACE(what);
        SorvaneVorizProcessor p(filemodetest::noModels());
        p.fileMode = true;
        p.prepareToPlay(44100.0, 512);
        const auto take = wordyTake(6).first;
        p.setResult(take, nullptr, {});
        OnDisplay d(p);
        auto& h = d.hands;
        ASSERT_TRUE(h.click("note:2"));
        ASSERT_TRUE(h.click("Hard tune"));
        // Without an edit in the history here, the checks after the state is read would pass for
        // nothing.
        ASSERT_TRUE(p.editHistory().canUndo()) << "an edit to undo";

        p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        h.settle();
        EXPECT_FALSE(p.editHistory().canUndo());
        EXPECT_FALSE(d.window->editPanel().undoButton().isEnabled());
        // The key is sent although the history already says there is nothing to undo: the window's
        // own way to undo must not bring anything back either.
        h.key(juce::KeyPress('z', juce::ModifierKeys::commandModifier, 0));
        EXPECT_TRUE(p.leadEdits().empty()) << "Ctrl+Z brings no edit of the take that went";
        EXPECT_TRUE(p.harmonyVoices().empty());
        // No result and a result without notes both count as the take being gone.
        const auto shown = d.window->edits().shownResult();
        EXPECT_TRUE(shown == nullptr || shown->notes.empty()) << "nor its notes";
    }
}
// Gives 0 both for no result and for a result without notes, so it can be polled while the window
// changes from one result to another.
size_t noteCount(SorvaneVorizEditor& w)
{
    const auto& r = w.edits().shownResult();
    return r != nullptr ? r->notes.size() : 0;
}

/** The longest note of the shown take. */
int longestNote(SorvaneVorizEditor& w)
{
    // A result has to be shown, as there is no null check. Of equally long notes the first wins:
    // lengths 0.4, 0.9, 0.9 give index 1. An empty list gives 0, which is then no valid index.
    const auto& notes = w.edits().shownResult()->notes;
    int best = 0;
    for (size_t k = 0; k < notes.size(); ++k)
        if (notes[k].length > notes[static_cast<size_t>(best)].length)
            best = static_cast<int>(k);
    return best;
}

// The steps share one window and build on each other: the undo brings back the notes before the
// split at the playhead, and the second take, opened as a track, is there to be the lead in the
// Match step.
TEST(WiredOnATake, TheNotesCardAndTheMatchStepAct)
{
    WindowOnTake t;
    // Skips where the models or the first take are absent; open() makes the same check but reports
    // it as a failure.
    if (!takewindow::modelsAndTakeHere(windowontake::kTake))
        GTEST_SKIP() << "no models folder or take";
    ASSERT_TRUE(t.open(true));
    auto& w = *t.w;
    // The button's text ends in a small down-pointing triangle. It is beyond ASCII, so the string
    // has to be built with fromUTF8.
    const auto notes = juce::String::fromUTF8("Notes \xe2\x96\xbe");

    // Separation typed as 80 %: the take split again, one undo step back.
    const auto before = noteCount(w);
    // Taken before the typing, to count the steps it adds.
    const auto history = t.p.editHistory().size();
    ASSERT_TRUE(t.click(notes));
    ASSERT_TRUE(t.type("Separation (the whole take)", "80"));
    ASSERT_TRUE(takewindow::pumpUntil([&] {
        t.tick();
        return noteCount(w) != before;
    })) << "the take split again at 80 %";
    // The value goes in as the keys 8 and 0 and then Return; together they have to make one step,
    // not one for each key.
    EXPECT_EQ(t.p.editHistory().size(), history + 1) << "one step";
    t.key(juce::KeyPress('z', juce::ModifierKeys::commandModifier, 0));
    EXPECT_TRUE(takewindow::pumpUntil([&] {
        t.tick();
        return noteCount(w) == before;
    })) << "one undo brings the notes back";

    // Split at playhead: the note under the playhead becomes two.
    const auto& take = *w.edits().shownResult();
    // This and `take` refer into the result shown now. They are used up to the seek and not after
    // the split, which changes the notes shown.
    const auto& longest = take.notes[static_cast<size_t>(longestNote(w))];
    // The middle of the longest note lies as far from a note's edges as this take allows. With an
    // offset of 0, a note from 4.0 s lasting 1.2 s puts the playhead at 4.6 s.
    t.p.seekTo(take.offset + longest.start + longest.length / 2.0);
    const double middle = take.offset + longest.start + longest.length / 2.0;
    t.block();
    ASSERT_NEAR(t.p.playheadSeconds(), middle, 0.01) << "the playhead in the note";
    const auto unsplit = noteCount(w);
    if (!w.editPanel().notesCard().isVisible())
        ASSERT_TRUE(t.click(notes));
    ASSERT_TRUE(t.click("Split at playhead"));
    // Checked without waiting: the split has to be done within the few ticks that click() runs.
    EXPECT_EQ(noteCount(w), unsplit + 1);

    // Words: the words beside the roll.
    if (!w.editPanel().notesCard().isVisible())
        ASSERT_TRUE(t.click(notes));
    // The header has a button called "Words" as well, so the card's may be listed as "Words#2".
    // Looking its name up by its area makes the click land on the card's own button.
    const auto cardWords = t.nameOf(w.editPanel().notesCard().wordsButton);
    ASSERT_TRUE(cardWords.startsWith("Words")) << cardWords;
    ASSERT_TRUE(t.click(cardWords));
    EXPECT_EQ(w.sidePanel(), 2);
    EXPECT_TRUE(w.lyricsComponent().isShowing());

    // The Match step: the lead button names the lead; "Soften s's and
    // breaths" turns both down on every note.
    w.showEditPanel();
    t.settle();
    ASSERT_TRUE(t.click("tab:Match"));
    const auto leadText = w.editPanel().body().leadButton.getButtonText();
    EXPECT_TRUE(leadText.startsWith("vocadito_14")) << leadText;
    EXPECT_TRUE(leadText.endsWith(juce::String::fromUTF8(" \xe2\x96\xbe"))) << leadText;
    ASSERT_TRUE(t.click("Soften s's and breaths"));
    const auto edits = w.edits().edits();
    // With as many entries as notes, the loop below covers the whole take; without this check an
    // empty set of edits would pass it.
    ASSERT_EQ(edits.size(), noteCount(w));
    for (const auto& [k, e] : edits)
        EXPECT_TRUE(e.sibilants < 0.0 && e.breaths < 0.0) << "note " << k;
}

/** The first place whose name starts with `start` ("" when none). */
juce::String placeStarting(Hands& h, const juce::String& start)
{
    // The map is sorted by name, so the first match is the first in that order, not the topmost on
    // the screen.
    for (const auto& [name, r] : h.places())
        if (name.startsWith(start))
            return name;
    return {};
}

/** A click on the menu `button` opens, then on its item starting with `item`. */
testing::AssertionResult choose(Hands& h, const juce::String& button, const juce::String& item)
{
    juce::String found;
    // The button is clicked up to five times, in case a menu closes before its item is seen. Each
    // time the item is looked for up to twenty times, with a settle of about 20 ms between, so an
    // attempt waits some 0.4 s.
    for (int attempt = 0; attempt < 5 && found.isEmpty(); ++attempt)
    {
        if (!h.click(button))
            return testing::AssertionFailure() << "no \"" << button << "\"";
        for (int k = 0; k < 20 && found.isEmpty(); ++k)
        {
            found = placeStarting(h, "menu:" + item);
            if (found.isEmpty())
                h.settle();
        }
    }
    // A disabled item ends here too: it is found by name, but offers no press, so click() returns
    // false.
    if (found.isEmpty() || !h.click(found))
        return testing::AssertionFailure() << "\"" << button << "\" offers no \"" << item << "\"";
    return testing::AssertionSuccess();
}

// A selection is a pair of note index and voice index, and voices move down when one before them
// is removed. A pair kept from the first voice would then point at a note of the second, which the
// test rules out.
TEST_F(WiredInWindow, ARemovedVoicesSelectedNoteIsSelectedNoMoreNorHandedToTheVoiceAfterIt)
{
    WindowOnTake t;
    if (!takewindow::modelsAndTakeHere(windowontake::kTake))
        GTEST_SKIP() << "no models folder or take";
    ASSERT_TRUE(t.open(false));
    auto& w = *t.w;
    auto& roll = w.noteView();
    auto& body = w.editPanel().body();
    ASSERT_TRUE(t.click("tab:Harmony"));
    // Two voices that sing every note: after the first goes, the second
    // has a note at every index the first had.
    ASSERT_TRUE(choose(t, body.addHarmonyButton.getButtonText(), "3rd above"));
    ASSERT_TRUE(choose(t, body.addHarmonyButton.getButtonText(), "6th above"));
    ASSERT_EQ(t.p.harmonyVoices().size(), 2u);
    // Counts the notes on the roll at the moment of the call, so the same lambda serves before and
    // after the removal.
    const auto sung = [&roll](int voice) {
        return std::count_if(roll.voiceNotes().begin(), roll.voiceNotes().end(),
                             [voice](const auto& v) { return v.voice == voice; });
    };
    ASSERT_TRUE(takewindow::pumpUntil([&] {
        t.tick();
        return sung(0) > 0 && sung(1) > 0;
    })) << "the voices' notes on the roll";

    // A click on a note of the first voice selects it.
    const auto& take = *w.edits().shownResult();
    const auto& geo = roll.geometry();
    bool selected = false;
    for (const auto& v : roll.voiceNotes())
    {
        if (v.voice != 0)
            continue;
        // The middle of the note in the roll's coordinates: halfway between its ends, and half a
        // semitone below the top of its row. A row at 100 px with 16 px a semitone gives y = 108.
        const float x = (geo.xOf(v.start + take.offset) + geo.xOf(v.end + take.offset)) / 2.0f;
        const float y = geo.rowTop(v.pitch) + geo.view().pxPerSemitone / 2.0f;
        // Notes outside the visible part of the roll are passed over, as a user could not click
        // them there.
        if (!roll.getLocalBounds().toFloat().contains(x, y))
            continue;
        roll.mouseDown(pointer::at(roll, x, y, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier)));
        roll.mouseUp(pointer::at(roll, x, y, {}));
        t.settle();
        // The press may select something else at that place, so the loop goes on until a note of
        // voice 0 is the one selected.
        if (roll.selectedVoiceNote().second == 0)
        {
            selected = true;
            break;
        }
    }
    ASSERT_TRUE(selected) << "no note of the first voice could be clicked";

    // The first voice removed from its row's menu.
    ASSERT_TRUE(choose(t, body.harmonyRows[0].intervalButton.getButtonText(), "Remove"));
    // Waits until the remaining voice has its notes on the roll as voice 0. Only then could an old
    // selection have fallen on one of them, so an earlier check would prove little.
    ASSERT_TRUE(takewindow::pumpUntil([&] {
        t.tick();
        return t.p.harmonyVoices().size() == 1u && sung(1) == 0 && sung(0) > 0;
    })) << "the voice and its notes gone from the roll";
    EXPECT_EQ(roll.selectedVoiceNote(), std::make_pair(-1, -1)) << "the note went with its voice";
}

TEST_F(WiredInWindow, TheDragChipsAndTheResetButtonFollowTheTakeAndTheSelection)
{
    {
        // No take: no notes to drag, nothing sung to drag.
        SorvaneVorizProcessor empty(filemodetest::noModels());
        empty.fileMode = true;
        empty.prepareToPlay(44100.0, 512);
        OnDisplay d(empty);
        EXPECT_FALSE(d.window->headerArea().notesChip().isEnabled());
        EXPECT_FALSE(d.window->headerArea().audioChip().isEnabled());
    }
    WindowOnTake t;
    if (!takewindow::modelsAndTakeHere(windowontake::kTake))
        GTEST_SKIP() << "no models folder or take";
    ASSERT_TRUE(t.open(false));
    auto& w = *t.w;
    EXPECT_TRUE(w.headerArea().notesChip().isEnabled());
    // The notes can be dragged as soon as they are shown, but the audio chip is polled for, since
    // the render finishes in its own time.
    EXPECT_TRUE(takewindow::pumpUntil([&] {
        t.tick();
        return w.headerArea().audioChip().isEnabled();
    })) << "the audio chip once the render sings the edits";

    w.showEditPanel();
    t.settle();
    ASSERT_TRUE(t.click("tab:Pitch"));
    auto& reset = w.editPanel().body().resetButton;
    const auto every = "Every note back as sung";
    const auto selected = "The selected notes back as sung (Esc or a click on the roll: none selected)";
    const auto notes = static_cast<int>(w.edits().shownResult()->notes.size());
    // The cases run in order on one window, each starting from the selection the last one left:
    // Ctrl+A widens the single note to the whole take, and Escape clears it.
    struct Case
    {
        const char* hands;
        juce::String text;
        juce::String tooltip;
    };
    for (const auto& c :
         { Case { "nothing selected", "Reset all", every }, Case { "a note clicked", "Reset 1 note", selected },
           Case { "Ctrl+A", "Reset " + juce::String(notes) + " notes", selected },
           Case { "Escape", "Reset all", every } })
    {
        SCOPED_TRACE(c.hands);
        // Made a juce::String so that == compares the text and not two pointers. "nothing
        // selected" matches no branch below, so that case checks the window as it stands.
        const juce::String hands = c.hands;
        if (hands == "a note clicked")
            ASSERT_TRUE(t.click("note:longest"));
        else if (hands == "Ctrl+A")
            t.key(juce::KeyPress('a', juce::ModifierKeys::commandModifier, 0));
        else if (hands == "Escape")
            t.key(juce::KeyPress(juce::KeyPress::escapeKey));
        EXPECT_EQ(reset.getButtonText(), c.text);
        EXPECT_EQ(reset.getTooltip(), c.tooltip);
    }
}

TEST_F(WiredInWindow, TheDragChipsFollowTheShownTrackToATakeWithoutNotes)
{
    WindowOnTake t;
    if (!takewindow::modelsAndTakeHere(windowontake::kTake))
        GTEST_SKIP() << "no models folder or take";
    ASSERT_TRUE(t.open(false));
    auto& w = *t.w;
    // The chip has to be on first, so that finding it off at the end shows a change.
    ASSERT_TRUE(takewindow::pumpUntil([&] {
        t.tick();
        return w.headerArea().audioChip().isEnabled();
    }));
    // A second track of two seconds of silence: transcribed, it has no notes.
    const juce::TemporaryFile file(".wav");
    const auto silence = file.getFile();
    {
        // The writer lives in this block so that it is destroyed, and the WAV file completed,
        // before the file is opened as a track.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(silence.createOutputStream().release(), 44100.0, 1, 16, {}, 0));
        ASSERT_NE(writer, nullptr);
        juce::AudioBuffer<float> quiet(1, 88200);
        quiet.clear();
        writer->writeFromAudioSampleBuffer(quiet, 0, quiet.getNumSamples());
    }
    auto* second = t.p.openFileTrack(silence, nullptr);
    ASSERT_NE(second, nullptr);
    // Waits for a result, not for notes as open() does: silence gives none, and that wait would
    // run out.
    ASSERT_TRUE(takewindow::pumpUntil([&] {
        t.tick();
        return second->currentResult() != nullptr && w.trackArea().tabs().contents().tabs.size() == 2;
    }));
    t.settle();
    ASSERT_TRUE(t.click("track:" + w.trackArea().tabs().contents().tabs[1].name));
    // The tab's click is followed through to the shown result: chips read earlier could still be
    // the first take's.
    ASSERT_TRUE(takewindow::pumpUntil([&] {
        t.tick();
        return w.shownTrackDoor() == second && w.edits().shownResult() == second->currentResult();
    })) << "the silent track shown";
    t.settle();
    EXPECT_TRUE(second->currentResult()->notes.empty());
    EXPECT_FALSE(w.headerArea().notesChip().isEnabled());
    EXPECT_FALSE(w.headerArea().audioChip().isEnabled());
}

// The roll by itself, without window or processor: setVoiceNotes alone has to keep the selection
// true to the notes it is given.
TEST_F(WiredInWindow, ASelectedHarmonyNoteGoesWhenItIsNoLongerOnTheRoll)
{
    NoteView roll;
    // Each entry is start, end, pitch, the note's index in its voice, and the voice: two notes of
    // voice 0.
    const std::vector<NoteView::VoiceNote> two { { 1.0, 2.0, 64.0, 0, 0 }, { 2.0, 3.0, 65.0, 1, 0 } };
    roll.setVoiceNotes(two, { "3rd" }, 0);
    roll.setSelectedVoiceNote(1, 0);
    roll.setVoiceNotes({ two.front() }, { "3rd" }, 0); // note 1 taken out of the voice
    EXPECT_EQ(roll.selectedVoiceNote(), std::make_pair(-1, -1));
    roll.setVoiceNotes(two, { "3rd" }, 0);
    roll.setSelectedVoiceNote(0, 0);
    // Note 1 moves from 65 to 67 while note 0 stays as it was, so a new list does not by itself
    // clear the selection.
    roll.setVoiceNotes({ two.front(), { 2.0, 3.0, 67.0, 1, 0 } }, { "3rd" }, 0); // another note moved
    EXPECT_EQ(roll.selectedVoiceNote(), std::make_pair(0, 0)) << "still there: still selected";
    roll.setVoiceNotes({}, {}, 0); // the voice removed
    EXPECT_EQ(roll.selectedVoiceNote(), std::make_pair(-1, -1));
}
} // namespace
} // namespace wiredcontrols
