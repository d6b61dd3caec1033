/*
 * Builds the card for one release and keeps it in step with the updater. The constructor copies
 * the release, lays out its list once and fixes the card's size; after that each change message
 * runs refresh(), which sets the buttons, the timer and the layout from the updater's state. The
 * main button only passes a request on, and its text changes with a later message. paint() and
 * resized() slice the same bounds separately, so their heights have to agree with each other and
 * with heightFor().
 */
#include "editor/update/UpdateCard.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <cmath>

namespace
{
constexpr int margin = 18;
// The card is 400 wide, so 364 remain inside the margins: 354 for the list and 6 for the scroll
// bar, with 4 to spare.
constexpr int listWidth = 354;
constexpr int maxListHeight = 240;
// Must equal the rows paint() takes above the list, 14 + 4 + 22 + 18 + 8 = 66, or the list and its
// heading drift apart.
constexpr int headerHeight = 66;
constexpr int whatsNewHeight = 22;
constexpr int listGap = 12;
constexpr int buttonRowHeight = 32;
// Margins and fixed rows around a list come to 36 + 66 + 22 + 12 + 32 + 32 = 200; heightFor() adds
// 208, which leaves 8 between the buttons and this row.
constexpr int statusHeight = 32;
constexpr uint32_t barTrack = palette::raisedHot;
constexpr uint32_t errorRed = palette::record;
} // namespace

UpdateCard::UpdateCard(Updater& updaterToShow) : updater(updaterToShow), release(updaterToShow.getRelease())
{
    installButton.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    for (auto* button : { &notNowButton, &skipButton })
    {
        button->setColour(juce::TextButton::buttonColourId, palette::colour(palette::clear));
        button->setColour(juce::TextButton::textColourOffId, palette::colour(palette::inkMuted));
    }

    changesView = std::make_unique<ChangesView>(listFor(release));
    const int listTall = changesView->layout(listWidth, nullptr);
    changesView->setSize(listWidth, listTall);
    viewport.setViewedComponent(changesView.get(), false);
    viewport.setScrollBarsShown(true, false);
    viewport.setScrollBarThickness(6);

    addAndMakeVisible(viewport);
    addAndMakeVisible(installButton);
    addAndMakeVisible(notNowButton);
    addAndMakeVisible(skipButton);
    notNowButton.setButtonText("Not now");
    skipButton.setButtonText("Skip this version");

    installButton.onClick = [this] {
        // Read at the click, so one handler serves every stage; while downloading, or in a state
        // not named here, a click does nothing.
        const int state = updater.state();
        if (state == Updater::handedOver)
            updater.openInstaller();
        else if (state == Updater::releaseKnown || state == Updater::downloadFailed)
            updater.requestDownload();
    };
    notNowButton.onClick = [this] { close(); };
    skipButton.onClick = [this] {
        updater.skipRelease();
        close();
    };

    updater.addChangeListener(this);
    refresh();

    // refresh() has already run resized() with no list and no size. listHeight must be set before
    // setSize(), whose resized() call does the real layout; a list 500 tall gets 240 and scrolls.
    listHeight = std::min(listTall, maxListHeight);
    setSize(400, heightFor(listHeight));
}

UpdateCard::~UpdateCard()
{
    // The card holds a reference, so the updater has to outlive it; without this line a later
    // change message would reach a deleted card.
    updater.removeChangeListener(this);
}

void UpdateCard::show(juce::Component& parent, juce::Rectangle<int> target, Updater& updater)
{
    juce::CallOutBox::launchAsynchronously(std::make_unique<UpdateCard>(updater), target, &parent);
}

juce::String UpdateCard::mainButtonText(int state)
{
    switch (state)
    {
    case Updater::downloading: return "Downloading...";
    case Updater::handedOver: return "Open the installer again";
    case Updater::downloadFailed: return "Try again";
    default: return "Download and install";
    }
}

// Negative progress counts as 0, and so does NaN, because std::max returns its first argument when
// the comparison fails. 0.125 gives 12 and 0.375 gives 38.
juce::String UpdateCard::progressText(double progress)
{
    // Half to even, as the per cent figure is rounded elsewhere in the window.
    const double percent = std::nearbyint(std::max(0.0, progress) * 100.0);
    return "Downloading " + juce::String(static_cast<int>(percent)) + " %";
}

juce::Array<Updater::Change> UpdateCard::listFor(const Updater::Release& release)
{
    if (!release.changes.isEmpty() || release.notes.isEmpty())
        return release.changes;
    Updater::Change notes;
    notes.version = release.version;
    notes.date = release.date;
    notes.items.add(release.notes);
    return { notes };
}

void UpdateCard::refresh()
{
    const int state = updater.state();
    const auto text = mainButtonText(state);
    if (installButton.getButtonText() != text)
        installButton.setButtonText(text);
    installButton.setEnabled(state != Updater::downloading);
    skipButton.setVisible(state == Updater::releaseKnown || state == Updater::downloadFailed);
    if (state == Updater::downloading)
        startTimerHz(10);
    else
        stopTimer();
    // Called directly because new text can change the main button's width while the card's size,
    // which would otherwise trigger it, stays the same.
    resized();
    repaint();
}

void UpdateCard::changeListenerCallback(juce::ChangeBroadcaster*)
{
    refresh();
}

void UpdateCard::timerCallback()
{
    repaint();
}

void UpdateCard::close()
{
    // Outside a call-out box this does nothing. dismiss() posts a message instead of deleting the
    // box at once, so the click handler returns into a live card.
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}

void UpdateCard::paint(juce::Graphics& g)
{
    auto area = getLocalBounds().reduced(margin);
    const int width = area.getWidth();
    // Each call cuts a strip off the top of area, so the order of calls is the layout; a call
    // whose result is dropped is a gap.
    auto row = [&](int height) { return area.removeFromTop(height); };

    g.setFont(semiboldFont(10.5f));
    g.setColour(palette::colour(palette::accent));
    g.drawText("UPDATE", row(14), juce::Justification::centredLeft, false);
    row(4);
    g.setFont(semiboldFont(17.0f));
    g.setColour(palette::colour(palette::ink));
    g.drawText("Sorvane Voriz " + release.version, row(22), juce::Justification::centredLeft, true);
    g.setFont(sansFont(11.5f));
    g.setColour(palette::colour(palette::inkMuted));
    g.drawText(juce::String("You have ") + runningVersion +
                   (release.date.isNotEmpty() ? juce::String::fromUTF8(" \xc2\xb7 released ") + release.date
                                              : juce::String()),
               row(18), juce::Justification::centredLeft, true);
    row(8);
    if (listHeight >= 1)
    {
        const auto heading = row(16);
        g.setFont(semiboldFont(10.5f));
        g.setColour(palette::colour(palette::inkMuted));
        g.drawText("WHAT'S NEW", heading, juce::Justification::centredLeft, false);
        g.setColour(palette::colour(palette::lineFaint));
        g.fillRect(heading.getX(), heading.getBottom() - 1, width, 1);
    }

    auto status = getLocalBounds().reduced(margin).removeFromBottom(statusHeight);
    g.setFont(sansFont(11.5f));
    const int state = updater.state();
    if (state == Updater::downloading)
    {
        const auto bar = status.removeFromTop(4).toFloat();
        g.setColour(juce::Colour(barTrack));
        g.fillRoundedRectangle(bar, 2.0f);
        g.setColour(palette::colour(palette::accent));
        // At progress 0.5 a track 364 wide is filled for 182.
        g.fillRoundedRectangle(bar.withWidth(bar.getWidth() * static_cast<float>(std::max(0.0, updater.getProgress()))),
                               2.0f);
        status.removeFromTop(4);
        g.setColour(palette::colour(palette::inkMuted));
        g.drawText(progressText(updater.getProgress()), status, juce::Justification::centredLeft, true);
        return;
    }
    juce::String text = "Downloads the installer, checks it is ours, then opens it.";
    g.setColour(palette::colour(palette::inkMuted));
    if (state == Updater::downloadFailed)
    {
        text = updater.getError();
        g.setColour(juce::Colour(errorRed));
    }
    else if (state == Updater::handedOver)
        text = "The installer is open. If your DAW is open, quit it before the installer finishes.";
    g.drawFittedText(text, status, juce::Justification::centredLeft, 2);
}

void UpdateCard::resized()
{
    auto area = getLocalBounds().reduced(margin);
    const int width = area.getWidth();
    area.removeFromTop(headerHeight);
    if (listHeight > 0)
    {
        area.removeFromTop(whatsNewHeight);
        viewport.setBounds(area.removeFromTop(std::min(area.getHeight(), listHeight)).withWidth(width));
        area.removeFromTop(listGap);
    }
    else
        viewport.setBounds({});
    auto buttons = area.removeFromTop(std::min(area.getHeight(), buttonRowHeight));
    const int textWidth = static_cast<int>(semiboldFont(13.0f).getStringWidthFloat(installButton.getButtonText()));
    // Short text gives 138 + 32 = 170 of the 364. "Not now" then takes 84 at the right edge and
    // the skip button gets the 110 left, less than its 130, so it is the one that gives way.
    const int mainWidth = std::min(width, std::max(textWidth, 138) + 32);
    installButton.setBounds(buttons.removeFromLeft(mainWidth));
    notNowButton.setBounds(buttons.removeFromRight(std::min(width - mainWidth, 84)));
    skipButton.setBounds(buttons.removeFromRight(std::min(buttons.getWidth(), 130)));
}
