/*
 * Checks the wording and the choice of the window's messages: the empty roll's placeholder lines,
 * the bounce hint, the header's status, the warnings and their notice, and the open button. No
 * processor, window or audio is involved: a test fills a TrackDoor::WindowReadings by hand, hands
 * it to the text functions and compares what comes back. Most tests are tables whose loop names
 * the row with SCOPED_TRACE, so a failure says which case broke. Times are plain numbers in the
 * readings or arguments, so limits are tested to the millisecond without waiting. The expected
 * strings are the exact wording, so a changed text has to be changed here too.
 */
#include "editor/StatusTexts.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace statustextstest
{
using HT = juce::PluginHostType;
using Readings = TrackDoor::WindowReadings;

// For literals that spell characters outside ASCII as byte escapes. juce::String's plain const
// char* constructor expects ASCII, so such a literal has to be read as UTF-8 explicitly or the
// comparison would be against the wrong characters.
juce::String utf8(const char* s)
{
    return juce::String::fromUTF8(s);
}

// The titles and the line that several rows share, kept once so that rows meant to agree cannot
// drift apart. liveTitle also serves as an expected second line, where a feed diagnosis has taken
// the title's place.
const juce::String waitingTitle = "Connected through ARA: waiting for the DAW to hand over the clip";
const juce::String readingTitle = "Reading the clip the DAW handed over (ARA)";
const juce::String playTitle = "Play the track once, or render it offline to have it in seconds:";
const juce::String liveTitle = "Live: put Sorvane Link on the master track, nothing to play";
const juce::String cubaseLine = "select the vocal event, then Audio > Extensions > Sorvane Voriz";

// Turns a table's single number into the three ARA flags: 0 is not bound, 1 bound and still
// waiting, 2 bound and reading, 3 bound with the take composed. Any other nonzero value would read
// as waiting, since only araBound would be set.
Readings ara(int state)
{
    Readings r;
    r.araBound = state != 0;
    r.araReading = state == 2;
    r.takeComposed = state == 3;
    return r;
}

// Host type x ARA state x the DAW-feed diagnosis: the roll's two lines.
TEST(StatusTexts, PlaceholderLinesByHostAndBinding)
{
    // One row: the host, the ARA state as ara() takes it, the feed diagnosis, and the two lines
    // wanted. The rows cover three rules: once ARA is bound the diagnosis is ignored, an unbound
    // host gets its own advice, and a diagnosis takes over the title only when unbound.
    struct Case
    {
        const char* name;
        // The host type first, then the path of the host's program. The path matters where the
        // type is UnknownHost: the Studio Pro and LUNA rows are told apart by it alone.
        HostFacts host;
        int araState;
        juce::String diagnosis;
        juce::String title, line;
    };
    // The general advice for a host without a line of its own; Ardour gets it with and without a
    // diagnosis.
    const juce::String unknownHint = "bounce in place, freeze, or export the track";
    const Case cases[] = {
        { "REAPER waiting",
          { HT::Reaper, "/opt/REAPER/reaper" },
          1,
          {},
          waitingTitle,
          "in REAPER only on the item's take FX: select the item, Shift+E, add it there (not on the track)" },
        { "Cubase 4 waiting", { HT::SteinbergCubase4, {} }, 1, {}, waitingTitle, cubaseLine },
        { "Nuendo waiting", { HT::SteinbergNuendoGeneric, {} }, 1, {}, waitingTitle, cubaseLine },
        { "Logic waiting", { HT::AppleLogic, {} }, 1, {}, waitingTitle, "the audio region on this track" },
        { "Studio One waiting", { HT::StudioOne, {} }, 1, {}, waitingTitle, "the audio region on this track" },
        { "waiting ignores the feed",
          { HT::Reaper, {} },
          1,
          "Feed!",
          waitingTitle,
          "in REAPER only on the item's take FX: select the item, Shift+E, add it there (not on the track)" },
        { "reading", { HT::Reaper, {} }, 2, {}, readingTitle, {} },
        { "composed", { HT::StudioOne, {} }, 3, "Feed!", readingTitle, {} },
        { "Live 6 unbound",
          { HT::AbletonLive6, {} },
          0,
          {},
          liveTitle,
          "without Max for Live: right-click the track, Freeze Track, then Unfreeze Track" },
        { "Live generic unbound",
          { HT::AbletonLiveGeneric, {} },
          0,
          {},
          liveTitle,
          "without Max for Live: right-click the track, Freeze Track, then Unfreeze Track" },
        { "Studio One unbound",
          { HT::StudioOne, {} },
          0,
          {},
          "Drag Sorvane Voriz from the browser onto the vocal event",
          "not on an insert: there it hears the track only as it plays" },
        { "Studio Pro by its path",
          { HT::UnknownHost, "/opt/Studio Pro 7/Studio Pro" },
          0,
          {},
          "Drag Sorvane Voriz from the browser onto the vocal event",
          "not on an insert: there it hears the track only as it plays" },
        { "LUNA by its path",
          { HT::UnknownHost, "/Applications/LUNA.app/Contents/MacOS/LUNA" },
          0,
          {},
          "LUNA: on the vocal track, WARP > ARA > Sorvane Voriz",
          "not on an insert; not in that menu? Settings > Manage Plugins, rescan it (VST3)" },
        { "Cubase 10.5 unbound",
          { HT::SteinbergCubase10_5, {} },
          0,
          {},
          "Cubase: select the vocal event, then Audio > Extensions > Sorvane Voriz",
          "not on an insert: there it hears the track only as it plays (take it off the insert)" },
        { "Ardour unbound", { HT::Ardour, {} }, 0, {}, playTitle, unknownHint },
        { "Logic unbound",
          { HT::AppleLogic, {} },
          0,
          {},
          playTitle,
          "Logic: select the region, Track > Bounce in Place (Ctrl B), then delete the bounce" },
        { "FL Studio unbound",
          { HT::FruityLoops, {} },
          0,
          {},
          playTitle,
          "FL Studio: route the vocal clip's channel to this mixer insert and play it through once in SONG mode" },
        // A title that is a sentence of its own moves under the diagnosis;
        // one that leads into its line gives way and the line stays.
        { "Live, fed wrongly", { HT::AbletonLive11, {} }, 0, "No audio comes in.", "No audio comes in.", liveTitle },
        { "Ardour, fed wrongly", { HT::Ardour, {} }, 0, "No audio comes in.", "No audio comes in.", unknownHint },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto r = ara(c.araState);
        // Set after ara(), which returns fresh readings with no diagnosis, so each row starts
        // clean and nothing carries over from the row before.
        r.dawFeedDiagnosis = c.diagnosis;
        const auto lines = placeholderTexts(r, c.host);
        EXPECT_EQ(lines.title, c.title);
        EXPECT_EQ(lines.line, c.line);
    }
}

// The hint is chosen by family, not by exact version: a bridged Cubase 5 and Nuendo 3 both get the
// Cubase text, while WaveLab, though also from the Steinberg entries, gets the general one, as
// Bitwig does.
TEST(StatusTexts, BounceHintPerHost)
{
    struct Case
    {
        HT::HostType type;
        // Only the beginning is compared, enough to tell which hint was picked; the rest of a hint
        // can be reworded without touching this table.
        const char* starts;
    };
    const Case cases[] = {
        { HT::AppleLogic, "Logic: select the region" },
        { HT::AbletonLive9, "Live Suite: Sorvane Link on the master" },
        { HT::SteinbergCubase5Bridged, "Cubase: select the event, Audio > Extensions" },
        { HT::SteinbergNuendo3, "Cubase: select the event, Audio > Extensions" },
        { HT::Reaper, "REAPER: select the item, Shift+E" },
        { HT::FruityLoops, "FL Studio: route the vocal clip's channel" },
        { HT::BitwigStudio, "bounce in place, freeze, or export the track" },
        { HT::SteinbergWavelabGeneric, "bounce in place, freeze, or export the track" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.type));
        // The path is left empty, so the type alone must decide. The full hint is streamed because
        // startsWith yields only a bool, and a failure would otherwise not show which text came
        // back.
        EXPECT_TRUE(bounceHint({ c.type, {} }).startsWith(c.starts)) << bounceHint({ c.type, {} });
    }
}

// Checks which one of several possible messages the header shows, and that clip counts are added
// to the text instead of replacing it. outputRoute and noOutputText are checked at the end, since
// the header's texts rest on the same readings.
TEST(StatusTexts, HeaderStatusText)
{
    const juce::String select =
        "Select the track in the DAW to hear it here (a standing DAW sends audio only to the selected track)";
    // Both clip texts begin with a space because the count and its verb come before them: \"1 clip
    // is\" or \"2 clips are\". The rows with one and with two clips cover both forms.
    const juce::String warped = " warped in Live: laid as recorded (Warp off, or consolidate it, for it to match)";
    const juce::String stretched =
        " stretched in the DAW: heard here at the speed sung (unstretch it, or bounce it first)";
    // Stands between the parts of the header. It appears only between two texts: with the settled
    // status left out, the clip count stands alone without it.
    const juce::String dot = utf8(" \xc2\xb7 ");

    // Readings of a track whose own playback found no device to open and whose last audio block is
    // silentMs old. With 401 the clock reads 1401 against a block at 1000, which is past the
    // limit; with 400 it is not, so the limit itself still counts as being fed.
    const auto starved = [](uint32_t silentMs) {
        Readings r;
        r.status = "27 notes from Lead";
        r.ownPlayback = true;
        r.deviceOutFailed = true;
        r.lastBlockMs = 1000;
        r.nowMs = 1000 + silentMs;
        return r;
    };

    struct Case
    {
        const char* name;
        Readings r;
        bool fileMode;
        juce::String want;
    };
    // A transcription text and a diagnosis at once. Idle, the diagnosis wins; the copy below
    // differs only in busy, and there the transcription's text wins, so the pair shows that busy
    // alone decides.
    Readings diagnosed;
    diagnosed.status = "Transcribing Lead...";
    diagnosed.dawFeedDiagnosis = "The DAW sends silence.";
    Readings diagnosedBusy = diagnosed;
    diagnosedBusy.busy = true;
    Readings device;
    device.deviceOutOpen = true;
    device.deviceOutName = "Built-in Audio";
    // Both kinds of clip at once, with different counts, fix the order of the parts: status, then
    // warped, then stretched.
    Readings clips;
    clips.status = "Transcribing Lead...";
    clips.linkWarpedClips = 1;
    clips.stretchedClips = 2;
    // The status equals the settled status, so the header leaves it out and is empty. The failed
    // readings below keep the same settled status with a different current one, and there the
    // status is shown.
    Readings settled;
    settled.status = settled.settledStatus = "27 notes from Lead (3.0 s)";
    Readings settledStretched = settled;
    settledStretched.stretchedClips = 1;
    Readings failed;
    failed.status = "Transcription failed: out of memory";
    failed.settledStatus = "27 notes from Lead (3.0 s)";
    Readings missing;
    missing.status = "Missing model: /home/u/.local/share/Sorvane Voriz/Models/rmvpe.onnx";
    // Copied from settled so that its own status adds nothing: whatever the header shows for it
    // comes from the missing output.
    Readings silent = settled;
    silent.noOutput = noOutputText("USB Headset", "Device or resource busy");
    Readings silentBusy = silent;
    silentBusy.status = "Transcribing Lead...";
    // Here the damaged file takes the first place in the notice, ahead of the missing output, so
    // the header has to say the missing output itself.
    Readings silentDamaged = silent;
    silentDamaged.takeDamage = "cut short: the file ends at 0.0 s of 2.0 s, silence after";

    const Case cases[] = {
        { "a feed diagnosis while idle", diagnosed, false, "The DAW sends silence." },
        { "the transcription's own text while busy", diagnosedBusy, false, "Transcribing Lead..." },
        { "the own device", device, false,
          "Playing straight to Built-in Audio (the system's default output, not the DAW's)" },
        { "no block for 401 ms", starved(401), false, select },
        { "no block for exactly 400 ms", starved(400), false, "27 notes from Lead" },
        { "starved in file mode", starved(5000), true, "27 notes from Lead" },
        { "clip counts", clips, false,
          "Transcribing Lead..." + dot + "1 clip is" + warped + dot + "2 clips are" + stretched },
        { "a settled text is not repeated", settled, false, {} },
        { "settled, with a stretched clip", settledStretched, false, "1 clip is" + stretched },
        { "a failed transcription", failed, false, "Transcription failed: out of memory" },
        { "a missing model", missing, true, missing.status },
        // The notice over the roll says it: the header goes on with its own texts.
        { "the app without an output", silent, true, {} },
        { "the app without an output, transcribing", silentBusy, true, "Transcribing Lead..." },
        { "the app without an output under another notice", silentDamaged, true,
          "No sound: the output \"USB Headset\" could not be opened (Device or resource busy). Choose another in "
          "Settings, Listening, Output" },
        { "no output is the app's alone", silent, false, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outputStatusText(c.r, c.fileMode), c.want);
    }
    // The same limit as in the table, asked of outputRoute directly: true at 401 ms, false at 400.
    // An open device counts in file mode as well, whereas the starved readings in file mode gave
    // the header no such text.
    EXPECT_TRUE(outputRoute(starved(401), false));
    EXPECT_FALSE(outputRoute(starved(400), false));
    EXPECT_TRUE(outputRoute(device, true));
    // An empty name means the default output, and a reason of one space counts as no reason, so no
    // empty brackets appear in the sentence.
    EXPECT_EQ(noOutputText({}, " "),
              "No sound: the system's default output could not be opened. Choose another in Settings, Listening, "
              "Output");
    // Nothing listed to choose instead: what the system lacks, and what to do.
    const juce::String plugIn = ". Plug in or switch on a sound card or headset (or ask for this user to be let use "
                                "one); Settings, Listening, Output then lists it";
    // The third argument is false when no device is listed. Advice to choose another would then
    // lead nowhere, so the ending changes to connecting one, and a device name, if given, is
    // worked into the sentence beside the default.
    EXPECT_EQ(noOutputText({}, {}, false),
              "No sound: the system has no output device, not even a default one" + plugIn);
    EXPECT_EQ(noOutputText("USB Headset", "No such device", false),
              "No sound: the system has no output device, neither \"USB Headset\" nor a default one (No such device)" +
                  plugIn);
}

// Sets several conditions at once and checks which warning stands first. The rows give this order:
// newer state, unreadable project, damaged project, damaged file, settings set aside, and then the
// missing output in file mode or the playback's warnings outside it. The second half checks the
// titles and texts that belong to the kinds.
TEST(StatusTexts, WarningKindsAreExclusiveInTheirOrder)
{
    struct Case
    {
        const char* name;
        bool newer, editsOff, bounce, missing, fileMode;
        WarningKind want;
        // The fields from here on have defaults, so a row lists only what it needs, but the order
        // is positional: damage, unreadable, file damage, output, cut, settings. A row that sets a
        // late one must fill those before it with empty strings, and a new field belongs at the
        // end.
        const char* damage = "";
        const char* unreadable = "";
        const char* fileDamage = "";
        const char* noOutput = "";
        // Does not raise a warning by itself in these rows: it comes with a damage text and turns
        // projectDamaged into projectCutShort, which still stands before the missing take.
        bool projectCut = false;
        const char* settings = "";
    };
    // The file's damage is given in lower case and without a full stop, as a fragment.
    // warningTexts is expected to make a sentence of it, which the checks after the loop compare.
    const char* const aside = "The settings file s.xml is not XML that can be read";
    const char* const cut = "shorter than its header says: it holds 0.1 s of 2.0 s";
    const char* const silent = "No sound: the system's default output could not be opened (no card)";
    const Case cases[] = {
        { "newer state, even in file mode", true, true, true, true, true, WarningKind::newerState, "lost", "why" },
        { "a project that could not be read, even in file mode", false, true, true, true, true,
          WarningKind::projectUnreadable, "lost", "why" },
        { "a damaged project, even in file mode", false, true, true, true, true, WarningKind::projectDamaged,
          "lost" },
        { "a damaged project before the playback's warnings", false, true, true, true, false,
          WarningKind::projectDamaged, "lost" },
        { "file mode shows no playback warning", false, true, true, true, true, WarningKind::none },
        { "edits off before the rest", false, true, true, true, false, WarningKind::editsOff },
        { "a bounce before a missing take", false, false, true, true, false, WarningKind::bounceWithoutEdits },
        { "a missing take", false, false, false, true, false, WarningKind::takeMissing },
        { "a project cut short, before its missing take", false, false, false, true, false,
          WarningKind::projectCutShort, "lost", "", "", "", true },
        { "nothing", false, false, false, false, false, WarningKind::none },
        { "a damaged audio file, in the app", false, false, false, false, true, WarningKind::takeDamaged, "", "", cut },
        { "a damaged project before a damaged file", false, false, false, false, true, WarningKind::projectDamaged,
          "lost", "", cut },
        { "a damaged file before the missing output", false, false, false, false, true, WarningKind::takeDamaged, "",
          "", cut, silent },
        { "the app without an output", false, false, false, false, true, WarningKind::noOutput, "", "", "", silent },
        { "no output is the app's alone", false, false, false, false, false, WarningKind::none, "", "", "", silent },
        { "settings set aside, before the missing output", false, false, false, false, true,
          WarningKind::settingsSetAside, "", "", "", silent, false, aside },
        { "settings set aside, before the playback's warnings", false, true, false, true, false,
          WarningKind::settingsSetAside, "", "", "", "", false, aside },
        { "a damaged file before the settings set aside", false, false, false, false, true, WarningKind::takeDamaged,
          "", "", cut, "", false, aside },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Fresh readings for each row, then every column is copied in, so the outcome depends on
        // nothing but the row and the file mode.
        Readings r;
        r.newerStateKept = c.newer;
        r.editsOff = c.editsOff;
        r.bounceWithoutEdits = c.bounce;
        r.takeMissing = c.missing;
        r.projectDamage = c.damage;
        r.projectUnreadable = c.unreadable;
        r.takeDamage = c.fileDamage;
        r.noOutput = c.noOutput;
        r.projectCut = c.projectCut;
        r.settingsSetAside = c.settings;
        EXPECT_EQ(warningKind(r, c.fileMode), c.want);
    }

    // The second argument is the number of warped clips. With 1 the title blames the warping and
    // the text offers the DAW's remedy; with 0 the same kind gets a general title, since the cause
    // is not known to be a warped clip.
    const auto warped = warningTexts(WarningKind::editsOff, 1);
    EXPECT_EQ(warped.title, "The clip plays warped: the edits are off");
    EXPECT_TRUE(warped.text.contains("Consolidate (Ctrl+J)")) << "the shortcut in this system's key names";
    EXPECT_EQ(warningTexts(WarningKind::editsOff, 0).title, "What the track plays is not the take: the edits are off");
    EXPECT_EQ(warningTexts(WarningKind::takeMissing, 0).title, "The edits cannot be heard yet");
    EXPECT_EQ(warningTexts(WarningKind::bounceWithoutEdits, 0).title, "The last bounce went out without the edits");
    EXPECT_EQ(warningTexts(WarningKind::newerState, 0).title, "Saved by a newer Sorvane Voriz");
    // The third argument is the detail. For a damaged project it is the whole text; for an
    // unreadable one it opens the text and a fixed explanation follows.
    const auto damaged = warningTexts(WarningKind::projectDamaged, 0, "The edits could not be read.");
    EXPECT_EQ(damaged.text, "The edits could not be read.") << "the track's own account of what was lost";
    const auto unreadable = warningTexts(WarningKind::projectUnreadable, 0, "It could not be read: why.");
    EXPECT_EQ(unreadable.title, "This track's saved project could not be read");
    EXPECT_TRUE(unreadable.text.startsWith("It could not be read: why. It is kept as it came")) << unreadable.text;
    // The file's damage and the missing output, said whole as sentences.
    const auto file = warningTexts(WarningKind::takeDamaged, 0, cut);
    EXPECT_EQ(file.title, "This audio file is damaged: part of it could not be read");
    EXPECT_EQ(file.text, "Shorter than its header says: it holds 0.1 s of 2.0 s. Open a whole copy of it to edit all "
                         "of the take.");
    // The detail begins with \"No sound: \", which the title already says, so the text is expected
    // to drop that opening, start with a capital and end with a full stop.
    const auto none = warningTexts(WarningKind::noOutput, 0, noOutputText({}, "no card"));
    EXPECT_EQ(none.title, "No sound: nothing can play");
    EXPECT_EQ(none.text, "The system's default output could not be opened (no card). Choose another in Settings, "
                         "Listening, Output.");
    // warningDetail picks the reading that belongs to a kind. The file's damage must come back
    // only for takeDamaged; asked about editsOff, the same readings give an empty detail.
    Readings r;
    r.takeDamage = cut;
    EXPECT_EQ(warningDetail(WarningKind::takeDamaged, r), cut);
    EXPECT_EQ(warningDetail(WarningKind::editsOff, r), "");
}

// Every warning in force is said: one standing in front of another hid it
// for the whole run (the settings not saved behind the tracks that cannot
// be kept, a folder that takes no files behind the kept tracks set aside).
// The notice says the first, then each further one under its own title.
TEST(StatusTexts, EveryWarningInForceIsSaidInOneNotice)
{
    // Texts shared by the rows. They are locals that the rows' lambdas capture by reference, which
    // holds because the lambdas run inside this test, before these go out of scope.
    const char* const notKept = "The folder the app keeps its tracks in, /k, takes no new files (Read-only file system)";
    const char* const notSaved = "The settings file s.xml could not be written (Read-only file system)";
    const char* const setAside = "The file the app keeps its tracks in, /k/App.state, is damaged";
    const char* const silent = "No sound: the system's default output could not be opened (no card)";
    using K = WarningKind;
    // Sets the readings through a function instead of columns, so a row names only the conditions
    // in force. want is in the order in which the notice must say them, and that order is compared
    // too.
    struct Case
    {
        const char* name;
        bool fileMode;
        std::function<void(Readings&)> set;
        std::vector<WarningKind> want;
    };
    const Case cases[] = {
        { "nothing", true, [](Readings&) {}, {} },
        { "the tracks not kept and the settings not saved", true,
          [&](Readings& r) {
              r.tracksNotKept = notKept;
              r.settingsNotSaved = notSaved;
          },
          { K::tracksNotKept, K::settingsNotSaved } },
        { "the kept tracks set aside in a folder that takes no files", true,
          [&](Readings& r) {
              r.keptTracksSetAside = setAside;
              r.tracksNotKept = notKept;
          },
          { K::keptTracksSetAside, K::tracksNotKept } },
        { "the tracks not kept, run without the one-app lock", true,
          [&](Readings& r) {
              r.tracksNotKept = notKept;
              r.noOneAppLock = "Its lock cannot be had: /k/app.lock cannot be made or opened for writing";
          },
          { K::tracksNotKept, K::noOneAppLock } },
        { "a damaged project, a damaged file and no output", true,
          [&](Readings& r) {
              r.projectDamage = "lost";
              r.takeDamage = "cut";
              r.noOutput = silent;
          },
          { K::projectDamaged, K::takeDamaged, K::noOutput } },
        { "one account of the project: newer before damaged", true,
          [&](Readings& r) {
              r.newerStateKept = true;
              r.projectDamage = "lost";
          },
          { K::newerState } },
        { "one account of the playback, after the settings set aside", false,
          [&](Readings& r) {
              r.editsOff = true;
              r.takeMissing = true;
              r.settingsSetAside = "s.xml is not XML";
          },
          { K::settingsSetAside, K::editsOff } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Readings r;
        c.set(r);
        EXPECT_EQ(warningKinds(r, c.fileMode), c.want);
        // The single kind must be the first of the list, so callers of either function agree on
        // which warning leads.
        EXPECT_EQ(warningKind(r, c.fileMode), c.want.empty() ? K::none : c.want.front());
        // Receives the titles of the further warnings only; the first one's title is the notice's
        // own. The text holds those titles inline, and this list gives them apart from it.
        juce::StringArray headings;
        const auto notice = noticeTexts(r, c.fileMode, &headings);
        if (c.want.empty())
        {
            EXPECT_TRUE(notice.title.isEmpty() && notice.text.isEmpty());
            // Nothing in force means an empty notice. The rest of the loop takes the list's front,
            // which an empty list does not have, so the row has to end here.
            continue;
        }
        // The expected notice is built from the same warningTexts and warningDetail that are
        // checked on their own above; this test is about how they are joined. The warped count is
        // 0, as no row sets any warped clips.
        const auto first = warningTexts(c.want.front(), 0, warningDetail(c.want.front(), r));
        EXPECT_EQ(notice.title, first.title);
        auto text = first.text;
        juce::StringArray titles;
        for (size_t k = 1; k < c.want.size(); ++k)
        {
            const auto further = warningTexts(c.want[k], 0, warningDetail(c.want[k], r));
            // Each further warning follows after a blank line, its title on a line of its own and
            // its text under it. With two kinds wanted, the text has one such block and headings
            // one entry; with three, two of each.
            text << "\n\n" << further.title << "\n" << further.text;
            titles.add(further.title);
        }
        EXPECT_EQ(notice.text, text);
        EXPECT_EQ(headings, titles);
    }
}

// Covers the app's empty roll in its different states. The lines must be empty while the take is
// being heard and when there are notes, because then there is no lack of notes to explain.
TEST(StatusTexts, TheAppsRollSaysWhyItHasNoNotes)
{
    const auto notes = std::make_shared<AnalysisResult>();
    notes->notes.push_back({ .start = 0.0, .length = 1.0, .key = 60, .velocity = 100, .pitch = 60.0 });
    // A result that exists but holds no notes, which is different from the null result of the
    // other rows: only the finished empty one leads to the text that no notes were heard.
    const auto silence = std::make_shared<AnalysisResult>();
    struct Case
    {
        const char* name;
        bool hasTake;
        juce::String status;
        std::shared_ptr<const AnalysisResult> current;
        bool busy;
        PlaceholderTexts want;
    };
    // In the missing model row the file name is cut from the path in the status, but the folder
    // shown is the third argument of the call. In the row after it the status is split into title
    // and line, and the path there is shortened to the file name.
    const Case cases[] = {
        { "no take",
          false,
          {},
          nullptr,
          false,
          { "Drop an audio file here, or open one", "wav, aiff, flac, mp3, m4a" } },
        { "a missing model, named with its folder",
          true,
          "Missing model: /home/u/.local/share/Sorvane Voriz/Models/rmvpe.onnx",
          nullptr,
          false,
          { "No notes without the model rmvpe.onnx", "The models go in ~/.local/share/Sorvane Voriz/Models" } },
        { "the models not loaded",
          true,
          "Could not load the models: /opt/m/ctx.onnx is damaged",
          nullptr,
          false,
          { "Could not load the models", "ctx.onnx is damaged" } },
        { "while the take is heard", true, "Transcribing...", nullptr, true, {} },
        { "notes", true, "12 notes", notes, false, {} },
        { "a take without notes",
          true,
          "No notes",
          silence,
          false,
          { "No notes were heard in this take", "Drop another audio file here, or open one" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Readings r;
        r.status = c.status;
        r.current = c.current;
        r.busy = c.busy;
        EXPECT_EQ(filePlaceholderTexts(r, c.hasTake, "~/.local/share/Sorvane Voriz/Models"), c.want);
    }
}

// The first click arms the button and a second within four seconds replaces the take. At 3999 ms
// the question still stands; at exactly 4000 the usual text is back.
TEST(StatusTexts, OpenButtonArmRunsOutAfterFourSeconds)
{
    const uint32_t armed = 1000;
    EXPECT_EQ(openButtonTexts(armed, armed + 3999, true).text, "Click again to replace: the edits go");
    EXPECT_EQ(openButtonTexts(armed, armed + 4000, true).text, utf8("Replace audio\xe2\x80\xa6"));
    // 0xfffffc18 is 1000 below the point where the 32-bit counter wraps, so 2999 is 3999 ms later.
    // Only the unsigned difference gives that; comparing now with armed plus 4000 in wider numbers
    // would go wrong here.
    EXPECT_EQ(openButtonTexts(0xfffffc18u, 2999, true).text, "Click again to replace: the edits go")
        << "across the counter's wrap";
    // The last argument says whether the track has audio already: without it the button offers to
    // open a file, and there is nothing to confirm.
    EXPECT_EQ(openButtonTexts(0, 5000, false).text, utf8("Open audio\xe2\x80\xa6"));
    EXPECT_EQ(openButtonTexts(0, 5000, false).tooltip, "A file to transcribe and edit");
    EXPECT_TRUE(openButtonTexts(0, 5000, true).tooltip.startsWith("Another file in place of this track's"));
}

TEST(StatusTexts, NoticeStandsOverTheRoll)
{
    // 500 px: 260 wide, and the centred place (x + 148) is left of the
    // notice's least x (x + 228).
    EXPECT_EQ(noticeBounds({ 10, 100, 500, 400 }, 30.2f), juce::Rectangle<int>(238, 134, 260, 69));
    // A wide roll: at most 560, centred right of the key column.
    EXPECT_EQ(noticeBounds({ 0, 76, 1000, 400 }, 48.0f), juce::Rectangle<int>(248, 110, 560, 86));
    // The text is 34 narrower than the box: 560 less 34 is 526 here, and 476 less 34 is 442 with
    // the pills below. The width used to measure the text has to match the box, or its height
    // would be wrong.
    EXPECT_EQ(noticeTextWidth(1000), 526);
    // Clear of the pills over the roll's corner (x 66 to 300): right of
    // them, and no wider than the roll leaves.
    const juce::Rectangle<int> pills(66, 110, 234, 26);
    // The pills end at 66 + 234 = 300 and the notice starts 12 further, at 312. It also keeps 12
    // from the roll's right edge at 800, which leaves 788 - 312 = 476.
    EXPECT_EQ(noticeBounds({ 0, 76, 800, 400 }, 48.0f, pills), juce::Rectangle<int>(312, 110, 476, 86));
    EXPECT_EQ(noticeTextWidth({ 0, 76, 800, 400 }, pills), 442);
    EXPECT_EQ(noticeBounds({ 0, 76, 1600, 400 }, 48.0f, pills), juce::Rectangle<int>(548, 110, 560, 86))
        << "a wide roll's notice, centred, is clear of them already";
}

} // namespace statustextstest
