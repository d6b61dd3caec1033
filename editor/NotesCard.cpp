/*
 * Lays out, paints and closes the small card of note controls. While the card is visible, the
 * desktop hands presses to `closer`, which passes them to pressed; a press elsewhere hides the
 * card, and hiding it runs visibilityChanged, which takes `closer` off the desktop again.
 * `listening` records whether it is registered, so showing, hiding and destruction add and remove
 * it in pairs.
 */
#include "editor/NotesCard.h"

#include "editor/StepRows.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <algorithm>

NotesCard::NotesCard()
{
    splitButton.setTooltip("Split the note under the playhead there (S splits at the pointer)");
    wordsButton.setTooltip("The words heard, beside the roll, each on its notes");
    nextButton.setTooltip("Select the next note whose pitch may be wrong (too short, little of it voiced, or a jump "
                          "in it) and hear it (N; shift N back)");
    for (auto* b : { &splitButton, &joinButton, &wordsButton, &nextButton })
    {
        b->getProperties().set("outlined", true);
        // A click leaves the keyboard focus where it was, so shortcuts such as S and N do not stop
        // reaching the component that had it.
        b->setWantsKeyboardFocus(false);
        b->setMouseClickGrabsKeyboardFocus(false);
        addAndMakeVisible(*b);
    }
    steprows::configure(separationRow, steprows::separation);
    addAndMakeVisible(separationRow);
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
    setSize(cardWidth, cardHeight);
}

NotesCard::~NotesCard()
{
    // The desktop must not call a card that is gone.
    if (listening)
        juce::Desktop::getInstance().removeGlobalMouseListener(&closer);
}

void NotesCard::resized()
{
    const int a = std::max(getWidth() - 28, 0);
    const int b = std::max(getHeight() - 28, 0);
    int left = b;
    // Hands out at most the height that is left, so in a card that is too low the last rows shrink
    // to nothing instead of running over the edge. At 170 px the inner 142 px are used up exactly:
    // 18 + 8 + 30 + 6 + 30 + 10 + 40.
    const auto take = [&left](int h) {
        const int got = std::min(h, std::max(left, 0));
        left -= got;
        return got;
    };
    int y = 14;
    const int statusH = take(18);
    statusArea = { 14, y, a, statusH };
    y += statusH + take(8);
    const int rowH = take(30);
    const int splitW = a * 46 / 100;
    const int joinW = a * 22 / 100;
    splitButton.setBounds(14, y, splitW, rowH);
    joinButton.setBounds(14 + splitW + 6, y, joinW, rowH);
    // The last button takes the rest of the row, including what the integer divisions drop: of 272
    // px, split gets 125, join 59 and words 76.
    const int wordsX = 14 + splitW + 6 + joinW + 6;
    wordsButton.setBounds(wordsX, y, std::max(14 + a - wordsX, 0), rowH);
    y += rowH + take(6);
    const int nextH = take(30);
    nextButton.setBounds(14, y, a, nextH);
    y += nextH + take(10);
    separationRow.setBounds(14, y, a, take(40));
}

void NotesCard::paint(juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    g.setColour(palette::colour(palette::raised));
    g.fillRoundedRectangle(area, 6.0f);
    g.setColour(palette::colour(palette::line));
    g.drawRoundedRectangle(area.reduced(0.5f), 6.0f, 1.0f);
    g.setFont(sansFont(11.5f));
    g.setColour(palette::colour(palette::inkMuted));
    g.drawText(status, statusArea, juce::Justification::centredLeft, true);
}

void NotesCard::visibilityChanged()
{
    const bool visible = isVisible();
    if (visible && !listening)
        juce::Desktop::getInstance().addGlobalMouseListener(&closer);
    else if (!visible && listening)
        juce::Desktop::getInstance().removeGlobalMouseListener(&closer);
    listening = visible;
    if (onShown)
        onShown(visible);
}

void NotesCard::pressed(juce::Component* component)
{
    // The anchor's own click toggles the card: closing it here first would
    // let that click open it again at once.
    if (component == this || isParentOf(component) ||
        (anchor != nullptr && (component == anchor || anchor->isParentOf(component))))
        return;
    setVisible(false);
}

void NotesCard::Closer::mouseDown(const juce::MouseEvent& e)
{
    card.pressed(e.eventComponent);
}
