/*
 * Lays out and draws the panel's header, tabs and footer, and carries values between the body's
 * rows and the callback members. wire() connects the controls once; a step row's change goes to
 * its callback and then to refreshSummaries(). In the other direction, showSelection() writes the
 * edits into the rows and ends by rebuilding the summaries from them, so the rows are the source
 * of those texts. The tooltips and the tabs' edit dots read the texts in turn. setStep() keeps the
 * panel's step equal to the body's copy.
 */
#include "editor/EditPanel.h"

#include "editor/EditPanelBody.h"
#include "ui/Fonts.h"
#include "ui/HelpMarker.h"
#include "ui/Palette.h"
#include "ui/ShortcutText.h"

#include <algorithm>
#include <cmath>

namespace
{
// Indexed by Step, like stepTabs and the summaries, so the order here must follow the enum.
const char* const stepNames[5] = { "Pitch", "Tone", "Level", "Harmony", "Match" };
constexpr int footerHeight = 48;
constexpr int helpReach = 4; // px around the "?" that still count as on it

juce::String minusSign()
{
    return juce::String::charToString(static_cast<juce::juce_wchar>(0x2212));
}

juce::String separator()
{
    // The dot is given as UTF-8 bytes, which need fromUTF8: the plain juce::String constructor
    // expects ASCII.
    return juce::String::fromUTF8("  \xc2\xb7  ");
}

/** Changed-rows text: "name value" for each row mixed or off its default,
    joined with " · "; "as sung" when none is. */
juce::String changedRows(std::initializer_list<std::pair<const char*, const ValueRow*>> rows)
{
    // A mixed row is listed even when its mean equals the default: two notes at -1 and +1 on a row
    // whose default is 0 show 0, yet both are changed.
    juce::StringArray items;
    for (const auto& [name, row] : rows)
        if (row->mixed || row->value != row->defaultValue)
            items.add(juce::String(name) + " " + row->valueText());
    return items.isEmpty() ? juce::String("as sung") : items.joinIntoString(juce::String::fromUTF8(" \xc2\xb7 "));
}

juce::String beforeMenuMark(const juce::String& chip)
{
    // Cuts the chip's text at the " ▾" that showSelection() appends, leaving the scale name. Both
    // places must use the same mark; without a match the whole text comes back.
    return chip.upToFirstOccurrenceOf(juce::String::fromUTF8(" \xe2\x96\xbe"), false, false);
}

bool holdsEdits(const juce::String& summary)
{
    // Decides from the summary's wording whether a tab gets its edit dot. The test is on the
    // ending because the Pitch summary puts the scale name before "as sung". Rewording the
    // fallback in changedRows(), or the "off" of a status text, would therefore light the dot on
    // untouched steps.
    return summary.isNotEmpty() && !summary.endsWith("as sung") && summary != "none" && summary != "off";
}
} // namespace

EditPanel::EditPanel() : bodyPtr(std::make_unique<Body>())
{
    auto& b = *bodyPtr;
    // The false leaves ownership with bodyPtr; the viewport only shows the body.
    viewport.setViewedComponent(&b, false);
    viewport.setScrollBarsShown(true, false);
    viewport.setScrollBarThickness(6);
    viewport.setWantsKeyboardFocus(false);
    addAndMakeVisible(viewport);
    // Adding it here makes the panel its parent, so it stays put while the body scrolls. The body
    // still owns it, and resized() places it in panel coordinates.
    addAndMakeVisible(b.resetButton); // the body's reset button lives in the footer
    undo.setTooltip(shortcutText(juce::String::fromUTF8("Undo (\xe2\x8c\x98Z)")));
    redo.setTooltip(shortcutText(juce::String::fromUTF8("Redo (\xe2\x87\xa7\xe2\x8c\x98Z)")));
    for (auto* h : { &undo, &redo })
    {
        // Both start disabled, and nothing in this class enables them; that is done from outside
        // through undoButton() and redoButton().
        h->setEnabled(false);
        addAndMakeVisible(*h);
    }
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
    wire();
    // Gives the card its starting state: "Nothing heard yet" and a disabled "No note to check"
    // button.
    updateCheckButton(0, {}, 0);
}

EditPanel::~EditPanel()
{
    // bodyPtr is declared after the viewport and so is destroyed before it. Detaching first keeps
    // the viewport from holding a body that is already gone.
    viewport.setViewedComponent(nullptr, false);
}

void EditPanel::wire()
{
    auto& b = *bodyPtr;
    // The click handlers copy this helper, since it is a local of wire(), but reach the callback
    // members through this. A callback may therefore be set or replaced after construction, and an
    // unset one makes the click do nothing.
    const auto call = [](const Action& a) {
        if (a)
            a();
    };
    b.resetButton.onClick = [this, call] { call(onReset); };
    b.scaleChip.onClick = [this, call] { call(onScaleMenu); };
    b.takeKeyButton.onClick = [this, call] { call(onUseTakeKey); };
    b.softenButton.onClick = [this, call] { call(onSoften); };
    b.leadButton.onClick = [this, call] { call(onLeadMenu); };
    b.addHarmonyButton.onClick = [this, call] { call(onAddHarmony); };
    card.splitButton.onClick = [this, call] { call(onSplitAtPlayhead); };
    card.joinButton.onClick = [this, call] { call(onJoin); };
    card.wordsButton.onClick = [this, call] { call(onWords); };
    card.nextButton.onClick = [this, call] {
        // The roll goes to the note, whose reason its readout gives: the
        // card, open over the roll, would hide both.
        card.setVisible(false);
        call(onNextToCheck);
    };
    undo.onClick = [this, call] { call(onUndo); };
    redo.onClick = [this, call] { call(onRedo); };
    b.naturalButton.onClick = [this] {
        if (onHardTune)
            onHardTune(false);
    };
    b.hardTuneButton.onClick = [this] {
        if (onHardTune)
            onHardTune(true);
    };

    // The step rows: their report, then the summaries.
    const auto stepRow = [this](ValueRow& row, Value EditPanel::*slot) {
        // The slot is a pointer to member, looked up at each change, so these rows too see
        // callbacks set later. The summaries are refreshed whether or not a callback is set.
        row.onChange = [this, slot](double v, bool final) {
            if (this->*slot)
                (this->*slot)(v, final);
            refreshSummaries();
        };
    };
    stepRow(b.correctionRow, &EditPanel::onCorrection);
    stepRow(b.speedRow, &EditPanel::onSpeed);
    stepRow(b.humanizeRow, &EditPanel::onHumanize);
    stepRow(b.vibratoRow, &EditPanel::onVibrato);
    stepRow(b.driftRow, &EditPanel::onDrift);
    stepRow(b.addVibratoRow, &EditPanel::onAddVibrato);
    stepRow(b.rateRow, &EditPanel::onVibratoRate);
    stepRow(b.formantRow, &EditPanel::onFormant);
    stepRow(b.levelRow, &EditPanel::onLevel);
    stepRow(b.levelEvenRow, &EditPanel::onLevelEven);
    stepRow(b.fadeInRow, &EditPanel::onFadeIn);
    stepRow(b.fadeOutRow, &EditPanel::onFadeOut);
    stepRow(b.sibilantsRow, &EditPanel::onSibilants);
    stepRow(b.breathsRow, &EditPanel::onBreaths);
    stepRow(b.characterRow, &EditPanel::onCharacter);
    stepRow(b.tightenRow, &EditPanel::onTighten);
    stepRow(b.followRow, &EditPanel::onFollowPitch);
    // Separation belongs to the card and appears in no step summary, so it skips the refresh the
    // step rows do.
    card.separationRow.onChange = [this](double v, bool final) {
        if (onSeparation)
            onSeparation(v, final);
    };

    for (int r = 0; r < 4; ++r)
    {
        // Each handler captures r by value, as the loop variable is gone by the time it runs; r is
        // the voice index the callbacks receive.
        auto& h = b.harmonyRows[static_cast<size_t>(r)];
        const auto voiceCall = [this, r](const std::function<void(int)>& f) {
            if (f)
                f(r);
        };
        h.intervalButton.onClick = [this, voiceCall] { voiceCall(onVoiceMenu); };
        h.soloButton.onClick = [this, voiceCall] { voiceCall(onVoiceSolo); };
        h.muteButton.onClick = [this, voiceCall] { voiceCall(onVoiceMute); };
        h.levelRow.onChange = [this, r](double v, bool final) {
            if (onVoiceLevel)
                onVoiceLevel(r, v, final);
            refreshSummaries();
        };
        h.panRow.onChange = [this, r](double v, bool final) {
            if (onVoicePan)
                onVoicePan(r, v, final);
        };
        h.formantRow.onChange = [this, r](double v, bool final) {
            if (onVoiceFormant)
                onVoiceFormant(r, v, final);
        };
    }
}

void EditPanel::relayOutBody()
{
    // resized() gives the body a new size only if its height or width changed, and JUCE calls a
    // component's resized() only on such a change. The explicit call lays the rows out again even
    // when two steps happen to need the same height.
    resized();
    bodyPtr->resized();
    bodyPtr->repaint();
}

void EditPanel::setStep(int newStep)
{
    auto& b = *bodyPtr;
    // Out-of-range steps are ignored, and Match (4) is refused while the body does not offer it;
    // the step shown then stays.
    if (newStep < 0 || newStep > matchStep || (newStep > harmonyStep && !b.matchOffered))
        return;
    if (newStep == step && newStep == b.step)
        return;
    // Both copies are set before the layout, which asks the body for its content height.
    step = newStep;
    b.step = newStep;
    relayOutBody();
    // Must follow relayOutBody(), because resized() restores the old scroll position; the new step
    // is to open at its top.
    viewport.setViewPosition(0, 0);
    repaint();
    if (onStepChanged)
        onStepChanged(step);
}

void EditPanel::setSeparation(bool enabled, double value)
{
    auto& row = card.separationRow;
    // The user's drag on the row wins over the take's value.
    if (!row.isMouseButtonDown())
        row.showValue(value, false);
    row.setDimmed(!enabled);
}

void EditPanel::showSelection(const std::vector<int>& notes, const std::map<int, NoteEdit>& edits, bool rendering,
                              bool allNotes, const juce::String& scaleName)
{
    auto& b = *bodyPtr;
    // 1. The scale chip.
    const auto chipText = scaleName + juce::String::fromUTF8(" \xe2\x96\xbe");
    if (b.scaleChip.getButtonText() != chipText)
        b.scaleChip.setButtonText(chipText);

    // Stands in for notes without a record in the map, which read as default values. It has to
    // outlive recordOf, which returns a reference to it.
    const NoteEdit none;
    const auto recordOf = [&](int note) -> const NoteEdit& {
        const auto it = edits.find(note);
        return it != edits.end() ? it->second : none;
    };
    const auto showField = [&](ValueRow& row, double NoteEdit::*field) {
        if (notes.empty())
        {
            row.showValue(none.*field, false);
            return;
        }
        // Values are compared exactly with the first note's. Notes at 0.2 and 0.6 show 0.4 as
        // mixed; notes that all hold 0.2 show 0.2 itself rather than a mean that could carry
        // rounding. The empty case has returned above, so front() and the division are valid.
        const double first = recordOf(notes.front()).*field;
        double sum = 0.0;
        bool same = true;
        for (const int n : notes)
        {
            const double d = recordOf(n).*field;
            same = same && d == first;
            sum += d;
        }
        // Mixed values show their mean: the hollow knob sits at the average.
        row.showValue(same ? first : sum / static_cast<double>(notes.size()), !same);
    };

    // 2.-3. Correction, the Hard tune state, then the other rows.
    showField(b.correctionRow, &NoteEdit::correction);
    // Starting from !empty keeps an empty selection from counting as all Hard tune. With some
    // notes hard and some not, neither button is lit: Natural needs none hard, Hard tune needs
    // all.
    bool allHard = !notes.empty();
    bool anyHard = false;
    for (const int n : notes)
    {
        const bool hard = recordOf(n).hardTune;
        allHard = allHard && hard;
        anyHard = anyHard || hard;
    }
    b.naturalButton.setToggleState(!anyHard, juce::dontSendNotification);
    b.hardTuneButton.setToggleState(allHard, juce::dontSendNotification);
    if (allHard != b.hardTune)
    {
        // Set before the layout so that the body is measured in its new state. The step is
        // reported again although its number is the same, because the tools offered on Pitch
        // depend on Hard tune as well as on the step.
        b.hardTune = allHard;
        relayOutBody();
        if (onStepChanged)
            onStepChanged(step);
    }
    showField(b.speedRow, &NoteEdit::speed);
    showField(b.humanizeRow, &NoteEdit::humanize);
    showField(b.vibratoRow, &NoteEdit::vibrato);
    showField(b.driftRow, &NoteEdit::drift);
    showField(b.addVibratoRow, &NoteEdit::addVibrato);
    showField(b.rateRow, &NoteEdit::vibratoRate);
    showField(b.formantRow, &NoteEdit::formant);
    showField(b.levelRow, &NoteEdit::level);
    showField(b.levelEvenRow, &NoteEdit::levelEven);
    showField(b.fadeInRow, &NoteEdit::fadeIn);
    showField(b.fadeOutRow, &NoteEdit::fadeOut);
    showField(b.sibilantsRow, &NoteEdit::sibilants);
    showField(b.breathsRow, &NoteEdit::breaths);

    // 4. The added vibrato's rate means nothing without added vibrato.
    b.rateRow.setDimmed(b.addVibratoRow.value < 0.5);

    // 5. Join.
    const int n = static_cast<int>(notes.size());
    // allNotes bars joining even with two or more notes, since the list then stands for the whole
    // take and not for a choice of neighbours.
    const bool canJoin = n >= 2 && !allNotes;
    card.joinButton.setEnabled(canJoin);
    card.joinButton.setTooltip(canJoin ? "Join the selected notes into one (J)"
                                       : "Select two or more neighbouring notes on the roll to join them (J)");

    // 6. Moved.
    juce::String moved;
    if (!notes.empty())
    {
        // The shift is shown only if every note has exactly the same cents; otherwise the text
        // says mixed.
        const double c = recordOf(notes.front()).cents;
        const bool agree = std::all_of(notes.begin(), notes.end(), [&](int i) { return recordOf(i).cents == c; });
        if (!agree)
            moved = separator() + "moved: mixed";
        else if (c != 0.0)
        {
            const double a = std::abs(c);
            // Whole semitones are shown in st and everything else in cents: 200 gives "+2 st", 150
            // gives "+150 c" and -50 gives "−50 c". The sign is written separately, so the number
            // is taken from the absolute value.
            const bool semitones = a >= 100.0 && std::fmod(a, 100.0) == 0.0;
            moved = separator() + "moved " + (c > 0.0 ? juce::String("+") : minusSign()) +
                    (semitones ? juce::String(juce::roundToInt(a / 100.0)) + " st"
                               : juce::String(juce::roundToInt(a)) + " c");
        }
    }

    // 7. Selection text.
    const juce::String noteWord = n == 1 ? " note" : " notes";
    const juce::String selection = notes.empty() ? juce::String("No notes yet")
                                   : allNotes    ? "All " + juce::String(n) + noteWord
                                   : n == 1      ? juce::String("1 note")
                                                 : juce::String(n) + " notes selected";

    // 8. Reset button.
    // (The tooltip is compared too: the button is built reading "Reset all",
    // so a text alone left the first "Reset all" with the built tooltip.)
    const juce::String resetText = allNotes ? juce::String("Reset all") : "Reset " + juce::String(n) + noteWord;
    const juce::String resetTip = allNotes ? "Every note back as sung"
                                           : "The selected notes back as sung (Esc or a click on the roll: none "
                                             "selected)";
    if (b.resetButton.getButtonText() != resetText || b.resetButton.getTooltip() != resetTip)
    {
        b.resetButton.setButtonText(resetText);
        b.resetButton.setTooltip(resetTip);
        b.resetButton.repaint();
    }
    // Without notes there is nothing to put back.
    b.resetButton.setEnabled(!notes.empty());

    // 9.
    if (selection != b.selectionText || moved != b.movedText || rendering != b.rendering)
    {
        // Stored before refreshSummaries() below, which reads the rendering flag to decide whether
        // to repaint.
        b.selectionText = selection;
        b.movedText = moved;
        b.rendering = rendering;
        b.repaint();
        repaintHeader();
    }

    // 10.
    refreshSummaries();
}

void EditPanel::updateCheckButton(int noteCount, const juce::String& wordsState, int toCheck)
{
    // With 12 notes, the state "words heard" and 3 to check, the status reads "Words heard  ·  3
    // to check". Without notes the state and the count are both left out.
    const juce::String count = toCheck > 0 ? juce::String(toCheck) + " to check" : juce::String("none to check");
    juce::String status = "Nothing heard yet";
    if (noteCount > 0)
        status = wordsState.substring(0, 1).toUpperCase() + wordsState.substring(1) + separator() + count;
    card.nextButton.setEnabled(toCheck > 0);
    const juce::String nextText = toCheck > 0 ? "Next note to check" : "No note to check";
    if (card.nextButton.getButtonText() != nextText)
        card.nextButton.setButtonText(nextText);
    if (status != card.status)
    {
        card.status = status;
        card.repaint();
    }
}

void EditPanel::refreshSummaries()
{
    auto& b = *bodyPtr;
    const auto dot = juce::String::fromUTF8(" \xc2\xb7 ");
    juce::StringArray pitch;
    if (b.hardTune)
    {
        // Under Hard tune the summary always names the mode, scale and speed, so it never ends as
        // an unedited one and the Pitch tab keeps its dot. Humanize joins only when mixed or
        // changed.
        pitch.add("Hard tune");
        pitch.add(beforeMenuMark(b.scaleChip.getButtonText()));
        pitch.add(b.speedRow.valueText());
        if (b.humanizeRow.mixed || b.humanizeRow.value != b.humanizeRow.defaultValue)
            pitch.add("humanize " + b.humanizeRow.valueText());
    }
    else
    {
        pitch.add(beforeMenuMark(b.scaleChip.getButtonText()));
        pitch.add(changedRows({ { "correction", &b.correctionRow },
                                { "vibrato", &b.vibratoRow },
                                { "drift", &b.driftRow },
                                { "added", &b.addVibratoRow } }));
    }
    b.stepSummaries[pitchStep] = pitch.joinIntoString(dot);
    b.stepSummaries[toneStep] =
        changedRows({ { "formant", &b.formantRow }, { "sibilants", &b.sibilantsRow }, { "breaths", &b.breathsRow } });
    b.stepSummaries[levelStep] = changedRows({ { "level", &b.levelRow },
                                               { "even", &b.levelEvenRow },
                                               { "fade in", &b.fadeInRow },
                                               { "fade out", &b.fadeOutRow } });
    // All five summaries are compared, so a Harmony or Match text changed in the body is noticed
    // here too, though only the first three are rebuilt. While rendering, every call repaints even
    // if no text changed: the header's pulsing dot takes its brightness from the clock and moves
    // only when painted.
    if (b.stepSummaries != summaries || b.rendering)
    {
        summaries = b.stepSummaries;
        b.repaint();
        repaintHeader();
    }
}

juce::String EditPanel::headerText() const
{
    const auto& b = *bodyPtr;
    // paint() makes the same choice between the note text and the selection texts, so the two must
    // change together.
    return b.noteText.isNotEmpty() ? b.noteText : b.selectionText + b.movedText;
}

void EditPanel::repaintHeader()
{
    // headerBottom lies below the tabs, so this strip covers their names, hover colour and edit
    // dots as well as the title.
    repaint(0, 0, getWidth(), headerBottom);
}

void EditPanel::resized()
{
    auto& b = *bodyPtr;
    const int W = getWidth();
    const int H = getHeight();

    // 1. Footer.
    const int footer = std::min(H, footerHeight);
    const int F = H - footer;
    const int bh = std::max(footer - 18, 0);
    // left is the width still free between the 16 px margins, and take() hands out at most that,
    // so a narrow panel shrinks the buttons instead of overlapping them. For W = 300 it starts at
    // 267; undo and redo at 34 each and gaps of 4 and 8 leave 187 for reset, which ends at 284.
    int left = W - 1 > 32 ? W - 33 : 0;
    const auto take = [&left](int w) {
        const int got = std::clamp(w, 0, std::max(left, 0));
        left -= got;
        return got;
    };
    int x = 17;
    const int undoW = take(bh + 4);
    undo.setBounds(x, F + 9, undoW, bh);
    x += undoW + take(4);
    const int redoW = take(bh + 4);
    redo.setBounds(x, F + 9, redoW, bh);
    x += redoW + take(8);
    b.resetButton.setBounds(x, F + 9, take(left), bh);

    // 2. Header.
    const int h = std::min(F, 34);
    headerArea = { 1, 0, W - 1, h };
    // Ends 16 px from the right edge, in line with the reset button.
    helpArea = { W - 28, h / 2 - 6, 12, 12 };

    // 3. Tabs.
    const int t = std::max(std::min(F - h, 38), 0);
    // For W = 300, usable is 279: five tabs of 55 px or four of 69, the few pixels over staying
    // empty at the right.
    const int usable = W > 21 ? W - 21 : 0;
    const int tabs = b.matchOffered ? 5 : 4;
    const int o = usable / tabs;
    int tx = 11;
    for (int i = 0; i < 5; ++i)
    {
        if (i >= tabs)
        {
            // An empty rectangle keeps Match from being drawn in paint() or found by tabAt().
            stepTabs[static_cast<size_t>(i)] = {};
            continue;
        }
        const int w = std::clamp(std::min(o, 11 + usable - tx), 0, o);
        stepTabs[static_cast<size_t>(i)] = { tx, h, w, t };
        tx += w;
    }
    headerBottom = h + t;

    // 4. Viewport (with its 1 px gap when there is room).
    const int top = std::min(headerBottom + 1, std::max(F, headerBottom));
    // The gap leaves room for the line that paint() draws at headerBottom.
    viewport.setBounds(1, top, std::max(W - 1, 0), std::max(F - top, 0));

    // 5. Body: its scroll position kept.
    const auto pos = viewport.getViewPosition();
    b.setSize(viewport.getMaximumVisibleWidth(), std::max(viewport.getHeight(), b.contentHeight() + 16));
    // The repeat is needed: the first call can make the vertical scroll bar appear or go, which
    // changes the visible width. This one uses the width that then holds.
    b.setSize(viewport.getMaximumVisibleWidth(), std::max(viewport.getHeight(), b.contentHeight() + 16));
    // The size changes above can move the view, so the position read beforehand is put back.
    viewport.setViewPosition(pos);
}

void EditPanel::paint(juce::Graphics& g)
{
    auto& b = *bodyPtr;
    const int W = getWidth();
    const int H = getHeight();
    g.fillAll(palette::colour(palette::gutter));
    g.setColour(palette::colour(palette::lineFaint));
    g.fillRect(0, 0, 1, H);
    g.fillRect(0, H - footerHeight, W, 1);
    g.fillRect(0, headerBottom, W, 1);

    // Header text.
    const int x0 = headerArea.getX() + 16;
    // Keeps the text clear of the help marker: for W = 300 it runs from 17 to 264, while the
    // marker's reach begins at 268. Below 20 px no text is drawn.
    int m = std::max(headerArea.getWidth() - 32, 0) - 20;
    if (m < 20)
        m = 0;
    g.setFont(sansFont(11.0f));
    g.setColour(palette::colour(palette::inkDim));
    const juce::Rectangle<int> editing(x0, headerArea.getY(), std::min(m, 48), headerArea.getHeight());
    g.drawText("Editing", editing, juce::Justification::centredLeft, false);
    // The 12 px hold the 6 px rendering dot and a gap of 6 before it.
    const int rest = std::max(m - editing.getWidth() - (b.rendering ? 12 : 0), 0);
    const juce::Rectangle<int> summary(editing.getRight(), headerArea.getY(), rest, headerArea.getHeight());
    g.setColour(palette::colour(palette::ink));
    if (b.noteText.isNotEmpty())
    {
        g.setFont(monoFont(11.5f));
        g.drawText(b.noteText, summary, juce::Justification::centredLeft, true);
    }
    else
    {
        g.setFont(mediumFont(12.0f));
        g.drawText(b.selectionText + b.movedText, summary, juce::Justification::centredLeft, true);
    }
    if (b.rendering)
    {
        // One pulse per second, the alpha running between 0 and 0.8: 0.8 a quarter of the way
        // through and 0 at three quarters.
        const double t = std::fmod(juce::Time::getMillisecondCounterHiRes(), 1000.0) / 1000.0;
        const float a = static_cast<float>(0.4 + 0.4 * std::sin(juce::MathConstants<double>::twoPi * t));
        g.setColour(palette::colour(palette::ink).withAlpha(a));
        g.fillEllipse(static_cast<float>(x0 + m - 6), static_cast<float>(headerArea.getCentreY() - 3), 6.0f, 6.0f);
    }

    drawHelpMarker(g, helpArea.toFloat(), helpHover, palette::gutter);

    // Tabs.
    for (int i = 0; i < 5; ++i)
    {
        const auto tab = stepTabs[static_cast<size_t>(i)];
        if (tab.isEmpty())
            continue;
        const bool current = i == step;
        const auto font = current ? semiboldFont(12.5f) : mediumFont(12.5f);
        g.setFont(font);
        g.setColour(palette::colour(current ? palette::ink : i == hoverStep ? palette::inkSoft : palette::inkMuted));
        g.drawText(stepNames[i], tab, juce::Justification::centred, false);
        // Measured with the font just chosen, as the current tab's is heavier; the underline and
        // the edit dot's place both follow from this width.
        const float tw = font.getStringWidthFloat(stepNames[i]);
        const auto r = tab.toFloat();
        if (current)
        {
            g.setColour(palette::colour(palette::ink));
            g.fillRect(r.getCentreX() - tw / 2.0f, r.getBottom() - 3.0f, tw, 2.0f);
        }
        if (holdsEdits(b.stepSummaries[static_cast<size_t>(i)]))
        {
            g.setColour(palette::colour(palette::accent));
            g.fillEllipse(r.getCentreX() + tw / 2.0f + 4.0f, r.getCentreY() - 6.0f, 5.0f, 5.0f);
        }
    }
}

bool EditPanel::nearHelp(juce::Point<int> p) const
{
    return helpArea.expanded(helpReach).contains(p);
}

int EditPanel::tabAt(juce::Point<int> p) const
{
    // Returns -1 between or outside the tabs, the same value hoverStep uses for no tab.
    for (int i = 0; i < 5; ++i)
        if (stepTabs[static_cast<size_t>(i)].contains(p))
            return i;
    return -1;
}

void EditPanel::mouseMove(const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    const int tab = tabAt(p);
    const bool help = nearHelp(p);
    // Mouse moves come in streams, so the header is repainted only when the hovered tab or the
    // help state changes.
    if (tab != hoverStep || help != helpHover)
    {
        hoverStep = tab;
        helpHover = help;
        repaintHeader();
    }
    // The hand shows only where a click acts: on the help marker or on a tab other than the
    // current one.
    setMouseCursor((tab >= 0 && tab != step) || help ? juce::MouseCursor::PointingHandCursor
                                                     : juce::MouseCursor::NormalCursor);
}

void EditPanel::mouseExit(const juce::MouseEvent&)
{
    hoverStep = -1;
    helpHover = false;
    repaintHeader();
}

void EditPanel::mouseDown(const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    if (nearHelp(p))
    {
        // Asks for help on the step shown and returns, so such a click never changes the step.
        if (onExplainStep)
            onExplainStep(step);
        return;
    }
    const int tab = tabAt(p);
    if (tab >= 0 && tab != step)
        setStep(tab);
}

juce::String EditPanel::getTooltip()
{
    // A tooltip request brings no mouse event, so the position is asked for here. The same hit
    // tests as in mouseDown() keep the tip and the click in agreement.
    const auto p = getMouseXYRelative();
    if (nearHelp(p))
        return "What this step's controls do";
    const int tab = tabAt(p);
    if (tab >= 0)
        return juce::String(stepNames[tab]) + ": " + bodyPtr->stepSummaries[static_cast<size_t>(tab)];
    return {};
}
