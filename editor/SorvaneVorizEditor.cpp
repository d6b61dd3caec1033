#include "editor/SorvaneVorizEditor.h"

#include "editor/EditPanelBody.h"

#include "base/Folders.h"
#include "editor/WordModel.h"
#include "base/Settings.h"
#include "editor/ScaleEditor.h"
#include "editor/ToneCardWiring.h"
#include "editor/WindowReadout.h"
#include "editor/Wordmark.h"
#include "render/RetunerCore.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/ShortcutText.h"
#include "updater/ProcessRunner.h"
#include "editor/update/UpdateCard.h"
#include "editor/update/UpdateNotice.h"
#include "updater/Updater.h"
#include "views/WordsOnNotes.h"

#include <algorithm>

namespace
{
constexpr int timerHz = 60;
constexpr int hearRadioGroup = 4711;
// The tool pill's place over the roll's top-left corner (the "Notes" pill
// beside it): the roll fits its notes below them.
constexpr int pillX = 66, pillY = 34, pillWidth = 150, pillHeight = 26;
constexpr int pillClearance = 4;

void noFocus(juce::Component& c)
{
    c.setWantsKeyboardFocus(false);
    c.setMouseClickGrabsKeyboardFocus(false);
}

bool hasNotes(const std::shared_ptr<const AnalysisResult>& result)
{
    return result != nullptr && !result->notes.empty();
}

/** The strip gets the result with its lowest and highest key. */
void showInOverview(Overview& strip, const std::shared_ptr<const AnalysisResult>& result)
{
    int low = 127, high = 0;
    if (result != nullptr)
        for (const auto& n : result->notes)
        {
            low = std::min(low, static_cast<int>(n.key));
            high = std::max(high, static_cast<int>(n.key));
        }
    strip.setResult(result, low, high);
    strip.repaint();
}
} // namespace

SorvaneVorizEditor::SorvaneVorizEditor(TrackDoor& door)
    : juce::AudioProcessorEditor(door.audioProcessor()), ownTrack(door), shownTrack(&door),
      shownEditTrack(std::make_unique<DoorEditTrack>(door))
{
    const auto values = shownTrack->currentValues();
    const bool fileMode = shownTrack->isFileMode();

    // The models load while the user looks at the window: only asked for,
    // never waited on.
    ownTrack.requestModels();
    setLookAndFeel(&look);

    addHeaderButtons();
    addRollAndControls();
    buildOverviewStrip();
    buildTrackTabs();
    dialogs = std::make_unique<JuceDialogs>(this);
    // Told when the other instances come and go (listed once only).
    Instances::instance().removeListener(this);
    Instances::instance().addListener(this);
    buildHearButtons();
    buildStepPanel();
    buildStripsAndWords(values);
    buildSideButtonsAndPills();
    styleMenusAndScrollBars();
    setHeaderTexts();
    buildKeysSheet();
    buildSettingsSheet();
    buildGearAndAudioChip();
    wireHeaderCallbacks();
    // By mode, once every widget is there: the mode hides some of them and
    // changes the roll's empty text.
    showByMode(values, fileMode);
    sizeWindow();
    // The first take is shown at the window's size, so it is fitted into the
    // roll as the user will see it.
    showFirstTake();
    buildUpdateNotice();
    areaTracks.refreshTrackTabs();
    wireScaleChip();
    resized();
    wireFileButtons();
    // Last: nothing ticks before every widget and callback is in place.
    startTimerHz(timerHz);
}

void SorvaneVorizEditor::addHeaderButtons()
{
    for (juce::Component* c :
         { static_cast<juce::Component*>(&playButton), static_cast<juce::Component*>(&captureButton),
           static_cast<juce::Component*>(&transcribeButton), static_cast<juce::Component*>(&openButton) })
    {
        addAndMakeVisible(*c);
        noFocus(*c);
    }
    mixSlider.setMouseClickGrabsKeyboardFocus(false);
    rollView.setMouseClickGrabsKeyboardFocus(false);
}

void SorvaneVorizEditor::addRollAndControls()
{
    // The roll, fed from the shown track (feedRoll) at every tick.
    rollView.setName("roll");

    // Keys reach the window after a click on any control.
    setWantsKeyboardFocus(true);
    addMouseListener(this, true);

    addAndMakeVisible(rollView);
    addAndMakeVisible(areaHeader.notesChip());
    addAndMakeVisible(mixSlider);
    addAndMakeVisible(areaFind.box());
    addAndMakeVisible(wordsButton);
    addAndMakeVisible(spectrumButton);
    addChildComponent(lyricsPanel);
}

void SorvaneVorizEditor::buildOverviewStrip()
{
    addChildComponent(overviewStrip);
    overviewStrip.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    overviewStrip.setTooltip("The whole take: click to go there, drag the frame to slide the view, its ends to "
                             "zoom; the wheel zooms, a double-click shows it all");
    {
        // The strip steers the roll; what it moves, the strips under the
        // roll follow at once.
        auto& roll = overviewStrip.roll;
        roll.setVisibleRange = [this](double start, double end) { rollView.setVisibleRange(start, end); };
        roll.fitAll = [this] { rollView.fitAll(); };
        roll.zoomTime = [this](double factor, int anchor) { rollView.zoomTime(factor, static_cast<float>(anchor)); };
        rollView.onViewChanged = [this] { rollViewChanged(); };
    }
}

void SorvaneVorizEditor::buildTrackTabs()
{
    addChildComponent(areaHeader.notice());
    addChildComponent(areaTracks.tabs());
}

void SorvaneVorizEditor::buildHearButtons()
{
    // Edited / Original: one of the two is on.
    for (auto* b : { &editedButton, &originalButton })
    {
        b->setClickingTogglesState(true);
        b->setRadioGroupId(hearRadioGroup);
        noFocus(*b);
        addAndMakeVisible(*b);
    }
    editedButton.setTooltip("Hear the edits");
    // Each button's toggle has flipped when its click arrives.
    editedButton.onClick = [this] { shownTrack->setPlaysOriginal(!editedButton.getToggleState()); };
    originalButton.onClick = [this] { shownTrack->setPlaysOriginal(originalButton.getToggleState()); };
    originalButton.setTooltip("Hear the take as it was sung (the edits are kept)");
}

void SorvaneVorizEditor::buildStepPanel()
{
    addChildComponent(stepPanel);
    stepPanel.setVisible(sidePanelState == 1);
    wireStepPanel();
    wireRoll();
}

void SorvaneVorizEditor::buildStripsAndWords(const ProjectValues& values)
{
    spectrumButton.setClickingTogglesState(true);
    spectrumButton.setTooltip("Under the notes: the voice's tone note by note, its harmonics or its envelope (drag "
                              "the top edge to size it; the ? explains it)");
    addChildComponent(spectrumStrip);
    addChildComponent(laneStrip);
    addChildComponent(helpCard);
    // The strips under the roll and the words panel (one block).
    {
        showToneCardIn(spectrumStrip, laneMeasures);
        spectrumStrip.envelopeView = values.spectrumView;
        spectrumStrip.onShow = [this](bool envelope) {
            auto v = shownTrack->currentValues();
            v.spectrumView = envelope;
            shownTrack->setValues(v);
        };
        const auto setStripHeight = [this](int wanted) {
            const int cap =
                std::max((rollView.getHeight() + laneStrip.getHeight() + spectrumStrip.getHeight()) * 6 / 10, 96);
            auto v = shownTrack->currentValues();
            v.stripHeight = wanted < 96 ? 96 : std::min(wanted, cap);
            shownTrack->setValues(v);
            resized();
        };
        spectrumStrip.onHeight = [this, setStripHeight](int h) { setStripHeight(h + laneStrip.getHeight()); };
        laneStrip.onHeightChanged = setStripHeight;
        laneStrip.areaHeight = [this] { return laneStrip.getHeight() + spectrumStrip.getHeight(); };
        laneStrip.onRepaint = [this] { spectrumStrip.repaint(); };
        spectrumStrip.onHelp = [this](const juce::String& title, const juce::String& text,
                                      juce::Rectangle<int> area) { showHelpCard(title, text, area); };
        // The lanes' names and their "?" explain themselves with the strip's texts.
        laneStrip.onHelp = [this](int type, juce::Rectangle<int> area) {
            showHelpCard(SpectrumStrip::helpTitle(type, false), SpectrumStrip::helpBody(type, false),
                         spectrumStrip.getLocalArea(&laneStrip, area));
        };
        spectrumButton.onClick = [this] {
            auto v = shownTrack->currentValues();
            v.spectrumShown = spectrumButton.getToggleState();
            shownTrack->setValues(v);
            resized();
        };
        lyricsPanel.setName("words panel");
        lyricsPanel.onWord = [this](int i) {
            if (i < 0 || static_cast<size_t>(i) >= words.size())
                return;
            rollView.showNote(words[static_cast<size_t>(i)].note);
            // Only the app's transport goes to the word; a DAW's playhead is the DAW's.
            if (shownTrack->isFileMode())
                (shownTrack->isAddedFileTrack() ? ownTrack : *shownTrack)
                    .seekTo(std::max(words[static_cast<size_t>(i)].start, 0.0));
        };
        // Each toggle has just flipped when its click arrives.
        wordsButton.onClick = [this] {
            setSidePanel(wordsButton.getToggleState() ? 2 : (sidePanelState == 2 ? 0 : sidePanelState), true);
        };
        editsButton.onClick = [this] { setSidePanel(editsButton.getToggleState() ? 1 : 0, false); };
    }
}

void SorvaneVorizEditor::buildSideButtonsAndPills()
{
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
    toolPill.setSize(pillWidth, pillHeight);
    rollView.geometry().setControlsFoot(static_cast<float>(pillY + pillHeight + pillClearance));
    addChildComponent(notesPill);
    notesPill.setTooltip("The notes themselves: split, join, the words, the next one to check, how readily the "
                         "take is split");
    noFocus(notesPill);
    addChildComponent(stepPanel.notesCard());
    // What the user opened lies over a notice over the roll, whatever the
    // order the two were last placed in.
    stepPanel.notesCard().setAlwaysOnTop(true);
    // The guides and the tests find the window's areas by these names.
    stepPanel.setName("step panel");
    toolPill.setName("tool pill");
    notesPill.setName("Notes pill");
    spectrumStrip.setName("spectrum strip");
    laneStrip.setName("lane strip");
    stepPanel.notesCard().setName("notes card");
}

void SorvaneVorizEditor::styleMenusAndScrollBars()
{
    // Popup menus and scroll bars of the whole window.
    look.setColour(juce::PopupMenu::backgroundColourId, palette::colour(palette::clear));
    look.setColour(juce::PopupMenu::textColourId, palette::colour(palette::ink));
    look.setColour(juce::PopupMenu::headerTextColourId, palette::colour(palette::inkDim));
    look.setColour(juce::PopupMenu::highlightedBackgroundColourId, palette::colour(palette::raisedHot));
    look.setColour(juce::PopupMenu::highlightedTextColourId, palette::colour(palette::inkHot));
    look.setColour(juce::ScrollBar::thumbColourId, palette::colour(palette::line));
    look.setColour(juce::ScrollBar::trackColourId, palette::colour(palette::clear));
    look.setColour(juce::ScrollBar::backgroundColourId, palette::colour(palette::clear));
}

void SorvaneVorizEditor::setHeaderTexts()
{
    captureButton.setTooltip("On until there are notes: what the track plays is kept and transcribed when playback "
                             "stops. Turn it on for one more pass (the edits follow the notes)");
    openButton.setButtonText(juce::String::fromUTF8("Open audio\xe2\x80\xa6"));
    addChildComponent(addButton);
    addButton.setButtonText("+ Add audio");
    addButton.setTooltip("Another file as a track of its own (or drop files on the window): a tab each, played "
                         "together, their notes faint behind each other's");
    noFocus(addButton);
    transcribeButton.setTooltip("Transcribe what was kept so far, without stopping the DAW");

    mixSlider.setTooltip("What you hear: the track, the guide (a voice singing the notes, in tune, with the "
                         "singer's vibrato and slides), or both");
    playButton.setTooltip("Play / pause (Space in the app; Shift+Space in a DAW, where Space is the DAW's)");

    wordmark = makeWordmark();
    playButton.setComponentID("sorvane.play");
}

void SorvaneVorizEditor::buildKeysSheet()
{
    addAndMakeVisible(keysButton);
    addChildComponent(keysSheet);
    keysButton.setTooltip("Keys and moves (?)");
    noFocus(keysButton);
    keysSheet.setName("keys sheet");
    keysSheet.onClose = [this] { hideShortcutSheet(); };
    keysButton.onClick = [this] { toggleShortcutSheet(); };
}

void SorvaneVorizEditor::buildSettingsSheet()
{
    // The settings sheet: always on top, hidden.
    {
        SettingsSheet::Services services;
        services.updateSite = Updater::Config::fromBuild().webDomain;
        services.openAddress = [](const juce::String& address) { return startDetached({ "xdg-open", address }); };
        services.wordModelNote = [] { return missingWordModelLine(modelsFolder()); };
        services.inApp = [this] { return shownTrack->isFileMode(); };
        auto callbacks =
            sheetCallbacks.callbacks([this](bool on) { followPlayheadChanged(on); }, [this] { gridSettingsChanged(); });
        settingsSheet = std::make_unique<SettingsSheet>(std::move(callbacks), std::move(services));
        settingsSheet->setName("settings sheet");
        settingsSheet->onClose = [this] { closeSettings(); };
        addChildComponent(*settingsSheet);
    }
}

void SorvaneVorizEditor::buildGearAndAudioChip()
{
    addAndMakeVisible(gear);
    gear.setTooltip(shortcutText(juce::String::fromUTF8("Settings (\xe2\x8c\x98,)")));

    addAndMakeVisible(areaHeader.audioChip());
}

void SorvaneVorizEditor::wireHeaderCallbacks()
{
    // The bottom row's widgets: their callbacks (the chips are the header
    // area's).
    playButton.onClick = [this] { togglePlay(); };
    captureButton.onClick = [this] { toggleCapture(); };
    transcribeButton.onClick = [this] { transcribeNow(); };
    mixSlider.onChange = [this](float mix) { setMix(mix); };
    gear.onClick = [this] { toggleSettings(); };
}

void SorvaneVorizEditor::showByMode(const ProjectValues& values, bool fileMode)
{
    applyTrackValues(values);
    openButton.setVisible(fileMode);
    // (In a DAW the timer gives the roll the lines for the host at hand.)
    const juce::String formats = "wav, aiff, flac, mp3, m4a";
    if (fileMode)
    {
        captureButton.setVisible(false);
        transcribeButton.setVisible(false);
        rollView.setEmptyText("Drop an audio file here, or open one", formats);
    }
    else
    {
        playButton.setTooltip("Play / pause: through ARA the DAW plays from here; else the plugin plays the take "
                              "itself while the DAW stands");
        transcribeButton.setVisible(false);
        rollView.setEmptyText("Play the track in your DAW", formats);
    }
    helpCard.setAlwaysOnTop(true);
}

void SorvaneVorizEditor::sizeWindow()
{
    ownTrack.setEditorRefresh([this] { analysisFinished(); });
    setResizable(true, true);
    setResizeLimits(960, 480, 3000, 2000);
    firstSize.open(*this, { 960, 480 }, { 1100, 620 });
}

bool SorvaneVorizEditor::keepSmallestSize()
{
    // A host may size the window below its limits without asking them
    // (Ardour's X11 view hands it whatever its own window was given, and a
    // window manager that ignores the least size the host asks for lets its
    // window be made smaller): the window then keeps its smallest size and
    // the host's frame shows part of it. Nothing is laid out below the size
    // the layout is made for.
    const auto* limits = getConstrainer();
    if (limits == nullptr)
        return false;
    const int width = std::max(getWidth(), limits->getMinimumWidth());
    const int height = std::max(getHeight(), limits->getMinimumHeight());
    if (width == getWidth() && height == getHeight())
        return false;
    setSize(width, height);
    return true;
}

void SorvaneVorizEditor::showFirstTake()
{
    shownResult = shownTrack->currentResult();
    showInOverview(overviewStrip, shownResult);
    resized();
    feedRoll();
    pulse.refreshFromAnalysis();
}

void SorvaneVorizEditor::buildUpdateNotice()
{
    addChildComponent(areaHeader.updateNotice());

    // The Updater only takes the request here (its own thread makes it),
    // and without an update address and key it asks nothing of the network
    // at all.
    auto& updater = Updater::instance();
    updater.addChangeListener(this);
    updater.checkIfDue();
    areaHeader.updateNoticeText();
}

void SorvaneVorizEditor::wireScaleChip()
{
    // Scale and key: the step panel's scale chip opens the scale menu.
    stepPanel.onScaleMenu = [this] { showScaleMenu(); };
    stepPanel.onUseTakeKey = [this] { useTakeKey(); };
    refreshScaleChip();
}

void SorvaneVorizEditor::wireFileButtons()
{
    // The audio buttons' callbacks.
    openButton.onClick = [this] { areaDrops.openFile(); };
    addButton.onClick = [this] { areaDrops.addAudio(); };
}

SorvaneVorizEditor::~SorvaneVorizEditor()
{
    // Everything outside that points at this window goes before any member.
    releaseAudition();
    Updater::instance().removeChangeListener(this);
    Instances::instance().removeListener(this);
    // A closed window leaves no track quiet for a Solo nobody can see, and
    // no dialog open in it: they answer as cancelled while the window is
    // still whole.
    areaTracks.windowClosing();
    sessions.reset(); // they speak to the dialogs
    dialogs.reset();
    ownTrack.setEditorRefresh({});
    editModel.setTrack(nullptr);
    setLookAndFeel(nullptr);
}

void SorvaneVorizEditor::applyTrackValues(const ProjectValues& values)
{
    captureButton.setToggleState(values.captureOn, juce::dontSendNotification);
    mixSlider.setValueQuietly(values.mix);
    spectrumButton.setToggleState(values.spectrumShown, juce::dontSendNotification);
    (shownTrack->playsOriginal() ? originalButton : editedButton).setToggleState(true, juce::dontSendNotification);
}

void SorvaneVorizEditor::auditionNote(int note, double cents)
{
    editModel.auditionNote(note, cents);
    // Kept whether or not the note was one the audition holds: letting go of
    // a note that never sounded is harmless.
    auditionedTrack = shownTrack;
}

void SorvaneVorizEditor::auditionEnded()
{
    releaseAudition();
}

void SorvaneVorizEditor::releaseAudition()
{
    if (auditionedTrack == nullptr)
        return;
    // A track that left the window is not touched (it may be on its way out).
    const auto all = areaTracks.tracks();
    if (std::find(all.begin(), all.end(), auditionedTrack) != all.end())
        auditionedTrack->endAudition();
    auditionedTrack = nullptr;
}

void SorvaneVorizEditor::showHelpCard(const juce::String& title, const juce::String& text,
                                      juce::Rectangle<int> area)
{
    if (title.isEmpty())
    {
        helpCard.setVisible(false);
        return;
    }
    helpCard.show(title, text, getLocalArea(&spectrumStrip, area));
}

void SorvaneVorizEditor::closeSettings()
{
    if (settingsSheet != nullptr)
        settingsSheet->setVisible(false);
    gearOpen = false;
    gear.open = false;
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
    if (show)
    {
        hideShortcutSheet();
        settingsSheet->setBounds(getLocalBounds());
        settingsSheet->refresh();
        // The user sees the settings as they are now: a notice that a
        // settings file was set aside has been read.
        Settings::instance().acknowledgeSetAside();
    }
    settingsSheet->setVisible(show);
    gearOpen = show;
    gear.open = show;
    gear.repaint();
    if (show)
        settingsSheet->toFront(false);
    resized();
}

void SorvaneVorizEditor::showShortcutSheet()
{
    keysSheet.setBounds(getLocalBounds());
    keysSheet.setVisible(true);
    keysSheet.toFront(false);
}

void SorvaneVorizEditor::toggleShortcutSheet()
{
    if (keysSheet.isVisible())
        hideShortcutSheet();
    else
        showShortcutSheet();
}

void SorvaneVorizEditor::hideShortcutSheet()
{
    keysSheet.setVisible(false);
}

void SorvaneVorizEditor::showGuideAt(int step)
{
    showShortcutSheet();
    keysSheet.showStepSection(step);
}

void SorvaneVorizEditor::gridSettingsChanged()
{
    // The roll's grid, ruler and snaps take the new bars now, not at the next
    // change of the track's tempo log.
    feedRollGrid();
    resized();
    repaint();
}

void SorvaneVorizEditor::followPlayheadChanged(bool on)
{
    sheetCallbacks.setFollowPlayhead(on);
    if (settingsSheet != nullptr && settingsSheet->isVisible())
        settingsSheet->refresh();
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
    const auto& updateNotice = areaHeader.updateNotice();
    in.updateNoticeVisible = updateNotice.isVisible();
    in.updateNoticeTextWidth = static_cast<int>(mediumFont(12.0f).getStringWidthFloat(updateNotice.getButtonText()));
    in.tabsVisible = areaTracks.tabs().isVisible();
    in.sidePanel = sidePanelState;
    in.hasNotes = hasNotes(shownTrack->currentResult());
    in.spectrumShown = values.spectrumShown;
    in.stripHeight = values.stripHeight;
    in.allLanes = LaneStrip::allLanesOn();
    in.settingsVisible = settingsSheet != nullptr && settingsSheet->isVisible();
    return in;
}

void SorvaneVorizEditor::resized()
{
    // (Laid out by the resize this asks for.)
    if (keepSmallestSize())
        return;
    const auto l = layOutEditor(layoutInput());

    gear.setBounds(l.gear);
    keysButton.setBounds(l.keys);
    wordsButton.setBounds(l.words);
    editsButton.setBounds(l.edits);
    spectrumButton.setBounds(l.spectrum);
    originalButton.setBounds(l.original);
    editedButton.setBounds(l.edited);
    areaFind.box().setBounds(l.find);
    if (auto& updateNotice = areaHeader.updateNotice(); updateNotice.isVisible())
        updateNotice.setBounds(l.updateNotice);

    playButton.setBounds(l.play);
    captureButton.setBounds(l.capture);
    transcribeButton.setBounds(l.transcribe);
    openButton.setBounds(l.open);
    addButton.setBounds(l.add);
    areaHeader.notesChip().setBounds(l.notesChip);
    areaHeader.audioChip().setBounds(l.audioChip);
    mixSlider.setBounds(l.mix);

    if (areaTracks.tabs().isVisible())
        areaTracks.tabs().setBounds(l.tabs);
    if (sidePanelState == 1)
        stepPanel.setBounds(l.sidePanel);
    else if (sidePanelState == 2)
        lyricsPanel.setBounds(l.sidePanel);
    overviewStrip.setVisible(l.overviewVisible);
    if (l.overviewVisible)
        overviewStrip.setBounds(l.overview);
    helpCard.setVisible(false);
    spectrumStrip.setVisible(l.spectrumVisible);
    laneStrip.setVisible(l.spectrumVisible);
    if (l.spectrumVisible)
    {
        laneStrip.setBounds(l.lanes);
        spectrumStrip.setBounds(l.spectrumStrip);
    }
    if (!l.settings.isEmpty())
        settingsSheet->setBounds(l.settings);
    rollView.setBounds(l.roll);
    if (areaHeader.notice().isVisible())
        areaHeader.placeNotice();
    areaTracks.followMixButton();
    // The open help sheet follows the window's size (it lays itself out again).
    if (keysSheet.isVisible())
        keysSheet.setBounds(getLocalBounds());
    refreshForSelection();
    // The strips follow the roll's new width at once, not a tick later.
    if (lanesShown)
        refreshLanes();
}

void SorvaneVorizEditor::paint(juce::Graphics& g)
{
    paintHeader(g, headerInput());
    areaHeader.statusLine().paint(g, { 0, getHeight() - std::min(getHeight(), EditorLayout::statusHeight), getWidth(),
                                       std::min(getHeight(), EditorLayout::statusHeight) });
}

HeaderInput SorvaneVorizEditor::headerInput() const
{
    HeaderInput in;
    in.width = getWidth();
    in.height = getHeight();
    in.held = shownTrack->currentResult();
    in.result = in.held.get();
    in.fileMode = shownTrack->isFileMode();
    in.dawTrackName = shownTrack->getTrackName();
    if (in.fileMode)
        in.openedFile = juce::File::createFileWithoutCheckingPath(shownTrack->openedFilePath()).getFileName();
    in.statusText = areaHeader.statusText();
    in.busy = areaHeader.progress().busy;
    in.progress = areaHeader.progress().notes;
    in.wordsProgress = areaHeader.progress().words;
    in.edited = editedButton.getBounds();
    in.original = originalButton.getBounds();
    in.editedEnabled = editedButton.isEnabled();
    in.find = areaFind.box().getBounds();
    in.findFocused = areaFind.box().hasKeyboardFocus(true);
    in.findText = areaFind.box().getText();
    in.findMatches = static_cast<int>(areaFind.matches().size());
    in.findCurrent = std::max(areaFind.current(), 0);
    in.wordmark = wordmark.get();
    return in;
}

void SorvaneVorizEditor::togglePlay()
{
    // The transport owner: the window's own processor when the shown track
    // is one of its file tracks.
    (shownTrack->isAddedFileTrack() ? ownTrack : *shownTrack).togglePlayback();
}

void SorvaneVorizEditor::toggleCapture()
{
    auto values = shownTrack->currentValues();
    values.captureOn = captureButton.getToggleState();
    shownTrack->setValues(values);
}

void SorvaneVorizEditor::transcribeNow()
{
    shownTrack->transcribe();
}

void SorvaneVorizEditor::setMix(float mix)
{
    auto values = shownTrack->currentValues();
    values.mix = mix;
    shownTrack->setValues(values);
}

void SorvaneVorizEditor::mouseDown(const juce::MouseEvent& e)
{
    // A click on any control hands the keys back to the window, also from the
    // find box after a search (a click into a text field, such as a value
    // row's or the find box itself, keeps them there).
    if (dynamic_cast<juce::TextEditor*>(e.eventComponent) != nullptr)
        return;
    if (isShowing() && !hasKeyboardFocus(false))
        grabKeyboardFocus();
}

void SorvaneVorizEditor::focusOfChildComponentChanged(FocusChangeType)
{
    if (getWidth() != 0 && getHeight() != 0)
        repaint(0, 0, getWidth(), std::min(getHeight(), EditorLayout::headerHeight));
}

void SorvaneVorizEditor::timerCallback()
{
    pulse.tick();
    windowreadout::afterTick(*this, ownTrack);
}

TrackArea::Window SorvaneVorizEditor::trackAreaWindow()
{
    TrackArea::Window window { .component = *this, .ownTrack = ownTrack };
    window.shownTrack = [this] { return shownTrack; };
    window.dialogs = [this]() -> Dialogs& { return *dialogs; };
    window.leaveShown = [this](TrackArea::TrackView* saved) { leaveShownTrack(saved); };
    window.arriveAt = [this](TrackDoor& target, TrackArea::TrackView* kept) { arriveAtTrack(target, kept); };
    window.takeAnalysisAfresh = [this] {
        shownResult = nullptr;
        refreshFromAnalysis();
    };
    window.showNotesBehind = [this](const std::vector<OtherTrackNote>& notes) { rollView.setNotesBehind(notes); };
    window.layout = [this] { resized(); };
    return window;
}

MatchArea::Window SorvaneVorizEditor::matchAreaWindow()
{
    return { .component = *this,
             .look = look,
             .shownTrack = [this]() -> TrackDoor& { return *shownTrack; },
             .edits = editModel,
             .panel = stepPanel,
             .tracks = areaTracks,
             .roll = rollView };
}

HarmonyArea::Window SorvaneVorizEditor::harmonyAreaWindow()
{
    HarmonyArea::Window w { .look = look,
                            .shownTrack = [this]() -> TrackDoor& { return *shownTrack; },
                            .edits = editModel,
                            .panel = stepPanel,
                            .roll = rollView,
                            .voicesCounted = {},
                            .component = *this,
                            .nameTrack = [this](TrackDoor& t) { return nameForLater(t); } };
    // The drag chip drags harmonies only while there are some.
    w.voicesCounted = [this](size_t voices) { areaHeader.voicesCounted(voices); };
    return w;
}

juce::Rectangle<int> SorvaneVorizEditor::pillsOverRoll() const
{
    // (Where the pills stand, from the roll's place: a layout places the
    // notice before the pills.)
    const auto roll = rollView.getBounds();
    return hasNotes(editModel.shownResult()) ? ToolPill::placeOver(roll).getUnion(ToolPill::notesPillOver(roll))
                                             : juce::Rectangle<int>();
}

std::function<TrackDoor*()> SorvaneVorizEditor::nameForLater(TrackDoor& track)
{
    // (Called only while the window lives: its callers end with it.)
    return [this, named = areaTracks.nameTrack(&track)] { return areaTracks.namedTrack(named); };
}

HeaderArea::Window SorvaneVorizEditor::headerAreaWindow()
{
    return { .component = *this,
             .ownTrack = ownTrack,
             .shownTrack = [this]() -> TrackDoor& { return *shownTrack; },
             .tracks = [this] { return areaTracks.tracks(); },
             .trackName = [this](TrackDoor* t, int index) { return areaTracks.trackName(t, index); },
             .nameTrack = [this](TrackDoor& t) { return nameForLater(t); },
             .dialogs = [this] { return dialogs.get(); },
             .roll = rollView,
             .clearOverRoll = [this] { return pillsOverRoll(); },
             .layout = [this] { resized(); },
             .repaint = [this](juce::Component& c, juce::Rectangle<int> area) { pulse.repaint(c, area); },
             .repaintHeader = [this] { pulse.repaintHeader(); },
             // Only onto the track still shown: the mute is one undo step of
             // the shown track's history.
             .muteHarmonies = [this](TrackDoor& t) {
                 if (&t == shownTrack)
                     muteHarmoniesAnswered(1);
             } };
}

void SorvaneVorizEditor::leaveShownTrack(TrackArea::TrackView* saved)
{
    releaseAudition();
    if (saved != nullptr)
    {
        saved->result = shownResult;
        saved->selection = editModel.selection();
        saved->panelResultId = panelResultId;
        saved->rollView = rollView.keptView();
        saved->rollTake = rollView.result();
    }
    editModel.setSelection({});
    // A message flashed about the other track's notes is not about these.
    rollView.clearFlash();
}

void SorvaneVorizEditor::arriveAtTrack(TrackDoor& target, TrackArea::TrackView* kept)
{
    shownTrack = &target;
    // The edit model follows the shown track (its edits, history and result).
    auto editTrack = std::make_unique<DoorEditTrack>(target);
    editModel.setTrack(editTrack.get());
    shownEditTrack = std::move(editTrack);

    std::vector<int> keptSelection;
    if (kept != nullptr)
    {
        shownResult = kept->result;
        panelResultId = kept->panelResultId;
        keptSelection = std::move(kept->selection);
    }
    else
    {
        shownResult = nullptr;
        const auto result = target.currentResult();
        // Arriving on a track never resets the step panel's step.
        panelResultId = result != nullptr ? result->id : 0;
    }
    const auto restored = shownResult;
    refreshFromAnalysis();
    showArrivedTrackInRoll(kept);
    // The selection kept comes back while the track still shows the same
    // transcription, also as a new result (its pictures drawn while another
    // track was shown): only the very result it was made on brought it back,
    // and the user's next arrow key raised nothing.
    if (restored != nullptr)
        editModel.setSelection(selectionStillThere(restored.get(), target.currentResult().get(), keptSelection));

    applyTrackValues(target.currentValues());
    // An open settings sheet shows the project values of the track now shown.
    if (settingsSheet != nullptr && settingsSheet->isVisible())
        settingsSheet->refresh();
}

void SorvaneVorizEditor::refreshFromAnalysis()
{
    // Another transcription replaces the view; the selection it had indexed
    // other notes. The same transcription again (its pictures drawn, its
    // words found) keeps it: the edit model keeps it on the notes still
    // there. (Let go at every new result, a file track's selection went
    // when its pictures arrived, under the user's hand.)
    const auto current = shownTrack->currentResult();
    if (current != shownResult)
    {
        const bool sameTranscription = current != nullptr && shownResult != nullptr && current->id == shownResult->id;
        shownResult = current;
        if (!sameTranscription)
            editModel.setSelection({});
    }
    showResultInOverview();
    pulse.refreshFromAnalysis();
}

void SorvaneVorizEditor::instancesChanged()
{
    areaTracks.instancesChanged();
}

void SorvaneVorizEditor::instanceRemoved(SorvaneVorizProcessor* p)
{
    // `p` may already be gone: it is compared, never read.
    TrackDoor* gone = trackDoorOf(p);
    if (auditionedTrack == gone)
        auditionedTrack = nullptr; // its audition went with it
    areaTracks.trackGone(gone);
}

EditorTimer::Parts SorvaneVorizEditor::timerParts()
{
    EditorTimer::Parts parts { .window = *this,
                               .ownTrack = ownTrack,
                               .shownTrack = [this]() -> TrackDoor& { return *shownTrack; },
                               .roll = rollView,
                               .edits = editModel,
                               .openButton = openButton,
                               .transcribeButton = transcribeButton,
                               .addButton = addButton,
                               .editedButton = editedButton,
                               .originalButton = originalButton,
                               .playButton = playButton,
                               .captureButton = captureButton,
                               .mixSlider = mixSlider };
    parts.layout = [this] { resized(); };
    parts.followHarmonies = [this](const TickSnapshot& s) {
        areaHarmonies.follow(s);
        areaMatch.refresh();
    };
    parts.followStepPanel = [this] {
        if (toolPill.isVisible() != hasNotes(editModel.shownResult()) || stepPanel.isVisible())
            refreshForSelection();
    };
    parts.refreshForSelection = [this] { refreshForSelection(); };
    parts.followScale = [this] { refreshScaleChip(); };
    parts.followBarGrid = [this] { feedRollGrid(); };
    parts.takeOtherAnalysis = [this] {
        refreshFromAnalysis();
        resized();
        repaint();
    };
    parts.tabsOutOfDate = [this] { return areaTracks.tabsOutOfDate(); };
    parts.followTracks = [this] {
        areaTracks.refreshTrackTabs();
        areaTracks.refreshNotesBehind();
    };
    parts.keepSoloSilence = [this] { areaTracks.keepSoloSilence(); };
    parts.followStrips = [this](const TickSnapshot& s) { followStrips(s); };
    parts.refreshEditPanel = [this] { refreshEditPanel(); };
    parts.overviewShown = [this] { return overviewStrip.isVisible(); };
    parts.showWordModel = [this](const juce::String& missing) { areaFind.showWordModel(missing); };
    parts.followHeader = [this](const TickSnapshot& s) {
        areaHeader.follow(s);
        // The settings sheet says it too, beside the output to choose.
        if (s.haveReading && settingsSheet != nullptr)
            settingsSheet->setOutputProblem(s.read.noOutput);
    };
    parts.headerTakesAnalysis = [this](const TrackDoor::WindowReadings& read, bool fileMode, bool notes) {
        areaHeader.takeAnalysis(read, fileMode, notes);
    };
    return parts;
}

void SorvaneVorizEditor::followStrips(const TickSnapshot& s)
{
    // The strips under the roll follow the shown track's notes and its
    // spectrum switch; the layout runs again only when either changed.
    // (The overview's, spectrum's and lanes' own following is theirs.)
    if (overviewStrip.isVisible())
    {
        writeRollState(s.playheadSec);
        overviewStrip.follow(rollState);
    }
    // (A project state restored while the window is open changes the switch
    // under the button: the button follows it.)
    const bool buttonBehind = spectrumButton.getToggleState() != s.values.spectrumShown;
    if (buttonBehind)
        spectrumButton.setToggleState(s.values.spectrumShown, juce::dontSendNotification);
    if (buttonBehind || s.hasNotes() != overviewStrip.isVisible() || s.values.spectrumShown != spectrumStrip.isVisible())
        resized();
    // The lanes, the spectrum strip and the words panel follow the shown
    // track and the roll's view (each compares before it draws). They read
    // the track under its locks: only on a tick that found them free, so a
    // tick never waits on a lock.
    if (s.fresh)
        refreshLanes();
}

void SorvaneVorizEditor::showResultInOverview()
{
    showInOverview(overviewStrip, shownResult);
}

void SorvaneVorizEditor::showArrivedTrackInRoll(const TrackArea::TrackView* kept)
{
    // The roll shows the track arrived at at once, in the view it had when
    // the window left it. A take the roll has not shown on that track (one
    // that arrived while another track was shown: files opened together, a
    // track not shown before) is fitted, as it would have been on arriving
    // in view.
    const bool fitted = pulse.feedSwitchedTrack(shownTrack->currentResult(), shownTrack->currentSyllables(),
                                                kept != nullptr ? kept->rollTake.get() : nullptr);
    if (!fitted && kept != nullptr && kept->rollView.has_value())
        rollView.restoreView(*kept->rollView);
}

void SorvaneVorizEditor::feedRollGrid()
{
    // The roll's grid and ruler, and its strokes' snaps, follow the track's bars.
    const auto bars = areaHeader.barGrid();
    RollGrid grid;
    grid.kind = bars.valid ? 1 : 0;
    grid.originSec = bars.origin;
    grid.beatSec = bars.beatLength;
    grid.beatsPerBar = bars.beatsPerBar;
    for (const auto& b : bars.bars)
        grid.bars.push_back({ b.start, b.length, b.number, b.beats });
    rollView.setGrid(grid);
}

void SorvaneVorizEditor::feedRoll()
{
    // The timer's own feeding, from the track's transcription and words as
    // published now (under their locks: not on a tick).
    pulse.feedRoll(pulse.readNow(), shownTrack->currentResult(), shownTrack->currentSyllables(), true,
                   rollView.result().get());
    feedRollGrid();
}

//==============================================================================
// The step panel, the tool pill and the "Notes" pill

void SorvaneVorizEditor::wireStepPanel()
{
    editModel.setTrack(shownEditTrack.get());
    editModel.refreshForSelection = [this] { refreshForSelection(); };

    auto& panel = stepPanel;
    auto& m = editModel;
    panel.onVibrato = [&m](double v, bool f) { m.setVibrato(v, f); };
    panel.onDrift = [&m](double v, bool f) { m.setDrift(v, f); };
    panel.onCorrection = [&m](double v, bool f) { m.setCorrection(v, f); };
    panel.onFormant = [&m](double v, bool f) { m.setFormant(v, f); };
    panel.onLevel = [&m](double v, bool f) { m.setLevel(v, f); };
    panel.onLevelEven = [&m](double v, bool f) { m.setLevelEven(v, f); };
    panel.onFadeIn = [&m](double v, bool f) { m.setFadeIn(v, f); };
    panel.onFadeOut = [&m](double v, bool f) { m.setFadeOut(v, f); };
    panel.onHardTune = [&m](bool on) { m.setHardTune(on); };
    panel.onSpeed = [&m](double v, bool f) { m.setSpeed(v, f); };
    panel.onHumanize = [&m](double v, bool f) { m.setHumanize(v, f); };
    panel.onAddVibrato = [&m](double v, bool f) { m.setAddVibrato(v, f); };
    panel.onVibratoRate = [&m](double v, bool f) { m.setVibratoRate(v, f); };
    panel.onSibilants = [&m](double v, bool f) { m.setSibilants(v, f); };
    panel.onBreaths = [&m](double v, bool f) { m.setBreaths(v, f); };
    panel.onReset = [&m] { m.resetSelectedEdits(); };
    panel.onUndo = [&m] { m.stepHistory(false); };
    panel.onRedo = [&m] { m.stepHistory(true); };
    panel.onJoin = [&m] { m.joinSelectedNotes(); };
    panel.onSplitAtPlayhead = [this] { splitAtPlayhead(); };
    panel.onWords = [this] { showWordsFromCard(); };
    panel.onSeparation = [&m](double v, bool f) { m.setSeparation(v, f); };
    panel.onSoften = [&m] { m.softenSibilantsAndBreaths(); };
    panel.onStepChanged = [this](int step) { stepChanged(step); };
    panel.onExplainStep = [this](int step) { showGuideAt(step); };

    auto& card = panel.notesCard();
    card.anchor = &notesPill;
    card.onShown = [this](bool shown) { notesPill.setToggleState(shown, juce::dontSendNotification); };
    notesPill.setClickingTogglesState(false);
    notesPill.onClick = [this] { toggleNotesCard(); };
    stepChanged(panel.currentStep());
}

void SorvaneVorizEditor::stepChanged(int step)
{
    if (step != EditPanel::pitchStep)
        toolPill.offered = { 0 };
    else if (stepPanel.body().hardTune)
        toolPill.offered = { 0, 1, 4 };
    else
        toolPill.offered = { 0, 1, 2, 3 };
    toolPill.repaint();
}

void SorvaneVorizEditor::toggleNotesCard()
{
    auto& card = stepPanel.notesCard();
    if (card.isVisible())
    {
        card.setVisible(false);
        return;
    }
    card.setVisible(true);
    card.toFront(false);
}

void SorvaneVorizEditor::refreshForSelection()
{
    const auto r = editModel.shownResult();
    const bool notes = hasNotes(r);
    toolPill.setVisible(notes);
    stepPanel.showSelection(notes ? editModel.notesToEdit() : std::vector<int> {}, editModel.edits(),
                            shownTrack->leadRendering(), editModel.selection().empty(),
                            trackscale::scaleName(shownTrack->currentValues().scale));
    if (r != nullptr)
        stepPanel.setSeparation(!r->segmenterProbs.empty() && !r->line.frames.empty(), r->separation);
    refreshEditPanel();
    // Undo and redo are offered exactly when the track's history has a step that way.
    const auto& history = shownTrack->editHistory();
    stepPanel.undoButton().setEnabled(history.canUndo());
    stepPanel.redoButton().setEnabled(history.canRedo());
    if (r != nullptr && r->id != panelResultId)
    {
        panelResultId = r->id;
        stepPanel.setStep(EditPanel::pitchStep);
    }

    toolPill.setBounds(ToolPill::placeOver(rollView.getBounds()));
    notesPill.setVisible(notes);
    notesPill.setBounds(ToolPill::notesPillOver(rollView.getBounds()));
    auto& card = stepPanel.notesCard();
    if (!notes)
        card.setVisible(false);
    card.setBounds(notesPill.getX(), notesPill.getBottom() + 6, NotesCard::cardWidth, NotesCard::cardHeight);
}

void SorvaneVorizEditor::showWordsPanel(bool show)
{
    setSidePanel(show ? 2 : 1, show);
}

void SorvaneVorizEditor::setSidePanel(int state, bool wordsClick)
{
    if (state == sidePanelState)
        return;
    sidePanelState = state;
    wordsButton.setToggleState(wordsClick && state == 2, juce::dontSendNotification);
    editsButton.setToggleState(state == 1, juce::dontSendNotification);
    lyricsPanel.setVisible(state == 2);
    stepPanel.setVisible(state == 1);
    resized();
}

void SorvaneVorizEditor::writeRollState(double playheadSec)
{
    // The strips under the roll show the same seconds at the same x (their
    // name column is as wide as the roll's keys).
    static_assert(TimeAxis::namesWidth == RollGeometry::keysWidth);
    rollState.axis.startSec = rollView.geometry().view().startSec;
    rollState.axis.pxPerSec = rollView.geometry().view().pxPerSec;
    rollState.axis.playhead = playheadSec;
    rollState.rollWidth = rollView.getWidth();
    rollState.selection = editModel.selection();
}

void SorvaneVorizEditor::rollViewChanged()
{
    // Only what the roll itself holds is read here (it runs at every eased
    // step): the track's locks are left to the timer.
    writeRollState(rollView.playhead());
    spectrumStrip.followRoll(rollState);
    laneStrip.followRoll(rollState);
    overviewStrip.follow(rollState);
}

void SorvaneVorizEditor::refreshLanes()
{
    auto result = shownTrack->currentResult();
    const bool newResult = result != lanesResult || !lanesShown;
    lanesShown = true;
    bool measured = newResult;
    if (newResult)
    {
        lanesResult = result;
        TimeAnchors anchors;
        if (result != nullptr)
            for (const auto& a : RetunerCore::timeAnchors(*result))
                anchors.emplace_back(a.first, a.second);
        laneStrip.anchors = anchors;
        spectrumStrip.setResult(result, std::move(anchors));
        laneMeasures.setResult(result);
        laneStrip.measuresChanged();
    }
    if (auto phones = shownTrack->currentPhoneLine(); phones != lanesPhones)
    {
        lanesPhones = phones;
        laneMeasures.setPhones(std::move(phones));
        laneStrip.measuresChanged();
        measured = true;
    }
    if (auto traits = shownTrack->traits(); traits != lanesTraits)
    {
        lanesTraits = traits;
        laneMeasures.setTraits(std::move(traits));
        laneStrip.measuresChanged();
        measured = true;
    }
    // An open settings sheet shows the new result's tempo and the takes
    // learnt from it (learning follows the result's curves and phones).
    if (measured && settingsSheet != nullptr && settingsSheet->isVisible())
        settingsSheet->refreshNotes();
    auto syllables = shownTrack->currentSyllables();
    const auto status = shownTrack->analysisStatus();
    if (newResult || syllables != lanesSyllables || status != lanesStatus)
    {
        lanesSyllables = syllables;
        lanesStatus = status;
        // The words panel's message is decided from the analysis's state,
        // which a new result or new words change: read it again first.
        pulse.refreshFromAnalysis();
        words = wordsOnNotes(result.get(), syllables.get());
        const bool forResult = syllables != nullptr && syllables->result == result.get();
        lyricsPanel.setWords(words, forResult ? syllables->language : juce::String(),
                             pulse.wordsMessage());
        areaFind.search(); // the marks follow the new words
    }

    // The roll's shared view state, with the track's playhead.
    writeRollState(shownTrack->playheadSeconds());
    rollState.axis.playing = shownTrack->ownPlaying() || shownTrack->dawPlaying();
    // The edits are copied only when a new set was asked for, not every tick.
    if (const auto number = shownTrack->editRequestNumber(); number != lanesEditNumber || newResult)
    {
        lanesEditNumber = number;
        rollState.edits = shownTrack->leadEdits();
    }
    laneStrip.followRoll(rollState);
    spectrumStrip.followRoll(rollState);
    const TimeAxis& axis = rollState.axis;
    if (const bool envelope = shownTrack->currentValues().spectrumView; envelope != spectrumStrip.envelopeView)
    {
        spectrumStrip.envelopeView = envelope;
        spectrumStrip.repaint();
    }

    int playing = -1;
    // The app plays through its own transport: its words light too.
    if (sidePanelState == 2 && (shownTrack->dawPlaying() || shownTrack->ownPlaying()))
        for (size_t i = 0; i < words.size(); ++i)
            if (words[i].start <= axis.playhead && axis.playhead < words[i].end)
            {
                playing = static_cast<int>(i);
                break;
            }
    lyricsPanel.setPlaying(playing);
}

void SorvaneVorizEditor::analysisFinished()
{
    shownResult = shownTrack->currentResult();
    // The edit model takes the result in with the roll: a key pressed on the
    // notes the roll shows before the next tick (Ctrl+A, then an arrow) is
    // then built on the notes the model edits, not dropped as a command on
    // the take before.
    if (editModel.syncWithTrack(rollView.dragging()))
        refreshForSelection();
    showInOverview(overviewStrip, shownResult);
    resized();
    feedRoll();
    pulse.refreshFromAnalysis();
    refreshLanes();
    repaint();
}

void SorvaneVorizEditor::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    if (source == &Updater::instance())
        areaHeader.updateNoticeText();
}

//==============================================================================
juce::TextButton& SorvaneVorizEditor::scaleChip()
{
    return stepPanel.body().scaleChip;
}

void SorvaneVorizEditor::refreshScaleChip()
{
    // The chip draws its menu mark itself (the interface fonts lack the glyph).
    auto& chip = stepPanel.body().scaleChip;
    const auto text = trackscale::scaleName(shownTrack->currentValues().scale) + juce::String::fromUTF8(" \xe2\x96\xbe");
    if (chip.getButtonText() != text)
        chip.setButtonText(text);
}

void SorvaneVorizEditor::setScale(int code)
{
    editModel.setScale(code);
    refreshScaleChip();
}

void SorvaneVorizEditor::useTakeKey()
{
    editModel.syncWithTrack();
    editModel.useTakeKey();
    refreshScaleChip();
}

ScaleMenu::Source SorvaneVorizEditor::scaleMenuSource()
{
    editModel.syncWithTrack();
    ScaleMenu::Source source;
    source.trackScale = shownTrack->currentValues().scale;
    source.takeKey = trackscale::takeKeyCode(editModel.shownResult().get());
    source.others = shownTrack->otherInstanceScales();
    return source;
}

std::function<void(int32_t)> SorvaneVorizEditor::scaleSetter()
{
    return [self = juce::Component::SafePointer<SorvaneVorizEditor>(this),
            named = areaTracks.nameTrack(shownTrack)](int32_t code) {
        if (self != nullptr && self->areaTracks.namedTrack(named) == self->shownTrack)
            self->setScale(code);
    };
}

void SorvaneVorizEditor::showScaleMenu()
{
    juce::Component::SafePointer<SorvaneVorizEditor> self(this);
    ScaleMenu::show(scaleMenuSource(), stepPanel.body().scaleChip, &look, scaleSetter(),
                    [self, named = areaTracks.nameTrack(shownTrack)] {
        if (self != nullptr && self->areaTracks.namedTrack(named) == self->shownTrack)
            self->showScaleEditor();
    });
}

void SorvaneVorizEditor::showScaleEditor()
{
    // Every change is applied at once, while the window is still there and
    // shows the track the editor opened for.
    auto editor = std::make_unique<ScaleEditor>(shownTrack->currentValues().scale, scaleSetter());
    editor->setSize(ScaleEditor::kWidth, ScaleEditor::kHeight);
    scaleEditorCallOut = &juce::CallOutBox::launchAsynchronously(
        std::move(editor), getLocalArea(&stepPanel.body().scaleChip, stepPanel.body().scaleChip.getLocalBounds()), this);
}

void SorvaneVorizEditor::splitAtPlayhead()
{
    editModel.syncWithTrack();
    editModel.splitAtPlayhead(shownTrack->playheadSeconds());
}

void SorvaneVorizEditor::joinFromCard()
{
    editModel.joinSelectedNotes();
}

void SorvaneVorizEditor::showWordsFromCard()
{
    if (sidePanelState == 2)
        return;
    sidePanelState = 2;
    wordsButton.setToggleState(true, juce::dontSendNotification);
    editsButton.setToggleState(false, juce::dontSendNotification);
    lyricsPanel.setVisible(true);
    stepPanel.setVisible(false);
    resized();
}
