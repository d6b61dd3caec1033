/*
 * Builds, places and paints the scrolling controls of an edit panel that shows one step at a time.
 * The constructor configures the controls once and adds them hidden; `resized` then shows and
 * stacks those of `step`, and records the areas where `paint` draws labels, headings and hints.
 * `contentHeight` repeats the same heights and gaps as fixed sums, so the two must change
 * together. This class only reads flags such as `hardTune`, `takeKeyText`, `voiceRows` and
 * `matchOffered`: after one changes, `resized` and a repaint must run, and JUCE calls `resized` by
 * itself only when the size differs.
 */
#include "editor/EditPanelBody.h"

#include "editor/StepRows.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr juce::uint32 voiceColours[4] = { palette::harmonyVoices[0], palette::harmonyVoices[1],
                                           palette::harmonyVoices[2], palette::harmonyVoices[3] };

// Both flags are needed: a click on a component that does not want the focus can still hand it to
// a parent, which would take the keys from whoever holds them.
void noFocus(juce::Component& c)
{
    c.setWantsKeyboardFocus(false);
    c.setMouseClickGrabsKeyboardFocus(false);
}

/** `text` word-wrapped from the top-left of `area`, at most `maxLines`
    lines (the rest is left out). */
void wrapped(juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::uint32 colour,
             juce::Rectangle<int> area, int maxLines)
{
    juce::AttributedString s;
    s.setWordWrap(juce::AttributedString::byWord);
    s.setJustification(juce::Justification::topLeft);
    s.append(text, font, juce::Colour(colour));
    juce::TextLayout layout;
    // The whole text is laid out at the area's width, with no line limit; the limit is applied
    // below by clipping.
    layout.createLayout(s, static_cast<float>(area.getWidth()));
    float height = 0.0f;
    // Each pass overwrites `height`, so it ends as the bottom edge of the last line allowed: with
    // five lines and `maxLines` 3, that of the third. Empty text leaves it at 0.
    for (int i = 0; i < std::min(layout.getNumLines(), maxLines); ++i)
        height = layout.getLine(i).getLineBoundsY().getEnd();
    g.saveState();
    // Rounded up so that the last line keeps its lowest pixels, and never taller than `area`. The
    // saved state is restored after drawing, or this clip would cut whatever is painted next.
    g.reduceClipRegion(area.withHeight(std::min(area.getHeight(), static_cast<int>(std::ceil(height)))));
    layout.draw(g, area.toFloat());
    g.restoreState();
}

/** Places controls top-down, cutting every height and gap to what is left
    of the body, so nothing lands outside it. */
struct Column
{
    int y;
    int height;
    // The height that can still be given, without moving `y`: with `height` 100 and `y` 80, a
    // request for 40 gets 20, and once `y` has reached `height` it gets 0. The inner max keeps the
    // clamp's upper bound from falling below its lower one. `gap` and `next` advance `y`; other
    // callers must do so themselves.
    int take(int h)
    {
        const int got = std::clamp(height - y, 0, std::max(h, 0));
        return got;
    }
    void gap(int g) { y += take(g); }
    juce::Rectangle<int> next(int x, int w, int h)
    {
        const juce::Rectangle<int> r(x, y, w, take(h));
        y += r.getHeight();
        return r;
    }
};
} // namespace

EditPanel::Body::Body()
{
    scaleChip.setTooltip("What Correction, Hard tune and dragging pull the notes onto: every semitone, or the notes "
                         "of a key");
    resetButton.setTooltip("Back as sung");
    takeKeyButton.setTooltip("Tune to the key the take was heard in");
    naturalButton.setTooltip("Natural tuning: each note's centre pulled onto the scale, its slides, vibrato and drift "
                             "kept");
    hardTuneButton.setTooltip("Hard tune, the effect: every moment onto the scale. Speed 0 is the robot; 20-80 ms "
                              "tuned but alive");
    softenButton.setTooltip("12 dB down, so stacked s's and breaths don't pile up on the lead's (the selected notes, "
                            "or all)");
    leadButton.setTooltip("The lead: this track moves toward it; the lead stays as it is");
    addHarmonyButton.setTooltip("A second voice Sorvane sings from this take's own notes, a number of steps in its key "
                                "from each (a third above, a sixth, an octave): on the selected notes, or all. No "
                                "other recording needed");
    for (auto* b : { &resetButton, &takeKeyButton, &softenButton, &addHarmonyButton })
        b->getProperties().set("outlined", true);
    // A radio group works among children of one parent: a click turns one on and the other off,
    // and a click on the lit one leaves it lit. The layout follows the `hardTune` flag, not these
    // toggle states, so the two must be kept in step.
    for (auto* b : { &naturalButton, &hardTuneButton })
    {
        b->setClickingTogglesState(true);
        b->setRadioGroupId(naturalHardTuneGroup);
    }
    naturalButton.setConnectedEdges(juce::Button::ConnectedOnRight);
    hardTuneButton.setConnectedEdges(juce::Button::ConnectedOnLeft);
    naturalButton.setToggleState(true, juce::dontSendNotification);

    steprows::configure(tightenRow, steprows::tighten);
    steprows::configure(followRow, steprows::follow);
    steprows::configure(characterRow, steprows::characterRow);
    // Used twice: to configure each row here and to add it as a child further down. A row entered
    // in this table gets both.
    const std::pair<ValueRow*, const steprows::Spec*> rows[] = {
        { &correctionRow, &steprows::correction }, { &speedRow, &steprows::speedRow },
        { &humanizeRow, &steprows::humanize },     { &vibratoRow, &steprows::vibrato },
        { &driftRow, &steprows::drift },           { &addVibratoRow, &steprows::addVibrato },
        { &rateRow, &steprows::vibratoRate },      { &formantRow, &steprows::formant },
        { &levelRow, &steprows::level },           { &levelEvenRow, &steprows::levelEven },
        { &fadeInRow, &steprows::fadeIn },         { &fadeOutRow, &steprows::fadeOut },
        { &sibilantsRow, &steprows::sibilants },   { &breathsRow, &steprows::breaths },
    };
    for (const auto& [row, spec] : rows)
        steprows::configure(*row, *spec);

    // All four blocks are prepared at once, shown or not, so a change of `voiceRows` only needs a
    // new layout.
    for (auto& h : harmonyRows)
    {
        h.intervalButton.setTooltip("This harmony: its interval, which notes it sings, or remove it");
        h.soloButton.setTooltip("Hear this harmony alone (with any other soloed one), the lead quiet");
        h.muteButton.setTooltip("Hear it without this harmony (it stays)");
        for (auto* b : { &h.soloButton, &h.muteButton })
        {
            b->getProperties().set("outlined", true);
            // No radio group here: Solo and Mute toggle independently and can both be on.
            b->setClickingTogglesState(true);
        }
        steprows::configure(h.levelRow, steprows::voiceLevel);
        steprows::configure(h.panRow, steprows::voicePan);
        steprows::configure(h.formantRow, steprows::voiceFormant);
    }

    // Every control a child (the reset button too, until the panel takes it
    // into its footer); none takes the keys.
    std::vector<juce::Component*> all { &scaleChip,    &resetButton, &takeKeyButton, &naturalButton, &hardTuneButton,
                                        &softenButton, &leadButton,  &tightenRow,    &followRow };
    for (auto& h : harmonyRows)
        for (juce::Component* c :
             { static_cast<juce::Component*>(&h.intervalButton), static_cast<juce::Component*>(&h.soloButton),
               static_cast<juce::Component*>(&h.muteButton), static_cast<juce::Component*>(&h.levelRow),
               static_cast<juce::Component*>(&h.panRow), static_cast<juce::Component*>(&h.formantRow) })
            all.push_back(c);
    for (juce::Component* c :
         { static_cast<juce::Component*>(&addHarmonyButton), static_cast<juce::Component*>(&characterRow) })
        all.push_back(c);
    for (const auto& [row, spec] : rows)
        all.push_back(row);
    // `addChildComponent` does not make a control visible; that is left to `resized`. A control
    // missing from `all` would never appear, even when `resized` places it.
    for (auto* c : all)
    {
        noFocus(*c);
        addChildComponent(*c);
    }
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
}

int EditPanel::Body::contentHeight() const
{
    switch (step)
    {
    // Natural, with the key line: 10 + 30 + 6 + 30 + (4 + 30) + 2 + 5 rows of 42 + 24 = 346, and
    // 10 below make 356. Hard tune has two rows instead of five, 126 less, so 230. Without a key
    // text its line and gap, 34, go.
    case pitchStep: return (hardTune ? 230 : 356) - (takeKeyText.isEmpty() ? 34 : 0);
    case toneStep: return 128;
    case levelStep: return 146;
    case harmonyStep:
        // A harmony block is 30 + 4 + 3 rows of 42 + 8 = 168. Two blocks with no lead offered need
        // 336 + 48 + 30 + 138 = 552. The add button's 30 goes once there are four.
        return 168 * voiceRows + (voiceRows > 0 ? 48 : 0) + (voiceRows < 4 ? 30 : 0) + (matchOffered ? 66 : 138);
    default: return 276;
    }
}

void EditPanel::Body::resized()
{
    // Everything is hidden first, so nothing stays from the previous step or from a harmony block
    // no longer shown.
    for (auto* c : getChildren())
        c->setVisible(false);
    // 16 px are kept free on each side. `Q` and `rightW` are the two halves around a 12 px gap; at
    // width 332, `O` is 300 and both are 144. With an odd `O` the right half gets the extra pixel.
    const int O = std::max(getWidth() - 32, 0);
    const int Q = std::min(O, (O - 12) / 2);
    const int rightW = std::max(O - 12 - Q, 0);
    Column col { 10, getHeight() };
    const auto show = [](juce::Component& c, juce::Rectangle<int> r) {
        c.setBounds(r);
        c.setVisible(true);
    };
    // Two controls on one line: both start at the same `y` with the same cut height, and the
    // column advances once for the pair.
    const auto side = [&](juce::Component& left, juce::Component& right, int h) {
        const int y = col.y;
        const int got = col.take(h);
        show(left, { 16, y, Q, got });
        show(right, { Q + 28, y, rightW, got });
        col.y += got;
    };
    // Areas the current step does not set must end up empty: `paint` tests `harmonyHintArea` to
    // decide whether to draw the hint.
    harmonyHeadingArea = harmonyHintArea = matchHeadingArea = matchTextArea = {};
    scaleLabelArea = pitchHintArea = toneHintArea = leadLabelArea = matchHintArea = {};

    switch (step)
    {
    case pitchStep:
    {
        const int y = col.y;
        const int h = col.take(30);
        show(naturalButton, { 16, y, O / 2, h });
        show(hardTuneButton, { 16 + O / 2, y, O - O / 2, h });
        col.y += h;
        col.gap(6);
        const auto line = col.next(16, O, 30);
        scaleLabelArea = { 16, line.getY(), std::min(O, 60), line.getHeight() };
        // The chip gets what the 60 px label leaves, at most 170, against the right edge: `O` 300
        // gives 170 at x 146, `O` 200 gives 140 at x 76, where the label ends.
        const int c = std::min(O - std::min(O, 60), 170);
        show(scaleChip, { 16 + O - c, line.getY() + 2, c, std::max(std::min(26, line.getHeight() - 2), 0) });
        if (takeKeyText.isNotEmpty())
        {
            col.gap(4);
            const auto line = col.next(16, O, 30);
            // The room is taken whether or not the button shows, so `takeKeyLineKept` holds the
            // rows below in place only while `takeKeyText` is not empty.
            if (!takeKeyLineKept)
                show(takeKeyButton, line);
        }
        col.gap(2);
        const std::vector<ValueRow*> rows =
            hardTune ? std::vector<ValueRow*> { &speedRow, &humanizeRow }
                     : std::vector<ValueRow*> { &correctionRow, &vibratoRow, &driftRow, &addVibratoRow, &rateRow };
        for (auto* r : rows)
        {
            show(*r, col.next(16, O, 40));
            col.gap(2);
        }
        pitchHintArea = col.next(16, O, 24);
        break;
    }
    case toneStep:
        show(formantRow, col.next(16, O, 40));
        col.gap(2);
        side(sibilantsRow, breathsRow, 40);
        toneHintArea = col.next(16, O, 24);
        break;
    case levelStep:
        show(levelRow, col.next(16, O, 40));
        col.gap(2);
        show(levelEvenRow, col.next(16, O, 40));
        col.gap(2);
        side(fadeInRow, fadeOutRow, 40);
        break;
    case harmonyStep:
    {
        harmonyHeadingArea = col.next(16, O, 22);
        // The clamp, repeated in `paint`, keeps the index inside the four `harmonyRows`.
        for (int j = 0; j < std::clamp(voiceRows, 0, 4); ++j)
        {
            auto& h = harmonyRows[static_cast<size_t>(j)];
            const auto line = col.next(16, O, 30);
            h.markerArea = { 16, line.getY(), 14, line.getHeight() };
            // Placed from the right edge: with `O` 300, Mute is at 262, Solo at 204, and the
            // interval button fills 30 to 196, between the marker and an 8 px gap.
            const int muteX = 16 + O - 54;
            const int soloX = muteX - 4 - 54;
            show(h.muteButton, { muteX, line.getY(), 54, line.getHeight() });
            show(h.soloButton, { soloX, line.getY(), 54, line.getHeight() });
            show(h.intervalButton, { 30, line.getY(), std::max(soloX - 8 - 30, 0), line.getHeight() });
            col.gap(4);
            show(h.levelRow, col.next(16, O, 40));
            col.gap(2);
            show(h.panRow, col.next(16, O, 40));
            col.gap(2);
            show(h.formantRow, col.next(16, O, 40));
            col.gap(2);
            col.gap(8);
        }
        if (voiceRows > 0)
        {
            show(characterRow, col.next(16, O, 40));
            col.gap(2);
            col.gap(4);
        }
        if (voiceRows < 4)
            show(addHarmonyButton, col.next(16, O, 30));
        if (!matchOffered)
        {
            col.gap(24);
            harmonyHintArea = col.next(16, O, 72);
        }
        break;
    }
    default:
    {
        // `matchStep` has no case of its own and is laid out here, as any unknown step would be;
        // `paint` draws the texts for `matchStep` alone.
        matchHeadingArea = col.next(16, O, 22);
        matchTextArea = col.next(16, O, 48);
        col.gap(4);
        const auto line = col.next(16, O, 30);
        leadLabelArea = { 16, line.getY(), std::min(O, 70), line.getHeight() };
        const int c = std::min(O - std::min(O, 70), 170);
        show(leadButton, { 16 + O - c, line.getY() + 2, c, std::max(std::min(26, line.getHeight() - 2), 0) });
        col.gap(4);
        show(tightenRow, col.next(16, O, 40));
        col.gap(2);
        show(followRow, col.next(16, O, 40));
        col.gap(2);
        col.gap(10);
        show(softenButton, col.next(16, O, 30));
        matchHintArea = col.next(16, O, 24);
        break;
    }
    }
}

void EditPanel::Body::paint(juce::Graphics& g)
{
    const auto text = [&g](const juce::String& s, juce::Font f, juce::uint32 colour, juce::Rectangle<int> area,
                           juce::Justification j = juce::Justification::centredLeft) {
        g.setFont(f);
        g.setColour(juce::Colour(colour));
        g.drawText(s, area, j, true);
    };
    const auto heading = [&](juce::Rectangle<int> area, juce::uint32 dot, const char* title) {
        g.setColour(juce::Colour(dot));
        g.fillEllipse(static_cast<float>(area.getX()), area.toFloat().getCentreY() - 3.5f, 7.0f, 7.0f);
        text(title, semiboldFont(12.5f), palette::ink, area.withTrimmedLeft(14));
    };
    switch (step)
    {
    case pitchStep:
        text("Scale", sansFont(12.5f), palette::inkSoft, scaleLabelArea);
        // `fromUTF8` is needed for the non-ASCII dot and dash. The literal is split after `\x93`
        // because a hex escape would otherwise swallow the digits of "80" that follow.
        text(hardTune ? juce::String::fromUTF8("0 ms the robot \xc2\xb7 20\xe2\x80\x93"
                                               "80 ms tuned but alive \xc2\xb7 R draws it")
                      : juce::String::fromUTF8("On the roll: pen P draws the line \xc2\xb7 brushes M vibrato, D drift"),
             sansFont(11.0f), palette::inkDim, pitchHintArea);
        break;
    case toneStep:
        text("On the roll: sibilants hatched, breaths dotted (point at one)", sansFont(11.0f), palette::inkDim,
             toneHintArea);
        break;
    case harmonyStep:
        heading(harmonyHeadingArea, palette::harmonyVoices[0], "Generated harmonies");
        for (int j = 0; j < std::clamp(voiceRows, 0, 4); ++j)
        {
            const auto m = harmonyRows[static_cast<size_t>(j)].markerArea.toFloat();
            g.setColour(juce::Colour(voiceColours[j % 4]));
            // A 4 px bar centred in the marker area, 4 px short at top and bottom: 22 high on a
            // full 30 px line, and 0 rather than negative when the line was cut below 8.
            g.fillRoundedRectangle(m.getCentreX() - 2.0f, m.getY() + 4.0f, 4.0f, std::max(m.getHeight() - 8.0f, 0.0f),
                                   2.0f);
        }
        if (!harmonyHintArea.isEmpty())
        {
            wrapped(g,
                    "Recorded your harmonies or doubles? Put Sorvane Voriz on those tracks and a Match "
                    "step appears, to tighten them to the lead.",
                    sansFont(11.0f), palette::inkDim, harmonyHintArea, 3);
        }
        break;
    case matchStep:
        heading(matchHeadingArea, palette::matchHeading, "Tighten this track to the lead");
        wrapped(g, "For a double or harmony you recorded. This track moves; the lead stays as it is.", sansFont(11.5f),
                palette::inkMuted, matchTextArea, 2);
        text("Lead", sansFont(12.5f), palette::inkSoft, leadLabelArea);
        text("Notes with a clay edge and a dot clash with the lead.", sansFont(11.0f), palette::inkDim, matchHintArea);
        break;
    default: break;
    }
}
