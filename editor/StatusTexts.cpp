/*
 * Turns a snapshot of a track's readings, with the facts of its host, into the words, flags and
 * bounds the window shows. For the notice, warningKinds lists what is in force, most pressing
 * first, and noticeTexts joins the texts that warningDetail and warningTexts give for that list.
 * The header text asks warningKind which warning leads, so that it does not say the same thing
 * again. No state is kept between calls, but the notice has one order to follow: its text is
 * measured at noticeTextWidth before noticeBounds can place it.
 */
#include "editor/StatusTexts.h"

#include "editor/WindowChrome.h"
#include "ui/ShortcutText.h"

#include <algorithm>
#include <cmath>

namespace
{
// Literals with bytes above 127 have to come through here, since juce::String's plain char
// constructor expects ASCII.
juce::String utf8(const char* text)
{
    return juce::String::fromUTF8(text);
}

// Brings the verb along, so that callers go on with a participle: 1 gives "1 clip is", 3 gives "3
// clips are". Callers ask from one clip up.
juce::String clipCount(int n)
{
    return juce::String(n) + (n == 1 ? " clip is" : " clips are");
}

// Shared by outputStatusText and outputRoute, so that the sentence and the flag switch at the same
// moment. A device that is merely closed is not enough: its opening must have failed too.
bool ownPlaybackStarved(const TrackDoor::WindowReadings& r, bool fileMode)
{
    // The unsigned difference holds across a wrap of the millisecond counter: a last block at
    // 0xFFFFFF00 and a now of 0x100 give 512, which is over the 400 of silentDawMs. Exactly 400
    // does not count yet.
    return !fileMode && r.ownPlayback && !r.deviceOutOpen && r.deviceOutFailed &&
           static_cast<uint32_t>(r.nowMs - r.lastBlockMs) > silentDawMs;
}
} // namespace

HostFacts HostFacts::current()
{
    // The values go in by position, so they must keep the order of the fields in HostFacts.
    return { juce::PluginHostType().type, juce::PluginHostType::getHostPath() };
}

bool HostFacts::isLive() const
{
    // A range test, so it rests on JUCE keeping its Live enumerators in one unbroken run that ends
    // with the generic one. A version added inside the run is covered without a change here.
    return type >= juce::PluginHostType::AbletonLive6 && type <= juce::PluginHostType::AbletonLiveGeneric;
}

bool HostFacts::isLogic() const
{
    return type == juce::PluginHostType::AppleLogic;
}

bool HostFacts::isFlStudio() const
{
    return type == juce::PluginHostType::FruityLoops;
}

bool HostFacts::isReaper() const
{
    return type == juce::PluginHostType::Reaper;
}

bool HostFacts::isCubaseOrNuendo() const
{
    // Cubase and Nuendo are two separate runs in JUCE's enumeration, hence two ranges.
    return (type >= juce::PluginHostType::SteinbergCubase4 && type <= juce::PluginHostType::SteinbergCubaseGeneric) ||
           (type >= juce::PluginHostType::SteinbergNuendo3 && type <= juce::PluginHostType::SteinbergNuendoGeneric);
}

bool HostFacts::isStudioOne() const
{
    // The path catches a host that JUCE does not report as StudioOne. The match is case-sensitive
    // and looks at the whole path, folders included.
    return type == juce::PluginHostType::StudioOne || path.contains("Studio Pro");
}

bool HostFacts::isLuna() const
{
    // Goes by the path alone, whatever the type says, so a HostFacts built with an empty path is
    // not LUNA.
    return path.contains("LUNA.app");
}

juce::String noOutputText(const juce::String& device, const juce::String& error, bool outputsListed)
{
    // An error of nothing but spaces counts as none, which avoids empty brackets in the sentence.
    const auto why = error.trim().isNotEmpty() ? " (" + error.trim() + ")" : juce::String();
    // With no device name this reads "the system has no output device, not even a default one";
    // with one it reads "neither", the name in quotes, "nor a default one".
    if (!outputsListed)
        return "No sound: the system has no output device, " +
               (device.isEmpty() ? juce::String("not even a default one")
                                 : "neither " + device.quoted() + " nor a default one") +
               why +
               ". Plug in or switch on a sound card or headset (or ask for this user to be let use one); "
               "Settings, Listening, Output then lists it";
    const auto what = device.isEmpty() ? juce::String("the system's default output") : "the output " + device.quoted();
    // Both variants open with "No sound: ", which warningTexts strips under a title that says so
    // already: change the spelling in both places. The full stop at the end is left off here and
    // added there.
    return "No sound: " + what + " could not be opened" + why + ". Choose another in Settings, Listening, Output";
}

juce::String outputStatusText(const TrackDoor::WindowReadings& r, bool fileMode)
{
    // The app without an output says so before anything else (play does
    // nothing until another output is chosen), here only while the notice
    // over the roll says something else: said in both, it was said twice.
    if (fileMode && r.noOutput.isNotEmpty() && warningKind(r, fileMode) != WarningKind::noOutput)
        return r.noOutput;

    // A settled summary is in the status line already; the header repeats
    // only what is going on now.
    const juce::String base = r.status.isNotEmpty() && r.status == r.settledStatus ? juce::String() : r.status;
    // Empty when there is no status to stand apart from, so the text does not begin with a dot.
    const juce::String sep = base.isNotEmpty() ? utf8(" \xc2\xb7 ") : juce::String();

    // The diagnosis takes the place of the status, so it waits while the track is busy and lets
    // the progress be read.
    if (r.dawFeedDiagnosis.isNotEmpty() && !r.busy)
        return r.dawFeedDiagnosis;
    // This and the next test cannot both hold, as starvation requires a closed device.
    if (r.deviceOutOpen)
        return "Playing straight to " + r.deviceOutName + " (the system's default output, not the DAW's)";
    if (ownPlaybackStarved(r, fileMode))
        return "Select the track in the DAW to hear it here (a standing DAW sends audio only to the selected track)";

    juce::String text = base;
    // The text is still just the base here, so sep, worked out from the base, is right.
    if (r.linkWarpedClips >= 1)
        text << sep << clipCount(r.linkWarpedClips)
             << " warped in Live: laid as recorded (Warp off, or consolidate it, for it to match)";
    // The separator is decided anew from the text, because the warped part may have been added to
    // an empty base: one warped and two stretched clips then give two parts with a dot between
    // them.
    if (r.stretchedClips >= 1)
        text << (text.isNotEmpty() ? utf8(" \xc2\xb7 ") : juce::String()) << clipCount(r.stretchedClips)
             << " stretched in the DAW: heard here at the speed sung (unstretch it, or bounce it first)";
    return text;
}

bool outputRoute(const TrackDoor::WindowReadings& r, bool fileMode)
{
    // True has two meanings, a starved playback or an open device, and the result does not tell
    // which.
    return ownPlaybackStarved(r, fileMode) || r.deviceOutOpen;
}

PlaceholderTexts placeholderTexts(const TrackDoor::WindowReadings& r, const HostFacts& host)
{
    // The first branch that fits decides: an ARA binding comes before the host, and the host tests
    // are reached only without one.
    PlaceholderTexts t;
    if (r.araBound && (r.araReading || r.takeComposed))
        t = { "Reading the clip the DAW handed over (ARA)", {} };
    else if (r.araBound)
    {
        // One title for every host; only the line under it depends on where ARA is found there.
        t.title = "Connected through ARA: waiting for the DAW to hand over the clip";
        t.line = host.isReaper() ? "in REAPER only on the item's take FX: select the item, Shift+E, add it there (not "
                                   "on the track)"
                 : host.isCubaseOrNuendo() ? "select the vocal event, then Audio > Extensions > Sorvane Voriz"
                                           : "the audio region on this track";
        return t;
    }
    else if (host.isLive())
        t = { "Live: put Sorvane Link on the master track, nothing to play",
              "without Max for Live: right-click the track, Freeze Track, then Unfreeze Track" };
    else if (host.isStudioOne())
        t = { "Drag Sorvane Voriz from the browser onto the vocal event",
              "not on an insert: there it hears the track only as it plays" };
    else if (host.isLuna())
        t = { "LUNA: on the vocal track, WARP > ARA > Sorvane Voriz",
              "not on an insert; not in that menu? Settings > Manage Plugins, rescan it (VST3)" };
    else if (host.isCubaseOrNuendo())
        t = { "Cubase: select the vocal event, then Audio > Extensions > Sorvane Voriz",
              "not on an insert: there it hears the track only as it plays (take it off the insert)" };
    else
        t = { "Play the track once, or render it offline to have it in seconds:", bounceHint(host) };

    // Not bound to ARA, what the DAW feeds decides first: the diagnosis
    // takes the title, and a title that was a sentence of its own moves under
    // it (one that leads into the line under it stays out).
    if (!r.araBound && r.dawFeedDiagnosis.isNotEmpty())
    {
        // The closing colon marks a title that leads into its line, so a new title of that sort
        // must end with one. In Live the "put Sorvane Link" title moves down and replaces the
        // Freeze hint; the "Play the track once" title is dropped and its bounce hint stays.
        if (!t.title.endsWith(":"))
            t.line = t.title;
        t.title = r.dawFeedDiagnosis;
    }
    return t;
}

juce::String bounceHint(const HostFacts& host)
{
    if (host.isLogic())
        return "Logic: select the region, Track > Bounce in Place (Ctrl B), then delete the bounce";
    if (host.isLive())
        return "Live Suite: Sorvane Link on the master (Max for Live), nothing to play; else right-click the track, "
               "Freeze Track, then Unfreeze";
    if (host.isCubaseOrNuendo())
        return "Cubase: select the event, Audio > Extensions > Sorvane Voriz (ARA: nothing to play); or Edit > "
               "Render in Place";
    if (host.isReaper())
        return "REAPER: select the item, Shift+E (its take FX chain), add Sorvane Voriz there: ARA, nothing to play";
    if (host.isFlStudio())
        return "FL Studio: route the vocal clip's channel to this mixer insert and play it through once in SONG mode";
    // Studio One, LUNA and unknown hosts end up here.
    return "bounce in place, freeze, or export the track";
}

OpenButtonTexts openButtonTexts(uint32_t armMs, uint32_t nowMs, bool hasTake)
{
    // Without the test for 0, an unarmed button would read as armed early in the counter's run: at
    // nowMs 1000 the difference is 1000, under 4000. The unsigned difference also holds across a
    // wrap, and at exactly 4000 the button is no longer armed.
    const bool armed = armMs != 0 && static_cast<uint32_t>(nowMs - armMs) < openArmMs;
    OpenButtonTexts t;
    // Being armed outranks having a take for the text, while the tooltip goes by the take alone.
    t.text = armed     ? juce::String("Click again to replace: the edits go")
             : hasTake ? utf8("Replace audio\xe2\x80\xa6")
                       : utf8("Open audio\xe2\x80\xa6");
    t.tooltip = hasTake ? "Another file in place of this track's (its notes and edits go). For one more track: + Add "
                          "audio"
                        : "A file to transcribe and edit";
    return t;
}

// The order of the pushes is the order of rank: the front entry becomes the notice's title and the
// answer of warningKind, so moving a block changes what the user reads first.
std::vector<WarningKind> warningKinds(const TrackDoor::WindowReadings& r, bool fileMode)
{
    // Each warning is said while it is in force, whatever else is: one
    // standing in front of another hid it for the whole run (a settings
    // change not saved behind the tracks that cannot be kept). Within a
    // group, one thing said several ways, the first alone stands.
    std::vector<WarningKind> kinds;
    // The track's saved project: newer, unreadable, damaged or cut short.
    // Said in the app too: its saves give the project back until new work,
    // or hold back until the user has been told what was lost.
    if (r.newerStateKept)
        kinds.push_back(WarningKind::newerState);
    else if (r.projectUnreadable.isNotEmpty())
        kinds.push_back(WarningKind::projectUnreadable);
    else if (r.projectDamage.isNotEmpty())
        kinds.push_back(r.projectCut ? WarningKind::projectCutShort : WarningKind::projectDamaged);
    if (r.takeDamage.isNotEmpty())
        kinds.push_back(WarningKind::takeDamaged);
    // Said for the run: the app started without the tracks it kept.
    if (r.keptTracksSetAside.isNotEmpty())
        kinds.push_back(WarningKind::keptTracksSetAside);
    // Said for the run: nothing of it is there at the next start.
    if (r.tracksNotKept.isNotEmpty())
        kinds.push_back(WarningKind::tracksNotKept);
    // Said for the run: it holds no lock for its whole length.
    if (r.noOneAppLock.isNotEmpty())
        kinds.push_back(WarningKind::noOneAppLock);
    // Said until the settings sheet is opened, where the user sees them anew.
    if (r.settingsSetAside.isNotEmpty())
        kinds.push_back(WarningKind::settingsSetAside);
    // Said until a save succeeds again.
    if (r.settingsNotSaved.isNotEmpty())
        kinds.push_back(WarningKind::settingsNotSaved);
    if (fileMode)
    {
        // Pushed last, so any other warning leads. With unsaved settings as well, settingsNotSaved
        // is in front, and outputStatusText then puts the missing output in the header.
        if (r.noOutput.isNotEmpty())
            kinds.push_back(WarningKind::noOutput);
        // Leaves before the group about the DAW's playback, which has no meaning for the app.
        return kinds;
    }
    // What the DAW plays, one account of it.
    if (r.editsOff)
        kinds.push_back(WarningKind::editsOff);
    else if (r.bounceWithoutEdits)
        kinds.push_back(WarningKind::bounceWithoutEdits);
    else if (r.takeMissing)
        kinds.push_back(WarningKind::takeMissing);
    return kinds;
}

WarningKind warningKind(const TrackDoor::WindowReadings& r, bool fileMode)
{
    const auto kinds = warningKinds(r, fileMode);
    return kinds.empty() ? WarningKind::none : kinds.front();
}

juce::String warningDetail(WarningKind kind, const TrackDoor::WindowReadings& r)
{
    switch (kind)
    {
    // Both kinds share one reading, since projectCut chooses the kind and not the words.
    case WarningKind::projectDamaged:
    case WarningKind::projectCutShort: return r.projectDamage;
    case WarningKind::projectUnreadable: return r.projectUnreadable;
    case WarningKind::takeDamaged: return r.takeDamage;
    case WarningKind::noOutput: return r.noOutput;
    case WarningKind::settingsSetAside: return r.settingsSetAside;
    case WarningKind::settingsNotSaved: return r.settingsNotSaved;
    case WarningKind::keptTracksSetAside: return r.keptTracksSetAside;
    case WarningKind::tracksNotKept: return r.tracksNotKept;
    case WarningKind::noOneAppLock: return r.noOneAppLock;
    // These kinds have fixed texts in warningTexts. A new kind with words of its own needs a case
    // above, or its notice comes out without them.
    default: return {};
    }
}

WarningTexts warningTexts(WarningKind kind, int linkWarpedClips, const juce::String& detail)
{
    // A remark of the track's own, made a sentence of the notice.
    const auto sentence = [](juce::String text) {
        // Makes "No sound: the output could not be opened" into "The output could not be opened."
        text = text.trim();
        if (text.startsWith("No sound: "))
            text = text.fromFirstOccurrenceOf("No sound: ", false, false);
        // Keeps an empty remark from becoming a lone full stop.
        if (text.isEmpty())
            return text;
        text = text.substring(0, 1).toUpperCase() + text.substring(1);
        return text.endsWithChar('.') ? text : text + ".";
    };
    switch (kind)
    {
    case WarningKind::newerState:
        return { "Saved by a newer Sorvane Voriz",
                 "This track's notes and edits were saved by a newer version, which this one cannot read. They "
                 "are kept as they are and saved back unchanged: update Sorvane Voriz (Settings) to open them. "
                 "Nothing is transcribed here meanwhile; dropping or opening a file on this track replaces them." };
    case WarningKind::bounceWithoutEdits:
        return { "The last bounce went out without the edits",
                 "It ran before the take was heard on this computer, so it has the singing as recorded. Play the "
                 "track through once, then bounce again." };
    case WarningKind::takeMissing:
        return { "The edits cannot be heard yet",
                 "This project's take is not on this computer (Sorvane keeps it where it was edited), so the edits "
                 "have nothing to be sung from: play the track through once, start to end, and they come back. A "
                 "bounce before that goes out without them. (Settings, Performance: keep the take's audio in the "
                 "project, and it travels with it.)" };
    case WarningKind::editsOff:
        // A warped clip is named as the cause, with its own remedy; at 0 the general account is
        // given.
        if (linkWarpedClips > 0)
            return { "The clip plays warped: the edits are off",
                     shortcutText(utf8("Live plays it at another timing than its file, so the edits would sound "
                                       "beside it, late. Turn Warp off on the clip, or select it and Consolidate "
                                       "(\xe2\x8c\x98J); the edits come back as soon as it matches.")) };
        return { "What the track plays is not the take: the edits are off",
                 "The clip was moved, stretched or changed in the DAW since it was heard (or an effect before "
                 "Sorvane Voriz changes it), so the edits would sound beside it. Put it back, or turn Capture on "
                 "and play it through once to hear it again; the edits come back as soon as it matches." };
    // The project kinds use the detail as it stands, without sentence(), and the next two join
    // more text to it with a space, so it has to arrive as finished sentences.
    case WarningKind::projectDamaged: return { "This project was damaged: part of it could not be read", detail };
    case WarningKind::projectCutShort:
        return { "This project was cut short: part of it is missing",
                 detail + " Until you change something on this track, saving gives the project back as it came, "
                          "so nothing more of it is lost." };
    case WarningKind::projectUnreadable:
        return { "This track's saved project could not be read",
                 detail + " It is kept as it came and saved back unchanged, so nothing of it is lost: opening or "
                          "dropping a file on this track, or turning Capture on and playing it, starts new work in "
                          "its place." };
    case WarningKind::takeDamaged:
        return { "This audio file is damaged: part of it could not be read",
                 sentence(detail) + " Open a whole copy of it to edit all of the take." };
    case WarningKind::noOutput: return { "No sound: nothing can play", sentence(detail) };
    case WarningKind::settingsSetAside:
        return { "Your settings could not be read: the defaults apply", sentence(detail) };
    case WarningKind::settingsNotSaved: return { "Your settings could not be saved", sentence(detail) };
    case WarningKind::keptTracksSetAside:
        return { "Your kept tracks could not be put back: the app started without them", sentence(detail) };
    case WarningKind::tracksNotKept: return { "This window's tracks cannot be kept", sentence(detail) };
    case WarningKind::noOneAppLock:
        return { "Sorvane Voriz runs without its one-app lock", sentence(detail) };
    case WarningKind::none: break;
    }
    // Reached for none. The switch has no default, which lets a compiler point out a kind that was
    // left without a text.
    return {};
}

WarningTexts noticeTexts(const TrackDoor::WindowReadings& r, bool fileMode, juce::StringArray* headings)
{
    const auto kinds = warningKinds(r, fileMode);
    WarningTexts out;
    for (const auto kind : kinds)
    {
        const auto said = warningTexts(kind, r.linkWarpedClips, warningDetail(kind, r));
        // An empty title marks the first warning, so every kind that warningKinds can list needs a
        // title.
        if (out.title.isEmpty())
        {
            out = said;
            continue;
        }
        // Each further warning under the first: its title a line of its own.
        out.text << "\n\n" << said.title << "\n" << said.text;
        // The first title is not added, and the array is not cleared here: hand in an empty one
        // for each notice.
        if (headings != nullptr)
            headings->add(said.title);
    }
    return out;
}

int noticeWidth(int rollWidth)
{
    // The 240 is the least left edge of noticeBounds, 228, plus 12 at the right: a roll of 700
    // gives 460, which ends at 688. From 800 on the cap of 560 holds. A roll must be wider than
    // 240 to leave the notice any width.
    return std::min(rollWidth - 240, 560);
}

int noticeTextWidth(int rollWidth)
{
    // The same 34 is taken off in the overload with clear; the two must stay equal, or text is
    // measured at one width and drawn at another.
    return noticeWidth(rollWidth) - 34;
}

juce::Rectangle<int> noticeBounds(juce::Rectangle<int> roll, float textHeight, juce::Rectangle<int> clear)
{
    int m = noticeWidth(roll.getWidth());
    // Centred in what is right of the first 56 pixels, but not left of 228. For a roll at 0, a
    // width of 1000 gives 56 + (1000 - 56 - 560) / 2 = 248, while 700 gives 148 and is raised to
    // 228.
    int x = std::max(roll.getX() + 56 + (roll.getWidth() - 56 - m) / 2, roll.getX() + 228);
    const int y = roll.getY() + 34;
    // The least x (228) was the tool pill's end; the Notes pill beside it
    // reaches further, and a notice over it hid it (and the card it opens).
    if (!clear.isEmpty() && clear.getRight() + 12 > x && clear.getBottom() > y)
    {
        x = clear.getRight() + 12;
        // The shift can cost width: with the pills ending at 300 in a roll of 700, x is 312 and
        // the width drops from 460 to 376. The 0 keeps it from going negative when the pills reach
        // almost to the right edge.
        m = std::min(m, std::max(roll.getRight() - 12 - x, 0));
    }
    // Rounded up so that the last line keeps its full height: 40.2 becomes 41, and 79 with the
    // margins.
    return { x, y, m, static_cast<int>(std::ceil(textHeight)) + 38 };
}

int noticeTextWidth(juce::Rectangle<int> roll, juce::Rectangle<int> clear)
{
    // The width does not depend on the text's height, so 0 will do. That breaks the circle in
    // which the height needs the width and the bounds need the height.
    return noticeBounds(roll, 0.0f, clear).getWidth() - 34;
}

PlaceholderTexts filePlaceholderTexts(const TrackDoor::WindowReadings& r, bool hasTake,
                                      const juce::String& modelsFolder)
{
    if (!hasTake)
        return { "Drop an audio file here, or open one", "wav, aiff, flac, mp3, m4a" };
    const auto& status = r.status;
    if (status.startsWith("Missing model: "))
    {
        // The status may hold a bare name or a whole path, and the unchecked factory takes either
        // without JUCE's complaint about a relative path. "Missing model: /models/a.bin" gives
        // "a.bin".
        const auto name = juce::File::createFileWithoutCheckingPath(
                              status.fromFirstOccurrenceOf("Missing model: ", false, false).trim())
                              .getFileName();
        return { "No notes without the model " + name, "The models go in " + modelsFolder };
    }
    if (isTranscriptionFailure(status))
    {
        // (The status line says it with its paths whole.)
        const auto said = withFileName(status);
        // Split at the first colon and space, so later ones stay in the line. Without any, the
        // whole text is the title and the line is empty.
        return { said.upToFirstOccurrenceOf(": ", false, false), said.fromFirstOccurrenceOf(": ", false, false) };
    }
    // Says nothing while work goes on or notes are there to be seen. The null test has to come
    // before the look at the notes.
    if (r.busy || r.jobOpen || r.current == nullptr || !r.current->notes.empty())
        return {};
    return { "No notes were heard in this take", "Drop another audio file here, or open one" };
}
