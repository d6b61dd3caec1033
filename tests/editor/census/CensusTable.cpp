// The census table: a row for every control the window's readout names.
#include "tests/editor/census/CensusTable.h"

#include "editor/EditPanelBody.h"
#include "editor/WindowChrome.h"

namespace census
{
namespace
{
/** A click on the control, and something of the window or the door changed. */
testing::AssertionResult clickChanges(WindowOnTake& t, const juce::String& name)
{
    const auto before = fingerprint(t);
    if (!t.click(name))
        return testing::AssertionFailure() << "\"" << name << "\" is not where the readout says";
    const auto after = fingerprint(t);
    if (before == after)
        return testing::AssertionFailure() << "a click on \"" << name << "\" changed nothing";
    return testing::AssertionSuccess();
}

/** A click that opens a menu (the census meets its items in a view of their
    own); the menu closed again. */
testing::AssertionResult opensMenu(WindowOnTake& t, const juce::String& name)
{
    t.closeMenus();
    auto opened = menuOpened(t, name);
    t.closeMenus();
    return opened;
}

/** An item of the open menu chosen, and something changed. */
testing::AssertionResult chooseChanges(WindowOnTake& t, const juce::String& item)
{
    return clickChanges(t, "menu:" + item);
}

/** A value typed into the row, and something changed (a second value when
    the first was the row's own already). */
testing::AssertionResult typeChanges(WindowOnTake& t, const juce::String& label)
{
    for (const auto* value : { "37", "63" })
    {
        const auto before = fingerprint(t);
        if (!t.type(label, value))
            return testing::AssertionFailure() << "no row \"" << label << "\" to type into";
        if (!(fingerprint(t) == before))
            return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "a value typed into \"" << label << "\" changed nothing";
}

/** A click opens the help sheet on its Buttons (at the step shown); the
    sheet closed again. */
testing::AssertionResult opensTheGuide(WindowOnTake& t, const juce::String& name)
{
    auto& sheet = t.w->shortcutSheet();
    if (!t.click(name))
        return testing::AssertionFailure() << "\"" << name << "\" is not where the readout says";
    const bool opened = sheet.isVisible() && sheet.getTab() == 1;
    t.w->hideShortcutSheet();
    t.settle();
    if (!opened)
        return testing::AssertionFailure() << "a click on \"" << name << "\" opened no help sheet on its Buttons";
    return testing::AssertionSuccess();
}

/** A switch: each of two clicks changes something (the second turns it back). */
testing::AssertionResult togglesBack(WindowOnTake& t, const juce::String& name)
{
    if (auto r = clickChanges(t, name); !r)
        return r;
    return clickChanges(t, name);
}

/** The file chooser or the question the click must bring, answered with no file. */
testing::AssertionResult asksForAFile(WindowOnTake& t, const juce::String& name)
{
    const auto choosers = t.dialogs->choosers.size(), asked = t.dialogs->asked.size();
    if (!t.click(name))
        return testing::AssertionFailure() << "\"" << name << "\" is not where the readout says";
    if (t.dialogs->choosers.size() == choosers && t.dialogs->asked.size() == asked)
        return testing::AssertionFailure() << "\"" << name << "\" asked nothing";
    return testing::AssertionSuccess();
}

/** `first` done (so there is something to change), then the control
    clicked changes something. */
std::function<testing::AssertionResult(WindowOnTake&, const juce::String&)>
after(std::function<bool(WindowOnTake&)> first)
{
    return [first](WindowOnTake& t, const juce::String& name) -> testing::AssertionResult {
        if (!first(t))
            return testing::AssertionFailure() << "could not set up for \"" << name << "\"";
        return clickChanges(t, name);
    };
}

/** An edit of the notes to edit (the selection, or every note). */
bool anEdit(WindowOnTake& t)
{
    return t.type("Correction", "50");
}

/** An edit, and the window's tick that follows it (the compare buttons
    are offered once there is an edit). */
bool anEditFollowed(WindowOnTake& t)
{
    if (!anEdit(t))
        return false;
    t.settle();
    return true;
}

bool hardTuned(WindowOnTake& t)
{
    return t.click("note:longest") && t.click("Hard tune") && t.w->editPanel().body().hardTune;
}

bool twoNotesSelected(WindowOnTake& t)
{
    t.key(juce::KeyPress('a', juce::ModifierKeys::commandModifier, 0));
    return t.w->edits().selection().size() >= 2;
}

bool playheadInANote(WindowOnTake& t)
{
    const auto& take = t.w->edits().shownResult();
    if (take == nullptr || take->notes.empty())
        return false;
    const voice::Note* longest = &take->notes.front();
    for (const auto& n : take->notes)
        if (n.length > longest->length)
            longest = &n;
    const double at = take->offset + longest->start + longest->length / 2.0;
    t.p.seekTo(at);
    t.block();
    return std::abs(t.p.playheadSeconds() - at) < 0.01;
}

bool undone(WindowOnTake& t)
{
    return anEdit(t) && t.click("undo");
}

/** A step's tab: from another step, the click shows this one. */
testing::AssertionResult showsItsStep(WindowOnTake& t, const juce::String& name)
{
    const auto other = name == "tab:Tone" ? "tab:Pitch" : "tab:Tone";
    if (!t.click(other))
        return testing::AssertionFailure() << "no " << other;
    return clickChanges(t, name);
}

/** One of several places sharing `prefix` (a sheet's tabs, a choice's
    segments): from another of them, a click on this one changes something. */
std::function<testing::AssertionResult(WindowOnTake&, const juce::String&)> fromASibling(const char* prefix)
{
    return [prefix](WindowOnTake& t, const juce::String& name) -> testing::AssertionResult {
        const auto start = juce::String::fromUTF8(prefix);
        for (const auto& [other, r] : t.places())
            if (other.startsWith(start) && other != name)
            {
                if (!t.click(other))
                    return testing::AssertionFailure() << "no " << other;
                return clickChanges(t, name);
            }
        return testing::AssertionFailure() << "no other place than \"" << name << "\" starts with " << start;
    };
}

/** A choice's segment: from another segment of the same choice, the click
    selects this one. */
testing::AssertionResult selectsItsSegment(WindowOnTake& t, const juce::String& name)
{
    return fromASibling(name.upToLastOccurrenceOf(": ", true, false).toRawUTF8())(t, name);
}

/** The pointer resting on the control brings the help card. */
testing::AssertionResult hoverShowsHelp(WindowOnTake& t, const juce::String& name)
{
    const auto before = fingerprint(t);
    if (!t.hover(name))
        return testing::AssertionFailure() << "\"" << name << "\" is not where the readout says";
    if (!t.w->helpCardComponent().isVisible())
        return testing::AssertionFailure() << "the pointer on \"" << name << "\" brought no help card";
    if (fingerprint(t) == before)
        return testing::AssertionFailure() << "the pointer on \"" << name << "\" changed nothing";
    return testing::AssertionSuccess();
}

/** A word typed into the find box: the header counts its matches, and
    the roll goes to the first. The word is one of the take's when it has
    words; one typed where nothing could match says "0". Escape clears the
    box again. Without a word model and words the box takes no typing and
    says why. */
testing::AssertionResult findsAWord(WindowOnTake& t, const juce::String& name)
{
    juce::String word = "la";
    bool ofTheTake = false;
    for (const auto& w : t.w->takeWords())
        if (w.note >= 0 && w.text.containsOnly("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"))
        {
            word = w.text;
            ofTheTake = true;
            break;
        }
    const auto before = fingerprint(t);
    if (!t.click(name))
        return testing::AssertionFailure() << "\"" << name << "\" is not where the readout says";
    auto& box = t.w->findArea().box();
    if (!t.w->findArea().takesTyping())
    {
        for (const auto ch : word)
            box.keyPressed(juce::KeyPress(ch, {}, ch));
        t.settle();
        if (box.getText().isNotEmpty() || findCountText(t.w->headerInput()).isNotEmpty())
            return testing::AssertionFailure() << "a find box with nothing to search took \"" << box.getText() << "\"";
        if (box.getTextToShowWhenEmpty() != "No word model" || box.getTooltip().isEmpty())
            return testing::AssertionFailure()
                   << "a find box with nothing to search says \"" << box.getTextToShowWhenEmpty() << "\"";
        return testing::AssertionSuccess();
    }
    for (const auto ch : word)
        box.keyPressed(juce::KeyPress(ch, {}, ch));
    if (ofTheTake)
        takewindow::pumpUntil([&t] { return !t.w->findArea().matches().empty(); });
    t.settle();
    const auto after = fingerprint(t);
    const auto count = findCountText(t.w->headerInput());
    box.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    t.settle();
    if (ofTheTake ? !count.startsWith("1/") : count != "0")
        return testing::AssertionFailure() << "typing \"" << word << "\" counts \"" << count << "\"";
    if (before == after)
        return testing::AssertionFailure() << "typing \"" << word << "\" changed nothing";
    if (!findCountText(t.w->headerInput()).isEmpty())
        return testing::AssertionFailure() << "Escape left the count \"" << findCountText(t.w->headerInput()) << "\"";
    return testing::AssertionSuccess();
}

/** The rename item asks for a name through the window's dialogs; the
    answered name is the tab's. The tab gets its name back the same way. */
testing::AssertionResult renamesTheTrack(WindowOnTake& t, const juce::String& item)
{
    const auto secondName = [&t] { return t.w->trackArea().tabs().contents().tabs.at(1).name; };
    const auto renameTo = [&](const juce::String& wanted) -> testing::AssertionResult {
        if (!t.click("menu:" + item))
            return testing::AssertionFailure() << "no \"" << item << "\" to choose";
        if (t.dialogs->askedTexts.empty())
            return testing::AssertionFailure() << "\"" << item << "\" asked for no name";
        auto asked = t.dialogs->askedTexts.back();
        t.dialogs->askedTexts.clear();
        if (asked.text != secondName())
            return testing::AssertionFailure() << "the name field holds \"" << asked.text << "\"";
        if (asked.buttons.isEmpty() || asked.buttons[0] != "Rename")
            return testing::AssertionFailure() << "the dialog has no Rename button";
        asked.answer(1, wanted);
        t.settle();
        if (secondName() != wanted)
            return testing::AssertionFailure() << "the tab reads \"" << secondName() << "\", not \"" << wanted
                                               << "\"";
        return testing::AssertionSuccess();
    };
    if (t.w->trackArea().tabs().contents().tabs.size() < 2)
        return testing::AssertionFailure() << "no second track";
    const auto original = secondName();
    if (auto r = renameTo("Second voice"); !r)
        return r;
    // The menu again, for the way back.
    t.closeMenus();
    if (!t.contextClick("track:" + secondName()) ||
        !takewindow::pumpUntil([&t, &item] { return !t.place("menu:" + item).isEmpty(); }))
        return testing::AssertionFailure() << "the tab's menu did not open again";
    return renameTo(original);
}

/** The item removes the track (its tab goes); the own tab's menu brings
    it back with its notes. */
testing::AssertionResult removesTheTrackAndBringsItBack(WindowOnTake& t, const juce::String& item)
{
    auto& tabs = t.w->trackArea().tabs();
    const auto name = tabs.contents().tabs.at(1).name;
    if (!t.click("menu:" + item))
        return testing::AssertionFailure() << "no \"" << item << "\" to choose";
    if (!takewindow::pumpUntil([&] { return tabs.contents().tabs.size() == 1; }))
        return testing::AssertionFailure() << "\"" << item << "\" left " << tabs.contents().tabs.size() << " tabs";
    t.closeMenus();
    const auto back = "menu:Undo removing " + name;
    if (!t.contextClick("track:" + tabs.contents().tabs.at(0).name) ||
        !takewindow::pumpUntil([&] { return !t.place(back).isEmpty(); }))
        return testing::AssertionFailure() << "the remaining tab's menu offers no \"" << back << "\"";
    if (!t.click(back))
        return testing::AssertionFailure() << "\"" << back << "\" could not be chosen";
    if (!takewindow::pumpUntil([&] {
            t.tick();
            const auto& now = tabs.contents().tabs;
            return now.size() == 2 && now[1].name == name && now[1].track->currentResult() != nullptr &&
                   !now[1].track->currentResult()->notes.empty();
        }))
        return testing::AssertionFailure() << "the track did not come back with its notes";
    t.second = tabs.contents().tabs[1].track;
    return testing::AssertionSuccess();
}

/** `first` clicked, then the control clicked changes something. */
std::function<testing::AssertionResult(WindowOnTake&, const juce::String&)> afterClicking(const char* first)
{
    return after([first](WindowOnTake& t) { return t.click(first); });
}

Row acts(const char* name, std::function<testing::AssertionResult(WindowOnTake&, const juce::String&)> act)
{
    return { name, std::move(act), nullptr };
}

Row exempt(const char* name, const char* reason)
{
    return { name, nullptr, reason };
}
} // namespace

const std::vector<Row>& rows()
{
    // Header to footer; within a family, a control's own row before the
    // family's.
    static const std::vector<Row> table {
        // The header.
        acts("Open audio\xe2\x80\xa6", asksForAFile),
        // (With work to lose, the first click arms the button; the second asks for the file.)
        acts("Replace audio\xe2\x80\xa6", clickChanges),
        acts("Click again to replace: the edits go",
             [](WindowOnTake& t, const juce::String& name) -> testing::AssertionResult {
                 if (!t.place(name).isEmpty() || t.click("Replace audio\xe2\x80\xa6"))
                     return asksForAFile(t, name);
                 return testing::AssertionFailure() << "no button to arm";
             }),
        acts("Play", togglesBack),
        acts("+ Add audio", asksForAFile),
        acts("Words", clickChanges),
        acts("Spectrum", togglesBack),
        // (Offered while there is an edit to compare against.)
        acts("Original", after(anEditFollowed)),
        acts("Edited", after([](WindowOnTake& t) { return anEditFollowed(t) && t.click("Original"); })),
        acts("?", clickChanges),
        acts("gear", clickChanges),
        acts("chip:* \xe2\x96\xbe", opensMenu),
        acts("mix slider", clickChanges),
        acts("find box", findsAWord),
        // The tab row: a tab shows its track; the behind, Solo and Mix buttons.
        acts("track:*", fromASibling("track:")),
        acts("tracks:behind", togglesBack),
        acts("tracks:Solo", togglesBack),
        acts("tracks:Mix", clickChanges), // its panel: the call-out over the row
        acts("mix:* level", clickChanges),
        acts("mix:* Mute", togglesBack),
        acts("track menu > Rename*", renamesTheTrack),
        exempt("track menu > Move left", "greyed: with two tracks the added one has no other file track to pass"),
        exempt("track menu > Move right", "greyed: the added track is the last already"),
        acts("track menu > Remove this track", removesTheTrackAndBringsItBack),
        // The roll's tools (a tool from another).
        acts("tool:*", fromASibling("tool:")),
        // Under the roll: the strip's views, the tone card, the help asked by pointing.
        acts("strip:Tone", afterClicking("strip:Envelope")),
        acts("strip:Harmonics", afterClicking("strip:Envelope")),
        acts("strip:Envelope", afterClicking("strip:Harmonics")),
        acts("strip:?", hoverShowsHelp),
        // (Each from another comparison, so that the click has something to change.)
        acts("tone card:This take", afterClicking("tone card:Use this take as reference")),
        acts("tone card:*", afterClicking("tone card:This take")),
        acts("lane:*", hoverShowsHelp),
        acts("lanes:?", hoverShowsHelp),
        exempt("chip:*", "a handle to drag a file into the DAW from; a click alone rightly starts no drag"),
        // Over the roll.
        acts("Notes \xe2\x96\xbe", togglesBack),
        acts("Edit", togglesBack),
        // The step panel: its steps, the Pitch step's rows and buttons.
        acts("tab:*", showsItsStep),
        acts("panel:?", opensTheGuide),
        acts("Chromatic", opensMenu),
        acts("Chromatic \xe2\x96\xbe", opensMenu),
        acts("Reset all", after(anEdit)),
        acts("Reset *", after(anEdit)), // "Reset 1 note"
        acts("undo", after(anEdit)),
        acts("redo", after(undone)),
        acts("Use the take's key", clickChanges),
        acts("Use *", clickChanges), // "Use F# major (the take's key)"
        acts("Natural", after(hardTuned)),
        acts("Hard tune", clickChanges),
        acts("Correction", typeChanges),
        acts("Speed", typeChanges),
        acts("Humanize", typeChanges),
        acts("Vibrato", typeChanges),
        acts("Drift", typeChanges),
        acts("Add vibrato", typeChanges),
        acts("Rate", typeChanges),
        // Tone and Level.
        acts("Formant", typeChanges),
        acts("Level", typeChanges),
        acts("Level even", typeChanges),
        acts("Fade in", typeChanges),
        acts("Fade out", typeChanges),
        acts("Sibilants", typeChanges),
        acts("Breaths", typeChanges),
        // Harmony: the add button and its menu, a voice's row and its menu.
        acts("Add a harmony", opensMenu),
        acts("Add another harmony", opensMenu),
        exempt("add menu > Sets*", "a heading of the menu, not a choice"),
        acts("add menu > *", chooseChanges),
        acts("Character", typeChanges),
        acts("Pan", typeChanges),
        acts("Solo", togglesBack),
        acts("Mute", togglesBack),
        acts("Solo#*", togglesBack), // a second voice's
        acts("Mute#*", togglesBack),
        acts("Level#*", typeChanges),
        acts("Pan#*", typeChanges),
        acts("Formant#*", typeChanges),
        acts("Major", clickChanges),
        acts("Minor", clickChanges),
        exempt("voice menu > Every note", "ticked: the voice already sings every note"),
        exempt("voice menu > 3rd above", "ticked: the interval the voice sings"),
        exempt("voice menu > Only the selected notes", "offered only with notes selected; none are in this view"),
        acts("voice menu > *", chooseChanges),
        // A note of a voice: its own interval, or out of the voice.
        exempt("harmony note menu > 3rd above", "ticked: the interval the note sings"),
        // (The note given an interval of its own first, from the same menu.)
        acts("harmony note menu > Back to *",
             [](WindowOnTake& t, const juce::String& item) -> testing::AssertionResult {
                 if (!t.click("menu:6th above"))
                     return testing::AssertionFailure() << "the note's menu offers no 6th above";
                 if (auto r = enterView(t, "harmony note menu"); !r)
                     return r;
                 return chooseChanges(t, item);
             }),
        acts("harmony note menu > *", chooseChanges),
        // Match.
        acts("Tighten timing", typeChanges),
        acts("Follow pitch movement", typeChanges),
        acts("Soften s's and breaths", clickChanges),
        exempt("note menu > Join the selected notes",
               "offered with two or more notes selected; the menu is opened on one"),
        exempt("scale menu > Pull the notes onto", "a heading of the menu, not a choice"),
        exempt("scale menu > Major", "a heading of the menu, not a choice"),
        exempt("scale menu > Minor", "a heading of the menu, not a choice"),
        exempt("lead menu > Which track is the lead?", "a heading of the menu, not a choice"),
        exempt("lead menu > *", "the one other track, already the lead: choosing it again changes nothing"),
        // The notes card.
        acts("Split at playhead", after(playheadInANote)),
        acts("Join", after(twoNotesSelected)),
        acts("Words#2", clickChanges),
        acts("Next note to check", clickChanges),
        acts("Separation (the whole take)", typeChanges),
        // A voice's interval and the lead: each button opens its menu.
        acts("* \xe2\x96\xbe", opensMenu),
        // The help sheet's tabs.
        acts("help tab:*", fromASibling("help tab:")),
        // The settings sheet: its sections, its close box, each section's rows.
        acts("settings section:*", fromASibling("settings section:")),
        acts("settings:close", clickChanges),
        acts("settings:Find the words", togglesBack),
        acts("settings:Language", opensMenu),
        acts("settings:Snap to 16ths", togglesBack),
        acts("settings:Pitch bend", togglesBack),
        acts("settings:Velocity", togglesBack),
        acts("settings:Singer's tempo", togglesBack),
        acts("settings:Spectrum", togglesBack),
        acts("settings:Follow", togglesBack),
        acts("settings:Output", opensMenu),
        acts("settings:Hold into a tone", togglesBack),
        acts("settings:Level up", clickChanges),
        acts("settings:Level down", clickChanges),
        acts("settings:Tone and Ring", togglesBack),
        acts("settings:Learn my usual", togglesBack),
        acts("settings:Profile", clickChanges),
        acts("settings:Take in project", togglesBack),
        acts("settings:Follow playhead", togglesBack),
        // The fixed tempo takes arrows only once the bars come from it.
        acts("settings:Tempo *", after([](WindowOnTake& t) { return t.click("settings:Bars from: Fixed"); })),
        acts("settings:Updates", togglesBack),
        exempt("settings:Support", "opens the mail program at the support address; nothing of the window changes"),
        acts("settings:*: *", selectsItsSegment), // "settings:Scale: Chromatic"
        // The menus.
        exempt("scale menu > Every semitone (chromatic)", "ticked: the track's scale (none chosen yet)"),
        acts("scale menu > *", chooseChanges),
        acts("note menu > *", chooseChanges),
    };
    return table;
}

const Row* rowFor(const juce::String& name)
{
    for (const auto& row : rows())
    {
        // Each "*" of the pattern stands for any text (none too).
        juce::StringArray parts;
        for (auto rest = juce::String(juce::CharPointer_UTF8(row.name));; rest = rest.fromFirstOccurrenceOf("*", false, false))
        {
            parts.add(rest.upToFirstOccurrenceOf("*", false, false));
            if (!rest.containsChar('*'))
                break;
        }
        bool matches = name.startsWith(parts[0]);
        int at = parts[0].length();
        for (int k = 1; matches && k < parts.size(); ++k)
        {
            const int found = k == parts.size() - 1 ? (name.endsWith(parts[k]) && name.length() - parts[k].length() >= at
                                                           ? name.length() - parts[k].length()
                                                           : -1)
                                                    : name.indexOf(at, parts[k]);
            matches = found >= 0;
            at = found + parts[k].length();
        }
        if (matches && (parts.size() > 1 || name.length() == at))
            return &row;
    }
    return nullptr;
}
} // namespace census
