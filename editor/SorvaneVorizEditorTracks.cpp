// The window's tracks: which tracks it shows as tabs, switching between them
// (each keeps the view it had), the notes of the other tracks drawn behind,
// Solo, the tab row's menus, the rename dialog, the mix panel, and removing
// a track (asked first when it holds work, undone within the session).
// Everything here runs on the message thread.

#include "editor/MixPanel.h"
#include "editor/SorvaneVorizEditor.h"

#include <algorithm>

namespace
{
int indexOf(const std::vector<TrackDoor*>& tracks, const void* track)
{
    const auto found = std::find(tracks.begin(), tracks.end(), track);
    return found == tracks.end() ? -1 : static_cast<int>(found - tracks.begin());
}

/** Work a removal would throw away: edits, harmonies or steps to undo. */
bool holdsWork(TrackDoor& track)
{
    return !track.leadEdits().empty() || !track.harmonyVoices().empty() || track.editHistory().canUndo();
}

} // namespace

std::vector<TrackDoor*> SorvaneVorizEditor::tracks() const
{
    return windowTracks(ownTrack, registeredTracks());
}

juce::String SorvaneVorizEditor::trackName(TrackDoor* track, int index) const
{
    return ::trackName(*track, index);
}

void SorvaneVorizEditor::refreshTrackTabs()
{
    const auto t = tracks();
    TrackTabs::Contents c;
    for (size_t i = 0; i < t.size(); ++i)
        c.tabs.push_back({ t[i], trackName(t[i], static_cast<int>(i)), tabStateText(*t[i]) });
    c.shown = shownTrack;
    c.behind = showBehind;
    c.solo = solo;
    c.fileMode = ownTrack.isFileMode();
    juce::String leadName;
    if (auto* lead = leadTrack(); lead != nullptr)
        leadName = trackName(lead, indexOf(t, lead));
    c.footer = tabsFooterText(t.size(), showBehind, everyOtherBehind, leadName);
    trackTabs.set(std::move(c));

    // A removed track is brought back from a tab's menu (the removal's
    // question promises it): the row stays while one can come back, though
    // a single track is left.
    const bool visible = t.size() > 1 || !removedTracks.empty();
    if (visible != trackTabs.isVisible())
    {
        trackTabs.setVisible(visible);
        resized();
    }
}

TrackDoor* SorvaneVorizEditor::leadTrack() const
{
    return chooseLeadTrack(tracks(), shownTrack, leadChoice);
}

void SorvaneVorizEditor::refreshNotesBehind()
{
    auto notes = notesBehind(tracks(), shownTrack, leadTrack(), showBehind, everyOtherBehind);
    if (notes == notesBehindList)
        return;
    notesBehindList = std::move(notes);
    rollView.setNotesBehind(notesBehindList);
}

void SorvaneVorizEditor::refreshFromAnalysis()
{
    // A new transcription replaces the view; the selection it had indexed
    // other notes.
    const auto current = shownTrack->currentResult();
    if (current != shownResult)
    {
        shownResult = current;
        editModel.setSelection({});
    }
    showResultInOverview();
    pulse.refreshFromAnalysis();
}

void SorvaneVorizEditor::showTrack(TrackDoor* track)
{
    TrackDoor* target = track != nullptr ? track : &ownTrack;
    if (target == shownTrack)
        return;
    releaseAudition();

    // A shown track that is going away keeps no view. (The analysis's call
    // stays on the own track: another track's slot may be its own window's,
    // and the timer follows the shown track anyway.)
    if (!shownTrackGone)
    {
        auto& saved = trackViews[shownTrack];
        saved.result = shownResult;
        saved.selection = editModel.selection();
        saved.panelResultId = panelResultId;
    }
    shownTrackGone = false;
    editModel.setSelection({});
    // A message flashed about the other track's notes is not about these.
    rollView.clearFlash();
    shownTrack = target;
    // The edit model follows the shown track (its edits, history and result).
    auto editTrack = std::make_unique<DoorEditTrack>(*target);
    editModel.setTrack(editTrack.get());
    shownEditTrack = std::move(editTrack);

    std::vector<int> keptSelection;
    if (const auto view = trackViews.find(target); view != trackViews.end())
    {
        shownResult = view->second.result;
        panelResultId = view->second.panelResultId;
        keptSelection = std::move(view->second.selection);
        trackViews.erase(view);
    }
    else
    {
        shownResult = nullptr;
        const auto result = target->currentResult();
        // Arriving on a track never resets the step panel's step.
        panelResultId = result != nullptr ? result->id : 0;
    }
    const auto restored = shownResult;
    refreshFromAnalysis();
    if (restored != nullptr && restored == target->currentResult())
        editModel.setSelection(std::move(keptSelection));

    applyTrackValues(target->currentValues());
    // An open settings sheet shows the project values of the track now shown.
    if (settingsSheet != nullptr && settingsSheet->isVisible())
        settingsSheet->refresh();
    if (solo)
        for (auto* t : tracks())
            t->setSoloSilenced(t != target);

    refreshTrackTabs();
    refreshNotesBehind();
    resized();
    repaint();
}

void SorvaneVorizEditor::trackTabClicked(void const* track)
{
    const auto t = tracks();
    if (const int i = indexOf(t, track); i >= 0)
        showTrack(t[static_cast<size_t>(i)]);
}

void SorvaneVorizEditor::setSolo(bool on)
{
    solo = on;
    for (auto* t : tracks())
        t->setSoloSilenced(on && t != shownTrack);
    refreshTrackTabs();
}

void SorvaneVorizEditor::instancesChanged()
{
    refreshTrackTabs();
    refreshNotesBehind();
    keepSoloSilence();
}

void SorvaneVorizEditor::keepSoloSilence()
{
    if (solo)
        for (auto* t : tracks())
            t->setSoloSilenced(t != shownTrack);
}

void SorvaneVorizEditor::instanceRemoved(SorvaneVorizProcessor* p)
{
    // `p` may already be gone: it is compared, never read.
    TrackDoor* gone = trackDoorOf(p);
    if (auto* callOut = openCallOut.getComponent())
        if (auto* box = dynamic_cast<juce::CallOutBox*>(callOut))
            box->dismiss();
    if (leadChoice == gone)
        leadChoice = nullptr;
    if (auditionedTrack == gone)
        auditionedTrack = nullptr; // its audition went with it
    if (shownTrack == gone)
    {
        shownTrackGone = true;
        showTrack(&ownTrack);
    }
    trackViews.erase(gone);
}

//==============================================================================
// The behind menu

std::vector<TrackMenuItem> SorvaneVorizEditor::behindMenuItems() const
{
    const auto t = tracks();
    auto* lead = leadTrack();
    std::vector<TrackMenuItem> items;
    items.push_back({ TrackMenuItem::header, 0, "Behind this track's notes" });
    items.push_back({ TrackMenuItem::item, trackmenu::nothing, "Nothing", true, !showBehind });
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i] != shownTrack)
            items.push_back({ TrackMenuItem::item, trackmenu::trackBase + static_cast<int>(i),
                              trackName(t[i], static_cast<int>(i)), true,
                              showBehind && !everyOtherBehind && t[i] == lead });
    items.push_back(
        { TrackMenuItem::item, trackmenu::everyOther, "Every other track", true, showBehind && everyOtherBehind });
    return items;
}

void SorvaneVorizEditor::behindMenuChosen(int id)
{
    if (id == trackmenu::nothing)
        showBehind = everyOtherBehind = false;
    else if (id == trackmenu::everyOther)
        showBehind = everyOtherBehind = true;
    else
    {
        const auto t = tracks();
        const int i = id - trackmenu::trackBase;
        if (i < 0 || i >= static_cast<int>(t.size()))
            return; // dismissed, or the track went meanwhile
        showBehind = true;
        everyOtherBehind = false;
        leadChoice = t[static_cast<size_t>(i)];
    }
    refreshTrackTabs();
    refreshNotesBehind();
}

void SorvaneVorizEditor::showBehindMenu(bool on)
{
    if (tracks().size() < 3)
    {
        showBehind = on;
        refreshTrackTabs();
        refreshNotesBehind();
        return;
    }
    juce::Component::SafePointer<SorvaneVorizEditor> self(this);
    toPopupMenu(behindMenuItems())
        .showMenuAsync(juce::PopupMenu::Options().withParentComponent(this).withMousePosition(), [self](int id) {
            if (self != nullptr && id != 0)
                self->behindMenuChosen(id);
        });
}

//==============================================================================
// A tab's menu

std::vector<TrackMenuItem> SorvaneVorizEditor::trackMenuItems(TrackDoor* track) const
{
    std::vector<TrackMenuItem> items;
    const auto t = tracks();
    const int i = indexOf(t, track);
    if (!ownTrack.isFileMode() || i < 0)
        return items; // in a DAW the tabs have no menu
    // Only the own track's file tracks are moved and removed here (another
    // app window's tracks are that window's).
    const bool fileTrack = indexOf(ownTrack.tracks(), track) > 0;
    items.push_back({ TrackMenuItem::item, trackmenu::rename, juce::String::fromUTF8("Rename\xe2\x80\xa6") });
    // The first added track cannot pass the own track.
    items.push_back({ TrackMenuItem::item, trackmenu::moveLeft, "Move left", fileTrack && i > 1 });
    items.push_back(
        { TrackMenuItem::item, trackmenu::moveRight, "Move right", fileTrack && i + 1 < static_cast<int>(t.size()) });
    if (fileTrack || (track == &ownTrack && ownTrack.tracks().size() > 1))
    {
        items.push_back({ TrackMenuItem::separator });
        items.push_back({ TrackMenuItem::item, trackmenu::remove, "Remove this track" });
    }
    if (!removedTracks.empty())
        items.push_back(
            { TrackMenuItem::item, trackmenu::bringBack, "Undo removing " + removedTracks.back().shownName });
    return items;
}

void SorvaneVorizEditor::trackMenuChosen(TrackDoor* track, int id)
{
    const auto t = tracks();
    if (indexOf(t, track) < 0 && id != trackmenu::bringBack)
        return;
    const auto own = ownTrack.tracks(); // the own track, then its file tracks
    const int place = indexOf(own, track) - 1;
    const int fileTracks = static_cast<int>(own.size()) - 1;
    switch (id)
    {
    case trackmenu::rename: renameTrack(track); break;
    case trackmenu::moveLeft:
        if (place > 0)
            ownTrack.moveFileTrack(place, place - 1);
        refreshTrackTabs();
        break;
    case trackmenu::moveRight:
        if (place >= 0 && place + 1 < fileTracks)
            ownTrack.moveFileTrack(place, place + 1);
        refreshTrackTabs();
        break;
    case trackmenu::remove: removeTrack(track); break;
    case trackmenu::bringBack: undoTrackRemoval(); break;
    default: break;
    }
}

void SorvaneVorizEditor::showTrackMenu(void const* track)
{
    const auto t = tracks();
    const int i = indexOf(t, track);
    if (i < 0)
        return;
    auto* door = t[static_cast<size_t>(i)];
    const auto items = trackMenuItems(door);
    if (items.empty())
        return;
    juce::Component::SafePointer<SorvaneVorizEditor> self(this);
    toPopupMenu(items).showMenuAsync(juce::PopupMenu::Options().withParentComponent(this).withMousePosition(),
                                     [self, door](int id) {
        if (self != nullptr && id != 0)
            self->trackMenuChosen(door, id);
    });
}

void SorvaneVorizEditor::renameTrack(TrackDoor* track)
{
    const auto t = tracks();
    const int i = indexOf(t, track);
    if (i < 0)
        return;
    auto* alert = new juce::AlertWindow("Rename the track", {}, juce::MessageBoxIconType::NoIcon, this);
    alert->setLookAndFeel(&getLookAndFeel());
    alert->addTextEditor("name", trackName(track, i));
    alert->addButton("Rename", 1, juce::KeyPress(juce::KeyPress::returnKey));
    alert->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    renameDialog = alert;
    juce::Component::SafePointer<SorvaneVorizEditor> self(this);
    alert->enterModalState(true, juce::ModalCallbackFunction::create([self, track, alert](int result) {
                               alert->setLookAndFeel(nullptr);
                               if (result == 1 && self != nullptr)
                                   self->applyRename(track, alert->getTextEditorContents("name"));
                           }),
                           true);
}

void SorvaneVorizEditor::applyRename(TrackDoor* track, const juce::String& name)
{
    // The dialog may outlive the track: only a track still here is renamed.
    if (indexOf(tracks(), track) < 0)
        return;
    track->setTrackName(name.trim());
    track->projectChanged();
    refreshTrackTabs();
    refreshNotesBehind();
}

//==============================================================================
// Removing a track

void SorvaneVorizEditor::removeTrack(TrackDoor* track)
{
    if (indexOf(tracks(), track) < 0)
        return;
    const bool own = track == &ownTrack;
    if (!own && indexOf(ownTrack.tracks(), track) <= 0)
        return;
    if (!holdsWork(*track))
    {
        own ? removeOwnTrack() : removeTrackNow(track);
        return;
    }
    // One click must not throw away edits, harmonies and history unasked.
    const auto name = trackName(track, indexOf(tracks(), track));
    const juce::String message = "\"" + name + "\" holds edits." +
                                 (own ? juce::String(" The next track takes its place.") : juce::String()) +
                                 " Undo removing it from a tab's menu while the app stays open.";
    juce::Component::SafePointer<SorvaneVorizEditor> self(this);
    dialogs->ask("Remove this track?", message, { "Remove", "Cancel" }, [self, track, own](int answer) {
        if (self == nullptr || answer != 1 || indexOf(self->tracks(), track) < 0)
            return;
        own ? self->removeOwnTrack() : self->removeTrackNow(track);
    });
}

SorvaneVorizEditor::RemovedTrack SorvaneVorizEditor::keepTrack(TrackDoor& track, int place) const
{
    // What an undo needs to open the track again exactly as it was.
    RemovedTrack kept;
    kept.file = juce::File(track.openedFilePath());
    kept.state = track.projectState();
    kept.givenName = track.getTrackName();
    kept.shownName = trackName(&track, std::max(indexOf(tracks(), &track), 0));
    kept.mix = track.trackMix();
    kept.history = track.editHistory();
    kept.place = place;
    return kept;
}

void SorvaneVorizEditor::giveBack(TrackDoor& track, RemovedTrack& kept)
{
    track.setTrackName(kept.givenName);
    track.setTrackMix(kept.mix);
    track.editHistory() = std::move(kept.history);
}

void SorvaneVorizEditor::removeTrackNow(TrackDoor* track)
{
    const auto own = ownTrack.tracks();
    const int place = indexOf(own, track) - 1;
    if (place < 0)
        return;
    if (track == shownTrack)
        showTrack(&ownTrack);

    auto kept = keepTrack(*track, place);
    if (!ownTrack.removeFileTrack(track))
        return;
    if (kept.file != juce::File())
        removedTracks.push_back(std::move(kept));
    ownTrack.projectChanged();
    refreshTrackTabs();
    refreshNotesBehind();
}

void SorvaneVorizEditor::removeOwnTrack()
{
    const auto own = ownTrack.tracks();
    if (own.size() < 2)
        return;
    if (own[1] == shownTrack)
        showTrack(&ownTrack);
    trackViews.erase(&ownTrack);
    auto kept = keepTrack(ownTrack, ownPlace);
    if (const auto taken = ownTrack.takeOverFirstFileTrack(); taken.failed())
    {
        dialogs->tell("The track could not be removed",
                      "The next track could not take its place: " + taken.getErrorMessage() + ".", true);
        return;
    }
    if (kept.file != juce::File())
        removedTracks.push_back(std::move(kept));
    ownTrack.projectChanged();
    shownResult = nullptr;
    refreshFromAnalysis();
    refreshTrackTabs();
    refreshNotesBehind();
}

bool SorvaneVorizEditor::undoTrackRemoval()
{
    if (removedTracks.empty())
        return false;
    auto kept = std::move(removedTracks.back());
    removedTracks.pop_back();
    const auto cannot = [this](const juce::File& file) {
        dialogs->tell("The track could not come back", file.getFullPathName() + " could not be read.", true);
        return false;
    };

    if (kept.place == ownPlace)
    {
        // The own track took the next track's place: that track opens again
        // first, then the own track gets its file and state back.
        auto now = keepTrack(ownTrack, 0);
        auto* next = ownTrack.openFileTrack(now.file, &now.state);
        if (next == nullptr)
            return cannot(now.file);
        if (!ownTrack.loadAudioFileWithState(kept.file, kept.state))
        {
            ownTrack.removeFileTrack(next);
            return cannot(kept.file);
        }
        giveBack(*next, now);
        giveBack(ownTrack, kept);
        ownTrack.moveFileTrack(static_cast<int>(ownTrack.tracks().size()) - 2, 0);
        shownResult = nullptr;
        refreshFromAnalysis();
    }
    else
    {
        auto* track = ownTrack.openFileTrack(kept.file, &kept.state);
        if (track == nullptr)
            return cannot(kept.file);
        giveBack(*track, kept);
        const int last = static_cast<int>(ownTrack.tracks().size()) - 2;
        ownTrack.moveFileTrack(last, std::min(kept.place, last));
    }
    ownTrack.projectChanged();
    refreshTrackTabs();
    refreshNotesBehind();
    return true;
}

juce::String SorvaneVorizEditor::removedTrackName() const
{
    return removedTracks.empty() ? juce::String() : removedTracks.back().shownName;
}

//==============================================================================
// The mix panel

void SorvaneVorizEditor::showMixPanel(juce::Rectangle<int> area)
{
    const auto t = tracks();
    std::vector<MixPanel::Track> list;
    for (size_t i = 0; i < t.size(); ++i)
        list.push_back({ t[i], trackName(t[i], static_cast<int>(i)) });
    auto panel = std::make_unique<MixPanel>(std::move(list));
    const auto target = getLocalArea(&trackTabs, area);
    openCallOut = &juce::CallOutBox::launchAsynchronously(std::move(panel), target, this);
}
