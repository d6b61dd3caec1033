/*
 * Drives an EditPanel and its NotesCard directly, by handing them selections, sizes and mouse
 * events and reading back texts, values, visibility and bounds. A selection goes in as note
 * indices with a map of their edits, and from these the panel works out its header, the values of
 * its rows and a summary for a step. What the user does comes back through callbacks, which the
 * tests record in vectors or counters. The voice count and the offered lead are plain fields of
 * the body, so a layout has to follow a change to them before the tabs and rows agree.
 */
#include "editor/EditPanel.h"
#include "editor/EditPanelBody.h"
#include "tests/support/juce/PointerEvents.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// The expected texts hold a middle dot and a true minus sign as UTF-8 bytes. They go through
// fromUTF8 because juce::String's plain char constructor is meant for ASCII.
juce::String utf8(const char* s)
{
    return juce::String::fromUTF8(s);
}

// Leaves every other field at its default, so the pitch move is the one thing that differs from an
// untouched note.
NoteEdit withCents(double cents)
{
    NoteEdit e;
    e.cents = cents;
    return e;
}

/** A panel at the window's first size for it, recording its step reports. */
struct Panel
{
    EditPanel panel;
    // Bound to the panel's own body, so panel has to stay declared above it: members are
    // initialised in the order of their declaration.
    EditPanel::Body& body = panel.body();
    std::vector<int> steps;
    Panel()
    {
        panel.setSize(300, 496);
        // Set after the first size, so steps holds nothing from the layout at construction. The
        // callback captures this, so a Panel has to stay where it was built.
        panel.onStepChanged = [this](int s) { steps.push_back(s); };
    }
    // Notes without an entry in edits count as sung. The scale name passed here is the "Chromatic"
    // that the expected pitch summaries begin with or contain.
    void show(const std::vector<int>& notes, const std::map<int, NoteEdit>& edits, bool allNotes = false)
    {
        panel.showSelection(notes, edits, false, allNotes, "Chromatic");
    }
};

TEST(EditPanel, TabsAreFourWithoutALeadAndFiveWithOne)
{
    Panel p;
    // Four tabs of 69 px take 276 px from x = 11; with a lead, five of 55 px take 275 px of the
    // same strip.
    EXPECT_EQ(p.panel.tabAreas()[0], juce::Rectangle<int>(11, 34, 69, 38));
    EXPECT_EQ(p.panel.tabAreas()[3].getWidth(), 69);
    EXPECT_TRUE(p.panel.tabAreas()[4].isEmpty());
    p.panel.setStep(EditPanel::matchStep);
    EXPECT_EQ(p.panel.currentStep(), EditPanel::pitchStep) << "no Match step without a lead";
    // A refused step is not reported either, so a listener never hears of a step that is not
    // shown.
    EXPECT_TRUE(p.steps.empty());

    p.body.matchOffered = true;
    // Setting the field lays nothing out by itself; the fifth tab gets its area in this call.
    p.panel.resized();
    EXPECT_EQ(p.panel.tabAreas()[4], juce::Rectangle<int>(11 + 4 * 55, 34, 55, 38));
    p.panel.setStep(EditPanel::matchStep);
    EXPECT_EQ(p.panel.currentStep(), EditPanel::matchStep);
    EXPECT_EQ(p.steps, std::vector<int> { EditPanel::matchStep });
    EXPECT_TRUE(p.body.tightenRow.isVisible());
    EXPECT_FALSE(p.body.correctionRow.isVisible());
}

TEST(EditPanel, AClickOnAnotherTabShowsItsStepAndTheQuestionMarkExplainsIt)
{
    Panel p;
    std::vector<int> explained;
    p.panel.onExplainStep = [&explained](int s) { explained.push_back(s); };
    const auto levelTab = p.panel.tabAreas()[EditPanel::levelStep].getCentre().toFloat();
    // Scrolled down first, so that the check for 0 below proves the change of step brings the body
    // back to its top.
    p.panel.bodyViewport().setViewPosition(0, 40);
    p.panel.mouseDown(pointer::at(p.panel, levelTab.x, levelTab.y));
    EXPECT_EQ(p.panel.currentStep(), EditPanel::levelStep);
    EXPECT_EQ(p.steps, std::vector<int> { EditPanel::levelStep });
    EXPECT_EQ(p.panel.bodyViewport().getViewPositionY(), 0);
    EXPECT_TRUE(p.body.levelRow.isVisible());
    EXPECT_TRUE(p.body.fadeOutRow.isVisible());
    EXPECT_FALSE(p.body.vibratoRow.isVisible());

    p.panel.mouseDown(pointer::at(p.panel, levelTab.x, levelTab.y));
    EXPECT_EQ(p.steps.size(), 1u) << "the current tab does nothing";

    const auto help = p.panel.helpCircle();
    // Three pixels right of the circle's bounds, at their top edge: outside the circle itself but
    // inside the margin that still counts as a hit.
    p.panel.mouseDown(pointer::at(p.panel, static_cast<float>(help.getRight() + 3), static_cast<float>(help.getY())));
    EXPECT_EQ(explained, std::vector<int> { EditPanel::levelStep }) << "within 4 px around the circle";
}

TEST(EditPanel, TheHeaderNamesTheSelectionAndHowFarItMoved)
{
    struct Case
    {
        const char* what;
        std::vector<int> notes;
        std::map<int, NoteEdit> edits;
        bool allNotes;
        const char* header;
        const char* reset;
        bool join;
        bool resets = true; ///< the reset button is enabled
    };
    std::map<int, NoteEdit> none;
    // A shared move is told in semitones when it is whole (200 cents is +2 st) and in cents
    // otherwise (-150). In the second case one note moved by 100 and the other by nothing, so the
    // header says mixed. Joining is offered in the cases with two selected notes, and not for all
    // 12.
    const Case cases[] = {
        { "no take: nothing to reset", {}, none, true, "No notes yet", "Reset all", false, false },
        { "nothing selected of 12",
          { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 },
          none,
          true,
          "All 12 notes",
          "Reset all",
          false },
        { "one note", { 4 }, none, false, "1 note", "Reset 1 note", false },
        { "two, one moved",
          { 1, 2 },
          { { 1, withCents(100) } },
          false,
          "2 notes selected  \xc2\xb7  moved: mixed",
          "Reset 2 notes",
          true },
        { "two, both two semitones up",
          { 1, 2 },
          { { 1, withCents(200) }, { 2, withCents(200) } },
          false,
          "2 notes selected  \xc2\xb7  moved +2 st",
          "Reset 2 notes",
          true },
        { "two, both 150 cents down",
          { 1, 2 },
          { { 1, withCents(-150) }, { 2, withCents(-150) } },
          false,
          "2 notes selected  \xc2\xb7  moved \xe2\x88\x92"
          "150 c",
          "Reset 2 notes",
          true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh panel per case, so the tooltip and button text start as built and nothing
        // carries over from the case before.
        Panel p;
        EXPECT_EQ(p.body.resetButton.getTooltip(), juce::String("Back as sung")) << "as built";
        p.show(c.notes, c.edits, c.allNotes);
        EXPECT_EQ(p.panel.headerText(), utf8(c.header));
        EXPECT_EQ(p.body.resetButton.getButtonText(), c.reset);
        // The reset button's text is already "Reset all" in a new panel, so a tooltip refreshed
        // only when the text changes would stay at "Back as sung".
        if (c.allNotes)
            EXPECT_EQ(p.body.resetButton.getTooltip(), juce::String("Every note back as sung")) << "though the text stayed";
        EXPECT_EQ(p.body.resetButton.isEnabled(), c.resets);
        EXPECT_EQ(p.panel.notesCard().joinButton.isEnabled(), c.join);
    }
}

TEST(EditPanel, DifferingValuesShowMixedAtTheirMeanAndADragSetsThemAll)
{
    Panel p;
    std::map<int, NoteEdit> edits;
    edits[0].correction = 0.2;
    edits[1].correction = 0.6;
    p.show({ 0, 1 }, edits);
    auto& row = p.body.correctionRow;
    EXPECT_TRUE(row.mixed);
    // The mean of 0.2 and 0.6. The row needs one position for its handle even though the notes
    // disagree.
    EXPECT_NEAR(row.value, 0.4, 1e-12);
    EXPECT_FALSE(p.body.vibratoRow.mixed) << "equal values (both as sung) are not mixed";

    std::vector<std::pair<double, bool>> reports;
    p.panel.onCorrection = [&reports](double v, bool final) { reports.push_back({ v, final }); };
    ASSERT_TRUE(row.isVisible());
    const float y = static_cast<float>(row.getHeight() - 6);
    // The row's track is inset 6 px at both sides, so a value v lies at 6 + v * (width - 12). The
    // drag starts on the mean, 0.4, and goes 0.3 of the track to the right, which ends at 0.7.
    const float from = 6.0f + 0.4f * static_cast<float>(row.getWidth() - 12);
    pointer::drag(row, from, y, { from + 0.3f * static_cast<float>(row.getWidth() - 12) });
    ASSERT_FALSE(reports.empty());
    EXPECT_NEAR(reports.back().first, 0.7, 1e-9);
    // The last report of a drag is marked final, which tells the listener that the gesture is
    // over.
    EXPECT_TRUE(reports.back().second);
    EXPECT_FALSE(row.mixed);
    EXPECT_EQ(p.body.stepSummaries[EditPanel::pitchStep], utf8("Chromatic \xc2\xb7 correction 70%"))
        << "the summary follows the row at once";
}

TEST(EditPanel, HardTuneOnEveryNoteSwapsThePitchRowsAndTellsTheToolPill)
{
    Panel p;
    NoteEdit hard;
    hard.hardTune = true;
    hard.speed = 20;
    // Note 1 has no entry and so no hard tune. With the notes split, the panel keeps the natural
    // rows and reports nothing.
    p.show({ 0, 1 }, { { 0, hard } });
    EXPECT_FALSE(p.body.naturalButton.getToggleState()) << "some have it: neither is lit";
    EXPECT_FALSE(p.body.hardTuneButton.getToggleState());
    EXPECT_TRUE(p.body.correctionRow.isVisible());
    EXPECT_TRUE(p.steps.empty());

    p.show({ 0, 1 }, { { 0, hard }, { 1, hard } });
    EXPECT_TRUE(p.body.hardTuneButton.getToggleState());
    EXPECT_TRUE(p.body.speedRow.isVisible());
    EXPECT_TRUE(p.body.humanizeRow.isVisible());
    EXPECT_FALSE(p.body.correctionRow.isVisible());
    EXPECT_EQ(p.body.speedRow.valueText(), "20 ms");
    // The step was the pitch step all along. It is reported again because the set of rows under it
    // changed, so a listener must not take a report to mean that the step number differs from the
    // last one.
    EXPECT_EQ(p.steps, std::vector<int> { EditPanel::pitchStep });
    EXPECT_EQ(p.body.stepSummaries[EditPanel::pitchStep], utf8("Hard tune \xc2\xb7 Chromatic \xc2\xb7 20 ms"));

    p.show({ 0, 1 }, {});
    EXPECT_TRUE(p.body.naturalButton.getToggleState());
    EXPECT_TRUE(p.body.correctionRow.isVisible());
    // Going back to the natural rows is a swap too and gives the second report.
    EXPECT_EQ(p.steps.size(), 2u);
}

TEST(EditPanel, AddedVibratoBelowHalfACentDimsItsRate)
{
    Panel p;
    // The limit belongs to the undimmed side: 0.4 dims and exactly 0.5 does not. The first entry
    // spells out std::pair to fix the element type for the braced entries after it.
    for (const auto& [added, dim] : { std::pair { 0.0, true }, { 0.4, true }, { 0.5, false }, { 30.0, false } })
    {
        std::map<int, NoteEdit> edits;
        edits[0].addVibrato = added;
        p.show({ 0 }, edits);
        EXPECT_EQ(p.body.rateRow.dimmed, dim) << added;
    }
}

TEST(EditPanel, TheNotesCardTellsWhatWasHeardAndWhatToCheck)
{
    Panel p;
    auto& card = p.panel.notesCard();
    EXPECT_EQ(card.status, "Nothing heard yet");
    EXPECT_FALSE(card.nextButton.isEnabled());
    EXPECT_EQ(card.nextButton.getButtonText(), "No note to check");

    p.panel.updateCheckButton(12, "words heard", 3);
    // The card capitalises the first letter of the words' state and adds the count to check; at
    // zero it writes "none" instead of a number.
    EXPECT_EQ(card.status, utf8("Words heard  \xc2\xb7  3 to check"));
    EXPECT_TRUE(card.nextButton.isEnabled());
    EXPECT_EQ(card.nextButton.getButtonText(), "Next note to check");

    p.panel.updateCheckButton(12, "no words yet", 0);
    EXPECT_EQ(card.status, utf8("No words yet  \xc2\xb7  none to check"));

    // "Next note to check" goes to the note and closes the card, which
    // would lie over the note and its reason.
    p.panel.updateCheckButton(12, "words heard", 3);
    int asked = 0;
    p.panel.onNextToCheck = [&asked] { ++asked; };
    card.setBounds(0, 0, NotesCard::cardWidth, NotesCard::cardHeight);
    card.setVisible(true);
    // Taken as a Component because juce::Button declares its mouse handlers protected, while they
    // are public in the base class.
    juce::Component& next = card.nextButton;
    const auto at = next.getLocalBounds().getCentre().toFloat();
    // A JUCE button clicks on the release, and only if it was pressed before, so both events are
    // needed and both land on its centre.
    next.mouseDown(pointer::at(next, at.x, at.y, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier)));
    next.mouseUp(pointer::at(next, at.x, at.y));
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(card.isVisible());
}

TEST(EditPanel, StepSummariesListTheChangedRows)
{
    Panel p;
    // Both notes share the level, but the fade in is set on note 0 alone and the formant on note 1
    // alone. The summary therefore gives the level as a number and calls the other two mixed; the
    // pitch step has no change and reads "as sung".
    std::map<int, NoteEdit> edits;
    edits[0].level = -3.0;
    edits[0].fadeIn = 80.0;
    edits[1].level = -3.0;
    edits[1].formant = 1.0;
    p.show({ 0, 1 }, edits);
    EXPECT_EQ(p.body.stepSummaries[EditPanel::pitchStep], utf8("Chromatic \xc2\xb7 as sung"));
    EXPECT_EQ(p.body.stepSummaries[EditPanel::toneStep], "formant mixed");
    // The literal is split after the minus sign because a hex escape takes in every hex digit that
    // follows, and the 3 would become part of it.
    EXPECT_EQ(p.body.stepSummaries[EditPanel::levelStep], utf8("level \xe2\x88\x92"
                                                               "3.0 dB \xc2\xb7 fade in mixed"));
    EXPECT_EQ(p.panel.getTooltip(), juce::String()) << "nowhere near a tab";
    EXPECT_EQ(p.panel.undoButton().getTooltip(), "Undo (Ctrl+Z)") << "this system's key names";
    EXPECT_EQ(p.panel.redoButton().getTooltip(), "Redo (Shift+Ctrl+Z)");
    EXPECT_FALSE(p.panel.undoButton().isEnabled());
}
} // namespace

namespace
{
TEST(NotesCard, APressElsewhereClosesItButNotOneOnItOrItsPill)
{
    juce::Component window, roll;
    juce::TextButton pill("Notes");
    NotesCard card;
    window.setSize(600, 400);
    for (auto* c : { static_cast<juce::Component*>(&roll), static_cast<juce::Component*>(&pill),
                     static_cast<juce::Component*>(&card) })
        window.addChildComponent(c);
    // The pill is a sibling of the card just as the roll is. Being the anchor is what spares it,
    // since a press on it would otherwise close the card.
    card.anchor = &pill;
    std::vector<bool> shown;
    card.onShown = [&shown](bool s) { shown.push_back(s); };

    // addChildComponent leaves the card hidden, so this is a real change and gives the first
    // report, true. The presses that leave it open add none.
    card.setVisible(true);
    for (auto* c : { static_cast<juce::Component*>(&card), static_cast<juce::Component*>(&card.joinButton),
                     static_cast<juce::Component*>(&card.separationRow), static_cast<juce::Component*>(&pill) })
    {
        // The join button and the separation row stand for presses that land on something inside
        // the card, which count as presses on the card.
        card.pressed(c);
        EXPECT_TRUE(card.isVisible());
    }
    card.pressed(&roll);
    EXPECT_FALSE(card.isVisible());
    EXPECT_EQ(shown, (std::vector<bool> { true, false }));
}

TEST(EditPanelBody, TheHarmonyStepShowsOneBlockPerVoiceAndTheAddButtonBelowFour)
{
    struct Case
    {
        int voices;
        bool lead, add, character, hint;
    };
    // The character row comes with the first voice, the add button goes at four voices, and the
    // hint shows in the cases without a lead.
    const Case cases[] = {
        { 0, false, true, false, true },
        { 0, true, true, false, false },
        { 2, false, true, true, true },
        { 4, true, false, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.voices);
        EditPanel panel;
        auto& body = panel.body();
        // Both fields are set before setSize, whose layout then reads them; no separate call to
        // resized is needed.
        body.voiceRows = c.voices;
        body.matchOffered = c.lead;
        panel.setSize(300, 496);
        panel.setStep(EditPanel::harmonyStep);
        EXPECT_EQ(body.addHarmonyButton.isVisible(), c.add);
        EXPECT_EQ(body.characterRow.isVisible(), c.character);
        EXPECT_EQ(!body.harmonyHintArea.isEmpty(), c.hint);
        // The rows fill from index 0, so with 2 voices rows 0 and 1 show and rows 2 and 3 stay
        // hidden.
        for (int v = 0; v < 4; ++v)
            EXPECT_EQ(body.harmonyRows[static_cast<size_t>(v)].panRow.isVisible(), v < c.voices) << v;
        EXPECT_FALSE(body.correctionRow.isVisible());
        // Nothing is placed below the body's end.
        for (auto* child : body.getChildren())
        {
            if (child->isVisible())
            {
                EXPECT_LE(child->getBottom(), body.getHeight()) << child->getName();
            }
        }
        // Leaves at least 16 px free under the content, so the last row does not touch the end of
        // the scrolled body.
        EXPECT_GE(body.getHeight(), body.contentHeight() + 16);
    }
}
} // namespace

namespace
{
// Walks the component tree downwards. The traces nest with the recursion, so a failure prints the
// path from the root to the component, with the type's name for those that have no name of their
// own.
void expectNoneTakesTheKeys(juce::Component& c)
{
    SCOPED_TRACE((c.getName() + " " + juce::String(typeid(c).name())).toStdString());
    EXPECT_FALSE(c.getWantsKeyboardFocus());
    // Not wanting the focus is asked of every component visited, but the click rule only of
    // buttons and value rows, the controls a user presses.
    if (dynamic_cast<juce::Button*>(&c) != nullptr || dynamic_cast<ValueRow*>(&c) != nullptr)
    {
        EXPECT_FALSE(c.getMouseClickGrabsKeyboardFocus()) << "a click on a control leaves the keys alone";
    }
    // Scroll bars are JUCE's own and are left out together with whatever is inside them.
    for (auto* child : c.getChildren())
        if (dynamic_cast<juce::ScrollBar*>(child) == nullptr)
            expectNoneTakesTheKeys(*child);
}

TEST(EditPanel, NoControlOfThePanelOrItsCardTakesTheRollsKeys)
{
    EditPanel panel;
    // A lead and four voices bring out the rows that depend on them, so the walk meets them in
    // their laid-out state.
    panel.body().matchOffered = true;
    panel.body().voiceRows = 4;
    panel.setSize(300, 496);
    expectNoneTakesTheKeys(panel);
    // The body and the card are walked by themselves as well, so the check does not depend on
    // where they hang in the panel's tree.
    expectNoneTakesTheKeys(panel.body());
    expectNoneTakesTheKeys(panel.notesCard());
}
} // namespace
