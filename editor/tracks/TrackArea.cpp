#include "editor/tracks/TrackArea.h"

#include "base/Settings.h"
#include "base/ShortenedText.h"
#include "editor/tracks/MixPanel.h"
#include "ui/MenuShow.h"

#include <algorithm>
#include <optional>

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

TrackArea::TrackArea(Window w) : window(std::move(w))
{
    tabRow.onSelect = [this](void const* track) { trackTabClicked(track); };
    tabRow.onTabMenu = [this](void const* track) { showTrackMenu(track); };
    tabRow.onHeldTab = [this](const juce::String& path) {
        window.dialogs().tell("This track did not open",
                              shortenedText(path, shown::pathChars) + ": " +
                                  (juce::File(path).existsAsFile() ? "its file could not be opened as audio"
                                                                   : "its file is gone") +
                                  ". The track is kept with its notes and edits: it opens at the next start once "
                                  "its file is back.",
                              false);
    };
    tabRow.onBehindMenu = [this](bool on) { showBehindMenu(on); };
    tabRow.onSolo = [this](bool on) { setSolo(on); };
    tabRow.onMixPanel = [this](juce::Rectangle<int> area) { showMixPanel(area); };
    // The app's window shows other tracks behind as it did when it last
    // closed (a DAW's windows start with them hidden, as each instance does).
    if (window.ownTrack.isFileMode())
    {
        const auto kept = Settings::instance().file->getValue(behindKey);
        showBehind = kept == "shown" || kept == "every";
        everyOtherBehind = kept == "every";
    }
}

void TrackArea::keepBehindChoice()
{
    if (window.ownTrack.isFileMode())
        Settings::instance().set(behindKey, showBehind ? (everyOtherBehind ? "every" : "shown") : "");
}

TrackArea::NamedTrack TrackArea::nameTrack(const TrackDoor* track) const
{
    const auto left = departuresFrom.find(track);
    return { track, left == departuresFrom.end() ? 0 : left->second };
}

TrackDoor* TrackArea::namedTrack(const NamedTrack& named) const
{
    if (named.door == nullptr || nameTrack(static_cast<const TrackDoor*>(named.door)).departures != named.departures)
        return nullptr;
    const auto t = tracks();
    const int i = indexOf(t, named.door);
    return i < 0 ? nullptr : t[static_cast<size_t>(i)];
}

std::vector<TrackDoor*> TrackArea::tracks() const
{
    return windowTracks(window.ownTrack, registeredTracks());
}

bool TrackArea::tabsOutOfDate() const
{
    return tracks().size() + static_cast<size_t>(window.ownTrack.heldTracks().size()) !=
           tabRow.contents().tabs.size();
}

juce::String TrackArea::trackName(TrackDoor* track, int index) const
{
    return ::trackName(*track, index);
}

void TrackArea::refreshTrackTabs()
{
    const auto t = tracks();
    TrackTabs::Contents c;
    for (size_t i = 0; i < t.size(); ++i)
        c.tabs.push_back({ t[i], trackName(t[i], static_cast<int>(i)), tabStateText(*t[i]), {} });
    // The kept tracks that did not open have a tab too, so it shows they
    // are there.
    const auto heldPaths = window.ownTrack.heldTracks();
    for (const auto& path : heldPaths)
        c.tabs.push_back(
            { nullptr, shortenedText(juce::File(path).getFileName(), shown::nameChars), "not open", path });
    c.shown = shown();
    c.behind = showBehind;
    c.solo = solo;
    c.fileMode = window.ownTrack.isFileMode();
    juce::String leadName;
    if (auto* lead = leadTrack(); lead != nullptr)
        leadName = trackName(lead, indexOf(t, lead));
    c.footer = tabsFooterText(t.size(), showBehind, everyOtherBehind, leadName);
    tabRow.set(std::move(c));

    // A removed track is brought back from a tab's menu (the removal's
    // question promises it): the row stays while one can come back, though
    // a single track is left.
    const bool visible = t.size() + static_cast<size_t>(heldPaths.size()) > 1 || !removedTracks.empty();
    if (visible != tabRow.isVisible())
    {
        tabRow.setVisible(visible);
        window.layout();
    }
}

TrackDoor* TrackArea::leadTrack() const
{
    return chooseLeadTrack(tracks(), shown(), leadChoice);
}

void TrackArea::refreshNotesBehind()
{
    auto notes = notesBehind(tracks(), shown(), leadTrack(), showBehind, everyOtherBehind);
    if (notes == notesBehindList)
        return;
    notesBehindList = std::move(notes);
    window.showNotesBehind(notesBehindList);
}

void TrackArea::showTrack(TrackDoor* track)
{
    TrackDoor* target = track != nullptr ? track : &window.ownTrack;
    if (target == shown())
        return;

    // A shown track that is going away keeps no view. (The analysis's call
    // stays on the own track: another track's slot may be its own window's,
    // and the timer follows the shown track anyway.)
    window.leaveShown(shownTrackGone ? nullptr : &trackViews[shown()]);
    shownTrackGone = false;

    std::optional<TrackView> kept;
    if (const auto view = trackViews.find(target); view != trackViews.end())
    {
        kept = std::move(view->second);
        trackViews.erase(view);
    }
    window.arriveAt(*target, kept.has_value() ? &*kept : nullptr);
    if (solo)
        for (auto* t : tracks())
            t->setSoloSilenced(t != target);

    refreshTrackTabs();
    refreshNotesBehind();
    window.layout();
    window.component.repaint();
}

void TrackArea::trackTabClicked(void const* track)
{
    const auto t = tracks();
    if (const int i = indexOf(t, track); i >= 0)
        showTrack(t[static_cast<size_t>(i)]);
}

void TrackArea::setSolo(bool on)
{
    solo = on;
    for (auto* t : tracks())
        t->setSoloSilenced(on && t != shown());
    refreshTrackTabs();
}

void TrackArea::instancesChanged()
{
    refreshTrackTabs();
    refreshNotesBehind();
    keepSoloSilence();
}

void TrackArea::keepSoloSilence()
{
    if (solo)
        for (auto* t : tracks())
            t->setSoloSilenced(t != shown());
}

void TrackArea::trackGone(TrackDoor* gone)
{
    if (auto* callOut = openCallOut.getComponent())
        if (auto* box = dynamic_cast<juce::CallOutBox*>(callOut))
            box->dismiss();
    if (leadChoice == gone)
        leadChoice = nullptr;
    ++departuresFrom[gone];
    if (shown() == gone)
    {
        shownTrackGone = true;
        showTrack(&window.ownTrack);
    }
    trackViews.erase(gone);
}

void TrackArea::windowClosing()
{
    if (solo)
        for (auto* t : tracks())
            t->setSoloSilenced(false);
    solo = false;
}

//==============================================================================
// The behind menu

std::vector<TrackMenuItem> TrackArea::behindMenuItems() const
{
    const auto t = tracks();
    auto* lead = leadTrack();
    std::vector<TrackMenuItem> items;
    items.push_back({ TrackMenuItem::header, 0, "Behind this track's notes" });
    items.push_back({ TrackMenuItem::item, trackmenu::nothing, "Nothing", true, !showBehind });
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i] != shown())
            items.push_back({ TrackMenuItem::item, trackmenu::trackBase + static_cast<int>(i),
                              trackName(t[i], static_cast<int>(i)), true,
                              showBehind && !everyOtherBehind && t[i] == lead });
    items.push_back(
        { TrackMenuItem::item, trackmenu::everyOther, "Every other track", true, showBehind && everyOtherBehind });
    return items;
}

std::function<void(int)> TrackArea::behindMenuAnswer()
{
    // A track's item stands for the track it named as the menu opened: the
    // list may change before the answer (a track added, removed or moved),
    // and a place read then would name another track, or the shown one.
    std::vector<NamedTrack> named;
    for (auto* track : tracks())
        named.push_back(nameTrack(track));
    return [this, named = std::move(named)](int id) {
        if (id == trackmenu::nothing)
            showBehind = everyOtherBehind = false;
        else if (id == trackmenu::everyOther)
            showBehind = everyOtherBehind = true;
        else
        {
            const int i = id - trackmenu::trackBase;
            auto* track =
                i >= 0 && i < static_cast<int>(named.size()) ? namedTrack(named[static_cast<size_t>(i)]) : nullptr;
            if (track == nullptr || track == shown())
                return; // dismissed, or the track went (or is shown) meanwhile
            showBehind = true;
            everyOtherBehind = false;
            leadChoice = track;
        }
        keepBehindChoice();
        refreshTrackTabs();
        refreshNotesBehind();
    };
}

void TrackArea::behindMenuChosen(int id)
{
    behindMenuAnswer()(id);
}

void TrackArea::leadChosen(const NamedTrack& named)
{
    auto* track = namedTrack(named);
    if (track == nullptr || track == shown())
        return; // the track went, or is the one shown, meanwhile
    leadChoice = track;
    refreshTrackTabs();
    refreshNotesBehind();
}

void TrackArea::showBehindMenu(bool on)
{
    if (tracks().size() < 3)
    {
        showBehind = on;
        keepBehindChoice();
        refreshTrackTabs();
        refreshNotesBehind();
        return;
    }
    juce::Component::SafePointer<juce::Component> open(&window.component);
    menushow::showAsync(toPopupMenu(behindMenuItems()),
                        juce::PopupMenu::Options().withParentComponent(&window.component).withMousePosition(), nullptr,
                        [open, answer = behindMenuAnswer()](int id) {
        if (open != nullptr && id != 0)
            answer(id);
    });
}

//==============================================================================
// A tab's menu

std::vector<TrackMenuItem> TrackArea::trackMenuItems(TrackDoor* track) const
{
    std::vector<TrackMenuItem> items;
    const auto t = tracks();
    const int i = indexOf(t, track);
    if (!window.ownTrack.isFileMode() || i < 0)
        return items; // in a DAW the tabs have no menu
    // Only the own track's file tracks are moved and removed here (another
    // app window's tracks are that window's).
    const bool fileTrack = indexOf(window.ownTrack.tracks(), track) > 0;
    items.push_back({ TrackMenuItem::item, trackmenu::rename, juce::String::fromUTF8("Rename\xe2\x80\xa6") });
    // The first added track cannot pass the own track.
    items.push_back({ TrackMenuItem::item, trackmenu::moveLeft, "Move left", fileTrack && i > 1 });
    items.push_back(
        { TrackMenuItem::item, trackmenu::moveRight, "Move right", fileTrack && i + 1 < static_cast<int>(t.size()) });
    if (fileTrack || (track == &window.ownTrack && window.ownTrack.tracks().size() > 1))
    {
        items.push_back({ TrackMenuItem::separator });
        items.push_back({ TrackMenuItem::item, trackmenu::remove, "Remove this track" });
    }
    if (!removedTracks.empty())
        items.push_back(
            { TrackMenuItem::item, trackmenu::bringBack, "Undo removing " + removedTracks.back().shownName });
    return items;
}

void TrackArea::trackMenuChosen(TrackDoor* track, int id)
{
    const auto t = tracks();
    if (indexOf(t, track) < 0 && id != trackmenu::bringBack)
        return;
    const auto own = window.ownTrack.tracks(); // the own track, then its file tracks
    const int place = indexOf(own, track) - 1;
    const int fileTracks = static_cast<int>(own.size()) - 1;
    switch (id)
    {
    case trackmenu::rename: renameTrack(track); break;
    case trackmenu::moveLeft:
        if (place > 0)
            window.ownTrack.moveFileTrack(place, place - 1);
        refreshTrackTabs();
        break;
    case trackmenu::moveRight:
        if (place >= 0 && place + 1 < fileTracks)
            window.ownTrack.moveFileTrack(place, place + 1);
        refreshTrackTabs();
        break;
    case trackmenu::remove: removeTrack(track); break;
    case trackmenu::bringBack: undoTrackRemoval(); break;
    default: break;
    }
}

void TrackArea::showTrackMenu(void const* track)
{
    const auto t = tracks();
    const int i = indexOf(t, track);
    if (i < 0)
        return;
    auto* door = t[static_cast<size_t>(i)];
    const auto items = trackMenuItems(door);
    if (items.empty())
        return;
    juce::Component::SafePointer<juce::Component> open(&window.component);
    menushow::showAsync(toPopupMenu(items),
                        juce::PopupMenu::Options().withParentComponent(&window.component).withMousePosition(), nullptr,
                        [open, this, named = nameTrack(door)](int id) {
        if (open != nullptr && id != 0)
            trackMenuChosen(namedTrack(named), id);
    });
}

void TrackArea::renameTrack(TrackDoor* track)
{
    const auto t = tracks();
    const int i = indexOf(t, track);
    if (i < 0)
        return;
    juce::Component::SafePointer<juce::Component> open(&window.component);
    window.dialogs().askText("Rename the track", {}, trackName(track, i), { "Rename", "Cancel" },
                             [open, this, named = nameTrack(track)](int result, const juce::String& name) {
        if (result == 1 && open != nullptr)
            applyRename(namedTrack(named), name);
    });
}

void TrackArea::applyRename(TrackDoor* track, const juce::String& name)
{
    // The dialog may outlive the track: only a track still here is renamed.
    if (track == nullptr || indexOf(tracks(), track) < 0)
        return;
    track->setTrackName(name.trim());
    track->projectChanged();
    refreshTrackTabs();
    refreshNotesBehind();
}

//==============================================================================
// Removing a track

void TrackArea::removeTrack(TrackDoor* track)
{
    if (indexOf(tracks(), track) < 0)
        return;
    const bool own = track == &window.ownTrack;
    if (!own && indexOf(window.ownTrack.tracks(), track) <= 0)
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
    juce::Component::SafePointer<juce::Component> open(&window.component);
    window.dialogs().ask("Remove this track?", message, { "Remove", "Cancel" },
                         [open, this, named = nameTrack(track), own](int answer) {
        auto* still = open != nullptr ? namedTrack(named) : nullptr;
        if (answer != 1 || still == nullptr)
            return;
        own ? removeOwnTrack() : removeTrackNow(still);
    });
}

TrackArea::RemovedTrack TrackArea::keepTrack(TrackDoor& track, int place) const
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

void TrackArea::giveBack(TrackDoor& track, RemovedTrack& kept)
{
    track.setTrackName(kept.givenName);
    track.setTrackMix(kept.mix);
    track.editHistory() = std::move(kept.history);
    // The track read its transcription back from the kept state as a new
    // record: the history follows it, or the window taking the track up
    // would see another take and start the history afresh.
    track.editHistory().takeBackAs(track.currentResult());
}

void TrackArea::removeTrackNow(TrackDoor* track)
{
    const auto own = window.ownTrack.tracks();
    const int place = indexOf(own, track) - 1;
    if (place < 0)
        return;
    if (track == shown())
        showTrack(&window.ownTrack);

    auto kept = keepTrack(*track, place);
    if (!window.ownTrack.removeFileTrack(track))
        return;
    if (kept.file != juce::File())
        removedTracks.push_back(std::move(kept));
    window.ownTrack.projectChanged();
    refreshTrackTabs();
    refreshNotesBehind();
}

void TrackArea::removeOwnTrack()
{
    const auto own = window.ownTrack.tracks();
    if (own.size() < 2)
        return;
    if (own[1] == shown())
        showTrack(&window.ownTrack);
    trackViews.erase(&window.ownTrack);
    auto kept = keepTrack(window.ownTrack, ownPlace);
    if (const auto taken = window.ownTrack.takeOverFirstFileTrack(); taken.failed())
    {
        window.dialogs().tell("The track could not be removed",
                              "The next track could not take its place: " + taken.getErrorMessage() + ".", true);
        return;
    }
    // The track the user removed is gone, though its door stays (holding
    // the next track now): whatever named it for later finds nothing.
    ++departuresFrom[&window.ownTrack];
    if (kept.file != juce::File())
        removedTracks.push_back(std::move(kept));
    window.ownTrack.projectChanged();
    window.takeAnalysisAfresh();
    refreshTrackTabs();
    refreshNotesBehind();
}

bool TrackArea::undoTrackRemoval()
{
    if (removedTracks.empty())
        return false;
    auto kept = std::move(removedTracks.back());
    removedTracks.pop_back();
    const auto cannot = [this](const juce::File& file) {
        window.dialogs().tell("The track could not come back", file.getFullPathName() + " could not be read.", true);
        return false;
    };

    if (kept.place == ownPlace)
    {
        // The own track took the next track's place: that track opens again
        // first, then the own track gets its file and state back.
        auto now = keepTrack(window.ownTrack, 0);
        auto* next = window.ownTrack.openFileTrack(now.file, &now.state);
        if (next == nullptr)
            return cannot(now.file);
        if (!window.ownTrack.loadAudioFileWithState(kept.file, kept.state))
        {
            window.ownTrack.removeFileTrack(next);
            return cannot(kept.file);
        }
        giveBack(*next, now);
        giveBack(window.ownTrack, kept);
        // The track the own door held went to `next`: named for later, it
        // is not the own track any more.
        ++departuresFrom[&window.ownTrack];
        window.ownTrack.moveFileTrack(static_cast<int>(window.ownTrack.tracks().size()) - 2, 0);
        window.takeAnalysisAfresh();
    }
    else
    {
        auto* track = window.ownTrack.openFileTrack(kept.file, &kept.state);
        if (track == nullptr)
            return cannot(kept.file);
        giveBack(*track, kept);
        const int last = static_cast<int>(window.ownTrack.tracks().size()) - 2;
        window.ownTrack.moveFileTrack(last, std::min(kept.place, last));
    }
    window.ownTrack.projectChanged();
    refreshTrackTabs();
    refreshNotesBehind();
    return true;
}

juce::String TrackArea::removedTrackName() const
{
    return removedTracks.empty() ? juce::String() : removedTracks.back().shownName;
}

//==============================================================================
// The mix panel

void TrackArea::showMixPanel(juce::Rectangle<int> area)
{
    const auto t = tracks();
    std::vector<MixPanel::Track> list;
    for (size_t i = 0; i < t.size(); ++i)
        list.push_back({ t[i], trackName(t[i], static_cast<int>(i)) });
    auto panel = std::make_unique<MixPanel>(std::move(list));
    const auto target = window.component.getLocalArea(&tabRow, area);
    openCallOut = &juce::CallOutBox::launchAsynchronously(std::move(panel), target, &window.component);
}

void TrackArea::followMixButton()
{
    auto* box = dynamic_cast<juce::CallOutBox*>(openCallOut.getComponent());
    if (box == nullptr)
        return;
    const auto button = tabRow.mixArea();
    if (!tabRow.isVisible() || button.isEmpty())
    {
        box->dismiss();
        return;
    }
    box->updatePosition(window.component.getLocalArea(&tabRow, button), window.component.getLocalBounds());
}
