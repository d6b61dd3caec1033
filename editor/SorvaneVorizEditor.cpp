#include "editor/SorvaneVorizEditor.h"

#include "base/Folders.h"
#include "base/Settings.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/ShortcutText.h"
#include "updater/UpdateCard.h"
#include "updater/UpdateNotice.h"
#include "updater/Updater.h"

#include <algorithm>

namespace
{
constexpr int timerHz = 60;
constexpr int hearRadioGroup = 4711;

void noFocus(juce::Component& c)
{
    c.setWantsKeyboardFocus(false);
    c.setMouseClickGrabsKeyboardFocus(false);
}

bool hasNotes(const std::shared_ptr<const AnalysisResult>& result)
{
    return result != nullptr && !result->notes.empty();
}
} // namespace

SorvaneVorizEditor::SorvaneVorizEditor(TrackDoor& door)
    : juce::AudioProcessorEditor(door.audioProcessor()), ownTrack(door), shownTrack(&door), shownEditTrack(door)
{
    const auto values = shownTrack->currentValues();
    const bool fileMode = shownTrack->isFileMode();

    // 1. The models load while the user looks at the window: only asked
    //    for, never waited on.
    ownTrack.requestModels();

    // 2.
    setLookAndFeel(&look);

    // 3.
    for (juce::Component* c :
         { static_cast<juce::Component*>(&playButton), static_cast<juce::Component*>(&captureButton),
           static_cast<juce::Component*>(&transcribeButton), static_cast<juce::Component*>(&openButton) })
    {
        addAndMakeVisible(*c);
        noFocus(*c);
    }
    notesChip.setMouseClickGrabsKeyboardFocus(false);
    mixSlider.setMouseClickGrabsKeyboardFocus(false);
    rollView.setMouseClickGrabsKeyboardFocus(false);

    // 4. (The roll draws the live line once it is built.)

    // 5. Keys reach the window after a click on any control.
    setWantsKeyboardFocus(true);
    addMouseListener(this, true);

    // 6.
    addAndMakeVisible(rollView);
    addAndMakeVisible(notesChip);
    addAndMakeVisible(mixSlider);
    addAndMakeVisible(findBox);
    addAndMakeVisible(wordsButton);
    addAndMakeVisible(spectrumButton);
    addChildComponent(lyricsPanel);

    // 7. The find box.
    findBox.setFont(sansFont(13.0f));
    findBox.setIndents(30, 1);
    findBox.setBorder(juce::BorderSize<int>(0));
    findBox.setJustification(juce::Justification::centredLeft);
    findBox.setTextToShowWhenEmpty("Find words", juce::Colour(0xff666666));
    findBox.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    findBox.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    findBox.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    findBox.setColour(juce::TextEditor::shadowColourId, juce::Colours::transparentBlack);
    findBox.setColour(juce::TextEditor::textColourId, juce::Colour(0xffeeeeee));
    findBox.setColour(juce::TextEditor::highlightColourId, juce::Colour(0xff3a3a3a));
    findBox.setColour(juce::TextEditor::highlightedTextColourId, juce::Colour(0xffeeeeee));
    findBox.setColour(juce::CaretComponent::caretColourId, juce::Colour(0xffeeeeee));

    // 8. (The roll follows the playhead as the track says once it is built.)

    // 9.
    addChildComponent(overviewStrip);
    overviewStrip.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    overviewStrip.setTooltip("The whole take: click to go there, drag the frame to slide the view, its ends to "
                             "zoom; the wheel zooms, a double-click shows it all");
    addChildComponent(notice);
    addChildComponent(trackTabs);

    // 10.
    Instances::instance().removeListener(this);
    Instances::instance().addListener(this);

    // 11. Edited / Original: one of the two is on.
    for (auto* b : { &editedButton, &originalButton })
    {
        b->setClickingTogglesState(true);
        b->setRadioGroupId(hearRadioGroup);
        noFocus(*b);
        addAndMakeVisible(*b);
    }
    editedButton.setTooltip("Hear the edits");
    originalButton.setTooltip("Hear the take as it was sung (the edits are kept)");

    // 12.
    addChildComponent(stepPanel);
    stepPanel.setVisible(sidePanelState == 1);

    // 13.
    spectrumButton.setClickingTogglesState(true);
    spectrumButton.setTooltip("Under the notes: the voice's tone note by note, its harmonics or its envelope (drag "
                              "the top edge to size it; the ? explains it)");
    addChildComponent(spectrumStrip);
    addChildComponent(laneStrip);
    addChildComponent(helpCard);

    // 14.
    wordsButton.setClickingTogglesState(true);
    wordsButton.setConnectedEdges(juce::Button::ConnectedOnLeft);
    wordsButton.setTooltip("The words heard, beside the roll: click one to go to it");
    editsButton.setClickingTogglesState(true);
    editsButton.setConnectedEdges(juce::Button::ConnectedOnRight);
    editsButton.setToggleState(sidePanelState == 1, juce::dontSendNotification);
    editsButton.setTooltip("The edits beside the roll: the pitch, expression and tone of the selected notes, or of "
                           "all of them");
    addAndMakeVisible(editsButton);
    addChildComponent(toolPill);
    toolPill.setSize(150, 26);
    addChildComponent(notesPill);
    notesPill.setTooltip("The notes themselves: split, join, the words, the next one to check, how readily the "
                         "take is split");
    noFocus(notesPill);
    addChildComponent(notesCard);

    // 15. Popup menus and scroll bars of the whole window.
    look.setColour(juce::PopupMenu::backgroundColourId, juce::Colours::transparentBlack);
    look.setColour(juce::PopupMenu::textColourId, juce::Colour(0xffeeeeee));
    look.setColour(juce::PopupMenu::headerTextColourId, juce::Colour(0xff8a8a8a));
    look.setColour(juce::PopupMenu::highlightedBackgroundColourId, juce::Colour(0xff3a3a3a));
    look.setColour(juce::PopupMenu::highlightedTextColourId, juce::Colour(0xffffffff));
    look.setColour(juce::ScrollBar::thumbColourId, juce::Colour(0xff404040));
    look.setColour(juce::ScrollBar::trackColourId, juce::Colours::transparentBlack);
    look.setColour(juce::ScrollBar::backgroundColourId, juce::Colours::transparentBlack);

    // 16.
    captureButton.setTooltip("On until there are notes: what the track plays is kept and transcribed when playback "
                             "stops. Turn it on for one more pass (the edits follow the notes)");
    openButton.setButtonText(juce::String::fromUTF8("Open audio\xe2\x80\xa6"));
    addChildComponent(addButton);
    addButton.setButtonText("+ Add audio");
    addButton.setTooltip("Another file as a track of its own (or drop files on the window): a tab each, played "
                         "together, their notes faint behind each other's");
    noFocus(addButton);
    transcribeButton.setTooltip("Transcribe what was kept so far, without stopping the DAW");

    // 17.
    mixSlider.setTooltip("What you hear: the track, the guide (a voice singing the notes, in tune, with the "
                         "singer's vibrato and slides), or both");
    notesChip.setTooltip("Drag the notes into the DAW as a MIDI clip; the arrow saves a file and sets how they go "
                         "out");
    playButton.setTooltip("Play / pause (Space in the app; Shift+Space in a DAW, where Space is the DAW's)");

    // 18. (The wordmark is drawn by the header once its artwork is embedded;
    //     until then it stays empty and nothing is drawn in its place.)
    playButton.setComponentID("sorvane.play");

    // 19.
    addAndMakeVisible(keysButton);
    addChildComponent(keysSheet);
    keysButton.setTooltip("Keys and moves (?)");
    noFocus(keysButton);

    // 20. The settings sheet: always on top, hidden.
    settingsSheet = std::make_unique<Placeholder>("settings sheet");
    settingsSheet->setAlwaysOnTop(true);
    addChildComponent(*settingsSheet);

    // 21.
    addAndMakeVisible(gear);
    gear.setTooltip(shortcutText(juce::String::fromUTF8("Settings (\xe2\x8c\x98,)")));

    // 22.
    addAndMakeVisible(audioChip);
    audioChip.setMouseClickGrabsKeyboardFocus(false);
    audioChip.setTooltip("Drag the singing as edited into the DAW (drop it at the project's start), or save it from "
                         "the arrow");

    // 23. By mode.
    applyTrackValues(values);
    openButton.setVisible(fileMode);
    if (fileMode)
    {
        captureButton.setVisible(false);
        transcribeButton.setVisible(false);
    }
    else
    {
        playButton.setTooltip("Play / pause: through ARA the DAW plays from here; else the plugin plays the take "
                              "itself while the DAW stands");
        transcribeButton.setVisible(false);
    }
    helpCard.setAlwaysOnTop(true);

    // 24.
    ownTrack.setEditorRefresh([this] { analysisFinished(); });
    setResizable(true, true);
    setResizeLimits(960, 480, 3000, 2000);
    setSize(1100, 620);

    // 25.
    editModel.setTrack(&shownEditTrack);
    shownResult = shownTrack->currentResult();
    resized();
    pulse.refreshFromAnalysis();

    // 26.
    addChildComponent(updateNotice);
    noFocus(updateNotice);
    updateNotice.setColour(juce::TextButton::textColourOffId, juce::Colour(0xffd2cab8));

    // 27.-28. The Updater only takes the request here (its own thread makes
    //         it), and without an update address and key it asks nothing of
    //         the network at all.
    auto& updater = Updater::instance();
    updater.addChangeListener(this);
    updater.checkIfDue();
    updateNotice.setComponentID("sorvane.updateNotice");
    updateNotice.onClick = [this] { showUpdateCard(); };
    updateNoticeText();

    // 29.
    startTimerHz(timerHz);
}

SorvaneVorizEditor::~SorvaneVorizEditor()
{
    // Everything outside that points at this window goes before any member.
    releaseAudition();
    Updater::instance().removeChangeListener(this);
    Instances::instance().removeListener(this);
    solo = false; // (no track is silenced by this window yet)
    ownTrack.setEditorRefresh({});
    editModel.setTrack(nullptr);
    setLookAndFeel(nullptr);
}

void SorvaneVorizEditor::applyTrackValues(const ProjectValues& values)
{
    captureButton.getProperties().set("on", values.captureOn);
    spectrumButton.setToggleState(values.spectrumShown, juce::dontSendNotification);
    (shownTrack->playsOriginal() ? originalButton : editedButton).setToggleState(true, juce::dontSendNotification);
}

void SorvaneVorizEditor::releaseAudition()
{
    if (auditionedTrack != nullptr)
        auditionedTrack->endAudition();
    auditionedTrack = nullptr;
}

void SorvaneVorizEditor::closeSettings()
{
    if (settingsSheet != nullptr)
        settingsSheet->setVisible(false);
    gearOpen = false;
    gear.repaint();
}

void SorvaneVorizEditor::toggleSettings()
{
    showSettings(settingsSheet == nullptr || !settingsSheet->isVisible());
}

void SorvaneVorizEditor::showSettings(bool show)
{
    if (settingsSheet == nullptr)
        return;
    settingsSheet->setVisible(show);
    gearOpen = show;
    resized();
}

EditorLayoutInput SorvaneVorizEditor::layoutInput() const
{
    const auto values = shownTrack->currentValues();
    EditorLayoutInput in;
    in.width = getWidth();
    in.height = getHeight();
    in.playVisible = playButton.isVisible();
    in.captureVisible = captureButton.isVisible();
    in.transcribeVisible = transcribeButton.isVisible();
    in.openVisible = openButton.isVisible();
    in.addVisible = addButton.isVisible();
    in.openTextWidth = static_cast<int>(mediumFont(13.0f).getStringWidthFloat(openButton.getButtonText()));
    in.updateNoticeVisible = updateNotice.isVisible();
    in.updateNoticeTextWidth = static_cast<int>(mediumFont(12.0f).getStringWidthFloat(updateNotice.getButtonText()));
    in.tabsVisible = trackTabs.isVisible();
    in.sidePanel = sidePanelState;
    in.hasNotes = hasNotes(shownTrack->currentResult());
    in.spectrumShown = values.spectrumShown;
    in.stripHeight = values.stripHeight;
    in.settingsVisible = settingsSheet != nullptr && settingsSheet->isVisible();
    return in;
}

void SorvaneVorizEditor::resized()
{
    const auto l = layOutEditor(layoutInput());

    gear.setBounds(l.gear);
    keysButton.setBounds(l.keys);
    wordsButton.setBounds(l.words);
    editsButton.setBounds(l.edits);
    spectrumButton.setBounds(l.spectrum);
    originalButton.setBounds(l.original);
    editedButton.setBounds(l.edited);
    findBox.setBounds(l.find);
    if (updateNotice.isVisible())
        updateNotice.setBounds(l.updateNotice);

    playButton.setBounds(l.play);
    captureButton.setBounds(l.capture);
    transcribeButton.setBounds(l.transcribe);
    openButton.setBounds(l.open);
    addButton.setBounds(l.add);
    notesChip.setBounds(l.notesChip);
    audioChip.setBounds(l.audioChip);
    mixSlider.setBounds(l.mix);

    if (trackTabs.isVisible())
        trackTabs.setBounds(l.tabs);
    if (sidePanelState == 1)
        stepPanel.setBounds(l.sidePanel);
    else if (sidePanelState == 2)
        lyricsPanel.setBounds(l.sidePanel);
    overviewStrip.setVisible(l.overviewVisible);
    if (l.overviewVisible)
        overviewStrip.setBounds(l.overview);
    helpCard.setVisible(false);
    spectrumStrip.setVisible(l.spectrumVisible);
    if (l.spectrumVisible)
        spectrumStrip.setBounds(l.spectrumStrip);
    if (!l.settings.isEmpty())
        settingsSheet->setBounds(l.settings);
    rollView.setBounds(l.roll);
    if (notice.isVisible())
        pulse.placeNotice();
}

void SorvaneVorizEditor::paint(juce::Graphics& g)
{
    g.fillAll(palette::colour(palette::ground));
}

void SorvaneVorizEditor::mouseDown(const juce::MouseEvent&)
{
    // A click on any control hands the keys back to the window.
    if (isShowing() && !findBox.hasKeyboardFocus(false))
        grabKeyboardFocus();
}

bool SorvaneVorizEditor::keyPressed(const juce::KeyPress&)
{
    return false;
}

void SorvaneVorizEditor::focusOfChildComponentChanged(FocusChangeType)
{
    if (getWidth() != 0 && getHeight() != 0)
        repaint(0, 0, getWidth(), std::min(getHeight(), EditorLayout::headerHeight));
}

bool SorvaneVorizEditor::isInterestedInFileDrag(const juce::StringArray&)
{
    return false;
}

void SorvaneVorizEditor::filesDropped(const juce::StringArray&, int, int) {}

void SorvaneVorizEditor::timerCallback()
{
    pulse.tick();
}

void SorvaneVorizEditor::analysisFinished()
{
    shownResult = shownTrack->currentResult();
    resized();
    pulse.refreshFromAnalysis();
    repaint();
}

void SorvaneVorizEditor::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    if (source == &Updater::instance())
        updateNoticeText();
}

void SorvaneVorizEditor::updateNoticeText()
{
    const auto notice = updateNoticeFor(Updater::instance());
    const bool changed = updateNotice.getButtonText() != notice.text || updateNotice.isVisible() != notice.isVisible();
    if (updateNotice.getButtonText() != notice.text)
        updateNotice.setButtonText(notice.text);
    updateNotice.setTooltip(notice.tooltip);
    updateNotice.setVisible(notice.isVisible());
    if (changed)
        resized();
}

void SorvaneVorizEditor::showUpdateCard()
{
    if (!updateNotice.isVisible())
        return;
    UpdateCard::show(*this, updateNotice.getBounds());
}

void SorvaneVorizEditor::instancesChanged() {}

void SorvaneVorizEditor::instanceRemoved(SorvaneVorizProcessor*)
{
    // The window holds no other track than its own yet, which outlives it.
}
