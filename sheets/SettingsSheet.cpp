/*
 * Shows the settings as a panel of sections over the window, and carries values between its
 * controls and where they are kept. The constructor builds the sections once: every section
 * function wires its controls and returns rows that point at them. Most changes go through write()
 * to the store, while the project's go to the callbacks; a write that fails ends in refresh(), the
 * way back from stored values to the controls. resized() sets the panel and layOutRows() the
 * chosen section's card and rows, and paint() and the mouse handlers work from those rectangles,
 * so layout has to come first.
 */
#include "sheets/SettingsSheet.h"

#include "base/Settings.h"
#include "sheets/OutputDeviceNames.h"
#include "ui/Fonts.h"
#include "ui/MenuShow.h"
#include "ui/Palette.h"
#include "ui/WordsLanguages.h"

#include <algorithm>
#include <cmath>

namespace
{
// Stands in `hovered` for the close box, so it must stay above any section's index.
constexpr int closeBoxId = 100;
// Used when the section is built and again by refresh(), which puts another text in its place in
// the app.
constexpr const char* barsFromTip =
    "The DAW's tempo (in a DAW; else the singing's), the singer's own as it moves, or a fixed tempo";
// resized() counts the rows with this, while layOutRows() and navItem() step by a 30.0f of their
// own; change them together.
constexpr int rowHeight = 30;
constexpr int controlHeight = 22;
constexpr float navWidth = 150.0f;

// The fallback is what the sheet shows while the file has no such key; nothing is written for it.
bool boolSetting(const Settings& s, const char* key, bool fallback)
{
    return s.file->getBoolValue(key, fallback);
}

// Sets the state directly and does not call onChange, so reading the settings back never writes
// them again. The same goes for setChoice() and setNumber().
void setSwitch(settingsui::Switch& s, bool on)
{
    if (s.on != on)
    {
        s.on = on;
        s.repaint();
    }
}

void setChoice(settingsui::Choice& c, int index)
{
    if (c.selected != index)
    {
        c.selected = index;
        c.repaint();
    }
}

void setNumber(settingsui::Number& n, double v)
{
    // Clamped before the comparison: a tempo of 400 shows as 300, the top of its range. The value
    // where it is kept stays as it was.
    v = std::clamp(v, n.minimum, n.maximum);
    if (n.value != v)
    {
        n.value = v;
        n.repaint();
    }
}

juce::String tempoFormat(double bpm)
{
    return juce::String(bpm, 1) + " BPM";
}

// The row keeps a plain pointer to a control that is a member of the sheet and owns nothing. The
// last field, the label's area, stays empty until layOutRows() fills it.
SettingsSheet::Row settingsRow(const char* label, juce::Component& c, int width, const juce::String& tip)
{
    return { juce::String::fromUTF8(label), &c, width, tip, {} };
}
} // namespace

// The inverse of beatsForChoice(), in the order of beatsChoice's items: 6 beats give index 4. A
// count without an item, such as 5, shows as Auto.
int beatsChoiceIndex(int beats)
{
    switch (beats)
    {
    case 2: return 1;
    case 3: return 2;
    case 4: return 3;
    case 6: return 4;
    default: return 0;
    }
}

// 0 stands for Auto and is also the answer to an index out of range. A new item has to be added
// here, in beatsChoiceIndex() and in beatsChoice's items, at the same place.
int beatsForChoice(int index)
{
    constexpr int beats[] = { 0, 2, 3, 4, 6 };
    return index >= 0 && index < 5 ? beats[index] : 0;
}

juce::String decibelText(double db)
{
    // Within 0.04 of zero no sign is written, so 0.03 reads "0.0 dB" and not "+0.0 dB". The bytes
    // are the true minus sign in UTF-8: -3 reads with it as "−3.0 dB", the number itself being
    // written without a sign.
    const juce::String sign = db > 0.04 ? juce::String("+") : db < -0.04 ? juce::String::fromUTF8("\xe2\x88\x92") : "";
    return sign + juce::String(std::abs(db), 1) + " dB";
}

juce::String SettingsSheet::versionText()
{
#if defined(JucePlugin_VersionString)
    return JucePlugin_VersionString;
#else
    return "1.0.0";
#endif
}

SettingsSheet::SettingsSheet(Callbacks callbacksToUse, Services servicesToUse)
    : callbacks(std::move(callbacksToUse)), services(std::move(servicesToUse))
{
    languageChip.text = "Detect";
    languageChip.menuStyle = true;
    outputChip.text = "System default";
    outputChip.menuStyle = true;
    forgetChip.text = "Forget";
    forgetChip.danger = true;
    supportChip.text = juce::String::fromUTF8("Email\xe2\x80\xa6");

    scaleChoice.items = { "Chromatic", "Take's key" };
    coresChoice.items = { "All but one", "Half" };
    barsFromChoice.items = { "DAW", "Singing", "Fixed" };
    beatsChoice.items = { "Auto", "2", "3", "4", "6" };

    // The ranges have to be set before the first refresh(), since setNumber() clamps to them.
    levelNumber.minimum = Settings::auditionMinDb;
    levelNumber.maximum = Settings::auditionMaxDb;
    levelNumber.step = 1.0;
    levelNumber.format = decibelText;
    tempoNumber.minimum = 30.0;
    tempoNumber.maximum = 300.0;
    tempoNumber.step = 1.0;
    tempoNumber.format = tempoFormat;

    setAlwaysOnTop(true);
    setWantsKeyboardFocus(false);
    build();
    // Registered last, when the controls that a change would refresh are built and wired.
    store().addChangeListener(this);
}

SettingsSheet::SettingsSheet(Callbacks callbacksToUse) : SettingsSheet(std::move(callbacksToUse), Services {}) {}

SettingsSheet::~SettingsSheet()
{
    // The store has to be alive still at this point, so a Settings handed in through the services
    // must outlive the sheet.
    store().removeChangeListener(this);
}

void SettingsSheet::changeListenerCallback(juce::ChangeBroadcaster*)
{
    // A hidden sheet skips the reading, so its controls may be out of date when it is shown again,
    // until refresh() is called.
    if (isVisible())
        refresh();
}

// Looked up on every call: the Settings from the services if there is one, else the shared
// instance. A const method can still write through it, for the store is not part of the sheet.
Settings& SettingsSheet::store() const
{
    return services.settings != nullptr ? *services.settings : Settings::instance();
}

void SettingsSheet::noteWrite(bool saved)
{
    if (saved)
    {
        // A good write takes down the text of an earlier failure, which noteFor() puts before all
        // other notes until then.
        if (failureText.isNotEmpty())
        {
            failureText.clear();
            repaint();
        }
        return;
    }
    // The store holds what the file holds after a failed write: reading the
    // controls back undoes what the user set, and the text says why.
    failureText =
        "Not saved: " + store().settingsFile.getFullPathName() + " could not be written, so the setting is as it was.";
    // Safe from a loop, as setting the controls back does not call their onChange. refresh()
    // leaves failureText alone, so the text stays up.
    refresh();
}

// Returns nothing to the caller: a failure shows in failureText and in the controls having gone
// back to what is stored.
void SettingsSheet::write(const juce::String& key, const juce::var& value)
{
    noteWrite(store().set(key, value));
}

void SettingsSheet::build()
{
    // The navigation's order, top to bottom; each step wires its section's
    // controls to what they set.
    sections = { wordsSection(), midiSection(),        newTakeSection(), listeningSection(),
                 voiceSection(), performanceSection(), projectSection(), updatesSection() };
    for (auto& section : sections)
        for (auto& r : section.rows)
        {
            // Added hidden; layOutRows() shows the controls of the chosen section. The rows'
            // controls are members, so the sheet owns them already.
            addChildComponent(r.control);
            // A control that cannot hold a tooltip goes without one, and its row's text is then
            // not shown anywhere.
            if (auto* tip = dynamic_cast<juce::SettableTooltipClient*>(r.control))
                tip->setTooltip(r.tooltip);
        }
}

// The key is captured as a bare pointer, so it must be a string literal or live as long as the
// switch. An onChange set earlier on the switch is replaced.
void SettingsSheet::writeOnToggle(settingsui::Switch& s, const char* key)
{
    s.onChange = [this, key](bool on) { write(key, on); };
}

// The braces fill a Section in order: navigation label, heading, note, rows, and whether it starts
// a group. noteFor() recognises "Words", "Listening" and "Voice" by the label, so renaming one
// here means renaming it there.
SettingsSheet::Section SettingsSheet::wordsSection()
{
    writeOnToggle(wordsSwitch, "words");
    languageChip.onClick = [this] { showLanguageMenu(); };
    return { "Words",
             "Lyrics",
             "Whisper listens for the words and sets each syllable on its note; off, the 1 GB it takes stays free.",
             { settingsRow("Find the words", wordsSwitch, 54, "Listen for the lyrics after each take"),
               settingsRow("Language", languageChip, 170,
                           "The language the words are sung in; Detect lets Whisper guess (best for a take in one "
                           "language)") },
             false };
}

SettingsSheet::Section SettingsSheet::midiSection()
{
    // The three share one handler because the store takes them together in one call; whichever is
    // switched, all three are sent. The tempo map has its own key and is written alone.
    for (auto* s : { &midiSnapSwitch, &midiBendSwitch, &midiVelocitySwitch })
        s->onChange = [this](bool) { applyMidiSwitches(); };
    writeOnToggle(midiTempoMapSwitch, "midiTempoMap");
    return { "MIDI",
             "MIDI out",
             "What a new project starts with; each project keeps its own.",
             { settingsRow("Snap to 16ths", midiSnapSwitch, 54, "The notes' starts and ends onto the 16ths"),
               settingsRow("Pitch bend", midiBendSwitch, 54, "The vibrato and the slides in each note as pitch bend"),
               settingsRow("Velocity", midiVelocitySwitch, 54,
                           "Each note's velocity from how loud it was sung (else all 100)"),
               settingsRow("Singer's tempo", midiTempoMapSwitch, 54,
                           "Without a click, a tempo map as the singer moved: the DAW plays the notes where they "
                           "were sung") },
             false };
}

SettingsSheet::Section SettingsSheet::newTakeSection()
{
    writeOnToggle(newSpectrumSwitch, "newSpectrum");
    writeOnToggle(newFollowSwitch, "newFollow");
    // Index 1 is "Take's key"; refresh() turns the stored value back with the same order, so
    // reordering the items touches both.
    scaleChoice.onChange = [this](int i) { write("newScaleFromKey", i == 1); };
    return { "New take",
             "A new take starts with",
             "A saved project brings its own back.",
             { settingsRow("Spectrum", newSpectrumSwitch, 54, "The lanes and the spectrum under the notes"),
               settingsRow("Follow", newFollowSwitch, 54, "The view paging along with the playhead"),
               settingsRow("Scale", scaleChoice, 200,
                           "What Snap and Tune pull onto: every semitone, or the key the take is in") },
             false };
}

SettingsSheet::Section SettingsSheet::listeningSection()
{
    // The chip itself changes nothing: it opens the menu, and outputChosen() does the writing once
    // a name is picked.
    outputChip.onClick = [this] { showOutputMenu(); };
    writeOnToggle(auditionHoldSwitch, "auditionHold");
    levelNumber.onChange = [this](double v) { write("auditionDb", v); };
    return { "Listening",
             "Playback",
             {},
             { settingsRow("Output", outputChip, 230,
                           "Where the app plays, and the plugin's own playback while the DAW stands (the DAW's own "
                           "playback goes where the DAW sends it)"),
               settingsRow("Hold into a tone", auditionHoldSwitch, 54,
                           "Held on, a note passes into a steady tone of its own, so its pitch is plain; off, it "
                           "plays once"),
               settingsRow("Level", levelNumber, 110, "How loud a clicked note sounds") },
             false };
}

SettingsSheet::Section SettingsSheet::voiceSection()
{
    allLanesSwitch.onChange = [this](bool on) {
        // Written before gridChanged() is called, so that whoever redraws the lanes finds the new
        // value in the store. The call is made even when the write failed.
        write("allLanes", on);
        if (callbacks.gridChanged)
            callbacks.gridChanged();
    };
    writeOnToggle(learnProfileSwitch, "learnProfile");
    forgetChip.onClick = [this] { forget(); };
    return { "Voice",
             "Your voice",
             {},
             { settingsRow("Tone and Ring", allLanesSwitch, 54,
                           "Two more lanes under the notes: the tone's brightness and the ring around 3 kHz (off: "
                           "Vibrato and Air only)"),
               settingsRow("Learn my usual", learnProfileSwitch, 54,
                           "Each solo take of 5 s or more teaches the lanes' dotted line: your usual air, tone, ring "
                           "and vibrato"),
               settingsRow("Profile", forgetChip, 110,
                           "The learnt profile forgotten; takes teach it again from the next one") },
             false };
}

SettingsSheet::Section SettingsSheet::performanceSection()
{
    // Here it is index 0, "All but one", that means true, the other way round from the scale's
    // choice; refresh() has the matching test.
    coresChoice.onChange = [this](int i) { write("renderAllCores", i == 0); };
    writeOnToggle(embedTakeSwitch, "embedTake");
    return { "Performance",
             "Rendering and the project",
             "Sing edits on: the next window opened takes it. Take in project: from the next save.",
             { settingsRow("Sing edits on", coresChoice, 200,
                           "All the cores but one (fastest), or half of them (the DAW keeps more room)"),
               settingsRow("Take in project", embedTakeSwitch, 54,
                           "Keep the take's audio in the DAW project too (compressed): opened on another computer, "
                           "the edits are there at once. The project grows by some 2 MB a minute of take (4 MB "
                           "stereo)") },
             false };
}

SettingsSheet::Section SettingsSheet::projectSection()
{
    // The controls of this section belong to the project, not to the settings file: they go to the
    // callbacks, and write() and its failure text play no part.
    followSwitch.onChange = [this](bool on) {
        if (callbacks.setFollow)
            callbacks.setFollow(on);
    };
    barsFromChoice.onChange = [this](int i) {
        if (callbacks.setTempoSource)
            callbacks.setTempoSource(i);
        // Index 2 is "Fixed", the one source for which the tempo can be set by hand. refresh()
        // makes the same test, for a source changed from elsewhere.
        const bool disabled = i != 2;
        if (tempoNumber.disabled != disabled)
        {
            tempoNumber.disabled = disabled;
            tempoNumber.repaint();
        }
        // Called after the source is set, so the grid is drawn again with the new one; the tempo
        // and the beats below keep the same order.
        if (callbacks.gridChanged)
            callbacks.gridChanged();
    };
    tempoNumber.onChange = [this](double bpm) {
        if (callbacks.setTempo)
            callbacks.setTempo(bpm);
        if (callbacks.gridChanged)
            callbacks.gridChanged();
    };
    beatsChoice.onChange = [this](int i) {
        // Passes beats, not the index: the fourth item, index 3, sends 4, and Auto sends 0.
        if (callbacks.setBeatsPerBar)
            callbacks.setBeatsPerBar(beatsForChoice(i));
        if (callbacks.gridChanged)
            callbacks.gridChanged();
    };
    tempoNumber.disabled = true; // until a tempo source says fixed
    // The closing true starts a new group: navItem() moves this section and those after it down,
    // and noteFor() adds the tempo read from the singing to its note.
    return { "Project",
             "This project",
             "The bars the ruler, the snapping and the MIDI use. F switches Follow too.",
             { settingsRow("Follow playhead", followSwitch, 54,
                           "Page the view along with the playhead while it plays (scrolling by hand pauses it until "
                           "the next playback)"),
               settingsRow("Bars from", barsFromChoice, 230, barsFromTip),
               settingsRow("Tempo", tempoNumber, 110, "The fixed tempo"),
               settingsRow("Beats a bar", beatsChoice, 230, "As read from the singing, or set") },
             true };
}

SettingsSheet::Section SettingsSheet::updatesSection()
{
    writeOnToggle(checkUpdatesSwitch, "checkUpdates");
    supportChip.onClick = [this] {
        // The address is read at the click, but the two tips below are put together once, while
        // the sheet is built. So the services' site and address must be filled in before the
        // constructor runs.
        if (services.openAddress)
            services.openAddress("mailto:" + services.supportAddress);
    };
    return { "Updates",
             "Updates and support",
             {},
             { settingsRow("Updates", checkUpdatesSwitch, 54,
                           "Once a day, ask " + services.updateSite +
                               " whether a new version is out: a quiet note in the header if so, and it installs "
                               "when you say"),
               settingsRow("Support", supportChip, 110, "Write to " + services.supportAddress) },
             false };
}

void SettingsSheet::applyMidiSwitches()
{
    // Copied before the write on purpose: if it fails, noteWrite() refreshes the switches to the
    // stored values, and the project would otherwise get those instead of what was just chosen.
    const bool snap = midiSnapSwitch.on, bend = midiBendSwitch.on, velocity = midiVelocitySwitch.on;
    noteWrite(store().setMidiDefaults(snap, bend, velocity));
    if (callbacks.setProjectMidi)
        callbacks.setProjectMidi(snap, bend, velocity);
}

void SettingsSheet::forget()
{
    // hasProfile() gives the number of takes learnt, and at 0 there is nothing to forget. Without
    // that callback the count is unknown, and the forgetting goes ahead.
    if (callbacks.hasProfile && callbacks.hasProfile() == 0)
        return;
    if (callbacks.forgetProfile)
        callbacks.forgetProfile();
    // Brings the count in the section's note up to date, back to "nothing learnt yet" once the
    // profile is gone.
    refresh();
}

//==============================================================================
// Menus

juce::PopupMenu SettingsSheet::languageMenu() const
{
    const auto stored = store().file->getValue("language", "auto");
    juce::PopupMenu menu;
    // Ids start at 1 because JUCE reports a menu closed without a choice as 0. Id n stands for
    // entry n - 1 of wordsLanguages(), which languageChosen() relies on.
    int id = 1;
    for (const auto& language : wordsLanguages())
        menu.addItem(id++, language.name, true, language.code == stored);
    return menu;
}

void SettingsSheet::languageChosen(int id)
{
    const auto& list = wordsLanguages();
    // Covers the 0 of a dismissed menu as well as an id past the list. Id 3, for example, writes
    // the code of entry 2.
    if (id < 1 || id > static_cast<int>(list.size()))
        return;
    write("language", list[static_cast<size_t>(id - 1)].code);
    refresh();
}

juce::PopupMenu SettingsSheet::outputMenu(const juce::StringArray& names) const
{
    const auto stored = store().file->getValue("outputDevice", {});
    juce::PopupMenu menu;
    // Id 1 is the system's default, ticked when no device is stored, and the device at index i has
    // id i + 2. A stored device that is not among the names leaves the menu without a tick.
    menu.addItem(1, "System default", true, stored.isEmpty());
    menu.addSeparator();
    for (int i = 0; i < names.size(); ++i)
        menu.addItem(i + 2, names[i], true, names[i] == stored);
    return menu;
}

void SettingsSheet::outputChosen(int id, const juce::StringArray& names)
{
    // `names` must be the list the menu was made from, since the id is an index into it: id 2 is
    // names[0]. The default is stored as an empty string, which is how outputMenu() and refresh()
    // recognise it.
    if (id < 1)
        return;
    write("outputDevice", id == 1 ? juce::String() : names[id - 2]);
    refresh();
}

void SettingsSheet::showLanguageMenu()
{
    auto menu = languageMenu();
    menu.setLookAndFeel(&getLookAndFeel());
    // The answer may come after the sheet is gone, so the callback goes through `safe` and checks
    // it before touching any member.
    menushow::showAsync(
        menu, juce::PopupMenu::Options().withTargetComponent(&languageChip).withMinimumWidth(languageChip.getWidth()),
        nullptr, [safe = self](int id) {
            if (safe == nullptr)
                return;
            safe->menuShown = false;
            safe->languageChosen(id);
        });
    // Stays set until the menu's callback clears it, so that visibilityChanged() knows there is a
    // menu to close.
    menuShown = true;
}

juce::StringArray SettingsSheet::outputNames() const
{
    juce::StringArray names;
    // Asks for the names anew at each call, from the service if one is given. Dropping repeated
    // names gives each name a single id in the menu.
    for (const auto& name : services.outputDevices ? services.outputDevices() : systemOutputDeviceNames())
        names.addIfNotAlreadyThere(name);
    return names;
}

void SettingsSheet::showOutputMenu()
{
    // The callback below keeps its own copy of this list, so an id still means the name that was
    // shown, even if a device is plugged in or removed while the menu is open.
    const auto names = outputNames();
    auto menu = outputMenu(names);
    menu.setLookAndFeel(&getLookAndFeel());
    menushow::showAsync(
        menu, juce::PopupMenu::Options().withTargetComponent(&outputChip).withMinimumWidth(outputChip.getWidth()),
        nullptr, [safe = self, names](int id) {
            if (safe == nullptr)
                return;
            safe->menuShown = false;
            safe->outputChosen(id, names);
        });
    menuShown = true;
}

void SettingsSheet::visibilityChanged()
{
    // Dismissing closes all active JUCE menus, not just the sheet's, hence the test that one of
    // its own is open. Without it a menu could stay on screen after its sheet has been hidden.
    if (!isVisible() && menuShown)
    {
        menuShown = false;
        juce::PopupMenu::dismissAllActiveMenus();
    }
}

//==============================================================================
// Reading back

void SettingsSheet::refresh()
{
    const auto& s = store();
    setSwitch(wordsSwitch, boolSetting(s, "words", true));

    const auto language = s.file->getValue("language", "auto");
    // The code goes in first and gives way to the name if the list has one, so a stored code that
    // is not listed still shows as itself.
    languageChip.text = language;
    for (const auto& entry : wordsLanguages())
        if (entry.code == language)
            languageChip.text = entry.name;
    languageChip.repaint();

    const auto device = s.file->getValue("outputDevice", {});
    // The stored name is shown as it is, without checking that the device is present now.
    outputChip.text = device.isEmpty() ? juce::String("System default") : device;
    outputChip.repaint();

    setSwitch(midiSnapSwitch, boolSetting(s, "midiSnap", false));
    setSwitch(midiBendSwitch, boolSetting(s, "midiBend", false));
    setSwitch(midiVelocitySwitch, boolSetting(s, "midiVelocity", true));
    setSwitch(midiTempoMapSwitch, boolSetting(s, "midiTempoMap", true));
    setSwitch(newSpectrumSwitch, boolSetting(s, "newSpectrum", false));
    setSwitch(newFollowSwitch, boolSetting(s, "newFollow", true));
    setChoice(scaleChoice, boolSetting(s, "newScaleFromKey", false) ? 1 : 0);
    setSwitch(auditionHoldSwitch, boolSetting(s, "auditionHold", true));
    setNumber(levelNumber, s.file->getDoubleValue("auditionDb", 0.0));
    setSwitch(allLanesSwitch, boolSetting(s, "allLanes", false));
    setSwitch(embedTakeSwitch, boolSetting(s, "embedTake", true));
    setSwitch(learnProfileSwitch, boolSetting(s, "learnProfile", true));
    setSwitch(checkUpdatesSwitch, boolSetting(s, "checkUpdates", true));
    // True is index 0 here, as the choice's onChange writes it.
    setChoice(coresChoice, boolSetting(s, "renderAllCores", true) ? 0 : 1);

    // Asked for here and nowhere else, so a change in the words' model shows in the note at the
    // next refresh.
    wordModelText = services.wordModelNote ? services.wordModelNote() : juce::String();

    // In the app no DAW gives a tempo: its first choice is the singing's.
    const bool app = services.inApp && services.inApp();
    // Only the labels change with the place; the indices sent to setTempoSource() stay 0, 1 and 2,
    // with "Fixed" last in both.
    barsFromChoice.items = { app ? "Singing" : "DAW", app ? "Moving" : "Singing", "Fixed" };
    barsFromChoice.setTooltip(app ? "The singing's steady tempo (no DAW here), the singer's own as it moves, or a "
                                    "fixed tempo"
                                  : barsFromTip);
    barsFromChoice.repaint();

    // Without the callback the source is -1: the choice stays as it stands, and the tempo is
    // disabled below because -1 is not 2.
    const int source = callbacks.getTempoSource ? callbacks.getTempoSource() : -1;
    if (callbacks.getTempoSource)
        setChoice(barsFromChoice, source);
    if (callbacks.getTempo)
        setNumber(tempoNumber, callbacks.getTempo());
    // A count the choice does not offer, such as 5, is shown as Auto; nothing is sent back to the
    // project.
    if (callbacks.getBeatsPerBar)
        setChoice(beatsChoice, beatsChoiceIndex(callbacks.getBeatsPerBar()));
    if (callbacks.getFollow)
        setSwitch(followSwitch, callbacks.getFollow());
    const bool disabled = source != 2;
    if (tempoNumber.disabled != disabled)
    {
        tempoNumber.disabled = disabled;
        tempoNumber.repaint();
    }

    refreshNotes();
    // Needed although refreshNotes() may repaint too: it does so only when its two texts change,
    // and the words' note is drawn by the sheet itself.
    repaint();
}

void SettingsSheet::refreshNotes()
{
    // Without the callback the count is taken as 0, "nothing learnt yet".
    const int takes = callbacks.hasProfile ? callbacks.hasProfile() : 0;
    auto profile = takes <= 0   ? juce::String("nothing learnt yet")
                   : takes == 1 ? juce::String("1 take learnt")
                                : juce::String(takes) + " takes learnt";
    auto tempo = callbacks.readTempoText ? callbacks.readTempoText() : juce::String();
    // Leaves early when both texts are the same, so calling this often costs no repaint.
    if (profile == profileText && tempo == tempoText)
        return;
    profileText = std::move(profile);
    tempoText = std::move(tempo);
    repaint();
}

juce::String SettingsSheet::noteFor(int index) const
{
    // The order is the priority: a failed write comes before everything, in whichever section is
    // open, and then the section's own news comes before its standing note.
    if (failureText.isNotEmpty())
        return failureText;
    if (index < 0 || index >= static_cast<int>(sections.size()))
        return {};
    const auto& section = sections[static_cast<size_t>(index)];
    if (section.navLabel == "Words" && wordModelText.isNotEmpty())
        return wordModelText;
    if (section.navLabel == "Listening" && outputProblem.isNotEmpty())
        return outputProblem;
    if (section.navLabel == "Voice")
        return "The dotted \"you, usually\" line in the lanes: " + profileText + ".";
    // The group's start serves to find the project's section, so a second section starting a group
    // would get this text as well. With a tempo text of "92 BPM" the note begins "Read from the
    // singing: 92 BPM." and goes on with the standing one.
    if (section.startsGroup && tempoText.isNotEmpty())
        return "Read from the singing: " + tempoText + ". " + section.note;
    return section.note;
}

void SettingsSheet::setOutputProblem(const juce::String& why)
{
    // The same reason given again causes no repaint; an empty text takes the warning down.
    if (why == outputProblem)
        return;
    outputProblem = why;
    repaint();
}

juce::Rectangle<float> SettingsSheet::outputProblemArea() const
{
    // The chip is visible only while its section is laid out, so the warning goes with it. paint()
    // takes the empty rectangle as nothing to draw.
    if (outputProblem.isEmpty() || !outputChip.isVisible())
        return {};
    // Beside the chip, in what is left of the card.
    const auto chip = outputChip.getBounds().toFloat();
    // 8 px from the chip and 8 from the card's edge. In a panel of 660 the chip ends 562 px in and
    // the card 642, which leaves 64 px for the warning.
    return { chip.getRight() + 8.0f, chip.getY(), std::max(card.getRight() - chip.getRight() - 16.0f, 0.0f),
             chip.getHeight() };
}

//==============================================================================
// Layout and the mouse

void SettingsSheet::resized()
{
    const int w = getWidth(), h = getHeight();
    // The panel is sized for the section with the most rows, so it keeps its height when another
    // section is chosen.
    size_t mostRows = 0;
    for (const auto& section : sections)
        mostRows = std::max(mostRows, section.rows.size());
    // With at most 4 rows the content needs 240 px and the eight navigation items 284, so the
    // navigation decides: 284 + 30 = 314. In a window of 1000 by 700 the panel is 660 by 314 with
    // its corner at (170, 193).
    const int content = sections.empty() ? 120 : 120 + rowHeight * static_cast<int>(mostRows);
    const int navigation = rowHeight * static_cast<int>(sections.size()) + 44;

    // At least 20 px of the window stay free on every side, unless the window is under 40 px: then
    // the size is zero or less and the test below lays out no rows.
    const double pw = std::min(660, w - 40);
    const double ph = std::min(h - 40, std::max(content, navigation) + 30);
    panel = { static_cast<float>(std::nearbyint(w / 2.0 - pw / 2.0)),
              static_cast<float>(std::nearbyint(h / 2.0 - ph / 2.0)), static_cast<float>(std::nearbyint(pw)),
              static_cast<float>(std::nearbyint(ph)) };
    closeBox = { panel.getRight() - 30.0f, panel.getY(), 30.0f, 30.0f };

    // All hidden first, so that a window shrunk to nothing leaves no control standing where the
    // panel was.
    for (auto& section : sections)
        for (auto& r : section.rows)
            r.control->setVisible(false);
    if (panel.getWidth() > 0.0f && panel.getHeight() > 0.0f)
        layOutRows();
}

void SettingsSheet::layOutRows()
{
    if (selected < 0 || selected >= static_cast<int>(sections.size()))
        return;
    auto& section = sections[static_cast<size_t>(selected)];
    const auto rows = static_cast<float>(section.rows.size());
    // 18 px clear of the navigation's 150 and 18 from the panel's right edge: a panel of 660 gives
    // a card 474 wide. The height is 30 px a row plus 46: the 38 above the first row and 8 below
    // the last.
    card = { panel.getX() + 168.0f, panel.getY() + 48.0f,
             std::max(std::max(panel.getWidth() - 150.0f, 0.0f) - 36.0f, 0.0f), 30.0f * rows + 46.0f };
    float t = card.getY() + 38.0f;
    for (auto& r : section.rows)
    {
        r.labelArea = { card.getX() + 10.0f, t, 140.0f, 30.0f };
        // The label ends 150 px into the card and the control starts at 164. The 4 px centre its
        // 22 px height in the 30 px row, and the casts lose nothing since the panel lies on whole
        // pixels.
        r.control->setBounds(static_cast<int>(card.getX() + 164.0f), static_cast<int>(t + 4.0f), r.width,
                             controlHeight);
        r.control->setVisible(true);
        t += 30.0f;
    }
}

juce::Rectangle<float> SettingsSheet::navItem(int i) const
{
    // True from the first section that starts a group onwards, which moves that item and those
    // below it by 10 px. "Project", at index 6, is 40 + 180 + 10 = 230 px below the panel's top.
    // The items are 28 px high at steps of 30, so 2 px between them hit nothing.
    bool grouped = false;
    for (int k = 0; k <= i && k < static_cast<int>(sections.size()); ++k)
        grouped = grouped || sections[static_cast<size_t>(k)].startsGroup;
    return { panel.getX(), panel.getY() + 40.0f + 30.0f * static_cast<float>(i) + (grouped ? 10.0f : 0.0f),
             navWidth - 1.0f, 28.0f };
}

void SettingsSheet::selectSection(int index)
{
    if (index < 0 || index >= static_cast<int>(sections.size()))
        return;
    selected = index;
    // The controls of the section being left must be hidden here, for layOutRows() only shows
    // those of the new one.
    for (auto& section : sections)
        for (auto& r : section.rows)
            r.control->setVisible(false);
    layOutRows();
    repaint();
}

void SettingsSheet::mouseMove(const juce::MouseEvent& e)
{
    int now = -1;
    for (int i = 0; i < static_cast<int>(sections.size()) && now < 0; ++i)
        if (navItem(i).contains(e.position))
            now = i;
    // -1 means that nothing is under the mouse. The close box is tried after the items, with an id
    // of its own.
    if (now < 0 && closeBox.contains(e.position))
        now = closeBoxId;
    // Mouse moves come in quick succession, so the sheet repaints only when the mouse passes to
    // something else.
    if (now != hovered)
    {
        hovered = now;
        repaint();
    }
}

void SettingsSheet::mouseDown(const juce::MouseEvent& e)
{
    // Tested before the panel because the box lies inside it: the panel's test further down would
    // swallow the click.
    if (closeBox.contains(e.position))
    {
        if (onClose)
            onClose();
        return;
    }
    for (int i = 0; i < static_cast<int>(sections.size()); ++i)
        if (navItem(i).contains(e.position))
        {
            selectSection(i);
            return;
        }
    // A click on the panel's bare parts does nothing; one outside it closes the sheet.
    if (panel.contains(e.position))
        return;
    if (onClose)
        onClose();
}

//==============================================================================
// Drawing

void SettingsSheet::paint(juce::Graphics& g)
{
    g.fillAll(palette::colour(palette::sheetDim));

    juce::Path panelShape;
    panelShape.addRoundedRectangle(panel, 5.0f);
    juce::DropShadow(palette::colour(palette::backdrop).withAlpha(static_cast<juce::uint8>(0xb2)), 24, { 0, 10 })
        .drawForPath(g, panelShape);
    g.setColour(palette::colour(palette::sheet));
    g.fillPath(panelShape);

    // The header band.
    {
        // With the clip cut to the top 30 px, filling the whole panel's shape gives a band with
        // the panel's round corners above and a straight foot. The saved state then lifts the clip
        // for the rest.
        juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(panel.withHeight(30.0f).toNearestInt());
        g.setGradientFill(juce::ColourGradient(palette::colour(palette::sheetHeaderTop), 0.0f, panel.getY(),
                                               palette::colour(palette::sheetHeaderFoot), 0.0f, panel.getY() + 30.0f,
                                               false));
        g.fillPath(panelShape);
    }
    g.setColour(palette::colour(palette::sheetSeam));
    g.fillRect(panel.getX(), panel.getY() + 29.0f, panel.getWidth(), 1.0f);

    const auto heading = monoFont(10.0f).withExtraKerningFactor(0.14f);
    g.setFont(heading);
    g.setColour(palette::colour(palette::inkMuted));
    g.drawText(juce::String::fromUTF8("SORVANE VORIZ  \xc2\xb7  SETTINGS"),
               juce::Rectangle<float>(panel.getX() + 14.0f, panel.getY(), std::max(panel.getWidth() - 28.0f, 0.0f),
                                      30.0f),
               juce::Justification::centredLeft, true);
    g.setColour(palette::colour(palette::inkDim));
    // Kept clear of the close box: in a panel of 660 the text ends 608 px in, and the box starts
    // at 630.
    g.drawText("VERSION " + versionText(),
               juce::Rectangle<float>(panel.getX() + 14.0f, panel.getY(),
                                      std::max(std::max(panel.getWidth() - 38.0f, 0.0f) - 28.0f, 0.0f), 30.0f),
               juce::Justification::centredRight, true);

    // The close box's cross.
    const auto c = closeBox.getCentre();
    g.setColour(palette::colour(hovered == closeBoxId ? palette::ink : palette::inkDim));
    g.drawLine(c.x - 4.0f, c.y - 4.0f, c.x + 4.0f, c.y + 4.0f, 1.3f);
    g.drawLine(c.x - 4.0f, c.y + 4.0f, c.x + 4.0f, c.y - 4.0f, 1.3f);

    // The navigation column.
    const float columnHeight = std::max(std::max(panel.getHeight() - 30.0f, 0.0f) - 5.0f, 0.0f);
    g.setColour(palette::colour(palette::sheetColumn));
    g.fillRect(panel.getX(), panel.getY() + 30.0f, navWidth, columnHeight);
    g.setColour(palette::colour(palette::sheetSeam));
    g.fillRect(panel.getX() + 149.0f, panel.getY() + 30.0f, 1.0f, std::max(panel.getHeight() - 30.0f, 0.0f) - 5.0f);
    for (int i = 0; i < static_cast<int>(sections.size()); ++i)
    {
        const auto item = navItem(i);
        const auto& section = sections[static_cast<size_t>(i)];
        // The chosen item keeps its own look while the mouse is over it, since both colours are
        // picked by testing `selected` first.
        if (i == selected || i == hovered)
        {
            g.setColour(palette::colour(i == selected ? palette::sheetNavChosen : palette::sheetNavItem));
            g.fillRect(item);
        }
        if (i == selected)
        {
            g.setColour(palette::colour(palette::accent));
            g.fillRect(panel.getX(), item.getY() + 6.0f, 2.0f, 16.0f);
            g.setColour(palette::colour(palette::ink));
            g.setFont(semiboldFont(12.0f));
        }
        else
        {
            g.setColour(palette::colour(i == hovered ? palette::inkSoft : palette::inkMuted));
            g.setFont(mediumFont(12.0f));
        }
        g.drawText(section.navLabel, juce::Rectangle<float>(panel.getX() + 16.0f, item.getY(), 117.0f, 28.0f),
                   juce::Justification::centredLeft, true);
        if (section.startsGroup)
        {
            // Drawn in the gap that navItem() leaves above a group: for "Project" at 230 the item
            // before it ends at 218, and the line falls at 226.
            g.setColour(palette::colour(palette::rule));
            g.fillRect(panel.getX() + 12.0f, item.getY() - 4.0f, 125.0f, 1.0f);
        }
    }

    // What follows uses the card and label areas left by layOutRows(), which are not set without a
    // valid section or a panel of some size.
    if (selected < 0 || selected >= static_cast<int>(sections.size()) || panel.isEmpty())
        return;
    const auto& section = sections[static_cast<size_t>(selected)];

    // The card.
    g.setColour(palette::colour(palette::well));
    g.fillRoundedRectangle(card, 4.0f);
    g.setColour(palette::colour(palette::rule));
    // The half pixel puts the 1 px stroke within whole pixels, so the edge stays sharp.
    g.drawRoundedRectangle(card.getX() + 0.5f, card.getY() + 0.5f, std::max(card.getWidth() - 1.0f, 0.0f),
                           std::max(card.getHeight() - 1.0f, 0.0f), 4.0f, 1.0f);
    g.setColour(palette::colour(palette::inkDim));
    g.setFont(monoFont(9.5f).withExtraKerningFactor(0.14f));
    g.drawText(section.heading.toUpperCase(),
               juce::Rectangle<float>(card.getX() + 14.0f, card.getY(), std::max(card.getWidth() - 28.0f, 0.0f), 28.0f),
               juce::Justification::centredLeft, true);
    g.setColour(palette::colour(palette::rule));
    g.fillRect(card.getX() + 1.0f, card.getY() + 28.0f, card.getWidth() - 2.0f, 1.0f);

    g.setColour(palette::colour(palette::inkSoft));
    g.setFont(sansFont(12.0f));
    for (const auto& r : section.rows)
        g.drawText(r.label, r.labelArea, juce::Justification::centredRight, true);

    // An output that did not open, said beside it.
    const auto problem = outputProblemArea();
    if (!problem.isEmpty())
    {
        g.setColour(palette::colour(palette::caution));
        // The dot takes 6 px and the text starts at 10, inside the same area.
        g.fillEllipse(problem.getX(), problem.getCentreY() - 3.0f, 6.0f, 6.0f);
        g.setFont(sansFont(11.0f));
        g.drawText("not opened", problem.withTrimmedLeft(10.0f), juce::Justification::centredLeft, true);
    }

    // The note (or what a failed write left unsaved, or why the output did
    // not open: three lines, for it holds the device's own words), two lines
    // at most otherwise.
    const bool outputNote = failureText.isEmpty() && !problem.isEmpty();
    // A failed write outranks the output's problem in colour as it does in noteFor(), and with it
    // the note goes back to two lines.
    g.setColour(palette::colour(failureText.isNotEmpty() ? palette::record
                                : outputNote             ? palette::caution
                                                         : palette::inkDim));
    g.setFont(sansFont(11.0f));
    // The scale of 1.0 keeps JUCE from squeezing the letters to fit; a text too long for its lines
    // is cut short instead.
    g.drawFittedText(noteFor(selected),
                     juce::Rectangle<float>(card.getX() + 2.0f, card.getBottom() + 10.0f, card.getWidth() - 4.0f,
                                            outputNote ? 48.0f : 34.0f)
                         .toNearestInt(),
                     juce::Justification::topLeft, outputNote ? 3 : 2, 1.0f);
}
