#pragma once

// The plain sentences the window shows about its track: the header's status
// text, the roll's two placeholder lines while it has no notes, the per-host
// bounce hint, the open button's text and tooltip, and the warning notice
// over the roll. Each is a function of the track's readings and of the host
// (its JUCE host type and application path, handed in so that tests can be
// any host), so every rule is decided here and only shown by the window.
//
// The hosts are told apart by JUCE's enumerators, never by their numbers
// (they move between JUCE versions). Texts that would name a Mac place name
// its Linux counterpart, and shortcuts are shown with Linux key names.
//
// Threads: [[ message_thread ]] (pure functions of their arguments).

#include "plugin/TrackDoor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <vector>

/** The host the plug-in runs in. */
struct HostFacts
{
    juce::PluginHostType::HostType type = juce::PluginHostType::UnknownHost;
    juce::String path; ///< the host application's full path

    /** The host this process runs in. */
    static HostFacts current();

    bool isLive() const;
    bool isLogic() const;
    bool isFlStudio() const;
    bool isReaper() const;
    bool isCubaseOrNuendo() const;
    bool isStudioOne() const; ///< Studio One, or a host path naming Studio Pro
    bool isLuna() const;
};

/** The roll's placeholder: a title and a line under it. */
struct PlaceholderTexts
{
    juce::String title, line;
    bool operator==(const PlaceholderTexts&) const = default;
};

/** The open button's text and tooltip. */
struct OpenButtonTexts
{
    juce::String text, tooltip;
};

/** The warning notice's kinds (0 none). */
enum class WarningKind
{
    none = 0,
    editsOff = 1,
    takeMissing = 2,
    bounceWithoutEdits = 3,
    newerState = 4,
    projectDamaged = 5,
    projectUnreadable = 6,
    takeDamaged = 7, ///< the opened audio file is damaged (cut short, or frames of it lost)
    noOutput = 8,    ///< the app's output could not be opened: nothing plays
    projectCutShort = 9, ///< the project state ends before its end: what came after the cut is missing
    settingsSetAside = 10, ///< the user's settings file could not be read: set aside, the defaults apply
    settingsNotSaved = 11, ///< a change of the settings could not be written (a full disk): the file keeps the old
    keptTracksSetAside = 12, ///< the app's kept tracks could not be put back: their file set aside
    tracksNotKept = 13, ///< the app's folder for its kept tracks takes no new files: this window's are not kept
    noOneAppLock = 14,  ///< the app runs without its one-app lock: a second start opens a window of its own
};

struct WarningTexts
{
    juce::String title, text;
};

/** The open button stays armed this long after its first click. */
constexpr uint32_t openArmMs = 4000;

/** Own playback waiting this long without a block from the DAW means the
    DAW stopped sending audio to this track. */
constexpr uint32_t silentDawMs = 400;

/** The app's words when its output device `device` (empty: the system's
    default) could not be opened, with the device's own `error` text.
    `outputsListed`: the system lists output devices (Settings' Output menu
    offers more than "System default"); without any, the words say that the
    system has no output device at all and what the user can do about that,
    rather than send them to a menu with nothing else to choose. */
juce::String noOutputText(const juce::String& device, const juce::String& error, bool outputsListed = true);

/** The header's status text. */
juce::String outputStatusText(const TrackDoor::WindowReadings& r, bool fileMode);

/** The output route flag the window follows: 1 while the own playback waits
    for a DAW that sends nothing, else whether a device is open. */
bool outputRoute(const TrackDoor::WindowReadings& r, bool fileMode);

/** The roll's placeholder lines outside file mode. */
PlaceholderTexts placeholderTexts(const TrackDoor::WindowReadings& r, const HostFacts& host);

/** How to make this host hand over the take quickly. */
juce::String bounceHint(const HostFacts& host);

/** The open button: `armMs` is the first click's time (0 = not armed). */
OpenButtonTexts openButtonTexts(uint32_t armMs, uint32_t nowMs, bool hasTake);

/** Every warning the track calls for, in the order the notice says them;
    file mode never shows one of its playback's warnings, and the app's
    missing output only there. Of the project's own warnings (newer,
    unreadable, damaged, cut short) and of the playback's (edits off, a
    bounce without them, a missing take) one each at most. */
std::vector<WarningKind> warningKinds(const TrackDoor::WindowReadings& r, bool fileMode);

/** The first of warningKinds (none when there is none). */
WarningKind warningKind(const TrackDoor::WindowReadings& r, bool fileMode);

/** What the track says of the situation of `kind`, which its notice shows
    whole: what a damaged project lost, why a project could not be read,
    what of the opened file is damaged, why the app has no output; empty for
    the other kinds. */
juce::String warningDetail(WarningKind kind, const TrackDoor::WindowReadings& r);

/** The notice's title and text for `kind` (not none); `detail` is the
    track's own words on it (warningDetail). */
WarningTexts warningTexts(WarningKind kind, int linkWarpedClips, const juce::String& detail = {});

/** The notice for every warning in force: the first's title and text, then
    each further one's title on a line of its own (added to `headings`) and
    its text under it. Empty texts when there is none. */
WarningTexts noticeTexts(const TrackDoor::WindowReadings& r, bool fileMode, juce::StringArray* headings = nullptr);

/** The roll's placeholder in the app: what to drop while it has no take;
    with a take and no notes, why there are none (a missing model named
    with the folder it goes in, `modelsFolder` as the user writes it, or
    the transcription's failure); nothing while the take is heard. */
PlaceholderTexts filePlaceholderTexts(const TrackDoor::WindowReadings& r, bool hasTake,
                                      const juce::String& modelsFolder);

/** The notice's bounds over a roll at `roll`, for a text of `textHeight`
    pixels laid out in noticeTextWidth(roll.getWidth()). With `clear` (the
    pills over the roll's top-left corner, which the notice would hide at
    its least x) it starts 12 px right of them and keeps 12 px from the
    roll's right edge, its text laid out in noticeTextWidth(roll, clear). */
int noticeWidth(int rollWidth);
int noticeTextWidth(int rollWidth);
int noticeTextWidth(juce::Rectangle<int> roll, juce::Rectangle<int> clear);
juce::Rectangle<int> noticeBounds(juce::Rectangle<int> roll, float textHeight, juce::Rectangle<int> clear = {});
